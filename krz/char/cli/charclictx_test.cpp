/*
 * Checks the life of the character client's context: its state on creation, the account record as
 * messages build and change it, the refusal of account messages in the wrong order, and the reset.
 * The tests call the client functions directly and compare the resulting notices and log lines as
 * text. Notices pile up until they are read, so preparation steps are followed by a bare Notices()
 * call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/chartest.h"

namespace {

using Lines = std::vector<std::string>;
using CharContext = CharTest;

// The two sets share no number, so a notice shows at once which set the record holds.
const uint32_t kValues[6] = {1, 2, 3, 4, 5, 6};
const uint32_t kValues2[6] = {7, 8, 9, 10, 11, 12};

}  // namespace

TEST_F(CharContext, CreatedEmpty) {
  CharCliContext* c = CharCliGetContext();
  EXPECT_EQ(CharCliGetAccountInfo(), nullptr);
  EXPECT_EQ(c->localPlayerId, 0u);
  EXPECT_EQ(c->playerControlledChar, nullptr);
  // isinf also accepts negative infinity, hence the separate sign check.
  EXPECT_TRUE(std::isinf(c->lastSentPosition.x) && c->lastSentPosition.x > 0);
  EXPECT_TRUE(std::isinf(c->lastSentPosition.y) && c->lastSentPosition.y > 0);
  EXPECT_EQ(c->players.Count(), 0u);
  CharCliContextFree(nullptr);  // accepted
}

TEST_F(CharContext, AccountMessages) {
  // The steps build on each other: the rename to Other must keep the values 1 to 6, and the new
  // values 7 to 12 must keep the name Other. A field that a message does not carry is null in its
  // row.
  const struct {
    int message;  // 0x30, 0x31, 0x32
    const wchar* name;
    const uint32_t* values;
    Lines notices;
  } steps[] = {
      {0x30, u"Acct", kValues, {"1000002a 'Acct' 1 2 3 4 5 6"}},
      {0x31, u"Other", nullptr, {"1000002b 'Other' 1 2 3 4 5 6"}},
      {0x32, nullptr, kValues2, {"1000002c 'Other' 7 8 9 10 11 12"}},
      {0x31, u"", nullptr, {"1000002b '' 7 8 9 10 11 12"}},
  };
  for (const auto& step : steps) {
    if (step.message == 0x30) CharCliAccountInfoCreate(step.name, step.values);
    if (step.message == 0x31) CharCliAccountNameSet(step.name);
    if (step.message == 0x32) CharCliAccountInfoSet(step.values);
    EXPECT_EQ(Notices(), step.notices) << step.message;
  }
  const CharAccountInfo* info = CharCliGetAccountInfo();
  ASSERT_NE(info, nullptr);
  // The name and the owned buffer are the same pointer, not two copies.
  EXPECT_EQ(info->name, info->buffer);
  // The last step set an empty name, which leaves an allocated buffer holding just the terminator
  // and not a null pointer.
  EXPECT_EQ(info->buffer[0], 0);
  EXPECT_EQ(Logs(), Lines{});
}

// The name and values messages need an existing record, and creation needs there to be none. A
// refused message leaves a log line and changes nothing.
TEST_F(CharContext, AccountMessagesOutOfOrderAreRefused) {
  CharCliAccountNameSet(u"Early");
  CharCliAccountInfoSet(kValues);
  EXPECT_EQ(CharCliGetAccountInfo(), nullptr);
  EXPECT_EQ(Logs(), (Lines{"CharCliAccountNameSet: Account info not created",
                           "CharCliAccountInfoSet: Account info not created"}));
  CharCliAccountInfoCreate(u"Acct", kValues);
  Notices();
  CharCliAccountInfoCreate(u"Again", kValues2);  // a second 0x30
  EXPECT_EQ(Logs(), Lines{"CharCliAccountInfoCreate: Account info already created"});
  EXPECT_EQ(Notices(), Lines{});
  // Both the name and the values of the first creation must survive the refused second one.
  EXPECT_EQ(CharTestAscii(CharCliGetAccountInfo()->name), "Acct");
  EXPECT_EQ(CharCliGetAccountInfo()->values[0], 1u);
}

// Fills the context through the client functions and by direct writes, so that the zero, null and
// infinity checks after the reset cannot pass merely because nothing was ever set.
TEST_F(CharContext, ResetEmptiesWhatTheServerSaid) {
  CharCliContext* c = CharCliGetContext();
  CharCliAccountInfoCreate(u"Acct", kValues);
  CharCliSetClientFlags(CHAR_CLIENT_FLAG_SYNTH);
  const uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CharCliClassSetData(3, data, nullptr);
  CharCliPlayerSetName(4, u"Player");
  CharCliAgentSetColor(9, 0xFF000000);
  CharCliSetPlayerName(u"Me");
  c->localPlayerId = 4;
  c->playerTeamToken = 77;
  c->lastSentPosition = {1, 2, 3, 4};
  c->display.Insert({9, 77, 0x20000003});
  c->trackedAgents.Insert(9);
  c->agentLinks.Add({9, 10});
  Notices();
  // The second pass resets a context that is already empty, which would expose a pointer freed but
  // not cleared, such as the account record or the player name.
  for (int pass = 0; pass < 2; ++pass) {
    CharCliContextReset();
    EXPECT_EQ(CharCliGetAccountInfo(), nullptr);
    EXPECT_EQ(CharCliGetClientFlags(), 0u);
    EXPECT_EQ(c->localPlayerId, 0u);
    EXPECT_EQ(c->playerTeamToken, 0u);
    EXPECT_EQ(CharCliGetPlayerName(), nullptr);
    EXPECT_TRUE(std::isinf(c->lastSentPosition.x));
    EXPECT_EQ(c->lastSentPosition.plane, 0u);
    EXPECT_EQ(c->display.Count(), 0u);
    EXPECT_EQ(c->trackedAgents.Count(), 0u);
    EXPECT_EQ(c->agentLinks.Count(), 0u);
    EXPECT_EQ(c->agents.Count(), 0u);
    EXPECT_EQ(c->monsterClasses.Count(), 0u);
    EXPECT_EQ(c->players.Count(), 0u);
    // The reset works silently: listeners get no notice that the records are gone.
    EXPECT_EQ(Notices(), Lines{});
  }
}
