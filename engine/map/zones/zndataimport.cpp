// Import of the Bloated zones payload: header, definitions (their variation
// names taken from the map's dependency names), texture names, zones and
// coverage, end. The payload comes from downloaded maps: every count is
// checked against the bytes left before anything is reserved, and every value
// the population would assert on fails the load.
#include <cmath>
#include <cstring>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/zones/znapi.h"

namespace IZones {

namespace {

// The import context: the variation names taken so far and the dependency
// name cursor.
struct ImportContext {
  // Collected over all definitions in payload order; the texture name section refers to names by
  // their index here.
  TArray<const wchar*> names{64};
  const wchar* nameCursor = nullptr;
  TArray<Vec2> vertices{32};
  // Per zone kept: the end of its stored coverage, checked against section 4.
  uint64_t coverageEnd = 0;
};

bool Fail(const char* why) {
  LogMsgA(2, "Zones: corrupt zones chunk (%s)", why);
  return false;
}

// Hands out the next string of a block of zero-terminated names that ends with an empty one. A
// null block counts as used up. The pointers lead into the caller's block, which must outlive the
// context.
bool TakeName(ImportContext* context, const wchar** name) {
  if (!context->nameCursor || !*context->nameCursor) return false;
  *name = context->nameCursor;
  context->nameCursor += StrLen(context->nameCursor) + 1;
  context->names.Push(*name);
  return true;
}

// Unlike in the Stripped form, the version is a u32 here, which makes the header 8 bytes.
bool ImportHeader(const uint8_t** cursor, const uint8_t* end) {
  if (end - *cursor < 8) return Fail("short header");
  if (LoadU32(*cursor) != ZONES_SIGNATURE || LoadU32(*cursor + 4) != ZONES_VERSION)
    return Fail("signature or version");
  *cursor += 8;
  return true;
}

// Opens a Bloated section: the cursor moves past it, *body/*bodyEnd bound it.
bool OpenSection(const uint8_t** cursor, const uint8_t* end, unsigned tag, const uint8_t** body,
                 const uint8_t** bodyEnd) {
  uint32_t length = 0;
  if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, &length)) return Fail("section");
  *body = *cursor;
  *bodyEnd = *cursor + length;
  *cursor = *bodyEnd;
  return true;
}

// T must be a 4-byte type. Nothing is checked here: the caller has to make sure that 4 * count
// bytes are left.
template <class T>
void LoadArray(const uint8_t** p, uint32_t count, TArray<T>* out) {
  out->SetCount(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The source need not be 4-byte aligned, since the pattern array puts one byte per layer in
    // front of later arrays, so it is not read through a T pointer.
    const uint32_t bits = LoadU32(*p + 4 * i);
    memcpy(out->Data() + i, &bits, 4);
  }
  *p += 4 * size_t(count);
}

// Reads, checks and creates one definition at a time, so each check sees the definitions created
// before it.
bool ImportDefs(ImportContext* context, Zones* zones, const uint8_t** cursor, const uint8_t* end) {
  const uint8_t *p, *e;
  if (!OpenSection(cursor, end, 1, &p, &e)) return false;
  if (e - p < 4) return Fail("short definitions");
  const uint32_t count = LoadU32(p);
  p += 4;
  TArray<uint32_t> fadeClasses, variationCounts, flags;
  TArray<float> sizes, spacing, densities, scales, weights;
  TArray<uint8_t> patterns;
  TArray<const wchar*> names;
  for (uint32_t d = 0; d < count; ++d) {
    if (e - p < 12) return Fail("short definition");
    const uint32_t id = LoadU32(p), n = LoadU32(p + 4), v = LoadU32(p + 8);
    p += 12;
    // Covers all nine arrays at once, in 64 bits so that huge counts cannot wrap. The loads below
    // rely on it.
    if (25 * uint64_t(n) + 8 * uint64_t(v) > uint64_t(e - p)) return Fail("short definition");
    LoadArray(&p, n, &fadeClasses);
    LoadArray(&p, n, &sizes);
    LoadArray(&p, n, &spacing);
    LoadArray(&p, n, &densities);
    LoadArray(&p, n, &scales);
    patterns.SetCount(n);
    // With no layers the pointer may be null, which memcpy must not be given even for zero bytes.
    if (n) memcpy(patterns.Data(), p, n);
    p += n;
    LoadArray(&p, n, &variationCounts);
    LoadArray(&p, v, &weights);
    LoadArray(&p, v, &flags);
    names.Clear();
    for (uint32_t i = 0; i < v; ++i) {
      const wchar* name;
      // Names are matched to variations by order alone: definitions with 1 and 2 variations take
      // name 0, then names 1 and 2.
      if (!TakeName(context, &name)) return Fail("fewer names than variations");
      names.Push(name);
    }
    const ZoneDefArrays arrays = {fadeClasses.Data(), sizes.Data(),     spacing.Data(),
                                  densities.Data(),   scales.Data(),    patterns.Data(),
                                  variationCounts.Data(), weights.Data(), names.Data(),
                                  flags.Data()};
    // Must come before ZoneDefCreate, so that bad values fail the load instead of reaching an
    // assertion.
    if (const char* why = ZoneDefCheck(&zones->defs, id, n, arrays, v)) return Fail(why);
    // The Bloated form carries no definition name, hence the null.
    ZoneDefCreate(&zones->defs, id, nullptr, n, arrays);
  }
  return true;
}

bool ImportTextureNames(ImportContext* context, Zones* zones, const uint8_t** cursor,
                        const uint8_t* end) {
  const uint8_t *p, *e;
  if (!OpenSection(cursor, end, 2, &p, &e)) return false;
  if (e - p < 1) return Fail("short texture names");
  const unsigned n = *p++;
  if (!n) return true;
  // The size codes take half a byte each, rounded up: 3 names need 12 + 2 bytes.
  if (size_t(e - p) < 4 * size_t(n) + (n + 1) / 2) return Fail("short texture names");
  // The count comes from one byte, so it is at most 255 and fits both arrays.
  const wchar* names[256];
  ZoneSizeClass sizes[256];
  for (unsigned i = 0; i < n; ++i) {
    const uint32_t index = LoadU32(p + 4 * i);
    // Valid indices depend on how many names ImportDefs has taken, so that step must run first.
    if (index >= context->names.Count()) return Fail("texture name index past the names");
    names[i] = context->names[index];
  }
  const uint8_t* codes = p + 4 * size_t(n);
  for (unsigned i = 0; i < n; ++i) {
    // Even entries use the low half of a byte, odd ones the high half. The mask keeps the code
    // within 0 to 15, inside the size table.
    const unsigned code = (codes[i / 2] >> (4 * (i & 1))) & 15;
    sizes[i] = ZONE_SIZE_CLASSES[code];
  }
  ZoneTextureNamesSet(&zones->models, n, names, sizes);
  return true;
}

// Values that break a rule fail the whole load, while a vertex count out of range or a missing
// definition only drops that zone.
bool ImportZones(ImportContext* context, Zones* zones, const uint8_t** cursor,
                 const uint8_t* end) {
  const uint8_t *p, *e;
  if (!OpenSection(cursor, end, 3, &p, &e)) return false;
  if (e - p < 4) return Fail("short zones");
  const uint32_t count = LoadU32(p);
  p += 4;
  for (uint32_t z = 0; z < count; ++z) {
    if (e - p < 13) return Fail("short zone");
    const uint32_t defId = LoadU32(p);
    const uint32_t seed = p[4];
    const float stored = MsLoadF32(p + 5);
    const uint32_t n = LoadU32(p + 9);
    p += 13;
    // The 20 bytes are the coverage offset and the four rectangle values behind the vertices.
    if (8 * uint64_t(n) + 20 > uint64_t(e - p)) return Fail("short zone");
    const uint8_t* vertexBytes = p;
    p += 8 * size_t(n);
    const uint32_t offset = LoadU32(p);
    int32_t rect[4];
    for (unsigned i = 0; i < 4; ++i) rect[i] = int32_t(LoadU32(p + 4 + 4 * i));
    p += 20;
    // The finite test is needed on its own, because NaN passes both comparisons. The range keeps
    // the later rounding within +-2097151.
    if (!std::isfinite(stored) || stored < -0x1FFFFF || stored > 0x1FFFFF)
      return Fail("zone altitude");
    context->vertices.SetCount(n);
    for (uint32_t i = 0; i < n; ++i) {
      Vec2& vertex = context->vertices[i];
      vertex = {MsLoadF32(vertexBytes + 8 * i), MsLoadF32(vertexBytes + 8 * i + 4)};
      if (!std::isfinite(vertex.x) || !std::isfinite(vertex.y)) return Fail("zone vertex");
    }
    // The width must be a multiple of 4 because a byte holds four cells. Excluding negative
    // extents makes the unsigned casts below valid, and the 64-bit subtraction cannot overflow.
    if (rect[2] < rect[0] || rect[3] < rect[1] || (int64_t(rect[2]) - rect[0]) % 4)
      return Fail("zone coverage rectangle");
    const uint64_t cells = uint64_t(int64_t(rect[2]) - rect[0]) * uint64_t(int64_t(rect[3]) - rect[1]);
    // The rectangle 0, 0, 4, 2 at offset 0 has 8 cells and ends at byte 2.
    const uint64_t coverageEnd = offset + cells / 4;
    // Comes after the checks above, so a corrupt value fails the load even in a zone that would be
    // skipped.
    if (n > ZONE_MAX_VERTICES) {
      LogMsgA(2, "Zone vertex count exceeded 100");
      continue;
    }
    if (n < 3) {
      LogMsgA(2, "Zone vertex count below 3");
      continue;
    }
    Zone* zone = ZoneListAddZone(&zones->list, &zones->defs, defId, n, context->vertices.Data(),
                                 seed, float(MathRound(stored)), offset, rect);
    // The zone's definition is missing. The zone is left out, and its coverage does not count
    // towards the end checked later.
    if (!zone) continue;
    if (coverageEnd > context->coverageEnd) context->coverageEnd = coverageEnd;
    if (zones->list.m_hasPartition) ZoneListInsert(&zones->list, zone);
  }
  ZoneListCompact(&zones->list);
  return true;
}

bool ImportCoverage(ImportContext* context, Zones* zones, const uint8_t** cursor,
                    const uint8_t* end) {
  const uint8_t *p, *e;
  if (!OpenSection(cursor, end, 4, &p, &e)) return false;
  // The zones come before the coverage in the payload, so their furthest end can be compared with
  // the section's size only now.
  if (context->coverageEnd > uint64_t(e - p)) return Fail("zone coverage past the section");
  ZoneListSetCoverage(&zones->list, unsigned(e - p), p);
  return true;
}

// The section only has to be present and fit the payload; its body is not read.
bool ImportEnd(const uint8_t** cursor, const uint8_t* end) {
  const uint8_t *p, *e;
  return OpenSection(cursor, end, 255, &p, &e);
}

}  // namespace

}  // namespace IZones

// On failure the object keeps what was added so far, and the caller has to destroy it.
bool ZonesImport(Zones* zones, unsigned bytes, const void* data, const wchar* fileNames) {
  using namespace IZones;
  ImportContext context;
  context.nameCursor = fileNames;
  const auto* cursor = static_cast<const uint8_t*>(data);
  const uint8_t* end = cursor + bytes;
  if (!bytes) return Fail("empty");
  // The order is fixed by the payload and by what each step needs: texture names index the
  // variation names, zones look up definitions, and the coverage check uses the end gathered from
  // the zones.
  return ImportHeader(&cursor, end) && ImportDefs(&context, zones, &cursor, end) &&
         ImportTextureNames(&context, zones, &cursor, end) &&
         ImportZones(&context, zones, &cursor, end) &&
         ImportCoverage(&context, zones, &cursor, end) && ImportEnd(&cursor, end);
}
