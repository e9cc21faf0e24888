// The chapter, profession and name panes over a real creation context.
#include "krz/ui/game/charcreate/crpanes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/time.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"
#include "krz/ui/uicardselect.h"
#include "krz/ui/uinamecreator.h"
#include "testing/testdir.h"

namespace {

// Drives panes through the same frame messages the running wizard would use. A test creates a pane
// under a parent frame run by Creation, raises notifications in the name of the pane's carousel or
// edit field, and then reads the results back. Those show up in three places: the state of
// CrContext, the messages the fakes recorded as sent, and the notification codes gathered in
// s_notes. The fixture puts time on the context clock, so TimeAdvance decides how much of it
// passes between two changes.
std::vector<uint32_t> s_notes;

// Plays the wizard frame above the panes. Notifications stop here, and codes from FRAME_NOTIFY_EX
// up are kept for the tests; other messages get the default handling.
uintptr_t Creation(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->code >= FRAME_NOTIFY_EX) s_notes.push_back(n->code);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// Eleven records of 16 bytes, indexed by profession, with byte 12 holding the chapter a profession
// is tied to. Profession 7 has its mark at byte 7 * 16 + 12 = 124. Professions 1 to 6 stay 0 and
// are listed under both chapters tested.
struct ProfessionTable {
  uint8_t bytes[11 * 16] = {};
  ProfessionTable() {
    for (unsigned p : {7u, 8u}) bytes[p * 16 + 12] = 2;
    for (unsigned p : {9u, 10u}) bytes[p * 16 + 12] = 3;
  }
};

class CrPanesTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    TimeUseContextClock();
    CrFakesReset();
    s_notes.clear();
    ConstDataOverrideForTest(CONST_TABLE_PROFESSION, m_professions.bytes);
    m_root = CtlFixture::Parent("root", 0, 0, 1024, 768);
    m_frame = FrameCreate(m_root, 0, 3, Creation, 0, u"CharCreate");
    FrameSetRect(m_frame, {0, 0}, {1024, 768});
    m_context.Init(0, 9);
    m_context.SetPvp(false);
  }
  void TearDown() override {
    // The override was given a pointer into m_professions, so it is withdrawn before the fixture
    // goes away.
    ConstDataOverrideForTest(CONST_TABLE_PROFESSION, nullptr);
    TimeUseOsClock();
    UiCtlFixture::TearDown();
  }
  FrameId Pane(int32_t code, FrameProc proc) {
    const FrameId pane = FrameCreate(m_frame, 0, code, proc, uintptr_t(&m_context), nullptr);
    FrameSetRect(pane, {0, 0}, {1024, 600});
    Step();
    return pane;
  }
  static FrameId Carousel(FrameId pane) { return FrameGetChild(pane, CR_PANE_CHILD_CAROUSEL); }
  static int32_t Selected(FrameId pane) {
    return int32_t(FrameSendMessage(Carousel(pane), UI_CARD_MSG_GET_SELECTED, nullptr, nullptr));
  }
  // The carousel's selection as a click (double: a double click) reports it.
  void Pick(FrameId pane, uint32_t index, bool twice) {
    // The notice lives on this stack frame and travels by address, so it must be handled before
    // FrameNotifyParent returns.
    UiCardNotice notice{twice ? 1u : 0u, index};
    FrameNotifyParent(Carousel(pane), UI_CARD_NOTIFY_SELECTED, reinterpret_cast<uintptr_t>(&notice), 0);
  }
  static std::vector<uint32_t> Listed(FrameId pane) {
    std::vector<uint32_t> out;
    // Index -1 asks for the number of listed professions; 0 up to that number asks for the
    // entries.
    const auto n = FrameSendMessage(pane, CR_PROFESSION_MSG_LISTED, reinterpret_cast<void*>(uintptr_t(-1)), nullptr);
    for (uintptr_t i = 0; i < n; ++i)
      out.push_back(uint32_t(FrameSendMessage(pane, CR_PROFESSION_MSG_LISTED, reinterpret_cast<void*>(i), nullptr)));
    return out;
  }
  std::vector<std::string> Sent() {
    std::vector<std::string> sent;
    // Swapping empties the record, so at(0) in a test is the first message since the previous
    // call.
    sent.swap(CrFake().sent);
    return sent;
  }

  ProfessionTable m_professions;
  FrameId m_root = 0, m_frame = 0;
  CrContext m_context;
};

TEST_F(CrPanesTest, ChapterPaneOpensWithChapterThree) {
  const FrameId pane = Pane(3, CrChapterFrameProc);
  EXPECT_EQ(m_context.GetChapter(), 3u);
  // Cards count from 0 and chapters from 1, so chapter 3 is card 2.
  EXPECT_EQ(Selected(pane), 2);
  EXPECT_EQ(Sent().at(0), "94 3 1");
  // A single click chooses; a double click chooses and moves on.
  m_context.OnProfessionChanged(1);
  TimeAdvance(100);
  Pick(pane, 0, false);
  EXPECT_EQ(m_context.GetChapter(), 1u);
  EXPECT_TRUE(s_notes.empty());
  m_context.OnProfessionChanged(1);
  Pick(pane, 1, true);
  EXPECT_EQ(m_context.GetChapter(), 2u);
  EXPECT_EQ(s_notes, std::vector<uint32_t>{6});
  // No card (-1) and an index past the cards change nothing.
  Pick(pane, uint32_t(-1), true);
  Pick(pane, 3, true);
  EXPECT_EQ(m_context.GetChapter(), 2u);
  EXPECT_EQ(s_notes.size(), 1u);
}

TEST_F(CrPanesTest, ProfessionCardsFollowTheChapter) {
  m_context.SetChapter(2);
  m_context.OnProfessionChanged(1);
  const FrameId pane = Pane(7, CrProfessionFrameProc);
  EXPECT_EQ(Listed(pane), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  TimeAdvance(100);
  // Card 6 is the seventh entry of the list checked above.
  Pick(pane, 6, true);  // profession 7
  EXPECT_EQ(Sent().back().substr(0, 3), "130");
  m_context.OnProfessionChanged(7);
  EXPECT_EQ(s_notes, std::vector<uint32_t>{6});
  TimeAdvance(100);
  m_context.SetChapter(3);
  EXPECT_EQ(Listed(pane), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 9, 10}));
  // Profession 7 is not listed in chapter 3, so the selection falls back to the first card.
  EXPECT_EQ(Selected(pane), 0);  // profession 1
  EXPECT_EQ(Sent().at(0), "94 3 1");
}

TEST_F(CrPanesTest, ProfessionNameLineByLanguage) {
  for (uint32_t language = 0; language < 12; ++language)
    EXPECT_EQ(CrProfessionShowsName(language), language == 1 || language == 6 || language == 7 || language == 8)
        << language;
  // Languages 2 and 6 read the fixture's string files.
  std::u16string paths[2] = {TestWidePath(m_dir + "/0.dat"), TestWidePath(m_late)};
  const wchar* pointers[2] = {paths[0].c_str(), paths[1].c_str()};
  for (uint32_t language : {2u, 6u}) TextSetLanguageFiles(language, 2, pointers);
  // The language is set before the pane is created, and a second pane is made for language 6, so
  // both checks look at a freshly built name line.
  TextSetLanguage(2);
  const FrameId pane = Pane(7, CrProfessionFrameProc);
  EXPECT_FALSE(FrameIsVisible(FrameGetChild(pane, CR_PROFESSION_CHILD_NAME)));
  TextSetLanguage(6);
  const FrameId second = Pane(8, CrProfessionFrameProc);
  EXPECT_TRUE(FrameIsVisible(FrameGetChild(second, CR_PROFESSION_CHILD_NAME)));
  TextSetLanguage(0);
  EXPECT_EQ(CrProfessionDescriptionText(1), 425u);
  EXPECT_EQ(CrProfessionDescriptionText(10), 31547u);
}

TEST_F(CrPanesTest, NamePaneLeavesTheNameInvalidUntilTheFirstChange) {
  const FrameId pane = Pane(6, CrNameFrameProc);
  const FrameId creator = FrameGetChild(pane, CR_NAME_CHILD_CREATOR);
  ASSERT_TRUE(creator);
  EXPECT_FALSE(m_context.IsReady());
  const FrameId edit = FrameGetChild(creator, UI_NAME_CREATOR_CHILD_EDIT);
  CtlEditSetText(edit, u"Jon Smith");
  Step();
  EXPECT_FALSE(m_context.IsReady());  // no change reported yet
  // Setting the text alone leaves the context unready; the pane takes the name up on this
  // notification.
  FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
  Step();
  EXPECT_TRUE(m_context.IsReady());
  // Message 70 copies the name.
  wchar name[21] = {};
  // The buffer's capacity goes in as the parameter and the buffer itself as the reply.
  FrameSendMessage(pane, CR_NAME_MSG_GET_NAME, reinterpret_cast<void*>(uintptr_t(21)), name);
  EXPECT_EQ(std::u16string(name), u"Jon Smith");
  // A single letter is too short, so a name that was ready becomes invalid again.
  CtlEditSetText(edit, u"J");
  FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
  Step();
  EXPECT_FALSE(m_context.IsReady());
}

}  // namespace
