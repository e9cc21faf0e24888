/*
 * Reads and writes section headers as a payload is walked front to back. The readers share
 * ReadHeader, which moves the cursor only when the whole header fits; they then judge the tag or
 * length themselves. Writing a section of unknown size takes two steps: MsChunkWriteTag appends a
 * provisional length and reports its offset, and MsChunkEndTag overwrites it once the contents are
 * in.
 */
#include "engine/map/services/mschunk.h"

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/map/services/msbytes.h"

namespace {
constexpr size_t kLongHeader = 5;

bool HasLength(int stage) { return stage == MAP_STAGE_RAW || stage == MAP_STAGE_BLOAT; }

// Reads the header at the cursor; false (cursor unchanged) when it does not fit.
bool ReadHeader(int stage, const uint8_t** cursor, const uint8_t* end, unsigned* tag,
                uint32_t* length) {
  const uint8_t* p = *cursor;
  // The cursor must not lie past end, or the unsigned difference would wrap to a huge size and
  // pass the checks below.
  const size_t left = size_t(end - p);
  if (!HasLength(stage)) {
    if (left < 1) return false;
    *tag = p[0];
    *length = 0;
    *cursor = p + 1;
    return true;
  }
  if (left < kLongHeader) return false;
  *tag = p[0];
  *length = LoadU32(p + 1);
  *cursor = p + kLongHeader;
  return true;
}
}  // namespace

bool MsChunkReadTag(int stage, const uint8_t** cursor, const uint8_t* end, unsigned tag,
                    uint32_t* lengthOut) {
  ASSERTMSG(tag < 256, "tag < 256");
  if (!HasLength(stage)) ASSERTMSG(lengthOut == nullptr, "bytes == NULL");
  unsigned found;
  uint32_t length;
  if (!ReadHeader(stage, cursor, end, &found, &length)) return false;
  // The cursor already stands past the header here, so a caller that wants to try another tag must
  // keep its own copy.
  if (found != tag) return false;
  if (!HasLength(stage)) return true;
  if (lengthOut) *lengthOut = length;
  // Comparing with the bytes left avoids forming a pointer past end from a huge length.
  return length <= size_t(end - *cursor);
}

bool MsChunkReadAnyTag(int stage, const uint8_t** cursor, const uint8_t* end, unsigned* tagOut,
                       uint32_t* lengthOut) {
  unsigned found;
  uint32_t length;
  if (!ReadHeader(stage, cursor, end, &found, &length)) return false;
  *tagOut = found;
  if (!HasLength(stage)) return true;
  if (lengthOut) *lengthOut = length;
  return length <= size_t(end - *cursor);
}

bool MsChunkSkipTag(int stage, const uint8_t** cursor, const uint8_t* end) {
  ASSERTMSG(stage != MAP_STAGE_STRIP, "stage != MAP_STAGE_STRIP");
  unsigned tag;
  uint32_t length;
  if (!ReadHeader(MAP_STAGE_BLOAT, cursor, end, &tag, &length)) return false;
  if (length > size_t(end - *cursor)) {
    *cursor = end;
    return false;
  }
  *cursor += length;
  return true;
}

void MsChunkWriteTag(int stage, unsigned tag, uint32_t length, size_t* lengthOffsetOut,
                     TArray<uint8_t>* buffer) {
  ASSERTMSG(tag < 256, "tag < 256");
  if (!HasLength(stage)) {
    MsAppendU8(buffer, uint8_t(tag));
    return;
  }
  // An offset stays valid when later appends reallocate the array; the 1 skips the tag byte.
  if (lengthOffsetOut) *lengthOffsetOut = size_t(buffer->Count()) + 1;
  MsAppendU8(buffer, uint8_t(tag));
  MsAppendU32(buffer, length);
}

void MsChunkEndTag(int stage, size_t lengthOffset, TArray<uint8_t>* buffer) {
  ASSERTMSG(stage != MAP_STAGE_STRIP, "stage != MAP_STAGE_STRIP");
  ASSERT(lengthOffset + 4 <= buffer->Count());
  // Counts up to the buffer's current end, so call this before appending whatever follows the
  // section.
  StoreU32(buffer->Data() + lengthOffset, uint32_t(buffer->Count() - lengthOffset - 4));
}
