// The environment chunk on payloads from the builder: the tables and their
// conversions, the sections in order, the region, tag and polygon records and
// the refusals of bad indices and non-finite numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/map/environment/envapi.h"
#include "engine/map/services/msintern.h"
#include "engine/map/testlib/envbuilder.h"

namespace {

// Builds environment payloads in memory, imports them through EnvDataImport and checks the decoded
// records or the refusal. The fixture holds at most one environment: Import destroys the previous
// one, and TearDown destroys the last and then expects no interned string to remain, so a
// reference leaked by an import fails the test. Base and Region read the current environment and
// need an import that succeeded. Tests choose between the builder's record 0 and the distinct
// values of TwoRecords through index 0 or 1.
class EnvDataTest : public testing::Test {
 protected:
  void TearDown() override {
    if (m_env) EnvDestroy(m_env);
    EXPECT_EQ(EnvStrings().CountForTest(), 0u);
  }
  Environment* Import(const MapTestEnvPayload& payload, const wchar* names = nullptr) {
    // These bytes die when the function returns, so later checks on the environment also rely on
    // it keeping no pointer into them.
    const MapBytes bytes = payload.Build();
    if (m_env) EnvDestroy(m_env);
    // A refused import stores null here, so TearDown does not destroy the previous environment
    // twice.
    m_env = EnvDataImport(unsigned(bytes.size()), bytes.data(), names);
    return m_env;
  }
  const EnvRecord& Base() const { return *EnvGetInfo(m_env).base; }
  const EnvRecord& Region(unsigned i) const { return *(*EnvGetInfo(m_env).regions)[i]; }

  Environment* m_env = nullptr;
};

constexpr MapTestEnvIndices kZero = {{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr MapTestEnvIndices kOne = {{1, 1, 1, 1, 1, 1, 1, 1}};

// A payload with a second record in every table, naming files 0 to 7.
MapTestEnvPayload TwoRecords() {
  MapTestEnvPayload p;
  const uint8_t ambient[3] = {10, 20, 30}, sun[3] = {40, 50, 60};
  const uint16_t layers[3] = {1, 2, 3};
  const float water[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Multiples of 16 divide exactly by 256, which keeps the expected fractions simple: 128 is 0.5,
  // 64 is 0.25 and 32 is 0.125.
  p.tables[0].push_back(MapTestEnvCloud(128, 64, 2500, 16, 32, 0));
  p.tables[1].push_back(MapTestEnvScreen(64, 128, 192, 1, 2, 3));
  p.tables[2].push_back(MapTestEnvFog(4, 5, 6, 100, 9000, -300, -4000));
  p.tables[3].push_back(MapTestEnvLight(ambient, 64, sun, 192));
  p.tables[4].push_back(MapTestEnvExtra(4));
  p.tables[5].push_back(MapTestEnvSky(32, layers, 5, 96, 0, 49152, 128, 224));
  // All flag bits are set, so the tests can see that only the low three survive.
  p.tables[6].push_back(MapTestEnvWater(3, 0xFFFFFFFFu, -25.5f, water, 0x11223344u,
                                        0x55667788u, 6, 7));
  p.tables[7].push_back(MapTestEnvWind(64, 65, 128, 2));
  return p;
}

// The order matches the name indices in TwoRecords: 0 cloud, 1 to 3 sky layers, 4 extra, 5 sun, 6
// and 7 water.
const std::u16string kEight = MapTestNameList({u"c", u"s1", u"s2", u"s3", u"x", u"sun", u"w1", u"w2"});

TEST_F(EnvDataTest, ARegionATagAndAPolygonImportWithTheirConversions) {
  MapTestEnvPayload p = TwoRecords();
  // The base takes record 0 everywhere and the region record 1, so a value from the wrong record
  // shows up.
  p.base = MapTestEnvBase(kZero, 64);
  p.regions = {MapTestEnvRegion(kOne, -300, 400, 10, 20)};
  p.tags = {MapTestEnvTag(77, 0, 1)};
  p.polygons = {MapTestEnvPolygon(0, {{0, 0}, {100, 0}, {100, 50}})};
  ASSERT_TRUE(Import(p, kEight.c_str()));

  EXPECT_EQ(Base().data.sections, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(Base().data.s.light.sunAngle, 64 * 0.024543693f);
  // Record 0 names no file, which gives a null pointer and not a failure, even with a name list
  // present.
  EXPECT_EQ(Base().data.s.cloudTexture, nullptr);
  ASSERT_EQ(EnvGetInfo(m_env).regions->Count(), 1u);
  const EnvRecord& r = Region(0);
  const EnvSettings& s = r.data.s;
  // Eight bits, one for each non-zero index; bit 4 belongs to no table.
  EXPECT_EQ(r.data.sections, 0x1EFu);
  EXPECT_EQ(r.data.inner2, 100.0f);
  // The polygon set the centre and the outer radius from its points.
  EXPECT_FLOAT_EQ(r.data.centre[0], 200.0f / 3);
  // The centre is the mean of the points: x is (0 + 100 + 100) / 3 and y is (0 + 0 + 50) / 3, in
  // place of the record's -300 and 400.
  EXPECT_FLOAT_EQ(r.data.centre[1], 50.0f / 3);
  EXPECT_EQ(r.points.Count(), 3u);
  EXPECT_FLOAT_EQ(s.cloudOpacity, 0.5f);
  EXPECT_FLOAT_EQ(s.cloudBand, 0.25f);
  EXPECT_EQ(s.cloudHeight, 2500.0f);
  EXPECT_FLOAT_EQ(s.cloudScale, 16 * 15.0f / 256 + 1);
  EXPECT_FLOAT_EQ(s.cloudSpeed, 0.125f);
  EXPECT_EQ(std::u16string(s.cloudTexture), u"c");
  // The same pointer for another case shows that interning ignores case. Acquire adds a reference,
  // which must be released or the count in TearDown would not be zero.
  EXPECT_EQ(s.cloudTexture, EnvStrings().Acquire(u"C"));
  EnvStrings().Release(u"c");
  EXPECT_FLOAT_EQ(s.bloom, 0.25f);
  EXPECT_FLOAT_EQ(s.filterLevel, 0.5f);
  EXPECT_FLOAT_EQ(s.filterStrength, 0.75f);
  EXPECT_EQ(s.filterColor[0], 1);
  EXPECT_EQ(s.filterColor[2], 3);
  EXPECT_EQ(s.fogColor[0], 4);
  EXPECT_EQ(s.fogStart, 100.0f);
  EXPECT_EQ(s.fogEnd, 9000.0f);
  EXPECT_EQ(s.hazeStart, -300.0f);
  EXPECT_EQ(s.hazeEnd, -4000.0f);
  EXPECT_EQ(s.light.ambient[1], 20);
  EXPECT_FLOAT_EQ(s.light.ambientIntensity, 0.25f);
  EXPECT_EQ(s.light.sun[2], 60);
  EXPECT_FLOAT_EQ(s.light.sunIntensity, 0.75f);
  // Region records hold no sun angle, so it must equal the base's.
  EXPECT_EQ(s.light.sunAngle, Base().data.s.light.sunAngle);
  EXPECT_EQ(std::u16string(s.extraName), u"x");
  EXPECT_FLOAT_EQ(s.sky[0], 0.125f);
  EXPECT_FLOAT_EQ(s.sky[1], 224.0f / 256);
  EXPECT_FLOAT_EQ(s.sky[2], 0.375f);
  EXPECT_EQ(std::u16string(s.skyLayer[2]), u"s3");
  EXPECT_EQ(std::u16string(s.sunTexture), u"sun");
  // Stored 0 gives 0 / 32768 - 1 = -1, and 49152 gives 1.5 - 1 = 0.5.
  EXPECT_FLOAT_EQ(s.domeScroll, -1.0f);
  EXPECT_FLOAT_EQ(s.overlayScroll, 0.5f);
  EXPECT_FLOAT_EQ(s.sunSize, 0.5f);
  EXPECT_EQ(s.waterKind, 3u);
  EXPECT_EQ(s.waterFlags, 7u);
  EXPECT_EQ(s.waterLevel, -25.5f);
  EXPECT_EQ(s.water[8], 9.0f);
  EXPECT_EQ(s.waterColor[1], 0x55667788u);
  EXPECT_EQ(std::u16string(s.waterTexture[1]), u"w2");
  EXPECT_FLOAT_EQ(s.wind[0], 64 * 0.024543693f);
  EXPECT_FLOAT_EQ(s.wind[2], 0.5f);
  EXPECT_FLOAT_EQ(s.wind[3], 7.8125f);
  const EnvTag* tag = EnvFindTagForTest(m_env, 77);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->envIndex, 0);
  EXPECT_EQ(tag->flags, ENV_TAG_FLAG_NO_BLEND);
  EXPECT_EQ(r.tag, tag);
  // Only the region uses sky record 1, so the name has a single reference.
  EXPECT_EQ(EnvStrings().RefsForTest(u"s1"), 1);
}

TEST_F(EnvDataTest, TheVersionSelectsTheSkyRecordSize) {
  // Both words have version 16 in the low half; only the high half, which selects 16 or 15 bytes,
  // differs.
  for (const uint32_t version : {0x00010010u, 0x00000010u}) {
    SCOPED_TRACE(version);
    MapTestEnvPayload p = TwoRecords();
    p.version = version;
    p.base = MapTestEnvBase({{0, 0, 0, 0, 0, 1, 0, 0}}, 0);
    ASSERT_TRUE(Import(p, kEight.c_str()));
    // The last byte, 224, exists only in the longer record; the shorter one must give 0.
    EXPECT_FLOAT_EQ(Base().data.s.sky[1], version >> 16 ? 224.0f / 256 : 0.0f);
    EXPECT_FLOAT_EQ(Base().data.s.sunSize, 0.5f);
  }
  MapTestEnvPayload p;
  // The low half is 17, which is refused although the high half is valid.
  p.version = 0x00010011;
  EXPECT_FALSE(Import(p));
}

TEST_F(EnvDataTest, OnlyThePolygonSectionMayBeMissing) {
  MapTestEnvPayload p;
  p.polygonSection = false;
  EXPECT_TRUE(Import(p));
  // 10 is absent because the reader asks for no such section, and 12 because it is the optional
  // one tried above.
  for (const int tag : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) {
    SCOPED_TRACE(tag);
    MapTestEnvPayload q;
    q.leaveOut = tag;
    EXPECT_FALSE(Import(q));
  }
  // Imports the bytes directly, since the cut is made after the payload is built.
  MapBytes cut = p.Build();
  cut.pop_back();  // no end tag
  EXPECT_FALSE(EnvDataImport(unsigned(cut.size()), cut.data(), nullptr));
}

TEST_F(EnvDataTest, RegionIndicesOfZeroDefineNoSection) {
  MapTestEnvPayload p = TwoRecords();
  // The first region defines nothing; the second has index 1 for tables 2 and 7 only, fog and
  // wind.
  p.regions = {MapTestEnvRegion(kZero, 0, 0, 1, 2),
               MapTestEnvRegion({{0, 0, 1, 0, 0, 0, 0, 1}}, 0, 0, 1, 2)};
  ASSERT_TRUE(Import(p, kEight.c_str()));
  EXPECT_EQ(Region(0).data.sections, 0u);
  EXPECT_EQ(Region(1).data.sections, ENV_SECTION_FOG | ENV_SECTION_WIND);
  // Index 0 still selects record 0.
  EXPECT_EQ(Region(0).data.s.fogEnd, 15000.0f);
  // Together with the line above, this shows that the flag, not the values, tells whether a region
  // defines a section.
  EXPECT_EQ(Region(1).data.s.fogEnd, 9000.0f);
}

TEST_F(EnvDataTest, WindElevationPastAQuarterTurnWraps) {
  struct Case {
    uint8_t elevation;
    float expected;
  };
  const float step = 0.024543693f;
  // 64 is the last value left as it is. 65 gives about 1.595 - 6.283 = -4.688, and 255 gives
  // -0.0245.
  for (const Case& c : {Case{64, 64 * step}, Case{65, 65 * step - 6.2831855f}, Case{0, 0.0f},
                        Case{255, 255 * step - 6.2831855f}}) {
    SCOPED_TRACE(int(c.elevation));
    MapTestEnvPayload p;
    // Replaces the whole table, so the base's index 0 selects this record.
    p.tables[7] = {MapTestEnvWind(0, c.elevation, 0, 0)};
    ASSERT_TRUE(Import(p));
    EXPECT_FLOAT_EQ(Base().data.s.wind[1], c.expected);
  }
}

TEST_F(EnvDataTest, TagIndexFFFFTagsTheBase) {
  MapTestEnvPayload p;
  // The payload adds no regions, so 0xFFFF passes only because it is exempt from the range check.
  p.tags = {MapTestEnvTag(5, 0xFFFF, 0)};
  ASSERT_TRUE(Import(p));
  const EnvTag* tag = EnvFindTagForTest(m_env, 5);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->envIndex, ENV_INDEX_BASE);
  EXPECT_EQ(Base().tag, tag);
}

TEST_F(EnvDataTest, TwoPolygonRecordsOfARegionAppendAndTheCircleCoversBoth) {
  MapTestEnvPayload p;
  // The centre and outer radius here are far from the polygon's, so a value left over from the
  // record would be noticed.
  p.regions = {MapTestEnvRegion(kZero, 5000, 5000, 3, 4)};
  p.polygons = {MapTestEnvPolygon(0, {{0, 0}, {10, 0}, {10, 10}}),
                MapTestEnvPolygon(0, {{-100, 0}, {-100, 10}})};
  ASSERT_TRUE(Import(p));
  const EnvRecord& r = Region(0);
  ASSERT_EQ(r.points.Count(), 5u);
  EXPECT_EQ(r.points[3].x, -100.0f);
  // The mean over all five points: (0 + 10 + 10 - 100 - 100) / 5 = -36, and for y 20 / 5 = 4. The
  // second record alone would give -100 and 5.
  EXPECT_FLOAT_EQ(r.data.centre[0], -36.0f);
  EXPECT_FLOAT_EQ(r.data.centre[1], 4.0f);
  // The farthest point from the centre is (-100, 10): 64 * 64 + 6 * 6 = 4132.
  const float dx = -100 + 36.0f, dy = 10 - 4.0f;
  EXPECT_FLOAT_EQ(r.data.outer2, dx * dx + dy * dy);
  // The inner radius still comes from the region record, 3 squared.
  EXPECT_EQ(r.data.inner2, 9.0f);
}

TEST_F(EnvDataTest, WaterFlagsKeepThreeBitsAndKindFourFails) {
  MapTestEnvPayload p = TwoRecords();
  p.base = MapTestEnvBase({{0, 0, 0, 0, 0, 0, 1, 0}}, 0);
  ASSERT_TRUE(Import(p, kEight.c_str()));
  EXPECT_EQ(Base().data.s.waterFlags, 7u);
  const float water[9] = {};
  // Overwrites the record the base selects; a bad record that no index names would not be decoded.
  p.tables[6][1] = MapTestEnvWater(4, 0, 0, water, 0, 0);
  EXPECT_FALSE(Import(p, kEight.c_str()));
}

TEST_F(EnvDataTest, IndicesPastTheirListsFail) {
  struct Case {
    const char* what;
    MapTestEnvPayload payload;
    bool imports;
  };
  std::vector<Case> cases;
  // One payload is changed from case to case and copied into the list each time. Each step undoes
  // the previous fault, so a refusal has a single cause.
  MapTestEnvPayload p;
  p.regions = {MapTestEnvRegion(kZero, 0, 0, 1, 2)};
  p.tags = {MapTestEnvTag(1, 1, 0)};
  cases.push_back({"tag index past the regions", p, false});
  p.tags = {MapTestEnvTag(1, 0, 0)};
  cases.push_back({"tag index of the one region", p, true});
  p.polygons = {MapTestEnvPolygon(1, {{0, 0}, {1, 1}, {1, 0}})};
  cases.push_back({"polygon index past the regions", p, false});
  // For a tag this value means the base, but a polygon must name a region.
  p.polygons = {MapTestEnvPolygon(0xFFFF, {{0, 0}})};
  cases.push_back({"polygon of the base", p, false});
  p.polygons = {};
  p.regions = {MapTestEnvRegion({{0, 0, 0, 0, 0, 0, 0, 1}}, 0, 0, 1, 2)};
  cases.push_back({"section index past its table", p, false});
  MapTestEnvPayload named;
  // The list used below has one name, so index 1 is the first past its end.
  named.tables[4] = {MapTestEnvExtra(1)};
  cases.push_back({"name index past the list", named, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string names = MapTestNameList({u"only"});
    EXPECT_EQ(Import(c.payload, names.c_str()) != nullptr, c.imports);
  }
}

TEST_F(EnvDataTest, APolygonRecordOfNoPointsLeavesTheCircle) {
  MapTestEnvPayload p;
  p.regions = {MapTestEnvRegion(kZero, 300, -200, 10, 50)};
  p.polygons = {MapTestEnvPolygon(0, {})};
  ASSERT_TRUE(Import(p));
  EXPECT_EQ(Region(0).data.centre[0], 300.0f);
  EXPECT_EQ(Region(0).data.centre[1], -200.0f);
  // 50 squared, from the region record; no circle is computed without points.
  EXPECT_EQ(Region(0).data.outer2, 2500.0f);
  EXPECT_TRUE(Region(0).points.Empty());
}

TEST_F(EnvDataTest, NonFiniteNumbersFail) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  MapTestEnvPayload p;
  p.regions = {MapTestEnvRegion(kZero, 0, 0, 1, 2)};
  p.polygons = {MapTestEnvPolygon(0, {{0, 0}, {nan, 1}, {1, 0}})};
  EXPECT_FALSE(Import(p));
  // Finite points whose mean overflows give no circle either.
  p.polygons = {MapTestEnvPolygon(0, {{3e38f, 0}, {3e38f, 1}, {1, 0}})};
  // The x sum passes the largest float, about 3.4e38, and becomes infinite.
  EXPECT_FALSE(Import(p));
  const float water[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  float bad[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  bad[4] = inf;
  MapTestEnvPayload q;
  // The level and the parameters are spoiled one at a time, so each check has to refuse on its
  // own.
  q.tables[6] = {MapTestEnvWater(1, 0, nan, water, 0, 0)};
  EXPECT_FALSE(Import(q));
  q.tables[6] = {MapTestEnvWater(1, 0, 0, bad, 0, 0)};
  EXPECT_FALSE(Import(q));
}

TEST_F(EnvDataTest, NamesNeedTheDependencyList) {
  MapTestEnvPayload p;
  // Name index 0 is a real reference to the first name, so without a list it must fail.
  p.tables[0] = {MapTestEnvCloud(1, 1, 1, 1, 1, 0)};
  EXPECT_FALSE(Import(p));
  const std::u16string names = MapTestNameList({u"clouds.dds"});
  ASSERT_TRUE(Import(p, names.c_str()));
  EXPECT_EQ(std::u16string(Base().data.s.cloudTexture), u"clouds.dds");
  MapTestEnvPayload none;
  // With no file named in its records, a payload imports without a list.
  EXPECT_TRUE(Import(none));
}

}  // namespace
