// The map sound emitters on the sound fake: the chunk, the mix of the two
// layers at listener points, the four loudest sounds, the scaling, the
// failed mark, the layer switches and the emitters left out.
#include "engine/map/sound/soundapi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/map/services/msintern.h"
#include "engine/map/testlib/envbuilder.h"
#include "engine/map/testlib/maptestlib.h"

namespace {

// The tests run the mixer against the sound fake and check which sounds it starts and stops and
// what volume each gets. They load emitters from a built payload, move the listener with Update
// and read volumes by name; one test drives a bare MapSoundLayer instead, and another feeds
// payloads that must be refused. The fake's records are shared and grow during a test, so the
// fixture resets them around it. An emitter's braces hold ambient name, near name, x, y, then the
// inner, outer and middle radii.
constexpr uint16_t kNone = MAP_TEST_NO_NAME;
// Names: 0 "mapamb", 1 "mapnear", 2 "amb", 3 "near", 4.. "a4".."a9".
const std::u16string kNames = MapTestNameList(
    {u"mapamb", u"mapnear", u"amb", u"near", u"a4", u"a5", u"a6", u"a7", u"a8", u"a9"});

class MapSoundTest : public testing::Test {
 protected:
  void SetUp() override { MapTestFakesReset(); }
  void TearDown() override {
    if (m_sounds) MapSoundsDestroy(m_sounds);
    // Checked after the destroy, so a name reference that MapSoundsDestroy or a refused load did
    // not give back shows up here.
    EXPECT_EQ(MapSoundStrings().CountForTest(), 0u);
    MapTestFakesReset();
  }
  MapSounds* Load(uint16_t ambient, uint16_t nearSound,
                  const std::vector<MapTestSoundEmitter>& emitters) {
    const MapBytes bytes = MapTestSoundPayload(ambient, nearSound, emitters);
    MapParams params{};
    m_sounds = MapSoundsLoad(params, unsigned(bytes.size()), bytes.data(), kNames.c_str());
    return m_sounds;
  }
  // The volumes one update set, by name.
  std::map<std::u16string, float> Update(float x, float y) {
    const size_t from = MapTestFakes().volumes.size();
    MapSoundsUpdate(m_sounds, Vec3{x, y, 0});
    std::map<std::u16string, float> out;
    const auto& volumes = MapTestFakes().volumes;
    // A volume record holds the sound handle, so its name comes from the entry that still owns
    // that handle; a name playing in both layers would keep a single volume.
    for (size_t i = from; i < volumes.size(); ++i)
      for (const MapSoundLayer* layer : {&m_sounds->ambient, &m_sounds->near})
        for (const MapSoundEntry& e : layer->entries)
          if (e.sound == volumes[i].first) out[e.name] = volumes[i].second;
    return out;
  }
  unsigned Plays(const std::u16string& name) {
    unsigned n = 0;
    for (const MapTestSound& s : MapTestFakes().plays) n += s.name == name;
    return n;
  }

  MapSounds* m_sounds = nullptr;
};

using Volumes = std::map<std::u16string, float>;

TEST_F(MapSoundTest, TheWorkedExampleAtFourHundredAndAtTheMiddleRadius) {
  ASSERT_TRUE(Load(0, 1, {{2, 3, 0, 0, 100, 500, 300}}));
  Volumes v = Update(400, 0);
  // At 400 the squared distance 160000 lies past the middle radius (90000), so the emitter's near
  // sound is not added and the map's takes its place.
  EXPECT_EQ(v.size(), 3u);
  // (250000 - 160000) / (250000 - 10000) = 0.375 for the emitter, and the map's ambient sound gets
  // the remaining 0.625.
  EXPECT_FLOAT_EQ(v[u"amb"], 0.375f);
  EXPECT_FLOAT_EQ(v[u"mapamb"], 0.625f);
  // (160000 - 90000) / (250000 - 90000) = 0.4375, the map's near sound fading in from the middle
  // radius outwards.
  EXPECT_FLOAT_EQ(v[u"mapnear"], 0.4375f);
  EXPECT_EQ(Plays(u"near"), 0u);
  for (const MapTestSound& s : MapTestFakes().plays)
    EXPECT_EQ(s.flags, s.name == u"mapnear" ? MAP_SOUND_NEAR_FLAGS : MAP_SOUND_AMBIENT_FLAGS);

  // At the middle radius the emitter's near sound is silent and the map's
  // is not mixed (it fades out).
  v = Update(0, 300);
  // A distance equal to the middle radius still counts as inside it, so the entry exists and plays
  // with weight 0.
  EXPECT_FLOAT_EQ(v[u"near"], 0.0f);
  EXPECT_EQ(v.count(u"mapnear"), 0u);
  ASSERT_EQ(MapTestFakes().stops.size(), 1u);
  EXPECT_EQ(MapTestFakes().stops[0].second, MAP_SOUND_DROP_FADE_MS);
  EXPECT_FLOAT_EQ(v[u"amb"], (250000.0f - 90000) / 240000);
}

TEST_F(MapSoundTest, MapSoundsAloneAndWeightsAboveOne) {
  ASSERT_TRUE(Load(0, 1, {}));
  Volumes v = Update(0, 0);
  EXPECT_EQ(v[u"mapamb"], 1.0f);
  EXPECT_EQ(v[u"mapnear"], 1.0f);
  // Load overwrites m_sounds, so the first set must be destroyed here or its handles and names
  // would leak.
  MapSoundsDestroy(m_sounds);
  // Two ambient emitters at 0.75 each: scaled to half each.
  ASSERT_TRUE(Load(0, kNone, {{2, kNone, 0, 0, 100, 200, 150}, {4, kNone, 0, 0, 100, 200, 150}}));
  // Solves (40000 - d * d) / 30000 = 0.75, so d * d = 17500; the weights sum to 1.5 and 0.75 / 1.5
  // = 0.5.
  const float d = std::sqrt(40000 - 0.75f * 30000);
  v = Update(d, 0);
  EXPECT_EQ(v.count(u"mapamb"), 0u);
  EXPECT_NEAR(v[u"amb"], 0.5f, 1e-6f);
  EXPECT_NEAR(v[u"a4"], 0.5f, 1e-6f);
}

TEST_F(MapSoundTest, TheNearerInnerEmitterSuppliesTheNearSoundAndTheLaterWinsATie) {
  ASSERT_TRUE(Load(kNone, kNone, {{kNone, 3, 0, 0, 100, 300, 200}, {kNone, 4, 50, 0, 100, 300, 200}}));
  Volumes v = Update(10, 0);
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v[u"near"], 1.0f);
  // At 25 both emitters are 625 away squared and in the inner zone, so the later index wins.
  v = Update(25, 0);
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v[u"a4"], 1.0f);
  // A lower zone wins over a nearer point of a higher zone.
  MapSoundsDestroy(m_sounds);
  ASSERT_TRUE(Load(kNone, kNone, {{kNone, 3, 0, 0, 10, 300, 100}, {kNone, 4, 160, 0, 100, 300, 200}}));
  v = Update(80, 0);
  EXPECT_EQ(v.count(u"near"), 0u);
  EXPECT_EQ(v[u"a4"], 1.0f);
}

TEST_F(MapSoundTest, AStaleEntryAndFiveCurrentOnesKeepTheFourLoudest) {
  MapSoundLayer layer;
  // MapSoundsUpdate raises the counter before adding; here the test does it by hand, and the
  // second raise makes the first entry stale.
  ++layer.counter;
  MapSoundLayerAdd(&layer, 9, u"stale", 1);
  MapSoundLayerApply(&layer, 0);
  ASSERT_EQ(Plays(u"stale"), 1u);
  ++layer.counter;
  const char16_t* names[5] = {u"w10", u"w15", u"w20", u"w25", u"w30"};
  const float weights[5] = {0.1f, 0.15f, 0.2f, 0.25f, 0.3f};
  for (int i = 0; i < 5; ++i) MapSoundLayerAdd(&layer, i, names[i], weights[i]);
  MapSoundLayerApply(&layer, 0);
  ASSERT_EQ(layer.entries.Count(), 4u);
  for (const MapSoundEntry& e : layer.entries) EXPECT_NE(std::u16string(e.name), u"w10");
  // w10 sorts fifth and is cut before it is ever started, so the single stop below belongs to the
  // stale sound.
  EXPECT_EQ(Plays(u"w10"), 0u);
  EXPECT_EQ(Plays(u"w15"), 1u);
  ASSERT_EQ(MapTestFakes().stops.size(), 1u);
  EXPECT_EQ(MapTestFakes().stops[0].second, MAP_SOUND_DROP_FADE_MS);
  // Below a total of 1 the weights are the volumes.
  ASSERT_EQ(MapTestFakes().volumes.size(), 5u);
  EXPECT_FLOAT_EQ(MapTestFakes().volumes.back().second, 0.15f);
  // No MapSounds owns this layer, so switching it off is what stops the four sounds and closes
  // their handles.
  MapSoundLayerEnable(&layer, 0);
}

TEST_F(MapSoundTest, FiveAmbientEmittersPlayTheFourLoudest) {
  std::vector<MapTestSoundEmitter> emitters;
  for (uint16_t i = 0; i < 5; ++i)
    emitters.push_back({uint16_t(4 + i), kNone, float(10 * i), 0, 1, 100, 50});
  ASSERT_TRUE(Load(kNone, kNone, emitters));
  const Volumes v = Update(60, 0);
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v.count(u"a4"), 0u);  // the farthest
  EXPECT_EQ(Plays(u"a4"), 0u);
}

TEST_F(MapSoundTest, AFailedSoundIsNotRetried) {
  MapTestFakes().failingSounds = {u"amb"};
  ASSERT_TRUE(Load(0, kNone, {{2, kNone, 0, 0, 100, 500, 300}}));
  Volumes v = Update(400, 0);
  v = Update(410, 0);
  // The fake records the failed start as well, so a second attempt would make this 2.
  EXPECT_EQ(Plays(u"amb"), 1u);
  EXPECT_EQ(Plays(u"mapamb"), 1u);
  // The failed entry still takes its share.
  EXPECT_NEAR(v[u"mapamb"], (410.0f * 410 - 10000) / 240000, 1e-6f);
}

TEST_F(MapSoundTest, LayersSwitchedOffStopAndSwitchedOnPlayAgain) {
  ASSERT_TRUE(Load(0, 1, {}));
  Update(0, 0);
  MapSoundsEnable(m_sounds, 0, 1);
  ASSERT_EQ(MapTestFakes().stops.size(), 1u);
  EXPECT_EQ(MapTestFakes().stops[0].second, MAP_SOUND_OFF_FADE_MS);
  Volumes v = Update(0, 0);
  EXPECT_EQ(v.count(u"mapnear"), 0u);
  EXPECT_EQ(v[u"mapamb"], 1.0f);
  // Switching on starts nothing by itself; the next update adds the entry anew and plays it, hence
  // two starts in all.
  MapSoundsEnable(m_sounds, 1, 1);
  v = Update(0, 0);
  EXPECT_EQ(v[u"mapnear"], 1.0f);
  EXPECT_EQ(Plays(u"mapnear"), 2u);
  EXPECT_EQ(Plays(u"mapamb"), 1u);
}

TEST_F(MapSoundTest, EmittersLeftOutAndEqualRadii) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Left out in turn: an inner radius of 0, a middle radius beyond the outer, an inner beyond the
  // middle, and a NaN position. The last emitter, with three equal radii, is kept.
  ASSERT_TRUE(Load(kNone, kNone,
                   {{2, 3, 0, 0, 0, 500, 300},
                    {2, 3, 0, 0, 100, 500, 600},
                    {2, 3, 0, 0, 400, 500, 300},
                    {2, 3, nan, 0, 100, 500, 300},
                    {2, 3, 0, 0, 100, 100, 100}}));
  ASSERT_EQ(m_sounds->emitters.Count(), 1u);
  // The listener is exactly on the shared border, where the band formulas would give 0 / 0.
  const Volumes v = Update(100, 0);
  EXPECT_EQ(v.at(u"amb"), 1.0f);
  EXPECT_EQ(v.at(u"near"), 1.0f);
}

TEST_F(MapSoundTest, BadPayloadsFail) {
  MapParams params{};
  const MapBytes good = MapTestSoundPayload(0, 1, {{2, 3, 0, 0, 100, 500, 300}});
  // Each shorter length must be refused; m_sounds stays null, and TearDown still checks that no
  // name reference remains.
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(MapSoundsLoad(params, unsigned(cut), good.data(), kNames.c_str())) << cut;
  const MapBytes badName = MapTestSoundPayload(0, 10, {});
  EXPECT_FALSE(MapSoundsLoad(params, unsigned(badName.size()), badName.data(), kNames.c_str()));
  const MapBytes badEmitter = MapTestSoundPayload(0, 1, {{2, 30, 0, 0, 100, 500, 300}});
  EXPECT_FALSE(
      MapSoundsLoad(params, unsigned(badEmitter.size()), badEmitter.data(), kNames.c_str()));
  EXPECT_FALSE(MapSoundsLoad(params, unsigned(good.size()), good.data(), nullptr));
  MapBytes version = good;
  version[4] = 3;
  EXPECT_FALSE(MapSoundsLoad(params, unsigned(version.size()), version.data(), kNames.c_str()));
}

}  // namespace
