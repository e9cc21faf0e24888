// The character action menu on the product controls' fixture: the menu made
// from the action mask, closed by a second press, drag-select and clicks
// reported to the owner as notification 9.
#include "krz/ui/game/gmcharaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frrect.h"
#include "engine/text/text_testutil.h"
#include "krz/ui/controls/uictl_testutil.h"

namespace {

// An entry's insets: its size before its text arrives.
constexpr float kEntryInsetsWidth = 2, kEntryInsetsHeight = 2;

class GmCharActionTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    m_owner = Parent("Owner", 0, 0, 800, 600);
  }
  // The button at (100, 400), 120 x 20.
  FrameId Make(uint32_t mask) {
    GmCharActionCreate create{mask, {}};
    const std::u16string name = u"Mira Vale";
    for (size_t i = 0; i < name.size(); ++i) create.name[i] = name[i];
    m_button = FrameCreate(m_owner, 0, 3, GmCharActionProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    FrameSetRect(m_button, {100, 400}, {120, 20});
    Step();
    TakeNotifications(0);
    return m_button;
  }
  FrameId Menu() const { return FrameGetChild(m_button, 0); }
  void Press(float x, float y) { Feed({MoveRec(x, y), DownRec(0, x, y, 1)}); }
  void Release(float x, float y) { Feed({UpRec(0, x, y, 0)}); }
  // The middle of the menu's entry of action, in the owner's coordinates,
  // once every entry's text has arrived and the menu is laid out again (an
  // entry without its text is only its insets, 2 x 2).
  Vec2 EntryPoint(uint32_t action) {
    const FrameId entry = FrameGetChild(Menu(), int32_t(action));
    Vec2 size{}, out{};
    EXPECT_TRUE(TextPumpUntilSettled([this] { Step(); }));
    Step();
    FrameGetGeometry(entry, nullptr, &size, nullptr, nullptr);
    EXPECT_GT(size.x, kEntryInsetsWidth);
    EXPECT_GT(size.y, kEntryInsetsHeight);
    FrameMapPoint(&out, entry, {size.x * 0.5f, size.y * 0.5f}, m_owner);
    return out;
  }
  std::vector<int32_t> MenuCodes() const {
    std::vector<int32_t> codes;
    for (FrameId c = FrameGetRelative(Menu(), FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(Menu(), FRAME_REL_NEXT_SIBLING, c))
      codes.push_back(FrameGetChildCode(c));
    return codes;
  }
  FrameId m_owner = 0;
  FrameId m_button = 0;
};

TEST_F(GmCharActionTest, TheMaskChoosesTheEntriesAndASecondPressCloses) {
  Make(0);
  Press(110, 410);
  Release(110, 410);
  EXPECT_FALSE(Menu());
  FrameDestroy(m_button);
  Make(0x21);
  Press(110, 410);
  Release(110, 410);
  ASSERT_TRUE(Menu());
  EXPECT_EQ(MenuCodes(), (std::vector<int32_t>{0, 5}));
  EXPECT_TRUE(CtlBtnGetChecked(m_button));
  // The menu hangs below the button.
  Step();
  Vec2 pos{}, size{};
  FrameGetGeometry(Menu(), &pos, &size, nullptr, nullptr);
  EXPECT_EQ(pos.y, -size.y);
  EXPECT_EQ(pos.x, 0.0f);
  // The entries' texts: colour 0xFFF0F0F0 until highlighted.
  const FrameId first = FrameGetChild(Menu(), 0);
  EXPECT_EQ(CtlTextGetColor(FrameGetChild(first, 0)), GM_CHAR_ACTION_COLOR);
  FrameSendMessage(first, GM_CHAR_ACTION_ENTRY_MSG_HIGHLIGHT, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
  EXPECT_EQ(CtlTextGetColor(FrameGetChild(first, 0)), GM_CHAR_ACTION_COLOR_HIGHLIGHT);
  Press(110, 410);
  Release(110, 410);
  EXPECT_FALSE(Menu());
  EXPECT_FALSE(CtlBtnGetChecked(m_button));
  EXPECT_TRUE(TakeNotifications(9).empty());
}

TEST_F(GmCharActionTest, AnEntryClickReportsItsActionAndClosesTheMenu) {
  Make(0x3F);
  Press(110, 410);
  Release(110, 410);
  Step();
  EXPECT_EQ(MenuCodes(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  const Vec2 at = EntryPoint(3);
  TakeNotifications(0);
  Press(at.x, at.y);
  Release(at.x, at.y);
  EXPECT_EQ(TakeNotifications(9), (std::vector<std::string>{"9 3 3"}));
  EXPECT_FALSE(Menu());
}

// An entry that grows after the menu was placed (its text arrives late from
// the text service) grows the menu with it: the menu is placed again below
// the button at its new measured size, so the entry stays inside it, shown
// and clickable.
TEST_F(GmCharActionTest, TheMenuGrowsWithAnEntryWhoseTextArrivesLate) {
  Make(0x3F);
  Press(110, 410);
  Release(110, 410);
  const Vec2 before = EntryPoint(5);
  Vec2 oldSize{};
  FrameGetGeometry(Menu(), nullptr, &oldSize, nullptr, nullptr);
  CtlTextSetText(FrameGetChild(FrameGetChild(Menu(), 3), 0), u"A much longer action text than any other");
  Step();
  Vec2 pos{}, size{};
  FrameGetGeometry(Menu(), &pos, &size, nullptr, nullptr);
  const Vec2 measured = FrameCalcSize(Menu(), {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  EXPECT_GT(size.x, oldSize.x);
  EXPECT_EQ(size.x, measured.x);
  EXPECT_EQ(size.y, measured.y);
  EXPECT_EQ(pos.y, -size.y);
  EXPECT_NE(EntryPoint(5).x, before.x);
  const Vec2 at = EntryPoint(3);
  TakeNotifications(0);
  Press(at.x, at.y);
  Release(at.x, at.y);
  EXPECT_EQ(TakeNotifications(9), (std::vector<std::string>{"9 3 3"}));
  EXPECT_FALSE(Menu());
}

TEST_F(GmCharActionTest, DragSelectReportsTheEntryUnderTheReleaseAndNothingOutside) {
  Make(0x3F);
  Press(110, 410);
  Step();
  const Vec2 at = EntryPoint(2);
  Feed({MoveRec(110, 407, 1)});  // three units: no drag yet
  EXPECT_EQ(CtlTextGetColor(FrameGetChild(FrameGetChild(Menu(), 0), 0)), GM_CHAR_ACTION_COLOR);
  Feed({MoveRec(at.x, at.y, 1)});
  EXPECT_EQ(CtlTextGetColor(FrameGetChild(FrameGetChild(Menu(), 2), 0)), GM_CHAR_ACTION_COLOR_HIGHLIGHT);
  TakeNotifications(0);
  Release(at.x, at.y);
  EXPECT_EQ(TakeNotifications(9), (std::vector<std::string>{"9 3 2"}));
  // Released outside the menu after a drag: nothing.
  Press(110, 410);
  Press(110, 410);
  Step();
  ASSERT_TRUE(Menu());
  TakeNotifications(0);
  Feed({MoveRec(600, 500, 1)});
  Release(600, 500);
  EXPECT_TRUE(TakeNotifications(9).empty());
}

TEST(GmCharActionTexts, OneTextPerAction) {
  const uint32_t texts[GM_CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};
  for (uint32_t action = 0; action < GM_CHAR_ACTIONS; ++action)
    EXPECT_EQ(GmCharActionText(action), texts[action]);
}

}  // namespace
