// Walks arbitrary bytes as an expanded geometry (first byte even) or skeleton
// (odd) chunk, and reads them as a string list and an interface picture. On
// success every reported span must lie inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/model/mdlformat.h"

namespace {

void CheckSpan(size_t offset, size_t bytes, size_t size) {
  if (offset > size || bytes > size - offset) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // An exact copy, so a read past the end is caught.
  const std::vector<uint8_t> chunk(data + 1, data + size);
  const size_t bytes = chunk.size();

  MdlChunkLayout layout;
  bool skeleton = data[0] & 1;
  bool ok = skeleton ? MdlWalkSkeleton(chunk.data(), bytes, &layout)
                     : MdlWalkGeometry(chunk.data(), bytes, &layout);
  if (ok) {
    size_t end = 0;
    for (const MdlSpan& span : layout.sections) {
      CheckSpan(span.offset, span.bytes, bytes);
      if (span.bytes) {
        if (span.offset < end) abort();  // sections follow one another
        end = span.offset + span.bytes;
      }
    }
    if (end != bytes) abort();
    for (const MdlRecordSpan& record : layout.records) CheckSpan(record.offset, record.bytes, bytes);
  } else if (layout.result == MDL_WALK_OK) {
    abort();
  }
  (void)(skeleton ? MdlSkeletonLoadCode(layout) : MdlGeometryLoadCode(layout));

  MdlCursor cursor(chunk.data(), bytes);
  MdlStringList list;
  if (MdlReadStringList(&cursor, &list)) {
    for (unsigned i = 0; i < list.Count(); ++i) {
      const wchar* s = list.Get(i);
      if (s[list.Length(i)] != 0) abort();
      (void)list.FileId(i);
    }
  }

  size_t offset = 0;
  if (MdlPictureIsValid(chunk.data(), bytes, &offset) && (offset < 16 || offset >= bytes)) abort();
  return 0;
}
