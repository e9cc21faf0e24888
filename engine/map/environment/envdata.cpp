// The environment chunk (kind 9): eight shared tables of section records,
// the base environment, the regions, the tags and the polygon borders, in
// one-byte-tagged sections. Every environment names one record of each table
// by index; records are decoded only when an environment refers to them.
#include <cmath>
#include <cstring>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/map/environment/envint.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msintern.h"
#include "engine/services/gridwalk.h"

namespace {

// Decodes one binary environment chunk into an Environment. A Reader walks the bytes from front to
// back: EnvDataImport checks the header, ReadTables notes where each table's records lie, and then
// the base, regions, tags and polygons are read. That order is needed because the base and the
// regions index the tables, a region starts as a copy of the base, and tags and polygons index the
// regions. A reader that returns false ends the import, and the partly filled environment is
// freed.
constexpr uint32_t kSignature = 0x92991030u;
constexpr uint32_t kVersion = 16;
constexpr unsigned kTables = 8;
// Each size is one past the last byte its decoder reads, e.g. a cloud record ends with a u16 name
// index at byte 8, so 10. The decoders check no bounds themselves and depend on these sizes.
constexpr unsigned kCloudBytes = 10, kScreenBytes = 6, kFogBytes = 19, kLightBytes = 8,
                   kExtraBytes = 2, kWaterBytes = 57, kWindBytes = 4;
// Base and region records both start with the 16-byte index set; the base adds one sun angle byte,
// a region four 32-bit values.
constexpr unsigned kBaseBytes = 17, kRegionBytes = 32, kTagBytes = 5;
constexpr unsigned kPolygonHeadBytes = 3, kPointBytes = 8;
constexpr uint16_t kBaseIndex = 0xFFFF;
constexpr float kAngleStep = 0.024543693f;  // 2 pi / 256
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
// Indexed by table number, so the order must match the table tags 0 to 7.
const uint32_t kSectionFlags[kTables] = {ENV_SECTION_CLOUDS, ENV_SECTION_SCREEN, ENV_SECTION_FOG,
                                         ENV_SECTION_LIGHT,  ENV_SECTION_EXTRA,  ENV_SECTION_SKY,
                                         ENV_SECTION_WATER,  ENV_SECTION_WIND};

struct Table {
  unsigned count = 0;
  const uint8_t* records = nullptr;
};

// The table record pointers lead into the caller's bytes, so a Reader is of use only while that
// buffer lives.
struct Reader {
  const uint8_t* cursor;
  const uint8_t* end;
  unsigned skyBytes;
  Table tables[kTables];
  TArray<const wchar*> names;

  // Needs cursor <= end: a negative difference would turn into a huge size and pass the length
  // checks.
  size_t Left() const { return size_t(end - cursor); }
  bool Tag(unsigned tag) { return MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, tag, nullptr); }
  // A u16 count of records of the size that must fit in what is left.
  bool Count(unsigned recordBytes, unsigned* count) {
    if (Left() < 2) return false;
    *count = LoadU16(cursor);
    cursor += 2;
    // Three 10-byte records need 30 bytes left after the count. A count of zero passes.
    return uint64_t(*count) * recordBytes <= Left();
  }
  unsigned RecordBytes(unsigned table) const {
    static const unsigned sizes[kTables] = {kCloudBytes, kScreenBytes, kFogBytes,  kLightBytes,
                                            kExtraBytes, 0,            kWaterBytes, kWindBytes};
    // The sky size depends on the header, so skyBytes must be set before the tables are read; the
    // 0 in the list is not used.
    return table == 5 ? skyBytes : sizes[table];
  }
  bool Name(const uint8_t* p, const wchar** name) const {
    return MsNameListLookup(names, LoadU16(p), name);
  }
};

// Returns false in every case, so a caller can log and refuse in one statement.
bool Fail(const char* why) {
  LogMsgA(2, "Environment: corrupt environment chunk (%s)", why);
  return false;
}

// 128 gives 0.5 and 255 gives 0.996; 1 is not reachable.
float Byte256(uint8_t b) { return float(b) / 256; }

void Bgr(const uint8_t* p, uint8_t out[3]) { memcpy(out, p, 3); }

bool DecodeCloud(const Reader& r, const uint8_t* p, EnvSettings* s) {
  s->cloudOpacity = Byte256(p[0]);
  s->cloudBand = Byte256(p[1]);
  s->cloudHeight = float(LoadU32(p + 2));
  // Maps the byte to a scale from 1 up to just under 16: 16 gives 16 * 15 / 256 + 1 = 1.9375.
  s->cloudScale = float(p[6]) * 15 / 256 + 1;
  s->cloudSpeed = Byte256(p[7]);
  return r.Name(p + 8, &s->cloudTexture);
}

void DecodeScreen(const uint8_t* p, EnvSettings* s) {
  s->bloom = Byte256(p[0]);
  s->filterLevel = Byte256(p[1]);
  s->filterStrength = Byte256(p[2]);
  Bgr(p + 3, s->filterColor);
}

void DecodeFog(const uint8_t* p, EnvSettings* s) {
  Bgr(p, s->fogColor);
  s->fogStart = float(LoadU32(p + 3));
  s->fogEnd = float(LoadU32(p + 7));
  // The haze distances are signed, unlike the fog's. Without the cast a stored -300 would become
  // about 4.29 billion.
  s->hazeStart = float(int32_t(LoadU32(p + 11)));
  s->hazeEnd = float(int32_t(LoadU32(p + 15)));
}

void DecodeLight(const uint8_t* p, EnvSettings* s) {
  Bgr(p, s->light.ambient);
  s->light.ambientIntensity = Byte256(p[3]);
  Bgr(p + 4, s->light.sun);
  s->light.sunIntensity = Byte256(p[7]);
}

// Maps a u16 to [-1, 1): 0 gives -1, 32768 gives 0 and 49152 gives 0.5.
float Scroll(const uint8_t* p) { return float(LoadU16(p)) / 32768 - 1; }

bool DecodeSky(const Reader& r, const uint8_t* p, EnvSettings* s) {
  s->sky[0] = Byte256(p[0]);
  for (int i = 0; i < 3; ++i)
    if (!r.Name(p + 1 + 2 * i, &s->skyLayer[i])) return false;
  if (!r.Name(p + 7, &s->sunTexture)) return false;
  s->sky[2] = Byte256(p[9]);
  s->domeScroll = Scroll(p + 10);
  s->overlayScroll = Scroll(p + 12);
  s->sunSize = Byte256(p[14]);
  // A 15-byte record has no byte 15; reading it would take the next record's first byte.
  s->sky[1] = r.skyBytes == 16 ? Byte256(p[15]) : 0;
  return true;
}

bool DecodeWater(const Reader& r, const uint8_t* p, EnvSettings* s) {
  if (p[0] > 3) return Fail("water kind");
  s->waterKind = p[0];
  s->waterFlags = LoadU32(p + 1) & 7;
  // The level and parameters reach the water surface, the visibility grid
  // and the reflection's camera: only finite values are taken.
  s->waterLevel = MsLoadF32(p + 5);
  if (!std::isfinite(s->waterLevel)) return Fail("water level");
  for (int i = 0; i < 9; ++i) {
    s->water[i] = MsLoadF32(p + 9 + 4 * i);
    if (!std::isfinite(s->water[i])) return Fail("water parameter");
  }
  s->waterColor[0] = LoadU32(p + 45);
  s->waterColor[1] = LoadU32(p + 49);
  return r.Name(p + 53, &s->waterTexture[0]) && r.Name(p + 55, &s->waterTexture[1]);
}

void DecodeWind(const uint8_t* p, EnvSettings* s) {
  s->wind[0] = float(p[0]) * kAngleStep;
  float elevation = float(p[1]) * kAngleStep;
  // Byte 64 is a quarter turn and stays positive; larger ones go negative, so 255 ends one step
  // below zero, at about -0.0245.
  if (elevation > kHalfPi) elevation -= kTwoPi;
  s->wind[1] = elevation;
  s->wind[2] = Byte256(p[2]);
  s->wind[3] = float(p[3]) * 3.90625f;
}

// Fills every section of data from the records its index set (16 bytes)
// selects and sets the section flags from the non-zero indices. The names are
// the list's, not yet interned.
bool ImportRegionSettings(const Reader& r, const uint8_t* set, EnvData* data) {
  unsigned index[kTables];
  for (unsigned t = 0; t < kTables; ++t) {
    index[t] = LoadU16(set + 2 * t);
    // All eight indices are checked before a record address is formed. An empty table refuses even
    // index 0.
    if (index[t] >= r.tables[t].count) return Fail("section index");
  }
  auto record = [&](unsigned t) { return r.tables[t].records + size_t(index[t]) * r.RecordBytes(t); };
  EnvSettings& s = data->s;
  if (!DecodeCloud(r, record(0), &s)) return Fail("name index");
  DecodeScreen(record(1), &s);
  DecodeFog(record(2), &s);
  DecodeLight(record(3), &s);
  if (!r.Name(record(4), &s.extraName)) return Fail("name index");
  if (!DecodeSky(r, record(5), &s)) return Fail("name index");
  if (!DecodeWater(r, record(6), &s)) return false;
  DecodeWind(record(7), &s);
  data->sections = 0;
  // Index 0 still decodes record 0 but leaves the section's flag clear, so a zero index means "not
  // defined here".
  for (unsigned t = 0; t < kTables; ++t)
    if (index[t]) data->sections |= kSectionFlags[t];
  return true;
}

bool ReadTables(Reader* r) {
  for (unsigned t = 0; t < kTables; ++t) {
    if (!r->Tag(t)) return Fail("section tag");
    if (!r->Count(r->RecordBytes(t), &r->tables[t].count)) return Fail("short table");
    r->tables[t].records = r->cursor;
    // Count has proved that the records fit, so the cursor cannot pass the end.
    r->cursor += size_t(r->tables[t].count) * r->RecordBytes(t);
  }
  return true;
}

bool ReadBase(Reader* r, Environment* env) {
  if (!r->Tag(8)) return Fail("section tag");
  if (r->Left() < kBaseBytes) return Fail("short base");
  // Works on a copy, so a refused record leaves the environment's base and its strings as they
  // were.
  EnvData data = env->base.data;
  data.s.light.sunAngle = float(r->cursor[16]) * kAngleStep;
  if (!ImportRegionSettings(*r, r->cursor, &data)) return false;
  r->cursor += kBaseBytes;
  // Acquiring before releasing keeps a string that both settings share from losing its last
  // reference in between.
  EnvAcquireStrings(&data.s);
  EnvReleaseStrings(env->base.data.s);
  // Overrides the flags from the indices: the base defines every section, even where its index is
  // 0.
  data.sections = 0xFFFFFFFFu;
  env->base.data = data;
  return true;
}

bool ReadRegions(Reader* r, Environment* env) {
  if (!r->Tag(9)) return Fail("section tag");
  unsigned count;
  if (!r->Count(kRegionBytes, &count)) return Fail("short regions");
  env->envArray.ReserveExtra(count);
  for (unsigned i = 0; i < count; ++i, r->cursor += kRegionBytes) {
    const uint8_t* p = r->cursor;
    // Settings that region records lack, such as the sun angle, carry over from the base.
    EnvData data = env->base.data;
    data.centre[0] = float(int32_t(LoadU32(p + 16)));
    data.centre[1] = float(int32_t(LoadU32(p + 20)));
    const float inner = float(LoadU32(p + 24)), outer = float(LoadU32(p + 28));
    // Radii are kept squared: 10 and 20 become 100 and 400.
    data.inner2 = inner * inner;
    data.outer2 = outer * outer;
    // Decoding comes before the allocation, so a refused record leaves no region or acquired
    // string to undo.
    if (!ImportRegionSettings(*r, p, &data)) return false;
    EnvAcquireStrings(&data.s);
    auto* region = new EnvRecord;
    region->data = data;
    // The count before the push is the position this region gets.
    region->index = env->envArray.Count();
    region->tag = nullptr;
    env->envArray.Push(region);
  }
  return true;
}

// Links both ways: the tag stores the environment's index and the environment points to its tag.
// If two tags name one environment, it keeps the pointer to the later one.
bool ReadTags(Reader* r, Environment* env) {
  if (!r->Tag(11)) return Fail("section tag");
  unsigned count;
  if (!r->Count(kTagBytes, &count)) return Fail("short tags");
  for (unsigned i = 0; i < count; ++i, r->cursor += kTagBytes) {
    const uint8_t* p = r->cursor;
    const uint16_t index = LoadU16(p + 2);
    // EnvFade would reach past the regions.
    if (index != kBaseIndex && index >= env->envArray.Count()) return Fail("tag index");
    auto* tag = new EnvTag{};
    tag->m_value = LoadU16(p);
    tag->envIndex = index == kBaseIndex ? ENV_INDEX_BASE : int32_t(index);
    tag->flags = p[4] & ENV_TAG_FLAG_NO_BLEND;
    env->tags.Add(tag);
    (index == kBaseIndex ? env->base : *env->envArray[index]).tag = tag;
  }
  return true;
}

bool ReadPolygons(Reader* r, Environment* env) {
  const uint8_t* start = r->cursor;
  if (!r->Tag(12)) {
    // This section is optional. Going back lets the caller look for the end tag at the same place.
    r->cursor = start;
    return true;
  }
  unsigned count;
  // Checks room for the heads only; the points vary in number, so each record is checked again
  // below.
  if (!r->Count(kPolygonHeadBytes, &count)) return Fail("short polygons");
  for (unsigned i = 0; i < count; ++i) {
    if (r->Left() < kPolygonHeadBytes) return Fail("short polygons");
    const unsigned n = r->cursor[0];
    const uint16_t index = LoadU16(r->cursor + 1);
    r->cursor += kPolygonHeadBytes;
    if (uint64_t(n) * kPointBytes > r->Left()) return Fail("short polygon");
    // A region count fits in 16 bits, so 0xFFFF, the base for a tag, is always refused here.
    if (index >= env->envArray.Count()) return Fail("polygon index");
    EnvRecord* region = env->envArray[index];
    for (unsigned k = 0; k < n; ++k, r->cursor += kPointBytes) {
      const Vec2 point{MsLoadF32(r->cursor), MsLoadF32(r->cursor + 4)};
      // A NaN point gives NaN weights, which the blend's rounding refuses.
      if (!std::isfinite(point.x) || !std::isfinite(point.y)) return Fail("polygon point");
      // Points append, so a later record for the same region extends the list and the circle is
      // taken again over all of them.
      region->points.Add(point);
    }
    // The circle of no points is undefined: the region keeps its own.
    if (region->points.Empty()) continue;
    Vec2 centre;
    float outer2;
    PolyGetBoundingCircle(region->points.Data(), region->points.Count(), &centre, &outer2);
    // Finite points can still overflow: 3e38 + 3e38 exceeds the float range.
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(outer2))
      return Fail("polygon extent");
    region->data.centre[0] = centre.x;
    region->data.centre[1] = centre.y;
    // The polygon replaces the record's centre and outer radius; inner2 stays as the record gave
    // it.
    region->data.outer2 = outer2;
  }
  return true;
}

}  // namespace

// Returns null for null data or a chunk that is refused; otherwise the caller gets the new
// environment and must destroy it.
Environment* EnvDataImport(unsigned bytes, const void* data, const wchar* fileNames) {
  Environment* env = EnvConstruct();
  Reader r;
  r.cursor = static_cast<const uint8_t*>(data);
  r.end = r.cursor ? r.cursor + bytes : r.cursor;
  MsNameListCollect(fileNames, &r.names);
  bool ok = r.cursor && bytes >= 8;
  if (ok && (LoadU32(r.cursor) != kSignature || (LoadU32(r.cursor + 4) & 0xFFFF) != kVersion))
    ok = Fail("signature or version");
  else if (!ok)
    Fail("short header");
  if (ok) {
    // The low half of the word is the version, the high half picks the sky record size: 0x00010010
    // is version 16 with 16-byte records.
    r.skyBytes = (LoadU32(r.cursor + 4) >> 16) ? 16 : 15;
    r.cursor += 8;
    ok = ReadTables(&r) && ReadBase(&r, env) && ReadRegions(&r, env) && ReadTags(&r, env) &&
         ReadPolygons(&r, env) && (r.Tag(255) || Fail("end tag"));
  }
  if (!ok) {
    EnvFree(env);
    return nullptr;
  }
  return env;
}
