// The multi-line edit: the scroll bar's page and range, the wheel, Up and Down
// with the goal x, Enter, Page Down and Page Up, set text, the scroll bar's
// position request and the bar's anchor through a resize.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"

namespace {

// "line0\nline1\n...": count lines of five characters.
std::u16string Lines(unsigned count) {
  std::u16string out;
  for (unsigned i = 0; i < count; ++i) {
    if (i) out += u'\n';
    out += u"line" + std::u16string(1, char16_t(u'0' + i));
  }
  return out;
}

class CtlEditMl : public CtlFixture {
 protected:
  void SetUp() override {
    CtlFixture::SetUp();
    g_notifications.clear();
    m_parent = Parent("p", 100, 100, 400, 300);
  }
  void TearDown() override {
    g_skin.clear();
    CtlFixture::TearDown();
  }
  // A multi-line edit whose client area is 100 x 64 (four lines of the test
  // font), with a skin that records the text the edit draws.
  FrameId Edit(uint32_t styles = 0) {
    FrameId e = FrameCreate(m_parent, CTL_EDIT_STYLE_MULTILINE | styles, 5, CtlEditProc, 0, nullptr);
    FrameAddClass(e, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
    g_skin[CTL_EDIT_MSG_DRAW_TEXT] = [this](const FrameMsgHeader*, void* param, void*) {
      const auto* rec = static_cast<const FrameTextRecord*>(param);
      m_drawn = rec->length < 0 ? std::u16string(rec->text)
                                : std::u16string(rec->text, size_t(rec->length));
      return uintptr_t(0);
    };
    FrameSetRect(e, {10, 10}, {108, 72});
    Update();
    return e;
  }
  void Key(FrameId e, uint32_t key, uint32_t modifiers = 0) {
    FrameMsgKey msg{key, 0, modifiers};
    FrameLookup(e)->msg.Send(FRAME_MSG_KEY_DOWN, &msg, nullptr);
    Update();
  }
  void Char(FrameId e, wchar ch) {
    FrameMsgChar msg{ch, 0, 0};
    FrameLookup(e)->msg.Send(FRAME_MSG_CHAR, &msg, nullptr);
    Update();
  }
  void Wheel(FrameId e, int32_t delta) {
    FrameMsgMouse msg{uint32_t(delta), 0, 10, 10, 1, 0, 0};
    FrameLookup(e)->msg.Send(FRAME_MSG_MOUSE_WHEEL, &msg, nullptr);
    Update();
  }
  static std::u16string Text(FrameId e) {
    wchar buffer[256];
    CtlEditGetText(e, buffer, 256);
    return buffer;
  }
  // Where the cursor is: the text after typing a marker there.
  std::u16string Marked(FrameId e) {
    Char(e, u'#');
    return Text(e);
  }
  std::u16string FirstDrawnLine() const { return m_drawn.substr(0, m_drawn.find(u'\n')); }
  // The edit's own notifications (codes from 6) since the last call.
  static std::vector<std::string> Notes() { return TakeNotifications(6); }
  static FrameId Bar(FrameId e) { return FrameGetChild(e, CTL_EDIT_CHILD_SCROLL); }

  FrameId m_parent = 0;
  std::u16string m_drawn;
};

TEST_F(CtlEditMl, TenLinesInFourGiveOnePositionPerFirstLine) {
  FrameId e = Edit();
  ASSERT_NE(Bar(e), 0u);
  CtlEditSetText(e, Lines(10).c_str());
  Update();
  EXPECT_EQ(CtlScrollGetPageSize(Bar(e)), 1u);
  EXPECT_EQ(CtlScrollGetRange(Bar(e)).min, 0);
  EXPECT_EQ(CtlScrollGetRange(Bar(e)).max, 6);  // lines 6..9 fill the last page
  EXPECT_EQ(CtlScrollGetPos(Bar(e)), 0);
  EXPECT_EQ(m_drawn, u"line0\nline1\nline2\nline3\n");  // a line's feed is its own
  Wheel(e, -120);
  EXPECT_EQ(FirstDrawnLine(), u"line1");
  EXPECT_EQ(CtlScrollGetPos(Bar(e)), 1);
  Wheel(e, 120);
  EXPECT_EQ(FirstDrawnLine(), u"line0");
}

TEST_F(CtlEditMl, FittingTextSetsThePageToItsLinesAndTheWheelDoesNothing) {
  FrameId e = Edit();
  CtlEditSetText(e, Lines(3).c_str());
  Update();
  EXPECT_EQ(CtlScrollGetPageSize(Bar(e)), 3u);
  EXPECT_EQ(CtlScrollGetRange(Bar(e)).max, 2);
  Wheel(e, -120);
  EXPECT_EQ(m_drawn, Lines(3));
}

TEST_F(CtlEditMl, UpAndDownKeepTheGoalXAcrossShortLines) {
  FrameId e = Edit();
  CtlEditSetText(e, u"abcdefgh\nab\nabcdefgh");
  Update();
  for (int i = 0; i < 6; ++i) Key(e, 30);  // Right: the cursor after "abcdef"
  Key(e, 28);                              // Down into "ab": its end
  Key(e, 28);                              // Down: back at column 6
  EXPECT_EQ(Marked(e), u"abcdefgh\nab\nabcdef#gh");
  Key(e, 18);  // Backspace removes the marker (the goal x follows the cursor)
  Key(e, 31);  // Up
  EXPECT_EQ(Marked(e), u"abcdefgh\nab#\nabcdefgh");
}

TEST_F(CtlEditMl, EnterTypesALineFeedAndNotifiesNine) {
  FrameId e = Edit();
  CtlEditSetText(e, u"ab");
  Update();
  g_notifications.clear();
  Key(e, 20);
  EXPECT_EQ(Text(e), u"\nab");
  EXPECT_EQ(Notes(), (std::vector<std::string>{"6 5 0", "9 5 0"}));

  FrameId n = Edit(CTL_EDIT_STYLE_NO_NEWLINE);
  CtlEditSetText(n, u"ab");
  g_notifications.clear();
  Key(n, 105);
  EXPECT_EQ(Text(n), u"ab");
  EXPECT_EQ(Notes(), (std::vector<std::string>{"9 5 0"}));
}

TEST_F(CtlEditMl, PageDownAndPageUp) {
  FrameId e = Edit();
  CtlEditSetText(e, Lines(10).c_str());
  Update();
  Key(e, 26);
  EXPECT_EQ(FirstDrawnLine(), u"line4");
  EXPECT_EQ(CtlScrollGetPos(Bar(e)), 4);
  Key(e, 26);
  EXPECT_EQ(FirstDrawnLine(), u"line6");  // the last page
  Key(e, 27);
  EXPECT_EQ(FirstDrawnLine(), u"line2");
  EXPECT_EQ(Marked(e), u"line0\nline1\n#line2\nline3\nline4\nline5\nline6\nline7\nline8\nline9");
}

TEST_F(CtlEditMl, SetTextShowsTheFirstLineWithTheCursorAtZero) {
  FrameId e = Edit();
  CtlEditSetText(e, Lines(10).c_str());
  Update();
  Key(e, 26);
  Key(e, 26);
  ASSERT_EQ(FirstDrawnLine(), u"line6");
  g_notifications.clear();
  CtlEditSetText(e, Lines(8).c_str());
  Update();
  EXPECT_TRUE(Notes().empty());
  EXPECT_EQ(FirstDrawnLine(), u"line0");
  EXPECT_EQ(CtlScrollGetPos(Bar(e)), 0);
  EXPECT_EQ(Marked(e).substr(0, 3), u"#li");
}

TEST_F(CtlEditMl, PositionBeyondTheLastFirstLineShowsTheLastPage) {
  FrameId e = Edit();
  CtlEditSetText(e, Lines(10).c_str());
  Update();
  FrameNotifyParent(Bar(e), CTL_SCROLL_NOTIFY_SET_POS, 100, 0);
  Update();
  EXPECT_EQ(m_drawn, u"line6\nline7\nline8\nline9");
  EXPECT_EQ(CtlScrollGetPos(Bar(e)), 6);
  FrameNotifyParent(Bar(e), CTL_SCROLL_NOTIFY_LINE_PREV, 0, 0);
  Update();
  EXPECT_EQ(FirstDrawnLine(), u"line5");
}

TEST_F(CtlEditMl, TheBarStaysAtTheRightEdgeThroughAResize) {
  FrameId e = Edit();
  Vec2 pos{}, size{};
  FrameGetGeometry(Bar(e), &pos, &size, nullptr, nullptr);
  EXPECT_EQ(pos.x + size.x, 100.0f);
  EXPECT_GT(size.x, 0.0f);
  FrameSetRect(e, {10, 10}, {208, 72});
  Update();
  FrameGetGeometry(Bar(e), &pos, &size, nullptr, nullptr);
  EXPECT_EQ(pos.x + size.x, 200.0f);

  FrameId hidden = Edit(CTL_EDIT_STYLE_NO_SCROLLBAR);
  EXPECT_FALSE(FrameIsShown(Bar(hidden)));
}

TEST_F(CtlEditMl, AClickPlacesTheCursorInTheLineUnderIt) {
  FrameId e = Edit();
  FrameSetFocus(e);  // a click into an unfocused edit focuses it and selects all
  CtlEditSetText(e, u"abcdefgh\nab\nabcdefgh");
  Update();
  // The second line spans y 32..48 from the client's bottom (64 high); x 9
  // is nearer the right edge of its second character.
  FrameMsgMouse click{0, 0, 9, 40, 1, 1, 0};
  FrameLookup(e)->msg.Send(FRAME_MSG_MOUSE_DOWN, &click, nullptr);
  Update();
  EXPECT_EQ(Marked(e), u"abcdefgh\nab#\nabcdefgh");
  // Below every line the cursor stays.
  FrameMsgMouse below{0, 0, 30, -5, 1, 1, 0};
  FrameLookup(e)->msg.Send(FRAME_MSG_MOUSE_DOWN, &below, nullptr);
  Update();
  EXPECT_EQ(Marked(e), u"abcdefgh\nab##\nabcdefgh");
}

}  // namespace
