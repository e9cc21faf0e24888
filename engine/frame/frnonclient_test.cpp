// Non-client elements through the mouse handlers: the close box, caption
// moves and handle resizes with their dead zones and messages, the state
// query; and the title and hot-key texts decoded by the text service.
#include "engine/frame/frnonclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/rtl/prop.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

// A window at (100, 100), 200 x 150. Its hit test answers: the close box in
// the top right 10 x 10, the handles 5 deep along the edges, the caption
// below the top edge (10 from the top), the client area elsewhere.
class FrameNonClient : public FrameInputFixture {
 protected:
  void SetUp() override {
    FrameInputFixture::SetUp();
    // The point is relative to the window with y upward. Tests run from the most special to the
    // most general: the corners before the edges, and the close box first of all, which covers the
    // top right corner, so that handle is not answered here. The mouse at (295, 245) is (195, 145)
    // in the window and hits the close box.
    On('B', FRAME_MSG_HIT_TEST, [](const FrameMsgHeader*, void* param, void*) {
      auto* msg = static_cast<FrameMsgHitTest*>(param);
      const float x = msg->point.x, y = msg->point.y, w = msg->width, h = msg->height;
      uint32_t element = FRAME_ELEMENT_CLIENT;
      const bool left = x < 5, right = x >= w - 5, bottom = y < 5, top = y >= h - 5;
      if (y >= h - 10 && x >= w - 10) element = FRAME_ELEMENT_CLOSE;
      else if (top && left) element = FRAME_ELEMENT_TOP_LEFT;
      else if (bottom && left) element = FRAME_ELEMENT_BOTTOM_LEFT;
      else if (bottom && right) element = FRAME_ELEMENT_BOTTOM_RIGHT;
      else if (left) element = FRAME_ELEMENT_LEFT;
      else if (right) element = FRAME_ELEMENT_RIGHT;
      else if (bottom) element = FRAME_ELEMENT_BOTTOM;
      else if (top) element = FRAME_ELEMENT_TOP;
      else if (y >= h - 10) element = FRAME_ELEMENT_CAPTION;
      *msg->result = element;
      return uintptr_t(0);
    });
    // Makes a handler that records a fixed text. It keeps only the pointer, so the text has to
    // live as long as the handler; the literals below do.
    auto note = [this](const char* text) {
      return [this, text](const FrameMsgHeader*, void*, void*) {
        m_events.push_back(text);
        return uintptr_t(0);
      };
    };
    // Recorded as 41, then the changed bits, the click element and the track element.
    On('B', FRAME_MSG_NONCLIENT_STATE, [this](const FrameMsgHeader*, void* param, void*) {
      auto* msg = static_cast<FrameMsgNonClientState*>(param);
      m_events.push_back("41 " + std::to_string(msg->changed) + " " + std::to_string(msg->click) +
                         " " + std::to_string(msg->track));
      return uintptr_t(0);
    });
    On('B', FRAME_MSG_MOVE_BEGIN, note("56"));
    On('B', FRAME_MSG_MOVE_END, note("57"));
    On('B', FRAME_MSG_RESIZE_BEGIN, note("58"));
    On('B', FRAME_MSG_RESIZE_END, note("59"));
    m_window = Placed("window", 100, 100, 200, 150, 0, 0, ProcB);
  }
  void TearDown() override {
    // The mouse leaves before the frames are torn down, since FrNonClientDestroy asserts that its
    // frame is not the focus.
    Feed({LeaveRec()});
    FrameInputFixture::TearDown();
  }
  // Hands out the recorded events and starts over with none, so each check sees just what came
  // after the last call.
  Lines Events() {
    Lines out;
    out.swap(m_events);
    Log();
    return out;
  }
  FrameRect Rect() {
    // Runs the layout first, so that positions and sizes set just before show in the rectangle.
    FrRectLayoutPass();
    return FrameLookup(m_window)->rect.frame;
  }

  FrameId m_window = 0;
  Lines m_events;
};

TEST_F(FrameNonClient, CloseBoxClosesOnlyWhenReleasedOverIt) {
  Feed({MoveRec(295, 245)});
  EXPECT_EQ(Events(), Lines{"41 5 0 2"});  // tracked: bits of 0 and 2
  Feed({DownRec(0, 295, 245, 1)});
  // Only the click element changes, from 0 to 2: bits 1 | 4 = 5. The track element was 2 already.
  EXPECT_EQ(Events(), Lines{"41 5 2 2"});
  // Starting values that are no valid answer here, so the query has to write both of them.
  uint32_t click = 9, track = 9;
  FrameNonclientGetState(m_window, &click, &track);
  EXPECT_EQ(click, 2u);
  EXPECT_EQ(track, 2u);
  // The root is not the focus frame, so it gets 0 and 0 although a press is going on.
  FrameNonclientGetState(m_root, &click, &track);
  EXPECT_EQ(click + track, 0u);
  // Off the close box: the track element follows the mouse; the release
  // does not close.
  Feed({MoveRec(200, 175, 1), UpRec(0, 200, 175, 0)});
  // Moving off changes the track element from 2 to 1, bits 4 | 2 = 6, with the click element still
  // 2. The release changes the click element from 2 to 0, bits 4 | 1 = 5.
  EXPECT_EQ(Events(), (Lines{"41 6 2 1", "41 5 0 1"}));
  EXPECT_TRUE(FrameIsValid(m_window));
  Feed({MoveRec(295, 245), DownRec(0, 295, 245, 1), UpRec(0, 295, 245, 0)});
  EXPECT_FALSE(FrameIsValid(m_window));
}

TEST_F(FrameNonClient, CaptionDragPassesTheDeadZoneThenMoves) {
  // Inside the window this is height 142 of 150: above the 140 where the caption starts and below
  // the 145 where the top edge does.
  Feed({MoveRec(150, 242), DownRec(0, 150, 242, 1)});
  Events();
  Feed({MoveRec(153, 242, 1)});  // 3 units: a click, not a move
  EXPECT_EQ(Events(), Lines{});
  EXPECT_NEAR(Rect().x0, 100, 0.01);
  Feed({MoveRec(155, 246, 1)});
  // No message 41 here: click and track element both stay at the caption during the drag.
  EXPECT_EQ(Events(), Lines{"56"});
  EXPECT_TRUE(FrameLookup(m_window)->state & FRAME_STATE_MOVING);
  FrameRect r = Rect();
  // The motion is counted from the press, with no deduction for the dead zone: (155, 246) less
  // (150, 242) moves the window by (5, 4).
  EXPECT_NEAR(r.x0, 105, 0.01);
  EXPECT_NEAR(r.y0, 104, 0.01);
  EXPECT_NEAR(r.x1 - r.x0, 200, 0.01);
  Feed({UpRec(0, 155, 246, 0)});
  // The end message comes first, while the caption is still the click element. Then the click
  // element goes from 12 to 0, bits 4096 | 1 = 4097, and the mouse is still over the caption.
  EXPECT_EQ(Events(), (Lines{"57", "41 4097 0 12"}));
  EXPECT_FALSE(FrameLookup(m_window)->state & FRAME_STATE_MOVING);
}

TEST_F(FrameNonClient, ResizeKeepsTheOppositeEdgeAndItsLimits) {
  // Dragging the left edge from 102 to 400 asks for 200 - 298 = -98, which is raised to 10, or to
  // 50 with the minimum; the right edge stays at 300, so the left one ends at 290 or 250. The
  // corner moves by (-20, 20), which makes the window 220 x 170 with its lower right corner in
  // place.
  struct Case {
    const char* name;
    Vec2 press, release;
    int32_t minWidth;
    FrameRect expected;
  } cases[] = {
      {"left edge past the right: width 10", {102, 175}, {400, 175}, 0, {290, 100, 300, 250}},
      {"left edge with a minimum width", {102, 175}, {400, 175}, 50, {250, 100, 300, 250}},
      {"top left corner grows up and left", {102, 248}, {82, 268}, 0, {80, 100, 300, 270}},
      {"bottom edge moves down", {200, 102}, {200, 82}, 0, {100, 80, 300, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case leaves the window at another size, so rectangle and minimum are set anew.
    FrameSetRect(m_window, {100, 100}, {200, 150});
    FrameSetMinSize(m_window, c.minWidth, 0);
    // Called for its layout pass, so that the press finds the window at its new place.
    Rect();
    Feed({MoveRec(c.press.x, c.press.y), DownRec(0, c.press.x, c.press.y, 1),
          MoveRec(c.release.x, c.release.y, 1)});
    EXPECT_TRUE(FrameLookup(m_window)->state & FRAME_STATE_RESIZING);
    Feed({UpRec(0, c.release.x, c.release.y, 0)});
    Lines events = Events();
    ASSERT_GE(events.size(), 2u);
    // The messages 41 in between are not compared; what matters is one begin and one end for each
    // drag.
    EXPECT_EQ(std::count(events.begin(), events.end(), "58"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "59"), 1);
    EXPECT_FALSE(FrameLookup(m_window)->state & FRAME_STATE_RESIZING);
    FrameRect r = Rect();
    EXPECT_NEAR(r.x0, c.expected.x0, 0.01);
    EXPECT_NEAR(r.y0, c.expected.y0, 0.01);
    EXPECT_NEAR(r.x1, c.expected.x1, 0.01);
    EXPECT_NEAR(r.y1, c.expected.y1, 0.01);
    // Ends the hover, so the next case begins with no element tracked, and its events are dropped.
    Feed({LeaveRec()});
    Events();
  }
}

TEST_F(FrameNonClient, ResizeStopsAtTheMaximumSize) {
  FrameSetMaxSize(m_window, 250, 180);
  // The drag asks for 200 + 103 = 303, which is cut to 250. The left edge stays at 100, so the
  // right one ends at 350.
  Feed({MoveRec(297, 175), DownRec(0, 297, 175, 1), MoveRec(400, 175, 1),
        UpRec(0, 400, 175, 0)});  // the right edge
  FrameRect r = Rect();
  EXPECT_NEAR(r.x0, 100, 0.01);
  EXPECT_NEAR(r.x1, 350, 0.01);
  Events();
}

TEST_F(FrameNonClient, ResizeCursorsPerElement) {
  // The points cover three corners, the four edges, the client area and the caption. The top right
  // corner is missing because the hit test answers the close box there.
  struct Case {
    Vec2 at;
    uint32_t cursor;
  } cases[] = {
      {{102, 248}, 5}, {{102, 102}, 4}, {{297, 102}, 5}, {{297, 175}, 2},
      {{102, 175}, 2}, {{200, 102}, 3}, {{200, 248}, 3}, {{200, 175}, 0}, {{150, 242}, 0},
  };
  for (const Case& c : cases) {
    Feed({MoveRec(c.at.x, c.at.y)});
    EXPECT_EQ(FrNonClientGetCursor(), c.cursor) << c.at.x << "," << c.at.y;
  }
  Events();
}

TEST_F(FrameNonClient, OnlyAPlainLeftPressStartsAGesture) {
  // Lets the window take the right button as well, so that its press isn't simply ignored for lack
  // of the flag.
  FrameSetMouseFlags(m_window, FRAME_MOUSE_FLAG_RIGHT, 0);
  Feed({MoveRec(102, 175)});
  Events();
  // The right button, or the left one with another held, does nothing.
  Feed({DownRec(2, 102, 175, 4), MoveRec(150, 175, 4), UpRec(2, 150, 175, 0)});
  // A button state of 5 means that the left press came with another button held;
  // FrNonClientButtonDown accepts nothing but 1.
  Feed({MoveRec(102, 175), DownRec(0, 102, 175, 5), MoveRec(150, 175, 5)});
  // Track changes may still be reported, so only the absence of a resize begin is checked.
  for (const std::string& e : Events()) EXPECT_NE(e, "58");
  EXPECT_NEAR(Rect().x0, 100, 0.01);
  // Releases the buttons one after the other, so that none is left down at the end of the test.
  Feed({UpRec(0, 150, 175, 4), UpRec(2, 150, 175, 0)});
}

// Titles and hot-key texts, decoded in the current language.
class FrameTitles : public FrameFixture {
 protected:
  void SetUp() override {
    // The context is in place before the base fixture sets up, and TearDown removes it only after
    // the base fixture is done.
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    FrameFixture::SetUp();
    // A new folder for each test. In a shared one, the late file written by one test would already
    // be there for the next.
    static int s_folder = 0;
    const std::string dir = TestMakeDir("frametitles" + std::to_string(++s_folder));
    TestWriteFile(dir + "/en.dat", RecordUtf16(u"Bag") + RecordUtf16(u"Ctrl+B"));
    TestWriteFile(dir + "/fr.dat", RecordUtf16(u"Sac") + RecordUtf16(u"Ctrl+S"));
    // The download function does nothing, so a missing file stays missing until the test writes
    // it.
    TextSetDownloadFunc([](uint32_t) {}, 2);
    // Language 0's strings 2 and 3 are in a file that arrives when a test writes it.
    m_late = dir + "/late.dat";
    const std::u16string en = TestWidePath(dir + "/en.dat"), late = TestWidePath(m_late),
                         fr = TestWidePath(dir + "/fr.dat");
    const wchar* english[] = {en.c_str(), late.c_str()};
    const wchar* french[] = {fr.c_str()};
    TextSetLanguageFiles(0, 2, english);
    TextSetLanguageFiles(1, 1, french);
    TextSetLanguage(0);
  }
  void TearDown() override {
    FrameFixture::TearDown();
    // One test switches to language 1; this puts it back for whatever runs next.
    TextSetLanguage(0);
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
  }
  static std::u16string Id(uint32_t id) {
    Words words = ValueWords(id, false);
    // The closing 0 is needed because the title functions read the coded string up to its first 0.
    words.push_back(0);
    return Coded(words);
  }
  // The file layer reads asynchronously: poll until the text is there.
  static bool Until(const std::function<bool()>& done) {
    // Up to 20000 rounds with a sleep of 200 microseconds each, so at least 4 seconds pass before
    // giving up.
    for (int i = 0; i < 20000 && !done(); ++i) {
      TextUpdate(10);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Asks once more, so a text that arrives in the last round still counts.
    return done();
  }
  PropContext* m_context = nullptr;
  std::string m_late;
};

TEST_F(FrameTitles, ATitleSetTwiceShowsTheSecondAndAPendingHotkeyStillArrives) {
  FrameId w = Make("w");
  FrameSetTitle(w, Id(2).c_str());       // waits for the late file
  FrameSetHotkeyText(w, Id(3).c_str());  // waits beside it
  FrameSetTitle(w, Id(1).c_str());       // replaces the first title
  // The second title needs only the file that is there, so it arrives while the hot-key text keeps
  // waiting.
  ASSERT_TRUE(Until([&] { return std::u16string(FrameGetTitle(w)) == u"Ctrl+B"; }));
  // This file would also complete the first title, as Two, if setting the second had not cancelled
  // that decode.
  TestWriteFile(m_late, RecordUtf16(u"Two") + RecordUtf16(u"Three"));
  ASSERT_TRUE(Until([&] { return std::u16string(FrameGetHotkeyText(w)) == u"Three"; }));
  // Checked after the hot-key text from the late file has come in, when a leftover decode of the
  // first title could have overwritten it.
  EXPECT_EQ(std::u16string(FrameGetTitle(w)), u"Ctrl+B");
}

TEST_F(FrameTitles, TitlesDecodeAndFollowTheLanguageButHotkeysDoNot) {
  FrameId w = Make("w");
  EXPECT_EQ(std::u16string(FrameGetTitle(w)), u"");  // no record
  FrameSetTitle(w, Id(0).c_str());
  FrameSetHotkeyText(w, Id(1).c_str());
  // Both texts are decoded before the language changes, so the checks afterwards can tell a kept
  // text from one that hadn't arrived yet.
  ASSERT_TRUE(Until([&] { return std::u16string(FrameGetHotkeyText(w)) == u"Ctrl+B"; }));
  ASSERT_TRUE(Until([&] { return std::u16string(FrameGetTitle(w)) == u"Bag"; }));
  TextSetLanguage(1);
  // Setting the language doesn't call into the titles here; this call drops the decoded ones and
  // starts them again.
  FrNonClientRefreshTitles();
  ASSERT_TRUE(Until([&] { return std::u16string(FrameGetTitle(w)) == u"Sac"; }));
  EXPECT_EQ(std::u16string(FrameGetHotkeyText(w)), u"Ctrl+B");
  // A frame destroyed with a decode running hears nothing more.
  FrameId gone = Make("gone");
  FrameSetTitle(gone, Id(1).c_str());
  FrameDestroy(gone);
  // The record went with the frame, so this is the case without a record: an empty text and no
  // assertion.
  EXPECT_EQ(std::u16string(FrameGetTitle(gone)), u"");
  // Only a hot-key text: asking for the title is a fault.
  FrameId hotkeyOnly = Make("hotkeyOnly");
  FrameSetHotkeyText(hotkeyOnly, Id(1).c_str());
  // Here the record exists, because of the hot-key text, but its title was never set.
  EXPECT_ASSERTS(FrameGetTitle(hotkeyOnly), "ptr->title.Count()");
  EXPECT_ASSERTS(FrameSetTitle(w, nullptr), "encodedTitle");
  EXPECT_ASSERTS(FrameSetTitle(0, u"x"), "frameId");
}

}  // namespace
