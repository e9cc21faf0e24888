#include <gtest/gtest.h>

#include <cmath>

#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/char/testlib/chartest.h"

namespace {

constexpr uint32_t kAgent = 8, kSource = 9, kAway = 10;

// A controlled character at (100, 100), a source at (100, 200) and one on the
// same spot.
class CharValueTest : public CharTest {
 protected:
  void SetUp() override {
    CharTest::SetUp();
    const float rect[4] = {0, 0, 10000, 10000};
    AgentSetWorldRect(rect);
    CharCliGetContext()->localPlayerId = 4;
    CreateChar(kAgent, CHAR_CLASS_PLAYER_BASE + 4);
    CreateChar(kSource, CHAR_CLASS_MONSTER_BASE + 1, 0, 100, 200);
    CreateChar(kAway, CHAR_CLASS_MONSTER_BASE + 1, 0, 100, 100);
    me = CharCliAgentGetChar(kAgent);
    ASSERT_EQ(CharCliGetContext()->playerControlledChar, me);
  }
  void TearDown() override {
    AgentNotifyDeliver();
    CharTest::TearDown();
  }
  CAgent* Local() { return AgentFind(WORLD_LOCAL, kAgent); }
  CCharacter* me = nullptr;
};

TEST_F(CharValueTest, TurnTowardTheSourceUnlessForbiddenOrOnTheSameSpot) {
  CharCliTurnToward(me, kAway);  // same x and y
  CharCliTurnToward(me, 555);    // not live
  EXPECT_EQ(Local()->m_rotationRate, 0.0f);
  me->m_flags |= CCharacter::FLAG_CLASS_BIT12;
  CharCliTurnToward(me, kSource);
  EXPECT_EQ(Local()->m_rotationRate, 0.0f);
  me->m_flags &= ~CCharacter::FLAG_CLASS_BIT12;
  CharCliTurnToward(me, kSource);
  EXPECT_FLOAT_EQ(Local()->m_rotationRate, CHAR_TURN_TOWARD_RATE);
  EXPECT_FLOAT_EQ(Local()->m_targetAngle, float(M_PI / 2));
}

TEST_F(CharValueTest, ControlledQueries) {
  EXPECT_FALSE(CharCliControlledHadRecentEvent());
  SyncAdvance(100);
  me->m_eventTime = AgentGetSyncTime();
  ASSERT_NE(me->m_eventTime, 0u);
  SyncAdvance(2499);
  EXPECT_TRUE(CharCliControlledHadRecentEvent());
  SyncAdvance(1);
  EXPECT_FALSE(CharCliControlledHadRecentEvent());
  me->m_desiredDir[0] = 0.5f;
  EXPECT_EQ(CharCliGetControlledDirection().x, 0.5f);
  EXPECT_FALSE(CharCliIsControlledHeld());
  me->m_flags |= CCharacter::FLAG_HELD;
  EXPECT_TRUE(CharCliIsControlledHeld());
}

}  // namespace
