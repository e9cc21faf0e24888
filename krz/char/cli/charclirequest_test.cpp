/*
 * Calls the player's requests on a controlled character and compares what comes out: the bytes
 * sent, the notices raised, the log lines and the returned codes. The fixture sets up a small
 * skill table, a hot key bar and a game map kind, and each test then changes the map kind, the
 * character's status or the current map to make a guard pass or fail. Reading the wire or the
 * notices also empties them, so each check covers what happened since the last read. Movement
 * tests script the path results, so that a move starts or fails as the case needs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/testlib/maptestlib.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"
#include "krz/char/testlib/charwire.h"
#include "krz/const/constdata.h"
#include "net/msg/msgtest.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kAgent = 8;
// Kind 2 is neither an outpost nor a game map; it shows that a refusal returns the kind found and
// not a fixed value.
constexpr uint32_t kMapOutpost = 0, kMapGame = 1, kMapOther = 2;
// The notice line that a stop leaves; a test that expects no stop checks that it is absent.
const std::string kStopped = "1000004f 0";

// Gives a float's bit pattern, so that coordinates can be compared exactly as 32-bit words on the
// wire. The copy avoids reading a float through an integer pointer.
uint32_t F(float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return bits;
}

// A controlled player character at (100, 100) in a game map, with the test's
// game connection. Skill 1 is of type 14, skill 2 of type 5, skill 3 of type 3
// (keeps moving), skill 4 of type 17 (unusable), skill 5 of type 5 with flag
// 0x800000.
class CharRequestTest : public CharTest {
 protected:
  void SetUp() override {
    CharTest::SetUp();
    me = CreateControlledPlayer(kAgent);
    ASSERT_EQ(CharCliGetContext()->playerControlledChar, me);
    // The whole table is zeroed first, so a skill not set below has type 0 and no flags.
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    // The index is the skill number. Entry 0 is a filler, as the loop starts at skill 1.
    const uint8_t types[] = {0, 14, 5, 3, 17, 5};
    for (unsigned id = 1; id < 6; ++id) m_skills[id * CONST_SKILL_BYTES + CONST_SKILL_TYPE_BYTE] = types[id];
    uint32_t keepMoving = 0x800000;
    memcpy(&m_skills[5 * CONST_SKILL_BYTES + CONST_SKILL_FLAGS_BYTE], &keepMoving, 4);
    // The table is a member and not a local, so its bytes last as long as the override, which
    // TearDown removes.
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    CharFake().mapKind = kMapGame;
    wire = std::make_unique<CharWire>();
    // Hot keys count from 0 and skills from 1, so hot key n holds skill n + 1: hot key 3 is the
    // unusable skill 4.
    const uint32_t bar[] = {1, 2, 3, 4, 5}, copies[] = {0, 0, 0, 0, 0};
    HotKeyLoad(kAgent, 5, bar, copies, 1);
    // Drops the notices raised by the set-up, so that each test starts from an empty list.
    Notices();
  }
  void TearDown() override {
    AgentNotifyDeliver();
    wire.reset();
    // Some tests leave a map loaded; it is destroyed here so that the next test starts without
    // one.
    if (MapIsCreated()) MapDestroy();
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    CharTest::TearDown();
  }
  // Adds the dead bit and keeps the other status bits, while the table tests assign the whole
  // status.
  void Kill() { me->m_status |= CHAR_STATUS_DEAD; }
  CCharacter* me = nullptr;
  std::unique_ptr<CharWire> wire;
  std::vector<uint8_t> m_skills;
};

// Every request guarded by "alive" sends nothing for a dead character, and
// sends (stopping first where it must) for a living one.
TEST_F(CharRequestTest, AliveGuardedRequestsNeedALivingCharacter) {
  // An empty wire field does not mean that nothing is sent: it means the bytes are not compared,
  // just checked to be there.
  struct Row {
    const char* name;
    std::function<void()> request;
    Bytes wire;
    bool stops;
  };
  const uint32_t cape[CHAR_CAPE_WORDS] = {1, 2, 3, 4, 5, 6, 7};
  MsgWire capeWire;
  capeWire.U16(54).U32(9);
  const Row rows[] = {
      {"38", [] { CharCliSendCancel38(); }, MsgWire().U16(38).bytes, false},
      {"49", [] { CharCliSendAction49(3); }, MsgWire().U16(49).U32(3).bytes, true},
      {"51", [] { CharCliSendGuildFaction(1, 2, 3); }, {}, false},
      {"55", [] { CharCliSendAction55(3, 4); }, {}, true},
      {"57", [] { CharCliSendDialogAnswer(0x81); }, {}, false},
      {"58", [] { CharCliSendRequest58(2); }, {}, false},
      {"61", [] { CharCliSendAction61(3, 4); }, {}, true},
      {"71", [] { CharCliSendAction71(3); }, {}, true},
      {"73", [] { CharCliSendVendorQuote(3); }, {}, false},
      {"79", [] { CharCliSendAction79(3, 4); }, {}, true},
      {"80", [] { CharCliSendAction80(3, 4); }, {}, true},
      {"81", [] { CharCliSendNpcRequest81(3); }, {}, false},
      {"54", [cape] { CharCliSendGuildCape(9, cape); }, {}, false},
      {"76", [] { CharCliSendAccountNameSet(1, u"name"); }, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The dead case runs first and must leave both wire and notices empty; the same request is
    // then repeated with the status cleared.
    me->m_status = CHAR_STATUS_DEAD;
    row.request();
    EXPECT_TRUE(wire->Take().empty());
    EXPECT_TRUE(Notices().empty());
    me->m_status = 0;
    row.request();
    Bytes sent = wire->Take();
    EXPECT_FALSE(sent.empty());
    if (!row.wire.empty()) {
      EXPECT_EQ(sent, row.wire);
    }
    // The whole list is compared, so a second stop or any other notice fails the row too.
    EXPECT_EQ(Notices(), row.stops ? Lines{kStopped} : Lines{});
  }
}

TEST_F(CharRequestTest, HeroRequestsNeedAnOutpost) {
  EXPECT_EQ(CharCliHeroAdd(5), kMapGame);
  CharFake().mapKind = kMapOther;
  EXPECT_EQ(CharCliHeroKick(5), kMapOther);
  EXPECT_TRUE(wire->Take().empty());
  CharFake().mapKind = kMapOutpost;
  EXPECT_EQ(CharCliHeroAdd(5), 0u);
  // 38 lies outside what CharCliHeroAdd accepts but is valid for a kick.
  EXPECT_EQ(CharCliHeroKick(38), 0u);
  // The two refused calls left no bytes, so the wire holds just the later add and kick, in call
  // order.
  EXPECT_EQ(wire->Take(), MsgWire().U16(28).U16(5).U16(29).U16(38).bytes);
}

TEST_F(CharRequestTest, SkillUseGuardsStopsAndMessages) {
  struct Row {
    const char* name;
    uint32_t map;
    bool dead;
    uint32_t hotKey;
    uint32_t result;
    Bytes wire;
    bool stops;
  };
  const Row rows[] = {
      {"outpost", kMapOutpost, false, 1, kMapOutpost, {}, false},
      {"dead", kMapGame, true, 1, ~(CHAR_STATUS_DEAD >> 4), {}, false},
      {"type 14 sends 37", kMapGame, false, 0, 0, MsgWire().U16(37).U32(1).U32(0).U32(7).U8(9).bytes, true},
      {"type 5 sends 68", kMapGame, false, 1, 0, MsgWire().U16(68).U32(2).U32(0).U32(7).U8(9).bytes, true},
      {"type 3 keeps moving", kMapGame, false, 2, 0, MsgWire().U16(68).U32(3).U32(0).U32(7).U8(9).bytes, false},
      {"type 17 cannot be used", kMapGame, false, 3, 1, {}, false},
      {"flag 0x800000 keeps moving", kMapGame, false, 4, 0, MsgWire().U16(68).U32(5).U32(0).U32(7).U8(9).bytes, false},
      {"empty hot key", kMapGame, false, 6, 1, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Map and status are set anew for each row, so no row depends on the state left by the one
    // before.
    CharFake().mapKind = row.map;
    me->m_status = row.dead ? CHAR_STATUS_DEAD : 0;
    EXPECT_EQ(CharCliSkillUse(kAgent, row.hotKey, 7, 9), row.result);
    EXPECT_EQ(wire->Take(), row.wire);
    Lines notices = Notices();
    // Counts the stop lines alone, so other notices raised by using a skill do not matter here.
    EXPECT_EQ(std::count(notices.begin(), notices.end(), kStopped), row.stops ? 1 : 0);
    if (!row.wire.empty()) {
      // The rows that send use different hot keys (0, 1, 2 and 4), so a pending mark left by an
      // earlier row cannot satisfy this check.
      EXPECT_TRUE(CharCliHotKeyIsPending(kAgent, row.hotKey));
    }
  }
}

TEST_F(CharRequestTest, ARechargingHotKeyAnswersItsRecharge) {
  // Skill 2 sits in hot key 1, which is the key used below.
  SkillDisable(kAgent, 2, 0);
  EXPECT_EQ(CharCliSkillUse(kAgent, 1, 7, 9), CHAR_RECHARGE_UNUSABLE);
  EXPECT_TRUE(wire->Take().empty());
}

TEST_F(CharRequestTest, PositionIsSentOnceUntilItMovesOrIsForgotten) {
  CharCliSendPosition();
  // The character has not moved since the first call, so this one must add nothing to the wire.
  CharCliSendPosition();
  Bytes once = MsgWire().U16(69).U32(F(100)).U32(F(100)).U32(0).bytes;
  EXPECT_EQ(wire->Take(), once);
  CharCliResetSentPosition(CharCliGetContext());  // as message 0xAA does
  CharCliSendPosition();
  EXPECT_EQ(wire->Take(), once);
  me->m_status = CHAR_STATUS_DEAD;
  // With the last position forgotten, a living character would send again, so the empty wire below
  // is due to death alone.
  CharCliResetSentPosition(CharCliGetContext());
  CharCliSendPosition();
  EXPECT_TRUE(wire->Take().empty());
}

TEST_F(CharRequestTest, MapPointsMustLieInsideTheCurrentMap) {
  CharCliSendMapPoint({10, 10, 0});  // no current map
  EXPECT_TRUE(wire->Take().empty());
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  // One axis at a time is put on the maximum edge while the other stays well inside, so each upper
  // bound is tested by itself.
  CharCliSendMapPoint({3072, 10, 0});  // on the maximum edge
  CharCliSendMapPoint({10, 3072, 0});
  EXPECT_TRUE(wire->Take().empty());
  // The minimum edge is inside, and so is a point just under the maximum; the plane must arrive
  // unchanged.
  CharCliSendMapPoint({-3072, 3071.5f, 2});
  EXPECT_EQ(wire->Take(), MsgWire().U16(70).U32(F(-3072)).U32(F(3071.5f)).U32(2).bytes);
}

// The wire bytes of a message the sender writes for these arguments.
template <class Send>
Bytes Sent(CharWire* wire, Send send) {
  // Drops what is already on the wire, so the result holds this one message.
  wire->Take();
  send();
  return wire->Take();
}

TEST_F(CharRequestTest, MoveDirectionCodesComeFromTheSigns) {
  struct Row {
    int32_t x, y;
    uint32_t code;
  } rows[] = {{1, -1, 2}, {1, 0, 1}, {1, 1, 3}, {0, -1, 7}, {0, 0, 1},
              {0, 1, 8},  {-1, -1, 5}, {-1, 0, 4}, {-1, 1, 6}, {-7, 9, 6}};
  CharPathScript path;  // the walk reaches (150, 100)
  path.walk = {{150, 100, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
    // The expected bytes come from the sender itself, so the test is about the arguments and not
    // the encoding. The step {50, 0, 0} is the direction (1, 0) times the scale 50.
    const Bytes want = Sent(wire.get(), [&] { CharSend59({100, 100, 0}, {50, 0, 0}, row.code); });
    CharCliMoveDirection(Vec2{1, 0}, 50, row.x, row.y, true);
    EXPECT_EQ(wire->Take(), want);
    EXPECT_EQ(me->m_directionCode, row.code);
    EXPECT_TRUE(Notices().empty());  // it moved: no stop
  }
  CharCliMoveDirection(Vec2{0, 1}, 2, 0, 1, false);  // moves, sends nothing
  EXPECT_TRUE(wire->Take().empty());
  EXPECT_EQ(path.calls.back(), "WalkDir (100 100 0) (0 1) 2.5 0 9");
  Kill();
  path.calls.clear();
  CharCliMoveDirection(Vec2{1, 0}, 50, 1, 0, true);
  EXPECT_TRUE(wire->Take().empty());
  // A dead character is refused before the path is even asked, not just before the send.
  EXPECT_TRUE(path.calls.empty());
}

// A move that cannot start stops the character; the local agents are put
// back where the server has them only when its position has left the current
// map's path data (never without a current map). Agent 9's local track shows
// the resync.
TEST_F(CharRequestTest, FailedMovesStopAndResyncOffThePath) {
  // Agent 9 plays no part in the move; it shows that a resync reaches agents other than the
  // controlled one.
  CreateChar(9, CHAR_CLASS_MONSTER_BASE + 1, 0, 400, 100);
  struct Row {
    const char* name;
    std::function<void()> map;
    bool resync;
  } rows[] = {
      {"no map", [] {}, false},
      {"default map", [] { ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr)); }, true},
      {"on the path",
       [] {
         CharTestLoadMap(MapTestMinimalImage(MAP_STAGE_BLOAT)
                             .Data(8, MAP_STAGE_BLOAT, PathTestWrite(PathTestRectangle())));
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.map();
    if (MapIsCreated()) {
      // Checks that the loaded map really puts the character on or off the path data as the row
      // claims, since the resync depends on it.
      EXPECT_EQ(MapIsOnPath(MapPoint{100, 100, 0, 0}), !row.resync);
    }
    // Without a current map no point lies inside it: only the keyboard moves.
    for (int which = 0; which < (MapIsCreated() ? 2 : 1); ++which) {
      CharPathScript path;  // no step, no path: neither move can start
      // Puts agent 9 back under local control before each run, as a resync in the run before may
      // have ended it.
      AgentSetFacing(9, Vec2{0, 1}, 1);
      ASSERT_TRUE(AgentTrackIsControlled(9));
      if (which == 0) {
        CharCliMoveDirection(Vec2{1, 0}, 50, 1, 0, false);
        EXPECT_TRUE(wire->Take().empty());
      } else {
        CharCliMoveToPoint(MapPoint{90, 10, 0, 0});
        // The move failed locally, yet message 60 still goes out; the keyboard move above sends
        // nothing because its send argument is false.
        EXPECT_EQ(wire->Take(), MsgWire().U16(60).U32(F(90)).U32(F(10)).U32(0).bytes);
      }
      AgentNotifyDeliver();
      EXPECT_EQ(Notices(), Lines{kStopped}) << which;
      // Agent 9 loses its local control exactly when a resync is expected.
      EXPECT_EQ(AgentTrackIsControlled(9), !row.resync) << which;
    }
    // The next row loads its own map, so this one must be gone first.
    if (MapIsCreated()) MapDestroy();
  }
}

TEST_F(CharRequestTest, MoveToPointNeedsThePointInsideTheMapAndALivingCharacter) {
  CharPathScript path;
  // A path to the target exists from the start, so the first two refusals come from the map check
  // and not from a failed search.
  path.find = {{150, 100, 0, 0}};
  CharCliMoveToPoint(MapPoint{150, 100, 0, 0});  // no current map
  EXPECT_TRUE(wire->Take().empty());
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  CharCliMoveToPoint(MapPoint{3072, 100, 0, 0});  // on the maximum edge
  EXPECT_TRUE(wire->Take().empty());
  EXPECT_TRUE(path.calls.empty());
  CharCliMoveToPoint(MapPoint{150, 100, 2, 0});
  EXPECT_EQ(wire->Take(), MsgWire().U16(60).U32(F(150)).U32(F(100)).U32(2).bytes);
  // Besides the message, the local agent must have taken the point as its target.
  EXPECT_EQ(AgentFind(WORLD_LOCAL, kAgent)->m_targetPoint.x, 150.0f);
  EXPECT_TRUE(Notices().empty());
  Kill();
  CharCliMoveToPoint(MapPoint{160, 100, 0, 0});
  EXPECT_TRUE(wire->Take().empty());
}

TEST_F(CharRequestTest, GameMasterGoToPointLogsAndSendsNothing) {
  Logs();  // the fixture's connection set-up
  CharCliGmGoToPoint(MapPoint{150, 100, 0, 0});  // no current map
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  CharCliGmGoToPoint(MapPoint{3072, 100, 0, 0});  // on the maximum edge
  // Covers both calls above: without a map, and with a point on the maximum edge.
  EXPECT_EQ(Logs(), Lines{});
  CharCliGmGoToPoint(MapPoint{150.4f, 99.6f, 2, 0});
  EXPECT_EQ(Logs(), Lines{"Gm: go to (150, 100, 2)"});
  EXPECT_TRUE(wire->Take().empty());
  Kill();
  CharCliGmGoToPoint(MapPoint{160, 100, 0, 0});
  EXPECT_EQ(Logs(), Lines{});
  EXPECT_TRUE(wire->Take().empty());
}

TEST_F(CharRequestTest, VendorQuantitiesThatMatchAreLeftOut) {
  CharFake().items[21] = {};
  CharFake().items[22] = {};
  const uint32_t items[] = {21, 22};
  const uint8_t same[] = {1, 1}, differ[] = {1, 3};
  // Both quantities match, so the request goes out as message 72; one mismatch in the second call
  // is enough for 75.
  CharCliSendVendorTransaction(1, 2, 2, items, same, 3, 0, nullptr);
  Bytes plain = wire->Take();
  ASSERT_GE(plain.size(), 2u);
  // The message number is the first two bytes, low byte first, so bytes 72 and 0 give 72.
  EXPECT_EQ(plain[0] | plain[1] << 8, 72);
  CharCliSendVendorTransaction(1, 2, 2, items, differ, 3, 0, nullptr);
  Bytes quantities = wire->Take();
  ASSERT_GE(quantities.size(), 2u);
  EXPECT_EQ(quantities[0] | quantities[1] << 8, 75);
}

TEST_F(CharRequestTest, LocalControlsFollowTheirGuards) {
  EXPECT_EQ(CharCliSetMoveDirection(0, 1), 0u);
  EXPECT_EQ(me->m_desiredDir[1], 1.0f);
  Kill();
  EXPECT_EQ(CharCliSetMoveDirection(1, 0), ~(CHAR_STATUS_DEAD >> 4));
  // The refused call asked for (1, 0), so a 1 still here shows that the earlier direction was
  // kept.
  EXPECT_EQ(me->m_desiredDir[1], 1.0f);
  // Works although the character is dead, as this control just needs a controlled one.
  CharCliSetFaceMovement(true);
  EXPECT_TRUE(me->m_flags & CCharacter::FLAG_FACE_MOVEMENT);
}

}  // namespace
