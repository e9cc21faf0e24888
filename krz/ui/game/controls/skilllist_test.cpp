// The skill list's least form: its entries in order, the selection that
// follows its entry, the scroll word, and the notifications its parent gets.
#include "krz/ui/game/controls/skilllist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictl_testutil.h"

namespace {

// Runs a skill list under an owner frame whose procedure logs each notification it receives in
// g_heard. The tests change the list through its messages, then compare the state snapshot, the
// selection reply or the log. The log is global and outlives a test, so SetUp empties it, and
// tests that compare it exactly clear it again just before the step they check. The last test
// looks at the painted layer instead.
std::vector<std::string> g_heard;
uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    // A record is logged as code, value1 and value2, so selecting index 1 reads "8 1 0".
    g_heard.push_back(std::to_string(n->code) + " " + std::to_string(n->value1) + " " +
                      std::to_string(n->value2));
    // Only the drag question gets 1, which lets a test tell a passed-on answer from a constant
    // one.
    return n->code == SKILL_LIST_NOTIFY_DRAG_ASK ? 1 : 0;
  }
  return FrameDefProc(hdr, param, reply);
}

void* W(uintptr_t word) { return reinterpret_cast<void*>(word); }

class SkillListTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    g_heard.clear();
    m_owner = FrameCreate(Parent("root", 0, 0, 1024, 768), 0, 9, OwnerProc, 0, nullptr);
    FrameSetRect(m_owner, {0, 0}, {300, 200});
    m_list = FrameCreate(m_owner, 0, 3, SkillListProc, 0, nullptr);
  }
  void Add(uint32_t skill, uint32_t flags) {
    SkillListEntry entry{skill, flags};
    FrameSendMessage(m_list, SKILL_LIST_MSG_ADD, &entry, nullptr);
  }
  std::vector<uint32_t> Skills() {
    SkillListState s;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(SkillListGetStateForTest(m_list, &s));
    std::vector<uint32_t> out;
    for (const SkillListEntry& e : s.entries) out.push_back(e.skill);
    return out;
  }
  SkillListSelection Selection() {
    // The nines are values the list has to overwrite, so an unanswered message cannot pass for the
    // {0, 0} of no selection.
    SkillListSelection selection{9, 9, 9};
    FrameSendMessage(m_list, SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
    return selection;
  }
  FrameId m_owner = 0, m_list = 0;
};

TEST_F(SkillListTest, KeepsEntriesInOrderAndAnswersEmptyAndHolds) {
  EXPECT_EQ(FrameSendMessage(m_list, SKILL_LIST_MSG_IS_EMPTY, nullptr, nullptr), 1u);
  Add(30, 0);
  Add(12, 3);
  // Entries are not merged by skill, so 30 appears twice, with flags 0 and 1.
  Add(30, 1);  // a second copy
  Add(7, 0);
  EXPECT_EQ(Skills(), (std::vector<uint32_t>{30, 12, 30, 7}));
  EXPECT_EQ(FrameSendMessage(m_list, SKILL_LIST_MSG_IS_EMPTY, nullptr, nullptr), 0u);
  EXPECT_EQ(FrameSendMessage(m_list, SKILL_LIST_MSG_HOLDS, W(12), nullptr), 1u);
  EXPECT_EQ(FrameSendMessage(m_list, SKILL_LIST_MSG_HOLDS, W(13), nullptr), 0u);
  SkillListState s;
  ASSERT_TRUE(SkillListGetStateForTest(m_list, &s));
  EXPECT_EQ(s.entries[1].flags, 3u);
  // Removing a skill takes every entry of it.
  FrameSendMessage(m_list, SKILL_LIST_MSG_REMOVE, W(30), nullptr);
  EXPECT_EQ(Skills(), (std::vector<uint32_t>{12, 7}));
  FrameSendMessage(m_list, SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
  EXPECT_TRUE(Skills().empty());
  EXPECT_EQ(FrameSendMessage(m_list, SKILL_LIST_MSG_IS_EMPTY, nullptr, nullptr), 1u);
  // The owner is a valid frame of another class, so the accessor's class check rejects it.
  EXPECT_FALSE(SkillListGetStateForTest(m_owner, &s));
}

// The selection follows its entry when others go, is dropped with its own
// entry and by a clear; the reply carries the scroll word the list restored.
TEST_F(SkillListTest, SelectionFollowsItsEntryAndScrollWordIsKept) {
  Add(5, 0);
  Add(6, 2);
  Add(8, 0);
  g_heard.clear();
  // Index 1 is skill 6 with flags 2, the middle entry, so one entry before it can be removed while
  // it stays selected.
  SkillListSelectForTest(m_list, 1);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"8 1 0"}));
  FrameSendMessage(m_list, SKILL_LIST_MSG_RESTORE, W(17), nullptr);
  SkillListSelection selection = Selection();
  EXPECT_EQ(selection.skill, 6u);
  EXPECT_EQ(selection.flags, 2u);
  EXPECT_EQ(selection.scroll, 17u);
  FrameSendMessage(m_list, SKILL_LIST_MSG_REMOVE, W(5), nullptr);
  // Skill 6 has moved from index 1 to 0. An index left at 1 would now report skill 8.
  EXPECT_EQ(Selection().skill, 6u);
  FrameSendMessage(m_list, SKILL_LIST_MSG_REMOVE, W(6), nullptr);
  selection = Selection();
  EXPECT_EQ(selection.skill, 0u);
  EXPECT_EQ(selection.flags, 0u);
  // Only skill 8 is left and nothing is selected, so it is selected here to give the clear a
  // selection to drop.
  SkillListSelectForTest(m_list, 0);
  FrameSendMessage(m_list, SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
  EXPECT_EQ(Selection().skill, 0u);
  EXPECT_EQ(Selection().scroll, 17u);  // a clear keeps the scroll word
}

TEST_F(SkillListTest, KeepsAgentModesAndCaption) {
  FrameSendMessage(m_list, SKILL_LIST_MSG_AGENT, W(44), nullptr);
  FrameSendMessage(m_list, SKILL_LIST_MSG_MODE_A, W(2), nullptr);
  FrameSendMessage(m_list, SKILL_LIST_MSG_MODE_B, W(1), nullptr);
  // The message parameter is a plain void*, hence the const_cast; the list only reads the text.
  FrameSendMessage(m_list, SKILL_LIST_MSG_CAPTION, const_cast<char16_t*>(u"Skills of Ana"), nullptr);
  SkillListState s;
  ASSERT_TRUE(SkillListGetStateForTest(m_list, &s));
  EXPECT_EQ(s.agent, 44u);
  EXPECT_EQ(s.modeA, 2u);
  EXPECT_EQ(s.modeB, 1u);
  EXPECT_EQ(s.caption, u"Skills of Ana");
  FrameSendMessage(m_list, SKILL_LIST_MSG_CAPTION, nullptr, nullptr);
  ASSERT_TRUE(SkillListGetStateForTest(m_list, &s));
  EXPECT_TRUE(s.caption.empty());
}

// Each notification reaches the parent with its values; the parent's answer
// comes back.
TEST_F(SkillListTest, NotificationsReachTheParent) {
  struct Case {
    uint32_t code;
    uintptr_t answer;
  };
  for (const Case& c : {Case{SKILL_LIST_NOTIFY_DRAG_IMAGE, 0},
                        Case{SKILL_LIST_NOTIFY_DRAG_ASK, 1}, Case{SKILL_LIST_NOTIFY_SELECTION, 0}}) {
    // Cleared on each pass, so the comparison below also proves that exactly one notification
    // arrived.
    g_heard.clear();
    EXPECT_EQ(SkillListNotifyForTest(m_list, c.code, 4, 5), c.answer) << c.code;
    EXPECT_EQ(g_heard, (std::vector<std::string>{std::to_string(c.code) + " 4 5"}));
  }
  // The frame system tells the parent when the list goes.
  g_heard.clear();
  FrameDestroy(m_list);
  // Stops the test before g_heard[0] is read from an empty log.
  ASSERT_FALSE(g_heard.empty());
  // The space after the 3 keeps a code such as 30 from matching.
  EXPECT_EQ(g_heard[0].substr(0, 2), "3 ");
}

TEST_F(SkillListTest, PaintsAFlatFrame) {
  FrameSetRect(m_list, {0, 0}, {200, 100});
  Repaint(m_list);
  ASSERT_EQ(LayerCount(m_list, 0), 1u);
  EXPECT_TRUE(NearColor(TexelColor(Layer(m_list, 0)[0]), 0xFF303030));
  // The quad has to span the full 200 by 100 set above, not just exist with the right colour.
  EXPECT_EQ(Bounds(Layer(m_list, 0)[0]), (FrameRect{0, 0, 200, 100}));
}

}  // namespace
