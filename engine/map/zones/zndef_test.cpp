// Zone definitions and the model tables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/map/zones/zndef.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"

namespace IZones {
namespace {

// Tests the level and fade formulas on plain numbers, then the definition table with one small
// two-layer fixture that is created, collected, checked and spoiled value by value. The model
// table tests set texture names directly, and write small model files to the temporary directory
// for ZoneModelGet to measure.
TEST(ZoneDef, LevelsAndFadeStarts) {
  EXPECT_EQ(ZoneLayerLevel(9.5f), 0u);
  EXPECT_EQ(ZoneLayerLevel(9.6f), 1u);
  EXPECT_EQ(ZoneLayerLevel(76.7f), 3u);
  EXPECT_EQ(ZoneLayerLevel(200.0f), 4u);
  EXPECT_EQ(ZoneLayerFadeStart(1, 2, 1), 2416.0f);
  EXPECT_EQ(ZoneLayerFadeStart(4, 0, 1), 14860.0f);
  EXPECT_EQ(ZoneLayerFadeStart(1, 3, 1), ZoneLayerFadeStart(1, 1, 1));
  EXPECT_EQ(ZoneLayerFadeStart(1, 7, 1), 3416.0f);
  // Level 0 at detail 2 doubles the range base: 2 x 3840.
  EXPECT_EQ(ZoneLevelRange(0, 2), 7680u);
  EXPECT_EQ(ZoneLevelRange(3, 2), 24576u);
  // Unsigned: a margin above the range wraps and the wrapped value wins.
  EXPECT_EQ(ZoneLayerFadeStart(0, 2, 1), float(uint32_t(1920u - 2000u)));
}

// A definition that passes ZoneDefCheck: a level-1 layer with two variations and a level-0 layer
// with one. The variation arrays are flat, so index 2 belongs to the second layer.
struct DefFixture {
  uint32_t fadeClasses[2] = {2, 0};
  float sizes[2] = {9.6f, 5.0f};
  float spacing[2] = {10, 0};
  float densities[2] = {1, 0.5f};
  float scales[2] = {0.2f, 0};
  uint8_t patterns[2] = {4, 0};
  uint32_t counts[2] = {2, 1};
  float weights[3] = {0.5f, 1, 1};
  const wchar* names[3] = {u"rock.mdl", u"bush.mdl", u"grass"};
  uint32_t flags[3] = {1, 2, 3};
  // The result points into this fixture, which must outlive it.
  ZoneDefArrays Arrays() const {
    return {fadeClasses, sizes, spacing, densities, scales, patterns, counts, weights, names, flags};
  }
};

// Follows one table through explicit, appended and reused ids, so each step depends on the ones
// before it.
TEST(ZoneDef, CreateLaysOutLayerSlicesAndReusesFreedIds) {
  CDefTable table;
  ZoneDefTableInit(&table, 1);
  DefFixture f;
  // The fresh table has slot 0 alone and is padded up to slot 5, hence the count of 6.
  Def* a = ZoneDefCreate(&table, 5, nullptr, 2, f.Arrays());
  ASSERT_EQ(table.m_defArray.Count(), 6u);
  EXPECT_EQ(a->id, 5u);
  EXPECT_EQ(a->layers[0].level, 1u);
  EXPECT_EQ(a->layers[0].fadeStart, 2416.0f);
  EXPECT_EQ(a->layers[1].level, 0u);
  // Entry 0 of the second layer is entry 2 of the flat arrays.
  EXPECT_EQ(a->layers[1].names[0], std::u16string(u"grass"));
  EXPECT_EQ(a->layers[1].flags[0], 3u);
  EXPECT_EQ(a->layers[0].weights[1], 1.0f);
  EXPECT_EQ(a->layers[0].names[1], std::u16string(u"bush.mdl"));
  // Nothing has been freed yet, so id 0 appends at 6.
  Def* b = ZoneDefCreate(&table, 0, u"named", 2, f.Arrays());
  EXPECT_EQ(b->id, 6u);
  EXPECT_EQ(std::u16string(b->inlineName), u"named");
  ZoneDefAddRef(b);
  ZoneDefTableCollect(&table);  // a goes, b stays
  EXPECT_EQ(ZoneDefFind(&table, 5), nullptr);
  EXPECT_EQ(ZoneDefFind(&table, 6), b);
  // The check refuses what ZoneDefCreate would assert on.
  EXPECT_NE(ZoneDefCheck(&table, 6, 2, f.Arrays(), 3), nullptr);        // duplicate
  EXPECT_NE(ZoneDefCheck(&table, 70000, 2, f.Arrays(), 3), nullptr);    // id above 65535
  EXPECT_NE(ZoneDefCheck(&table, 9, 2, f.Arrays(), 4), nullptr);        // V differs
  // Id 0 would take the freed id 5, whose slot is empty, so the check passes.
  EXPECT_EQ(ZoneDefCheck(&table, 0, 2, f.Arrays(), 3), nullptr);
  Def* c = ZoneDefCreate(&table, 0, nullptr, 2, f.Arrays());
  EXPECT_EQ(c->id, 5u);  // the freed id
  TArray<const wchar*> ground;
  ZoneDefGroundTextureNames(&table, false, &ground);
  // Both b and c name "grass", which is listed once; the level-1 names are left out.
  ASSERT_EQ(ground.Count(), 1u);
  EXPECT_EQ(std::u16string(ground[0]), u"grass");
  ground.Clear();
  ZoneDefGroundTextureNames(&table, true, &ground);
  EXPECT_EQ(ground.Count(), 1u);  // b is referenced and names "grass" too
  // Without this release ZoneDefTableDestroy would assert, because b would survive its collection.
  // c has no reference to give back.
  ZoneDefRelease(b);
  ZoneDefTableDestroy(&table);
}

TEST(ZoneDef, CheckRefusesLayerValuesThePopulationAssertsOn) {
  CDefTable table;
  ZoneDefTableInit(&table, 1);
  struct Case {
    const char* what;
    void (*spoil)(DefFixture*);
  } cases[] = {
      {"scale above 0.5", [](DefFixture* f) { f->scales[0] = 0.51f; }},
      {"scale NaN", [](DefFixture* f) { f->scales[1] = std::nanf(""); }},
      {"size negative", [](DefFixture* f) { f->sizes[0] = -49; }},
      {"size infinite", [](DefFixture* f) { f->sizes[1] = INFINITY; }},
      {"pattern 5", [](DefFixture* f) { f->patterns[1] = 5; }},
      {"257 variations", [](DefFixture* f) { f->counts[0] = 257; }},
  };
  for (const Case& c : cases) {
    DefFixture f;
    c.spoil(&f);
    // The total is taken from the spoiled counts, so 257 + 1 agrees with the sum and the refusal
    // comes from the limit of 256 itself.
    EXPECT_NE(ZoneDefCheck(&table, 1, 2, f.Arrays(), uint64_t(f.counts[0]) + f.counts[1]), nullptr)
        << c.what;
  }
  ZoneDefTableDestroy(&table);
}

TEST(ZoneModel, TextureNamesKeepTheFirstSizeClass) {
  CModelTable table;
  ZoneModelTablesInit(&table);
  // The third name differs from the first by letter case alone, so its 8 x 8 size must be ignored
  // and no third number given.
  const wchar* names[] = {u"Grass", u"flower", u"GRASS"};
  const ZoneSizeClass sizes[] = {{64, 64}, {32, 16}, {8, 8}};
  ZoneTextureNamesSet(&table, 3, names, sizes);
  TextureName* grass = ZoneTextureNameFind(&table, u"grass");
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(grass->number, 1u);
  EXPECT_EQ(grass->width, 64u);
  EXPECT_EQ(ZoneTextureNameFind(&table, u"FLOWER")->number, 2u);
  EXPECT_EQ(table.m_textureNames.Count(), 2u);
  ZoneSizeClass got[1];
  const wchar* flower[] = {u"flower"};
  ZoneTextureSizesGet(&table, 1, flower, got);
  EXPECT_EQ(got[0].width, 32u);
  EXPECT_EQ(got[0].height, 16u);
  ZoneModelTablesDestroy(&table);
}

// Packs a 16-byte record: kind at byte 0, a at 4, b at 8, and zeros in the last four bytes.
std::array<uint8_t, 16> SizeRecord(uint32_t kind, float a, float b) {
  std::array<uint8_t, 16> r{};
  memcpy(r.data(), &kind, 4);
  memcpy(r.data() + 4, &a, 4);
  memcpy(r.data() + 8, &b, 4);
  return r;
}

// Writes a model file with just a cylinder chunk and a class flag chunk, and returns its path.
std::u16string WriteModel(const std::string& name, const std::vector<std::array<uint8_t, 16>>& records,
                          uint32_t geometryFlags) {
  const MdlBytes riff = MdlTestBuildRiff(
      MDL_RIFF_TYPE, {{MDL_CHUNK_CYLINDERS, MdlTestBuildCylinders(records)},
                      {MDL_CHUNK_CLASS_FLAGS, MdlTestBuildClassFlags(geometryFlags, 0)}});
  const std::string path = ::testing::TempDir() + name;
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(riff.data()),
                                              std::streamsize(riff.size()));
  // Widens character by character, which suits plain ASCII paths.
  return std::u16string(path.begin(), path.end());
}

// Each case gets its own file name, because the table hands back the same record for a name it
// already knows.
TEST(ZoneModel, DrawDistancesRadiiAndSeeThroughFromCollisionRecords) {
  CModelTable table;
  ZoneModelTablesInit(&table);
  // The expected values show that a kind 1 record sets radius and extent whichever record comes
  // first, and that flag 0x40 sets noSeeThrough.
  struct Case {
    std::vector<std::array<uint8_t, 16>> records;
    uint32_t flags;
    float radius, extent, distance;
    uint32_t noSeeThrough;
  } cases[] = {
      // max(2a, b) x 5.2083... / 0.7673...: 2 x 300 -> 4072.59
      {{SizeRecord(0, 300, 100)}, 0, 0, 100, float(600.0 * 5.208333492279053 / 0.7673270106315613), 0},
      {{SizeRecord(0, 10, 20)}, 0x40, 0, 20, 3000, 1},          // clamped up
      {{SizeRecord(0, 5000, 1)}, 0, 0, 1, 16000, 0},            // clamped down
      {{SizeRecord(1, 12, 34), SizeRecord(0, 1, 99)}, 0, 12, 34, 3000, 0},  // extent kept
      {{SizeRecord(0, 1, 99), SizeRecord(1, 12, 34)}, 0, 12, 34, 3000, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::u16string path = WriteModel("zone_model_" + std::to_string(i++) + ".mdl", c.records,
                                           c.flags);
    const Model* model = ZoneModelGet(&table, path.c_str());
    // i has already moved on, so a failure prints the case number counted from 1.
    EXPECT_EQ(model->radius, c.radius) << i;
    EXPECT_EQ(model->extent, c.extent) << i;
    EXPECT_EQ(model->drawDistance, c.distance) << i;
    EXPECT_EQ(model->noSeeThrough, c.noSeeThrough) << i;
  }
  // Another letter case finds the same record; a missing model keeps the defaults.
  const std::u16string path = WriteModel("Zone_Case.mdl", {SizeRecord(1, 5, 6)}, 0);
  std::u16string upper = path;
  // Turns just a to z into capitals; their codes lie 32 apart.
  for (char16_t& ch : upper) ch = (ch >= u'a' && ch <= u'z') ? char16_t(ch - 32) : ch;
  Model* first = ZoneModelGet(&table, path.c_str());
  EXPECT_EQ(ZoneModelGet(&table, upper.c_str()), first);
  // A file that cannot be found still yields a record, not null.
  const Model* missing = ZoneModelGet(&table, u"/nonexistent/zone.mdl");
  EXPECT_EQ(missing->drawDistance, 3000.0f);
  EXPECT_EQ(missing->radius, 0.0f);
  ZoneModelTablesDestroy(&table);
}

}  // namespace
}  // namespace IZones
