#include <cstring>
#include <string>
#include <vector>

#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"
#include "krz/const/constdata.h"

namespace {

using Lines = std::vector<std::string>;

class CharEntryTest : public CharTest {
 protected:
  void TearDown() override {
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    CharTest::TearDown();
  }
  // Skill records with the store-list byte and the two key words.
  void Skill(unsigned id, uint8_t listed, uint32_t keyA, uint32_t keyB) {
    if (m_skills.empty()) m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    uint8_t* record = &m_skills[id * CONST_SKILL_BYTES];
    record[CONST_SKILL_STORE_FLAGS_BYTE] = listed;
    memcpy(record + CONST_SKILL_KEY_A_BYTE, &keyA, 4);
    memcpy(record + CONST_SKILL_KEY_B_BYTE, &keyB, 4);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
  }
  std::vector<uint8_t> m_skills;
};

// The score list: filled by 0xBE, handed on by 0xC0 (then freed) and 0xC1
// (then emptied); a second 0xC1 passes an empty list.
TEST_F(CharEntryTest, ScoreMessagesHandTheListOn) {
  const uint32_t words[] = {1, 2, 3, 4, 5, 6};
  CharCliScoreListAdd(6, words);
  CharCliScoreSetAll(2, 0b1);
  EXPECT_EQ(ScoreGetSliceCount(), 2u);
  EXPECT_EQ(CharCliGetContext()->text.scoreList.Count(), 0u);
  CharCliScoreListAdd(3, words);
  CharCliScoreAddTimeSlice(2, 0b1);
  Logs();
  CharCliScoreAddTimeSlice(3, 0b1);
  EXPECT_EQ(Notices(), Lines({"10000159 -", "1000015a 3", "1000015a 3"}));
  ASSERT_EQ(Logs().size(), 1u);  // the empty list does not match the kinds
  EXPECT_EQ(ScoreGetSliceCount(), 3u);
}

// A use the server reports for the controlled character was counted when it
// was sent.
TEST_F(CharEntryTest, PendingUsesOfTheControlledCharacterAreNotCounted) {
  CreateControlledPlayer(10);
  CreateChar(11, CHAR_CLASS_MONSTER_BASE + 1);
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharFake().playerId = 4;
  CharCliPlayerSet(4, 10, data, u"Me");
  ASSERT_EQ(CharCliAgentGetControlled(), 10u);
  const uint32_t skills[] = {5}, copies[] = {0};
  CharCliHotKeyLoad(10, 1, skills, copies, 1);
  CharCliHotKeyLoad(11, 1, skills, copies, 1);
  Notices();
  CharCliSkillPendingAdd(10, 5, 0);
  EXPECT_FALSE(CharCliHotKeyIsPending(10, 0));
  EXPECT_EQ(Notices(), Lines{});
  CharCliSkillPendingAdd(11, 5, 0);
  EXPECT_TRUE(CharCliHotKeyIsPending(11, 0));
}

// Entry points with a step of their own.
TEST_F(CharEntryTest, StepsOfTheirOwn) {
  CharCliObserverSetFocusAgent(5, 0);
  CharCliObserverSetFocusAgent(6, 1);
  CharCliObserverSetFocusPoint(77, 0);  // no such marker: refused
  EXPECT_EQ(CharFakeCalls(), Lines({"AvSetFocusAgent 5", "AvSetFocusAgent 6", "AvSelectSetTarget 6"}));
  CharCliSkillInventoryAddCopies(4, 1);
  Notices();
  CharCliSkillInventoryReplace(9, 4, 0);
  Lines notices = Notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), "10000054 9");
}

TEST_F(CharEntryTest, SkillFindNextWalksTheListedSkillsInIdOrder) {
  uint32_t id = CONST_SKILLS - 1, found = 0;
  EXPECT_FALSE(CharCliSkillFindNext(0, 0, &id, &found));
  Skill(3, 1, 7, 8);
  Skill(5, 0, 7, 8);  // not listed
  Skill(9, 1, 7, 9);  // other keys
  Skill(12, 1, 7, 8);
  Skill(CONST_SKILLS - 1, 1, 7, 8);
  std::vector<uint32_t> ids;
  for (id = 0; CharCliSkillFindNext(7, 8, &id, &found);) ids.push_back(found);
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 12, CONST_SKILLS - 1}));
  id = 0;
  ASSERT_TRUE(CharCliSkillFindNext(7, 9, &id, &found));
  EXPECT_EQ(found, 9u);
}

}  // namespace
