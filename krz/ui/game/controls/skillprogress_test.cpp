// The least forms of the skill progress control and the skill card, the
// template storage menu and the attribute list: each keeps what its messages
// set and paints one flat frame.
#include "krz/ui/game/controls/skillprogress.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/attributes/attributelist.h"
#include "krz/ui/game/controls/skillcard.h"
#include "krz/ui/game/templates/templatesstoragemenu.h"

namespace {

// Drives the small controls through real frames: a message goes in, the state is read back through
// the test accessor, and the painted layer is inspected. The fixture builds a fresh owner frame
// for each test, and the controls are created as its children. The owner's procedure collects the
// notification codes in a global list, so a test can check what a child told its parent.
std::vector<uint32_t> g_codes;
// Codes below FRAME_NOTIFY_EX are swallowed without being recorded, so the list holds just the
// controls' own codes.
uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const uint32_t code = static_cast<const FrameNotifyRecord*>(param)->code;
    if (code >= FRAME_NOTIFY_EX) g_codes.push_back(code);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// Messages carry plain integers in the pointer parameter; this makes such a pointer, which must
// not be dereferenced.
void* W(uintptr_t word) { return reinterpret_cast<void*>(word); }

class SkillControlsLeastTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // The list is global and outlives a test, so codes left by an earlier one must be dropped
    // here.
    g_codes.clear();
    m_owner = FrameCreate(Parent("root", 0, 0, 1024, 768), 0, 9, OwnerProc, 0, nullptr);
    FrameSetRect(m_owner, {0, 0}, {300, 200});
  }
  FrameId m_owner = 0;
};

TEST_F(SkillControlsLeastTest, SkillProgressKeepsItsStateAndNotifies) {
  const FrameId progress = FrameCreate(m_owner, 0, 2, SkillProgressProc, 0, nullptr);
  SkillProgressState s;
  ASSERT_TRUE(SkillProgressGetStateForTest(progress, &s));
  EXPECT_EQ(s.timed, 0u);
  EXPECT_EQ(s.ending, 0u);
  FrameSendMessage(progress, SKILL_PROGRESS_MSG_SKILL, W(812), nullptr);
  // The reply pointer is null on purpose: the id must also come back as the return value.
  EXPECT_EQ(FrameSendMessage(progress, SKILL_PROGRESS_MSG_GET_SKILL, nullptr, nullptr), 812u);
  float seconds = 1.75f;
  FrameSendMessage(progress, SKILL_PROGRESS_MSG_TIMED, &seconds, nullptr);
  ASSERT_TRUE(SkillProgressGetStateForTest(progress, &s));
  EXPECT_EQ(s.timed, 1u);
  // 1.75 has an exact binary form, so comparing floats for equality is sound here.
  EXPECT_EQ(s.seconds, 1.75f);
  EXPECT_EQ(s.ending, 0u);
  // Each of the three endings is kept as the control's ending.
  for (uint32_t msg : {uint32_t(SKILL_PROGRESS_MSG_CANCELLED), uint32_t(SKILL_PROGRESS_MSG_COMPLETE_NOW),
                       uint32_t(SKILL_PROGRESS_MSG_COMPLETED)}) {
    // A new frame for each message starts with ending 0, so the value read back can come only from
    // that message.
    const FrameId p = FrameCreate(m_owner, 0, 3, SkillProgressProc, 0, nullptr);
    FrameSendMessage(p, msg, nullptr, nullptr);
    ASSERT_TRUE(SkillProgressGetStateForTest(p, &s));
    EXPECT_EQ(s.ending, msg);
    FrameDestroy(p);
  }
  SkillProgressNotifyForTest(progress, SKILL_PROGRESS_NOTIFY_DONE, 0);
  SkillProgressNotifyForTest(progress, SKILL_PROGRESS_NOTIFY_CLICKED, 0);
  // The comparison covers the order of arrival as well as the codes.
  EXPECT_EQ(g_codes, (std::vector<uint32_t>{6, 7}));
  // The owner runs another procedure, so the accessor must refuse it.
  EXPECT_FALSE(SkillProgressGetStateForTest(m_owner, &s));
}

// One row per control: the word its message sets, read back, and its colour.
TEST_F(SkillControlsLeastTest, ControlsKeepTheirWordsAndPaintFlat) {
  struct Case {
    const char* name;
    FrameProc proc;
    uint32_t msg;
    // The refusal value differs from both expected words, 0 and 4321, so a refused read cannot
    // pass as a state.
    std::function<uint32_t(FrameId)> read;  // ~0u when the accessor refuses
    uint32_t color;
  };
  const Case cases[] = {
      {"card agent", SkillCardProc, SKILL_CARD_MSG_AGENT,
       [](FrameId f) { SkillCardState s; return SkillCardGetStateForTest(f, &s) ? s.agent : ~0u; },
       0xFF383838},
      {"card skill", SkillCardProc, SKILL_CARD_MSG_SKILL,
       [](FrameId f) { SkillCardState s; return SkillCardGetStateForTest(f, &s) ? s.skill : ~0u; },
       0xFF383838},
      {"storage agent", TemplatesStorageMenuProc, TEMPLATES_STORAGE_MSG_AGENT,
       [](FrameId f) {
         TemplatesStorageMenuState s;
         return TemplatesStorageMenuGetStateForTest(f, &s) ? s.agent : ~0u;
       },
       0xFF383048},
      {"storage init", TemplatesStorageMenuProc, TEMPLATES_STORAGE_MSG_INIT,
       [](FrameId f) {
         TemplatesStorageMenuState s;
         if (!TemplatesStorageMenuGetStateForTest(f, &s)) return ~0u;
         // A second init message would turn the read into ~0u, so this row also checks that one
         // send counts once.
         return s.initCount <= 1 ? s.initWord : ~0u;
       },
       0xFF383048},
      {"attribute agent", AttributeListProc, ATTRIBUTE_LIST_MSG_AGENT,
       [](FrameId f) {
         AttributeListState s;
         return AttributeListGetStateForTest(f, &s) ? s.agent : ~0u;
       },
       0xFF304038},
  };
  for (const Case& c : cases) {
    const FrameId frame = FrameCreate(m_owner, 0, 4, c.proc, 0, nullptr);
    // Read before the message is sent, so the 4321 below is known to come from it.
    EXPECT_EQ(c.read(frame), 0u) << c.name;
    FrameSendMessage(frame, c.msg, W(4321), nullptr);
    EXPECT_EQ(c.read(frame), 4321u) << c.name;
    EXPECT_EQ(c.read(m_owner), ~0u) << c.name;  // another frame is refused
    FrameSetRect(frame, {10, 10}, {50, 40});
    Repaint(frame);
    ASSERT_EQ(LayerCount(frame, 0), 1u) << c.name;
    EXPECT_TRUE(NearColor(TexelColor(Layer(frame, 0)[0]), c.color)) << c.name;
    // The bounds are in the frame's own coordinates: placed at (10, 10) with size 50 x 40, it
    // still paints from 0, 0 to 50, 40.
    EXPECT_EQ(Bounds(Layer(frame, 0)[0]), (FrameRect{0, 0, 50, 40})) << c.name;
    // Every row uses child code 4 under the same owner, so the frame goes before the next row
    // creates its own.
    FrameDestroy(frame);
  }
}

}  // namespace
