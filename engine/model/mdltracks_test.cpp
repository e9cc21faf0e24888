// The surface passes of an animation pass on built models: visibility tracks
// with their controlling tracks, material constant values by kind, texture
// animations (centred, clock-looping, blended) and submodel colours.
#include "engine/model/mdltracks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdlmodel_fixture.h"

namespace {

class MdlTracksTest : public MdlModelFixture {
 protected:
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    m_handles.clear();
    ModelSetClockForTest(0);
    MdlModelFixture::TearDown();
  }
  // A built one-bone model with one action point and one layered material.
  HModel Make(uint32_t id) {
    MdlTestExpandedSkeleton s = Skeleton();
    s.bones[0].flags = 1u << 8;
    s.actionPoints.push_back({});
    WriteStream(id, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
    const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(IdPath(id).c_str(), origin, 0, nullptr);
    m_handles.push_back(model);
    CModel* m = Object(model);
    CModelGeometry* g = m->m_geom;
    MdlTestSetMaterials(g, 1);
    Rebuild(m);
    EXPECT_EQ(ModelIsLoaded(model), 1u);
    return model;
  }
  static void Rebuild(CModel* m) {
    ModelFreeBuild(m);
    m->m_flags &= ~uint32_t(MODEL_FLAG_BUILT);
    ModelBuild(m);
  }
  static CGrModel* Gr(CModel* m) { return GrModelFromHandle(m->m_grModel); }
  // Appends words to the skeleton's key words; returns their index.
  static uint32_t Words(CModelSkeleton* s, std::vector<uint32_t> words) {
    const uint32_t at = uint32_t(s->m_words.size());
    s->m_words.insert(s->m_words.end(), words.begin(), words.end());
    return at;
  }
  static MdlKeyBlock Block(CModelSkeleton* s, uint32_t key, std::vector<uint32_t> times,
                           std::vector<uint32_t> values) {
    const uint32_t t = Words(s, times);
    return MdlKeyBlock{key, uint32_t(times.size()), t, Words(s, values)};
  }

  std::vector<HandleRec*> m_handles;
};

TEST_F(MdlTracksTest, VisibilityFollowsKeysAndTheControllingTrack) {
  CModel* m = Object(Make(0x720));
  CModelSkeleton* s = m->m_skel;
  // Track 0: keys 0, 50000, 80000, default 0, controlled by bit 31 (always
  // on); it shows geoset 0. Track 1: on from 10000, controlled by track 0;
  // it enables action point 0. Track 2: no keys, default 1: never active.
  s->m_visTracks = {{31, 3, 0, Words(s, {0, 50000, 80000})}, {0, 2, 0, Words(s, {0, 10000})},
                    {31, 0, 1, 0}};
  m->m_geom->m_visLists = {{{0, 0}}, {{3, 0}}};  // track 2 has no list
  const struct {
    int32_t t;
    uint32_t shown, enabled;
  } steps[] = {{20000, 0, 0}, {60000, 1, 1}, {79999, 1, 1}, {80000, 0, 0}, {90000, 0, 0}, {55000, 1, 1}};
  for (const auto& step : steps) {
    m->m_main.time = step.t;
    MdlVisibility(m);
    EXPECT_EQ(Gr(m)->m_submodel[0].visible, step.shown) << step.t;
    EXPECT_EQ(uint32_t(m->m_actionPoints[0].enabled), step.enabled) << step.t;
    EXPECT_EQ(m->m_visibility & 4, 0u) << "a track that is never active is off";
  }
}

TEST_F(MdlTracksTest, MaterialConstantValuesByKind) {
  CModel* m = Object(Make(0x721));
  CModelSkeleton* s = m->m_skel;
  s->m_scalarTracks = {Block(s, 1, {0, 100000}, {MdlTestBits(1.0f), MdlTestBits(3.0f)})};
  s->m_vectorTracks = {Block(s, 2, {0, 100000},
                             {MdlTestBits(0), MdlTestBits(1), MdlTestBits(2), MdlTestBits(3), MdlTestBits(10), MdlTestBits(11), MdlTestBits(12), MdlTestBits(13)})};
  s->m_colourTracks = {Block(s, 3, {0, 100000}, {0x00000000, 0xFF6432C8})};
  s->m_byteTracks = {Block(s, 4, {0, 100000}, {20u << 8 | 10u})};
  m->m_main.time = 55000;
  const float b = float(int32_t(10 + 0.55f * 10)) / 255.0f;
  const struct {
    uint32_t flags, track;
    std::array<float, 4> value;
  } cases[] = {
      {0x1 | 0x2, 1, {2.1f, 2.1f, 2.1f, 2.1f}},
      {0x1, 1, {5.5f, 6.5f, 7.5f, 8.5f}},
      {0x1 | 0x4, 1,
       {float(int32_t(0.55f * 0x64)) / 255, float(int32_t(0.55f * 0x32)) / 255,
        float(int32_t(0.55f * 0xC8)) / 255, float(int32_t(0.55f * 0xFF)) / 255}},
      {0x1 | 0x2 | 0x4, 1, {b, b, b, b}},
      {0x1 | 0x2, 0, {0, 0, 0, 0}},  // no track
      {0x1 | 0x2, 2, {0, 0, 0, 0}},  // beyond the tracks
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    MdlBinaryConst c{cases[i].flags, 0, 0, cases[i].track};
    float out[4] = {9, 9, 9, 9};
    MdlMaterialConstantValue(m, c, out);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[k], cases[i].value[k]) << i << " " << k;
  }
  // On the clock: the scalar track loops over its own keys.
  ModelSetClockForTest((int64_t(1) << 33) + 25000);
  MdlBinaryConst c{0x2, 0, 0, 1};
  float out[4];
  MdlMaterialConstantValue(m, c, out);
  const float expected = 1.0f + 2.0f * float(((int64_t(1) << 33) + 25000) % 100000) / 100000.0f;
  EXPECT_FLOAT_EQ(out[0], expected);
}

TEST_F(MdlTracksTest, ACentredTextureAnimationWithoutKeysComposesItsFourSteps) {
  CModel* m = Object(Make(0x722));
  MdlSecondary rec{};
  rec.base[0] = 0.25f, rec.base[1] = 0.75f, rec.base[2] = 2.0f;
  rec.flags = 0x20000000;
  m->m_skel->m_secondaries = {rec};
  MdlTextureAnimations(m, 0);
  uint32_t count = 0;
  const GrMatrix* t = Gr(m)->GetTextureTransforms(&count);
  ASSERT_GE(count, 1u);
  // translate(base) translate(-0.5, -0.5, 0) translate(0.5, 0.5, 0) scale(0.5, -0.5, 1)
  const float expected[3][4] = {{0.5f, 0, 0, 0.25f}, {0, -0.5f, 0, 0.75f}, {0, 0, 1, 2.0f}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(t[0].m[r][c], expected[r][c]) << r << c;
  m->m_skel->m_secondaries.clear();
}

TEST_F(MdlTracksTest, TextureAnimationsLoopOnTheClockAndBlend) {
  CModel* m = Object(Make(0x723));
  CModelSkeleton* s = m->m_skel;
  MdlSecondary rec{};
  rec.translationCount = 2;
  rec.keys = Words(s, {20000, 100000, MdlTestBits(0), MdlTestBits(0), MdlTestBits(0), MdlTestBits(1), MdlTestBits(2), MdlTestBits(0)});
  rec.flags = 0x8000000;
  s->m_secondaries = {rec};
  // Clock-looping: the period is the last key time (not last - first), the
  // clock taken modulo it.
  const int64_t clock = (int64_t(1) << 32) + 100000 * 5 + 60000;
  ModelSetClockForTest(clock);
  MdlTextureAnimations(m, 0.5f);
  const GrMatrix* t = &Gr(m)->m_texture[0];
  const float phase = float(clock % 100000 - 20000) / 80000.0f;
  ASSERT_GT(clock % 100000, 20000);
  EXPECT_FLOAT_EQ(t->m[0][3], phase - 0.5f);
  EXPECT_FLOAT_EQ(t->m[1][3], 2 * phase - 0.5f);
  // Following the sequence with a blend weight.
  s->m_secondaries[0].flags = 0;
  m->m_main.time = 36000;
  m->m_previous.time = 68000;
  MdlTextureAnimations(m, 0.25f);
  const float x = 0.75f * 0.2f + 0.25f * 0.6f;
  EXPECT_FLOAT_EQ(Gr(m)->m_texture[0].m[0][3], x - 0.5f);
  EXPECT_FLOAT_EQ(Gr(m)->m_texture[0].m[1][3], 2 * x - 0.5f);
  s->m_secondaries.clear();
}

TEST_F(MdlTracksTest, SubmodelColoursComeFromTheTrackOrTheBaseColour) {
  CModel* m = Object(Make(0x724));
  CModelSkeleton* s = m->m_skel;
  // Without a row: the base colour, only when a recolour was requested.
  m->m_flags |= MODEL_FLAG_COLOUR_TRACKS;
  GrModelSetSubmodelColor(m->m_grModel, 0, 0x12345678);
  MdlSubmodelColours(m);
  EXPECT_EQ(Gr(m)->m_submodel[0].color, 0x12345678u);
  m->m_flags |= MODEL_FLAG_RECOLOR;
  MdlSubmodelColours(m);
  EXPECT_EQ(Gr(m)->m_submodel[0].color, 0xFF66667Fu);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_RECOLOR);
  // A row following the sequence, at opacity 128.
  s->m_colourTracks = {Block(s, 9, {0, 100000}, {0xFF000000, 0xFF0080FE})};
  m->m_geom->m_materials.layered[0].texAnimIndex = 1;
  m->m_geom->m_materials.layered[0].flags2 |= 0x4;
  m->m_appliedOpacity = 128;
  m->m_main.time = 50000;
  MdlSubmodelColours(m);
  const uint32_t alpha = uint32_t(int32_t(128.0f / 255.0f * 255.0f));
  EXPECT_EQ(Gr(m)->m_submodel[0].color, alpha << 24 | 0x00407Fu);
  // A row beyond the skeleton's colour tracks counts as none.
  m->m_geom->m_materials.layered[0].texAnimIndex = 2;
  GrModelSetSubmodelColor(m->m_grModel, 0, 0x1);
  MdlSubmodelColours(m);
  EXPECT_EQ(Gr(m)->m_submodel[0].color, 0x1u);
  m->m_appliedOpacity = 255;
}

}  // namespace
