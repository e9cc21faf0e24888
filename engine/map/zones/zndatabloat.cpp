// Conversion of the Stripped zones payload into the Bloated one: the
// definitions lose their names, the texture names and the end section are
// copied, and every zone gets its altitude in world units and its coverage
// bitmap, built on a temporary zone list without partition.
#include <cmath>
#include <cstring>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/map/mapparts.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/zones/znapi.h"

namespace IZones {

namespace {

// Returns false so that a parser can log and give up in one statement.
bool Fail(const char* why) {
  LogMsgA(2, "Zones: corrupt Stripped zones chunk (%s)", why);
  return false;
}

// The Stripped version is a single byte, the Bloated one a u32, so 5 bytes are read and 8 are
// written.
bool BloatHeader(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* dst) {
  if (end - *cursor < 5) return Fail("short header");
  if (LoadU32(*cursor) != ZONES_SIGNATURE || (*cursor)[4] != ZONES_VERSION)
    return Fail("signature or version");
  *cursor += 5;
  MsAppendU32(dst, ZONES_SIGNATURE);
  MsAppendU32(dst, ZONES_VERSION);
  return true;
}

// Works on a local pointer and moves the cursor only on success. The Stripped section has no
// length, so reads are bounded by the payload's end.
bool BloatDefs(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* dst) {
  const uint8_t* p = *cursor;
  if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 1, nullptr)) return Fail("definitions section");
  if (end - p < 4) return Fail("short definitions");
  const uint32_t count = LoadU32(p);
  p += 4;
  size_t lengthAt;
  // The length is not known yet: 0 is written and lengthAt remembers the place for MsChunkEndTag
  // to fill in.
  MsChunkWriteTag(MAP_STAGE_BLOAT, 1, 0, &lengthAt, dst);
  MsAppendU32(dst, count);
  for (uint32_t d = 0; d < count; ++d) {
    if (end - p < 4) return Fail("short definition");
    const uint32_t id = LoadU32(p);
    p += 4;
    // The name is read and dropped; it must end inside the payload.
    for (;;) {
      if (end - p < 2) return Fail("definition name");
      const uint16_t ch = LoadU16(p);
      p += 2;
      if (!ch) break;
    }
    if (end - p < 8) return Fail("short definition");
    const uint32_t n = LoadU32(p), v = LoadU32(p + 4);
    p += 8;
    // A layer has six 4-byte values and one pattern byte, a variation two 4-byte values: 1 layer
    // with 3 variations takes 49 bytes. The 64-bit sum cannot wrap for any u32 counts.
    const uint64_t arrays = 25 * uint64_t(n) + 8 * uint64_t(v);
    if (arrays > uint64_t(end - p)) return Fail("short definition");
    MsAppendU32(dst, id);
    MsAppendU32(dst, n);
    MsAppendU32(dst, v);
    // The arrays have the same layout in both forms and are copied without looking at the values;
    // ZoneDefCheck sees them at import.
    MsAppendBytes(dst, p, unsigned(arrays));
    p += arrays;
  }
  MsChunkEndTag(MAP_STAGE_BLOAT, lengthAt, dst);
  *cursor = p;
  return true;
}

// Used for the texture names and the end section. Both carry a length even in the Stripped
// payload, hence the Bloat stage when reading.
bool BloatCopySection(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* dst) {
  const uint8_t* p = *cursor;
  unsigned tag;
  uint32_t length;
  if (!MsChunkReadAnyTag(MAP_STAGE_BLOAT, &p, end, &tag, &length)) return Fail("copied section");
  MsChunkWriteTag(MAP_STAGE_BLOAT, tag, length, nullptr, dst);
  MsAppendBytes(dst, p, length);
  *cursor = p + length;
  return true;
}

// Works in two passes: first every record is parsed and its zone built in the temporary list, then
// the list is compacted and written out.
bool BloatZones(CZones* zones, const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* dst) {
  const uint8_t* p = *cursor;
  if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 3, nullptr)) return Fail("zones section");
  if (end - p < 4) return Fail("short zones");
  const uint32_t count = LoadU32(p);
  p += 4;
  TArray<Vec2> vertices(32);
  // Entry i belongs to list.m_zones[i], so both arrays must be pushed together.
  TArray<uint32_t> defIds;
  CZoneList& list = zones->list;
  for (uint32_t z = 0; z < count; ++z) {
    if (end - p < 11) return Fail("short zone");
    const uint32_t defId = LoadU32(p);
    const uint32_t seed = p[4];
    // Code 0 gives -25000, 32768 gives 0 and 65535 about 24999.24.
    const float altitude = float(LoadU16(p + 5)) * ZONE_ALTITUDE_STEP + ZONE_ALTITUDE_BASE;
    const uint32_t n = LoadU32(p + 7);
    p += 11;
    if (8 * uint64_t(n) > uint64_t(end - p)) return Fail("short zone");
    vertices.SetCount(n);
    for (uint32_t i = 0; i < n; ++i) {
      vertices[i] = {MsLoadF32(p + 8 * i), MsLoadF32(p + 8 * i + 4)};
      if (!std::isfinite(vertices[i].x) || !std::isfinite(vertices[i].y))
        return Fail("zone vertex");
    }
    p += 8 * size_t(n);
    // The record has already been stepped over, so skipping it leaves p at the next zone.
    if (n > ZONE_MAX_VERTICES) {
      LogMsgA(2, "Zone vertex count exceeded 100");
      continue;
    }
    if (n < 3) {
      LogMsgA(2, "Zone vertex count below 3");
      continue;
    }
    // The coverage is built from the vertices here, so no stored rectangle is passed.
    Zone* zone = ZoneCreate(&list, n, vertices.Data(), seed, altitude, ZONE_COVERAGE_BUILD, nullptr);
    list.m_zones.Push(zone);
    defIds.Push(defId);
  }
  ZoneListCompact(&list);
  size_t lengthAt;
  MsChunkWriteTag(MAP_STAGE_BLOAT, 3, 0, &lengthAt, dst);
  // The number of zones kept, which is lower than the count read when some were skipped.
  MsAppendU32(dst, list.m_zones.Count());
  for (unsigned i = 0; i < list.m_zones.Count(); ++i) {
    const Zone* zone = list.m_zones[i];
    MsAppendU32(dst, defIds[i]);
    MsAppendU8(dst, uint8_t(zone->seed));
    MsAppendF32(dst, zone->altitude);
    MsAppendU32(dst, zone->vertexCount);
    for (uint32_t v = 0; v < zone->vertexCount; ++v) {
      MsAppendF32(dst, list.m_vertices[zone->firstVertex + v].x);
      MsAppendF32(dst, list.m_vertices[zone->firstVertex + v].y);
    }
    // Refers to the bitmap that BloatCoverage writes as section 4 from this same list.
    MsAppendU32(dst, zone->coverageOffset);
    for (int32_t value : zone->coverageRect) MsAppendU32(dst, uint32_t(value));
  }
  MsChunkEndTag(MAP_STAGE_BLOAT, lengthAt, dst);
  *cursor = p;
  return true;
}

// The zones share one bitmap, whose size is known by now, so the length needs no later filling in.
void BloatCoverage(const CZones* zones, TArray<uint8_t>* dst) {
  unsigned bytes;
  const uint8_t* coverage = ZoneListGetCoverage(&zones->list, &bytes);
  MsChunkWriteTag(MAP_STAGE_BLOAT, 4, bytes, nullptr, dst);
  MsAppendBytes(dst, coverage, bytes);
}

}  // namespace

}  // namespace IZones

bool ZonesBloatPayload(const float mapRect[4], uint32_t mapFlags, unsigned bytes, const void* data,
                       TArray<uint8_t>* dst) {
  using namespace IZones;
  // Checked before data is used, because data may be null when bytes is 0.
  if (!bytes) return Fail("empty");
  const auto* cursor = static_cast<const uint8_t*>(data);
  const uint8_t* end = cursor + bytes;
  CZones* zones = ZonesCreateObject(mapRect, mapFlags, false);
  // The steps share one cursor and must follow the payload's section order; the first failure
  // stops the rest.
  const bool ok = BloatHeader(&cursor, end, dst) && BloatDefs(&cursor, end, dst) &&
                  BloatCopySection(&cursor, end, dst) && BloatZones(zones, &cursor, end, dst);
  if (ok) BloatCoverage(zones, dst);
  // The Stripped payload has no coverage section, so the new one goes in between the zones and the
  // copied end section.
  const bool done = ok && BloatCopySection(&cursor, end, dst);
  ZonesDestroy(zones);
  return done;
}
