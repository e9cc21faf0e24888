// The gadget view: construction from its kind, the active, idle and launch
// animations with their triggers, projectiles and impacts, the flush, hiding
// and searches; and the gadget client's messages reaching real views through
// a keyed channel-0 connection on the fixture's thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/rtl/handle.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/model/mdlseq.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avgadget.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avtrigger.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/char/testlib/charagents.h"
#include "krz/gadget/cli/gdclipriv.h"
#include "testing/modcli/modclitest.h"

using IAgentView::CGadgetView;
using IAgentView::CTrigger;
using IAgentView::GADGET_SEQ_ACTIVE;
using IAgentView::GADGET_SEQ_IDLE;
using IAgentView::GADGET_SEQ_LAUNCH;
using IAgentView::GADGET_STATE_ACTIVE;
using IAgentView::GADGET_STATE_HIDDEN;

namespace {

// Checks gadget views from two sides. Most tests write a model file, create the view directly
// through Gadget() and call its methods; the server message test feeds bytes to a connection and
// looks at the views that result. Time moves only when a test calls TriggerUpdate, so a test reads
// the pending triggers, steps the clock and reads them again. The kind table belongs to the gadget
// client and outlives a test, so the fixture empties it at the end.
constexpr uint32_t kKind = 2;
constexpr uint32_t kModelFile = 0x7B0;

class AvGadgetTest : public AvCharTest {
 protected:
  // Kind 2 exists before each test body runs, but its model file does not: a test calls
  // WriteGadgetModel before it creates a view of that kind.
  void SetUp() override {
    AvCharTest::SetUp();
    Kind(kKind, kModelFile, 6, 100, u"Chest");
  }
  void TearDown() override {
    // Gadget agents go with their class told, so their records go too.
    for (uint32_t agent : m_gadgetAgents) AgentRemove(agent);
    // Removal reaches the views when the notices are delivered, so this comes before the kind
    // table is cleared and the base fixture is torn down.
    AgentNotifyDeliver();
    GadgetCliGetContext()->kinds.clear();
    AvCharTest::TearDown();
  }
  // Unlike Gadget(), this creates only the agent, with the gadget class, and leaves it to the
  // gadget client to make the view. The agent is remembered so that TearDown can remove it.
  void AddGadgetAgent(uint32_t agent, uint32_t kind) {
    CharTestCreateAgent(agent, KRZ_AGENTDEF_GADGET, kind, 0, 100.0f * agent, 0);
    m_gadgetAgents.push_back(agent);
  }
  std::vector<uint32_t> m_gadgetAgents;
  // Writes straight into the client's kind table, growing it first so that the index is valid. The
  // scale is a percentage: 150 gives a view scale of 1.5. A null name stores an empty string and a
  // false name flag. A failing ASSERT here leaves this helper only, not the test that called it.
  static void Kind(uint32_t index, uint32_t file, uint32_t flags, uint32_t scale,
                   const char16_t* name) {
    GadgetCliContext* context = GadgetCliGetContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(GadgetCliGrowKinds(context, index));
    context->kinds[index] = {file, flags, scale, name != nullptr, name ? name : u""};
  }
  // Writes the kind's model: sequences {id, seconds} (sorted by id; the first
  // starts at model time 0) and events {kind, seconds} of the first sequence.
  void WriteGadgetModel(uint32_t fileId, std::vector<std::pair<uint32_t, float>> sequences,
                        std::vector<std::pair<uint8_t, float>> events = {}) {
    // The order decides who gets the events. By id, active (0x35E6AE29) comes before idle
    // (0x36F05E31), and idle before launch (0x6EBF21C4), so in a model with active and idle the
    // events go to active however the caller lists them.
    std::sort(sequences.begin(), sequences.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    MdlTestExpandedSkeleton s = Skeleton();
    s.sequences = AvTestSequences(sequences);
    // Event times are stored in units of 1/100000 second, rounded to the nearest: 0.3 s becomes
    // 30000.
    for (const auto& [kind, seconds] : events)
      s.events.push_back({uint32_t(std::lround(seconds * 100000)), kind});
    if (!events.empty()) {
      // The range is half open, 0 to the event count, and is set on the first sequence alone, so
      // the other sequences get no events from here. The end is a byte, which limits a model to
      // 255 events.
      s.sequences[0].firstEvent = 0;
      s.sequences[0].endEvent = uint8_t(events.size());
    }
    WriteStream(fileId, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
  }
  // Creates the view with no client message involved. The check is an EXPECT because an ASSERT
  // cannot be used in a function that returns a value; on failure the caller gets null.
  CGadgetView* Gadget(uint32_t agent, uint32_t kind = kKind) {
    AddAgent(agent, 100.0f * agent, 0);
    AvCreateGadget(agent, kind);
    CGadgetView* view = IAgentView::AvGadgetFind(agent);
    EXPECT_TRUE(view);
    return view;
  }
  // The view's pending triggers {type, seconds from now}.
  static std::vector<std::pair<uint32_t, float>> Pending(CGadgetView* view) {
    std::vector<std::pair<uint32_t, float>> out;
    const float now = float(TriggerGetClock());
    // Fired and unqueued triggers are skipped, since a trigger can still be linked to the view
    // after it has run. The result keeps the order of the view's list and is not sorted by due
    // time.
    for (CTrigger* t = view->m_triggers.Head(); t; t = view->m_triggers.Next(t))
      if (TriggerIsQueued(t) && !t->fired) out.push_back({t->type, t->dueTime - now});
    return out;
  }
  static unsigned Count(const auto& list) {
    unsigned n = 0;
    for (auto* x = list.Head(); x; x = list.Next(x)) ++n;
    return n;
  }
  // Asks the public search instead of the view's state bits, so it also covers the kind flags and
  // hiding.
  static bool Found(uint32_t agent) {
    TArray<uint32_t> agents;
    AvFindAgents(IAgentView::VIEW_TYPE_GADGET, &agents);
    for (uint32_t a : agents)
      if (a == agent) return true;
    return false;
  }
};

}  // namespace

TEST_F(AvGadgetTest, ConstructionTakesTheKindsModelScaleAndIdle) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_IDLE, 1.0f}, {GADGET_SEQ_ACTIVE, 1.0f}});
  // Same model file as kind 2, but with scale 150 and no name, so the two views should differ in
  // scale: 1.0 against 1.5.
  Kind(3, kModelFile, 2, 150, nullptr);
  CGadgetView* plain = Gadget(5);
  CGadgetView* scaled = Gadget(6, 3);
  ASSERT_TRUE(plain && scaled);
  EXPECT_EQ(plain->Type(), IAgentView::VIEW_TYPE_GADGET);
  EXPECT_TRUE(plain->Model());
  EXPECT_EQ(plain->KindFlags(), 6u);
  EXPECT_FLOAT_EQ(plain->m_scale, 1.0f);
  EXPECT_FLOAT_EQ(scaled->m_scale, 1.5f);
  EXPECT_EQ(plain->State() & (GADGET_STATE_ACTIVE | 0x10000u), 0u);
  // A kind without a model file shows nothing and logs once.
  Kind(4, 0, 2, 100, nullptr);
  EXPECT_FALSE(Gadget(7, 4)->Model());
  // Reading the log also empties it. This drops what the first view of kind 4 logged, so the empty
  // log below shows that the second view added nothing.
  Logs();
  EXPECT_FALSE(Gadget(8, 4)->Model());
  EXPECT_TRUE(Logs().empty());
}

TEST_F(AvGadgetTest, SearchesFindOnlySearchableGadgetsThatAreNotHidden) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_IDLE, 1.0f}});
  // The three kinds have flags 6, 0 and 4. Agents 5 and 7 are found and agent 6 is not, so bit 4
  // is enough by itself to make a gadget searchable.
  Kind(3, kModelFile, 0, 100, nullptr);
  Kind(4, kModelFile, 4, 100, nullptr);
  CGadgetView* chest = Gadget(5);
  Gadget(6, 3);
  Gadget(7, 4);
  EXPECT_TRUE(Found(5));
  EXPECT_FALSE(Found(6));
  EXPECT_TRUE(Found(7));
  // Starts at 9 so that the 0 read below proves TestFilter writes the penalty even when it refuses
  // the view.
  uint32_t penalty = 9;
  EXPECT_FALSE(chest->TestFilter(IAgentView::VIEW_TYPE_CHAR & ~512u, &penalty));
  EXPECT_EQ(penalty, 0u);
  // Both target states are set first; otherwise the check that hiding clears them would pass on a
  // view that never had them.
  chest->SetTargeted(true);
  chest->SetSecondaryTarget(true);
  chest->SetHidden(true);
  EXPECT_TRUE(chest->State() & GADGET_STATE_HIDDEN);
  EXPECT_FALSE(chest->State() & (IAgentView::VIEW_STATE_TARGETED | IAgentView::VIEW_STATE_SECONDARY));
  EXPECT_FALSE(Found(5));
  chest->SetHidden(false);
  EXPECT_TRUE(Found(5));
}

TEST_F(AvGadgetTest, ActivationRevealsDropsAtTheActiveAnimationsEvent) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_ACTIVE, 1.0f}, {GADGET_SEQ_IDLE, 1.0f}}, {{1, 0.3f}});
  CGadgetView* chest = Gadget(5);
  // Two items wait on the same gadget, to show that one trigger reveals both.
  AvGadgetAddPendingDrop(50, 5);
  AvGadgetAddPendingDrop(51, 5);
  AvGadgetAddPendingDrop(52, 9);  // no gadget view: not kept
  EXPECT_FALSE(AvGadgetIsDropPending(52));
  chest->Activate(0);
  EXPECT_TRUE(chest->State() & GADGET_STATE_ACTIVE);
  const auto pending = Pending(chest);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].first, 0u);
  EXPECT_NEAR(pending[0].second, 0.3f, 1e-4);
  // The event is due at 0.3 s. After this step the clock stands at 0.2 s and the items still wait;
  // the second step brings it to 0.4 s and both appear.
  TriggerUpdate(0.2f);
  EXPECT_TRUE(AvGadgetIsDropPending(50));
  TriggerUpdate(0.2f);
  EXPECT_FALSE(AvGadgetIsDropPending(50));
  EXPECT_FALSE(AvGadgetIsDropPending(51));
  chest->Deactivate(0);
  EXPECT_FALSE(chest->State() & GADGET_STATE_ACTIVE);
}

TEST_F(AvGadgetTest, WithoutAnActiveSequenceDropsAppearAtOnce) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_IDLE, 1.0f}});
  CGadgetView* chest = Gadget(5);
  AvGadgetAddPendingDrop(50, 5);
  chest->Activate(0);
  EXPECT_TRUE(chest->State() & GADGET_STATE_ACTIVE);
  // A pass of zero length is enough, because with no event to wait for the trigger is due
  // immediately. The active state is set all the same.
  TriggerUpdate(0);
  EXPECT_FALSE(AvGadgetIsDropPending(50));
}

TEST_F(AvGadgetTest, AViewGoingRevealsItsDropsAndTakesItsTriggers) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_ACTIVE, 1.0f}}, {{1, 0.5f}});
  CGadgetView* chest = Gadget(5);
  AvGadgetAddPendingDrop(50, 5);
  // Taken before any work is queued, so the counts below measure this view's triggers alone: one
  // for the active animation's event and one for the projectile's launch.
  const unsigned before = TriggerGetCount();
  chest->Activate(0);
  chest->QueueProjectile({10, 20, 0, 0}, 1.0f, 3, 77);
  EXPECT_EQ(TriggerGetCount(), before + 2);
  // Destroying the view reveals the waiting item early, at once instead of at 0.5 s, since no
  // trigger is left that could do it later.
  AvDestroyGadget(5);
  EXPECT_EQ(TriggerGetCount(), before);
  EXPECT_FALSE(AvGadgetIsDropPending(50));
  TriggerUpdate(1.0f);  // nothing left to fire on a view that is gone
}

TEST_F(AvGadgetTest, ALaunchWithoutItsSequenceLogsAndUsesTheFirst) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_IDLE, 1.0f}});
  CGadgetView* catapult = Gadget(5);
  // Clears the messages of the setup so that the exact comparison below sees those of Launch only.
  Logs();
  catapult->Launch();
  // Two messages, in this order: the launch sequence is missing, and the idle sequence played in
  // its place has no event. The launch trigger is then due with no delay.
  const std::vector<std::string> expected = {"Gadget lacks launch animation",
                                             "Gadget launch animation lacks execute trigger"};
  EXPECT_EQ(Logs(), expected);
  const auto pending = Pending(catapult);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].first, 15u);
  EXPECT_NEAR(pending[0].second, 0.0f, 1e-4);
}

TEST_F(AvGadgetTest, ALaunchWaitsForItsExecuteEvent) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_LAUNCH, 1.0f}}, {{1, 0.4f}});
  CGadgetView* catapult = Gadget(5);
  Logs();
  catapult->Launch();
  EXPECT_TRUE(Logs().empty());
  // Joins the launch trigger that is already pending, which is why there is still one trigger, due
  // at 0.4 s and not at 2 s.
  catapult->QueueProjectile({300, 0, 0, 0}, 2.0f, 3, 77);
  // The projectile waits on the launch's trigger.
  auto pending = Pending(catapult);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_NEAR(pending[0].second, 0.4f, 1e-4);
  TriggerUpdate(0.5f);
  pending = Pending(catapult);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].first, 14u);
  // The launch was due at 0.4 s but the pass ends at 0.5 s, so 1.9 s or 2.0 s of flight remain
  // depending on which moment the flight is counted from. The tolerance accepts both.
  EXPECT_NEAR(pending[0].second, 2.0f, 0.11f);
  EXPECT_TRUE(catapult->m_actions.Empty());
}

TEST_F(AvGadgetTest, AProjectileWithoutAPendingLaunchGoesAtTheNextPass) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_IDLE, 1.0f}});
  CGadgetView* catapult = Gadget(5);
  // With no launch pending, the first projectile creates a launch trigger of its own and the
  // second one shares it.
  catapult->QueueProjectile({300, 0, 0, 0}, 1.5f, 3, 77);
  catapult->QueueProjectile({320, 0, 0, 0}, 2.5f, 3, 78);
  auto pending = Pending(catapult);
  ASSERT_EQ(pending.size(), 1u);  // both on one launch trigger
  EXPECT_EQ(pending[0].first, 15u);
  EXPECT_EQ(Count(catapult->m_actions), 2u);
  // Firing the launch replaces the shared trigger with one impact trigger per projectile, each
  // with its own flight time, and gives both actions back.
  TriggerUpdate(0);
  pending = Pending(catapult);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].first, 14u);
  EXPECT_NEAR(pending[0].second, 1.5f, 1e-3);
  EXPECT_NEAR(pending[1].second, 2.5f, 1e-3);
  EXPECT_TRUE(catapult->m_actions.Empty());
}

TEST_F(AvGadgetTest, AnImpactPlaysOnTheSharedViewWhenItsTriggerFires) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_IDLE, 1.0f}});
  CGadgetView* catapult = Gadget(5);
  IAgentView::CCharView* shared = IAgentView::AvCharSharedView();
  ASSERT_TRUE(shared);
  catapult->QueueProjectile({300, 0, 0, 0}, 1.0f, 3, 77);
  TriggerUpdate(0);  // launched: the impact trigger is due in 1 s
  // The key 77 ties the impact to the flight above. It waits on that flight's trigger, so the
  // pending count stays at one, while its action is queued on the shared character view.
  catapult->QueueImpact(77, 40);
  EXPECT_EQ(Count(shared->m_actionQueue), 1u);
  EXPECT_EQ(Pending(catapult).size(), 1u);  // parked on the flight's trigger
  TriggerUpdate(0.5f);
  EXPECT_EQ(Count(shared->m_actionQueue), 1u);
  // 0.5 s and 0.6 s add up to 1.1 s, past the 1 s flight, so the impact has now played and left
  // both queues.
  TriggerUpdate(0.6f);
  EXPECT_EQ(Count(shared->m_actionQueue), 0u);
  EXPECT_TRUE(catapult->m_actions.Empty());
  // An impact with no flight pending goes at the next pass.
  catapult->QueueImpact(78, 40);
  EXPECT_EQ(Count(shared->m_actionQueue), 1u);
  TriggerUpdate(0);
  EXPECT_EQ(Count(shared->m_actionQueue), 0u);
}

TEST_F(AvGadgetTest, TheFlushFiresLaunchesAndDropsTheRest) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_ACTIVE, 1.0f}}, {{1, 0.5f}});
  CGadgetView* chest = Gadget(5);
  const unsigned before = TriggerGetCount();
  AvGadgetAddPendingDrop(50, 5);
  chest->Activate(0);
  chest->QueueProjectile({300, 0, 0, 0}, 1.0f, 3, 77);
  // Two triggers are pending here, the active event at 0.5 s and the launch. Firing the launch
  // creates a flight trigger during the flush, and that one must go too for the count to return to
  // its start.
  chest->ReleaseQueued();
  // The active trigger is cancelled (its drops stay), the launch fired and its
  // flight's trigger went with the rest.
  EXPECT_TRUE(chest->m_triggers.Empty());
  EXPECT_TRUE(chest->m_actions.Empty());
  EXPECT_EQ(TriggerGetCount(), before);
  // A flush differs from destroying the view: the item keeps waiting, since the gadget is still
  // there.
  EXPECT_TRUE(AvGadgetIsDropPending(50));
}

TEST_F(AvGadgetTest, PlayFlagsFollowTheStateBits) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_ACTIVE, 1.0f}, {GADGET_SEQ_IDLE, 1.0f}});
  CGadgetView* chest = Gadget(5);
  // Bits 1 and 3 set: no flags; the view still enters its active state.
  chest->Activate(0xA);
  EXPECT_TRUE(chest->State() & GADGET_STATE_ACTIVE);
  chest->Deactivate(0xC);
  EXPECT_FALSE(chest->State() & GADGET_STATE_ACTIVE);
  // A model without sequences plays nothing.
  WriteGadgetModel(0x7B1, {});
  Kind(3, 0x7B1, 2, 100, nullptr);
  // Neither call has a sequence to fall back on. Both must return without touching the model's
  // animation, and a launch does not set the active state.
  CGadgetView* bare = Gadget(6, 3);
  bare->Deactivate(0);
  bare->Launch();
  EXPECT_FALSE(bare->State() & GADGET_STATE_ACTIVE);
}

TEST_F(AvGadgetTest, ColourAndTeamWithoutBlitTexturesChangeNothing) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_IDLE, 1.0f}});
  CGadgetView* banner = Gadget(5);
  banner->SetColor(0);
  banner->SetColor(3);
  // A token without a party tints nothing (logged once).
  Logs();
  // The same token twice, with the log read once after both calls: a single message shows that the
  // second call stays silent.
  banner->SetTeam(0x99);
  banner->SetTeam(0x99);
  EXPECT_EQ(Logs().size(), 1u);
}

TEST_F(AvGadgetTest, MarkerAndPlate) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_IDLE, 1.0f}});
  CGadgetView* chest = Gadget(5);
  IAgentView::MarkerStyle style;
  // The flag changes only the top byte of the colour, 0xFF against 0x60; the green below it is the
  // same.
  chest->GetMarkerStyle(1, &style);
  EXPECT_EQ(style.color, 0xFF00FF00u);
  EXPECT_EQ(style.art, 1u);
  chest->GetMarkerStyle(0, &style);
  EXPECT_EQ(style.color, 0x6000FF00u);
  AvOverlayPlate plate;
  // Given a text beforehand, so that the null checked below shows GetOverlayInfo clears the line
  // rather than leaving it alone.
  AvOverlayLine line = {u"x", 0, 0, 0, 0};
  chest->GetOverlayInfo(&plate, &line);
  EXPECT_EQ(plate.color, 0xFFFFFF00u);
  EXPECT_EQ(plate.proximityColor, 0xC0FFFF00u);
  EXPECT_EQ(line.text, nullptr);
}

namespace {

// A channel-0 message as the server writes it.
struct Wire {
  explicit Wire(uint16_t id) { U16(id); }
  Wire& U8(uint32_t v) {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  // The low byte goes first: id 0x106 is written as 06 01. U32 builds on this, low half first.
  Wire& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  Wire& U32(uint32_t v) { return U16(v).U16(v >> 16); }
  // A 16-bit count of characters, then the characters with no terminator. "Chest" takes 2 + 10 =
  // 12 bytes.
  Wire& Str(const char16_t* text) {
    const size_t length = std::char_traits<char16_t>::length(text);
    U16(uint32_t(length));
    for (size_t n = 0; n < length; ++n) U16(text[n]);
    return *this;
  }
  std::vector<uint8_t> bytes;
};

// Returns distinct words for a missing view and for a plate without text, so a failed comparison
// tells which it was. Passing a null line asks for the plate alone.
std::string PlateOf(uint32_t agent) {
  CGadgetView* view = IAgentView::AvGadgetFind(agent);
  if (!view) return "no view";
  AvOverlayPlate plate;
  view->GetOverlayInfo(&plate, nullptr);
  return plate.text ? ModCliAscii(plate.text) : "none";
}

}  // namespace

TEST_F(AvGadgetTest, ServerMessagesDriveRealViews) {
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_ACTIVE, 1.0f}, {GADGET_SEQ_IDLE, 1.0f}}, {{1, 0.3f}});
  ModCliPlainConn conn(0x47);
  // The fields follow the order of the kind table: index, model file, flags, scale as one byte,
  // name.
  ASSERT_TRUE(conn.Feed(Wire(0x106).U32(kKind).U32(kModelFile).U32(6).U8(100).Str(u"Chest").bytes));
  // Names kind 5 and gives it nothing else. Agent 21 uses that kind and ends up with a client
  // record but no view.
  ASSERT_TRUE(conn.Feed(Wire(0x107).U32(5).bytes));
  AddGadgetAgent(20, kKind);
  AddGadgetAgent(21, 5);
  AddGadgetAgent(22, 40);  // a kind never defined: no view
  ASSERT_TRUE(IAgentView::AvGadgetFind(20));
  EXPECT_FALSE(IAgentView::AvGadgetFind(21));
  EXPECT_FALSE(IAgentView::AvGadgetFind(22));
  EXPECT_EQ(PlateOf(20), "Chest");
  // Gives the agent a name of its own, which takes the place of the kind's name on the plate.
  conn.Feed(Wire(0x112).U32(20).Str(u"Gate").bytes);
  EXPECT_EQ(PlateOf(20), "Gate");
  CGadgetView* gate = IAgentView::AvGadgetFind(20);
  // Open and hidden, then closed and shown again.
  conn.Feed(Wire(0x114).U32(20).U32(0x21).bytes);
  EXPECT_TRUE(gate->State() & GADGET_STATE_ACTIVE);
  EXPECT_TRUE(gate->State() & GADGET_STATE_HIDDEN);
  EXPECT_FALSE(Found(20));
  conn.Feed(Wire(0x114).U32(20).U32(0).bytes);
  EXPECT_FALSE(gate->State() & (GADGET_STATE_ACTIVE | GADGET_STATE_HIDDEN));
  EXPECT_TRUE(Found(20));
  // A launch without its sequence still fires (logged).
  conn.Feed(Wire(0x10c).U32(20).bytes);
  // Looks for a launch trigger among those pending instead of comparing the whole list, because
  // the activation above may have left a trigger of its own.
  bool launch = false;
  for (const auto& [type, due] : Pending(gate)) launch = launch || type == 15;
  EXPECT_TRUE(launch);
  // The no-view gadget's messages touch only its record.
  conn.Feed(Wire(0x114).U32(21).U32(0x21).bytes);
  conn.Feed(Wire(0x10c).U32(21).bytes);
  // 0x21 was sent and the record holds 0x20: the lowest bit is not kept in the stored state.
  EXPECT_EQ(GadgetCliFindAgent(21)->state, 0x20u);
  // The agent's removal takes its view.
  AgentRemove(20);
  AgentNotifyDeliver();
  // Agent 20 was added first, so it is the first entry. It is taken out because TearDown would
  // otherwise remove an agent that is already gone.
  m_gadgetAgents.erase(m_gadgetAgents.begin());
  EXPECT_FALSE(AvFindGadgetView(20));
}

TEST_F(AvGadgetTest, ShutdownWithQueuedWorkFreesItBeforeThePools) {
  // The views are removed after the action pools are gone: the gadget view
  // must have given its actions back by then (the sanitizer sees any use).
  WriteGadgetModel(kModelFile, {{GADGET_SEQ_IDLE, 1.0f}});
  CGadgetView* catapult = Gadget(5);
  catapult->QueueProjectile({300, 0, 0, 0}, 1.0f, 3, 77);
  // Uses a key without a flight, so the projectile and the impact are two separate pieces of
  // queued work when the shutdown comes.
  catapult->QueueImpact(78, 1);
  EXPECT_EQ(Count(catapult->m_actions), 2u);
  AvShutdown();
  EXPECT_FALSE(AvFindGadgetView(5));
  AvResetForMap();
}
