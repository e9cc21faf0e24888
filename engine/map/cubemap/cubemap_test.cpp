// Cube maps: the payload and its refusals, samples whose data the cube texture
// refuses (white cube and a message), the nearest sample, the grey default and
// the global texture.
#include "engine/map/cubemap/cubemap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtexcube.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/testlib/grtestcodec.h"
#include "engine/map/testlib/maptestlib.h"
#include "testing/logcapture.h"

namespace {

// Solid DXT1 faces: red, green, blue, and the same again.
const uint16_t kFaces[6] = {0xF800, 0x07E0, 0x001F, 0xF800, 0x07E0, 0x001F};
const char16_t kFailed[] = u"Failed to load cubeMap sample cube texture data.";

struct TestSample {
  Vec3 position;
  uint32_t flags;
  std::string data;
};

std::string Cube(uint32_t w = 4, uint32_t h = 4, bool cube = true) {
  return GrTestDdsFile(w, h, cube, kFaces);
}

MapBytes Payload(const std::vector<TestSample>& samples, uint32_t version = 2) {
  MapTestWriter w;
  w.U32(CUBEMAP_SIGNATURE).U32(version).U8(0).U16(unsigned(samples.size()));
  for (const TestSample& s : samples) {
    w.U32(unsigned(s.data.size())).F32(s.position.x).F32(s.position.y).F32(s.position.z);
    w.U32(s.flags).Bytes(MapBytes(s.data.begin(), s.data.end()));
  }
  w.U8(255);
  return w.Get();
}

CCubeMaps* Load(const MapBytes& payload) {
  return CubeMapLoad(unsigned(payload.size()), payload.data(), nullptr);
}

// Face 0's first texel of the top level, as ARGB 8888.
uint32_t Face0(HGrTextureCube texture) {
  uint32_t out[16] = {};
  DdiTextureCubeBlt(GrTextureRefGetId(GrTextureRefFromHandle(texture)), 0, out,
                    GR_FORMAT_ARGB8888, 16, 0);
  return out[0];
}

class CubeMaps : public testing::Test {
 protected:
  void SetUp() override { m_liveBefore = GrTextureCubeGetLiveCount(); }
  void TearDown() override { EXPECT_EQ(GrTextureCubeGetLiveCount(), m_liveBefore); }
  uint32_t m_liveBefore = 0;
};

TEST_F(CubeMaps, SamplesLoadAndTheNearestWinsTheEarlierOnATie) {
  TestLogCapture log;
  CCubeMaps* set = Load(Payload({{{0, 0, 0}, 0, Cube()}, {{100, 0, 0}, 0, Cube(8, 8)}}));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->samples.Count(), 2u);
  EXPECT_FALSE(log.Contains(kFailed));
  EXPECT_EQ(Face0(set->samples[0].texture), 0xFFFF0000u);
  EXPECT_EQ(set->samples[1].position.x, 100.0f);
  EXPECT_EQ(CubeMapFindNearest(set, {10, 0, 0}), set->samples[0].texture);
  EXPECT_EQ(CubeMapFindNearest(set, {60, 5, 5}), set->samples[1].texture);
  EXPECT_EQ(CubeMapFindNearest(set, {50, 7, -3}), set->samples[0].texture);  // equidistant
  EXPECT_EQ(set->defaultTexture, nullptr);
  CubeMapDestroy(set);
  CubeMapDestroy(nullptr);
}

TEST_F(CubeMaps, AnEmptySetGivesOneGreyTexture) {
  CCubeMaps* set = CubeMapCreate();
  HGrTextureCube grey = CubeMapFindNearest(set, {0, 0, 0});
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(CubeMapFindNearest(set, {5000, 0, 0}), grey);
  HGrTextureCube expected = GrBuildColorTextureCube(&CUBEMAP_DEFAULT_ARGB, 0);
  EXPECT_EQ(Face0(grey), Face0(expected));
  HandleClose(expected);
  EXPECT_EQ(CubeMapGetGlobal(set, CUBEMAP_KIND_GLOBAL), nullptr);
  CubeMapDestroy(set);
}

TEST_F(CubeMaps, TheGlobalTextureIsTheFirstSampleWhenFlagged) {
  EXPECT_EQ(CubeMapGetGlobal(nullptr, 1), nullptr);
  for (uint32_t flags : {0u, 1u, 3u, 2u}) {
    CCubeMaps* set = Load(Payload({{{0, 0, 0}, flags, Cube()}, {{9, 0, 0}, 1, Cube()}}));
    ASSERT_NE(set, nullptr);
    for (uint32_t kind : {0u, 1u, 2u}) {
      HGrTextureCube global = CubeMapGetGlobal(set, kind);
      const bool expected = kind == 1 && (flags & 1);
      EXPECT_EQ(global != nullptr, expected) << flags << " " << kind;
      if (!global) continue;
      // A new reference to the first sample's texture.
      EXPECT_NE(global, set->samples[0].texture);
      EXPECT_EQ(GrTextureRefFromHandle(global), GrTextureRefFromHandle(set->samples[0].texture));
      HandleClose(global);
    }
    CubeMapDestroy(set);
  }
}

TEST_F(CubeMaps, DataTheCubeRefusesGivesAWhiteCube) {
  const std::string refused[] = {
      Cube(4, 4, false),  // a 2-D image
      Cube(2, 2),         // faces too small
      Cube(8, 4),         // faces not square
      Cube(12, 12),       // not a power of two
      std::string(),      // no data
      "DDS junk",
  };
  for (const std::string& data : refused) {
    TestLogCapture log;
    CCubeMaps* set = Load(Payload({{{0, 0, 0}, 1, data}, {{1, 0, 0}, 0, Cube()}}));
    ASSERT_NE(set, nullptr) << data.size();
    ASSERT_EQ(set->samples.Count(), 2u);
    EXPECT_EQ(log.Severity(kFailed), 2) << data.size();
    EXPECT_EQ(Face0(set->samples[0].texture), 0xFFFFFFFFu) << data.size();
    EXPECT_EQ(Face0(set->samples[1].texture), 0xFFFF0000u) << data.size();
    CubeMapDestroy(set);
  }
}

TEST_F(CubeMaps, RefusedPayloads) {
  const MapBytes good = Payload({{{0, 0, 0}, 0, Cube()}});
  CCubeMaps* ok = Load(good);
  ASSERT_NE(ok, nullptr);
  CubeMapDestroy(ok);
  EXPECT_EQ(Load(Payload({{{0, 0, 0}, 0, Cube()}}, 1)), nullptr);  // version 1
  MapBytes badSignature = good;
  badSignature[3] ^= 1;
  EXPECT_EQ(Load(badSignature), nullptr);
  // Every cut short of the end tag fails: the data, the fixed part, the count.
  for (size_t cut = 0; cut + 1 < good.size(); ++cut)
    EXPECT_EQ(CubeMapLoad(unsigned(cut), good.data(), nullptr), nullptr) << cut;
  // A data size running past the end, up to the largest.
  for (uint32_t size : {0x100u, 0xFFFFFFFFu}) {
    MapBytes bad = good;
    bad[11] = uint8_t(size);
    bad[12] = uint8_t(size >> 8);
    bad[13] = uint8_t(size >> 16);
    bad[14] = uint8_t(size >> 24);
    EXPECT_EQ(Load(bad), nullptr) << size;
  }
}

}  // namespace
