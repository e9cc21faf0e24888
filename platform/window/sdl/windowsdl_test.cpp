// The SDL back end: SDL events become window messages (a table of event
// structs, no display), and under SDL's offscreen driver events pushed to SDL
// reach the input queue.
#include <gtest/gtest.h>

#include <signal.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/os/osinput.h"
#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"
#include "testing/testdir.h"

namespace {

// Tests the path from SDL events to window messages at two levels. The SdlEvents tests bind a
// made-up SDL window id to a software-desktop window, hand event structs straight to
// WinSdlHandleEvent and compare what the window procedure records with what is expected. The
// SdlOffscreen tests install the real SDL back end under the offscreen driver, where events pushed
// to SDL must come out of the OsInput queue or a dialog's OnInput. Window state is process-wide,
// so each fixture resets it on both sides of a test, and the tests destroy the windows they
// create.
struct Seen {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << std::hex << "{0x" << s.message << ", 0x" << s.wParam << ", 0x" << s.lParam << "}"
           << std::dec;
}
// Filled by Proc while messages are dispatched or sent. Pump clears it at its start but leaves its
// last batch in place, so a test that looks at sent messages without pumping has to clear it
// first.
std::vector<Seen> g_seen;

// Creation and destruction are left out so that the expected lists hold input messages alone. The
// rest goes on to WinDefWindowProc, whose follow-up messages come back through this procedure:
// Alt+Enter's WM_SYSCHAR is recorded first and then the WM_SYSCOMMAND made from it.
intptr_t Proc(HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_CREATE || m == WM_DESTROY) return 0;
  g_seen.push_back({m, wp, lp});
  return WinDefWindowProc(w, m, wp, lp);
}

constexpr uint32_t kId = 7;

// Leaves keysym.sym at 0, as the table tests work from the scan code and the modifier bits. The
// tests that push a key through SDL itself fill in sym and the real window id afterwards.
SDL_Event Key(uint32_t type, SDL_Scancode sc, uint8_t repeat = 0, uint16_t mod = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = kId;
  e.key.keysym.scancode = sc;
  e.key.repeat = repeat;
  e.key.keysym.mod = mod;
  return e;
}
// The meaning of a and b depends on the event: a size for SIZE_CHANGED, a position for MOVED. Both
// are in window points, so the expected messages carry them doubled by the fixture's scale of 2.
SDL_Event Window(uint8_t event, int32_t a = 0, int32_t b = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = kId;
  e.window.event = event;
  e.window.data1 = a;
  e.window.data2 = b;
  return e;
}
// x and y are the absolute position in window points, dx and dy the motion since the last event.
// Which pair counts depends on whether the mouse is in relative mode.
SDL_Event Motion(int32_t x, int32_t y, int32_t dx = 0, int32_t dy = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = kId;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  return e;
}
SDL_Event Button(uint32_t type, uint8_t button, uint8_t clicks, int32_t x, int32_t y) {
  SDL_Event e{};
  e.type = type;
  e.button.windowID = kId;
  e.button.button = button;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  return e;
}
SDL_Event Wheel(int32_t y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = kId;
  e.wheel.y = y;
  return e;
}
// The event starts zeroed and the copy stops one byte short of the buffer, so the text stays
// terminated even when it is cut.
SDL_Event Text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = kId;
  strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
  return e;
}

// Packs a point as the layer does: x in the low 16 bits, y in the high 16. Pt(-2, 4) is
// 0x0004FFFE. The step through int32_t extends the sign, so a negative y gives the same 64-bit
// value as the message's lParam.
intptr_t Pt(int32_t x, int32_t y) { return intptr_t(int32_t(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16)); }

// Runs without the SDL back end: the window belongs to the software desktop, and the binding alone
// links it to SDL id 7.
struct SdlEvents : testing::Test {
  void SetUp() override {
    WinSoftReset();
    WinCreateInfo info;
    info.proc = Proc;
    info.width = 800;
    info.height = 600;
    window = WinCreate(info);
    WinSdlBindForTest(kId, window, 2.0f);  // a scaled display: 2 pixels a point
    // Puts the client origin away from 0,0, so that client and screen coordinates differ and a
    // mix-up shows in the wheel case. The Pump after it throws away the WM_MOVE this posts.
    WinInputMoved(window, 100, 50);
    Pump();
  }
  void TearDown() override {
    WinSdlUnbindForTest(kId);
    WinDestroy(window);
    WinSoftReset();
  }
  // Peeks before each WinGetMessage because on the software desktop WinGetMessage blocks while the
  // queue is empty. Translating before dispatching matters too: it puts a key's character at the
  // front of the queue, directly behind its key down.
  std::vector<Seen> Pump() {
    g_seen.clear();
    WinMsg m;
    while (WinPeekMessage(nullptr)) {
      WinGetMessage(&m);
      WinTranslateMessage(&m);
      WinDispatchMessage(&m);
    }
    return g_seen;
  }
  HWindow window = nullptr;
};

// Each row feeds its events in order and lists every message the procedure must then see, extras
// included. The key rows pin the lParam: scan code 0x1E with count 1 is 0x001E0001, a repeat adds
// bit 30 (0x401E0001), and a release adds bits 30 and 31 (0xC01E0001). An extended key sets bit
// 24, which is how grey Home (0x0147) differs from keypad 7 (0x0047).
TEST_F(SdlEvents, EventsBecomeMessages) {
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<Seen> want;
  };
  const Case cases[] = {
      {"key", {Key(SDL_KEYDOWN, SDL_SCANCODE_A)}, {{WM_KEYDOWN, 'A', 0x001E0001}}},
      {"repeat", {Key(SDL_KEYDOWN, SDL_SCANCODE_A, 1)}, {{WM_KEYDOWN, 'A', 0x401E0001}}},
      {"release", {Key(SDL_KEYUP, SDL_SCANCODE_A)}, {{WM_KEYUP, 'A', intptr_t(int32_t(0xC01E0001))}}},
      {"grey Home", {Key(SDL_KEYDOWN, SDL_SCANCODE_HOME)}, {{WM_KEYDOWN, VK_HOME, 0x01470001}}},
      {"keypad 7, Num Lock on", {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_7, 0, KMOD_NUM)},
       {{WM_KEYDOWN, VK_NUMPAD0 + 7, 0x00470001}}},
      {"keypad 7, Num Lock off", {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_7)}, {{WM_KEYDOWN, VK_HOME, 0x00470001}}},
      {"keypad Enter", {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER)},
       {{WM_KEYDOWN, VK_RETURN, 0x011C0001}, {WM_CHAR, 13, 0x011C0001}}},
      {"keypad slash", {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_DIVIDE)}, {{WM_KEYDOWN, VK_DIVIDE, 0x01350001}}},
      {"right Ctrl", {Key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL)}, {{WM_KEYDOWN, VK_CONTROL, 0x011D0001}}},
      {"Num Lock", {Key(SDL_KEYDOWN, SDL_SCANCODE_NUMLOCKCLEAR)}, {{WM_KEYDOWN, VK_NUMLOCK, 0x01450001}}},
      {"Print Screen", {Key(SDL_KEYDOWN, SDL_SCANCODE_PRINTSCREEN)}, {{WM_KEYDOWN, VK_SNAPSHOT, 0x01370001}}},
      {"F10", {Key(SDL_KEYDOWN, SDL_SCANCODE_F10)}, {{WM_SYSKEYDOWN, VK_F10, 0x00440001}}},
      {"Alt+Enter",
       {Key(SDL_KEYDOWN, SDL_SCANCODE_LALT), Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN)},
       {{WM_SYSKEYDOWN, VK_MENU, 0x00380001},
        {WM_SYSKEYDOWN, VK_RETURN, 0x001C0001},
        {WM_SYSCHAR, 13, 0x001C0001},
        {WM_SYSCOMMAND, SC_KEYMENU, 13}}},
      {"Ctrl+Alt is no system key",
       {Key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL), Key(SDL_KEYDOWN, SDL_SCANCODE_RALT)},
       {{WM_KEYDOWN, VK_CONTROL, 0x001D0001}, {WM_KEYDOWN, VK_MENU, 0x01380001}}},
      {"text", {Key(SDL_KEYDOWN, SDL_SCANCODE_E), Text("\xC3\xA9")},
       {{WM_KEYDOWN, 'E', 0x00120001}, {WM_CHAR, 0xE9, 0x00120001}}},
      {"motion in pixels", {Motion(10, 20)}, {{WM_MOUSEMOVE, 0, Pt(20, 40)}}},
      {"double click", {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 10, 20)},
       {{WM_MOUSEMOVE, 0, Pt(20, 40)}, {WM_LBUTTONDBLCLK, 0, Pt(20, 40)}}},
      {"third click", {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 3, -1, 2)},
       {{WM_MOUSEMOVE, 0, Pt(-2, 4)}, {WM_RBUTTONDOWN, 0, Pt(-2, 4)}}},
      {"X button", {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2, 1, 0, 0)},
       {{WM_MOUSEMOVE, 0, Pt(0, 0)}, {WM_XBUTTONUP, 2u << 16, Pt(0, 0)}}},
      {"wheel in screen coordinates", {Motion(10, 20), Wheel(-1)},
       {{WM_MOUSEMOVE, 0, Pt(20, 40)}, {WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16, Pt(120, 90)}}},
      {"minimised", {Window(SDL_WINDOWEVENT_MINIMIZED)}, {{WM_SIZE, SIZE_MINIMIZED, 0}}},
      {"resized", {Window(SDL_WINDOWEVENT_SIZE_CHANGED, 300, 200)}, {{WM_SIZE, SIZE_RESTORED, Pt(600, 400)}}},
      {"moved", {Window(SDL_WINDOWEVENT_MOVED, 5, -6)}, {{WM_MOVE, 0, Pt(10, -12)}}},
      {"exposed", {Window(SDL_WINDOWEVENT_EXPOSED)}, {{WM_PAINT, 0, 0}}},
      {"close", {Window(SDL_WINDOWEVENT_CLOSE)}, {{WM_CLOSE, 0, 0}}},
      {"termination request", {[] {
         // A quit event names no window, and still has to reach the bound window as WM_CLOSE.
         SDL_Event e{};
         e.type = SDL_QUIT;
         return e;
       }()},
       {{WM_CLOSE, 0, 0}}},
      {"focus gained", {Window(SDL_WINDOWEVENT_FOCUS_GAINED)},
       {{WM_ACTIVATEAPP, 1, 0}, {WM_ACTIVATE, WA_ACTIVE, 0}, {WM_SETFOCUS, 0, 0}}},
      {"leave untracked", {Window(SDL_WINDOWEVENT_LEAVE)}, {}},
      {"another window", {[] {
         SDL_Event e = Key(SDL_KEYDOWN, SDL_SCANCODE_A);
         // Id 8 is bound to nothing, so the event has to vanish without a message.
         e.key.windowID = kId + 1;
         return e;
       }()},
       {}},
  };
  // The window outlives the rows, so its state is put back for each one: the reset clears held
  // keys, the pointer and the queue, and the move restores the origin that the "moved" row changes
  // to 10,-12. Without that, Alt held from one row would turn a later row's keys into system keys.
  for (const Case& c : cases) {
    WinSoftReset();
    WinInputMoved(window, 100, 50);
    Pump();
    for (const SDL_Event& e : c.events) WinSdlHandleEvent(e);
    // Pump runs after all of a row's events have been handled, so a row may hold several events
    // whose messages queue up together.
    EXPECT_EQ(c.want, Pump()) << c.name;
  }
}

// Losing focus takes the capture away first, so WM_CAPTURECHANGED comes ahead of the deactivation
// messages.
TEST_F(SdlEvents, FocusLostWithCaptureAndMaximise) {
  WinSetCapture(window);
  WinSdlHandleEvent(Window(SDL_WINDOWEVENT_FOCUS_LOST));
  std::vector<Seen> want = {{WM_CAPTURECHANGED, 0, 0},
                            {WM_ACTIVATE, WA_INACTIVE, 0},
                            {WM_ACTIVATEAPP, 0, 0},
                            {WM_KILLFOCUS, 0, 0}};
  EXPECT_EQ(want, Pump());
  // Pump left the focus messages in g_seen. Maximising is sent straight to the procedure instead
  // of being queued, so the check below reads g_seen without another Pump.
  g_seen.clear();
  WinSdlHandleEvent(Window(SDL_WINDOWEVENT_MAXIMIZED));
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ((Seen{WM_SYSCOMMAND, SC_MAXIMIZE, 0}), g_seen[0]);
  EXPECT_TRUE(WinIsMaximized(window));  // the procedure passed it on
}

// While the cursor is locked, the relative fields alone count, and they are scaled to pixels like
// positions: 3,-5 points at 2 pixels a point give the move 6,-10.
TEST_F(SdlEvents, RelativeMotionWhileLockedGivesTheSameDeltas) {
  intptr_t (*proc)(HWindow, uint32_t, uintptr_t, intptr_t) =
      [](HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
    if (m == WM_CREATE || m == WM_DESTROY) return 0;
    // Every message is offered to the input queue and still goes to the default procedure,
    // whatever the queue made of it.
    OsInputPostMsg(w, m, uint32_t(wp), int32_t(lp));
    return WinDefWindowProc(w, m, wp, lp);
  };
  WinCreateInfo info;
  info.proc = proc;
  info.width = 400;
  info.height = 300;
  HWindow device = WinCreate(info);
  // Id 9 keeps this window apart from the fixture's 7 and from 8, which the table uses as an
  // unknown window.
  WinSdlBindForTest(kId + 2, device, 2.0f);
  OsInputResetForTest();
  WinSetFocus(device);
  ASSERT_TRUE(OsInputCursorLock());
  SDL_Event e = Motion(999, 999, 3, -5);  // absolute positions mean nothing while locked
  e.motion.windowID = kId + 2;
  WinSdlHandleEvent(e);
  bool quit = false;
  // The empty loop drains the window messages first; the procedure turns them into input messages,
  // which the next loop reads.
  while (OsInputPumpMessage(&quit)) {
  }
  OsMsg m{};
  std::vector<std::pair<int32_t, int32_t>> moves;
  while (OsInputGetMsg(&m))
    if (m.type == OS_INPUT_MOUSE_MOVE) moves.push_back({m.x, m.y});
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{6, -10}}), moves);
  OsInputCursorUnlock();
  OsInputResetForTest();
  WinSdlUnbindForTest(kId + 2);
  WinDestroy(device);
}

// The real SDL back end under the offscreen driver.
struct SdlOffscreen : testing::Test {
  // The back end can be exchanged only while no window exists, hence the count check first. The
  // offscreen choice has to come before the first window, as creating that window is what starts
  // SDL video.
  void SetUp() override {
    WinSoftReset();
    OsInputResetForTest();
    ASSERT_EQ(0u, WinCount());
    WinSdlUseOffscreen();
    WinSdlInstall();
  }
  void TearDown() override {
    OsInputResetForTest();
    // Back to the software desktop for the tests that follow. WinSetBackend asserts that no window
    // is left, so a test that leaks one fails here.
    WinSetBackend(nullptr);
    WinSoftReset();
  }
};

// Messages the input queue takes end here; the others get the default handling, through which a
// maximise request, for instance, takes effect.
intptr_t DeviceProc(HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_CREATE || m == WM_DESTROY) return 0;
  if (OsInputPostMsg(w, m, uint32_t(wp), int32_t(lp))) return 0;
  return WinDefWindowProc(w, m, wp, lp);
}

TEST_F(SdlOffscreen, PushedEventsReachTheInputQueue) {
  WinCreateInfo info;
  info.proc = DeviceProc;
  info.title = u"Test";
  HWindow w = WinCreate(info);
  ASSERT_NE(nullptr, w);
  EXPECT_TRUE(WinSdlIsStarted());
  uint32_t id = WinSdlWindowId(w);
  ASSERT_NE(0u, id);
  SDL_Event key = Key(SDL_KEYDOWN, SDL_SCANCODE_Q);
  // The event must carry the id SDL gave the window, as the placeholder id 7 from Key belongs to
  // the table tests.
  key.key.windowID = id;
  key.key.keysym.sym = SDL_GetKeyFromScancode(SDL_SCANCODE_Q);
  // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
  // value on error.
  ASSERT_EQ(1, SDL_PushEvent(&key));
  SDL_Event click = Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 3, 4);
  click.button.windowID = id;
  ASSERT_EQ(1, SDL_PushEvent(&click));
  std::vector<int32_t> types;
  // The events may need more than one pump to arrive, so the types gather across rounds until both
  // are there. The comparison after the wait then checks their order as well.
  ASSERT_TRUE(TestWaitUntil([&] {
    bool quit = false;
    while (OsInputPumpMessage(&quit)) {
    }
    OsMsg m{};
    while (OsInputGetMsg(&m)) {
      if (m.type == OS_INPUT_KEY_DOWN) {
        EXPECT_EQ(81u, m.code);
      }
      if (m.type == OS_INPUT_KEY_DOWN || m.type == OS_INPUT_BUTTON_DOWN) types.push_back(m.type);
    }
    return types.size() >= 2;
  }));
  EXPECT_EQ((std::vector<int32_t>{OS_INPUT_KEY_DOWN, OS_INPUT_BUTTON_DOWN}), types);
  // No button release was pushed, so any capture the press left behind is dropped before the timer
  // part.
  WinReleaseCapture();

  // A window timer's ticks arrive as WM_TIMER through the pump.
  ASSERT_TRUE(WinSetTimer(w, 9, 1));
  bool ticked = false;
  ASSERT_TRUE(TestWaitUntil([&] {
    bool quit = false;
    while (OsInputPumpMessage(&quit)) {
    }
    OsMsg m{};
    while (OsInputGetMsg(&m))
      if (m.type == OS_INPUT_TIMER) ticked = true;
    return ticked;
  }));
  EXPECT_TRUE(WinKillTimer(w, 9));

  // Rows are padded to a multiple of 4 bytes: 2 pixels take 6 bytes and are padded to 8, which is
  // the size of this array.
  uint8_t bits[4 * 2] = {0, 0, 255, 0, 0, 255, 0, 0};  // 2 x 1, blue-green-red
  EXPECT_TRUE(WinShowBitmap(w, bits, 2, 1));
  EXPECT_TRUE(WinDestroy(w));
  EXPECT_FALSE(WinSdlIsStarted());  // the last window took SDL video with it
}

// SIGTERM while the window is up (SDL's handler makes it the quit event)
// closes the window as its close box does, where it was ignored before.
TEST_F(SdlOffscreen, ATerminationSignalClosesTheWindows) {
  WinCreateInfo info;
  info.proc = DeviceProc;
  info.title = u"Test";
  HWindow w = WinCreate(info);
  ASSERT_NE(nullptr, w);
  struct sigaction current {};
  // With a null new action sigaction only reads the current one. The check after it guards the
  // test run itself: under the default action, raise would end the process.
  ASSERT_EQ(0, sigaction(SIGTERM, nullptr, &current));
  ASSERT_NE(current.sa_handler, SIG_DFL) << "SDL handles SIGTERM while video runs";
  ASSERT_EQ(0, raise(SIGTERM));
  EXPECT_TRUE(TestWaitUntil([&] {
    bool quit = false;
    while (OsInputPumpMessage(&quit)) {
    }
    OsMsg m{};
    while (OsInputGetMsg(&m)) {
    }
    return WinCount() == 0;
  }));
  // If the wait timed out the window still exists. Destroying it here lets the checks and TearDown
  // go on, as the back end cannot be changed while a window is left.
  if (WinCount()) WinDestroy(w);
  EXPECT_FALSE(WinSdlIsStarted());
}

// Two rounds are needed because the second start is the one under test: it happens on a new thread
// after the first thread's window shut video down. Joining inside the loop keeps the two from
// overlapping.
TEST_F(SdlOffscreen, VideoStartsAgainOnAnotherThread) {
  for (int round = 0; round < 2; ++round) {
    std::thread([] {
      WinCreateInfo info;
      info.proc = DeviceProc;
      HWindow w = WinCreate(info);
      EXPECT_NE(nullptr, w);
      EXPECT_TRUE(WinSdlIsStarted());
      WinDestroy(w);
    }).join();
    EXPECT_FALSE(WinSdlIsStarted());
  }
}

// The layer starts and quits only its own share of SDL: video that another
// holder started (the graphics stand-in) stays up when the layer's last window
// goes, and the layer leaves no share of its own behind.
TEST_F(SdlOffscreen, TheLastWindowGivesBackOnlyTheLayersShareOfVideo) {
  // The test starts video itself here, ahead of the layer, so it has to name the offscreen driver
  // on its own. The override priority puts the hint above an environment variable.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
  ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO));  // the other holder
  WinCreateInfo info;
  info.proc = DeviceProc;
  HWindow w = WinCreate(info);
  ASSERT_NE(nullptr, w);
  EXPECT_TRUE(WinSdlIsStarted());
  EXPECT_TRUE(WinDestroy(w));
  // WinSdlIsStarted answers for the layer's own share, so it is false here while SDL_WasInit still
  // reports video running.
  EXPECT_FALSE(WinSdlIsStarted());
  EXPECT_NE(0u, SDL_WasInit(SDL_INIT_VIDEO));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The test's share was the last one. Anything still set here, the timer subsystem included,
  // would be a share the layer had failed to give back.
  EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_TIMER));
}

TEST_F(SdlOffscreen, TitlePositionAndScreenReachTheSdlWindow) {
  WinCreateInfo info;
  info.proc = DeviceProc;
  info.title = u"First";
  info.width = 200;
  info.height = 100;
  HWindow w = WinCreate(info);
  ASSERT_NE(nullptr, w);
  SDL_Window* sdl = SDL_GetWindowFromID(WinSdlWindowId(w));
  ASSERT_NE(nullptr, sdl);
  EXPECT_STREQ("First", SDL_GetWindowTitle(sdl));
  // The title at creation is UTF-16 and this one is UTF-8; both have to reach the SDL window.
  ASSERT_TRUE(WinSetTitle(w, "Select installation folder"));
  EXPECT_STREQ("Select installation folder", SDL_GetWindowTitle(sdl));
  int32_t sw = 0, sh = 0;
  ASSERT_TRUE(WinGetScreenSize(w, &sw, &sh));
  SDL_Rect bounds;
  ASSERT_EQ(0, SDL_GetDisplayBounds(0, &bounds));
  EXPECT_EQ(bounds.w, sw);
  EXPECT_EQ(bounds.h, sh);
  ASSERT_TRUE(WinSetPosition(w, 40, 30));
  int x = -1, y = -1;
  SDL_GetWindowPosition(sdl, &x, &y);
  EXPECT_EQ(40, x);
  EXPECT_EQ(30, y);
  // The position must arrive in both places: in the SDL window, read above, and in the layer's own
  // record, from which client and screen coordinates are converted.
  WinPoint origin{};
  ASSERT_TRUE(WinGetOrigin(w, &origin));
  EXPECT_EQ(40, origin.x);
  EXPECT_EQ(30, origin.y);
  ASSERT_TRUE(WinMinimize(w));
  EXPECT_TRUE(WinIsMinimized(w));
  ASSERT_TRUE(WinRestore(w));
  EXPECT_FALSE(WinIsMinimized(w));
  WinDestroy(w);
}

// A later copy of the program asks the single-instance holder to the front:
// the request arrives on the holder's listener thread and reaches the owner
// as an event, which brings a minimised window back.
TEST_F(SdlOffscreen, ARaiseRequestOfALaterCopyRestoresTheWindow) {
  WinCreateInfo info;
  info.proc = DeviceProc;
  info.title = u"Kestrune";
  info.width = 200;
  info.height = 100;
  HWindow w = WinCreate(info);
  ASSERT_NE(nullptr, w);
  ASSERT_TRUE(WinMinimize(w));
  ASSERT_TRUE(WinIsMinimized(w));
  const char* before = getenv("XDG_RUNTIME_DIR");
  // Copied into a string because the pointer getenv returned may no longer be valid after setenv
  // changes the variable.
  const std::string saved = before ? before : "";
  // A private runtime directory keeps this instance apart from others on the machine. The same
  // process plays both parts here: it becomes the holder and then asks the holder to come forward.
  setenv("XDG_RUNTIME_DIR", TestMakeDir("raise").c_str(), 1);
  bool timedOut = true;
  EXPECT_EQ(0u, OsCheckSingleInstance(u"Raise Test", &timedOut));
  EXPECT_TRUE(OsSingleInstanceRaiseHolder(u"Raise Test"));
  if (before)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  EXPECT_TRUE(TestWaitUntil([&] {
    bool quit = false;
    while (OsInputPumpMessage(&quit)) {
    }
    return !WinIsMinimized(w);
  }));
  WinDestroy(w);
}

// Checks that a window created hidden and placed keeps both properties in SDL, and that x and y
// mean the client area's corner. It then runs through the device-window calls one after another on
// that same window.
TEST_F(SdlOffscreen, DeviceWindowsAreHiddenAndPlacedByTheirClientArea) {
  WinCreateInfo info;
  info.proc = DeviceProc;
  info.hidden = true;
  info.placed = true;
  info.x = 12;
  info.y = 14;
  info.width = 200;
  info.height = 100;
  HWindow w = WinCreate(info);
  ASSERT_NE(nullptr, w);
  auto* sdl = static_cast<SDL_Window*>(WinGetNativeWindow(w));
  ASSERT_NE(nullptr, sdl);
  EXPECT_EQ(sdl, SDL_GetWindowFromID(WinSdlWindowId(w)));
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
  int x = -1, y = -1;
  SDL_GetWindowPosition(sdl, &x, &y);
  EXPECT_EQ(12, x);
  EXPECT_EQ(14, y);
  // The offscreen display is made up: no work area, no display index.
  WinRect work{}, bounds{};
  EXPECT_FALSE(WinGetWorkArea(&work));
  EXPECT_FALSE(WinGetDisplayRects(0, &bounds, &work));
  EXPECT_EQ(-1, WinGetWindowDisplay(w));
  // Starts at ones so that the zero checked below must have been written by the call.
  WinRect borders{1, 1, 1, 1};
  ASSERT_TRUE(WinGetBorders(w, &borders));  // the offscreen driver has no frame
  EXPECT_EQ(0, borders.top);
  // The client rectangle reaches SDL as given.
  ASSERT_TRUE(WinSetBounds(w, 30, 40, 160, 90));
  SDL_GetWindowPosition(sdl, &x, &y);
  int cw = 0, ch = 0;
  SDL_GetWindowSize(sdl, &cw, &ch);
  EXPECT_EQ(30, x);
  EXPECT_EQ(40, y);
  EXPECT_EQ(160, cw);
  EXPECT_EQ(90, ch);
  // The offscreen driver keeps no frame and no pointer: these only must not fail.
  ASSERT_TRUE(WinSetStyle(w, WIN_STYLE_BORDERLESS));
  ASSERT_TRUE(WinSetStyle(w, WIN_STYLE_OVERLAPPED));
  // Opaque ARGB pixels, one 32-bit value each, for a 32 x 32 cursor with its hot spot at 2,3. The
  // null image in the next call stands for the invisible cursor.
  std::vector<uint32_t> pixels(32 * 32, 0xFF102030);
  ASSERT_TRUE(WinSetCursorImage(w, pixels.data(), 32, 32, 2, 3));
  ASSERT_TRUE(WinSetCursorImage(w, nullptr, 0, 0, 0, 0));
  ASSERT_TRUE(WinSetMouseGrab(w, true));
  ASSERT_TRUE(WinSetMouseGrab(w, false));
  // Pumping drops the echo of the window's own size change.
  OsInputResetForTest();
  bool quit = false;
  // WinSetBounds above already recorded the new size, so SDL's own report of it must not come out
  // as a size message.
  while (OsInputPumpMessage(&quit)) {
  }
  OsMsg m{};
  while (OsInputGetMsg(&m)) EXPECT_NE(OS_INPUT_SIZE, m.type);
  WinDestroy(w);
}

}  // namespace

// A dialog window over SDL: it paints and gets a pushed key through OnInput.
class SdlDialog : public COsWindow {
 public:
  SdlDialog() : COsWindow(u"Dialog", 40, 20, true) {}
  void OnInput(const OsMsg& msg) override {
    if (msg.type == OS_INPUT_KEY_DOWN) keys.push_back(msg.code);
  }
  void OnPaint(uint8_t* pixels, unsigned) override {
    pixels[0] = 1;
    ++paints;
  }
  std::vector<uint32_t> keys;
  int paints = 0;
};

TEST_F(SdlOffscreen, ADialogWindowPaintsAndTakesKeys) {
  OsWindowSetHeadlessForTest(0);
  {
    // The inner scope destroys the dialog, and with it the last window, before the check that SDL
    // video has stopped.
    SdlDialog dialog;
    ASSERT_NE(nullptr, dialog.GetWindow());
    dialog.Redraw();
    EXPECT_GE(dialog.paints, 1);
    ASSERT_NE(nullptr, dialog.GetPixels());
    EXPECT_EQ(1, dialog.GetPixels()[0]);
    SDL_Event key = Key(SDL_KEYDOWN, SDL_SCANCODE_Q);
    key.key.windowID = WinSdlWindowId(dialog.GetWindow());
    key.key.keysym.sym = SDL_GetKeyFromScancode(SDL_SCANCODE_Q);
    ASSERT_EQ(1, SDL_PushEvent(&key));
    ASSERT_TRUE(TestWaitUntil([&] {
      OsWindowPump(false);
      return !dialog.keys.empty();
    }));
    EXPECT_EQ(81u, dialog.keys[0]);
    // A dialog that grows (the crash report's details) gets the new size
    // and paints it.
    int paints = dialog.paints;
    // The height asked for, 50, comes out as 52. The dialog, the layer's client rectangle and the
    // SDL window all have to agree on that figure, and the new size must have been painted by the
    // time Resize returns.
    ASSERT_TRUE(dialog.Resize(60, 50, 0, -10));
    EXPECT_EQ(dialog.GetHeight(), 52u);
    EXPECT_GT(dialog.paints, paints);
    WinRect client;
    ASSERT_TRUE(WinGetClientRect(dialog.GetWindow(), &client));
    EXPECT_EQ(client.right, 60);
    EXPECT_EQ(client.bottom, 52);
    SDL_Window* sdl = SDL_GetWindowFromID(WinSdlWindowId(dialog.GetWindow()));
    ASSERT_NE(sdl, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 52);
    EXPECT_EQ(1, dialog.GetPixels()[0]);
  }
  EXPECT_FALSE(WinSdlIsStarted());
  OsWindowSetHeadlessForTest(-1);
}
