/*
 * Runs the character client's rules about who is friend or foe, which agents a target type
 * accepts, and how display records, tracked agents, links and agent removal behave. Each test
 * builds its state through fakes and class data, then compares either a returned value or the text
 * lines that CharFakeCalls, Notices and Logs hand back. Reading CharFakeCalls or Notices also
 * empties it, so an expectation covers just what happened since the previous read, and a bare call
 * to one of them discards the setup's output. The order of the reads is therefore part of each
 * test.
 */
#include <gtest/gtest.h>

#include "base/rtl/str.h"
#include "engine/agent/agentpriv.h"
#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"

namespace {

using Lines = std::vector<std::string>;
using CharAlly = CharTest;

constexpr uint32_t kMonster = CHAR_CLASS_MONSTER_BASE;
constexpr uint32_t kPlayer = CHAR_CLASS_PLAYER_BASE;
constexpr uint32_t kOwn = 0x1234;
constexpr uint32_t kAnimal = 0x616E696D;

// The index counts from the start of the monster classes, so index 2 is the class an agent created
// with kMonster + 2 looks up. The flags go in word 4 and the other seven words are zero.
void SetClassFlags(uint32_t index, uint32_t flags) {
  uint32_t data[8] = {};
  data[4] = flags;
  CharCliClassSetData(index, data, nullptr);
}

}  // namespace

TEST_F(CharAlly, Allegiance) {
  CharCliSetTeamToken(kOwn);
  // A foreign token such as 0x999 gives 3 whatever the class flags or player bit. With the own
  // token the flags decide: 0x300 gives 6 while 0x100 alone gives 5, so bit 0x200 outranks 0x100,
  // and no flags give 4.
  const struct {
    uint32_t token;
    uint32_t classFlags;
    bool player;
    uint32_t allegiance;
  } cases[] = {
      {kAnimal, 0, false, 2},      {0x6E6F6E63, 0, false, 6}, {0x6E6F6E6E, 0x20, false, 6},
      {0x999, 0x20, false, 3},     {0x999, 0, true, 3},       {kOwn, 0, true, 1},
      {kOwn, 0x20, false, 1},      {kOwn, 0x10, false, 1},    {kOwn, 0x300, false, 6},
      {kOwn, 0x100, false, 5},     {kOwn, 0, false, 4},
  };
  uint32_t agent = 10;
  for (const auto& c : cases) {
    // Every row uses its agent number as class index too, so the flags of one row cannot leak into
    // another.
    SetClassFlags(agent, c.classFlags);
    CreateChar(agent, c.player ? kPlayer + agent : kMonster + agent, c.token);
    EXPECT_EQ(CharCliAgentGetAllegiance(agent), c.allegiance) << std::hex << c.token << " " << c.classFlags;
    // The eleven rows use agents 10 to 20 and leave agent at 21, so the count check after the loop
    // asks for a slot for agent 20.
    ++agent;
  }
  EXPECT_TRUE(CharCliIsNonHostile(1) && CharCliIsNonHostile(2) && CharCliIsNonHostile(4));
  EXPECT_TRUE(CharCliIsNonHostile(5) && CharCliIsNonHostile(6));
  EXPECT_FALSE(CharCliIsNonHostile(3));
  // The query grows the per-agent records; an agent the agents refuse does not.
  EXPECT_GE(CharCliGetContext()->agents.Count(), agent);
  CharCliAgentGetAllegiance(AgentGetIdLimit());
  EXPECT_LT(CharCliGetContext()->agents.Count(), AgentGetIdLimit());
}

TEST_F(CharAlly, TargetRules) {
  CharCliContext* c = CharCliGetContext();
  CharCliSetTeamToken(kOwn);
  c->localPlayerId = 1;
  enum : uint32_t { kSelf = 1, kDeadFoe = 2, kLiveFoe = 3, kDeadFriend = 4, kMember = 5,
                    kAnimalAlly = 6, kFlagged = 7, kOtherPlayer = 8, kDeadFlagged = 9 };
  SetClassFlags(0, 0);
  // One class carries several flags at once, so the agents of class 1 can satisfy different flag
  // rules while those of class 0, otherwise alike, are refused by them.
  SetClassFlags(1, 0x4000 | 0x200 | 0x100 | 0x8);
  CreateChar(kSelf, kPlayer + 1, kOwn);
  // Agent 1 becomes the controlled character because its class, kPlayer + 1, matches the
  // localPlayerId set before it was created. The cases below judge targets from its side, hence an
  // ASSERT.
  ASSERT_EQ(c->playerControlledChar, CharCliAgentGetChar(kSelf));
  CreateChar(kDeadFoe, kMonster, 0x999);
  CreateChar(kLiveFoe, kMonster, 0x999);
  CreateChar(kDeadFriend, kMonster, kOwn);
  CreateChar(kMember, kPlayer + 2, kOwn);
  CreateChar(kAnimalAlly, kMonster, kAnimal);
  CreateChar(kFlagged, kMonster + 1, kOwn);
  CreateChar(kOtherPlayer, kPlayer + 3, kOwn);
  CreateChar(kDeadFlagged, kMonster + 1, 0x999);
  for (uint32_t dead : {uint32_t(kDeadFoe), uint32_t(kDeadFriend), uint32_t(kMember),
                        uint32_t(kDeadFlagged)})
    CharCliAgentGetChar(dead)->m_status |= CHAR_STATUS_DEAD;
  // The party lists player 2, which is kMember's class kPlayer + 2. Type 6 thus accepts kMember
  // although it is dead, and refuses kDeadFriend, equally dead and with the same token, for not
  // being in the party.
  CharFake().partyPlayers = {2};
  // Most types come with an accepted and a refused target that differ in one respect: type 11
  // takes kDeadFlagged but neither kDeadFoe, which lacks the class flags, nor kFlagged, which is
  // alive. Type 17 is left out because it ends the process.
  const struct {
    uint32_t type;
    uint32_t target;
    bool valid;
  } cases[] = {
      {0, kSelf, true},        {0, kLiveFoe, false},      {1, kDeadFoe, false},
      {1, kLiveFoe, true},     {2, kSelf, false},         {2, kLiveFoe, true},
      {3, kAnimalAlly, true},  {3, kLiveFoe, false},      {4, kSelf, false},
      {4, kFlagged, true},     {5, kAnimalAlly, false},   {5, kLiveFoe, true},
      {16, kLiveFoe, true},    {16, kDeadFoe, false},     {6, kMember, true},
      {6, kDeadFriend, false}, {6, kSelf, false},         {7, kDeadFriend, false},
      {8, kLiveFoe, false},    {10, kSelf, false},        {9, kFlagged, true},
      {9, kLiveFoe, false},    {11, kDeadFlagged, true},  {11, kDeadFoe, false},
      {11, kFlagged, false},  // a live target
      {12, kSelf, true},       {12, kLiveFoe, false},     {13, kSelf, false},
      {13, kOtherPlayer, true}, {14, kFlagged, true},     {14, kAnimalAlly, false},
      {15, kDeadFriend, true}, {15, kDeadFoe, false},     {18, kFlagged, true},
      {18, kDeadFlagged, false}, {19, kFlagged, true},    {19, kLiveFoe, false},
      {1, 99, false},  // not a character
  };
  for (const auto& item : cases)
    EXPECT_EQ(CharCliIsValidTarget(item.type, item.target), item.valid)
        << "type " << item.type << " target " << item.target;
  // A monster in the party is asked for by its agent.
  CharFake().partyAgents = {kDeadFriend};
  EXPECT_TRUE(CharCliIsValidTarget(6, kDeadFriend));
}

TEST_F(CharAlly, TargetTypes17AndAbove19AreFatal) {
  CharCliGetContext()->localPlayerId = 1;
  CreateChar(1, kPlayer + 1);
  // EXPECT_DEATH runs the call in a child process, so the second check still runs after the first
  // has died. The empty pattern accepts any message.
  EXPECT_DEATH(CharCliIsValidTarget(17, 1), "");
  EXPECT_DEATH(CharCliIsValidTarget(20, 1), "");
}

TEST_F(CharAlly, DisplayRecordsJoinTheTeamPartiesInAGameMap) {
  CharFake().teamParties = {31, 32};
  CharFake().mapKind = 1;
  CharCliDisplayAdd(7, 0x55, kMonster + 2);
  EXPECT_EQ(CharFakeCalls(), (Lines{"PartyCliAddAgent 7 31", "PartyCliAddAgent 7 32"}));
  // Adding the same agent again must not join the parties a second time.
  CharCliDisplayAdd(7, 0x55, kMonster + 2);
  EXPECT_EQ(CharFakeCalls(), Lines{});
  CharFake().mapKind = 0;
  CharCliDisplayAdd(3, 0x55, kMonster + 2);
  EXPECT_EQ(CharFakeCalls(), Lines{});
  EXPECT_TRUE(CharCliDisplayHas(3) && CharCliDisplayHas(7));
  EXPECT_FALSE(CharCliDisplayHas(5));
  CharCliContext* c = CharCliGetContext();
  EXPECT_EQ(c->display[0].agent, 3u);  // in agent order
  SetClassFlags(2, 0x42);
  EXPECT_EQ(CharCliDisplayGetClass(7)[4], 0x42u);
  // A display record whose class the server gave as a player class.
  CharCliDisplayAdd(8, 0x55, kPlayer + 2);
  // A player class is answered with zeroed data and a log line, so the caller still gets something
  // it can index.
  EXPECT_EQ(CharCliDisplayGetClass(8)[4], 0u);
  EXPECT_EQ(Logs(), Lines{"CharCliDisplayGetClass (agent 8): Class 0x30000002 is not a monster class"});
}

TEST_F(CharAlly, TrackedAgentsAndLinks) {
  CharCliTrackedAgentAdd(9);
  CharCliTrackedAgentAdd(4);
  // The repeated agent must leave no second notice and no second entry in the enumeration, which
  // runs in ascending order and ends with 0.
  CharCliTrackedAgentAdd(9);
  EXPECT_EQ(Notices(), (Lines{"10000036 9", "10000036 4"}));
  unsigned index = 0;
  EXPECT_EQ(CharCliTrackedAgentEnum(&index), 4u);
  EXPECT_EQ(CharCliTrackedAgentEnum(&index), 9u);
  EXPECT_EQ(CharCliTrackedAgentEnum(&index), 0u);
  CharCliAgentSetLink(5, 100);
  CharCliAgentSetLink(6, 300);
  CharCliAgentSetLink(5, 200);
  EXPECT_EQ(Notices(), (Lines{"10000046 5 100", "10000046 6 300", "10000046 5 200"}));
  EXPECT_EQ(CharCliAgentGetLink(5), 200u);
  // The counter of an agent is the value its latest notice announced.
  EXPECT_EQ(CharCliGetCounter(5), 200u);
  EXPECT_EQ(CharCliGetCounter(6), 300u);
  EXPECT_EQ(CharCliGetCounter(7), 0u);
  // Three sets on two agents leave three entries, because the second value for agent 5 is
  // appended. Each forget takes away one entry, the oldest first: the 100 goes and 200 still
  // answers, then the 200 goes and the answer is 0.
  EXPECT_EQ(CharCliGetContext()->agentLinks.Count(), 3u);
  CharCliAgentForget(5);
  EXPECT_EQ(CharCliGetContext()->agentLinks.Count(), 2u);
  EXPECT_EQ(CharCliAgentGetLink(5), 200u);
  EXPECT_EQ(CharCliAgentGetLink(6), 300u);
  CharCliAgentForget(5);
  EXPECT_EQ(CharCliAgentGetLink(5), 0u);
  EXPECT_EQ(CharCliGetCounter(5), 0u);
}

TEST_F(CharAlly, LinksStopAtTheirCap) {
  TArray<CharAgentLink>& links = CharCliGetContext()->agentLinks;
  // Filling the array directly sends no notices, and keys from 1000 up stay clear of the 5 and 6
  // used below. One slot is left for agent 5.
  for (uint32_t n = 0; n < CHAR_ACCUM_LIMIT - 1; ++n) links.Add({1000 + n, n});
  CharCliAgentSetLink(5, 100);
  EXPECT_EQ(links.Count(), CHAR_ACCUM_LIMIT);
  Notices();
  // Full: a new key is dropped with a log line and no notice; a known key still
  // takes its value.
  CharCliAgentSetLink(6, 300);
  EXPECT_EQ(links.Count(), CHAR_ACCUM_LIMIT);
  EXPECT_EQ(CharCliAgentGetLink(6), 0u);
  EXPECT_EQ(Notices(), Lines{});
  CharCliAgentSetLink(5, 200);
  EXPECT_EQ(links.Count(), CHAR_ACCUM_LIMIT);
  EXPECT_EQ(CharCliAgentGetLink(5), 200u);
  EXPECT_EQ(Notices(), Lines{"10000046 5 200"});
  // The log line appears for both keys, although key 5 had its value replaced in place.
  EXPECT_EQ(Logs(), (Lines{"CharCliAgentSetLink (key 6): List full at 65536 entries; dropped",
                           "CharCliAgentSetLink (key 5): List full at 65536 entries; dropped"}));
}

TEST_F(CharAlly, AgentRemovalRunsItsStepsInOrder) {
  CharFake().teamParties = {31};
  CharFake().mapKind = 1;
  CharCliDisplayAdd(7, 0x55, kMonster);
  CharCliTrackedAgentAdd(7);
  // A name is set so that the null check after the removal proves it was cleared.
  CharCliAgentSetName(7, TextEncode(100));
  CharFakeCalls();
  Notices();
  CharCliAgentRemove(7);
  EXPECT_EQ(CharFakeCalls(), (Lines{"PartyCliRemoveAgent 7 31", "AvCharDataReset 7"}));
  EXPECT_EQ(Notices(), Lines{"10000037 7"});
  EXPECT_FALSE(CharCliDisplayHas(7));
  EXPECT_EQ(CharCliGetContext()->agents[7].name, nullptr);
  // An agent that is not tracked: no notice.
  CharCliAgentRemove(8);
  // The data reset runs even for an agent with no display record and no tracking entry.
  EXPECT_EQ(CharFakeCalls(), Lines{"AvCharDataReset 8"});
  EXPECT_EQ(Notices(), Lines{});
}
