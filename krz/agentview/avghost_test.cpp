/*
 * Drives ghosts, the target cursor and an agent's water effect against small models written for
 * each test, and checks what becomes visible afterwards. Two clocks are stepped by hand:
 * TriggerUpdate runs the timers that end ghosts and change sequences, while GhostsUpdate recycles,
 * follows, turns and renders. A test that depends on placement or recycling must therefore run the
 * second, however far the first has gone. The three fixtures shut the ghosts down before their
 * base class is torn down. State that the C-style callbacks need is static and outlives a test, so
 * it is reset by hand.
 */
#include <cmath>
#include <cstring>

#include "engine/agent/agentpriv.h"
#include "engine/gr/grcloud.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlpreload.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avselect.h"
#include "krz/agentview/avtrigger.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/agentview/testlib/avfxtest.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

constexpr uint32_t kGhostFile = 0x5201;   // sequences 7 (0.5 s) and 9 (1 s)
constexpr uint32_t kLinkedFile = 0x5202;  // link key 0x77

// Sets up two model files: a plain one with two sequences of known length, and one whose skeleton
// carries a link key for the beam test.
class AvGhostTest : public AvFxTest {
 protected:
  void SetUp() override {
    AvFxTest::SetUp();
    WriteModel(kGhostFile, false, {{7, 0.5f}, {9, 1.0f}});
    MdlTestExpandedSkeleton s = Skeleton();
    s.linkId = 0x77;
    wchar texture[FILE_ID_MAX_PATH];
    FileIdToPath(0x900, texture);
    WriteStream(kLinkedFile, MDL_STREAM_EXPANDED,
                Image(MdlTestBuildOneMaterialGeometry(Geometry()), Build(s),
                      {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}}));
    // Archive reads complete at once unless a test holds them back.
    ModelPreloadSetReadyForTest([](HandleRec*) { return !s_holdReads; });
    // The hook above has no captures and reads this static, so a value left by an earlier test
    // would otherwise decide whether GhostCreate finds its file ready.
    s_holdReads = false;
  }
  void TearDown() override {
    // Ghosts own model references and may still have triggers queued, so they go while the fixture
    // beneath them is still up.
    GhostsShutdown();
    AvFxTest::TearDown();
  }
  // A model of the ghost file whose one particle cloud holds a particle that
  // lives `life` seconds more.
  HandleRec* ModelWithParticle(float life) {
    HandleRec* model = OpenModel(kGhostFile);
    AvFxAddParticle(Object(model), life);
    return model;
  }
  // Zero stands for a model that plays nothing, so the sequence ids compared against it must not
  // be zero.
  static uint32_t Playing(const Ghost* ghost) {
    const MdlSequence* sequence = Object(ghost->model)->m_main.sequence;
    return sequence ? sequence->id : 0;
  }
  // Runs one ghost update and drops the render list. With the default dt of 0 the ghosts are still
  // recycled and placed, but no animation time passes.
  bool Update(float dt = 0) {
    TArray<HandleRec*> models;
    return GhostsUpdate(dt, &models);
  }
  static inline bool s_holdReads = false;
  // The destroy callback is a plain function pointer without a context argument, so the ended
  // ghosts are collected in a static. A test that counts them clears it first.
  static std::vector<Ghost*> s_ended;
  static void Ended(Ghost* ghost) { s_ended.push_back(ghost); }
};
std::vector<Ghost*> AvGhostTest::s_ended;

TEST_F(AvGhostTest, ADurationOfZeroLivesExactlyTheSequencesLength) {
  Ghost* ghost = GhostCreate(kGhostFile, 7, 0, {0, 0, 0}, 0);
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(Playing(ghost), 7u);
  // Sequence 7 lasts 0.5 s: after 0.49 s the ghost is still there, after 0.51 s it is gone.
  TriggerUpdate(0.49f);
  EXPECT_EQ(GhostsGetActiveCount(), 1u);
  TriggerUpdate(0.02f);
  EXPECT_EQ(GhostsGetActiveCount(), 0u);
  // The record comes back one update after its destruction.
  Ghost* before = GhostCreate(kGhostFile, 9, INFINITY, {0, 0, 0}, 0);
  // The dead record may not be handed out yet, since a holder could still look at it. The Update
  // below moves it to the free records, and the next creation returns the same pointer.
  EXPECT_NE(before, ghost);
  Update();
  EXPECT_EQ(GhostCreate(kGhostFile, 9, INFINITY, {0, 0, 0}, 0), ghost);
  // A sequence the model lacks plays the first.
  EXPECT_EQ(Playing(GhostCreate(kGhostFile, 0x1234, INFINITY, {0, 0, 0}, 0)), 7u);
}

TEST_F(AvGhostTest, AModelStillBeingReadMakesNoGhostUnlessAskedNotToWait) {
  // With the read held back, the same call fails without GHOST_FLAG_NO_PRELOAD and succeeds with
  // it. Once the read completes, the flag is no longer needed.
  s_holdReads = true;
  EXPECT_EQ(GhostCreate(kGhostFile, 7, 1, {0, 0, 0}, 0), nullptr);
  EXPECT_NE(GhostCreate(kGhostFile, 7, 1, {0, 0, 0}, GHOST_FLAG_NO_PRELOAD), nullptr);
  s_holdReads = false;
  EXPECT_NE(GhostCreate(kGhostFile, 7, 1, {0, 0, 0}, 0), nullptr);
}

TEST_F(AvGhostTest, WithoutParticlesAGhostEndsAtOnceAndWithParticlesItFadesUntilTheLastDies) {
  s_ended.clear();
  Ghost* plain = GhostCreateFromModel(OpenModel(kGhostFile), 9, 0.2f, {0, 0, 0}, 0);
  Ghost* particles = GhostCreateFromModel(ModelWithParticle(0.5f), 9, 0.2f, {0, 0, 0}, 0);
  GhostSetDestroyCallback(plain, Ended);
  GhostSetDestroyCallback(particles, Ended);
  // Both durations run out here and both holders are told, in order of creation. The ghost without
  // particles is gone in the same step; the other merely starts to fade.
  TriggerUpdate(0.2f);
  EXPECT_EQ(s_ended, (std::vector<Ghost*>{plain, particles}));
  EXPECT_FALSE(plain->active);
  ASSERT_TRUE(particles->active);
  EXPECT_TRUE(particles->flags & GHOST_FLAG_FADING);
  // Drawn without its geosets while the particles live on.
  Update(0.01f);
  EXPECT_TRUE(Object(particles->model)->m_detailState & MODEL_DETAIL_GEOSETS_HIDDEN);
  // A second request to end it tells the holder nothing more.
  GhostDestroyAfter(particles, 0);
  // Counted from the start of the destruction, the ghost is alive after 0.49 s and gone after 0.51
  // s, on either side of the particle's remaining 0.5 s.
  TriggerUpdate(0.49f);
  EXPECT_TRUE(particles->active);
  EXPECT_EQ(s_ended.size(), 2u);
  TriggerUpdate(0.02f);
  EXPECT_FALSE(particles->active);
  EXPECT_EQ(GhostsGetActiveCount(), 0u);
}

TEST_F(AvGhostTest, AFollowingGhostWhoseAgentLosesItsViewStaysWhereItWas) {
  AvTestView* view = AddView(5, 100, 200);
  // Created at the origin on purpose: the position checked below can only come from following the
  // agent.
  Ghost* ghost = GhostCreate(kGhostFile, 9, INFINITY, {0, 0, 0}, GHOST_FLAG_CENTER_ON_BODY);
  GhostSetFollowAgent(ghost, 5);
  Update();
  // At the body centre: half the view's height above its feet (z grows down).
  EXPECT_EQ(ghost->position.x, 100);
  EXPECT_EQ(ghost->position.y, 200);
  EXPECT_EQ(ghost->position.z, view->Position().z - AV_TEST_HEIGHT / 2);
  // The model itself must have been moved too, not just the ghost's record.
  const float* placed = Object(ghost->model)->m_position;
  EXPECT_EQ(placed[0], 100);
  // The ghost still names agent 5 after this, but there is no view to take a position from, so the
  // last one has to stand.
  ManagerRemoveView(ManagerFindAgent(5));
  Update();
  EXPECT_EQ(ghost->position.x, 100);
  EXPECT_EQ(ghost->position.y, 200);
  EXPECT_TRUE(ghost->active);
}

TEST_F(AvGhostTest, AWaterEffectGhostIsFoundUntilItsDestructionIsScheduled) {
  AddView(5, 100, 200);
  Ghost* ghost = GhostCreate(kGhostFile, 9, INFINITY, {0, 0, 0}, GHOST_FLAG_WATER_EFFECT);
  GhostSetFollowAgent(ghost, 5);
  EXPECT_EQ(GhostFindWaterEffect(5), ghost);
  EXPECT_EQ(GhostFindWaterEffect(6), nullptr);
  // The ghost leaves the water-effect lookup as soon as its end is scheduled, though it lives for
  // another second. Code that looks it up in between finds none and can make a new one.
  GhostDestroyAfter(ghost, 1.0f);
  EXPECT_EQ(GhostFindWaterEffect(5), nullptr);
  EXPECT_TRUE(ghost->active);
  TriggerUpdate(1.0f);
  EXPECT_FALSE(ghost->active);
}

TEST_F(AvGhostTest, ABeamsTwoEndsReachTheModelsParameterSlotsOneAndTwo) {
  AvTestView* a = AddView(5, 100, 200);
  AvTestView* b = AddView(6, 400, -50);
  Ghost* ghost = GhostCreateFromModel(OpenModel(kLinkedFile), 9, INFINITY, {0, 0, 0}, 0);
  GhostSetFollowAgent(ghost, 5);
  GhostSetBeamTarget(ghost, 6);
  // The key comes from the model's skeleton, where SetUp put it.
  EXPECT_EQ(ghost->linkId, 0x77u);
  // Until both ends were drawn the beam sits on the source.
  Update();
  // Slot 1 still holds its zero words, so no end point has been written yet.
  EXPECT_EQ(Object(ghost->model)->m_params[1][0], 0u);
  a->SetState(IAgentView::VIEW_STATE_DRAWN, true);
  b->SetState(IAgentView::VIEW_STATE_DRAWN, true);
  Update();
  // The views have no model with the link point: their body centres.
  auto param = [&](uint32_t slot, unsigned k) {
    // The parameter slots hold 32-bit words, so the float is recovered by copying its bits; a cast
    // would convert the integer's value instead.
    float f;
    memcpy(&f, &Object(ghost->model)->m_params[slot][k], 4);
    return f;
  };
  // Serves for both ends, as the two views stand at the same height and differ in x and y alone.
  const float centre = a->Position().z - AV_TEST_HEIGHT / 2;
  EXPECT_EQ(param(1, 0), 100);
  EXPECT_EQ(param(1, 1), 200);
  EXPECT_EQ(param(1, 2), centre);
  EXPECT_EQ(param(1, 3), 0);
  EXPECT_EQ(param(2, 0), 400);
  EXPECT_EQ(param(2, 1), -50);
  EXPECT_EQ(param(2, 2), centre);
  EXPECT_EQ(ghost->position.x, 100);
}

TEST_F(AvGhostTest, AGhostFacingAnAgentTurnsTowardsIt) {
  AddView(6, 10, 10);
  Ghost* ghost = GhostCreate(kGhostFile, 9, INFINITY, {10, 0, 0}, 0);
  // From the ghost at (10, 0) to the agent at (10, 10) the offset is (0, 10), which normalises to
  // the direction (0, 1).
  GhostSetFaceAgent(ghost, 6);
  Update();
  EXPECT_NEAR(ghost->direction.x, 0, 1e-6f);
  EXPECT_NEAR(ghost->direction.y, 1, 1e-6f);
  // A direction of its own ends the facing.
  GhostSetDirection(ghost, {-1, 0});
  Update();
  EXPECT_EQ(ghost->direction.x, -1);
  EXPECT_FALSE(ghost->flags & GHOST_FLAG_FACE_AGENT);
}

TEST_F(AvGhostTest, ASequenceChangeTriggerPlaysItsParkedSequences) {
  Ghost* ghost = GhostCreate(kGhostFile, 7, INFINITY, {0, 0, 0}, 0);
  CTrigger* trigger = TriggerCreateCallback(TRIGGER_TYPE_SEQUENCE_CHANGE, 0.1f,
                                            reinterpret_cast<uintptr_t>(ghost), 0, GhostOnTrigger);
  // A trigger has to hang on the ghost's own list: that is how destroying the ghost finds and
  // cancels it.
  ghost->triggers.InsertTail(trigger);
  ActionChar* action = ActionCharAlloc();
  action->code = ACTION_GHOST_CHANGE_SEQUENCE;
  action->params[0] = 9;
  trigger->parkedActions.InsertTail(action);
  TriggerUpdate(0.1f);
  EXPECT_EQ(Playing(ghost), 9u);
  EXPECT_TRUE(ghost->triggers.Empty());
  // Destroying a ghost cancels its triggers and frees their parked actions.
  trigger = TriggerCreateCallback(TRIGGER_TYPE_SEQUENCE_CHANGE, 0.1f,
                                  reinterpret_cast<uintptr_t>(ghost), 0, GhostOnTrigger);
  ghost->triggers.InsertTail(trigger);
  action = ActionCharAlloc();
  action->code = ACTION_GHOST_CHANGE_SEQUENCE;
  trigger->parkedActions.InsertTail(action);
  const unsigned queued = TriggerGetCount();
  GhostDestroy(ghost);
  // The ghost lives without end and so has no destroy trigger of its own; the count drops by just
  // the one trigger queued above.
  EXPECT_EQ(TriggerGetCount(), queued - 1);
  GhostDestroy(ghost);  // a second time does nothing
}

}  // namespace

namespace {

// Gives the cursor a 0.5 s sequence and a terrain with a step at x = 500, so the cursor's height
// shows which side it was placed on.
class AvCursorTest : public AvFxTest {
 protected:
  void SetUp() override {
    AvFxTest::SetUp();
    WriteModel(SELECT_CURSOR_FILE, false, {{1, 0.5f}});
    MapTestSetTerrainHeight([](float x, float) { return x < 500 ? -130.0f : -90.0f; });
  }
  void TearDown() override {
    GhostsShutdown();
    AvFxTest::TearDown();
  }
};

TEST_F(AvCursorTest, TheTargetCursorStandsOnTheGroundUntilItsGhostEnds) {
  // No height is passed in; the expected z of -130 comes from the terrain at x = 50.
  AvSelectShowTargetCursor({50, 60, 0, 0});
  Ghost* first = AvSelectGetTargetCursor();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->position.x, 50);
  EXPECT_EQ(first->position.y, 60);
  EXPECT_EQ(first->position.z, -130);
  // A new cursor replaces the old one at once.
  AvSelectShowTargetCursor({700, 60, 0, 0});
  Ghost* second = AvSelectGetTargetCursor();
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(first->active);
  EXPECT_EQ(second->position.z, -90);
  // It plays its sequence once; when it ends the cursor is forgotten.
  TriggerUpdate(0.5f);
  EXPECT_EQ(AvSelectGetTargetCursor(), nullptr);
  EXPECT_FALSE(second->active);
  // While overlays are hidden no cursor shows, and the shown one goes.
  AvSelectShowTargetCursor({50, 60, 0, 0});
  Ghost* third = AvSelectGetTargetCursor();
  AvHideOverlays();
  AvSelectShowTargetCursor({50, 60, 0, 0});
  EXPECT_EQ(AvSelectGetTargetCursor(), nullptr);
  EXPECT_FALSE(third->active);
  AvShowOverlays();
}

}  // namespace

namespace {

// Builds on the character fixture because the sequence change under test is made by a real
// character view's update.
class AvWaterGhostTest : public AvCharTest {
 protected:
  void TearDown() override {
    GhostsShutdown();
    AvCharTest::TearDown();
  }
};

TEST_F(AvWaterGhostTest, AnAgentsWaterEffectGhostPlaysItsMovingAndStandingSequences) {
  constexpr uint32_t kMoving = 0x58EF8DB8, kStill = 0xC45A93E0, kFile = 0x5204;
  MdlTestExpandedSkeleton s = Skeleton();
  s.sequences = AvTestSequences({{1, 1.0f}, {kMoving, 1.0f}, {kStill, 1.0f}});
  wchar texture[FILE_ID_MAX_PATH];
  FileIdToPath(0x900, texture);
  WriteStream(kFile, MDL_STREAM_EXPANDED,
              Image(MdlTestBuildOneMaterialGeometry(Geometry()), Build(s),
                    {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}}));
  CCharView* view = AddChar(5);
  GiveModel(view, Model(0x5205, {{1, 1.0f}}));
  Ghost* ghost = GhostCreate(kFile, 1, INFINITY, {0, 0, 0},
                             GHOST_FLAG_WATER_EFFECT | GHOST_FLAG_NO_PRELOAD);
  ASSERT_NE(ghost, nullptr);
  // Following is what ties the ghost to agent 5, so that the view's update can find it as that
  // agent's water effect.
  GhostSetFollowAgent(ghost, 5);
  auto playing = [&] { return Object(ghost->model)->m_main.sequence->id; };
  // Walking: the moving sequence; standing again: the still one.
  AgentFind(WORLD_LOCAL, 5)->m_velocity = {400, 0};
  PlaceAgent(5, 540, 0);
  view->Update(0.1f);
  // Guards the next check: if the view did not count as moving, the sequence would say nothing
  // about the ghost. The test never touches the ghost itself; view->Update switches it.
  ASSERT_NE(view->MovementAnimation(), IAgentView::CHAR_ANIM_NONE);
  EXPECT_EQ(playing(), kMoving);
  AgentFind(WORLD_LOCAL, 5)->m_velocity = {0, 0};
  view->Update(0.1f);
  EXPECT_EQ(playing(), kStill);
}

}  // namespace
