// The effects of a model on the recording device, with the recording fake of
// the 3-D sound calls: cloud steps gathered to 5 ms, the cloth's acceleration
// and reduced mode, sound events across loop points with their flags and
// parameters, sounds that end, sound parameters, attachment events, stopping
// particles, light animations and lightning ends.
#include "engine/model/mdleffects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/grcloth.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstreak.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpose.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltracks.h"
#include "engine/model/testlib/mdlsndfake.h"

namespace {

const float kOrigin[3] = {0, 0, 0};

class MdlModelEffectsTest : public MdlBuiltModelFixture {
 protected:
  void SetUp() override {
    MdlModelFixture::SetUp();
    MdlSndFakeReset();
    const float calm[3] = {0, 0, 0};
    ModelSetClothWind(calm);
  }
  void TearDown() override {
    CloseModels();
    MdlModelFixture::TearDown();
    EXPECT_EQ(MdlSndFakeOpenCount(), 0u);
    MdlSndFakeReset();
  }

  // A built model of the skeleton (one bone carrying the skeleton's action
  // points) with one material.
  HModel Built(uint32_t id, MdlTestExpandedSkeleton s, uint32_t flags = 0,
               std::vector<std::pair<uint32_t, MdlBytes>> more = {}) {
    s.bones[0].flags |= uint32_t(s.actionPoints.size()) << 8;
    HModel model = Create(id, s, Geometry(), flags, std::move(more));
    SetMaterials(Object(model)->m_geom, 1);
    Rebuild(model);
    EXPECT_EQ(ModelIsLoaded(model), 1u);
    return model;
  }
  HModel Built(uint32_t id) { return Built(id, Skeleton()); }
  // A model with one cloud of group 0 and, when asked, one emitter on action
  // point 0, built again with its world slots.
  static HModel CloudModel(HModel model, bool emitter) {
    CModel* m = ModelFromHandle(model);
    CModelGeometry* g = m->m_geom;
    std::array<uint32_t, 22> cloud = MdlTestCloud();
    g->m_clouds = {cloud};
    g->m_cloudCount = 1;
    g->m_cloudEmitters.clear();
    g->m_emitterCloud.clear();
    g->m_emitterIndex.clear();
    if (emitter) {
      std::array<uint32_t, 20> e = {};
      e[MDL_EMITTER_WORD_PERIOD] = MdlTestBits(0.001f);
      e[18] = MdlTestBits(1.0f);
      e[19] = MdlTestBits(2.0f);
      g->m_cloudEmitters = {e};
      g->m_emitterCloud = {0};
      g->m_emitterIndex = {0};
    }
    MdlGeometryUpdateWorldSlotCount(g);
    Rebuild(model);
    return model;
  }
};

// ------------------------------------------------------------------ clouds

TEST_F(MdlModelEffectsTest, CloudsStepOnceFiveMillisecondsHaveGathered) {
  MdlTestExpandedSkeleton s = Skeleton();
  s.actionPoints.push_back(MdlTestActionPoint(1));
  HModel model = Built(0x700, s);
  CloudModel(model, false);
  CModel* m = Object(model);
  ASSERT_EQ(m->m_clouds.size(), 1u);
  CGrCloud* cloud = GrCloudFromHandle(m->m_clouds[0]);
  GrCloudParticle p{};
  p.lifetime = 10;
  p.inverseMass = 1;
  cloud->Particles().Add(p);
  // Two renders 3 ms apart: the first gathers (and reports the cloud alive),
  // the second steps once with 6 ms.
  ModelUpdateEffects(m, 300, 0);
  EXPECT_EQ(cloud->Particles()[0].age, 0.0f);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_CLOUDS_ALIVE);
  ModelUpdateEffects(m, 300, 0);
  EXPECT_FLOAT_EQ(cloud->Particles()[0].age, 0.006f);
  EXPECT_EQ(m->m_particleTime, 0);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_CLOUDS_ALIVE);
  // A particle past its life goes, and the flag with it.
  cloud->Particles()[0].age = 20;
  ModelUpdateEffects(m, 500, 0);
  EXPECT_EQ(cloud->Particles().Count(), 0u);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_CLOUDS_ALIVE);
}

TEST_F(MdlModelEffectsTest, EmittersRunWhileTheCloudEmitsAndTheirPointIsEnabled) {
  struct Case {
    int32_t emitting, enabled;
    bool emits;
  };
  for (const Case& c : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.emitting << " " << c.enabled);
    MdlTestExpandedSkeleton s = Skeleton();
    s.actionPoints.push_back(MdlTestActionPoint(1));
    HModel model = Built(0x701, s);
    CloudModel(model, true);
    CModel* m = Object(model);
    ASSERT_EQ(m->m_clouds.size(), 1u);
    MdlCloudEmitting(m)[0] = c.emitting;
    m->m_actionPoints[0].enabled = c.enabled;
    EXPECT_EQ(ModelUpdateClouds(m, 1000), c.emits);
    EXPECT_EQ(GrCloudFromHandle(m->m_clouds[0])->Particles().Count() != 0, c.emits);
    // Stopped emitters no longer keep the cloud alive.
    ModelStopParticles(model, 0);
    GrCloudFromHandle(m->m_clouds[0])->Particles().Clear();
    EXPECT_FALSE(ModelUpdateClouds(m, 1000));
  }
}

// ------------------------------------------------------------------ cloth

TEST_F(MdlModelEffectsTest, ClothAccelerationIsWindOverMassPlusGravityTimesMass) {
  struct Case {
    std::array<float, 3> wind;
    float mass;
    std::array<float, 3> want;
  };
  for (const Case& c :
       {Case{{0, 0, 0}, 0.5f, {0, 0, 490}}, Case{{10, -20, 4}, 2, {5, -10, 1962}}}) {
    float a[3];
    ModelClothAcceleration(c.wind.data(), c.mass, a);
    EXPECT_EQ((std::array<float, 3>{a[0], a[1], a[2]}), c.want);
  }
  const float wind[3] = {1, 2, 3};
  ModelSetClothWind(wind);
  float back[3];
  ModelGetClothWind(back);
  EXPECT_EQ(memcmp(back, wind, sizeof(wind)), 0);
}

// A model file with a geoset and a two-level cloth, both of material 0.
HModel ClothModel(MdlModelEffectsTest* t, uint32_t id, std::vector<HandleRec*>* handles) {
  MdlTestExpandedGeometry g = MdlModelFixture::Geometry();
  MdlTestCloth cloth;
  cloth.words0 = {1};
  cloth.words1 = {0};
  cloth.vertexWords = {0};
  cloth.vertexCount = 4;
  cloth.lockCount = 1;
  cloth.mass = 0.5f;
  cloth.rigidness = 3;
  cloth.springs1 = {{{0, 1}}, {{1, 2}}, {{2, 3}}};
  cloth.springs2 = {{{0, 2}}};
  cloth.vertices2 = 3;
  cloth.indices2 = {0, 1, 2};
  g.cloths = {cloth, cloth};
  MdlBytes geometry = MdlTestBuildOneMaterialGeometry(g);
  wchar texture[FILE_ID_MAX_PATH];
  FileIdToPath(0x900, texture);
  MdlModelFixture::WriteStream(
      id, MDL_STREAM_EXPANDED,
      MdlModelFixture::Image(
          geometry, MdlModelFixture::Build(MdlModelFixture::Skeleton()),
          {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}}));
  HModel model = ModelCreate(MdlModelFixture::IdPath(id).c_str(), kOrigin, 0, nullptr);
  handles->push_back(model);
  (void)t;
  return model;
}

TEST_F(MdlModelEffectsTest, ClothsFollowTheLevelOfDetailOnceEachWay) {
  HModel model = ClothModel(this, 0x710, &m_handles);
  CModel* m = Object(model);
  ASSERT_EQ(ModelIsLoaded(model), 1u);
  ASSERT_EQ(m->m_cloths.size(), 2u);
  auto lods = [m]() {
    return std::array<uint32_t, 2>{GrClothFromHandle(m->m_cloths[0])->GetLod(),
                                   GrClothFromHandle(m->m_cloths[1])->GetLod()};
  };
  m->m_detailState = 1;
  ModelUpdateCloths(m, 1000, 0);
  EXPECT_EQ(lods(), (std::array<uint32_t, 2>{0, 0}));
  EXPECT_FALSE(m->m_detailState & MODEL_DETAIL_CLOTH_REDUCED);
  // Level 2: every cloth reduced, once.
  m->m_detailState = 2;
  ModelUpdateCloths(m, 1000, 0);
  EXPECT_EQ(lods(), (std::array<uint32_t, 2>{1, 1}));
  EXPECT_TRUE(m->m_detailState & MODEL_DETAIL_CLOTH_REDUCED);
  GrClothSetLod(m->m_cloths[0], 0);  // a second switch would show
  ModelUpdateCloths(m, 1000, 0);
  EXPECT_EQ(lods(), (std::array<uint32_t, 2>{0, 1}));
  // Back to level 1, once; render flag 0x2 keeps the mode as it is.
  GrClothSetLod(m->m_cloths[0], 1);
  m->m_detailState = 1 | MODEL_DETAIL_CLOTH_REDUCED;
  ModelUpdateCloths(m, 1000, MODEL_RENDER_KEEP_DETAIL);
  EXPECT_EQ(lods(), (std::array<uint32_t, 2>{1, 1}));
  ModelUpdateCloths(m, 1000, 0);
  EXPECT_EQ(lods(), (std::array<uint32_t, 2>{0, 0}));
  EXPECT_FALSE(m->m_detailState & MODEL_DETAIL_CLOTH_REDUCED);
  GrClothSetLod(m->m_cloths[1], 1);
  ModelUpdateCloths(m, 1000, 0);
  EXPECT_EQ(lods(), (std::array<uint32_t, 2>{0, 1}));
}

// ------------------------------------------------------------------ sounds

// A skeleton with one looping sequence of 1 s and sound events at 0.1 s and
// 0.9 s of it (offset (3, 4, 5)), plus the file-id sound name.
MdlTestExpandedSkeleton SoundSkeleton(std::vector<std::pair<uint32_t, MdlBytes>>* more,
                                      std::u16string* name) {
  MdlTestExpandedSkeleton s = MdlModelFixture::Skeleton();
  s.sequences[0].start = 0;
  s.sequences[0].end = 100000;
  MdlTestSound early, late;
  early.time = 10000;
  late.time = 90000;
  for (MdlTestSound* e : {&early, &late}) {
    e->distance = 2.5f;
    e->offset[0] = 3;
    e->offset[1] = 4;
    e->offset[2] = 5;
  }
  s.sounds = {early, late};
  wchar sound[FILE_ID_MAX_PATH];
  FileIdToPath(0x777, sound);
  *name = sound;
  more->push_back({MDL_CHUNK_SOUNDS, MdlTestBuildStringList({*name})});
  return s;
}

TEST_F(MdlModelEffectsTest, SoundEventsFireOncePerPassAcrossTheLoopPoint) {
  struct Case {
    uint32_t createFlags, soundFlags;
  };
  uint32_t id = 0x720;
  for (const Case& c : {Case{0, 0x801}, Case{MODEL_CREATE_SOUND_FLAG, 0x2801}}) {
    SCOPED_TRACE(c.soundFlags);
    std::vector<std::pair<uint32_t, MdlBytes>> more;
    std::u16string name;
    MdlTestExpandedSkeleton s = SoundSkeleton(&more, &name);
    HModel model = Built(id++, s, c.createFlags, more);
    CModel* m = Object(model);
    const float position[3] = {100, 0, 0};
    ModelSetPositionOnly(model, position);
    ModelSetSoundParam(model, 9, 1);
    ModelSetSoundParam(model, 2, -3);
    MdlSndFakeReset();
    m->m_main = {0, 0, &m->m_skel->m_sequences[0]};
    // [0, 50000): the early event.
    ModelAdvanceSequences(m, 50000);
    ASSERT_EQ(MdlSndFakeSounds().size(), 1u);
    // [50000, 100000) and [0, 20000) across the loop point: late, then early.
    ModelAdvanceSequences(m, 70000);
    ASSERT_EQ(MdlSndFakeSounds().size(), 3u);
    EXPECT_EQ(m->m_main.time, 20000);
    // Within [20000, 80000) nothing.
    ModelAdvanceSequences(m, 60000);
    EXPECT_EQ(MdlSndFakeSounds().size(), 3u);
    for (const MdlFakeSound& p : MdlSndFakeSounds()) {
      EXPECT_EQ(p.path, name);
      EXPECT_EQ(p.flags, c.soundFlags);
      EXPECT_EQ(p.position, (std::array<float, 3>{103, 4, 5}));
      EXPECT_EQ(p.range, 2.5f);
      // Every parameter, in key order.
      EXPECT_EQ(p.params, (std::vector<std::array<uint32_t, 2>>{{2, uint32_t(-3)}, {9, 1}}));
    }
    EXPECT_EQ(m->m_eventSounds.size(), 3u);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_SOUNDS);
  }
}

TEST_F(MdlModelEffectsTest, SoundEventsStartNothingWithFlag4OrWhenNoSoundStarts) {
  std::vector<std::pair<uint32_t, MdlBytes>> more;
  std::u16string name;
  MdlTestExpandedSkeleton s = SoundSkeleton(&more, &name);
  HModel quiet = Built(0x728, s, MODEL_CREATE_NO_SOUNDS, more);
  CModel* q = Object(quiet);
  MdlEffectsSoundEvents(q, &q->m_skel->m_sequences[0], 0, 100000);
  EXPECT_TRUE(MdlSndFakeSounds().empty());
  // A sound that cannot start leaves no entry.
  HModel model = Built(0x729, s, 0, more);
  CModel* m = Object(model);
  MdlSndFakeSetFailing(true);
  MdlEffectsSoundEvents(m, &m->m_skel->m_sequences[0], 0, 100000);
  EXPECT_EQ(MdlSndFakeSounds().size(), 2u);
  EXPECT_TRUE(m->m_eventSounds.empty());
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_SOUNDS);
  // A record of another skeleton (not the model's own) has no events here.
  MdlSndFakeSetFailing(false);
  const MdlSequence other = m->m_skel->m_sequences[0];
  MdlEffectsSoundEvents(m, &other, 0, 100000);
  EXPECT_EQ(MdlSndFakeSounds().size(), 2u);
}

TEST_F(MdlModelEffectsTest, SoundsThatEndLeaveTheirListsAndTheFlagFollowsWhatRemains) {
  std::vector<std::pair<uint32_t, MdlBytes>> more;
  std::u16string name;
  MdlTestExpandedSkeleton s = SoundSkeleton(&more, &name);
  MdlTestSound ambient;  // beyond the sequences: started by the build
  ambient.sequence = 1;
  ambient.offset[2] = 7;
  s.sounds.push_back(ambient);
  HModel model = Built(0x730, s, 0, more);
  CModel* m = Object(model);
  ASSERT_EQ(m->m_ambientSounds.size(), 1u);
  const size_t ambientIndex = MdlSndFakeSounds().size() - 1;
  MdlEffectsSoundEvents(m, &m->m_skel->m_sequences[0], 0, 100000);
  ASSERT_EQ(m->m_eventSounds.size(), 2u);
  const size_t first = MdlSndFakeSounds().size() - 2;
  // Every sound moves with the model.
  const float position[3] = {0, 50, 0};
  ModelSetPositionOnly(model, position);
  ModelMoveSounds(m);
  for (size_t i : {first, first + 1})
    EXPECT_EQ(MdlSndFakeSounds()[i].moves, (std::vector<std::array<float, 3>>{{3, 54, 5}}));
  EXPECT_EQ(MdlSndFakeSounds()[ambientIndex].moves,
            (std::vector<std::array<float, 3>>{{0, 50, 7}}));
  // The first event sound ends: it is closed, the other takes its place.
  MdlSndFakeEnd(first);
  ModelMoveSounds(m);
  EXPECT_TRUE(MdlSndFakeSounds()[first].closed);
  ASSERT_EQ(m->m_eventSounds.size(), 1u);
  ASSERT_EQ(m->m_eventPositions.size(), 1u);
  EXPECT_EQ(MdlSndFakeSounds()[first + 1].moves.size(), 2u);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_SOUNDS);
  // Both event sounds gone: the ambient one keeps the flag.
  MdlSndFakeEnd(first + 1);
  ModelMoveSounds(m);
  EXPECT_TRUE(m->m_eventSounds.empty());
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_SOUNDS);
  EXPECT_EQ(m->m_ambientSounds.size(), 1u);
  // The ambient one ends too.
  MdlSndFakeEnd(ambientIndex);
  ModelMoveSounds(m);
  EXPECT_TRUE(m->m_ambientSounds.empty());
  EXPECT_TRUE(m->m_ambientPositions.empty());
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_SOUNDS);
  EXPECT_EQ(MdlSndFakeOpenCount(), 0u);
}

TEST_F(MdlModelEffectsTest, SoundParametersStaySortedAndReachLiveSoundsOnlyOnChange) {
  std::vector<std::pair<uint32_t, MdlBytes>> more;
  std::u16string name;
  MdlTestExpandedSkeleton s = SoundSkeleton(&more, &name);
  HModel model = Built(0x738, s, 0, more);
  CModel* m = Object(model);
  MdlEffectsSoundEvents(m, &m->m_skel->m_sequences[0], 0, 20000);
  ASSERT_EQ(m->m_eventSounds.size(), 1u);
  ModelSetSoundParam(model, 5, 50);
  ModelSetSoundParam(model, 1, 10);
  ModelSetSoundParam(model, 5, 50);  // unchanged: nothing sent
  ModelSetSoundParam(model, 3, 30);
  ModelSetSoundParam(model, 1, 11);
  EXPECT_EQ(m->m_soundParams, (std::vector<std::array<uint32_t, 2>>{{1, 11}, {3, 30}, {5, 50}}));
  EXPECT_EQ(MdlSndFakeSounds().back().params,
            (std::vector<std::array<uint32_t, 2>>{{5, 50}, {1, 10}, {3, 30}, {1, 11}}));
}

// ------------------------------------------------------------------ attachments

TEST_F(MdlModelEffectsTest, AttachmentEventsLinkOneModelEachPerPass) {
  // The attached file: link id 0x55, built on its second creation.
  constexpr uint32_t kChild = 0x741;
  {
    MdlTestExpandedSkeleton s = Skeleton();
    s.linkId = 0x55;
    s.sequences[0].end = 500000;
    Create(kChild, s, Geometry());
    SetMaterials(Object(m_handles.back())->m_geom, 1);
  }
  // The parent: a 5-s loop with events at 2 s and 4 s, one at 3 s that names
  // a file the name check refuses and one at 1 s with a skip word.
  MdlTestExpandedSkeleton s = Skeleton();
  s.sequences[0].end = 500000;
  s.actionPoints.push_back(MdlTestActionPoint(0x55));
  s.attachments = {{100000, 1, 0}, {200000, 0, 0}, {300000, 0, 1}, {400000, 0, 0}};
  HModel model = Built(
      0x740, s, 0,
      {{MDL_CHUNK_ATTACHMENTS, MdlTestBuildStringList({IdPath(kChild), u"..\\..\\outside.mdl"})}});
  CModel* m = Object(model);
  m->m_main = {0, 0, &m->m_skel->m_sequences[0]};
  std::vector<CModel*>& linked = m->m_actionPoints[0].children;
  ModelAdvanceSequences(m, 300000);
  ASSERT_EQ(linked.size(), 1u);
  ModelAdvanceSequences(m, 150000);
  ASSERT_EQ(linked.size(), 2u);
  // The next pass through the loop point: both again.
  ModelAdvanceSequences(m, 500000);
  ASSERT_EQ(linked.size(), 4u);
  for (CModel* child : linked) {
    EXPECT_TRUE(child->m_flags & MODEL_FLAG_ONE_SHOT);
    EXPECT_EQ(child->RefCount(), 1);  // the link's: the creating handle is closed
  }
}

// A file whose attachment event names the file itself: each model it makes
// makes another, so the chain ends at the depth limit.
TEST_F(MdlModelEffectsTest, SelfAttachingFileStopsAtTheDepthLimit) {
  constexpr uint32_t kSelf = 0x760;
  MdlTestExpandedSkeleton s = Skeleton();
  s.linkId = 0x55;
  s.sequences[0].end = 500000;
  s.actionPoints.push_back(MdlTestActionPoint(0x55));
  s.attachments = {{100000, 0, 0}, {120000, 0, 0}};
  HModel model = Built(kSelf, s, 0, {{MDL_CHUNK_ATTACHMENTS, MdlTestBuildStringList({IdPath(kSelf)})}});
  CModel* m = Object(model);
  m->m_main = {0, 0, &m->m_skel->m_sequences[0]};
  const uint32_t before = MdlEffectsAttachedModels();
  CModel* at = m;
  for (unsigned depth = 0; depth < MODEL_MAX_ATTACHMENT_DEPTH; ++depth) {
    ASSERT_EQ(at->m_attachmentDepth, depth);
    at->m_main = {0, 0, &at->m_skel->m_sequences[0]};
    ModelAdvanceSequences(at, 150000);
    ASSERT_EQ(at->m_actionPoints[0].children.size(), 2u) << "depth " << depth;
    at = at->m_actionPoints[0].children[0];
  }
  EXPECT_EQ(at->m_attachmentDepth, MODEL_MAX_ATTACHMENT_DEPTH);
  at->m_main = {0, 0, &at->m_skel->m_sequences[0]};
  ModelAdvanceSequences(at, 150000);
  EXPECT_TRUE(at->m_actionPoints[0].children.empty());
  EXPECT_EQ(MdlEffectsAttachedModels(), before + 2 * MODEL_MAX_ATTACHMENT_DEPTH);
  // The models go with the one that made the first: the count with them.
  CloseModels();
  EXPECT_EQ(MdlEffectsAttachedModels(), before);
}

// Events that would make more models than the limit make models up to it;
// the count falls as they go.
TEST_F(MdlModelEffectsTest, AttachmentEventsStopAtTheLiveModelLimit) {
  constexpr uint32_t kChild = 0x761;
  {
    MdlTestExpandedSkeleton s = Skeleton();
    s.linkId = 0x55;
    Create(kChild, s, Geometry());
    SetMaterials(Object(m_handles.back())->m_geom, 1);
  }
  MdlTestExpandedSkeleton s = Skeleton();
  s.sequences[0].end = 500000;
  s.actionPoints.push_back(MdlTestActionPoint(0x55));
  const uint32_t events = MODEL_MAX_ATTACHED_MODELS + 40;
  for (uint32_t i = 0; i < events; ++i) s.attachments.push_back({int32_t(1000 + 1000 * i), 0, 0});
  HModel model = Built(0x762, s, 0, {{MDL_CHUNK_ATTACHMENTS, MdlTestBuildStringList({IdPath(kChild)})}});
  CModel* m = Object(model);
  m->m_main = {0, 0, &m->m_skel->m_sequences[0]};
  const uint32_t before = MdlEffectsAttachedModels();
  ASSERT_EQ(before, 0u);
  ModelAdvanceSequences(m, 400000);
  EXPECT_EQ(m->m_actionPoints[0].children.size(), MODEL_MAX_ATTACHED_MODELS);
  EXPECT_EQ(MdlEffectsAttachedModels(), MODEL_MAX_ATTACHED_MODELS);
  CloseModels();
  EXPECT_EQ(MdlEffectsAttachedModels(), 0u);
}

TEST_F(MdlModelEffectsTest, PlainPathModelsFindEventFilesBesideThemselves) {
  // child.mdl beside the parent; the parent names it and a sound relatively.
  MdlTestExpandedSkeleton c = Skeleton();
  c.linkId = 0x55;
  MdlTestExpandedGeometry g = Geometry();
  const std::u16string childPath = WriteFile("child.mdl", Image(Build(g), Build(c)));
  {
    HModel first = ModelCreate(childPath.c_str(), kOrigin, 0, nullptr);
    SetMaterials(Object(first)->m_geom, 1);
    m_handles.push_back(first);
  }
  MdlTestExpandedSkeleton s = Skeleton();
  s.bones[0].flags |= 1 << 8;
  s.actionPoints.push_back(MdlTestActionPoint(0x55));
  MdlTestSound event;
  event.time = 10000;
  s.sounds = {event};
  s.attachments = {{20000, 0, 0}};
  const std::u16string path = WriteFile(
      "parent.mdl", Image(Build(g), Build(s),
                          {{MDL_CHUNK_SOUNDS, MdlTestBuildStringList({u"step.wav"})},
                           {MDL_CHUNK_ATTACHMENTS, MdlTestBuildStringList({u"child.mdl"})}}));
  HModel model = ModelCreate(path.c_str(), kOrigin, 0, nullptr);
  m_handles.push_back(model);
  CModel* m = Object(model);
  SetMaterials(m->m_geom, 1);
  Rebuild(model);
  ASSERT_EQ(ModelIsLoaded(model), 1u);
  m->m_main = {0, 0, &m->m_skel->m_sequences[0]};
  ModelAdvanceSequences(m, 30000);
  ASSERT_EQ(MdlSndFakeSounds().size(), 1u);
  const std::u16string played = MdlSndFakeSounds()[0].path;
  const std::u16string folder = TestWidePath(m_dir);
  EXPECT_EQ(played.size(), folder.size() + 1 + 8);
  EXPECT_EQ(played.substr(played.size() - 8), u"step.wav");
  ASSERT_EQ(m->m_actionPoints[0].children.size(), 1u);
  EXPECT_EQ(m->m_actionPoints[0].children[0]->m_geom, Object(m_handles[0])->m_geom);
}

// ------------------------------------------------------------------ particles

TEST_F(MdlModelEffectsTest, StopParticlesReturnsTheLongestLifeBelowTheModel) {
  HModel model = Built(0x750);
  CModel* m = Object(model);
  EXPECT_EQ(ModelStopParticles(model, 0), 0.0f);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_PARTICLES_STOPPED);
  // A child with a cloud whose particle has 1.5 s left, linked at a point.
  MdlTestExpandedSkeleton s = Skeleton();
  s.actionPoints.push_back(MdlTestActionPoint(0x66));
  HModel parent = Built(0x751, s);
  HModel child = Built(0x752);
  CloudModel(child, false);
  CModel* c = Object(child);
  ASSERT_EQ(c->m_clouds.size(), 1u);
  GrCloudParticle p{};
  p.lifetime = 2;
  p.age = 0.5f;
  GrCloudFromHandle(c->m_clouds[0])->Particles().Add(p);
  ModelLink(parent, 0x66, child, MODEL_LINK_OWN_SEQUENCE);
  EXPECT_EQ(ModelStopParticles(parent, 1), 1.5f);
  EXPECT_TRUE(Object(parent)->m_flags & MODEL_FLAG_PARTICLES_STOPPED);
  EXPECT_TRUE(c->m_flags & MODEL_FLAG_PARTICLES_STOPPED);
  ModelUnlink(parent, 0x66, child);
}

TEST_F(MdlModelEffectsTest, StopParticlesEndsOnModelsLinkedBelowEachOther) {
  // Two models each linked at the other's point: the walk stops at its depth
  // bound instead of recursing without end.
  MdlTestExpandedSkeleton s = Skeleton();
  s.actionPoints.push_back(MdlTestActionPoint(0x66));
  HModel a = Built(0x753, s);
  HModel b = Built(0x754, s);
  ModelLink(a, 0x66, b, MODEL_LINK_OWN_SEQUENCE);
  ModelLink(b, 0x66, a, MODEL_LINK_OWN_SEQUENCE);
  EXPECT_EQ(ModelStopParticles(a, 1), 0.0f);
  EXPECT_TRUE(Object(b)->m_flags & MODEL_FLAG_PARTICLES_STOPPED);
  ModelUnlink(b, 0x66, a);
  ModelUnlink(a, 0x66, b);
}

// ------------------------------------------------------------------ streaks

TEST_F(MdlModelEffectsTest, StreaksRunBetweenTheirPointsInTheirSlotAndTakeTrackColours) {
  MdlTestExpandedSkeleton s = Skeleton();
  s.actionPoints = {MdlTestActionPoint(1), MdlTestActionPoint(2)};
  HModel model = Built(0x780, s);
  CModel* m = Object(model);
  CModelGeometry* g = m->m_geom;
  CModelSkeleton* skel = m->m_skel;
  // Colour track 9: alpha 0x80, red 0 at 0 and 0xFF at 1 s.
  const uint32_t at = uint32_t(skel->m_words.size());
  skel->m_words.insert(skel->m_words.end(), {0, 100000, 0x80000000u, 0x80FF0000u});
  skel->m_colourTracks.push_back(MdlKeyBlock{9, 2, at, at + 2});
  g->m_streaks = {{0, 0, 0, 0}};
  g->m_streakCount = 1;
  std::array<uint32_t, 21> e = {};
  e[0] = 0x8;  // the colour follows the sequence
  e[3] = 0;
  e[4] = 1;
  e[17] = MdlTestBits(1.0f);
  e[18] = MdlTestBits(0.1f);
  e[19] = MdlTestBits(1.0f);
  e[20] = 9;
  g->m_streakEmitters = {e};
  Rebuild(model);
  ASSERT_EQ(m->m_streaks.size(), 1u);
  ASSERT_EQ(m->m_streakStates[0][MDL_STREAK_STATE_ROW], 1u);
  // Slot 0 is a translation by (10, 0, 0): the ends arrive in its space.
  GrTransformLoadIdentity(2);
  GrTransformTranslate(2, Vec3{10, 0, 0});
  GrModelSetWorldTransform(m->m_grModel, 0);
  for (unsigned k = 0; k < 3; ++k) {
    m->m_actionPoints[0].position[k] = float(1 + k);
    m->m_actionPoints[1].position[k] = float(4 + k);
  }
  m->m_main = {MODEL_PLAY_FROZEN, 50000, &skel->m_sequences[0]};
  const uint32_t pushes = GrTransformGetPushIndexForTest(2);
  ModelUpdateStreaks(m, 1000);
  EXPECT_EQ(GrTransformGetPushIndexForTest(2), pushes);
  const GrStreakEmitter& emitter = GrStreakFromHandle(m->m_streaks[0])->Emitter(0);
  EXPECT_EQ(emitter.lastA.x, -9.0f);
  EXPECT_EQ(emitter.lastA.z, 3.0f);
  EXPECT_EQ(emitter.lastB.x, -6.0f);
  EXPECT_EQ(emitter.color, 0x807F0000u);
  // Without flag 0x8 the colour loops on the clock: 1.5 s is 0.5 s into it.
  g->m_streakEmitters[0][0] = 0;
  m->m_main.time = 0;
  const int64_t clock = ModelGetClock();
  ModelSetClockForTest(150000);
  ModelUpdateStreaks(m, 1000);
  ModelSetClockForTest(clock);
  EXPECT_EQ(emitter.color, 0x807F0000u);
}

// ------------------------------------------------------------------ lights

TEST_F(MdlModelEffectsTest, LightAnimationsSetColourAndOnlyNonZeroOmniDistances) {
  HModel model = Built(0x760);
  CModel* m = Object(model);
  CModelGeometry* g = m->m_geom;
  auto light = [](uint8_t type, float d1, float d2) {
    std::array<uint32_t, 7> r = {};
    r[0] = type | 0x40302000u;  // colour (0x20, 0x30, 0x40)
    r[1] = MdlTestBits(2.0f);
    r[2] = MdlTestBits(d1);
    r[3] = MdlTestBits(d2);
    return r;
  };
  // Omni with second distance 0; directional; omni with distances.
  g->m_lights = {light(0, 10, 0), light(1, 0, 0), light(0, 10, 20)};
  g->m_words.clear();
  g->m_bytes.clear();
  auto words = [g](std::vector<uint32_t> w) {
    const uint32_t at = uint32_t(g->m_words.size());
    g->m_words.insert(g->m_words.end(), w.begin(), w.end());
    return at;
  };
  // Light 1: colour keys (0, 0, 0) at 0 and (100, 200, 255) at 100000; no
  // distance keys, so its zero second distance is never set.
  MdlLightAnim a{};
  a.lightId = 1;
  a.counts[0] = 2;
  a.times[0] = words({0, 100000});
  a.colours = 0;
  g->m_bytes = {0, 0, 0, 100, 200, 255};
  // Light 2 (directional): second-distance keys that would be distances.
  MdlLightAnim b{};
  b.lightId = 2;
  b.counts[3] = 2;
  b.times[3] = words({0, 100000});
  b.values[2] = words({MdlTestBits(5.0f), MdlTestBits(9.0f)});
  // Light 3: intensity and first-distance keys.
  MdlLightAnim c{};
  c.lightId = 3;
  c.counts[1] = 2;
  c.times[1] = words({0, 100000});
  c.values[0] = words({MdlTestBits(1.0f), MdlTestBits(3.0f)});
  c.counts[2] = 2;
  c.times[2] = words({0, 100000});
  c.values[1] = words({MdlTestBits(4.0f), MdlTestBits(8.0f)});
  g->m_lightAnims = {a, b, c};
  MdlGeometryUpdateWorldSlotCount(Object(model)->m_geom);
  Rebuild(model);
  ASSERT_EQ(m->m_lights.size(), 3u);
  m->m_main = {MODEL_PLAY_FROZEN, 50000, &m->m_skel->m_sequences[0]};
  ModelUpdateLights(m);
  const CGrLight* l0 = GrLightFromHandle(m->m_lights[0]);
  // trunc(0 + 0.5 * 100) / 255 etc., times intensity 2.
  EXPECT_FLOAT_EQ(l0->m_color.x, 2 * 50 / 255.0f);
  EXPECT_FLOAT_EQ(l0->m_color.y, 2 * 100 / 255.0f);
  EXPECT_FLOAT_EQ(l0->m_color.z, 2 * 127 / 255.0f);
  EXPECT_EQ(l0->m_far, UNATTENUATING_NEAR_DIST);
  EXPECT_EQ(GrLightFromHandle(m->m_lights[1])->m_far, UNATTENUATING_NEAR_DIST);
  const CGrLight* l2 = GrLightFromHandle(m->m_lights[2]);
  EXPECT_FLOAT_EQ(l2->m_color.x, 2 * 0x20 / 255.0f);
  EXPECT_EQ(l2->m_near, 6.0f);
  EXPECT_EQ(l2->m_far, 20.0f);
}

// ------------------------------------------------------------------ lightning

TEST_F(MdlModelEffectsTest, LightningEndsFollowTheirActionPointsAndEnabledStates) {
  MdlTestExpandedSkeleton s = Skeleton();
  s.actionPoints = {MdlTestActionPoint(1), MdlTestActionPoint(2)};
  HModel model = Built(0x770, s);
  CModel* m = Object(model);
  CModelGeometry* g = m->m_geom;
  MdlLightning l{};
  l.words[2] = MdlTestBits(1.0f);
  l.words[3] = MdlTestBits(1.0f);
  l.words[5] = 2;
  l.words[10] = 2;
  l.words[11] = 1;
  g->m_lightnings = {l};
  // Source 0 on point 0, source 1 on point 1, the target on point 1.
  std::array<uint32_t, 6> source = {};
  source[4] = 1;  // target mask
  source[5] = 0;
  std::array<uint32_t, 6> second = source;
  second[5] = 1;
  g->m_lightningSources = {source, second};
  std::array<uint32_t, 4> target = {};
  target[3] = 1;
  g->m_lightningTargets = {target};
  g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_ROOT_GROUP;
  MdlGeometryUpdateWorldSlotCount(Object(model)->m_geom);
  Rebuild(model);
  ASSERT_EQ(m->m_lightnings.size(), 1u);
  m->m_actionPoints[0].position[0] = 1;
  m->m_actionPoints[0].position[1] = 2;
  m->m_actionPoints[0].position[2] = 3;
  m->m_actionPoints[0].enabled = 0;
  // Point 1 keeps the position of a point no pose reached: not used.
  GrTransformLoadIdentity(2);
  ModelUpdateLightnings(m, 100000);
  CGrLightning* gl = GrLightningFromHandle(m->m_lightnings[0]);
  ASSERT_EQ(gl->Sources().Count(), 2u);
  auto position = [gl](uint32_t i) {
    const Vec3& p = gl->Sources()[i].end.position;
    return std::array<float, 3>{p.x, p.y, p.z};
  };
  EXPECT_EQ(position(0), (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(position(1), (std::array<float, 3>{0, 0, 0}));
  // Neither source fires: one is disabled, the other's point has no place.
  EXPECT_EQ(gl->Bolts().Count(), 0u);
  // Placed and enabled: bolts fly.
  m->m_actionPoints[0].enabled = 1;
  m->m_actionPoints[1].position[0] = 4;
  m->m_actionPoints[1].position[1] = 5;
  m->m_actionPoints[1].position[2] = 6;
  ModelUpdateLightnings(m, 10000);
  EXPECT_EQ(position(1), (std::array<float, 3>{4, 5, 6}));
  EXPECT_NE(gl->Bolts().Count(), 0u);
  // Flag 0x2: the ends sit at the model's lightning positions.
  g->m_lightnings[0].words[0] = 0x2;
  m->m_params[1][0] = 7;
  m->m_params[1][1] = 8;
  m->m_params[1][2] = 9;
  ModelUpdateLightnings(m, 0);
  EXPECT_EQ(position(0), (std::array<float, 3>{7, 8, 9}));
  EXPECT_EQ(position(1), (std::array<float, 3>{7, 8, 9}));
}

}  // namespace

// ------------------------------------------------------------------ fuzz seeds

namespace {

// The image of the seeds: two bones (the second carries the action point of
// the file's own link id), a looping and a short sequence, a deformer on the
// second bone, two sound events and an ambient sound, attachment events naming
// the file itself (file id 0x123), a geoset and a two-level cloth.
MdlBytes AnimSeedImage() {
  MdlTestExpandedSkeleton s;
  s.bones.resize(2);
  s.bones[1].flags = 1 | (1 << 8);
  s.bones[1].rotationTimes = {0, 50000};
  s.bones[1].rotations = {{0, 0, 0, 1}, {0, 0, 1, 0}};
  s.finalPops = 1;
  s.linkId = 0x55;
  s.actionPoints.push_back(MdlTestActionPoint(0x55));
  s.sequences.resize(2);
  s.sequences[0].id = 1;
  s.sequences[1].id = 2;
  s.sequences[1].end = 50000;
  MdlTestDeformer d;
  d.sequenceId = 2;
  d.bones = {2};
  s.deformers = {d};
  MdlTestSound early, late, ambient;
  early.time = 10000;
  late.time = 90000;
  ambient.sequence = 2;
  s.sounds = {early, late, ambient};
  s.attachments = {{50000, 0, 0}, {70000, 1, 0}};
  MdlTestExpandedGeometry g = MdlModelFixture::Geometry();
  MdlTestCloth cloth;
  cloth.words0 = {1};
  cloth.words1 = {0};
  cloth.vertexWords = {0};
  cloth.vertexCount = 4;
  cloth.springs1 = {{{0, 1}}, {{1, 2}}, {{2, 3}}};
  cloth.springs2 = {{{0, 2}}};
  cloth.vertices2 = 3;
  cloth.indices2 = {0, 1, 2};
  g.cloths = {cloth};
  MdlBytes geometry = MdlTestBuildOneMaterialGeometry(g);
  wchar texture[FILE_ID_MAX_PATH], sound[FILE_ID_MAX_PATH], self[FILE_ID_MAX_PATH];
  FileIdToPath(0x900, texture);
  FileIdToPath(0x777, sound);
  FileIdToPath(0x123, self);
  return MdlModelFixture::Image(
      geometry, MdlModelFixture::Build(s),
      {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})},
       {MDL_CHUNK_SOUNDS, MdlTestBuildStringList({std::u16string(sound)})},
       {MDL_CHUNK_ATTACHMENTS, MdlTestBuildStringList({std::u16string(self)})}});
}

// A pass of 0.1 s with render flags 0.
const std::vector<uint8_t> kPass = {7, 1, 100, 0, 0};

}  // namespace

// The seeds' model builds, and whole passes (advance, pose, surface passes,
// effects) play it through a loop with its sounds, attachments and cloth
// while the transform stack ends where it started.
TEST_F(MdlModelEffectsTest, AnimSeedModelPlaysWholePasses) {
  WriteStream(0x123, MDL_STREAM_EXPANDED, AnimSeedImage());
  HModel model = ModelCreate(IdPath(0x123).c_str(), kOrigin, 0, nullptr);
  m_handles.push_back(model);
  ASSERT_EQ(ModelIsLoaded(model), 1u);
  CModel* m = Object(model);
  ASSERT_EQ(m->m_cloths.size(), 1u);
  ASSERT_EQ(m->m_ambientSounds.size(), 1u);
  ModelPlaySequenceIndex(model, 0, 0);
  ModelPlayDeformer(model, 2, 0.5f, 0);
  EXPECT_FALSE(m->m_deformers.empty());
  const uint32_t pushes = GrTransformGetPushIndexForTest(2);
  for (int pass = 0; pass < 12; ++pass) {
    const float weight = ModelAdvanceSequences(m, 10000);
    ModelLoadWorldTransform(m, true);
    MdlPose(m, weight);
    ModelUpdateEffects(m, 10000, 0);
    EXPECT_EQ(GrTransformGetPushIndexForTest(2), pushes);
  }
  // 1.2 s: the early sound event twice and the late one once; one attachment
  // (the other has a skip word), linked one-shot at the file's own point.
  EXPECT_EQ(m->m_eventSounds.size(), 3u);
  EXPECT_EQ(m->m_actionPoints[0].children.size(), 1u);
  EXPECT_TRUE(std::isfinite(m->m_actionPoints[0].position[0]));
}

TEST(MdlAnimFuzzSeeds, DISABLED_Write) {
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  const MdlBytes image = AnimSeedImage();
  auto write = [&](const char* name, const std::vector<std::vector<uint8_t>>& ops) {
    MdlBytes bytes(4);
    const uint32_t n = uint32_t(image.size());
    memcpy(bytes.data(), &n, 4);
    bytes.insert(bytes.end(), image.begin(), image.end());
    for (const auto& op : ops) bytes.insert(bytes.end(), op.begin(), op.end());
    FILE* file = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  };
  std::vector<std::vector<uint8_t>> loop = {{0, 0, 0}};
  for (int i = 0; i < 12; ++i) loop.push_back(kPass);
  write("loop_sounds_attachments", loop);
  write("blend_deformer", {{0, 0, 0},
                           kPass,
                           {3, 1, 200, 0},
                           kPass,
                           {2, 1, 0, 128, 64, 64, 255},
                           kPass,
                           kPass,
                           {4, 1, 128},
                           kPass,
                           {5, 1},
                           kPass});
  write("detail_place_sounds_stop", {{1, 0, 4},
                                     kPass,
                                     {8, 1},
                                     kPass,
                                     {9, 10, 0, 20, 0, 64, 5, 0},
                                     kPass,
                                     {10, 3, 7, 0},
                                     {11, 1, 10},
                                     kPass,
                                     {6, 3, 0, 0}});
}
