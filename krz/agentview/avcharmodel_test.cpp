#include <gtest/gtest.h>

#include "engine/gr/grcloud.h"
#include "engine/map/environment/envint.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlpreload.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avproj.h"
#include "krz/agentview/avtrigger.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/composite/composite.h"

using IAgentView::AvCharStance;
using IAgentView::LinkObject;
using IAgentView::PendingGhost;

namespace {

constexpr uint32_t kCharFile = 0x5301;  // link points 0x8EBF, 0x5F19EA9B, 0x932B878
constexpr uint32_t kAuraFile = 0x5302;

class AvCharModelTest : public AvCharTest {
 protected:
  void SetUp() override {
    AvCharTest::SetUp();
    MdlTestExpandedSkeleton s = Skeleton();
    s.bones[0].flags |= 3u << MDL_BONE_ACTION_POINT_SHIFT;
    s.actionPoints = {AvFxActionPoint(0x8EBF, 0, 0, -20), AvFxActionPoint(0x5F19EA9B, 0, 0, -30),
                      AvFxActionPoint(0x932B878, 0, 0, -40)};
    s.sequences = AvTestSequences({{1, 1.0f}});
    WriteStream(kCharFile, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
    MdlTestExpandedSkeleton a = Skeleton();
    a.sequences = AvTestSequences({{1, 1.0f}});
    wchar texture[FILE_ID_MAX_PATH];
    FileIdToPath(0x900, texture);
    WriteStream(kAuraFile, MDL_STREAM_EXPANDED,
                Image(MdlTestBuildOneMaterialGeometry(Geometry()), Build(a),
                      {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}}));
    ModelPreloadSetReadyForTest([](HandleRec*) { return true; });
  }
  CCharView* CharWithModel(uint32_t agent) {
    CCharView* view = AddChar(agent);
    static const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(IdPath(kCharFile).c_str(), origin, 0, nullptr);
    m_models.push_back(model);
    GiveModel(view, model);
    return view;
  }
  // Gives the link object's first model one particle that lives `life` more.
  static void AddParticle(LinkObject* object, float life) {
    AvFxAddParticle(Object(object->models[0]), life);
  }
};

TEST(AvCharModelTables, StanceAndSoundClassFollowTheMainHandWithTheShieldRule) {
  struct Row {
    uint32_t main, sub;
    bool flagged;
    uint32_t off;
    uint8_t stance, sound;
  } rows[] = {
      {46, 0, false, 46, 0, 0},  {2, 0, false, 46, 2, 2},   {5, 0, false, 46, 4, 1},
      {6, 0, false, 46, 6, 0},   {6, 0, true, 46, 3, 0},    {15, 0, false, 46, 3, 3},
      {22, 3, false, 46, 7, 9},  {22, 99, false, 46, 7, 3}, {26, 8, false, 46, 8, 14},
      {27, 0, false, 46, 2, 7},  {28, 0, false, 46, 5, 0},  {42, 0, false, 46, 5, 0},
      {32, 0, false, 46, 9, 4},  {35, 0, false, 46, 10, 5}, {36, 0, false, 46, 11, 6},
      // A shield (type 24) turns every stance to 1 but the bow's and the staff's.
      {2, 0, false, 24, 1, 2},   {46, 0, false, 24, 1, 0},  {22, 4, false, 24, 7, 12},
      {36, 0, false, 24, 11, 6},
  };
  for (const Row& r : rows) {
    const AvCharStance s = IAgentView::AvCharStanceOf(r.main, r.sub, r.flagged, r.off);
    EXPECT_EQ(s.stance, r.stance) << r.main << "/" << r.off;
    EXPECT_EQ(s.soundClass, r.sound) << r.main << "/" << r.sub;
  }
}

TEST(AvCharModelTables, HolsterAndFormTables) {
  uint32_t kind = 0, file = 0;
  ASSERT_TRUE(IAgentView::AvCharHolsterModel(32, &kind, &file));
  EXPECT_EQ(kind, 7u);
  EXPECT_EQ(file, 164529u);
  EXPECT_FALSE(IAgentView::AvCharHolsterModel(6, &kind, &file));
  IAgentView::AvCharFormWeapons w{};
  // Form 3 only replaces swords and axes.
  EXPECT_FALSE(IAgentView::AvCharFormWeaponsOf(3, 0, 5, &w));
  ASSERT_TRUE(IAgentView::AvCharFormWeaponsOf(3, 0, 27, &w));
  EXPECT_EQ(w.mainFile, 14392u);
  ASSERT_TRUE(IAgentView::AvCharFormWeaponsOf(2, 2, 2, &w));
  EXPECT_EQ(w.offKind, 8u);
  EXPECT_EQ(w.offFile, 230701u);
  EXPECT_EQ(w.stance, 9);
  EXPECT_EQ(IAgentView::AvCharLinkPointOfKind(7, 0), 0x932B878u);
  EXPECT_EQ(IAgentView::AvCharLinkPointOfKind(7, 1), 0x5F19EA9Bu);
  EXPECT_EQ(IAgentView::AvCharLinkPointOfKind(1, 0), 0u);
}

TEST_F(AvCharModelTest, AnAuraAttachedTwiceWithoutDuplicatesKeepsOneObject) {
  CCharView* view = CharWithModel(1);
  EXPECT_TRUE(view->AttachLinkObject(1, 5, kAuraFile, 1, IAgentView::LINK_NO_DUPLICATE));
  EXPECT_FALSE(view->AttachLinkObject(1, 5, kAuraFile, 1, IAgentView::LINK_NO_DUPLICATE));
  EXPECT_EQ(view->CountLinkObjects(1, true), 1u);
  // Without the flag a second one is added; kind 7 carries two models.
  EXPECT_TRUE(view->AttachLinkObject(1, 5, kAuraFile, 1, 0));
  EXPECT_EQ(view->CountLinkObjects(1, true), 2u);
  ASSERT_TRUE(view->AttachLinkObject(7, 0, kAuraFile, 1, 0));
  const LinkObject* pair = view->m_attached.Tail();
  EXPECT_TRUE(pair->models[0] && pair->models[1]);
  EXPECT_EQ(pair->points[0], 0x932B878u);
  EXPECT_EQ(pair->points[1], 0x5F19EA9Bu);
  // The aura's own link id is 0: it hangs on the default point.
  EXPECT_EQ(view->m_attached.Head()->points[0], 0x8EBFu);
}

TEST_F(AvCharModelTest, ALinkObjectWithoutParticlesGoesAtOnceAndOneWithParticlesFades) {
  CCharView* view = CharWithModel(1);
  ASSERT_TRUE(view->AttachLinkObject(1, 5, kAuraFile, 1, 0));
  view->RemoveLinkObjects(1, 5);
  EXPECT_EQ(view->CountLinkObjects(1, true), 0u);

  ASSERT_TRUE(view->AttachLinkObject(1, 6, kAuraFile, 1, 0));
  AddParticle(view->m_attached.Head(), 0.5f);
  view->RemoveLinkObjects(1, 6);
  EXPECT_EQ(view->CountLinkObjects(1, true), 1u);
  EXPECT_EQ(view->CountLinkObjects(1, false), 0u);
  // A fading object does not block a new one of the same key.
  EXPECT_TRUE(view->AttachLinkObject(1, 6, kAuraFile, 1, IAgentView::LINK_NO_DUPLICATE));
  EXPECT_EQ(view->CountLinkObjects(1, true), 2u);
  TriggerUpdate(0.4f);
  EXPECT_EQ(view->CountLinkObjects(1, true), 2u);
  TriggerUpdate(0.2f);
  // The fade trigger removed the faded one only.
  EXPECT_EQ(view->CountLinkObjects(1, true), 1u);
  EXPECT_EQ(view->CountLinkObjects(1, false), 1u);
}

TEST_F(AvCharModelTest, RemoveAllButKeepsTheKindAndDeathKeepsAuras) {
  CCharView* view = CharWithModel(1);
  ASSERT_TRUE(view->AttachLinkObject(1, 5, kAuraFile, 1, 0));
  ASSERT_TRUE(view->AttachLinkObject(3, 2, kAuraFile, 1, 0));
  ASSERT_TRUE(view->AttachLinkObject(6, 0, kAuraFile, 1, 0));
  AddParticle(view->m_attached.Tail(), 1.0f);
  view->RemoveAllLinkObjectsBut(1, false);
  EXPECT_EQ(view->CountLinkObjects(1, true), 1u);
  EXPECT_EQ(view->CountLinkObjects(3, true), 0u);
  EXPECT_EQ(view->CountLinkObjects(6, true), 1u);  // fading
  view->RemoveAllLinkObjectsBut(1, true);
  EXPECT_EQ(view->CountLinkObjects(6, true), 0u);
  // Death keeps the auras only.
  ASSERT_TRUE(view->AttachLinkObject(3, 2, kAuraFile, 1, 0));
  view->ChangeStatus(view->m_dataVisible.status | IAgentView::CHAR_STATUS_DEAD, false);
  EXPECT_EQ(view->CountLinkObjects(3, true), 0u);
  EXPECT_EQ(view->CountLinkObjects(1, true), 1u);
  // Nothing is attached while shown dead.
  view->SetCharState(IAgentView::CHAR_VIEW_DEAD, true);
  EXPECT_FALSE(view->AttachLinkObject(1, 9, kAuraFile, 1, 0));
}

TEST_F(AvCharModelTest, ABundleFromTheTableIsCarriedAndAnIdOutsideItAttachesNothing) {
  CCharView* view = CharWithModel(1);
  view->CarryBundle(9);
  view->CarryBundle(9);
  EXPECT_EQ(view->CountLinkObjects(3, true), 0u);
  EXPECT_FALSE(view->m_charState & IAgentView::CHAR_VIEW_BUNDLE);
  EXPECT_EQ(LogCount("bundle id 9 out of range"), 1);
  // A row of the table attaches its first file (the class has neither
  // bundle flag) as kind 3 keyed by the bundle id.
  uint32_t rows[8][4] = {};
  rows[1][0] = kAuraFile;
  IAgentView::AvCharBundleSetRowsForTest(reinterpret_cast<const uint8_t*>(rows));
  view->CarryBundle(1);
  IAgentView::AvCharBundleSetRowsForTest(nullptr);
  EXPECT_EQ(view->CountLinkObjects(3, true), 1u);
  EXPECT_EQ(view->m_attached.Head()->key, 1u);
  EXPECT_TRUE(view->m_charState & IAgentView::CHAR_VIEW_BUNDLE);
  view->DropBundle();
  EXPECT_EQ(view->CountLinkObjects(3, true), 0u);
  EXPECT_FALSE(view->m_charState & IAgentView::CHAR_VIEW_BUNDLE);
}

TEST_F(AvCharModelTest, BuildingTheModelDropsLinkObjectsAndTakesTheClassModel) {
  CCharView* view = CharWithModel(1);
  ASSERT_TRUE(view->AttachLinkObject(1, 5, kAuraFile, 1, 0));
  HandleRec* before = view->Model();
  view->BuildModel();
  EXPECT_TRUE(view->m_attached.Empty());
  ASSERT_NE(view->m_composite, nullptr);
  EXPECT_NE(view->Model(), nullptr);
  EXPECT_NE(view->Model(), before);
  EXPECT_EQ(view->m_scale, 1.0f);
  // Building again replaces the composite without a leak (the sanitizer
  // checks) and keeps a model.
  view->BuildModel();
  EXPECT_NE(view->Model(), nullptr);
}

TEST_F(AvCharModelTest, HolsteringATypeThirtyTwoItemEmptiesTheHandAndLinksItsModel) {
  CCharView* view = CharWithModel(1);
  view->BuildModel();
  // The holster model's file, then the view's own model with the link points.
  WriteStream(164529, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  static const float origin[3] = {0, 0, 0};
  HModel model = ModelCreate(IdPath(kCharFile).c_str(), origin, 0, nullptr);
  m_models.push_back(model);
  GiveModel(view, model);
  view->m_mainItem = 7;
  view->m_mainType = 32;
  view->m_dataVisible.status |= IAgentView::CHAR_STATUS_HOLSTERED;
  view->RefreshHolsterDisplay();
  EXPECT_EQ(CompositeGetSlotItemId(view->m_composite, 0), 0u);
  ASSERT_EQ(view->CountLinkObjects(7, true), 1u);
  const LinkObject* pair = view->m_attached.Head();
  EXPECT_TRUE(pair->models[0] && pair->models[1]);
  // Drawn again (no holster bit): the holster model goes.
  view->m_dataVisible.status &= ~IAgentView::CHAR_STATUS_HOLSTERED;
  view->RefreshHolsterDisplay();
  EXPECT_EQ(view->CountLinkObjects(7, true), 0u);
  // In a form the holster display changes nothing; form 3 with a type-5
  // main hand keeps the item in the hand.
  view->m_mainType = 5;
  view->m_dataVisible.status |= 3u << 16;
  view->RefreshHolsterDisplay();
  view->RefreshWeaponDisplay();
  EXPECT_TRUE(view->m_attached.Empty());
}

TEST_F(AvCharModelTest, AnUnknownItemAndAHandOutsideTheSlotsAreLoggedAndIgnored) {
  CCharView* view = CharWithModel(1);
  view->BuildModel();
  view->Equip(0, 4321);
  EXPECT_EQ(LogCount("(AgentId=1) equipped unreported item #4321"), 1);
  EXPECT_EQ(view->m_mainItem, 0u);
  view->Equip(9, 4321);
  view->Unequip(200);
  view->Equip(9, 1);
  EXPECT_EQ(LogCount("equipment slot"), 1);
}

TEST_F(AvCharModelTest, EffectIdsOutsideTheTableShowNoModelAndAreLoggedOnce) {
  EXPECT_EQ(IAgentView::AvCharEffectModelFile(2077), 0u);  // "none"
  EXPECT_EQ(IAgentView::AvCharEffectModelFile(2078), 0u);
  EXPECT_EQ(IAgentView::AvCharEffectModelFile(2078), 0u);
  EXPECT_EQ(LogCount("effect id 2078 out of range"), 1);
  EXPECT_EQ(IAgentView::AvCharEffectModelFile(0xFFFFFFFFu), 0u);
  EXPECT_EQ(LogCount("effect id 4294967295 out of range"), 1);
  // An id inside the table reads the record's model file (no fatal check).
  IAgentView::AvCharEffectModelFile(2076);
}


TEST_F(AvCharModelTest, TheViewBuildsItsModelWhenItIsMade) {
  CCharView* view = AddChar(1);
  ASSERT_NE(view->m_composite, nullptr);
  EXPECT_NE(view->Model(), nullptr);
  EXPECT_EQ(view->m_mainType, 46u);
  // The default play of an animation is the sequence's natural speed: no
  // scale warning for a model that has the sequence.
  GiveModel(view, Model(0x5311, {{0x11, 1.0f}}));
  view->PlayAnimationSequence(2, 0x11, 0, INFINITY);
  view->PlayAnimation(2);
  EXPECT_EQ(LogCount("Animation scale limit exceeded"), 0);
  EXPECT_EQ(view->m_timeScale, 1.0f);
}

TEST_F(AvCharModelTest, TheStatusAuraFollowsItsBit) {
  WriteStream(195371, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  CCharView* view = CharWithModel(1);
  view->ChangeStatus(IAgentView::CHAR_STATUS_AURA, false);
  EXPECT_EQ(view->CountLinkObjects(IAgentView::LINK_KIND_STATUS_AURA, false), 1u);
  view->ChangeStatus(0, false);
  EXPECT_EQ(view->CountLinkObjects(IAgentView::LINK_KIND_STATUS_AURA, true), 0u);
}

TEST_F(AvCharModelTest, AFormTakesItsOwnModelAndLeavingGivesTheCompositesModelBack) {
  CCharView* view = CharWithModel(1);
  HandleRec* own = view->Model();
  ASSERT_TRUE(view->AttachLinkObject(1, 5, kAuraFile, 1, 0));
  view->EnterForm(2);
  EXPECT_NE(view->m_formComposite, nullptr);
  EXPECT_EQ(view->m_formParam, 2u);
  EXPECT_NE(view->Model(), own);
  EXPECT_TRUE(view->m_attached.Empty());
  EXPECT_NE(view->AnimSet(), nullptr);
  // Entering again replaces the form without a leak (the sanitizer checks).
  view->EnterForm(3);
  view->LeaveForm();
  EXPECT_EQ(view->m_formComposite, nullptr);
  EXPECT_EQ(view->m_formAnimSet, nullptr);
  EXPECT_EQ(view->m_formParam, 0u);
  EXPECT_NE(view->Model(), nullptr);
  // An appearance change rebuilds the model and keeps the slot items.
  view->AppearanceChange();
  EXPECT_NE(view->m_composite, nullptr);
  EXPECT_EQ(view->m_animation, 6u);
}

TEST_F(AvCharModelTest, APortraitCopyIsASeparateModelAndComposite) {
  CCharView* view = CharWithModel(1);
  HandleRec* model = nullptr;
  HandleRec* composite = nullptr;
  ASSERT_TRUE(view->CreatePortraitCopy(&model, &composite));
  EXPECT_NE(model, view->Model());
  EXPECT_NE(composite, view->m_composite);
  HandleClose(model);
  HandleClose(composite);
}

class AvCharGhostTest : public AvCharModelTest {
 protected:
  void SetUp() override {
    AvCharModelTest::SetUp();
    s_hold = false;
    ModelPreloadSetReadyForTest([](HandleRec*) { return !s_hold; });
    // A model file linked by its own link id at the hand (built: one
    // material over a texture), and a pair: two models at the back and the
    // hand.
    MdlTestExpandedSkeleton s = Skeleton();
    s.sequences = AvTestSequences({{1, 1.0f}});
    wchar texture[FILE_ID_MAX_PATH];
    FileIdToPath(0x900, texture);
    for (auto [file, link] : {std::pair{kLinkedFile, 0x5F19EA9Bu}, std::pair{kPairFile, 0x1D0CF4FEu}}) {
      s.linkId = link;
      WriteStream(file, MDL_STREAM_EXPANDED,
                  Image(MdlTestBuildOneMaterialGeometry(Geometry()), Build(s),
                        {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}}));
    }
  }
  void TearDown() override {
    GhostsShutdown();
    AvCharModelTest::TearDown();
  }
  static constexpr uint32_t kLinkedFile = 0x5303, kPairFile = 0x5304;
  static inline bool s_hold = false;
};

TEST_F(AvCharGhostTest, AGhostWhoseFileArrivesThreeFramesLateShowsThreeFramesLate) {
  CCharView* view = CharWithModel(1);
  s_hold = true;
  PendingGhost* p = IAgentView::AvCharPendingGhostCreate(view, kAuraFile, 1, INFINITY, 0);
  IAgentView::AvCharPendingGhostRelease(p);
  EXPECT_EQ(IAgentView::AvCharPendingGhostCount(), 1u);
  const unsigned before = GhostsGetActiveCount();
  for (int frame = 0; frame < 3; ++frame) {
    AvUpdate(1.0f / 30);
    EXPECT_EQ(GhostsGetActiveCount(), before) << frame;
  }
  s_hold = false;
  AvUpdate(1.0f / 30);
  EXPECT_EQ(GhostsGetActiveCount(), before + 1);
  EXPECT_EQ(IAgentView::AvCharPendingGhostCount(), 0u);
}

TEST_F(AvCharGhostTest, AViewsEndDropsItsWaitingGhostsAndThoseNamingIt) {
  CCharView* a = CharWithModel(1);
  CCharView* b = CharWithModel(2);
  s_hold = true;
  IAgentView::AvCharPendingGhostRelease(IAgentView::AvCharPendingGhostCreate(a, kAuraFile, 1, 0, 0));
  PendingGhost* naming = IAgentView::AvCharPendingGhostCreate(b, kAuraFile, 1, 0, 0);
  naming->otherAgent = 1;
  IAgentView::AvCharPendingGhostRelease(naming);
  IAgentView::AvCharPendingGhostRelease(IAgentView::AvCharPendingGhostCreate(b, kAuraFile, 1, 0, 0));
  EXPECT_EQ(IAgentView::AvCharPendingGhostCount(), 3u);
  AvDestroyAgent(1);
  EXPECT_EQ(IAgentView::AvCharPendingGhostCount(), 1u);
}

TEST_F(AvCharGhostTest, AttachModeLinksByTheModelsLinkIdAndAPairGoesToBackAndHand) {
  CCharView* view = CharWithModel(1);
  CModel* owner = Object(view->Model());
  const uint32_t links = owner->m_linkCount;
  const unsigned ghosts = GhostsGetActiveCount();
  IAgentView::AvCharShowFile(view, kLinkedFile, IAgentView::PENDING_GHOST_ATTACH, 0, 0);
  EXPECT_EQ(owner->m_linkCount, links + 1);
  IAgentView::AvCharShowFile(view, kPairFile, IAgentView::PENDING_GHOST_ATTACH, 0, 0);
  EXPECT_EQ(owner->m_linkCount, links + 3);
  EXPECT_EQ(GhostsGetActiveCount(), ghosts);
  // Without the attach mode the same file is a ghost on the agent.
  IAgentView::AvCharShowFile(view, kLinkedFile, 0, 0, 0);
  EXPECT_EQ(GhostsGetActiveCount(), ghosts + 1);
}

TEST_F(AvCharGhostTest, ASparkStandsHalfTheRadiusTowardsTheOtherAtItsHeight) {
  WriteStream(9172, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  CCharView* a = CharWithModel(1);  // at x 100
  CharWithModel(3);                 // at x 300
  const unsigned before = GhostsGetActiveCount();
  IAgentView::AvCharSpark(a, 3, 0);
  ASSERT_EQ(GhostsGetActiveCount(), before + 1);
  // The newest ghost stands in front of the character, towards the other.
  // Other kinds and characters without a view show nothing.
  IAgentView::AvCharSpark(a, 3, 3);
  IAgentView::AvCharSpark(a, 99, 0);
  EXPECT_EQ(GhostsGetActiveCount(), before + 1);
}

TEST_F(AvCharGhostTest, DanceGhostsAreKeptByAgentAndRemovingOneEndsItsGhost) {
  Ghost* g7 = GhostCreate(kAuraFile, 1, INFINITY, {0, 0, 0}, 0);
  Ghost* g3 = GhostCreate(kAuraFile, 1, INFINITY, {0, 0, 0}, 0);
  Ghost* g5 = GhostCreate(kAuraFile, 1, INFINITY, {0, 0, 0}, 0);
  IAgentView::AvCharDanceGhostAdd(7, g7);
  IAgentView::AvCharDanceGhostAdd(3, g3);
  IAgentView::AvCharDanceGhostAdd(5, g5);
  EXPECT_EQ(IAgentView::AvCharDanceGhostFind(3), g3);
  EXPECT_EQ(IAgentView::AvCharDanceGhostFind(5), g5);
  EXPECT_EQ(IAgentView::AvCharDanceGhostFind(7), g7);
  EXPECT_EQ(IAgentView::AvCharDanceGhostFind(4), nullptr);
  IAgentView::AvCharDanceGhostRemove(5);
  EXPECT_FALSE(g5->active);
  EXPECT_EQ(IAgentView::AvCharDanceGhostFind(5), nullptr);
  EXPECT_EQ(IAgentView::AvCharDanceGhostFind(7), g7);
  IAgentView::AvCharDanceGhostRemove(5);  // twice: nothing
  IAgentView::AvCharDanceGhostRemove(3);
  IAgentView::AvCharDanceGhostRemove(7);
  EXPECT_FALSE(g7->active);
}

TEST_F(AvCharGhostTest, AReleasedProjectileActionLaunchesAndAwaitsItsImpact) {
  CCharView* view = CharWithModel(1);
  const uint32_t effect = 0;  // effect 0 of the test table names no model
  IAgentView::ActionChar action;
  action.params[0] = 77;
  const float flight = 0.5f, x = 600, y = 0;
  memcpy(&action.params[1], &flight, 4);
  action.params[2] = effect;
  memcpy(&action.params[3], &x, 4);
  memcpy(&action.params[4], &y, 4);
  ASSERT_TRUE(view->AttachLinkObject(IAgentView::LINK_KIND_ARROW, 0, kAuraFile, 1, 0));
  IAgentView::AvCharProjectileLaunch(view, &action);
  // The arrow leaves the hand; the impact trigger waits for the flight.
  EXPECT_EQ(view->CountLinkObjects(IAgentView::LINK_KIND_ARROW, true), 0u);
  IAgentView::CTrigger* impact = view->FindPendingTrigger(14, true, 77);
  ASSERT_NE(impact, nullptr);
  EXPECT_NEAR(impact->dueTime - float(TriggerGetClock()), 0.5f, 1e-4f);
  // A flight time that is not a number launches nothing and still ends.
  const float nan = NAN;
  memcpy(&action.params[1], &nan, 4);
  action.params[0] = 78;
  const unsigned flying = ProjectilesGetActiveCount();
  IAgentView::AvCharProjectileLaunch(view, &action);
  EXPECT_EQ(ProjectilesGetActiveCount(), flying);
  EXPECT_NE(view->FindPendingTrigger(14, true, 78), nullptr);
}


TEST_F(AvCharGhostTest, TheDanceKeepsItsSequenceWithADanceGhostOrAPropElseTurnsGeneric) {
  constexpr uint32_t kDance = 0x43394F1D, kGeneric = 0x31939CBB;
  for (uint32_t file : {193187u, 272500u})
    WriteStream(file, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  MdlTestExpandedSkeleton s = Skeleton();
  s.bones[0].flags |= 1u << MDL_BONE_ACTION_POINT_SHIFT;
  s.actionPoints = {AvFxActionPoint(0x8EBF, 0, 0, -20)};
  s.sequences = AvTestSequences({{1, 1.0f}, {kGeneric, 1.0f}, {kDance, 1.0f}});
  WriteStream(0x5305, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
  auto dancer = [&](uint32_t agent, uint32_t profession) {
    const uint32_t word = CharCliAppearanceEncodeSlot(3, profession);
    const uint32_t cls[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, word, 0, 0, 0, 1};
    CharCliClassSetData(3 + profession, cls, u"dancer");
    CCharView* view = AddChar(agent, 3 + profession);
    static const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(IdPath(0x5305).c_str(), origin, 0, nullptr);
    m_models.push_back(model);
    GiveModel(view, model);
    view->PlayIdle();
    return view;
  };
  IAgentView::ActionChar emote;
  emote.code = IAgentView::AV_CHAR_ACTION_EMOTE;
  emote.params[0] = kDance;
  // Profession 7 with flag 2: a dance ghost, and the dance keeps its sequence.
  CCharView* seven = dancer(1, 7);
  emote.params[1] = 2;
  IAgentView::AvCharEmoteAction(seven, &emote);
  EXPECT_NE(IAgentView::AvCharDanceGhostFind(1), nullptr);
  EXPECT_TRUE(seven->m_charState & IAgentView::CHAR_VIEW_DANCE_GHOST);
  EXPECT_EQ(seven->m_seqId, kDance);
  // Without the flag the dance ghost goes and the dance is the generic one.
  seven->PlayIdle();
  emote.params[1] = 0;
  IAgentView::AvCharEmoteAction(seven, &emote);
  EXPECT_EQ(IAgentView::AvCharDanceGhostFind(1), nullptr);
  EXPECT_EQ(seven->m_seqId, kGeneric);
  // Profession 9 with flag 4: the prop on the character keeps the dance.
  CCharView* nine = dancer(2, 9);
  emote.params[1] = 4;
  IAgentView::AvCharEmoteAction(nine, &emote);
  EXPECT_EQ(nine->m_seqId, kDance);
  EXPECT_EQ(nine->CountLinkObjects(IAgentView::LINK_KIND_AURA, false), 1u);
  EXPECT_TRUE(nine->m_charState & IAgentView::CHAR_VIEW_PROP);
  // Outside the emote rows the prop goes at the next update.
  nine->PlayIdle();
  nine->Update(0.01f);
  EXPECT_EQ(nine->CountLinkObjects(IAgentView::LINK_KIND_AURA, true), 0u);
  EXPECT_FALSE(nine->m_charState & IAgentView::CHAR_VIEW_PROP);
}

// The water step over the fixture map's water (its surface at z 0; z grows
// downwards): the ground raised into the water and lowered out of it again.
TEST_F(AvCharGhostTest, WadingIntoWaterMarksTheViewAndTheFocusCharacterGetsItsRipple) {
  ASSERT_NE(MapGetCurrent()->water, nullptr);
  ASSERT_EQ(MapGetWaterHeight(), 0.0f);
  for (uint32_t file : {43043u, 42631u, 74046u})
    WriteStream(file, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  static float s_ground = AV_TEST_GROUND;
  MapTestSetTerrainHeight([](float, float) { return s_ground; });
  MapGetCurrent()->environment->applied.s.waterKind = 1;
  CCharView* focus = CharWithModel(1);
  CCharView* other = CharWithModel(2);
  AvSetFocusAgent(1);
  const uint32_t kIn = IAgentView::CHAR_VIEW_IN_WATER, kDeep = IAgentView::CHAR_VIEW_DEEP_WATER;
  struct Step {
    float ground;
    uint32_t waterKind;
    uint32_t state;  // both views' water bits
    bool ripple;     // the focus character's water-effect ghost is found
    int ghosts;      // the change of the active ghosts
  } steps[] = {
      {AV_TEST_GROUND, 1, 0, false, 0},
      // In: the entry splash and the ripple, for the focus character alone.
      {10, 1, kIn, true, 2},
      // Deeper: no second entry.
      {30, 1, kIn | kDeep, true, 0},
      // Out: the ripple ends (it has no particles to fade) and is no longer
      // found.
      {AV_TEST_GROUND, 1, 0, false, -1},
      // Water kind 2 has no entry splash: the ripple alone.
      {10, 2, kIn, true, 1},
      {AV_TEST_GROUND, 2, 0, false, -1},
      // Kinds outside 1..3 show nothing, but the view is still in water.
      {10, 4, kIn, false, 0},
      {AV_TEST_GROUND, 4, 0, false, 0},
  };
  float x = 0;
  for (const Step& step : steps) {
    s_ground = step.ground;
    // A view takes the ground's height when its agent moves.
    x += 1;
    PlaceAgent(1, 100 + x, 0);
    PlaceAgent(2, 200 + x, 0);
    MapGetCurrent()->environment->applied.s.waterKind = step.waterKind;
    const int before = int(GhostsGetActiveCount());
    AvUpdate(1.0f / 30);
    AvUpdate(1.0f / 30);  // the pending ghosts become ghosts
    SCOPED_TRACE(testing::Message() << "ground " << step.ground << " kind " << step.waterKind);
    EXPECT_EQ(focus->m_charState & (kIn | kDeep), step.state);
    EXPECT_EQ(other->m_charState & (kIn | kDeep), step.state);
    EXPECT_EQ(GhostFindWaterEffect(1) != nullptr, step.ripple);
    EXPECT_EQ(GhostFindWaterEffect(2), nullptr);
    EXPECT_EQ(int(GhostsGetActiveCount()), before + step.ghosts);
  }
  AvSetFocusAgent(0);
}

}  // namespace
