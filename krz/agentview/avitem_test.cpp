// Item views (model, glint, sounds, drop effect, reservation, pick-ups and the
// actor's moment), flag markers, the carried-flag table and mannequins.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/model/mdlplace.h"
#include "engine/model/testlib/mdlsndfake.h"
#include "engine/text/text.h"
#include "krz/agentview/avcinematic.h"
#include "krz/agentview/avflag.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avitemview.h"
#include "krz/agentview/avmannequin.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avtrigger.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"

using namespace IAgentView;

namespace {

// Model file ids made up for these tests. SetUp writes the first and Actor the second, while the
// glint and the drop effect go under their real ids because the view opens those itself.
constexpr uint32_t kItemFile = 0x7100;
constexpr uint32_t kActorFile = 0x7101;
constexpr uint32_t kEffectSequence = 0x51;
// In seconds. The drop test steps this length plus 0.01 to get past the effect's end.
constexpr float kEffectLength = 0.5f;

// Fixture of the whole file. A view takes its model from the item client's record, so a test calls
// MakeItem before AddItem; with an unknown id the view has no model.
class AvItemTest : public AvCharTest {
 protected:
  void SetUp() override {
    AvCharTest::SetUp();
    // The fake's sound list is global and tests compare it as a whole, so it is emptied before and
    // after each test.
    MdlSndFakeReset();
    WriteStream(kItemFile, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
    WriteStream(ITEM_FILE_GLINT, MDL_STREAM_EXPANDED,
                Image(Build(Geometry()), Build(Skeleton())));
    // The drop effect: one sequence and the item's link point.
    MdlTestExpandedSkeleton effect = Skeleton();
    effect.sequences = AvTestSequences({{kEffectSequence, kEffectLength}});
    // Puts a one in the action point field of bone 0's flags, to match the single entry in
    // actionPoints on the next line. Change the two together.
    effect.bones[0].flags |= 1u << MDL_BONE_ACTION_POINT_SHIFT;
    effect.actionPoints = {AvFxActionPoint(ITEM_DROP_EFFECT_POINT, 0, 0, -10)};
    WriteStream(ITEM_FILE_DROP_EFFECT, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(effect)));
    // Negative z is up, so the eye hangs above the scene and looks at the origin, where AddItem
    // puts items by default.
    AvSetCamera({0, -300, -400}, {0, 0, AV_TEST_GROUND});
  }
  void TearDown() override {
    ItemCliReset();
    AvCharTest::TearDown();
    // Runs after every test although only the mannequin test loads composite data, so it has to
    // accept that nothing is loaded.
    CompositeDataFree();
    MdlSndFakeReset();
  }
  // An item the item client knows, with its name.
  static void MakeItem(uint32_t id, uint32_t type, uint32_t flags = 0) {
    // The positions matter: the third value is the type, which picks the sounds and the cinematic
    // rule, and the eighth holds the flags, where 0x2000 turns the glint off.
    ItemCliGeneral({id, kItemFile, type, 0, 0, 0, 0, flags, 0});
    const std::u16string name = TextEncode(37000);
    // The detail carries the texts. Without this call GetOverlayInfo hands out null texts.
    ItemCliDetail(ItemCliFindItem(id), 0, 1, name.c_str(), 0, nullptr);
  }
  // The pointer holds only while the view lives. After PickUp, Remove or the picker's moment, look
  // the view up again with AvItemViewFind.
  CItemView* AddItem(uint32_t agent, uint32_t item, float x = 0, float y = 0) {
    AddAgent(agent, x, y);
    AvCreateItem(agent, item);
    return AvItemViewFind(agent);
  }
  // A character whose current sequence has its event 1 at `event` seconds.
  CCharView* Actor(uint32_t agent, float event) {
    CCharView* view = AddChar(agent);
    MdlTestExpandedSkeleton s = Skeleton();
    s.sequences = AvTestSequences({{0x10, 1.0f}});
    // Event times count in 1/100000 of a second: 0.4 becomes 40000. The rounding keeps the float
    // product from landing one too low.
    s.events.push_back({uint32_t(std::lround(event * 100000)), 1});
    // The event range is half open, so 0 to 1 covers just the event pushed above. This relies on
    // Skeleton() bringing no events of its own.
    s.sequences[0].firstEvent = 0;
    s.sequences[0].endEvent = 1;
    // All actors share this file, and a second call writes it again. The one test that makes two
    // actors gives both the same event time.
    WriteStream(kActorFile, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
    static const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(IdPath(kActorFile).c_str(), origin, 0, nullptr);
    m_models.push_back(model);
    view->SetModel(model);
    // Makes the sequence current. Without a current sequence, as with a plain AddChar view, the
    // character's item moment comes at once instead of at event 1.
    view->m_seqIndex = 0;
    return view;
  }
  // LoadPlayerComposites is a free function but uses the fixture's protected stream and model
  // builders.
  friend void LoadPlayerComposites(AvItemTest* test);
  static std::vector<std::u16string> Played() {
    std::vector<std::u16string> out;
    for (const MdlFakeSound& s : MdlSndFakeSounds()) out.push_back(s.path);
    return out;
  }
  static bool Shown(const CItemView* view) { return view->State() & ITEM_VIEW_SHOWN; }
  std::vector<std::string> PickUpNotices() { return Fields(AV_NOTICE_ITEM_PICKED_UP); }
};

TEST_F(AvItemTest, TheSoundTableGivesEachTypeItsFilesAndOthersTheDefaults) {
  struct Case {
    uint32_t type, drop, pickUp;
  };
  // Types that share files stand in pairs. Types 1, 45, 46 and 255 expect the default pair, so a
  // number beyond the table is a valid argument too.
  const Case cases[] = {
      {0, 91602, 91603},  {19, 91602, 91603}, {2, 91612, 91613},  {24, 91612, 91613},
      {13, 91617, 91618}, {32, 91617, 91618}, {5, 91626, 91627},  {26, 91626, 91627},
      {7, 91604, 91605},  {10, 91619, 91620}, {20, 91606, 91611}, {1, 91607, 91614},
      {45, 91607, 91614}, {46, 91607, 91614}, {255, 91607, 91614},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AvItemDropSound(c.type), c.drop) << c.type;
    EXPECT_EQ(AvItemPickUpSound(c.type), c.pickUp) << c.type;
  }
}

TEST_F(AvItemTest, AnItemAppearsWithItsModelGlintAndDropSound) {
  MakeItem(40, 2);
  MakeItem(41, 7, 0x2000);  // no glint
  CItemView* plain = AddItem(3, 40, 0, 0);
  CItemView* bare = AddItem(4, 41, 200, 0);
  ASSERT_TRUE(plain && bare);
  EXPECT_TRUE(Shown(plain));
  EXPECT_NE(plain->Model(), nullptr);
  EXPECT_NE(plain->Glint(), nullptr);
  EXPECT_EQ(bare->Glint(), nullptr);
  // In order of creation: type 2 drops with 91612, then type 7 with 91604. The missing glint does
  // not silence the second item.
  EXPECT_EQ(Played(), (std::vector<std::u16string>{IdPath(91612), IdPath(91604)}));
  // Drawn: the model and the glint.
  TArray<HandleRec*> models;
  EXPECT_TRUE(plain->Render(false, 0, &models));
  EXPECT_TRUE(plain->State() & VIEW_STATE_DRAWN);
  EXPECT_FALSE(plain->Render(true, 0, &models));
  models.Free();
  // A refresh builds the model again.
  HandleRec* before = plain->Model();
  plain->Refresh();
  EXPECT_NE(plain->Model(), nullptr);
  // The old handle is only compared as an address and not used, since the refresh may have closed
  // it.
  EXPECT_NE(plain->Model(), before);
}

TEST_F(AvItemTest, AnItemReservedForAnotherPlayerIsGreyAndSkippedBySearches) {
  MakeItem(40, 2);
  CCharView* own = AddChar(1);
  CCharView* other = AddChar(2);
  ASSERT_TRUE(own && other);
  AvSetFocusAgent(1);
  CItemView* view = AddItem(5, 40);
  ASSERT_TRUE(view);
  AvOverlayPlate plate;
  AvOverlayLine line;
  // Nobody's: white, own name flags, found by every search.
  view->GetOverlayInfo(&plate, &line);
  EXPECT_NE(plate.text, nullptr);
  EXPECT_EQ(plate.emphasis, 1u);
  EXPECT_EQ(plate.color, 0u);
  // Starts at 9 so that the 0 expected below must have been written by TestFilter.
  uint32_t penalty = 9;
  // The bit 0x1000000 asks to leave out items reserved for others. It changes nothing while the
  // item is nobody's.
  EXPECT_TRUE(view->TestFilter(VIEW_TYPE_ITEM | 0x1000000, &penalty));
  EXPECT_EQ(penalty, 0u);
  EXPECT_FALSE(view->TestFilter(VIEW_TYPE_CHAR, &penalty));
  // Another player's: grey plate, the reservation line, skipped with the
  // mask bit, plate suppressed.
  view->SetAssigned(2);
  view->GetOverlayInfo(&plate, &line);
  EXPECT_EQ(plate.color, 0xFF808080u);
  EXPECT_EQ(plate.proximityColor, 0xFF808080u);
  ASSERT_NE(line.text, nullptr);
  EXPECT_NE(line.text[0], 0);
  EXPECT_FALSE(view->TestFilter(VIEW_TYPE_ITEM | 0x1000000, &penalty));
  EXPECT_TRUE(view->TestFilter(VIEW_TYPE_ITEM, &penalty));
  EXPECT_TRUE(view->State() & VIEW_STATE_PLATE_SUPPRESSED);
  std::vector<uint32_t> found;
  TArray<uint32_t> agents;
  // The search applies the same filter: with the bit the item drops out, without it exactly one
  // agent is found, as the two characters lack the item type.
  AvFindAgents(VIEW_TYPE_ITEM | 0x1000000, &agents);
  for (uint32_t a : agents) found.push_back(a);
  agents.Free();
  EXPECT_TRUE(found.empty());
  AvFindAgents(VIEW_TYPE_ITEM, &agents);
  EXPECT_EQ(agents.Count(), 1u);
  agents.Free();
  // Reserved for the focus character: own again.
  view->SetAssigned(1);
  view->GetOverlayInfo(&plate, &line);
  EXPECT_EQ(plate.color, 0u);
  EXPECT_TRUE(view->TestFilter(VIEW_TYPE_ITEM | 0x1000000, &penalty));
  EXPECT_FALSE(view->State() & VIEW_STATE_PLATE_SUPPRESSED);
  // A reservation for an agent that is gone is forgotten.
  view->SetAssigned(77);
  // No agent 77 exists here. The view forgets such a reservation when it is next asked about it,
  // so Assigned() is read only after the filter and overlay calls.
  EXPECT_TRUE(view->TestFilter(VIEW_TYPE_ITEM | 0x1000000, &penalty));
  view->GetOverlayInfo(&plate, &line);
  EXPECT_EQ(view->Assigned(), 0u);
  EXPECT_EQ(plate.color, 0u);
}

TEST_F(AvItemTest, AnItemWithoutItsDetailHasNoPlateYet) {
  // Only the item's general data: its texts need the detail.
  ItemCliGeneral({40, kItemFile, 2, 0, 0, 0, 0, 0, 0});
  CItemView* view = AddItem(5, 40);
  ASSERT_TRUE(view);
  EXPECT_NE(view->Model(), nullptr);
  AvOverlayPlate plate;
  AvOverlayLine line;
  view->GetOverlayInfo(&plate, &line);
  EXPECT_EQ(plate.text, nullptr);
  EXPECT_EQ(line.text, nullptr);
  // Asked a second time on purpose: overlays can be queried again and again, but the missing
  // detail is logged once.
  view->GetOverlayInfo(&plate, &line);
  EXPECT_EQ(LogCount("without its detail"), 1);
}

TEST_F(AvItemTest, AnItemOfAnUnknownIdHasNoModelAndNoPlate) {
  CItemView* view = AddItem(5, 999);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Model(), nullptr);
  AvOverlayPlate plate;
  AvOverlayLine line;
  view->GetOverlayInfo(&plate, &line);
  EXPECT_EQ(plate.text, nullptr);
  EXPECT_EQ(line.text, nullptr);
  TArray<HandleRec*> models;
  view->Render(false, 0, &models);
  EXPECT_EQ(models.Count(), 0u);
  models.Free();
}

TEST_F(AvItemTest, AnItemDroppedByACharacterAppearsAtItsEventOneWithTheDropEffect) {
  MakeItem(40, 2);
  CCharView* actor = Actor(1, 0.4f);
  // Must come before the view is made: the constructor takes the agent off the pending list and
  // starts hidden only if it was there.
  AvItemAddPendingDrop(6);
  AvCharAddItemDrop(actor, 6);
  CItemView* view = AddItem(6, 40);
  ASSERT_TRUE(view);
  EXPECT_FALSE(Shown(view));
  EXPECT_TRUE(Played().empty());
  TArray<HandleRec*> models;
  EXPECT_FALSE(view->Render(false, 0, &models));
  // 0.3 is short of the event at 0.4; the next step reaches 0.5 and passes it.
  TriggerUpdate(0.3f);
  EXPECT_FALSE(Shown(view));
  TriggerUpdate(0.2f);
  // Revealed with the drop effect holding the item model.
  EXPECT_TRUE(Shown(view));
  EXPECT_NE(view->DropEffect(), nullptr);
  EXPECT_EQ(view->Glint(), nullptr);
  // The sound and the glint wait for the end of the effect, so neither is there at the reveal.
  EXPECT_TRUE(Played().empty());
  EXPECT_EQ(AvCharItemDropCount(1), 0u);
  EXPECT_TRUE(view->Render(false, 0, &models));
  // The effect ends after its sequence: the item shows alone with its glint
  // and sound.
  TriggerUpdate(kEffectLength + 0.01f);
  EXPECT_EQ(view->DropEffect(), nullptr);
  EXPECT_NE(view->Glint(), nullptr);
  EXPECT_EQ(Played(), std::vector<std::u16string>{IdPath(91612)});
  models.Free();
}

TEST_F(AvItemTest, WithoutACurrentSequenceTheDropHappensAtOnce) {
  MakeItem(40, 2);
  CCharView* actor = AddChar(1);
  ASSERT_TRUE(actor);
  // The moment comes before the item's view is made: it shows when made.
  AvItemAddPendingDrop(6);
  // The moment passes with no view to reveal, so the pending entry is dropped. If it stayed, the
  // view made next would start hidden with no trigger left to show it.
  AvCharAddItemDrop(actor, 6);
  EXPECT_FALSE(AvItemIsPendingDrop(6));
  CItemView* view = AddItem(6, 40);
  ASSERT_TRUE(view);
  EXPECT_TRUE(Shown(view));
  // A hidden view that exists is revealed at once with the drop effect.
  AvItemAddPendingDrop(7);
  CItemView* later = AddItem(7, 40, 100, 0);
  ASSERT_TRUE(later);
  EXPECT_FALSE(Shown(later));
  AvCharAddItemDrop(actor, 7);
  EXPECT_TRUE(Shown(later));
  EXPECT_NE(later->DropEffect(), nullptr);
}

TEST_F(AvItemTest, AFlushOrTheActorsEndRevealsWhatItHeldBack) {
  MakeItem(40, 2);
  CCharView* actor = Actor(1, 0.4f);
  AvItemAddPendingDrop(6);
  AvCharAddItemDrop(actor, 6);
  CItemView* view = AddItem(6, 40);
  // No time has passed, so event 1 is not reached: the flush itself fires the waiting moment.
  actor->ReleaseQueued();
  EXPECT_TRUE(Shown(view));
  CCharView* second = Actor(2, 0.4f);
  AvItemAddPendingDrop(7);
  AvCharAddItemDrop(second, 7);
  CItemView* other = AddItem(7, 40, 50, 0);
  EXPECT_FALSE(Shown(other));
  // Destroying the actor has to run its moment, or the item would stay hidden for good.
  AvDestroyAgent(2);
  EXPECT_TRUE(Shown(other));
}

TEST_F(AvItemTest, APickUpEndsAtThePickersMomentWithSoundAndNoticeOnlyForTheFocus) {
  MakeItem(40, 2);
  MakeItem(41, 20);
  AvSetFocusAgent(1);
  CCharView* focus = Actor(1, 0.4f);
  CCharView* other = AddChar(2);
  ASSERT_TRUE(focus && other);
  CItemView* first = AddItem(6, 40);
  CItemView* second = AddItem(7, 41, 50, 0);
  // Forgets the drop sounds of the two items just made, so Played() lists pick-up sounds only.
  MdlSndFakeReset();
  // Another player without a current sequence: at once, silently.
  first->PickUp(2);
  EXPECT_EQ(AvItemViewFind(6), nullptr);
  EXPECT_TRUE(Played().empty());
  EXPECT_TRUE(PickUpNotices().empty());
  // The focus character: pending until its moment, skipped by searches and
  // kept from removal meanwhile.
  second->PickUp(1);
  EXPECT_TRUE(second->State() & ITEM_VIEW_PICKUP_PENDING);
  uint32_t penalty;
  // Even the plain item mask misses it, so a pending pick-up is hidden from every item search, not
  // just from those that skip reservations.
  EXPECT_FALSE(second->TestFilter(VIEW_TYPE_ITEM, &penalty));
  // Ignored while the pick-up is pending. Otherwise the view would be gone before the picker's
  // moment, and its sound and notice with it.
  second->Remove();
  ASSERT_EQ(AvItemViewFind(7), second);
  TriggerUpdate(0.5f);
  EXPECT_EQ(AvItemViewFind(7), nullptr);
  EXPECT_EQ(Played(), std::vector<std::u16string>{IdPath(91611)});
  // The notice carries the item id 41, not the item agent 7.
  EXPECT_EQ(PickUpNotices(), std::vector<std::string>{"41"});
  // A picker without a character view: the view goes.
  CItemView* third = AddItem(8, 40, 80, 0);
  // AvItemPickUp checks for a character view before it calls this; the method called directly
  // copes without one as well.
  third->PickUp(99);
  EXPECT_EQ(AvItemViewFind(8), nullptr);
  // Removal without a pending pick-up destroys the view.
  CItemView* fourth = AddItem(9, 40, 90, 0);
  fourth->Remove();
  EXPECT_EQ(AvItemViewFind(9), nullptr);
}

TEST_F(AvItemTest, InCinematicsOnlyTypesSixAndTwentyOneAreDrawn) {
  MakeItem(40, 2);
  MakeItem(41, 6);
  MakeItem(42, 21);
  CItemView* views[3] = {AddItem(6, 40), AddItem(7, 41, 50, 0), AddItem(8, 42, 90, 0)};
  AvCinematicBegin();
  const bool drawn[3] = {false, true, true};
  for (unsigned n = 0; n < 3; ++n) {
    TArray<HandleRec*> models;
    // EXPECT rather than ASSERT, so that a failure still reaches AvCinematicEnd below.
    EXPECT_EQ(views[n]->Render(false, 0, &models), drawn[n]) << n;
    models.Free();
  }
  AvCinematicEnd();
}

TEST_F(AvItemTest, PickingUsesAWiderCylinderAtLeastTwentyFiveHigh) {
  MakeItem(40, 2);
  CItemView* view = AddItem(6, 40);
  // The larger side of the bounds is 10, yet a ray at 14 hits and one at 16 misses: the cylinder's
  // radius lies between. With a height of at least 25, the ray 20 above the ground hits and the
  // one at 30 misses.
  view->m_bounds[1][0] = 10;
  view->m_bounds[1][1] = 5;
  const float ground = view->Position().z;
  struct Case {
    float x, z;
    bool hit;
  };
  // A horizontal ray along y at x and height z (z grows downwards).
  const Case cases[] = {{14, ground - 2, true},   {16, ground - 2, false},
                        {0, ground - 20, true},   {0, ground - 30, false}};
  for (const Case& c : cases) {
    float distance = 1e9f;
    EXPECT_EQ(view->Pick({c.x, -500, c.z}, {0, 1, 0}, &distance), c.hit) << c.x << " " << c.z;
  }
}

// --- flags

TEST_F(AvItemTest, FlagMarkersGrowOnDemandAndHideWithTheOverlays) {
  const MapPoint at = {10, 20, 0, 0};
  AvFlagSet(5, at);
  // The table grows to index plus one: flag 5 gives slots 0 to 5, and the lower ones stay empty.
  EXPECT_EQ(AvFlagSlotCount(), 6u);
  Ghost* first = AvFlagGetGhost(5);
  ASSERT_NE(first, nullptr);
  // The map point carries no height; the marker takes it from the ground.
  EXPECT_EQ(first->position.z, AV_TEST_GROUND);
  for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(AvFlagGetGhost(n), nullptr);
  // Set again while overlays are hidden: the old marker goes, none comes.
  AvHideOverlays();
  AvFlagSet(5, at);
  EXPECT_EQ(AvFlagGetGhost(5), nullptr);
  AvShowOverlays();
  AvFlagSet(2, at);
  ASSERT_NE(AvFlagGetGhost(2), nullptr);
  AvFlagClear(2);
  EXPECT_EQ(AvFlagGetGhost(2), nullptr);
  // A ghost whose end starts empties its slot.
  AvFlagSet(1, at);
  Ghost* ghost = AvFlagGetGhost(1);
  ASSERT_NE(ghost, nullptr);
  // The slot is emptied when the ghost begins to end, so the table does not keep a pointer to a
  // ghost that is going away. The local pointer must not be used after the update.
  GhostDestroyAfter(ghost, 0);
  TriggerUpdate(0.01f);
  EXPECT_EQ(AvFlagGetGhost(1), nullptr);
}

TEST_F(AvItemTest, FlagNineAndMannequinSixtyFourAreIgnoredAndLoggedOnce) {
  const MapPoint at = {10, 20, 0, 0};
  AvFlagSet(9, at);
  // The first index past the valid ones; an ignored call does not grow the table either.
  AvFlagSet(8, at);
  AvFlagClear(1000);
  EXPECT_EQ(AvFlagSlotCount(), 0u);
  // One line for the three (the log reader takes the lines it reads).
  EXPECT_EQ(LogCount("out of range, ignored"), 1);
  AvMannequinSetPlacement(64, {0, 0, 0}, {1, 0});
  AvMannequinSet(64, 0, 0, nullptr, nullptr, nullptr);
  // Index plus one would wrap to 0 here, so the range has to be checked on the index itself.
  AvMannequinClear(0xFFFFFFFF);
  EXPECT_EQ(AvMannequinCount(), 0u);
  EXPECT_EQ(LogCount("Mannequin 64 out of range"), 1);
}

// --- the carried-flag table

TEST_F(AvItemTest, ACarriedFlagDropsAtItsTriggerAndAtDeath) {
  CCharView* carrier = AddChar(1);
  CCharView* dying = AddChar(2);
  ASSERT_TRUE(carrier && dying);
  AvCharCarriedFlagAdd(30, 1);
  AvCharCarriedFlagAdd(31, 1);
  AvCharCarriedFlagAdd(32, 2);
  carrier->m_charState |= CHAR_VIEW_BUNDLE;
  // Names flag 30 only, but the carrier's other flag, 31, goes with it: the count ends at 0. Flag
  // 32 of the other character stays.
  AvCharDropCarried(1, 30);
  AvUpdate(0.1f);
  AvUpdate(0.1f);
  EXPECT_EQ(AvCharCarriedFlagCount(1), 0u);
  EXPECT_EQ(AvCharCarriedFlagCount(2), 1u);
  EXPECT_FALSE(carrier->m_charState & CHAR_VIEW_BUNDLE);
  // Death drops the flag within the call; no update is needed.
  dying->ChangeStatus(CHAR_STATUS_DEAD, false);
  EXPECT_EQ(AvCharCarriedFlagCount(2), 0u);
}

// --- mannequins

// The composite data of one race and profession 1: a skeleton and the bare
// parts, each a model file of its own.
void LoadPlayerComposites(AvItemTest* test);

TEST_F(AvItemTest, MannequinsGrowOnDemandAndStandAtTwoAndAHalfTimesScale) {
  LoadPlayerComposites(this);
  // A placement alone makes the slots, 11 for index 10, but leaves them empty until AvMannequinSet
  // gives one a model.
  AvMannequinSetPlacement(10, {100, 0, AV_TEST_GROUND}, {0, 1});
  EXPECT_EQ(AvMannequinCount(), 11u);
  for (uint32_t n = 0; n < 11; ++n) EXPECT_TRUE(AvMannequinIsEmpty(n)) << n;
  // The appearance must be one that the loaded composite data covers, or there are no parts to
  // build the model from.
  AvMannequinSet(10, CharCliAppearanceEncodeSlot(3, 1), 0, nullptr, nullptr, nullptr);
  HandleRec* model = AvMannequinGetModel(10);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(ModelGetScale(model), AV_MANNEQUIN_SCALE);
  // Within 5000 of the eye it is drawn, at 5000 and beyond not.
  TArray<HandleRec*> models;
  // The eye shares the mannequin's x and z, so its y is the exact distance: 4999 is drawn, 5000 is
  // not.
  AvMannequinsRender({100, 4999, AV_TEST_GROUND}, &models);
  EXPECT_GT(models.Count(), 0u);
  // Emptied so that the count of 0 below speaks for the second call alone.
  models.Clear();
  AvMannequinsRender({100, 5000, AV_TEST_GROUND}, &models);
  EXPECT_EQ(models.Count(), 0u);
  models.Free();
  AvMannequinClear(10);
  EXPECT_TRUE(AvMannequinIsEmpty(10));
  // Clearing empties the slot but does not shrink the table.
  EXPECT_EQ(AvMannequinCount(), 11u);
}

void LoadPlayerComposites(AvItemTest* test) {
  // Kept clear of the item and actor files, which would otherwise be overwritten.
  constexpr uint32_t kSkeleton = 0x7200, kParts = 0x7210;
  for (uint32_t file : CpsTestPlayerPartFiles(kParts))
    test->WriteStream(file, MDL_STREAM_EXPANDED,
                      test->Image(test->Build(test->Geometry()), test->Build(test->Skeleton())));
  test->WriteStream(kSkeleton, MDL_STREAM_EXPANDED,
                    test->Image(test->Build(test->Geometry()), test->Build(test->Skeleton())));
  const std::vector<uint8_t> bytes = CpsTestBuild(CpsTestPlayerData(kSkeleton, kParts));
  // A failed ASSERT leaves only this function; the calling test goes on and then fails at its
  // missing model.
  ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
}

}  // namespace
