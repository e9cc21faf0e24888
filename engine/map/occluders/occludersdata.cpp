// The occluders chunk's payload.
#include <cstddef>

#include "base/rtl/endian.h"
#include "engine/map/mapfile_internal.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"

namespace {

constexpr size_t kHeaderBytes = 8;
constexpr unsigned kRecordTag = 0;
constexpr unsigned kEndTag = 255;
constexpr size_t kRecordHeaderBytes = 5;  // point count, value
constexpr size_t kPointBytes = 12;

// Reads a record count and that many records, moving the cursor past each. False means the bytes
// ran out; occluders added before that stay in the set, so the caller must destroy it.
bool ReadSection(COccluders* occluders, const uint8_t** cursor, const uint8_t* end,
                 uint32_t* skipped) {
  if (size_t(end - *cursor) < 2) return false;
  const unsigned count = LoadU16(*cursor);
  *cursor += 2;
  Vec3 points[OCCLUDER_POINTS];
  for (unsigned i = 0; i < count; ++i) {
    if (size_t(end - *cursor) < kRecordHeaderBytes) return false;
    const unsigned n = (*cursor)[0];
    const uint32_t value = LoadU32(*cursor + 1);
    *cursor += kRecordHeaderBytes;
    // Checked before the point count is judged, so a record due to be skipped must still fit: five
    // points need 60 bytes.
    if (uint64_t(n) * kPointBytes > uint64_t(end - *cursor)) return false;
    // Stepping over the points keeps the cursor on the next record, and the test also keeps the
    // loop below within the points array.
    if (n != OCCLUDER_POINTS) {
      *cursor += n * kPointBytes;
      ++*skipped;
      continue;
    }
    for (unsigned k = 0; k < n; ++k, *cursor += kPointBytes)
      points[k] = {MsLoadF32(*cursor), MsLoadF32(*cursor + 4), MsLoadF32(*cursor + 8)};
    OccludersAdd(occluders, points, n, value);
  }
  return true;
}

}  // namespace

COccluders* OccludersLoad(unsigned bytes, const void* data, const wchar* fileNames) {
  (void)fileNames;
  // The header is two 32-bit words, signature then version, so anything under 8 bytes is refused
  // before either is read.
  if (!data || bytes < kHeaderBytes) return nullptr;
  const auto* p = static_cast<const uint8_t*>(data);
  if (LoadU32(p) != OCCLUDERS_SIGNATURE || LoadU32(p + 4) != OCCLUDERS_VERSION) return nullptr;
  const uint8_t* cursor = p + kHeaderBytes;
  const uint8_t* end = p + bytes;
  COccluders* occluders = OccludersCreate();
  uint32_t skipped = 0;
  // The sections are always in the Stripped form, whatever the chunk's stage.
  const bool ok =
      MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, kRecordTag, nullptr) &&
      ReadSection(occluders, &cursor, end, &skipped) &&
      MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, kEndTag, nullptr);
  // A failure partway leaves a partly filled set, which is freed here so that the caller gets all
  // or null.
  if (!ok) {
    OccludersDestroy(occluders);
    return nullptr;
  }
  if (skipped) MapLogSevere(u"Occluders: %u records without 4 points skipped", skipped);
  return occluders;
}
