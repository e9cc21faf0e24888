#include <gtest/gtest.h>

#include "engine/gr/grcloud.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlpreload.h"
#include "krz/agentview/avtrigger.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/composite/composite.h"

using IAgentView::AvCharStance;
using IAgentView::LinkObject;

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

}  // namespace
