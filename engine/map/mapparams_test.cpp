/*
 * Builds parameter and mission payloads as bytes, loads them, and checks the values read, the
 * refusals and the effect on the material mode. The material mode is global and outlives a single
 * load, so the tests that depend on it set it first or check it right after the call that changes
 * it. Mission payloads come from a local writer whose layout the offsets patched in later tests
 * rely on.
 */
#include "engine/map/mapparams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "base/rtl/str.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/model/mdlmatbuild.h"

namespace {

bool Load(const MapBytes& payload, MapParams* params, const wchar* name = u"maps/a.map") {
  return MapParamsLoad(params, name, unsigned(payload.size()), payload.data());
}

TEST(MapParams, InitCentresWholeChunks) {
  MapParams params;
  MapParamsInit(&params, {6144, 6144});
  EXPECT_EQ(std::vector<float>(params.rect, params.rect + 4),
            (std::vector<float>{-3072, -3072, 3072, 3072}));
  // Three chunks split as one below zero and two above; a single chunk lies wholly above, from 0
  // to 3072.
  MapParamsInit(&params, {9216, 3072});
  EXPECT_EQ(std::vector<float>(params.rect, params.rect + 4),
            (std::vector<float>{-3072, 0, 6144, 3072}));
  EXPECT_EQ(params.flags, 3u << 24 | 0x20);
  EXPECT_EQ(ModelGetMaterialMode(), 1u);
}

TEST(MapParams, RectanglesTheMapCanHold) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 127 chunks are 390144 units. Shifting the centred rectangle by 1536 puts its edges at -196608
  // and 193536, which is 64 chunks below zero and 63 above.
  const float wide = 127 * 3072;
  // Each refused case breaks one axis only. The one at 3000000 is exactly one chunk wide, so it is
  // the coordinate range that refuses it.
  struct Case {
    float x0, y0, x1, y1;
    bool ok;
  } cases[] = {
      {-3072, 0, 6144, 3072, true},
      {-wide / 2 - 1536, -3072, wide / 2 - 1536, 3072, true},  // 127 chunks
      {0, 0, 6000, 3072, false},                               // not whole chunks
      {0, 0, 128 * 3072, 3072, false},
      {nan, 0, 3072, 3072, false},
      {3000000, 0, 3003072, 3072, false},
      {3072, 0, 0, 3072, false},
      {0, 0, 0, 3072, false},
  };
  for (const Case& c : cases) {
    MapParams params{};
    EXPECT_EQ(Load(MapTestParams(c.x0, c.y0, c.x1, c.y1), &params), c.ok) << c.x0 << " " << c.x1;
  }
}

TEST(MapParams, SizesSignatureAndVersion) {
  MapParams params;
  MapBytes payload = MapTestParams(-3072, -3072, 3072, 3072);
  EXPECT_TRUE(Load(payload, &params));
  EXPECT_FALSE(Load(MapBytes(payload.begin(), payload.begin() + 16), &params));
  // The full payload is accepted and one byte less is refused, so it has exactly the minimum size
  // of 41.
  EXPECT_FALSE(Load(MapBytes(payload.begin(), payload.end() - 1), &params));
  MapBytes badVersion = payload;
  // Byte 4 is the payload's format version, separate from the map version in the top byte of the
  // flags.
  badVersion[4] = 3;
  EXPECT_FALSE(Load(badVersion, &params));
}

TEST(MapParams, VersionZeroReadsAsOneWithMaterialModeZero) {
  MapParams params;
  // Starting from mode 1 shows that the version 0 load really switches it to 0.
  ModelSetMaterialMode(1);
  ASSERT_TRUE(Load(MapTestParams(-3072, -3072, 3072, 3072, 0), &params));
  EXPECT_EQ(MapParamsVersion(params), 1u);
  EXPECT_EQ(ModelGetMaterialMode(), 0u);
  ASSERT_TRUE(Load(MapTestParams(-3072, -3072, 3072, 3072, 3u << 24), &params));
  EXPECT_EQ(params.flags, 3u << 24 | 0x20);
  // The expansion's parse never touches the models.
  ModelSetMaterialMode(1);
  const MapBytes v0 = MapTestParams(-3072, -3072, 3072, 3072, 0);
  ASSERT_TRUE(MapParamsParse(&params, MAP_BLOAT_PARAMS_NAME, unsigned(v0.size()), v0.data()));
  EXPECT_EQ(ModelGetMaterialMode(), 1u);
}

TEST(MapParams, GuidCombinesTheFileName) {
  MapParams a, b;
  // The last argument is the first guid word and the others count up from it, so word 3 is stored
  // as 103.
  const MapBytes payload = MapTestParams(-3072, -3072, 3072, 3072, 3u << 24, 100);
  ASSERT_TRUE(Load(payload, &a, u"maps/one.map"));
  ASSERT_TRUE(Load(payload, &b, u"maps/two.map"));
  EXPECT_NE(a.guid[0], b.guid[0]);
  // The first hash skips the leading character of the name. The same combined value is applied to
  // each of the four words.
  const uint32_t h = (StrHashI(u"aps/one.map") * 2) ^ StrHashI(u"maps/one.map");
  EXPECT_EQ(a.guid[0], 100u ^ h);
  EXPECT_EQ(a.guid[3], 103u ^ h);
}

// Writes signature (4 bytes), version (1) and six camera floats (24), so the first start list's
// count is at offset 29. With no angles the payload ends there. Otherwise a list of type 0
// follows, with 13 bytes per record, then an empty list of type 1 and, on request, one type 2
// record, which holds only two words.
MapBytes Mission(const std::vector<float>& camera, const std::vector<int8_t>& angles,
                 bool withType2) {
  MapTestWriter w;
  w.U32(MAP_MISSION_SIGNATURE).U8(MAP_MISSION_VERSION);
  for (float f : camera) w.F32(f);
  if (angles.empty()) return w.Get();
  w.U16(unsigned(angles.size()));
  for (size_t i = 0; i < angles.size(); ++i)
    w.I32(int32_t(i) * 10 - 5).I32(7).U8(uint8_t(angles[i])).U32(42);
  w.U16(0);
  if (withType2) w.U16(1).U32(0x7FC00001).U32(0xFFFFFFFF);
  return w.Get();
}

TEST(MapMission, AnglesStartsAndTheCamera) {
  MapMission mission;
  const MapBytes payload = Mission({1, 2, 3, 4, 5, 6}, {127, -127, -128}, true);
  ASSERT_TRUE(MapMissionLoad(&mission, unsigned(payload.size()), payload.data()));
  ASSERT_EQ(mission.starts[0].Count(), 3u);
  const float pi = std::numbers::pi_v<float>;
  // The signed angle byte is scaled by pi / 127, so 127 is exactly pi and -128 goes slightly past
  // -pi.
  EXPECT_FLOAT_EQ(mission.starts[0][0].angle, pi);
  EXPECT_FLOAT_EQ(mission.starts[0][1].angle, -pi);
  EXPECT_FLOAT_EQ(mission.starts[0][2].angle, -128 * pi / 127);
  EXPECT_EQ(mission.starts[0][0].x, -5.0f);
  EXPECT_EQ(mission.starts[0][2].value, 42u);
  EXPECT_EQ(mission.starts[1].Count(), 0u);
  ASSERT_EQ(mission.starts[2].Count(), 1u);
  uint32_t words[2];
  // Both words are NaN bit patterns, and NaN never compares equal to itself, so the raw bits are
  // compared instead.
  memcpy(&words[0], &mission.starts[2][0].x, 4);
  memcpy(&words[1], &mission.starts[2][0].y, 4);
  EXPECT_EQ(words[0], 0x7FC00001u);
  EXPECT_EQ(words[1], 0xFFFFFFFFu);
  EXPECT_EQ(mission.cameraTarget[2], 6.0f);
}

TEST(MapMission, EndingAfterTheCameraAndRefusedCameras) {
  MapMission mission;
  const MapBytes bare = Mission({0, 0, -7000, 0, 1, 0}, {}, false);
  ASSERT_TRUE(MapMissionLoad(&mission, unsigned(bare.size()), bare.data()));
  for (const auto& list : mission.starts) EXPECT_EQ(list.Count(), 0u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const MapBytes nanCamera = Mission({0, nan, 0, 0, 1, 0}, {}, false);
  EXPECT_FALSE(MapMissionLoad(&mission, unsigned(nanCamera.size()), nanCamera.data()));
  // One byte less cuts into the last camera float, and the camera is required.
  EXPECT_FALSE(MapMissionLoad(&mission, unsigned(bare.size() - 1), bare.data()));
  // A start list longer than the payload adds nothing, and the load still succeeds.
  MapBytes overlong = Mission({0, 0, 0, 0, 1, 0}, {1}, false);
  // Offset 29 is the low byte of the list's count, which now claims 200 records (2600 bytes) while
  // only one is present.
  overlong[29] = 200;
  MapMission other;
  EXPECT_TRUE(MapMissionLoad(&other, unsigned(overlong.size()), overlong.data()));
  EXPECT_EQ(other.starts[0].Count(), 0u);
}

}  // namespace
