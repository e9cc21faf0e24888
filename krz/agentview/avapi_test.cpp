// The agent view commands: records kept for characters out of sight, the
// status notices, the refusals of agent 0 and of commands that need a view,
// the character client's entry mapping and the queued commands.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/model/mdlpreload.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avcinematic.h"
#include "krz/agentview/avgadget.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avitem.h"
#include "krz/agentview/avitemview.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avrefuse.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/gadget/cli/gdclipriv.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/const/constdata.h"

using namespace IAgentView;

namespace {

constexpr uint32_t kViewAgent = 5;
constexpr uint32_t kFarAgent = 8;  // no view: out of sight

// What a command changed: the record as the HUD reads it, the view's queues,
// the notices and whether it was refused.
struct Outcome {
  std::string record;
  unsigned queued = 0;
  std::vector<std::string> notices;
  bool refused = false;
  bool recordChanged = false;
};

std::string Record(uint32_t agent) {
  AvCharBarRecord health, energy;
  AvGetCharStats(agent, &health);
  AvGetCharEnergyStats(agent, &energy);
  uint32_t primary, secondary;
  AvGetCharProfessions(agent, &primary, &secondary);
  char text[160];
  snprintf(text, sizeof(text), "level %u status %x health %.2f/%u energy %.2f/%u prof %u/%u",
           AvGetCharLevel(agent), AvGetCharFlags(agent), double(health.fraction), health.maximum,
           double(energy.fraction), energy.maximum, primary, secondary);
  return text;
}

class AvApiTest : public AvCharTest {
 protected:
  void SetUp() override {
    AvCharTest::SetUp();
    AvRefuseResetForTest();
    m_view = AddChar(kViewAgent);
    m_view->Update(0.001f);
    Notices();
    Logs();
  }
  unsigned Queued() {
    return m_view->m_actionQueue.Count() + m_view->m_effectQueue.Count();
  }
  Outcome Run(uint32_t agent, const std::function<void()>& command) {
    const unsigned before = Queued();
    const std::string recordBefore = Record(agent);
    command();
    Outcome out;
    out.record = Record(agent);
    out.recordChanged = out.record != recordBefore;
    out.queued = Queued() - before;
    for (const AvTestNotice& n : Notices()) {
      char id[16];
      snprintf(id, sizeof(id), "%x ", n.id);
      out.notices.push_back(id + n.fields);
    }
    for (const std::string& line : Logs()) out.refused |= line.find("ignored") != std::string::npos;
    return out;
  }
  CCharView* m_view = nullptr;
};

using Notes = std::vector<std::string>;

TEST_F(AvApiTest, Commands) {
  const MapPoint point = {10, 20, 0, 0};
  struct Case {
    const char* name;
    uint32_t agent;
    std::function<void()> command;
    const char* record;  // null: not compared
    unsigned queued;
    Notes notices;
    bool refused;
  } cases[] = {
      // Characters out of sight keep their level, bars and status.
      {"level, no view", kFarAgent, [] { AvCharSetLevel(kFarAgent, 12); },
       "level 12 status 0 health 1.00/0 energy 1.00/0 prof 0/0", 0,
       Notes{"10000014 8 12"}, false},
      {"level effect, no view", kFarAgent, [] { AvCharLevelEffect(kFarAgent, 13); },
       "level 13 status 0 health 1.00/0 energy 1.00/0 prof 0/0", 0,
       Notes{"10000014 8 13"}, false},
      {"professions, no view", kFarAgent, [] { AvCharSetProfessions(kFarAgent, 3, 4); },
       "level 13 status 0 health 1.00/0 energy 1.00/0 prof 3/4", 0,
       Notes{"1000001d 8 3 4"}, false},
      {"bar maximum, no view", kFarAgent, [] { AvCharBarMax(kFarAgent, 1, 400); },
       "level 13 status 0 health 1.00/400 energy 1.00/0 prof 3/4", 0, Notes{}, false},
      {"bar change, no view", kFarAgent,
       [] { AvCharBarChange(kFarAgent, 0, 1, -0.25f, 0, 0); },
       "level 13 status 0 health 0.75/400 energy 1.00/0 prof 3/4", 0, Notes{}, false},
      {"bar change without number, no view", kFarAgent,
       [] { AvCharBarChange(kFarAgent, 0, 1, -0.25f, 0, 1); },
       "level 13 status 0 health 0.75/400 energy 1.00/0 prof 3/4", 0, Notes{}, false},
      // The status notice: the set always gives the full mask, the sync only
      // a masked change.
      {"set status, no view", kFarAgent, [] { AvCharSetStatus(kFarAgent, 0x2); }, nullptr, 0,
       Notes{"10000009 8 2 2147518610"}, false},
      {"sync status unchanged, no view", kFarAgent, [] { AvCharSyncStatus(kFarAgent, 0x2); },
       nullptr, 0, Notes{}, false},
      {"sync status, unmasked change", kFarAgent, [] { AvCharSyncStatus(kFarAgent, 0x3); },
       nullptr, 0, Notes{}, false},
      {"sync status, masked change", kFarAgent, [] { AvCharSyncStatus(kFarAgent, 0x13); },
       "level 13 status 13 health 0.00/400 energy 0.00/0 prof 3/4", 0,
       Notes{"10000009 8 18 16"}, false},
      // With a view the change is queued and shown when played.
      {"set status, view", kViewAgent, [] { AvCharSetStatus(kViewAgent, 0x2); }, nullptr, 1,
       Notes{}, false},
      {"level effect, view", kViewAgent, [] { AvCharLevelEffect(kViewAgent, 20); }, nullptr, 1,
       Notes{}, false},
      {"aura, view", kViewAgent, [] { AvCharAura(kViewAgent, 3, 1); }, nullptr, 1, Notes{},
       false},
      {"floating number, view", kViewAgent, [] { AvCharFloatColoured(kViewAgent, 7, 2); },
       nullptr, 1, Notes{}, false},
      {"projectile, view", kViewAgent,
       [point] { AvCharLaunchProjectile(kViewAgent, point, 0.5f, 1, 77); }, nullptr, 1,
       Notes{}, false},
      {"equip, view", kViewAgent, [] { AvCharEquip(kViewAgent, 0, 9); }, nullptr, 1, Notes{},
       false},
      // Agent 0 is the hidden shared view's record: refused, nothing changes.
      {"set status, agent 0", 0, [] { AvCharSetStatus(0, 0x10); }, nullptr, 0, Notes{}, true},
      {"sync status, agent 0", 0, [] { AvCharSyncStatus(0, 0x10); }, nullptr, 0, Notes{}, true},
      {"bar change, agent 0", 0, [] { AvCharBarChange(0, 0, 1, -0.5f, 0, 0); }, nullptr, 0,
       Notes{}, true},
      {"health change, agent 0", 0, [] { AvCharHealthChange(0, 0, -0.5f, 0, 0); }, nullptr, 0,
       Notes{}, true},
      {"bar set, agent 0", 0, [] { AvCharBarSet(0, 1, 0.5f, 0); }, nullptr, 0, Notes{}, true},
      {"bar maximum, agent 0", 0, [] { AvCharBarMax(0, 1, 50); }, nullptr, 0, Notes{}, true},
      {"bar rate, agent 0", 0, [] { AvCharBarRate(0, 1, 0.5f); }, nullptr, 0, Notes{}, true},
      {"pending, agent 0", 0, [] { AvCharSetBarPending(0, 1, 0.5f); }, nullptr, 0, Notes{},
       true},
      {"professions, agent 0", 0, [] { AvCharSetProfessions(0, 1, 2); }, nullptr, 0, Notes{},
       true},
      {"team colour, agent 0", 0, [] { AvCharSetTeamColor(0, 3); }, nullptr, 0, Notes{}, true},
      {"idle variant, agent 0", 0, [] { AvCharSetIdleVariant(0, 3); }, nullptr, 0, Notes{},
       true},
      // Commands the server drives that need a view: refused without one.
      {"equip, no view", kFarAgent, [] { AvCharEquip(kFarAgent, 0, 9); }, nullptr, 0, Notes{},
       true},
      {"unequip, no view", kFarAgent, [] { AvCharUnequip(kFarAgent, 0); }, nullptr, 0, Notes{},
       true},
      {"attack timing, no view", kFarAgent, [] { AvCharSetAttackTiming(kFarAgent, 1, 1); },
       nullptr, 0, Notes{}, true},
      {"model variant, no view", kFarAgent, [] { AvCharSetModelVariant(kFarAgent, 1); },
       nullptr, 0, Notes{}, true},
      {"rebuild, no view", kFarAgent, [] { AvCharRebuildModel(kFarAgent); }, nullptr, 0,
       Notes{}, true},
      // Other commands do nothing without a view.
      {"aura, no view", kFarAgent, [] { AvCharAura(kFarAgent, 3, 1); }, nullptr, 0, Notes{},
       false},
      {"animate, no view", kFarAgent, [] { AvCharAnimate(kFarAgent, 1, true, 0); }, nullptr, 0,
       Notes{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Run(c.agent, c.command);
    if (c.record) {
      EXPECT_EQ(out.record, c.record);
    }
    EXPECT_EQ(out.queued, c.queued);
    EXPECT_EQ(out.notices, c.notices);
    EXPECT_EQ(out.refused, c.refused);
    if (c.refused) {
      EXPECT_FALSE(out.recordChanged);
    }
  }
  // The refusals are logged once per command.
  AvCharSetStatus(0, 0x10);
  AvCharEquip(kFarAgent, 0, 9);
  EXPECT_TRUE(Logs().empty());
  // The level effect shows at once and announces itself when played.
  EXPECT_EQ(AvGetCharLevel(kViewAgent), 20u);
}

TEST_F(AvApiTest, TheCharacterClientsEntries) {
  auto event = [](uint32_t entry, uint32_t agent, std::vector<AvCharEventArg> args) {
    AvCharEventArgs e = {};
    e.entry = entry;
    e.agent = agent;
    for (const AvCharEventArg& a : args) e.args[e.argCount++] = a;
    AvCharEvent(e);
  };
  auto u = [](uint32_t v) { return AvCharEventArg{.u = v}; };
  auto f = [](float v) { return AvCharEventArg{.f = v}; };
  // Aura and parts queue on the view.
  event(AV_CHAR_EVENT_AURA, kViewAgent, {u(3), u(1)});
  event(AV_CHAR_EVENT_PART, kViewAgent, {u(0), u(9)});
  event(AV_CHAR_EVENT_PART, kViewAgent, {u(1), u(0)});
  EXPECT_EQ(m_view->m_effectQueue.Count(), 1u);
  EXPECT_EQ(m_view->m_actionQueue.Count(), 2u);
  // Status messages, pool ranges and bar changes reach the records of
  // characters out of sight.
  event(AV_CHAR_EVENT_TYPE + 41, kFarAgent, {u(1), u(500)});
  event(AV_CHAR_EVENT_TYPE + 41, kFarAgent, {u(0), u(80)});
  event(AV_CHAR_EVENT_FLOAT + 55, kFarAgent, {u(0), u(1), f(-0.5f), u(1234), u(0)});
  event(AV_CHAR_EVENT_FLOAT + 52, kFarAgent, {u(0), u(0), f(-0.25f), u(0), u(0)});
  event(AV_CHAR_EVENT_FLOAT + 52, kFarAgent, {u(0), u(0), f(-0.25f), u(0), u(1)});  // no change
  event(AV_CHAR_EVENT_MSG + 0xEF, kFarAgent, {u(0x2)});
  event(AV_CHAR_EVENT_MSG + 0xF0, kFarAgent, {u(0x2)});
  // The level of value type 36 reaches the record of a character out of
  // sight, which the HUD reads.
  event(AV_CHAR_EVENT_TYPE + 36, kFarAgent, {u(20)});
  EXPECT_EQ(Record(kFarAgent), "level 20 status 2 health 0.50/500 energy 0.75/80 prof 0/0");
  std::vector<AvTestNotice> notices;
  for (const AvTestNotice& n : Notices())
    if (n.id == AV_NOTICE_STATUS || n.id == AV_NOTICE_LEVEL) notices.push_back(n);
  EXPECT_EQ(notices, (std::vector<AvTestNotice>{{AV_NOTICE_STATUS, "8 2 2147518610"},
                                                {AV_NOTICE_LEVEL, "8 20"}}));
  // With a view, the first level the server sends replaces the class's
  // default without the level-up effect; a rise from it shows one.
  auto levels = [&] {
    unsigned count = 0;
    for (EffectChar* e = m_view->m_effectQueue.Head(); e; e = m_view->m_effectQueue.Next(e))
      count += e->code == 6;  // the level effect
    return count;
  };
  const unsigned before = levels();
  event(AV_CHAR_EVENT_TYPE + 36, kViewAgent, {u(20)});
  EXPECT_EQ(levels(), before);
  EXPECT_EQ(AvGetCharLevel(kViewAgent), 20u);
  event(AV_CHAR_EVENT_TYPE + 37, kViewAgent, {u(21)});
  EXPECT_EQ(levels(), before + 1);
  EXPECT_EQ(AvGetCharLevel(kViewAgent), 21u);
  event(AV_CHAR_EVENT_TYPE + 36, kViewAgent, {u(19)});  // no effect going down
  EXPECT_EQ(levels(), before + 1);
  EXPECT_EQ(AvGetCharLevel(kViewAgent), 19u);
  // Entries without a row are logged once per id; entries short of
  // arguments or naming agent 0 for a character are refused, logged once
  // per entry id.
  Logs();
  event(0x1FFF, kFarAgent, {u(1), u(0)});
  event(0x1FFF, kFarAgent, {u(1), u(0)});
  event(AV_CHAR_EVENT_STAT_0, 0, {u(1)});
  event(AV_CHAR_EVENT_AURA, kViewAgent, {u(3)});
  event(AV_CHAR_EVENT_AURA, kViewAgent, {u(3)});
  EXPECT_EQ(Logs(),
            (std::vector<std::string>{"Character event 0x1fff is not shown",
                                      "Character event 0x4000: agent 0 (AgentId=0) ignored",
                                      "Character event 0x4002: 1 arguments (AgentId=5) ignored"}));
}

TEST_F(AvApiTest, ACompositeRefreshWithoutABuiltModelDoesNothing) {
  // The view is made with its model; take model and composite away again.
  m_view->SetModel(nullptr);
  HandleCloseSafe(m_view->m_composite);
  m_view->m_composite = nullptr;
  AvCharRefreshComposite(kViewAgent);
  m_view->Update(0.001f);
  EXPECT_TRUE(m_view->m_actionQueue.Empty());
}

TEST_F(AvApiTest, TheGroundEffectPlaysOnTheSharedViewAtOnce) {
  const MapPoint point = {10, 20, 0, 0};
  // The effect's model file is there: its ghost stands on the ground.
  constexpr uint32_t kEffect = 5, kFile = 0x7C0;
  std::vector<uint8_t> effects(CONST_EFFECTS * CONST_EFFECT_BYTES);
  memcpy(&effects[kEffect * CONST_EFFECT_BYTES + 4], &kFile, 4);
  ConstDataOverrideForTest(CONST_TABLE_EFFECT, effects.data());
  WriteStream(kFile, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  ModelPreloadSetReadyForTest([](HandleRec*) { return true; });
  const unsigned ghosts = GhostsGetActiveCount();
  AvGroundEffect(point, 1000, 0, kEffect, 2);
  CCharView* shared = AvCharSharedView();
  ASSERT_TRUE(shared);
  EXPECT_TRUE(shared->m_effectQueue.Empty());
  EXPECT_EQ(GhostsGetActiveCount(), ghosts + 1);
  ModelPreloadSetReadyForTest(nullptr);
  ConstDataOverrideForTest(CONST_TABLE_EFFECT, nullptr);
}

// The record is the truth the HUD reads and the shown bar follows: a health
// change takes it at once with a view as without one (unless it has no
// number).
TEST_F(AvApiTest, AHealthChangeMovesTheRecordWithAView) {
  AvCharBarMax(kViewAgent, AV_CHAR_BAR_HEALTH, 200);
  AvCharHealthChange(kViewAgent, 0, -0.25f, 0, 0);
  AvCharHealthChange(kViewAgent, 0, -0.25f, 0, HEALTH_NO_NUMBER);
  m_view->Update(0.001f);
  AvCharBarRecord health;
  AvGetCharStats(kViewAgent, &health);
  EXPECT_FLOAT_EQ(health.fraction, 0.75f);
}

TEST_F(AvApiTest, CallerAnimationsGiveWayAboveTheirPriority) {
  // A cinematic may name a character whose model is not built yet.
  m_view->SetModel(nullptr);
  const uint32_t before = m_view->m_animation;
  AvCharAnimate(kViewAgent, 0x200, true, 1);
  EXPECT_EQ(m_view->m_animation, before);
  HModel model = Model(9001, {{0x100, 1.0f}, {0x200, 2.0f}});
  GiveModel(m_view, model);
  AvCharAnimate(kViewAgent, 0x200, true, 1);
  EXPECT_EQ(m_view->m_animation, 60u);
  EXPECT_EQ(m_view->m_seqId, 0x200u);
  AvCharStopAnimation(kViewAgent);
  EXPECT_NE(m_view->m_animation, 60u);
  AvCharAnimate(kViewAgent, 0x200, false, 1);
  EXPECT_EQ(m_view->m_animation, 59u);
  // A row above 768 (death, 62) keeps playing.
  m_view->PlayAnimation(62);
  ASSERT_GT(m_view->CurrentPriority(), 768u);
  AvCharAnimate(kViewAgent, 0x100, true, 1);
  EXPECT_EQ(m_view->m_animation, 62u);
}

// The gadget and item commands over a character view, a gadget view, two item
// views and an agent without a view: each command reaches only its own type
// of view; those the server drives that need the view refuse the others.
class AvApiViewsTest : public AvApiTest {
 protected:
  static constexpr uint32_t kGadget = 11, kItem = 12, kSecondItem = 13, kThirdItem = 14;
  static constexpr uint32_t kKind = 2;
  static constexpr uint32_t kGadgetFile = 0x7B0, kItemFile = 0x7100;
  void SetUp() override {
    AvApiTest::SetUp();
    // The gadget: an idle and an active sequence (event 1 at 0.5 s).
    MdlTestExpandedSkeleton s = Skeleton();
    s.sequences = AvTestSequences({{GADGET_SEQ_ACTIVE, 1.0f}, {GADGET_SEQ_IDLE, 1.0f}});
    s.events.push_back({50000, 1});
    s.sequences[0].firstEvent = 0;
    s.sequences[0].endEvent = 1;
    WriteStream(kGadgetFile, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
    GadgetCliContext* context = GadgetCliGetContext();
    ASSERT_TRUE(context && GadgetCliGrowKinds(context, kKind));
    context->kinds[kKind] = {kGadgetFile, 6, 100, true, u"Chest"};
    AddAgent(kGadget, 400, 0);
    AvCreateGadget(kGadget, kKind);
    // The items: item 50, a plain item of type 2.
    WriteStream(kItemFile, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
    ItemCliGeneral({50, kItemFile, 2, 0, 0, 0, 0, 0, 0});
    for (uint32_t agent : {kItem, kSecondItem, kThirdItem}) {
      AddAgent(agent, 100.0f * agent, 0);
      AvCreateItem(agent, 50);
    }
    Notices();
    Logs();
  }
  void TearDown() override {
    ItemCliReset();
    GadgetCliGetContext()->kinds.clear();
    AvApiTest::TearDown();
  }
  // The view of the agent as the table compares it.
  static std::string View(uint32_t agent) {
    CView* view = ManagerFindAgent(agent);
    char text[120];
    if (!view) return "none";
    if (CGadgetView* gadget = AvGadgetViewOf(view)) {
      unsigned triggers = 0, actions = 0;
      for (CTrigger* t = gadget->m_triggers.Head(); t; t = gadget->m_triggers.Next(t))
        triggers += TriggerIsQueued(t) && !t->fired;
      for (ActionChar* a = gadget->m_actions.Head(); a; a = gadget->m_actions.Next(a)) ++actions;
      TArray<uint32_t> found;
      AvFindAgents(VIEW_TYPE_GADGET, &found);
      snprintf(text, sizeof(text), "gadget state %x triggers %u actions %u found %u",
               gadget->State() & (GADGET_STATE_ACTIVE | GADGET_STATE_HIDDEN), triggers, actions,
               found.Count());
      return text;
    }
    if (CItemView* item = AvItemViewFind(agent)) {
      snprintf(text, sizeof(text), "item %u state %x", item->ItemId(),
               item->State() & (ITEM_VIEW_SHOWN | ITEM_VIEW_PICKUP_PENDING |
                                VIEW_STATE_PLATE_SUPPRESSED));
      return text;
    }
    return "character";
  }
};

TEST_F(AvApiViewsTest, GadgetAndItemCommands) {
  const MapPoint target = {600, 0, 0, 0};
  struct Case {
    const char* name;
    uint32_t agent;
    std::function<void()> command;
    const char* view;  // the agent's view afterwards
    bool refused;
  } cases[] = {
      // The gadget commands on the gadget view.
      {"activate", kGadget, [] { AvGadgetActivate(kGadget, 0); },
       "gadget state 8000 triggers 1 actions 0 found 1", false},
      {"deactivate", kGadget, [] { AvGadgetDeactivate(kGadget, 0); },
       "gadget state 0 triggers 1 actions 0 found 1", false},
      {"queue projectile", kGadget,
       [target] { AvGadgetQueueProjectile(kGadget, target, 1.0f, 3, 77); },
       "gadget state 0 triggers 2 actions 1 found 1", false},
      {"hide", kGadget, [] { AvGadgetSetHidden(kGadget, true); },
       "gadget state 20000 triggers 2 actions 1 found 0", false},
      {"show", kGadget, [] { AvGadgetSetHidden(kGadget, false); },
       "gadget state 0 triggers 2 actions 1 found 1", false},
      {"colour", kGadget, [] { AvGadgetSetColor(kGadget, 3); },
       "gadget state 0 triggers 2 actions 1 found 1", false},
      // The gadget commands the server drives: refused without a gadget view.
      {"activate, character", kViewAgent, [] { AvGadgetActivate(kViewAgent, 0); }, "character",
       true},
      {"deactivate, item", kItem, [] { AvGadgetDeactivate(kItem, 0); }, "item 50 state 8000",
       true},
      {"colour, no view", kFarAgent, [] { AvGadgetSetColor(kFarAgent, 3); }, "none", true},
      {"team, no view", kFarAgent, [] { AvGadgetSetTeam(kFarAgent, 3); }, "none", true},
      {"hide, agent 0", 0, [] { AvGadgetSetHidden(0, true); }, "none", true},
      // The queues and the launch do nothing without one.
      {"launch, character", kViewAgent, [] { AvGadgetLaunch(kViewAgent); }, "character", false},
      {"projectile, no view", kFarAgent,
       [target] { AvGadgetQueueProjectile(kFarAgent, target, 1.0f, 3, 77); }, "none", false},
      {"impact, item", kItem, [] { AvGadgetQueueImpact(kItem, 77, 40); }, "item 50 state 8000",
       false},
      // The item commands on an item view.
      {"assigned to another", kItem, [] { AvItemSetAssigned(kItem, kViewAgent); },
       "item 50 state 8800", false},
      {"assigned to nobody", kItem, [] { AvItemSetAssigned(kItem, 0); }, "item 50 state 8000",
       false},
      {"refresh", kItem, [] { AvItemRefresh(kItem); }, "item 50 state 8000", false},
      {"dropped by an agent without a view", kItem, [] { AvAgentItemAction(kItem, kFarAgent); },
       "item 50 state 8000", false},
      // The character's moment comes at once (its model plays no sequence
      // with an event 1).
      {"picked up by a character", kItem, [] { AvItemPickUp(kItem, kViewAgent); }, "none",
       false},
      {"picked up by an agent without a view", kSecondItem,
       [] { AvItemPickUp(kSecondItem, kFarAgent); }, "none", false},
      {"remove", kThirdItem, [] { AvItemRemove(kThirdItem); }, "none", false},
      // Item commands on other views, or none, do nothing.
      {"remove, gadget", kGadget, [] { AvItemRemove(kGadget); },
       "gadget state 0 triggers 2 actions 1 found 1", false},
      {"assigned, character", kViewAgent, [] { AvItemSetAssigned(kViewAgent, 1); }, "character",
       false},
      {"refresh, no view", kFarAgent, [] { AvItemRefresh(kFarAgent); }, "none", false},
      {"pick-up, agent 0", 0, [] { AvItemPickUp(0, kViewAgent); }, "none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Run(c.agent, c.command);
    EXPECT_EQ(View(c.agent), c.view);
    EXPECT_EQ(out.refused, c.refused);
    EXPECT_EQ(out.notices, Notes{});
  }
  // The getters: the gadget's kind flags and the item id, 0 for other views.
  EXPECT_EQ(AvGadgetGetKindFlags(kGadget), 6u);
  EXPECT_EQ(AvGadgetGetKindFlags(kViewAgent), 0u);
  EXPECT_EQ(AvItemGetItemId(kGadget), 0u);
  EXPECT_EQ(AvItemGetItemId(kFarAgent), 0u);
  // Each refusal is logged once per command.
  Logs();
  AvGadgetActivate(kViewAgent, 0);
  AvGadgetSetColor(kFarAgent, 3);
  EXPECT_TRUE(Logs().empty());
}

}  // namespace
