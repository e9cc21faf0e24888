// The window layer over the software desktop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/window/desktop.h"

namespace {

// One call to Proc with its four arguments. The tests read these records instead of acting inside
// the procedure, so a message that was only posted has no record until it is dispatched.
struct Seen {
  HWindow window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
// Lives outside the fixture because Proc is a plain function that receives no pointer to the test.
// Records stand in the order in which the calls to Proc began.
std::vector<Seen> g_seen;
// While false, Proc answers 0 and the default procedure never runs, so the effects that depend on
// it stay away. Tests that need those effects turn it on, and SetUp turns it off again.
bool g_passToDef = false;

// The record is added before the default procedure runs. A message that the default procedure
// sends back into Proc therefore lands after the one that caused it, and no reference into g_seen
// is held during the nested call.
intptr_t Proc(HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  g_seen.push_back({w, m, wp, lp});
  if (g_passToDef) return WinDefWindowProc(w, m, wp, lp);
  return 0;
}

// Gives each test a fresh software desktop and an empty record. The thread that runs the test
// creates the windows, so it is also the thread that must take their messages.
struct Window : testing::Test {
  void SetUp() override {
    WinSoftReset();
    g_seen.clear();
    g_passToDef = false;
  }
  void TearDown() override {
    // A test may already have destroyed some of these windows. WinDestroy answers false for such a
    // handle, so going through the whole list does no harm.
    for (HWindow w : made) WinDestroy(w);
    WinSoftReset();
  }
  // WM_CREATE reaches Proc before this returns, so g_seen already has one record per window made.
  // Tests that count or index later messages clear it first.
  HWindow Make(void* param = nullptr, int32_t w = 640, int32_t h = 480) {
    WinCreateInfo info;
    info.proc = Proc;
    info.param = param;
    info.width = w;
    info.height = h;
    HWindow win = WinCreate(info);
    made.push_back(win);
    return win;
  }
  // Takes, translates and dispatches every waiting message.
  void Pump() {
    WinMsg m;
    // WinGetMessage waits when the queue is empty, so the loop asks first whether anything is
    // there. WinGetMessage also returns false for WM_QUIT, which would fail the assertion and
    // leave Pump, though not the calling test.
    while (WinPeekMessage(nullptr)) {
      ASSERT_TRUE(WinGetMessage(&m));
      // Translation comes before dispatch, yet a character it adds is only queued. Proc therefore
      // sees the key down first and the character on a later turn of this loop.
      WinTranslateMessage(&m);
      WinDispatchMessage(&m);
    }
  }
  // Reduces the records to message numbers, so that a whole sequence can be compared in one
  // expectation, including its length and order.
  std::vector<uint32_t> Messages() {
    std::vector<uint32_t> out;
    for (const Seen& s : g_seen) out.push_back(s.message);
    return out;
  }
  // Handles that TearDown must destroy. A test that calls WinCreate itself has to add its window
  // here.
  std::vector<HWindow> made;
};

TEST_F(Window, CreateSendsTheParameterAndDestroySendsDestroyAtOnce) {
  int param = 0;
  HWindow w = Make(&param);
  ASSERT_NE(nullptr, w);
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(uint32_t(WM_CREATE), g_seen[0].message);
  EXPECT_EQ(reinterpret_cast<intptr_t>(&param), g_seen[0].lParam);
  // Posted and not sent, so it is still waiting in the queue when WinDestroy calls Proc with
  // WM_DESTROY. That is why WM_DESTROY is the last record although it was caused later.
  WinPostMessage(w, WM_PAINT, 0, 0);
  EXPECT_TRUE(WinDestroy(w));
  EXPECT_EQ(uint32_t(WM_DESTROY), g_seen.back().message);
  EXPECT_FALSE(WinIsWindow(w));
  // Its queued message is dropped when taken.
  size_t before = g_seen.size();
  Pump();
  EXPECT_EQ(before, g_seen.size());
  EXPECT_FALSE(WinDestroy(w));
}

// The posts alternate between a, b and a, with wParam 1, 2 and 3. Receiving them in that same
// order shows that order is kept across the windows of a thread, not just within each one.
TEST_F(Window, MessagesAreRoutedToTheirWindowInOrder) {
  HWindow a = Make(), b = Make();
  g_seen.clear();
  WinPostMessage(a, WM_PAINT, 1, 0);
  WinPostMessage(b, WM_PAINT, 2, 0);
  WinPostMessage(a, WM_PAINT, 3, 0);
  Pump();
  ASSERT_EQ(3u, g_seen.size());
  EXPECT_EQ(a, g_seen[0].window);
  EXPECT_EQ(b, g_seen[1].window);
  EXPECT_EQ(a, g_seen[2].window);
  EXPECT_EQ(3u, g_seen[2].wParam);
}

// The test thread created the window and takes the messages, while the other thread only posts.
// The messages are read straight from the queue and never dispatched, so the checks use m and not
// g_seen.
TEST_F(Window, PostsFromAnotherThreadReachTheOwnerAndWakeIt) {
  HWindow w = Make();
  g_seen.clear();
  std::atomic<bool> started{false};
  std::thread poster([&] {
    started = true;
    for (uintptr_t i = 0; i < 100; ++i) WinPostMessage(w, WM_TIMER, i, 0);
  });
  WinMsg m;
  // Taking exactly as many messages as are posted matters: one more WinGetMessage would wait for a
  // post that never comes.
  for (uintptr_t i = 0; i < 100; ++i) {
    ASSERT_TRUE(WinGetMessage(&m));  // waits for the post
    EXPECT_EQ(i, m.wParam);
  }
  poster.join();
  // Called after the join and on the thread that reads the queue. The quit message makes
  // WinGetMessage return false but still fills m, with the exit code 3 in wParam.
  WinPostQuitMessage(3);
  EXPECT_FALSE(WinGetMessage(&m));
  EXPECT_EQ(uint32_t(WM_QUIT), m.message);
  EXPECT_EQ(3u, m.wParam);
}

// No Pump is needed here, because WM_CAPTURECHANGED is sent directly to Proc during the call that
// takes the capture away.
TEST_F(Window, CaptureChangedGoesOnlyToTheWindowThatLosesIt) {
  HWindow a = Make(), b = Make();
  g_seen.clear();
  WinSetCapture(a);
  WinSetCapture(a);
  EXPECT_TRUE(g_seen.empty());  // taking (and keeping) the capture sends nothing
  WinSetCapture(b);
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(a, g_seen[0].window);
  EXPECT_EQ(uint32_t(WM_CAPTURECHANGED), g_seen[0].message);
  WinReleaseCapture();
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ(b, g_seen[1].window);
  EXPECT_EQ(nullptr, WinGetCapture());
  // With no window holding the capture there is no loser to tell, so the count stays at 2.
  WinReleaseCapture();
  EXPECT_EQ(2u, g_seen.size());
}

// Losing focus is not the gaining sequence in reverse. The application message comes first on the
// way in but after WM_ACTIVATE on the way out, and a held capture is given up before either.
TEST_F(Window, FocusChangesAndDesktopFocusSequences) {
  HWindow w = Make();
  g_seen.clear();
  WinInputFocus(w, true);
  Pump();
  EXPECT_EQ((std::vector<uint32_t>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}), Messages());
  EXPECT_EQ(w, WinGetFocus());
  g_seen.clear();
  WinSetCapture(w);
  WinInputFocus(w, false);
  Pump();
  EXPECT_EQ((std::vector<uint32_t>{WM_CAPTURECHANGED, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}),
            Messages());
  // Index 1 is WM_ACTIVATE, since the lost capture is recorded first. Its wParam of 0 means the
  // window is being deactivated.
  EXPECT_EQ(0u, g_seen[1].wParam);
  EXPECT_EQ(nullptr, WinGetFocus());
  EXPECT_EQ(nullptr, WinGetCapture());
}

// The low word of lParam is the repeat count 1 and the scan code sits from bit 16. Scan 0x1E gives
// 0x001E0001, a repeat adds bit 30 for 0x401E0001, and a release adds bits 30 and 31 for
// 0xC01E0001. The extended flag is bit 24, so the up arrow gives 0x01480001. In these cases Alt
// changes the message, not lParam.
TEST_F(Window, KeyMessagesCarryScanCodeAndFlags) {
  HWindow w = Make();
  struct Case {
    uint32_t scan;
    bool extended, down, repeat;
    bool altHeld;
    uint32_t message, vk, lParam;
  } cases[] = {
      {0x1E, false, true, false, false, WM_KEYDOWN, 'A', 0x001E0001},
      {0x1E, false, true, true, false, WM_KEYDOWN, 'A', 0x401E0001},
      {0x1E, false, false, false, false, WM_KEYUP, 'A', 0xC01E0001},
      {0x48, true, true, false, false, WM_KEYDOWN, VK_UP, 0x01480001},
      {0x44, false, true, false, false, WM_SYSKEYDOWN, VK_F10, 0x00440001},
      {0x1C, false, true, false, true, WM_SYSKEYDOWN, VK_RETURN, 0x001C0001},
      {0x1C, false, false, false, true, WM_SYSKEYUP, VK_RETURN, 0xC01C0001},
  };
  for (const Case& c : cases) {
    // The window outlives the reset, so one handle serves all the cases. Without the reset, an Alt
    // still held from one case would turn the next key into a system key.
    WinSoftReset();
    g_seen.clear();
    if (c.altHeld) WinInputKey(w, 0x38, false, 0, true, false);
    WinInputKey(w, c.scan, c.extended, 0, c.down, c.repeat);
    // The loop overwrites m until the queue is empty, which leaves the last message. When Alt is
    // held, its own key down is taken first and replaced by that of the key under test.
    WinMsg m{};
    while (WinPeekMessage(nullptr)) WinGetMessage(&m);
    EXPECT_EQ(c.message, m.message) << std::hex << c.scan;
    EXPECT_EQ(c.vk, m.wParam) << std::hex << c.scan;
    EXPECT_EQ(c.lParam, uint32_t(m.lParam)) << std::hex << c.scan;
  }
}

// The asynchronous state changes as soon as input arrives, while the synchronous state changes
// only when the key's message is taken from the queue. Shift therefore reads as down in one and up
// in the other until Pump runs.
TEST_F(Window, KeyStateSynchronousAsTakenAsynchronousAtOnce) {
  HWindow w = Make();
  WinInputKey(w, 0x2A, false, 0, true, false);  // left Shift
  EXPECT_TRUE(WinGetAsyncKeyState(VK_SHIFT) & 0x8000);
  EXPECT_TRUE(WinGetAsyncKeyState(VK_LSHIFT) & 0x8000);
  EXPECT_FALSE(WinGetKeyState(VK_SHIFT) & 0x8000);  // not taken yet
  WinInputKey(w, 0x3A, false, 0, true, false);  // Caps Lock
  WinInputKey(w, 0x3A, false, 0, false, false);
  Pump();
  EXPECT_TRUE(WinGetKeyState(VK_SHIFT) & 0x8000);
  // Bit 0 is the toggle and not the pressed state. One press and release of Caps Lock leaves it at
  // 1, although the key is up again.
  EXPECT_EQ(1, WinGetKeyState(VK_CAPITAL) & 1);
  // Another thread reads the asynchronous state.
  bool seen = false;
  // The temporary thread is joined within the same statement, so the write to seen is finished
  // before it is checked.
  std::thread([&] { seen = WinGetAsyncKeyState(VK_SHIFT) & 0x8000; }).join();
  EXPECT_TRUE(seen);
}

// With text input on, translation adds only characters the desktop won't send as text. Ctrl+C
// gives 3 because C is the third letter, and Alt combinations arrive as WM_SYSCHAR. A plain A adds
// nothing, since a second source would double the letter.
TEST_F(Window, TranslateAddsControlCharactersAndAltCharacters) {
  HWindow w = Make();
  struct Case {
    std::vector<uint32_t> holdScans;
    uint32_t scan;
    uint32_t message;  // 0: nothing added
    uint32_t c;
  } cases[] = {
      {{}, 0x0F, WM_CHAR, 9},            // Tab
      {{}, 0x0E, WM_CHAR, 8},            // Backspace
      {{}, 0x1C, WM_CHAR, 13},           // Enter
      {{}, 0x01, WM_CHAR, 27},           // Escape
      {{0x1D}, 0x2E, WM_CHAR, 3},        // Ctrl+C
      {{}, 0x1E, 0, 0},                  // A: its text comes from the desktop
      {{0x38}, 0x1C, WM_SYSCHAR, 13},    // Alt+Enter
      {{0x38}, 0x21, WM_SYSCHAR, 'f'},   // Alt+F
  };
  for (const Case& c : cases) {
    WinSoftReset();
    for (uint32_t s : c.holdScans) WinInputKey(w, s, false, 0, true, false);
    // Delivers the held keys' own messages, which are then cleared, so that the search below sees
    // only what the tested key caused.
    Pump();
    g_seen.clear();
    WinInputKey(w, c.scan, false, 0, true, false);
    Pump();
    // Stays 0 when no character message is found, which matches the cases that expect none.
    uint32_t got = 0, gotChar = 0;
    for (const Seen& s : g_seen)
      if (s.message == WM_CHAR || s.message == WM_SYSCHAR) got = s.message, gotChar = uint32_t(s.wParam);
    EXPECT_EQ(c.message, got) << std::hex << c.scan;
    EXPECT_EQ(c.c, gotChar) << std::hex << c.scan;
  }
}

// With text input off the desktop sends no text: key downs without Ctrl or
// Alt give the character of the key on the layout, with Shift and Caps Lock.
TEST_F(Window, WithoutTextInputKeyDownsGiveTheirCharacters) {
  HWindow w = Make();
  constexpr uint32_t kShift = 0x2A, kCtrl = 0x1D, kAlt = 0x38;
  const WinLayout* us = WinLayoutUs();
  const WinLayout* fr = WinLayoutAzerty();
  // Caps Lock reverses Shift, but for letters only. US scan 0x1E gives 'a' with neither, 'A' with
  // either one and 'a' with both, while 0x02 stays '1' under Caps Lock and the AZERTY key 0x03
  // stays 0xE9.
  struct Case {
    const WinLayout* layout;
    bool capsLock;
    std::vector<uint32_t> holdScans;
    // An explicit key overrides the layout's choice. Scan 0x4C alone maps to VK_CLEAR in the US
    // layout, so the numpad case must pass VK_NUMPAD0 + 5 to get '5'.
    uint32_t scan, vk;  // vk 0: the layout's key
    uint32_t message;   // 0: nothing added
    uint32_t c;
  } cases[] = {
      {us, false, {}, 0x1E, 0, WM_CHAR, 'a'},
      {us, false, {kShift}, 0x1E, 0, WM_CHAR, 'A'},
      {us, true, {}, 0x1E, 0, WM_CHAR, 'A'},
      {us, true, {kShift}, 0x1E, 0, WM_CHAR, 'a'},
      {us, false, {}, 0x02, 0, WM_CHAR, '1'},
      {us, false, {kShift}, 0x02, 0, WM_CHAR, '!'},
      {us, true, {}, 0x02, 0, WM_CHAR, '1'},  // Caps Lock leaves digits
      {us, false, {kShift}, 0x28, 0, WM_CHAR, '"'},
      {us, false, {}, 0x39, 0, WM_CHAR, ' '},
      {us, false, {kShift}, 0x4C, VK_NUMPAD0 + 5, WM_CHAR, '5'},
      {us, false, {}, 0x3B, 0, 0, 0},               // F1: none
      {us, false, {}, 0x1C, 0, WM_CHAR, 13},        // Enter, as with text input
      {us, false, {kCtrl}, 0x2E, 0, WM_CHAR, 3},    // Ctrl+C, as with text input
      {us, false, {kCtrl}, 0x02, 0, 0, 0},          // Ctrl+1: none
      {us, false, {kAlt}, 0x21, 0, WM_SYSCHAR, 'f'},
      {fr, false, {}, 0x10, 0, WM_CHAR, 'a'},       // the key where US has Q
      {fr, false, {}, 0x02, 0, WM_CHAR, '&'},
      {fr, false, {kShift}, 0x02, 0, WM_CHAR, '1'},
      {fr, true, {}, 0x03, 0, WM_CHAR, 0xE9},       // e-acute: no letter key
      {fr, false, {kShift}, 0x28, 0, WM_CHAR, '%'},
      {fr, false, {kShift}, 0x29, 0, 0, 0},         // a Shift character the layout lacks
  };
  for (const Case& c : cases) {
    WinSoftReset();
    // The layout and the text setting are applied after the reset, so the reset cannot undo them
    // for this case.
    WinSoftSetLayout(c.layout);
    WinSetTextInput(false);
    if (c.capsLock) {
      // The toggle flips on a full press and release. Each case starts with it off because of the
      // reset; otherwise two Caps Lock cases in a row would cancel each other.
      WinInputKey(w, 0x3A, false, 0, true, false);
      WinInputKey(w, 0x3A, false, 0, false, false);
    }
    for (uint32_t h : c.holdScans) WinInputKey(w, h, false, 0, true, false);
    Pump();
    g_seen.clear();
    WinInputKey(w, c.scan, false, c.vk, true, false);
    Pump();
    uint32_t got = 0, gotChar = 0;
    for (const Seen& s : g_seen)
      if (s.message == WM_CHAR || s.message == WM_SYSCHAR) {
        got = s.message, gotChar = uint32_t(s.wParam);
        // Record 0 is the key down, because the character it produced was queued behind it. The
        // character must carry the same scan code and flags.
        EXPECT_EQ(g_seen[0].lParam, s.lParam);  // the key's
      }
    EXPECT_EQ(c.message, got) << std::hex << c.scan;
    EXPECT_EQ(c.c, gotChar) << std::hex << c.scan;
  }
  // Text the desktop would still send is dropped; turned on, text comes again.
  WinSoftReset();
  WinSetTextInput(false);
  g_seen.clear();
  WinInputText(w, "x");
  Pump();
  EXPECT_TRUE(g_seen.empty());
  WinSetTextInput(true);
  EXPECT_TRUE(WinGetTextInput());
  WinInputText(w, "x");
  Pump();
  EXPECT_EQ((std::vector<uint32_t>{WM_CHAR}), Messages());
}

TEST_F(Window, AltEnterBecomesKeyMenuThroughTheDefaultProcedure) {
  // Set before the keys are pumped, because the menu command comes from the default procedure and
  // a Proc that answers 0 would end the chain.
  g_passToDef = true;
  HWindow w = Make();
  WinInputKey(w, 0x38, false, 0, true, false);
  WinInputKey(w, 0x1C, false, 0, true, false);
  g_seen.clear();
  Pump();
  bool found = false;
  // Searches all the records, since the key downs and the translated character are recorded too.
  // The command's lParam of 13 is the Enter character.
  for (const Seen& s : g_seen)
    if (s.message == WM_SYSCOMMAND && s.wParam == SC_KEYMENU && s.lParam == 13) found = true;
  EXPECT_TRUE(found);
}

TEST_F(Window, TextBecomesOneCharPerUtf16Unit) {
  HWindow w = Make();
  // Sent as a repeat, so its lParam has bit 30 set. The text has no key of its own and borrows
  // this value, 0x401E0001, for each of its characters.
  WinInputKey(w, 0x1E, false, 0, true, true);
  g_seen.clear();
  WinInputText(w, "a\xC3\xA9\xF0\x9F\x98\x80");  // a, e-acute, an emoji (a surrogate pair)
  Pump();
  std::vector<uint32_t> chars;
  for (const Seen& s : g_seen)
    if (s.message == WM_CHAR) {
      chars.push_back(uint32_t(s.wParam));
      EXPECT_EQ(0x401E0001u, uint32_t(s.lParam));  // the last key press's
    }
  // Seven bytes of UTF-8 become four messages. The emoji is U+1F600: less 0x10000 that leaves
  // 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. The A key
  // adds no character, so it doesn't appear here.
  EXPECT_EQ((std::vector<uint32_t>{'a', 0xE9, 0xD83D, 0xDE00}), chars);
}

TEST_F(Window, MouseMessages) {
  HWindow w = Make();
  // Puts the client origin at screen (100, 50), so that client and screen positions differ and the
  // wheel message can be told apart from the others. The move's own message is pumped and cleared.
  WinInputMoved(w, 100, 50);
  Pump();
  g_seen.clear();
  WinInputMouseMove(w, -3, 7);
  WinInputButton(w, 0, true, 1);
  WinInputButton(w, 0, true, 2);
  WinInputButton(w, 2, false, 1);
  WinInputButton(w, 3, true, 1);
  // The last argument is the click count. An even count gives the double-click message, so 2 and 4
  // do, while 1 is a plain press.
  WinInputButton(w, 4, true, 4);
  WinInputWheel(w, -2);
  Pump();
  // Positions are packed with y in the high word and x in the low one: (-3, 7) becomes 0x0007FFFD.
  // The wheel alone uses screen coordinates, 100 - 3 = 97 and 50 + 7 = 57. Its two notches back
  // are -2 * 120 = -240, cut to 16 bits before the shift so that the sign doesn't fill the higher
  // bits.
  std::vector<Seen> want = {
      {w, WM_MOUSEMOVE, 0, intptr_t(0x0007FFFD)},
      {w, WM_LBUTTONDOWN, 0, intptr_t(0x0007FFFD)},
      {w, WM_LBUTTONDBLCLK, 0, intptr_t(0x0007FFFD)},
      {w, WM_RBUTTONUP, 0, intptr_t(0x0007FFFD)},
      {w, WM_XBUTTONDOWN, 1u << 16, intptr_t(0x0007FFFD)},
      {w, WM_XBUTTONDBLCLK, 2u << 16, intptr_t(0x0007FFFD)},
      {w, WM_MOUSEWHEEL, uintptr_t(uint16_t(-240)) << 16, intptr_t((57 << 16) | 97)},
  };
  ASSERT_EQ(want.size(), g_seen.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].message, g_seen[i].message) << i;
    EXPECT_EQ(want[i].wParam, g_seen[i].wParam) << i;
    EXPECT_EQ(want[i].lParam, g_seen[i].lParam) << i;
  }
}

TEST_F(Window, MouseLeaveOncePerRequest) {
  HWindow w = Make();
  g_seen.clear();
  WinInputMouseLeave(w);
  Pump();
  EXPECT_TRUE(g_seen.empty());
  // One request pays for one WM_MOUSELEAVE. The first leave uses it up and the second finds none,
  // just as the leave before any request did.
  WinTrackMouseLeave(w);
  WinInputMouseLeave(w);
  WinInputMouseLeave(w);
  Pump();
  EXPECT_EQ((std::vector<uint32_t>{WM_MOUSELEAVE}), Messages());
}

TEST_F(Window, RelativeModeKeepsThePointerItself) {
  HWindow w = Make();
  WinInputMoved(w, 10, 20);
  WinInputMouseMove(w, 5, 5);
  Pump();
  g_seen.clear();
  WinSetRelativeMouse(true);
  WinSetCursorPos(330, 260);  // a warp sets the layer's pointer
  WinInputMouseMove(w, 1, 1);  // absolute reports are ignored meanwhile
  // Moves from the warped position and not from the last absolute one: (330 + 4, 260 - 6) is (334,
  // 254) on screen. Less the window origin (10, 20), that is (324, 234) in the client area.
  WinInputMouseRelative(w, 4, -6);
  Pump();
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(intptr_t(((234) << 16) | 324), g_seen[0].lParam);
  EXPECT_EQ(uintptr_t(1) << 16, g_seen[0].wParam);  // posted after the first warp
  WinPoint p;
  WinGetCursorPos(&p);
  EXPECT_EQ(334, p.x);
  EXPECT_EQ(254, p.y);
}

// The state is readable directly after each call, without pumping. A new window counts as shown
// unless it was created hidden.
TEST_F(Window, ShowStateFollowsShowWindow) {
  HWindow w = Make();
  EXPECT_EQ(unsigned(SW_SHOW), WinGetShowState(w));
  EXPECT_TRUE(WinShowWindow(w, SW_HIDE));
  EXPECT_EQ(unsigned(SW_HIDE), WinGetShowState(w));
  EXPECT_TRUE(WinShowWindow(w, SW_SHOWMINIMIZED));
  EXPECT_EQ(unsigned(SW_SHOWMINIMIZED), WinGetShowState(w));
  WinDestroy(w);
  EXPECT_FALSE(WinShowWindow(w, SW_SHOW));
}

TEST_F(Window, SizeMinimisedIsZeroAndMaximiseNeedsTheDefaultProcedure) {
  HWindow w = Make();
  g_seen.clear();
  // The 800 x 600 given here is ignored for a minimised window: lParam is 0 and the client area
  // keeps the 640 that Make gave it.
  WinInputSize(w, 800, 600, SIZE_MINIMIZED);
  Pump();
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(uint32_t(SIZE_MINIMIZED), g_seen[0].wParam);
  EXPECT_EQ(0, g_seen[0].lParam);
  WinRect r;
  WinGetClientRect(w, &r);
  EXPECT_EQ(640, r.right);

  g_seen.clear();
  // Proc is asked during the call, with no Pump, through a command whose wParam is SC_MAXIMIZE.
  // The window stays maximised only if the command reaches the default procedure.
  WinInputMaximized(w);
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(uint32_t(SC_MAXIMIZE), g_seen[0].wParam);
  EXPECT_FALSE(WinIsMaximized(w));  // restored: the procedure kept it
  g_passToDef = true;
  WinInputMaximized(w);
  EXPECT_TRUE(WinIsMaximized(w));
}

// Ticks for timer 5 are queued on both sides of the one for timer 6. Killing 5 must take out both
// and leave 6 where it is, so a single message remains.
TEST_F(Window, KillingATimerDropsItsQueuedTicks) {
  HWindow w = Make();
  EXPECT_TRUE(WinSetTimer(w, 5, 10));
  EXPECT_TRUE(WinSetTimer(w, 6, 10));
  WinInputTimer(w, 5);
  WinInputTimer(w, 6);
  WinInputTimer(w, 5);
  WinInputTimer(w, 7);  // not set: nothing
  EXPECT_TRUE(WinKillTimer(w, 5));
  EXPECT_FALSE(WinSoftTimerSet(w, 5));
  g_seen.clear();
  Pump();
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(uint32_t(WM_TIMER), g_seen[0].message);
  EXPECT_EQ(6u, g_seen[0].wParam);
}

TEST_F(Window, ShowBitmapKeepsTheRows) {
  HWindow w = Make();
  uint8_t bits[2 * 8] = {};  // 2 x 2, rows of 6 bytes padded to 8
  bits[0] = 1;
  // With a stride of 8, byte 13 is byte 5 of the second row, the last byte of its second pixel.
  // Had the rows been packed to 6 bytes, it would have moved to 11.
  bits[13] = 9;
  ASSERT_TRUE(WinShowBitmap(w, bits, 2, 2));
  int32_t width, height;
  const uint8_t* got;
  ASSERT_TRUE(WinSoftGetBitmap(w, &width, &height, &got));
  EXPECT_EQ(2, width);
  EXPECT_EQ(1, got[0]);
  EXPECT_EQ(9, got[13]);
}

// Needs no window, since the layout is an argument. The mapping is not one to one: 0x2A and 0x36
// both give VK_SHIFT, which maps back to 0x2A only, and 0x47 gives VK_HOME although numpad 7 also
// maps to 0x47. Codes without a key or character give 0.
TEST(WindowLayout, MapsScanCodesKeysAndCharacters) {
  struct Case {
    const WinLayout* layout;
    unsigned type;
    uint32_t code, want;
  } cases[] = {
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x10, 'Q'},
      {WinLayoutAzerty(), MAPVK_VSC_TO_VK, 0x10, 'A'},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x47, VK_HOME},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x4C, VK_CLEAR},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x53, VK_DELETE},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x37, VK_MULTIPLY},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x4A, VK_SUBTRACT},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x4E, VK_ADD},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x2A, VK_SHIFT},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x36, VK_SHIFT},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x1D, VK_CONTROL},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x38, VK_MENU},
      {WinLayoutUs(), MAPVK_VSC_TO_VK, 0x7F, 0},
      {WinLayoutUs(), MAPVK_VK_TO_VSC, 'Q', 0x10},
      {WinLayoutUs(), MAPVK_VK_TO_VSC, VK_SHIFT, 0x2A},
      {WinLayoutUs(), MAPVK_VK_TO_VSC, VK_NUMPAD0 + 7, 0x47},
      {WinLayoutAzerty(), MAPVK_VK_TO_CHAR, '1', '&'},
      {WinLayoutUs(), MAPVK_VK_TO_CHAR, VK_OEM_1, ';'},
      {WinLayoutUs(), MAPVK_VK_TO_CHAR, VK_HOME, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, WinMapVirtualKey(c.code, c.type, c.layout)) << std::hex << c.code;
}

}  // namespace

namespace {

TEST_F(Window, MinimiseRestoreMoveAndTitleAreReportedAtOnce) {
  WinCreateInfo info;
  info.proc = Proc;
  // The title goes in as UTF-16 and is read back as UTF-8, where the accented letter takes two
  // bytes.
  info.title = u"T\u00e9st";
  info.width = 300;
  info.height = 200;
  HWindow w = WinCreate(info);
  made.push_back(w);
  char title[16];
  ASSERT_TRUE(WinGetTitle(w, title, sizeof(title)));
  EXPECT_STREQ("T\xc3\xa9st", title);
  // A short buffer cuts between whole characters only.
  ASSERT_TRUE(WinGetTitle(w, title, 3));
  EXPECT_STREQ("T", title);
  ASSERT_TRUE(WinSetTitle(w, "Select"));
  ASSERT_TRUE(WinGetTitle(w, title, sizeof(title)));
  EXPECT_STREQ("Select", title);

  int32_t sw = 0, sh = 0;
  WinSoftSetScreenSize(1024, 768);
  ASSERT_TRUE(WinGetScreenSize(w, &sw, &sh));
  EXPECT_EQ(1024, sw);
  EXPECT_EQ(768, sh);

  g_seen.clear();
  // The origin and the minimised state can be read as soon as each call returns, before their
  // messages are pumped.
  ASSERT_TRUE(WinSetPosition(w, 362, 284));
  WinPoint origin{};
  ASSERT_TRUE(WinGetOrigin(w, &origin));
  EXPECT_EQ(362, origin.x);
  EXPECT_EQ(284, origin.y);
  ASSERT_TRUE(WinMinimize(w));
  EXPECT_TRUE(WinIsMinimized(w));
  ASSERT_TRUE(WinMinimize(w));  // already minimised: nothing more
  ASSERT_TRUE(WinRestore(w));
  EXPECT_FALSE(WinIsMinimized(w));
  ASSERT_TRUE(WinRestore(w));  // already normal: nothing more
  Pump();
  // One move, one minimise and one restore. The repeated calls succeed but add no message.
  ASSERT_EQ(3u, g_seen.size());
  EXPECT_EQ(uint32_t(WM_MOVE), g_seen[0].message);
  EXPECT_EQ(uint32_t(WM_SIZE), g_seen[1].message);
  EXPECT_EQ(uintptr_t(SIZE_MINIMIZED), g_seen[1].wParam);
  EXPECT_EQ(0, g_seen[1].lParam);
  EXPECT_EQ(uint32_t(WM_SIZE), g_seen[2].message);
  EXPECT_EQ(uintptr_t(SIZE_RESTORED), g_seen[2].wParam);
  // Restoring reports the size the window had before, 300 x 200. The shift binds tighter than the
  // OR, so the height lands in the high word.
  EXPECT_EQ(intptr_t(300 | 200 << 16), g_seen[2].lParam);

  // From here on each call on the old handle must fail. It stays in made, and TearDown's second
  // destroy simply returns false.
  WinDestroy(w);
  EXPECT_FALSE(WinMinimize(w));
  EXPECT_FALSE(WinRestore(w));
  EXPECT_FALSE(WinSetPosition(w, 0, 0));
  EXPECT_FALSE(WinSetTitle(w, "gone"));
  EXPECT_FALSE(WinGetScreenSize(w, &sw, &sh));
}

// A caller that sets the bounds already knows them, so no message is posted, and the desktop's
// reports of those same values are swallowed however often they come.
TEST_F(Window, DriverBoundsPostNothingAndTheirEchoesAreDropped) {
  HWindow w = Make();
  g_seen.clear();
  ASSERT_TRUE(WinSetBounds(w, 40, 50, 320, 200));
  WinRect client{};
  ASSERT_TRUE(WinGetClientRect(w, &client));
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 200);
  WinPoint origin{};
  ASSERT_TRUE(WinGetOrigin(w, &origin));
  EXPECT_EQ(origin.x, 40);
  EXPECT_EQ(origin.y, 50);
  WinRect bounds{};
  ASSERT_TRUE(WinSoftGetBounds(w, &bounds));
  // The rectangle holds edges and not a size: 40 + 320 = 360. The client rectangle starts at 0, so
  // its right edge equals the width.
  EXPECT_EQ(bounds.right, 360);
  // The desktop echoes the driver's change, maybe more than once: dropped.
  WinInputMoved(w, 40, 50);
  WinInputSize(w, 320, 200, SIZE_RESTORED);
  WinInputMoved(w, 40, 50);
  Pump();
  EXPECT_TRUE(g_seen.empty());
  // The user's changes arrive, and after one of them an equal value is news too.
  WinInputMoved(w, 41, 50);
  WinInputMoved(w, 40, 50);
  WinInputSize(w, 300, 200, SIZE_RESTORED);
  WinInputSize(w, 320, 200, SIZE_RESTORED);
  Pump();
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_MOVE, WM_MOVE, WM_SIZE, WM_SIZE}));
  EXPECT_FALSE(WinSetBounds(w, 0, 0, 0, 10)) << "an empty client area";
}

TEST_F(Window, DeviceWindowQueriesOnTheSoftwareDesktop) {
  WinCreateInfo info;
  info.proc = Proc;
  info.hidden = true;
  // With this set, x and y become the window's origin, which is read back below as (7, 9).
  info.placed = true;
  info.x = 7;
  info.y = 9;
  HWindow w = WinCreate(info);
  made.push_back(w);
  EXPECT_EQ(WinGetShowState(w), unsigned(SW_HIDE));
  WinPoint origin{};
  ASSERT_TRUE(WinGetOrigin(w, &origin));
  EXPECT_EQ(origin.x, 7);
  EXPECT_EQ(origin.y, 9);
  EXPECT_EQ(WinGetNativeWindow(w), nullptr);
  WinRect work{}, bounds{};
  ASSERT_TRUE(WinGetWorkArea(&work));
  EXPECT_EQ(work.bottom, 1040);
  // Changes only the work area. The display bounds keep their width of 1920, and display 0 remains
  // the only one, so index 1 fails.
  WinSoftSetWorkArea({0, 30, 1000, 700});
  ASSERT_TRUE(WinGetDisplayRects(0, &bounds, &work));
  EXPECT_EQ(work.top, 30);
  EXPECT_EQ(bounds.right, 1920);
  EXPECT_FALSE(WinGetDisplayRects(1, &bounds, &work));
  EXPECT_EQ(WinGetWindowDisplay(w), 0);
  // The four values are left, top, right and bottom, as the checks of 20 for top and 3 for right
  // show.
  WinSoftSetBorders({2, 20, 3, 4});
  WinRect borders{};
  ASSERT_TRUE(WinGetBorders(w, &borders));
  EXPECT_EQ(borders.top, 20);
  EXPECT_EQ(borders.right, 3);
  ASSERT_TRUE(WinSetStyle(w, WIN_STYLE_BORDERLESS));
  EXPECT_EQ(WinGetStyle(w), unsigned(WIN_STYLE_BORDERLESS));
  ASSERT_TRUE(WinSetMouseGrab(w, true));
  EXPECT_TRUE(WinGetMouseGrab(w));
  ASSERT_TRUE(WinSetFullscreen(w, true, 1024, 768, 60));
  EXPECT_TRUE(WinIsFullscreen(w));
  const uint32_t pixels[4] = {0xFF000000, 0, 0, 0xFFFFFFFF};
  // A 2 x 2 image with its hot spot at (1, 0). The pixels must come back unchanged, including the
  // fully transparent ones, and a width of 0 is refused.
  ASSERT_TRUE(WinSetCursorImage(w, pixels, 2, 2, 1, 0));
  std::vector<uint32_t> image;
  int32_t hx = 0, hy = 0;
  ASSERT_TRUE(WinSoftGetCursorImage(w, &image, &hx, &hy));
  EXPECT_EQ(image, std::vector<uint32_t>(pixels, pixels + 4));
  EXPECT_EQ(hx, 1);
  EXPECT_FALSE(WinSetCursorImage(w, pixels, 0, 2, 0, 0));
  // Display changes reach every window of the thread.
  g_seen.clear();
  WinInputDisplayChange(32, 1920, 1080);
  Pump();
  // The thread has one window here, so one message is expected. It carries the colour depth in
  // wParam and the size in lParam, with the height in the high word.
  ASSERT_EQ(Messages(), (std::vector<uint32_t>{WM_DISPLAYCHANGE}));
  EXPECT_EQ(g_seen[0].wParam, 32u);
  EXPECT_EQ(g_seen[0].lParam, intptr_t(1080 << 16 | 1920));
}

}  // namespace
