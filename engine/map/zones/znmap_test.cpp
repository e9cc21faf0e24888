// The zone map and the population, on the terrain fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/rtl/crc32.h"
#include "base/rtl/random.h"
#include "engine/map/mapparts.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/map/visdata.h"
#include "engine/map/zones/znapi.h"
#include "engine/map/zones/znmapcluster.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "testing/logcapture.h"

namespace IZones {
namespace {

// One layer of a zone definition as Define passes it on. names and flags run in parallel, one
// entry per variation: Define reads flags[i] for each name, so a test that lists two names must
// list two flags as well.
struct LayerFields {
  float size = 5;
  float spacing = 0;
  float density = 1;
  float scale = 0;
  uint8_t pattern = 4;
  std::vector<std::u16string> names = {u"g"};
  std::vector<uint32_t> flags = {0};
};

// Base fixture owning one Zones and the terrain it is populated on. A test calls Make, then
// Define, Textures and AddZone as needed, and only then ZonesUpdate, which fills the rings from
// what is defined by that time.
class ZoneMapTest : public ::testing::Test {
 protected:
  // The detail and the three terrain callbacks are set without a Zones argument and so outlive the
  // map. They are put back here, after Drop, so that the next test starts at detail 1 with default
  // terrain.
  void TearDown() override {
    Drop();
    ZonesSetDetail(1);
    MapTestSetTerrainHeight(nullptr);
    MapTestSetTerrainNormal(nullptr);
    MapTestSetTerrainUnlit(nullptr);
  }
  // Replaces the current map, so definitions, texture names and zones added before are gone. The
  // detail and m_height in force at the call shape the new one. The default square of 6144 units
  // is 64 cells of level 0 and 4 cells of level 4 on a side.
  void Make(float x0 = 0, float y0 = 0, float x1 = 6144, float y1 = 6144) {
    Drop();
    const float rect[4] = {x0, y0, x1, y1};
    zones = ZonesCreate(rect, 0);
    terrain = MapTestTerrainCreate(rect, 0, m_height);
    ZonesSetTerrain(zones, terrain);
  }
  // The zones go first because they were given the terrain by ZonesSetTerrain. Clearing both
  // pointers lets Make and TearDown call this repeatedly, also when nothing was made.
  void Drop() {
    if (zones) ZonesDestroy(zones);
    if (terrain) TerrainDestroy(terrain);
    zones = nullptr;
    terrain = nullptr;
  }
  // Flattens the layers into the parallel arrays of ZoneDefArrays: sizes to patterns hold one
  // entry per layer, while weights, names and flags run on through the variations of all layers,
  // with counts telling where each layer ends.
  void Define(uint32_t id, const std::vector<LayerFields>& layers) {
    std::vector<uint32_t> classes, counts, flags;
    std::vector<float> sizes, spacing, densities, scales, weights;
    std::vector<uint8_t> patterns;
    std::vector<const wchar*> names;
    for (const LayerFields& l : layers) {
      classes.push_back(0);
      sizes.push_back(l.size);
      spacing.push_back(l.spacing);
      densities.push_back(l.density);
      scales.push_back(l.scale);
      patterns.push_back(l.pattern);
      counts.push_back(uint32_t(l.names.size()));
      for (size_t i = 0; i < l.names.size(); ++i) {
        // Weights rise to 1 within each layer: two names get 0.5 and 1, a single name gets 1.
        weights.push_back(float(i + 1) / float(l.names.size()));
        names.push_back(l.names[i].c_str());
        flags.push_back(l.flags[i]);
      }
    }
    const ZoneDefArrays arrays = {classes.data(), sizes.data(), spacing.data(), densities.data(),
                                  scales.data(), patterns.data(), counts.data(), weights.data(),
                                  names.data(), flags.data()};
    // A null result means the arrays are accepted. On failure the ASSERT leaves only this helper,
    // before the definition is created; the calling test goes on without it.
    ASSERT_EQ(ZoneDefCheck(&zones->defs, id, uint32_t(layers.size()), arrays, weights.size()), nullptr);
    ZoneDefCreate(&zones->defs, id, nullptr, uint32_t(layers.size()), arrays);
  }
  // Creates the zone and appends it to the map's list. The order of the calls matters: where zones
  // overlap, the one added first takes the slots.
  Zone* AddZone(uint32_t def, std::vector<Vec2> polygon, uint32_t seed = 17, float altitude = 0) {
    Zone* zone = ZoneListAddZone(&zones->list, &zones->defs, def, uint32_t(polygon.size()),
                                 polygon.data(), seed, altitude, ZONE_COVERAGE_BUILD, nullptr);
    ZoneListInsert(&zones->list, zone);
    return zone;
  }
  // Gives ground-cover textures their numbers by position, counted from 1: the first name becomes
  // 1, the second 2. Level-0 props carry that number in their model field.
  void Textures(const std::vector<const wchar*>& names) {
    std::vector<ZoneSizeClass> sizes(names.size(), ZoneSizeClass{16, 16});
    ZoneTextureNamesSet(&zones->models, unsigned(names.size()), names.data(), sizes.data());
  }
  // Every prop of every active cell: (level, x, y) -> props as comparable tuples.
  using Snapshot = std::map<std::tuple<unsigned, int32_t, int32_t>, std::vector<std::vector<float>>>;
  // Collects the rings through ZoneMapGetCell, so the result does not depend on where a cell lies
  // in its ring or which pool run it holds. Two maps that scrolled differently can be compared
  // directly.
  Snapshot Snap() {
    Snapshot snap;
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
      const Level& l = zones->map.levels[level];
      for (int32_t y = l.active[1]; y < l.active[3]; ++y)
        for (int32_t x = l.active[0]; x < l.active[2]; ++x) {
          Prop* props;
          const uint32_t word = ZoneMapGetCell(&zones->map, level, x, y, &props);
          // The lookup creates an entry for an empty cell too, so comparing two snapshots also
          // compares the active rectangles of every level.
          auto& cell = snap[{level, x, y}];
          for (uint32_t i = 0; i < ZoneCellCount(word); ++i) {
            const Prop& p = props[i];
            // Above level 0 the model field is a handle whose value differs from map to map, so 0
            // stands in for it; at level 0 it is a texture number and is compared. The fade state
            // is left out.
            cell.push_back({float(p.variation), p.position.x, p.position.y, p.position.z,
                            p.forward.x, p.forward.y, p.up.z, float(ZoneCellSlots(word)),
                            float(level == 0 ? p.model : 0)});
          }
        }
    }
    return snap;
  }
  static std::vector<Vec2> Square(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  }
  // The heights of the next Make's terrain and of the terrain queries.
  void Height(std::function<float(float, float)> height) {
    // The member takes its copy before the move empties the argument; swapping the two lines would
    // hand an empty function to the next Make.
    m_height = height;
    MapTestSetTerrainHeight(std::move(height));
  }
  Zones* zones = nullptr;
  ITerrain::CTerrain* terrain = nullptr;
  std::function<float(float, float)> m_height;
};

TEST_F(ZoneMapTest, RingWidthsAtBothDetails) {
  // A ring is twice the half extent H wide. At detail 1 level 0 has H = 24 and width 48, level 4
  // has H = 11 and width 22.
  const int32_t detail1[5] = {48, 48, 40, 34, 22}, detail2[5] = {168, 94, 78, 66, 42};
  Make();
  for (unsigned l = 0; l < 5; ++l) EXPECT_EQ(zones->map.levels[l].width, detail1[l]);
  // One cluster covers 4 x 4 ring positions, so the 48 x 48 ring of level 0 needs 12 x 12 of them.
  EXPECT_EQ(zones->map.clusters.Count(), 12u * 12u);
  ZonesSetDetail(2);
  Make();
  for (unsigned l = 0; l < 5; ++l) EXPECT_EQ(zones->map.levels[l].height, detail2[l]);
  // 96 x (84 - 1) = 7968, with H = 84 as half of the width 168. The level 4 value below is 1536 x
  // (11 - 1) = 15360.
  EXPECT_EQ(ZoneLevelOuterRange(0, 2), 7968.0f);
  EXPECT_EQ(ZoneLevelOuterRange(4, 1), 15360.0f);
}

TEST_F(ZoneMapTest, SmallMapClipsToItsBoundsAndAnOutsideEyeGivesEmptyOrPartialRectangles) {
  // 3072 units are two cells of level 4 and 32 cells of level 0. Both are smaller than the rings,
  // so the active rectangles end at the map's bounds rather than at the half extent.
  Make(0, 0, 3072, 3072);
  ZonesUpdate(zones, {1500, 1500, 0}, {1600, 1500, 0});
  TArray<HandleRec*> models;
  ZonesRender(zones, 0, 0.016f, 0, 1, &models);  // after an update: allowed, draws nothing yet
  EXPECT_TRUE(models.Empty());
  const int32_t l4[4] = {0, 0, 2, 2};
  EXPECT_EQ(0, memcmp(zones->map.levels[4].active, l4, sizeof(l4)));
  const int32_t l0[4] = {0, 0, 32, 32};
  EXPECT_EQ(0, memcmp(zones->map.levels[0].active, l0, sizeof(l0)));
  // Far outside: empty everywhere.
  ZonesUpdate(zones, {-100000, 1500, 0}, {0, 0, 0});
  for (const Level& l : zones->map.levels)
    for (int v : l.active) EXPECT_EQ(v, 0);
  // Just west of the map: level 0 reaches in 20 cells (eye cell -5 aligned to -8).
  ZonesUpdate(zones, {-400, 1500, 0}, {0, 0, 0});
  EXPECT_EQ(zones->map.levels[0].active[0], 0);
  // The eye cell is floor(-400 / 96) = -5, rounded down to -8, a multiple of 4. Adding the half
  // extent 24 gives the exclusive east edge 16; the west edge -32 is clipped to 0.
  EXPECT_EQ(zones->map.levels[0].active[2], 16);
}

// Compares a map that moved to an eye with a fresh one updated at the same eye. The fresh map then
// serves as the start of the next move, so every leg after the first is tested on its own.
TEST_F(ZoneMapTest, MovesScrollOrRecentreAndKeepTheSameProps) {
  Make();
  Define(1, {LayerFields{}, LayerFields{.size = 3, .pattern = 0, .names = {u"g", u"h"}, .flags = {0, 0}}});
  Textures({u"g", u"h"});
  AddZone(1, Square(300, 200, 5900, 6000));
  // The second point is exactly ZONE_JUMP_CELLS = 32 cells away, the longest move that still
  // scrolls, and the third goes back the same way. The fourth is 33 and 40 cells off, so it
  // recentres, and it lies outside the map.
  std::vector<Vec3> path = {{3000, 3000, 0}, {3000 + 32 * 96, 3000, 0}, {3000, 3000, 0},
                            {3000 + 33 * 96, 3000 - 40 * 96, 0}, {150, 6100, 0}, {2999, 3001, 0}};
  for (const Vec3& eye : path) {
    ZonesUpdate(zones, eye, {0, 0, 0});
    const Level& l0 = zones->map.levels[0];
    // Away from the edges level 0 starts on a multiple of 4.
    if (l0.active[0] > 0) {
      // The alignment keeps whole 4 x 4 cluster blocks inside the rectangle. A rectangle clipped
      // by the map's west edge is exempt, since it starts wherever the bounds do.
      EXPECT_EQ(l0.active[0] % 4, 0);
    }
    const Snapshot moved = Snap();
    // Only the zones are replaced, so Drop is not used: the terrain stays and is handed to the new
    // map. The pointer is cleared at once so that TearDown cannot destroy the old map a second
    // time.
    ZonesDestroy(zones);
    zones = nullptr;
    const float rect[4] = {0, 0, 6144, 6144};
    zones = ZonesCreate(rect, 0);
    ZonesSetTerrain(zones, terrain);
    Define(1, {LayerFields{}, LayerFields{.size = 3, .pattern = 0, .names = {u"g", u"h"}, .flags = {0, 0}}});
    Textures({u"g", u"h"});
    AddZone(1, Square(300, 200, 5900, 6000));
    ZonesUpdate(zones, eye, {0, 0, 0});
    EXPECT_EQ(Snap(), moved) << eye.x << "," << eye.y;
  }
  size_t props = 0;
  for (auto& [key, cell] : Snap()) props += cell.size();
  // Guards against a pass by comparing empty maps.
  EXPECT_GT(props, 1000u);
}

// An update stores the target only when the eye is the same as in the update before. This is why
// the drawing fixtures below update twice with the same camera.
TEST_F(ZoneMapTest, TargetIsKeptWhileTheEyeMoves) {
  Make();
  ZonesUpdate(zones, {100, 100, 0}, {5, 5, 5});
  ZonesUpdate(zones, {100, 100, 0}, {7, 7, 7});  // eye still: stored
  ZonesUpdate(zones, {200, 100, 0}, {9, 9, 9});  // eye moved: not looked at
  EXPECT_EQ(zones->map.target.x, 7.0f);
  ZonesUpdate(zones, {300, 100, 0}, {11, 11, 11});
  EXPECT_EQ(zones->map.target.x, 7.0f);
  EXPECT_EQ(zones->map.propsInvalid, 0u);
}

TEST_F(ZoneMapTest, WestEdgeOffTheGridScrollsLevelZeroInsideTheClusterArray) {
  // The west bound is cell round(100 / 96) = 1, which is not a multiple of 4, so the clipped
  // rectangle starts in the middle of a cluster block while the ring scrolls.
  Make(100, 0, 100 + 6144, 6144);
  Define(1, {LayerFields{}});
  Textures({u"g"});
  AddZone(1, Square(100, 0, 6244, 6144));
  for (int step = 0; step < 40; ++step)
    ZonesUpdate(zones, {float(200 + 96 * step), 3000, 0}, {0, 0, 0});
  // On the way back x falls by one cell per step and y changes as well: down one cell on most
  // steps, up six when step % 7 wraps from 0 to 6. Rows and columns thus scroll in the same
  // update.
  for (int step = 40; step >= 0; --step)
    ZonesUpdate(zones, {float(200 + 96 * step), 3000 + 96.0f * float(step % 7), 0}, {0, 0, 0});
  EXPECT_EQ(zones->map.levels[0].active[0], 1);  // round(100 / 96)
}

// A checksum over the placements in their order, so a reordering changes it as much as a moved
// prop does. The name's characters are hashed, not its pointer, which differs from run to run.
uint32_t PlacementCrc(const TArray<Placement>& placements) {
  uint32_t crc = 0;
  for (const Placement& p : placements) {
    crc = Crc32(crc, p.modelName, 2 * std::char_traits<char16_t>::length(p.modelName));
    // The 11 floats are position, forward, up (three each), radius and scale. This relies on them
    // lying in a row in Placement; a field added among them must be counted here.
    crc = Crc32(crc, &p.position, sizeof(float) * 11);
  }
  return crc;
}

class ZonePlacementTest : public ZoneMapTest {
 protected:
  void Fixture() {
    Make();
    // The ramp runs from -161.44 at corner (6144, 0) to 22.88 at (0, 6144), so the height rules
    // meet ground on both sides of the zones' altitude 0. The Make after it builds the terrain
    // with these heights.
    Height([](float x, float y) { return -100.0f - 0.01f * x + 0.02f * y; });
    Make();
    Define(2, {LayerFields{.size = 12, .spacing = 30, .density = 0.8f, .scale = 0.3f, .pattern = 1,
                         .names = {u"/nonexistent/a.mdl", u"/nonexistent/b.mdl"}, .flags = {0x04, 0x800}},
               LayerFields{.size = 40, .spacing = 80, .density = 0.7f, .scale = 0.1f, .pattern = 0,
                         .names = {u"/nonexistent/c.mdl"}, .flags = {0x20}},
               LayerFields{.size = 150, .spacing = 200, .density = 0.9f, .pattern = 2,
                         .names = {u"/nonexistent/d.mdl"}, .flags = {0}}});
    AddZone(2, {{200, 300}, {500, 5800}, {3000, 4500}, {5900, 5900}, {5600, 400}}, 99, 0);
    // This square lies wholly inside the concave polygon above and has another seed, so the two
    // zones compete for the same cells.
    AddZone(2, Square(1000, 1000, 2500, 2500), 3, 0);
  }
};

// No ZonesUpdate comes before the query: placements cover the whole map and must depend neither on
// an eye nor on ring sizes, which differ between the two details.
TEST_F(ZonePlacementTest, PlacementsArePinnedAndTheSameAtBothDetails) {
  Fixture();
  TArray<Placement> placements;
  ZonesGetPlacements(zones, 1, false, &placements);
  const uint32_t crc = PlacementCrc(placements);
  EXPECT_GT(placements.Count(), 100u);
  ZonesSetDetail(2);
  // The detail takes effect when a map is created, so the whole fixture is built again instead of
  // switching the existing map.
  Fixture();
  TArray<Placement> again;
  ZonesGetPlacements(zones, 1, false, &again);
  EXPECT_EQ(again.Count(), placements.Count());
  EXPECT_EQ(PlacementCrc(again), crc);
  // The order and values pinned: a change here changes the path and sight data.
  EXPECT_EQ(crc, 0xBB89681Bu) << std::hex << crc;
}

TEST_F(ZonePlacementTest, GetPlacementsLeavesTheRingsAsTheyWere) {
  Fixture();
  // Only levels 2..4 hold models here, so the rings are filled with the
  // placement output set (no models are created).
  TArray<Placement> scratch;
  ZoneListSetPlacementOutput(zones, &scratch, false);
  ZonesUpdate(zones, {3000, 3000, 0}, {0, 0, 0});
  const Snapshot before = Snap();
  ZoneListSetPlacementOutput(zones, nullptr, false);
  TArray<Placement> placements;
  ZonesGetPlacements(zones, 2, false, &placements);
  // The query sets the flag that an update leaves at 0, yet the cells themselves still hold the
  // same props.
  EXPECT_EQ(zones->map.propsInvalid, 1u);
  EXPECT_EQ(Snap(), before);
  // Each cell emitted once: no two placements share a position.
  std::map<std::pair<float, float>, int> seen;
  for (const Placement& p : placements) {
    const int n = ++seen[std::make_pair(p.position.x, p.position.y)];
    EXPECT_EQ(n, 1);
  }
  // The rings still hold props made without models, so the map is destroyed with the output set,
  // while scratch is alive. Clearing the pointer keeps TearDown from destroying it again.
  ZoneListSetPlacementOutput(zones, &scratch, false);
  ZonesDestroy(zones);
  zones = nullptr;
}

}  // namespace
}  // namespace IZones

namespace IZones {
namespace {

// Pins the numbers everything else is generated from. Cells are regenerated from their seeds, so a
// change in the seed layout, the generator or the noise table would move every prop.
TEST(ZonePopulation, CellSeedSequenceAndNoise) {
  // Cell (5, 7) of level 2 in a zone of seed 17.
  const uint32_t seed = ((((5u << 4) ^ 7u) << 8 ^ 2u) << 12) ^ 17u;
  EXPECT_EQ(seed, 0x5702011u);
  CRandom random(seed);
  const uint32_t golden[4] = {1630432641u, 1633318455u, 1348008994u, 987645274u};
  for (uint32_t g : golden) EXPECT_EQ(random.Get(), g);
  // Bilinear in the table: row 0 holds 0.0607, 0.5044; row 1 0.826, 0.887.
  EXPECT_EQ(ZoneNoise(0, 0, 0.5f), 0.0607f);
  // The point is scaled by the frequency first: 1 x 0.5 falls halfway between columns 0 and 1.
  // With y = 1 as well, the two row results are then averaged, giving about 0.5695.
  EXPECT_FLOAT_EQ(ZoneNoise(1, 0, 0.5f), 0.0607f + 0.5f * (0.5044f - 0.0607f));
  const float a = 0.0607f + 0.5f * (0.5044f - 0.0607f), c = 0.826f + 0.5f * (0.887f - 0.826f);
  EXPECT_FLOAT_EQ(ZoneNoise(1, 1, 0.5f), a + (c - a) * 0.5f);
  // Wraps every 16 cells and floors negative points.
  EXPECT_EQ(ZoneNoise(32, 64, 1.0f), ZoneNoise(0, 0, 1.0f));
  // Flooring takes -1 to column 15 of the wrapped table.
  EXPECT_EQ(ZoneNoise(-1, 0, 1.0f), 0.3855f);  // row 0, column 15
  EXPECT_EQ(ZoneNoise(-1, -1, 1.0f), 0.242f);  // row 15, column 15
}

// Fixture for looking at single cells after a real fill. The output set by Fill stays set until
// TearDown, so later fills make no models either.
class ZonePopulationTest : public ZoneMapTest {
 protected:
  // Fills the rings around the eye with the placement output set (no models).
  void Fill(Vec3 eye) {
    ZoneListSetPlacementOutput(zones, &scratch, false);
    ZonesUpdate(zones, eye, {0, 0, 0});
  }
  void TearDown() override {
    ZoneListSetPlacementOutput(zones, nullptr, false);
    if (zones) {
      // Release with the output still describing prop-less models.
      for (TArray<Prop>& pool : zones->map.pools)
        for (Prop& p : pool)
          if (p.level) p.model = 0;
    }
    ZoneMapTest::TearDown();
  }
  // Returns copies, so a test can keep them while the pools grow or cells are filled again. A cell
  // outside the active rectangle has word 0 and gives an empty vector.
  std::vector<Prop> Cell(unsigned level, int32_t x, int32_t y, uint32_t* slots = nullptr) {
    Prop* props;
    const uint32_t word = ZoneMapGetCell(&zones->map, level, x, y, &props);
    if (slots) *slots = ZoneCellSlots(word);
    return std::vector<Prop>(props, props + ZoneCellCount(word));
  }
  TArray<Placement> scratch;
};

TEST_F(ZonePopulationTest, PatternFourFillsEverySlotAtFixedOffsets) {
  Make();
  Define(1, {LayerFields{}});
  Textures({u"g"});
  AddZone(1, Square(0, 0, 6144, 6144));
  Fill({3000, 3000, 0});
  uint32_t slots;
  const std::vector<Prop> props = Cell(0, 30, 31, &slots);
  ASSERT_EQ(props.size(), 5u);
  EXPECT_EQ(slots, 31u);
  const float offsets[5][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
  // The jitter span is 38.4 - 10 = 28.4, so each prop sits 33.4 past its slot offset: slot 0 gets
  // x = 2880 + 57.6 + 33.4 = 2971. Slot 1 gets 110.2 from the cell's corner, so a prop can lie
  // beyond the 96 units of its own cell.
  const float j = 0.4f * 96 - 2 * 5.0f;
  for (int s = 0; s < 5; ++s) {
    // Compared exactly, so the grouping matters: summing the same terms in another order may round
    // differently.
    EXPECT_EQ(props[s].position.x, 2880.0f + 96 * offsets[s][0] + (j + 5));
    EXPECT_EQ(props[s].position.y, 2976.0f + 96 * offsets[s][1] + (j + 5));
    EXPECT_EQ(props[s].position.z, -100.0f);
    EXPECT_EQ(props[s].model, 1u);  // the texture number
  }
  // Populating again gives the same props.
  const auto again = [&] {
    // The query populates the cells of the whole map; the output is then set to scratch again so
    // that the fixture stays in its model-free state.
    ZonesGetPlacements(zones, 0, false, &scratch);
    ZoneListSetPlacementOutput(zones, &scratch, false);
  };
  again();
  const std::vector<Prop> second = Cell(0, 30, 31);
  ASSERT_EQ(second.size(), 5u);
  // 36 bytes are position, forward and up, three vectors of three floats. The model and the fade
  // state behind them are not compared.
  for (int s = 0; s < 5; ++s) EXPECT_EQ(0, memcmp(&second[s].position, &props[s].position, 36));
}

TEST_F(ZonePopulationTest, GroundCoverWithoutTextureNameLeavesItsSlotsFreeAndLogsOnce) {
  Make();
  // Textures is not called, so the name has no number and every prop of the layer is refused. The
  // log is captured before Fill, because the message comes during the first fill; thousands of
  // refusals must leave one line.
  Define(1, {LayerFields{.names = {u"nameless"}}});
  AddZone(1, Square(0, 0, 6144, 6144));
  TestLogCapture log;
  Fill({3000, 3000, 0});
  EXPECT_TRUE(Cell(0, 30, 30).empty());
  unsigned lines = 0;
  for (const std::u16string& m : log.Messages()) lines += m.find(u"nameless") != std::u16string::npos;
  EXPECT_EQ(lines, 1u);
}

TEST_F(ZonePopulationTest, NegativeJitterMovesPropsTowardTheCellOrigin) {
  Make();
  Define(1, {LayerFields{.size = 400, .names = {u"/nonexistent/big.mdl"}}});
  AddZone(1, Square(0, 0, 6144, 6144));
  Fill({3000, 3000, 0});
  const std::vector<Prop> props = Cell(4, 1, 1);
  ASSERT_FALSE(props.empty());
  // The span is 614.4 - 800 = -185.6, so the prop sits only 214.4 past its slot offset instead of
  // 400: x = 1536 + 921.6 + 214.4 = 2672.
  const float j = 0.4f * 1536 - 2 * 400.0f;
  EXPECT_LT(j, 0);
  EXPECT_EQ(props[0].position.x, 1536.0f + 1536 * 0.6f + (j + 400));
  EXPECT_LT(props[0].position.x, 1536.0f + 1536 * 0.6f + 400);
}

// Both zones cover the map with a layer that wants all five slots. Texture number 1 belongs to the
// first zone's name, so a prop with 2 would mean that the second zone got a slot.
TEST_F(ZonePopulationTest, FirstZoneTakesTheSlotsFirst) {
  Make();
  Define(1, {LayerFields{.names = {u"a"}}});
  Define(2, {LayerFields{.names = {u"b"}}});
  Textures({u"a", u"b"});
  AddZone(1, Square(0, 0, 6144, 6144));
  AddZone(2, Square(0, 0, 6144, 6144));
  Fill({3000, 3000, 0});
  for (const Prop& p : Cell(0, 30, 30)) EXPECT_EQ(p.model, 1u);
}

TEST_F(ZonePopulationTest, CoarserSpacingKeepsFinerPropsAway) {
  Make();
  Define(1, {LayerFields{.size = 30, .spacing = 150, .density = 0.3f, .pattern = 0,
                       .names = {u"/nonexistent/tree.mdl"}},
             LayerFields{}});
  Textures({u"g"});
  AddZone(1, Square(0, 0, 6144, 6144));
  Fill({3000, 3000, 0});
  // Each grass prop keeps g + spacing from the trees of its level-2 parent cell.
  unsigned checked = 0, grass = 0;
  // The loops run over the whole map, 64 x 64 cells; those outside the active rectangle simply
  // give no props.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      for (const Prop& g : Cell(0, x, y)) {
        ++grass;
        // Four level-0 cells span one level-2 cell, hence the shift by 2. Trees of neighbouring
        // parent cells are not compared.
        for (const Prop& t : Cell(2, x >> 2, y >> 2)) {
          const float dx = g.position.x - t.position.x, dy = g.position.y - t.position.y;
          // 155 is the grass size 5 plus the trees' spacing 150, compared in squares to avoid the
          // root.
          EXPECT_GE(dx * dx + dy * dy, 155.0f * 155.0f);
          ++checked;
        }
      }
  EXPECT_GT(checked, 100u);
  EXPECT_GT(grass, 1000u);
}

TEST_F(ZonePopulationTest, VariationFlagsOverRampCliffAndTiles) {
  Make();
  // x < 3000: ground at -100 (altitude 0 is above it); x >= 3000: a cliff up to +50.
  Height([](float x, float) { return x < 3000 ? -100.0f : 50.0f; });
  MapTestSetTerrainNormal([](float x, float) {
    return x < 1000 ? Vec3{0, 0, -1} : Vec3{0.9f, 0, -0.3f};  // flat, then steep
  });
  MapTestSetTerrainUnlit([](float, float y) { return y > 5000; });
  Make();
  // Tiles: index 1 (value 2) in sample column 20, index 2 (value 0x40) in 25..27.
  const uint32_t values[3] = {0, 2, 0x40};
  const uint8_t bytes[3] = {};
  ITerrain::TerrainMapSetTileValues(&terrain->mapMgr, 3, values);
  ITerrain::TerrainMapSetTileBytes(&terrain->mapMgr, 3, bytes);
  for (unsigned y = 0; y <= 64; ++y) {
    // Tile samples are 96 units apart, so column 20 lies at x = 1920. Columns 25 to 27 surround
    // the test point at x = 2440, which therefore reads the same tile whichever neighbour is
    // taken. Rows run to 64 inclusive, one sample more than there are cells.
    terrain->mapMgr.tiles.At(20, y) = 1;
    for (unsigned x = 25; x < 28; ++x) terrain->mapMgr.tiles.At(x, y) = 2;
  }
  // Each case turns on one rule. For altitude -90 the limit is -90 - 16 = -106 and ground at -100
  // is above it, hence 2; for altitude 0 the limit is -16 and the same ground passes. For 0x100
  // the cliff at 50 is only 50 above altitude 0 but 130 above -80, past the needed 120.
  struct Case {
    const char* what;
    Vec2 point;
    float altitude;
    uint32_t flags;
    int expected;
  } cases[] = {
      {"flat ground below the zone", {500, 500}, 0, 0, 0},
      {"ground above altitude - 16", {500, 500}, -90, 0, 2},
      {"0x01 skips heights", {500, 500}, -90, 0x01, 0},
      {"0x40 needs ground above", {500, 500}, 0, 0x40, 2},
      {"0x40 on the cliff", {4000, 500}, 0, 0x40, 0},
      {"0x80 needs ground above", {500, 500}, 0, 0x80, 2},
      {"0x100 needs 120 above", {4000, 500}, 0, 0x100, 2},
      {"0x100 met", {4000, 500}, -80, 0x100, 0},
      {"0x10 on flat", {500, 500}, 0, 0x10, 0},
      {"0x10 on steep", {1500, 500}, 0, 0x10, 2},
      {"0x08 on flat", {500, 500}, 0, 0x08, 2},
      {"0x08 on steep", {1500, 500}, 0, 0x08, 0},
      {"tile value 2 refused", {20 * 96.0f, 500}, 0, 0, 2},
      {"0x200 allows value 2", {20 * 96.0f, 500}, 0, 0x200, 0},
      {"0x400 needs 0x40", {500, 500}, 0, 0x400, 2},
      {"0x400 on 0x40", {25 * 96.0f + 40, 500}, 0, 0x400, 0},
      {"unlit small prop", {500, 5500}, 0, 0, 1},
      {"outside the map", {-1, 500}, 0, 0, 2},
  };
  for (const Case& c : cases) {
    Vec3 normal = {0, 0, 0};
    EXPECT_EQ(ZoneTerrainTest(zones, c.point, 5, c.altitude, c.flags, &normal), c.expected) << c.what;
  }
  Vec3 normal = {0, 0, 0};
  EXPECT_EQ(ZoneTerrainTest(zones, {500, 5500}, 100, 0, 0, &normal), 0);  // large: not unlit
  // Orientation: 0x08 faces the slope, 0x04 stands on the normal, 0x20 leans toward it.
  Prop prop{};
  const Vec3 steep = {0.9f, 0, -0.3f};
  // The level part of the steep normal points along +x, so forward.x is 1 whatever the heading of
  // 1.0 says, and the prop stays upright.
  ZonePropOrient(zones, {1500, 500}, steep, 0x08, 1.0f, &prop);
  EXPECT_EQ(prop.forward.x, 1.0f);
  EXPECT_EQ(prop.up.z, -1.0f);
  ZonePropOrient(zones, {500, 500}, {0, 0, -1}, 0, 0.0f, &prop);
  EXPECT_EQ(prop.forward.x, 1.0f);
  ZonePropOrient(zones, {1500, 500}, steep, 0x04, 1.0f, &prop);
  EXPECT_EQ(prop.up.z, -0.3f);
  ZonePropOrient(zones, {1500, 500}, steep, 0x20, 1.0f, &prop);
  // The lean is 0.35 of the normal plus 0.65 of straight up, which is -1 in z here: (0.315, 0,
  // -0.755) before normalising, z about -0.923 after. Flag 0x04 above takes the normal as it is.
  Vec3 lean = {0.35f * 0.9f, 0, 0.35f * -0.3f - 0.65f};
  MathVec3Normalize(&lean);
  EXPECT_EQ(prop.up.z, lean.z);
}

}  // namespace
}  // namespace IZones

// ------------------------------------------------------------------ drawing

namespace IZones {
namespace {

// The visibility grid of both passes set to known bits: every level of set 0
// and 1 cleared, then set where the test says.
void ClearVisGrid() {
  for (uint32_t set = 0; set < 2; ++set)
    for (uint32_t level = 0; level < 5; ++level) {
      uint32_t* end = nullptr;
      uint32_t* first = MapVisGetLevelData(set, level, &end);
      std::fill(first, end, 0u);
    }
}
// The grid of level v as world squares: the window is 25 x 25 blocks of 3072
// units centred on the eye block, rows counted from the map's maximum-y edge.
struct VisWindow {
  float left, top;  // world x of column 0, world y of row 0's upper edge
  // The window is 25 blocks wide, so the eye's block has index 12 and the first one lies 12 blocks
  // before it. The y block is counted down from the maximum-y edge, hence the subtraction.
  static VisWindow Of(const CZoneMap& map) {
    return {map.mapRect[0] + float(map.eyeBlock[0] - 12) * 3072.0f,
            map.mapRect[3] - float(map.eyeBlock[1] - 12) * 3072.0f};
  }
  // Reads the bit of the cell that holds a world point; the point must lie inside the window, as
  // nothing is clamped. A row of grid level v has 400 >> v cells in whole 32-bit words: 13 words
  // for 400 cells, 1 for the 25 of level 4.
  bool Bit(uint32_t set, uint32_t v, float x, float y) const {
    const float cell = 192.0f * float(1u << v);
    const int32_t c = int32_t(std::floor((x - left) / cell)), r = int32_t(std::floor((top - y) / cell));
    const uint32_t words = ((400u >> v) + 31) / 32;
    return (MapVisGetLevelData(set, v, nullptr)[r * words + (c >> 5)] >> (c & 31)) & 1;
  }
};
// A checkerboard: set 0 on even (column + row), set 1 on odd, every level.
void CheckerVisGrid() {
  // The loops only set bits, so whatever an earlier test left must go first. The two sets are
  // complementary: a cell visible in one pass is hidden in the other.
  ClearVisGrid();
  for (uint32_t v = 0; v < 5; ++v) {
    const uint32_t n = 400u >> v, words = (n + 31) / 32;
    for (uint32_t set = 0; set < 2; ++set) {
      uint32_t* grid = MapVisGetLevelData(set, v, nullptr);
      for (uint32_t r = 0; r < n; ++r)
        for (uint32_t c = 0; c < n; ++c)
          if (((c + r) & 1) == set) grid[r * words + (c >> 5)] |= 1u << (c & 31);
    }
  }
}

class ZoneDrawTest : public ZoneMapTest {
 protected:
  // The grid belongs to no Zones object, so it is cleared here or the next test would see this
  // one's bits.
  void TearDown() override {
    ClearVisGrid();
    ZoneMapTest::TearDown();
  }
  // Props on every level (no models: placement output set while filling).
  void Everywhere() {
    Make();
    Define(1, {LayerFields{.size = 12, .names = {u"/nonexistent/p1.mdl"}},
               LayerFields{.size = 30, .names = {u"/nonexistent/p2.mdl"}},
               LayerFields{.size = 60, .names = {u"/nonexistent/p3.mdl"}},
               LayerFields{.size = 120, .names = {u"/nonexistent/p4.mdl"}}});
    AddZone(1, Square(0, 0, 6144, 6144));
    TArray<Placement> scratch;
    ZoneListSetPlacementOutput(zones, &scratch, false);
    ZonesUpdate(zones, {3000, 3000, 0}, {3100, 3000, 0});
    // Cleared before returning, since the output points to the local scratch.
    ZoneListSetPlacementOutput(zones, nullptr, false);
  }
};

TEST_F(ZoneDrawTest, GatheringFollowsACheckerboardAtEveryLevel) {
  // Set before the update in Everywhere, because the visible lists are gathered during that
  // update.
  CheckerVisGrid();
  Everywhere();
  const CZoneMap& map = zones->map;
  const VisWindow window = VisWindow::Of(map);
  for (unsigned pass = 0; pass < 2; ++pass) {
    // Level by level, from the top row down, each row left to right.
    std::vector<const Prop*> expected;
    for (unsigned level = 1; level < ZONE_LEVEL_COUNT; ++level) {
      const Level& l = map.levels[level];
      const float cell = 96.0f * float(1u << level);
      // Rows go from high y to low because the grid counts its rows from the maximum-y edge. The
      // lists are compared in order, so the walk must match the gathering exactly.
      for (int32_t y = l.active[3] - 1; y >= l.active[1]; --y)
        for (int32_t x = l.active[0]; x < l.active[2]; ++x) {
          Prop* props;
          const uint32_t word = ZoneMapGetCell(&zones->map, level, x, y, &props);
          // Level L is tested against grid level L - 1: 96 x 2^L and 192 x 2^(L - 1) are the same
          // cell size.
          if (!window.Bit(pass, level - 1, (float(x) + 0.5f) * cell, (float(y) + 0.5f) * cell))
            continue;
          for (uint32_t i = 0; i < ZoneCellCount(word); ++i) expected.push_back(&props[i]);
        }
    }
    EXPECT_EQ(std::vector<const Prop*>(map.visibleProps[pass].begin(), map.visibleProps[pass].end()),
              expected);
    EXPECT_GT(expected.size(), 50u);
  }
}

TEST_F(ZoneDrawTest, AClusterPerVisibleBlock) {
  CheckerVisGrid();
  Make();
  Define(1, {LayerFields{}});
  Textures({u"g"});
  AddZone(1, Square(0, 0, 6144, 6144));
  // Built before the update that fills level 0, after which the walk expects a model in each
  // block.
  ZoneAtlasBuild(zones);
  ZonesUpdate(zones, {3000, 3000, 0}, {3100, 3000, 0});
  const CZoneMap& map = zones->map;
  const VisWindow window = VisWindow::Of(map);
  const Level& l0 = map.levels[0];
  for (unsigned pass = 0; pass < 2; ++pass) {
    std::vector<const Cluster*> expected;
    for (int32_t y = l0.active[3] - 4; y >= l0.active[1]; y -= 4)
      for (int32_t x = l0.active[0]; x < l0.active[2]; x += 4) {
        // Turns a map cell into a ring position: its distance from the ring's origin cell is added
        // to the origin's offset and wrapped at the ring's size. Taking x and y in steps of 4
        // visits each block once.
        const Cluster* c = &map.clusters[ZoneMapClusterIndex(
            l0, (l0.offset[0] + x - l0.origin[0]) % l0.width, (l0.offset[1] + y - l0.origin[1]) % l0.height)];
        ASSERT_NE(c->model, nullptr);
        EXPECT_EQ(c->centre[0], float(x) * 96 + 192);
        // A block is 4 x 96 = 384 units wide, the cell size of grid level 1, so the bit at its
        // centre decides for the whole block.
        if (window.Bit(pass, 1, float(x) * 96 + 192, float(y) * 96 + 192)) expected.push_back(c);
      }
    EXPECT_EQ(std::vector<const Cluster*>(map.visibleClusters[pass].begin(), map.visibleClusters[pass].end()),
              expected);
    // Eye cell 31 is aligned to 28, so the rectangle is cells 4 to 52 both ways: 12 x 12 = 144
    // blocks, half of them on each colour of the checkerboard.
    EXPECT_EQ(expected.size(), 72u);
  }
}

// A layer of level 2 with 40-unit props fading from 6000 units, whose one
// variation is a large model (extent 100) that may turn see-through; and
// hand-made props of it.
struct BigPropKind {
  Layer layer{};
  // Infinite, so that the layer's own fadeStart is the one that takes effect.
  float variationFade = INFINITY;
  Model model{u"big"};
  void* record = &model;
  BigPropKind() {
    layer.level = 2;
    layer.size = 40;
    layer.fadeStart = 6000;
    layer.fadeStarts = &variationFade;
    layer.records = &record;
    model.extent = 100;
  }
  // The layer points at this object's own variationFade and record; a copy would still point into
  // the original.
  BigPropKind(const BigPropKind&) = delete;
  BigPropKind& operator=(const BigPropKind&) = delete;
  // The prop refers to this object's layer, so the kind must outlive it. It starts opaque with the
  // full 1.5 s on its timer and a frame stamp that no test renders with, so a changed stamp proves
  // that the prop was drawn.
  Prop Make(unsigned level, Vec3 position, HandleRec* handle = nullptr) {
    Prop p{};
    p.model = reinterpret_cast<uintptr_t>(handle);
    p.level = uint8_t(level);
    p.position = position;
    p.fadeTimer = 1.5f;
    p.opacity = 1;
    p.layer = &layer;
    p.frameStamp = 0xFFFFFFFFu;
    return p;
  }
};

// Hand-made props of level 1..4 pushed on the lists after an update.
class ZoneRenderTest : public ZoneMapTest {
 protected:
  void SetUp() override {
    Make();
    ZonesUpdate(zones, m_eye, m_target);
    ZonesUpdate(zones, m_eye, m_target);  // the eye still: the target is stored
  }
  Prop MakeProp(unsigned level, Vec3 position) { return m_kind.Make(level, position); }
  TArray<HandleRec*> m_list;
  Vec3 m_eye = {0, 0, 0}, m_target = {1000, 0, 0};
  BigPropKind m_kind;
};

TEST_F(ZoneRenderTest, APropAtItsOuterRangeIsDrawnOnlyInTheReflection) {
  m_kind.layer.level = 1;
  m_kind.layer.fadeStart = 100;
  // The eye is at the origin, so x is the distance. The outer range is 192 x (24 - 1) = 4416 and
  // is itself already out of range for the main pass.
  Prop at = MakeProp(1, {ZoneLevelOuterRange(1, 1), 0, 0});
  Prop inside = MakeProp(1, {ZoneLevelOuterRange(1, 1) - 1, 0, 0});
  zones->map.visibleProps[0].Push(&at);
  zones->map.visibleProps[0].Push(&inside);
  zones->map.visibleProps[1].Push(&at);
  TArray<HandleRec*> models;
  ZonesRender(zones, 0, 0.1f, 0, 7, &models);
  EXPECT_EQ(at.frameStamp, 0xFFFFFFFFu);
  EXPECT_EQ(inside.frameStamp, 7u);
  // The fade is linear from fadeStart to the outer range: at 4415 it is (4416 - 4415) / (4416 -
  // 100) = 1 / 4316.
  EXPECT_EQ(inside.opacity, 1.0f / (ZoneLevelOuterRange(1, 1) - 100));  // the distance fade
  ZonesRender(zones, 1, 0.1f, 0, 7, &models);
  EXPECT_EQ(at.frameStamp, 7u);
  EXPECT_EQ(at.opacity, 1.0f);  // the reflection pass fades nothing
}

TEST_F(ZoneRenderTest, TheWindPhaseAdvancesOncePerPass) {
  ZonesRender(zones, 0, 0.5f, 2.0f, 1, &m_list);
  EXPECT_FLOAT_EQ(zones->map.windPhase, 1.0f);
  ZonesRender(zones, 1, 0.5f, 2.0f, 1, &m_list);
  EXPECT_FLOAT_EQ(zones->map.windPhase, 2.0f);
  ZonesRender(zones, 0, 3.0f, 2.0f, 2, &m_list);
  // Two passes brought the phase to 2, this one adds 3 x 2 = 6. The sum 8 wraps at a full turn to
  // about 1.717.
  EXPECT_FLOAT_EQ(zones->map.windPhase, std::fmod(8.0f, 6.2831855f));
}

TEST(ZoneSegmentCircle, Cases) {
  EXPECT_TRUE(ZoneSegmentMeetsCircle({0, 0}, {100, 0}, {50, 5}, 10));
  EXPECT_FALSE(ZoneSegmentMeetsCircle({0, 0}, {100, 0}, {50, 15}, 10));
  EXPECT_TRUE(ZoneSegmentMeetsCircle({0, 0}, {100, 0}, {105, 0}, 10));   // the end inside
  EXPECT_FALSE(ZoneSegmentMeetsCircle({0, 0}, {100, 0}, {115, 0}, 10));  // beyond the end
  EXPECT_TRUE(ZoneSegmentMeetsCircle({0, 0}, {1, 0}, {0.5f, 0}, 10));    // the segment inside
  // A segment without length meets nothing, even at the circle's centre. An eye placed on its
  // target therefore hides no prop.
  EXPECT_FALSE(ZoneSegmentMeetsCircle({5, 5}, {5, 5}, {5, 5}, 10));      // no length
}

}  // namespace
}  // namespace IZones

// ------------------------------------------------------------------ drawing real models

namespace IZones {
namespace {

// Draws hand-made props with real models. The lists hold pointers into m_props, so the order is
// Camera, AddProp, then List: an update gathers the lists anew, and a growing vector moves its
// elements.
class ZoneModelRenderTest : public MdlModelFixture {
 protected:
  void SetUp() override {
    MdlModelFixture::SetUp();
    ModelSetTexturesForcedReady(1);
    MdlTestLitModelOptions options;
    options.textured = false;
    m_path = TestWidePath(MdlTestWriteLitSkinnedModel(m_dir, "prop", options));
    const float rect[4] = {-6144, -6144, 6144, 6144};
    m_zones = ZonesCreate(rect, 0);
  }
  void TearDown() override {
    // The map goes first, as its visible lists point at these props. The props are in no pool of
    // the map, so their model handles are closed here.
    ZonesDestroy(m_zones);
    for (Prop& p : m_props) HandleClose(reinterpret_cast<HandleRec*>(p.model));
    ModelSetTexturesForcedReady(0);
    MdlModelFixture::TearDown();
  }
  // The second update, with the eye still, is the one that stores the target.
  void Camera(Vec3 eye, Vec3 target) {
    ZonesUpdate(m_zones, eye, target);
    ZonesUpdate(m_zones, eye, target);
  }
  // A prop of level 2 with a model of its own at the position, on both lists.
  void AddProp(Vec3 position) {
    HandleRec* model = ModelCreate(m_path.c_str(), &position.x, 0, nullptr);
    ModelPlaySequence(model, 1, 0);
    m_props.push_back(m_kind.Make(2, position, model));
  }
  void List() {
    for (unsigned pass = 0; pass < 2; ++pass) {
      m_zones->map.visibleProps[pass].Clear();
      for (Prop& p : m_props) m_zones->map.visibleProps[pass].Push(&p);
    }
  }
  int64_t Time(size_t i) { return Object(reinterpret_cast<HandleRec*>(m_props[i].model))->m_main.time; }
  void Render(unsigned pass, float seconds, uint32_t frame) {
    ModelRenderList list;
    ZonesRender(m_zones, pass, seconds, 0, frame, &list);
    m_drawn = list.Count();
  }

  std::u16string m_path;
  Zones* m_zones = nullptr;
  std::vector<Prop> m_props;
  BigPropKind m_kind;
  unsigned m_drawn = 0;
};

TEST_F(ZoneModelRenderTest, BothPassesOfAFrameAnimateEachPropOnce) {
  Camera({0, -2000, -100}, {0, 0, -100});
  m_props.reserve(2);
  AddProp({-200, 0, 0});
  AddProp({200, 0, 0});
  List();
  // The factors count on from the frame stamp: 9 + 1 = 10 and 11.
  Render(0, 0.1f, 9);
  EXPECT_GT(m_drawn, 0u);
  EXPECT_EQ(Time(0), ModelSecondsToUnits(0.1f * 0.99f));
  EXPECT_EQ(Time(1), ModelSecondsToUnits(0.1f * 1.005f));
  // Frame stamp 9 again: the props are drawn a second time, but their clocks must not move.
  Render(1, 0.1f, 9);
  EXPECT_GT(m_drawn, 0u);
  EXPECT_EQ(Time(0), ModelSecondsToUnits(0.1f * 0.99f));
  EXPECT_EQ(Time(1), ModelSecondsToUnits(0.1f * 1.005f));
  // The next frame starts with the reflection: 12 and 13 give 1.0 and 1.01.
  Render(1, 0.1f, 11);
  // The expected time adds two converted steps instead of converting the summed seconds, because
  // each frame is rounded to units on its own.
  EXPECT_EQ(Time(0), ModelSecondsToUnits(0.1f * 0.99f) + ModelSecondsToUnits(0.1f * 1.0f));
  EXPECT_EQ(Time(1), ModelSecondsToUnits(0.1f * 1.005f) + ModelSecondsToUnits(0.1f * 1.01f));
  for (const Prop& p : m_props) EXPECT_EQ(p.frameStamp, 11u);
}

// Follows the whole see-through cycle. The prop stands at the origin, midway on the segment from
// eye to target.
TEST_F(ZoneModelRenderTest, ThePropBetweenEyeAndTargetFadesAfterItsTimer) {
  Camera({0, -600, -60}, {0, 600, -60});
  AddProp({0, 0, 0});
  List();
  const float dt = 0.1f;
  uint32_t frame = 0;
  float t = 0;
  auto step = [&] {
    // Every step takes a new frame number, since a repeated one would count as another pass of the
    // same frame.
    Render(0, dt, ++frame);
    t += dt;
    return m_props[0].opacity;
  };
  // Full opacity while the timer runs out (1.5 s).
  for (int i = 0; i < 15; ++i) EXPECT_EQ(step(), 1.0f) << t;
  EXPECT_LT(m_props[0].fadeTimer, 1e-5f);
  // Then 2 per second down to 0.2, reached 0.4 s later (one frame of slack
  // for the timer's last float step).
  float opacity = 1;
  while (t < 1.75f) opacity = step();
  // The loop ends at t = 1.8. Three steps of 0.2 since 1.5 s leave an opacity of 0.4, or 0.6 if
  // the first of them still went to the timer.
  EXPECT_GT(opacity, 0.2f);
  while (t < 2.0f) opacity = step();
  EXPECT_EQ(opacity, 0.2f);
  step();
  EXPECT_EQ(m_props[0].opacity, 0.2f);
  // Clear of the segment: the timer climbs to 0.5 s, then 4 per second back
  // to 1 with the timer at 1.5.
  Camera({0, -600, -60}, {600, -600, -60});
  List();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(step(), 0.2f);
  while (m_props[0].opacity < 1 && t < 5) step();
  EXPECT_EQ(m_props[0].opacity, 1.0f);
  EXPECT_EQ(m_props[0].fadeTimer, 1.5f);
}

TEST_F(ZoneModelRenderTest, EyeOnTheTargetOrNoOcclusionFadeOccludesNothing) {
  Camera({0, -600, -60}, {0, -600, -60});
  AddProp({0, 0, 0});
  List();
  // 39 frames of 0.1 s are far more than the 1.5 s timer, so any occlusion would show.
  for (uint32_t frame = 1; frame < 40; ++frame) Render(0, 0.1f, frame);
  EXPECT_EQ(m_props[0].opacity, 1.0f);
  EXPECT_EQ(m_props[0].fadeTimer, 1.5f);
  Camera({0, -600, -60}, {0, 600, -60});
  ZonesEnableOcclusionFade(m_zones, false);
  List();
  // The numbers go on from 40 so that the first frame is not taken for a repeat of the last one.
  // Here the prop does stand between eye and target, and only the switch keeps it opaque.
  for (uint32_t frame = 40; frame < 80; ++frame) Render(0, 0.1f, frame);
  EXPECT_EQ(m_props[0].opacity, 1.0f);
}

}  // namespace
}  // namespace IZones
