// The zones chunk as byte tables: the Stripped conversion and the Bloated
// import, and the refusals of data that would reach an assertion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/map/mapparts.h"
#include "engine/map/zones/znapi.h"
#include "testing/logcapture.h"

namespace IZones {
namespace {

// Convert and Load both use this rectangle, so coverage built by the conversion is loaded into a
// map of the same extent.
constexpr float kMap[4] = {0, 0, 6144, 6144};

struct Bytes {
  std::vector<uint8_t> b;
  // Keeps only the low byte, which lets U16 and U32 pass shifted values without masking them.
  // Every builder returns *this so that calls can be chained in payload order.
  Bytes& U8(uint32_t v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  // The low byte goes first: U16(0x1234) appends 34 12, and U32 builds on that in the same order.
  Bytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  Bytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
  Bytes& F32(float f) {
    uint32_t v;
    // Copies the bit pattern, so NaN and infinity reach the payload as they are.
    memcpy(&v, &f, 4);
    return U32(v);
  }
  // Each character takes two bytes and a zero unit closes the string, so "def" takes 8 bytes.
  Bytes& Str(const std::u16string& s) {
    for (char16_t c : s) U16(c);
    return U16(0);
  }
  Bytes& Add(const Bytes& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
  // A section with a u32 length.
  Bytes& Section(uint32_t tag, const Bytes& body) { return U8(tag).U32(uint32_t(body.b.size())).Add(body); }
};

struct StripZone {
  uint32_t def;
  // The raw 16-bit code rather than world units: 32768 stands for altitude 0.
  uint16_t altitude;
  std::vector<Vec2> vertices;
};
struct StripDef {
  uint32_t id;
  // One layer per entry: size and variation count; pattern 4, scale 0.
  std::vector<std::pair<float, uint32_t>> layers;
};

// Writes the arrays one after another, not layer by layer, in the order ImportDefs reads them. A
// layer takes 25 bytes in total and a variation 8. The sum of the variation counts is returned
// because the record header needs it ahead of the arrays.
Bytes DefArrays(const StripDef& d, uint32_t* variations) {
  Bytes a;
  uint32_t v = 0;
  for (auto& l : d.layers) v += l.second;
  for (size_t i = 0; i < d.layers.size(); ++i) a.U32(1);
  for (auto& l : d.layers) a.F32(l.first);
  for (size_t i = 0; i < d.layers.size(); ++i) a.F32(0);
  for (size_t i = 0; i < d.layers.size(); ++i) a.F32(1);
  for (size_t i = 0; i < d.layers.size(); ++i) a.F32(0);
  for (size_t i = 0; i < d.layers.size(); ++i) a.U8(4);
  for (auto& l : d.layers) a.U32(l.second);
  // The weights rise to exactly 1 over all variations of the definition, not per layer: layers
  // with 1 and 2 variations give 1/3, 2/3 and 1.
  for (uint32_t i = 0; i < v; ++i) a.F32(float(i + 1) / float(v));
  for (uint32_t i = 0; i < v; ++i) a.U32(0);
  *variations = v;
  return a;
}

// Builds a complete Stripped payload. Sections 1 and 3 have a tag but no length, so a reader finds
// their end only by parsing them; sections 2 and 255 carry a u32 length.
Bytes Stripped(const std::vector<StripDef>& defs, const Bytes& textureNames,
               const std::vector<StripZone>& zones) {
  Bytes s;
  // Signature, one-byte version, the tag of section 1 and the definition count.
  s.U32(ZONES_SIGNATURE).U8(10).U8(1).U32(uint32_t(defs.size()));
  for (const StripDef& d : defs) {
    uint32_t v;
    const Bytes arrays = DefArrays(d, &v);
    s.U32(d.id).Str(u"def").U32(uint32_t(d.layers.size())).U32(v).Add(arrays);
  }
  s.Section(2, textureNames);
  s.U8(3).U32(uint32_t(zones.size()));
  for (const StripZone& z : zones) {
    // The fixed part of a zone record is 11 bytes: definition id, seed (here 9), altitude code and
    // vertex count.
    s.U32(z.def).U8(9).U16(z.altitude).U32(uint32_t(z.vertices.size()));
    for (Vec2 v : z.vertices) s.F32(v.x).F32(v.y);
  }
  s.Section(255, Bytes{});
  return s;
}

// Takes any axis-aligned rectangle. The corners run clockwise when y points up.
std::vector<Vec2> Square(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

// The output is appended, so a test that reuses one buffer clears it between calls.
bool Convert(const Bytes& stripped, TArray<uint8_t>* out) {
  return ZonesBloat(kMap, 0, unsigned(stripped.b.size()), stripped.b.data(), nullptr, nullptr, out);
}

Zones* Load(const TArray<uint8_t>& bloated, const std::u16string& names) {
  // names: '|'-separated, closed by an empty name.
  std::u16string block = names;
  for (char16_t& c : block) c = c == u'|' ? 0 : c;
  // The first zero closes the last name and the second is the empty name that ends the block:
  // "a|b" becomes a, 0, b, 0, 0.
  block.push_back(0);
  block.push_back(0);
  // An empty string is passed as null, which the import treats as having no names at all.
  return ZonesLoad(kMap, 0, bloated.Count(), bloated.Data(), names.empty() ? nullptr : block.data());
}

TEST(ZonesChunk, EmptyStrippedPayloadConvertsAndLoads) {
  TArray<uint8_t> out;
  ASSERT_TRUE(Convert(Stripped({}, Bytes().U8(0), {}), &out));
  // Spells out what the conversion changes even without any zones: the version grows from one byte
  // to four, sections 1 and 3 gain lengths, and an empty coverage section 4 appears before the end
  // section.
  const std::vector<uint8_t> expected = Bytes()
                                            .U32(ZONES_SIGNATURE)
                                            .U32(10)
                                            .Section(1, Bytes().U32(0))
                                            .Section(2, Bytes().U8(0))
                                            .Section(3, Bytes().U32(0))
                                            .Section(4, Bytes())
                                            .Section(255, Bytes())
                                            .b;
  ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.end()), expected);
  Zones* zones = Load(out, u"");
  ASSERT_NE(zones, nullptr);
  EXPECT_EQ(zones->list.m_zones.Count(), 0u);
  // The array has one entry although the payload defines nothing. It is indexed by id, so this is
  // the slot of id 0.
  EXPECT_EQ(zones->defs.m_defArray.Count(), 1u);
  ZonesDestroy(zones);
}

TEST(ZonesChunk, AltitudeCodesAndTheirRoundingAtLoad) {
  const std::vector<Vec2> sq = Square(480, 480, 1248, 1248);
  TArray<uint8_t> out;
  ASSERT_TRUE(Convert(Stripped({}, Bytes().U8(0), {{0, 0, sq}, {0, 32768, sq}, {0, 65535, sq}}), &out));
  // The zone records in the output: after header (8), section 1 (5 + 4),
  // section 2 (5 + 1), section 3's header (5) and count (4).
  const uint8_t* p = out.Data() + 8 + 9 + 6 + 5 + 4;
  // Code 0 gives the base, and 32768 * 0.762939453125 is exactly 25000, so the middle code gives
  // exactly 0.
  const float expected[3] = {-25000.0f, 0.0f, 65535 * 0.762939453125f - 25000.0f};
  EXPECT_NEAR(expected[2], 24999.237f, 0.0025f);  // within a float step
  for (float e : expected) {
    float altitude;
    // The altitude follows the 4-byte definition id and the 1-byte seed.
    memcpy(&altitude, p + 5, 4);
    EXPECT_EQ(altitude, e);
    // Steps over one whole record: 13 fixed bytes, four vertices of 8 bytes, then 20 bytes for the
    // coverage offset and rectangle, 65 in all.
    p += 13 + 8 * 4 + 20;
  }
  Zones* zones = Load(out, u"");
  ASSERT_NE(zones, nullptr);
  ASSERT_EQ(zones->list.m_zones.Count(), 3u);
  EXPECT_EQ(zones->list.m_zones[0]->altitude, -25000.0f);
  EXPECT_EQ(zones->list.m_zones[1]->altitude, 0.0f);
  // The payload holds about 24999.237; the import rounds the altitude to a whole number when it
  // adds the zone.
  EXPECT_EQ(zones->list.m_zones[2]->altitude, 24999.0f);
  // The stored coverage is the one the conversion built.
  EXPECT_EQ(ZoneCoverageTest(&zones->list, zones->list.m_zones[0], 1, 4, 4), 3);
  EXPECT_EQ(ZoneCoverageTest(&zones->list, zones->list.m_zones[0], 1, 2, 4), 1);
  ZonesDestroy(zones);
}

TEST(ZonesChunk, OddTextureNameCountUsesTheLowNibbleOfTheLastByte) {
  // One level-0 layer with three variations; three texture names.
  const Bytes names = Bytes().U8(3).U32(0).U32(1).U32(2).U8(0x21).U8(0xF3);
  TArray<uint8_t> out;
  // The definition's three variations take the names a, b and c, which makes the texture indices 0
  // to 2 valid.
  ASSERT_TRUE(Convert(Stripped({{4, {{5.0f, 3}}}}, names, {}), &out));
  Zones* zones = Load(out, u"a|b|c");
  ASSERT_NE(zones, nullptr);
  // The bytes 0x21 and 0xF3 give the codes 1, 2 and 3, low half first. The F would belong to a
  // fourth name and must have no effect.
  const ZoneSizeClass expected[3] = {{16, 8}, {16, 16}, {32, 16}};
  const wchar* n[3] = {u"a", u"b", u"c"};
  for (int i = 0; i < 3; ++i) {
    const TextureName* t = ZoneTextureNameFind(&zones->models, n[i]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, expected[i].width);
    EXPECT_EQ(t->height, expected[i].height);
  }
  ZonesDestroy(zones);
}

TEST(ZonesChunk, ConvertingTwiceGivesIdenticalBytes) {
  // The two layers have 1 + 2 variations, so the load below has to supply three names.
  const Bytes stripped = Stripped({{4, {{5.0f, 1}, {100.0f, 2}}}}, Bytes().U8(1).U32(0).U8(5),
                                  {{4, 100, Square(100, 200, 3000, 2500)},
                                   {0, 9, {{10, 10}, {900, 50}, {400, 1700}}}});
  TArray<uint8_t> a, b;
  ASSERT_TRUE(Convert(stripped, &a));
  ASSERT_TRUE(Convert(stripped, &b));
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.end()), std::vector<uint8_t>(b.begin(), b.end()));
  Zones* zones = Load(a, u"g|r1|r2");
  ASSERT_NE(zones, nullptr);
  // The second zone uses definition 0, which the payload does not define, and it is still kept.
  EXPECT_EQ(zones->list.m_zones.Count(), 2u);
  EXPECT_EQ(zones->list.m_zones[0]->def, ZoneDefFind(&zones->defs, 4));
  // Only the first zone refers to definition 4, so its count is 1.
  EXPECT_EQ(zones->defs.m_defArray[4]->refCount, 1u);
  ZonesDestroy(zones);
}

TEST(ZonesChunk, ZonesOutsideTheVertexRangeAreSkippedWithALogLine) {
  std::vector<Vec2> many;
  // 101 points, one more than allowed, on a circle of radius 500. The 100 steps of 0.0622 add up
  // to 6.22 radians, just short of a full turn, so the outline does not overlap itself.
  for (int i = 0; i < 101; ++i) many.push_back({1000 + 500 * std::cos(-i * 0.0622f), 1000 + 500 * std::sin(-i * 0.0622f)});
  TestLogCapture log;
  TArray<uint8_t> out;
  // Zones with 101 and 2 vertices are dropped, but the conversion as a whole still succeeds.
  ASSERT_TRUE(Convert(Stripped({}, Bytes().U8(0),
                               {{0, 0, many}, {0, 0, {{1, 1}, {2, 2}}}, {0, 0, Square(0, 0, 500, 500)}}),
                      &out));
  EXPECT_TRUE(log.Contains(u"Zone vertex count exceeded 100"));
  EXPECT_TRUE(log.Contains(u"Zone vertex count below 3"));
  Zones* zones = Load(out, u"");
  ASSERT_NE(zones, nullptr);
  EXPECT_EQ(zones->list.m_zones.Count(), 1u);
  ZonesDestroy(zones);
}

// A Bloated payload built by hand, for the import's refusals.
struct BloatedFields {
  uint32_t defId = 1;
  // The count in the layer's own array. The next field is the total in the record header, which
  // also sizes the weight and flag arrays; the two must agree for the definition to load.
  uint32_t layerVariations = 1;
  uint32_t recordVariations = 1;
  float size = 5;
  float scale = 0;
  uint8_t pattern = 0;
  // Indexes the names taken by the definitions, so with a single variation only 0 is valid.
  uint32_t textureIndex = 0;
  uint32_t zoneDef = 1;
  float altitude = 10;
  float vertexX = 100;
  // 4 by 2 cells at four cells a byte need 2 bytes, exactly the default coverageBytes.
  int32_t rect[4] = {0, 0, 4, 2};
  uint32_t offset = 0;
  uint32_t coverageBytes = 2;
  bool secondDefSameId = false;
  uint32_t secondDefId = 0;  // with secondDefSameId: the second record's id (0: the same)
};

// Writes one or two definitions of one layer each, one texture name, one zone and the coverage. No
// value is checked here, so a spoiled field reaches the import unchanged.
TArray<uint8_t> Bloated(const BloatedFields& s) {
  Bytes defs;
  defs.U32(s.secondDefSameId ? 2 : 1);
  for (int d = 0; d < (s.secondDefSameId ? 2 : 1); ++d) {
    defs.U32(d && s.secondDefId ? s.secondDefId : s.defId).U32(1).U32(s.recordVariations);
    // One value per layer array, in the payload's order: fade class, size, spacing, density,
    // scale, pattern, variation count.
    defs.U32(0).F32(s.size).F32(0).F32(1).F32(s.scale).U8(s.pattern).U32(s.layerVariations);
    for (uint32_t i = 0; i < s.recordVariations; ++i) defs.F32(1);
    for (uint32_t i = 0; i < s.recordVariations; ++i) defs.U32(0);
  }
  Bytes zone;
  zone.U32(1).U32(s.zoneDef).U8(3).F32(s.altitude).U32(3);
  // The triangle (100, 100), (100, 300), (300, 300); only the first x can be changed.
  zone.F32(s.vertexX).F32(100).F32(100).F32(300).F32(300).F32(300);
  zone.U32(s.offset);
  for (int32_t v : s.rect) zone.U32(uint32_t(v));
  Bytes coverage;
  for (uint32_t i = 0; i < s.coverageBytes; ++i) coverage.U8(0xFF);
  Bytes all;
  all.U32(ZONES_SIGNATURE).U32(10).Section(1, defs);
  all.Section(2, Bytes().U8(1).U32(s.textureIndex).U8(0));
  all.Section(3, zone).Section(4, coverage).Section(255, Bytes());
  TArray<uint8_t> out;
  for (uint8_t b : all.b) out.Push(b);
  return out;
}

TEST(ZonesChunk, ImportRefusesWhatWouldReachAnAssertion) {
  {
    // Only one of the two names is taken, so surplus names do not fail a load.
    Zones* zones = Load(Bloated({}), u"m1|m2");
    ASSERT_NE(zones, nullptr);  // the fixture itself loads
    EXPECT_EQ(zones->list.m_zones.Count(), 1u);
    ZonesDestroy(zones);
  }
  // Each case changes the loadable default in one respect, so a refusal can be put down to that
  // change.
  struct Case {
    const char* what;
    std::function<void(BloatedFields*)> spoil;
    std::u16string names = u"m1|m2";
  } cases[] = {
      {"texture index past the names", [](BloatedFields* s) { s->textureIndex = 1; }},
      {"fewer names than variations", [](BloatedFields*) {}, u""},
      {"scale above 0.5", [](BloatedFields* s) { s->scale = 0.75f; }},
      {"size below 0", [](BloatedFields* s) { s->size = -50; }},
      {"size infinite", [](BloatedFields* s) { s->size = INFINITY; }},
      {"duplicate id", [](BloatedFields* s) { s->secondDefSameId = true; }},
 {"the id an earlier id-0 record was given",
       [](BloatedFields* s) {
         // The records carry the ids 0 and 1, so comparing the ids in the payload alone would not
         // find this clash.
         s->secondDefSameId = true;
         s->defId = 0;
         s->secondDefId = 1;
       }},
      {"id above 65535", [](BloatedFields* s) { s->defId = s->zoneDef = 70000; }},
      {"layer counts differ from V",
       [](BloatedFields* s) { s->layerVariations = 2; }},
      {"pattern 5", [](BloatedFields* s) { s->pattern = 5; }},
      {"257 variations", [](BloatedFields* s) { s->layerVariations = s->recordVariations = 257; },
       u"x"},
      {"vertex not finite", [](BloatedFields* s) { s->vertexX = NAN; }},
      {"altitude not finite", [](BloatedFields* s) { s->altitude = INFINITY; }},
      {"altitude too large", [](BloatedFields* s) { s->altitude = 3e6f; }},
      {"rectangle inside out", [](BloatedFields* s) { s->rect[2] = -4; }},
      {"width not a multiple of 4", [](BloatedFields* s) { s->rect[2] = 3; }},
      {"coverage past the section", [](BloatedFields* s) { s->offset = 1; }},
      {"coverage rows past the section", [](BloatedFields* s) { s->rect[3] = 3; }},
  };
  // The last two coverage cases each miss by one byte: offset 1 plus 2 bytes, and 4 by 3 cells,
  // both end at 3 while the section holds 2.
  for (const Case& c : cases) {
    BloatedFields fields;
    c.spoil(&fields);
    std::u16string names = c.names;
    // "x" asks for 257 names, enough for every variation, so the refusal cannot come from running
    // out of names. The first one becomes "xn".
    if (names == u"x")
      for (int i = 0; i < 257; ++i) names += (i ? u"|n" : u"n");
    Zones* zones = Load(Bloated(fields), names);
    EXPECT_EQ(zones, nullptr) << c.what;
    // Reached with an object only when the expectation above has failed; it keeps that failure
    // from leaking as well.
    if (zones) ZonesDestroy(zones);
  }
  // An undefined definition skips the zone with a log line.
  TestLogCapture log;
  // Only definition 1 exists, so the zone is left out while the load itself succeeds, unlike in
  // the cases above.
  BloatedFields fields;
  fields.zoneDef = 9;
  Zones* zones = Load(Bloated(fields), u"m1");
  ASSERT_NE(zones, nullptr);
  EXPECT_EQ(zones->list.m_zones.Count(), 0u);
  EXPECT_TRUE(log.Contains(u"Zone definition 9 missing"));
  ZonesDestroy(zones);
}

TEST(ZonesChunk, ConversionRefusesUnterminatedNamesAndNonFiniteVertices) {
  TArray<uint8_t> out;
  // A definition name running to the payload's end.
  Bytes name;
  // One definition with id 3 whose name "ab" lacks its closing zero unit.
  name.U32(ZONES_SIGNATURE).U8(10).U8(1).U32(1).U32(3).U16('a').U16('b');
  EXPECT_FALSE(Convert(name, &out));
  // A vertex that is not finite.
  out.Clear();
  // Three vertices are within the allowed count, so the NaN alone causes the refusal.
  EXPECT_FALSE(Convert(Stripped({}, Bytes().U8(0), {{0, 0, {{0, 0}, {NAN, 5}, {9, 9}}}}), &out));
  // A zone count far beyond the bytes reserves nothing and fails on the first short record.
  Bytes counts;
  // The definitions and texture names are empty but valid, so parsing gets as far as the zone
  // loop.
  counts.U32(ZONES_SIGNATURE).U8(10).U8(1).U32(0).Section(2, Bytes().U8(0)).U8(3).U32(0xFFFFFFFF);
  out.Clear();
  EXPECT_FALSE(Convert(counts, &out));
}

}  // namespace
}  // namespace IZones
