/*
 * Checks, expands and loads a map's location lists. A Stripped payload goes through LocationsBloat
 * first, and LocationsLoad then reads the result. Both expect the same 8-byte header, then tagged
 * lists (tag 0 or 1) until tag 255, and both check the remaining bytes before each read.
 */
#include "engine/map/locations/locations.h"

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"

namespace {
constexpr unsigned kEndTag = 255;
constexpr size_t kHeaderBytes = 8;
constexpr size_t kBloatedRecord = 16;
// x and y as floats, the angle in one byte at offset 8, then an unaligned 16-bit value at offset
// 9.
constexpr size_t kStrippedRecord = 11;
constexpr float kValueScale = 0.9999847412109375f;  // 65535 / 65536
constexpr float kAngleScale = 0.024543693f;         // 2 pi / 256

bool HeaderOk(unsigned bytes, const void* data) {
  if (!data || bytes < kHeaderBytes) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  return LoadU32(p) == LOCATIONS_SIGNATURE && LoadU32(p + 4) == 0;
}

bool ReadList(TArray<LocationRecord>* list, const uint8_t** cursor, const uint8_t* end) {
  if (size_t(end - *cursor) < 2) return false;
  const unsigned count = LoadU16(*cursor);
  *cursor += 2;
  // Checked before the reserve, so a corrupt count can't ask for more records than the payload
  // holds.
  if (uint64_t(count) * kBloatedRecord > uint64_t(end - *cursor)) return false;
  list->ReserveExtra(count);
  for (unsigned i = 0; i < count; ++i, *cursor += kBloatedRecord) {
    const uint8_t* p = *cursor;
    list->Add({MsLoadF32(p), MsLoadF32(p + 4), MsLoadF32(p + 8), MsLoadF32(p + 12)});
  }
  list->SetCountExact(list->Count());
  return true;
}

// The tag indexes the list directly, so it must be 0 or 1. A repeated tag appends to its list, and
// bytes after the end tag are ignored.
bool ReadAll(Locations* locations, const uint8_t* cursor, const uint8_t* end) {
  for (;;) {
    unsigned tag;
    if (!MsChunkReadAnyTag(MAP_STAGE_BLOAT, &cursor, end, &tag, nullptr)) return false;
    if (tag == kEndTag) return true;
    if (tag > 1 || !ReadList(&locations->lists[tag], &cursor, end)) return false;
  }
}
}  // namespace

Locations* LocationsCreate() { return new Locations; }

Locations* LocationsLoad(unsigned bytes, const void* data) {
  if (!HeaderOk(bytes, data)) return nullptr;
  const auto* p = static_cast<const uint8_t*>(data);
  Locations* locations = LocationsCreate();
  // A failure part way may leave lists partly filled, so the whole object is freed.
  if (!ReadAll(locations, p + kHeaderBytes, p + bytes)) {
    LocationsDestroy(locations);
    return nullptr;
  }
  return locations;
}

void LocationsDestroy(Locations* locations) {
  ASSERT(locations);
  delete locations;
}

// Output is appended as it goes, so after a failure dst keeps a partial payload that the caller
// must discard.
bool LocationsBloat(unsigned bytes, const void* data, TArray<uint8_t>* dst) {
  if (!HeaderOk(bytes, data)) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  const uint8_t* end = p + bytes;
  MsAppendBytes(dst, p, kHeaderBytes);
  const uint8_t* cursor = p + kHeaderBytes;
  for (;;) {
    unsigned tag;
    if (!MsChunkReadAnyTag(MAP_STAGE_STRIP, &cursor, end, &tag, nullptr)) return false;
    if (tag > 1 && tag != kEndTag) return false;
    size_t lengthOffset = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, 0, &lengthOffset, dst);
    // The end tag has no body, so its length stays 0.
    if (tag == kEndTag) return true;
    if (size_t(end - cursor) < 2) return false;
    const unsigned count = LoadU16(cursor);
    MsAppendU16(dst, uint16_t(count));
    cursor += 2;
    for (unsigned i = 0; i < count; ++i) {
      if (size_t(end - cursor) < kStrippedRecord) return false;
      MsAppendF32(dst, MsLoadF32(cursor));
      MsAppendF32(dst, MsLoadF32(cursor + 4));
      // The value comes before the angle here, the reverse of the Stripped order, to match what
      // ReadList expects.
      MsAppendF32(dst, float(LoadU16(cursor + 9)) * kValueScale);
      MsAppendF32(dst, float(cursor[8]) * kAngleScale);
      cursor += kStrippedRecord;
    }
    MsChunkEndTag(MAP_STAGE_BLOAT, lengthOffset, dst);
  }
}
