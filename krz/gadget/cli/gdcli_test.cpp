// The gadget client: its messages as scripted sessions through the keyed
// channel-0 pair, with the map prop and gadget view calls recorded, the kind
// and agent records read back and the interaction notices recorded.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/agent/agent.h"
#include "krz/agentview/avnotice.h"
#include "krz/char/testlib/charagents.h"
#include "krz/gadget/cli/gdclicalls.h"
#include "krz/gadget/cli/gdclipriv.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

namespace {

// Sends scripted messages to the gadget client and compares what comes out with expected text. The
// fake call table turns each map or view call into one line of s_calls, and a Calls step compares
// those lines and clears them, so each check covers only what came since the last. Kind, Record
// and Name steps read the client's own state from inside the session. The fixture starts each test
// with an empty call list, a current map and one valid team token; W lets string literals travel
// in a message's list of integers.
uintptr_t W(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }

std::vector<std::string> s_calls;
void Rec(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line is cut to 159 characters plus the terminator. The format attribute on the declaration
// lets the compiler check the arguments.
void Rec(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  s_calls.push_back(line);
}

// The answer of the fake's map query. SetUp puts it back to true because one test turns it off.
bool s_map = true;
// The entries are matched by position, so their order must follow the members of GadgetCalls.
const GadgetCalls kFake = {
    [] { return s_map; },
    [](uint32_t key, uint32_t id, uint32_t flags) { Rec("seq %u %08x %u", key, id, flags); },
    [](uint32_t key, const float v[5]) {
      Rec("tint %u %g %g %g %g %g", key, double(v[0]), double(v[1]), double(v[2]), double(v[3]),
          double(v[4]));
    },
    [](uint32_t key, uint32_t blit) { Rec("blit %u %u", key, blit); },
    [](uint32_t key, MapPropsBlitCallback cb, uintptr_t user) {
      // The callback is printed by identity: the team painter, no callback, or "?" for an
      // unexpected function, which makes the compare fail.
      Rec("paint %u %s %u", key, cb == &GadgetCliPaintTeamTexture ? "team" : cb ? "?" : "none",
          unsigned(user));
    },
    [](uint32_t key, uint32_t layer, uint32_t enable) { Rec("path %u %u %u", key, layer, enable); },
    [](uint32_t key, uint32_t state) { Rec("sight %u %u", key, state); },
    [](uint32_t agent, uint32_t kind) { Rec("create %u %u", agent, kind); },
    [](uint32_t agent) { Rec("destroy %u", agent); },
    [](uint32_t agent) { Rec("launch %u", agent); },
    [](uint32_t agent, uint32_t color) { Rec("color %u %u", agent, color); },
    [](uint32_t agent, uint32_t token) { Rec("team %u %u", agent, token); },
    [](uint32_t agent, uint32_t flags) { Rec("activate %u %u", agent, flags); },
    [](uint32_t agent, uint32_t flags) { Rec("deactivate %u %u", agent, flags); },
    [](uint32_t agent, bool hidden) { Rec("hidden %u %d", agent, int(hidden)); },
};

// Shows up in decimal, as 81, in the recorded team and paint lines.
constexpr uint32_t kToken = 0x51;

// Keeps a null text apart from an empty one: null prints none without quotes, empty prints a pair
// of quotes.
std::string Text(const wchar* text) { return text ? "'" + ModCliAscii(text) + "'" : "none"; }

class GadgetCliTest : public testing::Test {
 protected:
  void SetUp() override {
    // The list is shared by the whole process, so lines left by an earlier test must go.
    s_calls.clear();
    s_map = true;
    s = std::make_unique<ModCliSession>();
    GadgetCliSetCallsForTest(&kFake);
    // The listeners turn each notice into a string while it is being delivered. The notice's text
    // belongs to the handler that sends it and is gone after that handler returns.
    s->Listen(AV_NOTICE_INTERACT_TEXT, [](const void* p) {
      const auto* n = static_cast<const AvNoticeInteract*>(p);
      return std::to_string(n->source) + " " + std::to_string(n->agent) + " " + Text(n->text);
    });
    s->Listen(AV_NOTICE_INTERACT_END, [](const void* p) {
      const auto* n = static_cast<const AvNoticeInteract*>(p);
      return std::to_string(n->source) + " " + std::to_string(n->agent) + " " + Text(n->text);
    });
    // A value notice prints as value, text, value2, value3, which keeps the order of the fields in
    // message 0x109.
    s->Listen(AV_NOTICE_INTERACT_VALUE, [](const void* p) {
      const auto* n = static_cast<const AvNoticeInteractValue*>(p);
      return std::to_string(n->value) + " " + Text(n->text) + " " + std::to_string(n->value2) +
             " " + std::to_string(n->value3);
    });
    s->Run([] {
      const float rect[4] = {-5000, -5000, 5000, 5000};
      AgentSetWorldRect(rect);
    });
    // A team of the token: party 5 of colour 2.
    s->Recv({0x1ab, 5, kToken, 0, 2, 1, W(u"Red")});
    // Reads and drops what the set-up logged, so that tests can compare their log lines exactly.
    s->Logs();
  }
  void TearDown() override {
    s->Run([] {
      // Every agent goes without telling its class; the gadget records go
      // with the session's context.
      CharTestFreeContextAndAgents();
      // The team message of SetUp left state in the mission and party clients, which must not
      // reach the next test.
      MissionCliContextReset();
      PartyCliReset();
    });
    GadgetCliSetCallsForTest(nullptr);
    s.reset();
  }
  void Expect(const std::vector<ModCliStep>& steps) {
    // Each fault is a non-fatal failure, so one run reports all the faults of a table.
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  // A call step that checks the recorded calls since the last check.
  static ModCliStep Calls(std::vector<std::string> expected) {
    // The expected lines are captured by copy because the step runs later, when the argument is
    // gone. An empty list proves that no call was made.
    return ModCliCall([expected] {
      EXPECT_EQ(s_calls, expected);
      s_calls.clear();
    });
  }
  // A gadget agent of the kind (the agent made on the session's thread).
  static ModCliStep Agent(uint32_t agent, uint32_t kind) {
    return ModCliCall(
        [=] { CharTestCreateAgent(agent, KRZ_AGENTDEF_GADGET, kind, 0, 10.0f * agent, 0); });
  }
  std::unique_ptr<ModCliSession> s;
};

}  // namespace


#include "engine/agent/agentpriv.h"
#include "krz/const/constcolor.h"

namespace {

// Checks a kind record on the session's thread.
ModCliStep Kind(uint32_t index, uint32_t model, uint32_t flags, uint32_t scale, const char* name) {
  return ModCliCall([=] {
    // The pointer is used without a null check, so the index must be below the kind count.
    const GadgetCliKind* k = GadgetCliGetKind(index);
    EXPECT_EQ(k->modelFileId, model) << index;
    EXPECT_EQ(k->flags, flags) << index;
    EXPECT_EQ(k->scale, scale) << index;
    EXPECT_EQ(k->hasName ? ModCliAscii(k->name.c_str()) : "none", name) << index;
  });
}
ModCliStep KindCount(uint32_t count) {
  return ModCliCall([=] { EXPECT_EQ(GadgetCliGetKindCount(), count); });
}
// Checks an agent record: {kind flags, kind index, state, name}.
ModCliStep Record(uint32_t agent, uint32_t flags, uint32_t kind, uint32_t state, const char* name) {
  return ModCliCall([=] {
    GadgetAgent* r = GadgetCliFindAgent(agent);
    // The assertion leaves only this lambda. It guards the reads below, and later steps can still
    // run.
    ASSERT_NE(r, nullptr) << agent;
    EXPECT_EQ(r->kindFlags, flags) << agent;
    EXPECT_EQ(r->kindIndex, kind) << agent;
    EXPECT_EQ(r->state, state) << agent;
    EXPECT_EQ(r->hasName ? ModCliAscii(r->name.c_str()) : "none", name) << agent;
  });
}
ModCliStep Name(uint32_t agent, const char* name) {
  return ModCliCall([=] {
    // Asks for the name to show, which can come from the kind; Record instead reads the name
    // stored on the agent itself.
    const wchar* text = GadgetCliGetName(agent);
    EXPECT_EQ(text ? ModCliAscii(text) : "none", name) << agent;
  });
}

}  // namespace

// An index grows the array to index + 1 entries: 5 gives 6 kinds and 20 gives 21, with the gaps
// zeroed. The longest name has 31 characters, which with its terminator fills the 32-unit field.
TEST_F(GadgetCliTest, KindsGrowZeroedAndTakeTheirRecords) {
  Expect({
      ModCliRecv({0x107, 5}),
      KindCount(6),
      Kind(0, 0, 0, 0, "none"),
      Kind(4, 0, 0, 0, "none"),
      Kind(5, 0, GADGET_KIND_NO_VIEW, 0, "none"),
      ModCliRecv({0x106, 2, 9001, 6, 150, W(u"Chest")}),
      KindCount(6),
      Kind(2, 9001, 6, 150, "Chest"),
      // A name of the full field is kept whole (the message layer ends it).
      ModCliRecv({0x106, 20, 1, 2, 100, W(u"0123456789012345678901234567890")}),
      KindCount(21),
      Kind(20, 1, 2, 100, "0123456789012345678901234567890"),
      ModCliCall([] { EXPECT_EQ(GadgetCliGetContext()->kinds.capacity() % 16, 0u); }),
      // 0x107 on a known kind keeps its model and name.
      ModCliRecv({0x107, 2}),
      Kind(2, 9001, GADGET_KIND_NO_VIEW, 150, "Chest"),
  });
  EXPECT_TRUE(s->Logs().empty());
}

// Pieces of 0x10a gather without a notice until 0x10b sends them joined. The second 0x10b carries
// no text, which shows that the first one emptied the buffer.
TEST_F(GadgetCliTest, InteractionTextsBecomeNotices) {
  Expect({
      ModCliRecv({0x10a, W(u"Hello ")}),
      ModCliRecv({0x10a, W(u"world")}),
      ModCliRecv({0x10b, 7}, {}, {"0x100000a4 0 7 'Hello world'"}),
      // The text went with the notice.
      ModCliRecv({0x10b, 7}, {}, {"0x100000a4 0 7 none"}),
      ModCliRecv({0x108, 9, W(u"Locked")}, {}, {"0x100000a2 0 9 'Locked'"}),
      ModCliRecv({0x109, 3, W(u"Pay"), 70000, 65535}, {}, {"0x100000a1 3 'Pay' 70000 65535"}),
  });
}

TEST_F(GadgetCliTest, ThePendingTextStopsAtItsLimitUntilTheEnd) {
  // 122-unit pieces: 68 of them pass the 8192-unit limit.
  std::u16string piece(121, u'x');
  // Each piece adds 121 units, since the terminator is not stored. After 67 pieces the text holds
  // 8107, so the last one has room for 85 and loses 36.
  for (int n = 0; n < 68; ++n) s->Recv({0x10a, W(piece.c_str())});
  s->Run([] { EXPECT_EQ(GadgetCliPendingText().size(), GADGET_PENDING_TEXT_MAX); });
  const std::vector<std::string> logs = s->Logs();
  ASSERT_EQ(logs.size(), 1u);  // once, not per message
  EXPECT_NE(logs[0].find("message 0x10a ignored"), std::string::npos) << logs[0];
  // The end message hands over the cut text and empties the buffer, so the next text must arrive
  // whole.
  s->Recv({0x10b, 1});
  ASSERT_EQ(s->Notices().size(), 1u);
  s->Recv({0x10a, W(u"again")});
  s->Recv({0x10b, 1});
  EXPECT_EQ(s->Notices(), std::vector<std::string>{"0x100000a4 0 1 'again'"});
}

TEST_F(GadgetCliTest, PropMessagesReachTheCurrentMapsProps) {
  // The expected tint is built from the same colour table the client reads, so the test checks the
  // order of the five values and not the colours themselves.
  const ConstColorShift shift = ConstColorGetTeamInfo(2);
  char tint[128];
  snprintf(tint, sizeof(tint), "tint 12 %g %g %g %g %g", double(shift.brightness),
           double(shift.contrast), double(shift.hue), double(shift.saturation),
           double(shift.lightness));
  // Prop 12 takes every message here. In 0x10e a zero colour asks for the two blits and a non-zero
  // one for the tint; in 0x10f a zero token removes the paint callback.
  Expect({
      // Change 0b101, open 0b100: obstacle 0 closes, 2 opens; sight ends at 2.
      ModCliRecv({0x110, 12, 0b100, 0b101}),
      Calls({"path 12 0 1", "sight 12 1", "path 12 2 0", "sight 12 2"}),
      ModCliRecv({0x110, 12, 0, 0}),
      Calls({}),
      // Play bits 0 and 1 give flags 3 and 4.
      ModCliRecv({0x10d, 12, 1, 3}),
      ModCliRecv({0x10d, 12, 13, 1}),
      ModCliRecv({0x10d, 12, 15, 2}),
      Calls({"seq 12 35e6ae29 7", "seq 12 6ebf21c4 3", "seq 12 3036b0ec 4"}),
      ModCliRecv({0x10e, 12, 0}),
      ModCliRecv({0x10e, 12, 2}),
      Calls({"blit 12 1", "blit 12 2", tint}),
      ModCliRecv({0x10f, 12, kToken}),
      ModCliRecv({0x10f, 12, 0}),
      Calls({"paint 12 team 81", "paint 12 none 0"}),
  });
  EXPECT_TRUE(s->Logs().empty());
}

// Agent 3 has a view and agent 4 has none, and both get the same kinds of message. State 0x21
// activates and hides, 0x20 deactivates with no new hidden call because that bit stayed set, and
// 0x1 activates and shows. The launch then clears bit 0, which leaves state 0 for agent 3 and 0x20
// for agent 4.
TEST_F(GadgetCliTest, GadgetAgentsDriveTheirViews) {
  Expect({
      ModCliRecv({0x106, 2, 9001, 6, 100, W(u"Chest")}),
      ModCliRecv({0x107, 5}),
      Agent(3, 2),
      Agent(4, 5),
      Calls({"create 3 2"}),
      Record(3, 6, 2, 0, "none"),
      Record(4, GADGET_KIND_NO_VIEW, 5, 0, "none"),
      // The gadget with a view.
      ModCliRecv({0x114, 3, 0x21}),
      ModCliRecv({0x114, 3, 0x20}),
      ModCliRecv({0x114, 3, 0x1}),
      ModCliRecv({0x10c, 3}),
      ModCliRecv({0x111, 3, 4}),
      ModCliRecv({0x113, 3, kToken}),
      Calls({"activate 3 33", "hidden 3 1", "deactivate 3 32", "activate 3 1", "hidden 3 0",
             "launch 3", "color 3 4", "team 3 81"}),
      Record(3, 6, 2, 0, "none"),
      Name(3, "Chest"),
      ModCliRecv({0x112, 3, W(u"Gate")}),
      Name(3, "Gate"),
      // The no-view gadget: records only.
      ModCliRecv({0x114, 4, 0x21}),
      Record(4, GADGET_KIND_NO_VIEW, 5, 0x21, "none"),
      ModCliRecv({0x10c, 4}),
      ModCliRecv({0x111, 4, 4}),
      ModCliRecv({0x113, 4, kToken}),
      ModCliRecv({0x112, 4, W(u"Lever")}),
      Calls({}),
      Record(4, GADGET_KIND_NO_VIEW, 5, 0x20, "Lever"),
      // Removal takes the view and the record.
      ModCliCall([] {
        AgentRemove(3);
        AgentRemove(4);
        // The removals are delivered before the next step looks for the destroy line and the
        // missing record. Only agent 3 gives a line, as agent 4 never had a view.
        AgentNotifyDeliver();
      }),
      Calls({"destroy 3"}),
      ModCliCall([] { EXPECT_EQ(GadgetCliFindAgent(3), nullptr); }),
  });
}

// Agent 9 exists but belongs to another class, and agent 99 does not exist. Neither may get a
// record, a name or a view call. The team token sent is valid, so only the agent lookup can stop
// that message.
TEST_F(GadgetCliTest, UnknownAgentsAndOtherClassesAreIgnored) {
  Expect({
      ModCliRecv({0x106, 2, 9001, 6, 100, W(u"Chest")}),
      ModCliCall([] { CharTestCreateAgent(9, KRZ_AGENTDEF_GADGET_OTHER, 2, 0, 90, 0); }),
      Calls({}),
  });
  for (uint32_t agent : {9u, 99u})
    Expect({ModCliRecv({0x10c, agent}), ModCliRecv({0x111, agent, 1}),
            ModCliRecv({0x112, agent, W(u"x")}), ModCliRecv({0x113, agent, kToken}),
            ModCliRecv({0x114, agent, 1}), Calls({}), Name(agent, "none"),
            ModCliCall([agent] { EXPECT_EQ(GadgetCliFindAgent(agent), nullptr); })});
}

// The kind count must still be 0 after the two large indices, which shows that a refused index
// grows nothing. Agent 6 is accepted although kind 40 was never sent; it gets a record without a
// view.
TEST_F(GadgetCliTest, HostileValuesAreRefusedWithTheirLines) {
  Expect({
      ModCliRecv({0x106, 70000, 1, 0, 100, W(u"Huge")}),
      ModCliRecv({0x107, 65536}),
      KindCount(0),
      ModCliRecv({0x10d, 12, 17, 0}),
      ModCliRecv({0x10d, 12, 16, 0}),
      ModCliRecv({0x106, 2, 9001, 6, 100, W(u"Chest")}),
      Agent(3, 2),
      // An undefined kind's gadget gets no view.
      Agent(6, 40),
      Calls({"create 3 2"}),
      Record(6, GADGET_KIND_NO_VIEW, 40, 0, "none"),
      ModCliRecv({0x113, 3, 0x77}),
      Calls({}),
  });
  const std::vector<std::string> logs = s->Logs();
  // Animation indices 17 and 16 were both refused but share one line, because a refusal is logged
  // once per message id.
  const std::vector<std::string> expected = {
      "GadgetCli: message 0x106 ignored (kind index beyond the limit)",
      "GadgetCli: message 0x107 ignored (kind index beyond the limit)",
      "GadgetCli: message 0x10d ignored (animation index beyond the table)",
      "GadgetCli: gadget kind 40 is not defined; it gets no view",
      "GadgetCli: message 0x113 ignored (team token not valid)",
  };
  EXPECT_EQ(logs, expected);
}

TEST_F(GadgetCliTest, PropMessagesWithoutAMapAreIgnored) {
  s_map = false;
  Expect({ModCliRecv({0x10d, 12, 1, 0}), ModCliRecv({0x10e, 12, 2}), ModCliRecv({0x10f, 12, 1}),
          ModCliRecv({0x110, 12, 1, 1}), Calls({})});
  // Four different message ids were sent, so the limit of one line per id still gives four lines.
  EXPECT_EQ(s->Logs().size(), 4u);
}

TEST_F(GadgetCliTest, TheTeamPaintLeavesAnInvalidTokensTexture) {
  // No texture is touched for an invalid token (a null texture would fault
  // if it were); once logged.
  s->Run([] {
    GadgetCliPaintTeamTexture(nullptr, 0x77, 0);
    GadgetCliPaintTeamTexture(nullptr, 0x77, 1);
  });
  EXPECT_EQ(s->Logs().size(), 1u);
}

// Needs no fixture, because only the registered rows are looked up and no message is sent. The
// range includes its last id, and each missing id is reported by itself.
TEST(GadgetCliRows, EveryIdOfTheRangeHasARow) {
  MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
  ASSERT_NE(channel, nullptr);
  for (uint32_t id = GADGET_MSG_FIRST; id <= GADGET_MSG_LAST; ++id)
    EXPECT_NE(MsgChannelGetRecvRow(channel, id), nullptr) << std::hex << id;
  MsgChannelRelease(channel);
}
