// The input queue and translation, driven through the software desktop: a
// window whose procedure hands every message to the queue, as the device
// window's does.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/os/osinput.h"
#include "base/os/thread.h"
#include "platform/window/desktop.h"
#include "testing/testdir.h"

namespace {

int g_destroyed = 0;

intptr_t DeviceProc(HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_CREATE) return 0;
  if (m == WM_DESTROY) {
    ++g_destroyed;
    return 0;
  }
  if (OsInputPostMsg(w, m, uint32_t(wp), int32_t(lp))) return 0;
  return WinDefWindowProc(w, m, wp, lp);
}

struct Got {
  int32_t type, x, y;
  uint32_t code, flags;
  bool operator==(const Got&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Got& g) {
  return o << "{" << g.type << ", " << g.x << ", " << g.y << ", " << g.code << ", " << g.flags
           << "}";
}

struct OsInput : testing::Test {
  void SetUp() override {
    WinSoftReset();
    OsInputResetForTest();
    g_destroyed = 0;
    WinCreateInfo info;
    info.proc = DeviceProc;
    window = WinCreate(info);
    ASSERT_NE(nullptr, window);
  }
  void TearDown() override {
    OsInputResetForTest();
    WinDestroy(window);
    WinSoftReset();
  }
  // Runs the message loop, then translates everything queued (each record
  // handed to `read` as the event layer reads it, before the next).
  std::vector<Got> Pump(const std::function<void(const OsMsg&)>& read = nullptr) {
    bool quit = false;
    while (OsInputPumpMessage(&quit) && !quit) {
    }
    std::vector<Got> out;
    OsMsg m{};
    while (OsInputGetMsg(&m)) {
      out.push_back({m.type, m.x, m.y, m.code, m.flags});
      if (read) read(m);
      m = OsMsg{};
    }
    return out;
  }
  HWindow window = nullptr;
};

TEST_F(OsInput, KeyScripts) {
  struct Script {
    const char* name;
    std::function<void(HWindow)> run;
    std::vector<Got> want;
  };
  auto key = [](uint32_t scan, bool ext = false, bool down = true) {
    return [=](HWindow w) { WinInputKey(w, scan, ext, 0, down, false); };
  };
  auto post = [](uint32_t m, uint32_t wp, uint32_t lp) {
    return [=](HWindow w) { WinPostMessage(w, m, wp, intptr_t(int32_t(lp))); };
  };
  auto seq = [](std::vector<std::function<void(HWindow)>> steps) {
    return [=](HWindow w) {
      for (auto& s : steps) s(w);
    };
  };
  const Script scripts[] = {
      {"Alt+Enter", seq({key(0x38), key(0x1C)}), {{13, 0, 0, 0, 0}}},
      {"Alt+F4", seq({key(0x38), key(0x3E)}), {{13, 0, 0, 0, 0}}},
      {"Alt+keypad Enter", seq({key(0x38), key(0x1C, true)}), {{13, 0, 0, 0, 0}, {13, 0, 0, 105, 0}}},
      {"Print Screen", post(WM_KEYDOWN, VK_SNAPSHOT, 0x01540001), {{13, 0, 0, 16, 0}}},
      {"Print Screen other code", post(WM_KEYUP, VK_SNAPSHOT, 0xC1370001), {{14, 0, 0, 16, 0x40000000}}},
      {"unmapped", post(WM_KEYDOWN, 0xFF, 0x007F0001), {{13, 0, 0, 116, 0}}},
      {"processed by the input method", post(WM_KEYDOWN, VK_PROCESSKEY, 0x001E0001), {}},
      {"keypad 7", key(0x47), {{13, 0, 0, 102, 0}}},
      {"grey Home", key(0x47, true), {{13, 0, 0, 24, 0}}},
      {"keypad decimal", key(0x53), {{13, 0, 0, 92, 0}}},
      {"grey Delete", key(0x53, true), {{13, 0, 0, 19, 0}}},
      {"keypad slash", key(0x35, true), {{13, 0, 0, 93, 0}}},
      {"right Ctrl", key(0x1D, true), {{13, 0, 0, 115, 0}}},
      {"right Alt", key(0x38, true), {{13, 0, 0, 114, 0}}},
      {"right Shift", key(0x36), {{13, 0, 0, 2, 0}}},
      {"Num Lock", key(0x45, true), {{13, 0, 0, 11, 0}}},
      {"repeat and release", seq({[](HWindow w) { WinInputKey(w, 0x1E, false, 0, true, true); },
                                  key(0x1E, false, false)}),
       {{13, 0, 0, 65, 0x40000000}, {14, 0, 0, 65, 0x40000000}}},
      {"Tab, Enter, Delete characters",
       seq({post(WM_CHAR, 9, 0), post(WM_CHAR, 13, 0), post(WM_CHAR, 127, 0)}),
       {}},
      {"character", post(WM_CHAR, 0x10041, 0x40000001), {{0, 0, 0, 0x41, 0x40000000}}},
      {"re-posted character", post(0x8003, 'x', 0), {{7, 0, 0, 'x', 0}}},
  };
  for (const Script& s : scripts) {
    WinSoftReset();
    s.run(window);
    EXPECT_EQ(s.want, Pump()) << s.name;
  }
}

TEST_F(OsInput, KeysAreNamedByTheirUsPosition) {
  WinSoftSetLayout(WinLayoutAzerty());
  WinInputKey(window, 0x10, false, 0, true, false);  // the key bearing A in France
  EXPECT_EQ((std::vector<Got>{{13, 0, 0, 81, 0}}), Pump());
  EXPECT_EQ(uint32_t('A'), OsInputKeyToChar(81));
  EXPECT_EQ(uint32_t('Q'), OsInputKeyToChar(65));
  EXPECT_EQ(uint32_t('&'), OsInputKeyToChar(49));
  WinSoftSetLayout(WinLayoutUs());
  EXPECT_EQ(uint32_t('Q'), OsInputKeyToChar(81));
  EXPECT_EQ(uint32_t(';'), OsInputKeyToChar(14));
  EXPECT_EQ(0u, OsInputKeyToChar(116));
  EXPECT_EQ(0u, OsInputKeyToChar(44));
}

TEST_F(OsInput, ButtonsCaptureOnceAndReleaseAfterTheLastUp) {
  WinInputMouseMove(window, 10, 20);
  WinInputButton(window, 0, true, 1);
  WinInputButton(window, 2, true, 1);
  auto got = Pump();
  EXPECT_EQ(window, WinGetCapture());
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ((Got{16, 10, 20, 0, 0}), got[1]);
  EXPECT_EQ((Got{16, 10, 20, 2, 0}), got[2]);
  WinInputButton(window, 0, false, 1);
  EXPECT_EQ((std::vector<Got>{{19, 10, 20, 0, 0}}), Pump());
  EXPECT_EQ(window, WinGetCapture());
  // Releasing the capture sends WM_CAPTURECHANGED, which finds no button down.
  WinInputButton(window, 2, false, 1);
  EXPECT_EQ((std::vector<Got>{{19, 10, 20, 2, 0}}), Pump());
  EXPECT_EQ(nullptr, WinGetCapture());
}

TEST_F(OsInput, DoubleClickSetsTheButtonAndLostCaptureReportsOnlyWithButtons) {
  WinPostMessage(window, WM_CAPTURECHANGED, 0, 0);
  EXPECT_EQ(std::vector<Got>{}, Pump());
  WinInputButton(window, 1, true, 2);
  auto pressed = Pump();  // the press takes the capture
  WinInputFocus(window, false);
  auto got = Pump();
  EXPECT_EQ((std::vector<Got>{{16, 0, 0, 1, 1}}), pressed);
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ(20, got[0].type);
  EXPECT_EQ(24, got[1].type);
  EXPECT_EQ(23, got[2].type);
  EXPECT_EQ(15, got[3].type);
}

TEST_F(OsInput, WheelMoveSizeAndLeave) {
  WinInputMoved(window, 100, 200);
  WinInputMouseMove(window, 5, 6);
  auto got = Pump();  // the move requests leave tracking
  WinInputWheel(window, 1);
  WinInputSize(window, 800, 600, SIZE_RESTORED);
  WinInputMouseLeave(window);
  for (const Got& g : Pump()) got.push_back(g);
  std::vector<Got> want = {{22, 100, 200, 0, 0},
                           {18, 5, 6, 0, 0},
                           {21, 5, 6, 120, 0},
                           {26, 800, 600, 0, 0},
                           {17, 0, 0, 0, 0}};
  EXPECT_EQ(want, got);
}

TEST_F(OsInput, LockedMovesAreDeltasAndRecentre) {
  WinSetFocus(window);
  WinInputMouseMove(window, 50, 60);
  Pump();
  ASSERT_TRUE(OsInputCursorLock());
  EXPECT_TRUE(OsInputCursorLock());  // a second lock changes nothing
  EXPECT_TRUE(WinGetRelativeMouse());
  WinInputMouseRelative(window, 7, -4);
  EXPECT_EQ((std::vector<Got>{{18, 7, -4, 0, 0}}), Pump());
  // Moves read in one pump merge: their sum, once.
  WinInputMouseRelative(window, -2, 3);
  WinInputMouseRelative(window, 1, 1);
  EXPECT_EQ((std::vector<Got>{{18, -1, 4, 0, 0}}), Pump());
  WinPoint p;
  WinGetCursorPos(&p);
  EXPECT_EQ(320, p.x);  // back at the centre
  EXPECT_EQ(240, p.y);
  OsInputCursorUnlock();
  WinGetCursorPos(&p);
  EXPECT_EQ(50, p.x);
  EXPECT_EQ(60, p.y);
  EXPECT_FALSE(WinGetRelativeMouse());
}

// Moves are read long after they were posted, and each locked move read warps
// the pointer back to the centre: a move, a click and a move read in one pump
// count each distance once (a camera turns no further than the mouse went).
TEST_F(OsInput, LockedMoveClickMoveInOnePumpCountEachDeltaOnce) {
  WinSetFocus(window);
  WinInputMouseMove(window, 50, 60);
  Pump();
  ASSERT_TRUE(OsInputCursorLock());
  WinInputMouseRelative(window, 5, 2);
  WinInputButton(window, 0, true, 1);
  WinInputMouseRelative(window, 3, -1);
  WinInputButton(window, 0, false, 1);
  WinInputMouseRelative(window, -4, 4);
  std::vector<Got> want = {{18, 5, 2, 0, 0},  {16, 0, 0, 0, 0}, {18, 3, -1, 0, 0},
                           {19, 0, 0, 0, 0},  {18, -4, 4, 0, 0}};
  auto got = Pump();
  for (Got& g : got)
    if (g.type != 18) g.x = g.y = 0;  // button positions are the layer's pointer
  EXPECT_EQ(want, got);
  // The next pump's move counts from the centre again.
  WinInputMouseRelative(window, 2, 2);
  EXPECT_EQ((std::vector<Got>{{18, 2, 2, 0, 0}}), Pump());
}

// The press that starts mouse-look locks the cursor while the moves posted
// with it are still unread: those count from the pointer, not from the centre.
TEST_F(OsInput, MovesPostedBeforeTheLockCountFromThePointer) {
  WinSetFocus(window);
  Pump();
  WinInputMouseMove(window, 50, 60);
  WinInputButton(window, 2, true, 1);
  WinInputMouseMove(window, 53, 58);
  auto got = Pump([](const OsMsg& m) {
    if (m.type == OS_INPUT_BUTTON_DOWN) {
      EXPECT_TRUE(OsInputCursorLock());  // the event layer's
    }
  });
  ASSERT_TRUE(OsInputCursorIsLocked());
  WinInputMouseRelative(window, 1, 1);
  for (const Got& g : Pump()) got.push_back(g);
  std::vector<Got> want = {
      {18, 50, 60, 0, 0}, {16, 50, 60, 2, 0}, {18, 3, -2, 0, 0}, {18, 1, 1, 0, 0}};
  EXPECT_EQ(want, got);
}

TEST_F(OsInput, LockFailsWithoutFocus) {
  EXPECT_FALSE(OsInputCursorLock());
  EXPECT_FALSE(OsInputCursorIsLocked());
  EXPECT_FALSE(WinGetRelativeMouse());
}

// Frame ends: unread records queued before the frame end two calls ago are
// dropped; later ones survive.
TEST_F(OsInput, FrameEndDropsStaleInput) {
  OsInputPostMsg(window, WM_KEYDOWN, 'A', 0x001E0001);  // before frame 1
  OsInputFrameDone(window);                           // frame 1
  OsInputPostMsg(window, WM_KEYDOWN, 'B', 0x00300001);  // between 1 and 2
  OsInputFrameDone(window);                           // frame 2: nothing dropped yet
  int32_t close;
  uint32_t read, count;
  OsInputQueueState(&close, &read, &count);
  EXPECT_EQ(2u, count);
  OsInputFrameDone(window);  // frame 3: A (queued before frame 1) goes
  OsInputQueueState(&close, &read, &count);
  EXPECT_EQ(1u, count);
  OsInputFrameDone(window);  // frame 4: B (queued before frame 2) goes
  OsInputQueueState(&close, &read, &count);
  EXPECT_EQ(0u, count);
}

TEST_F(OsInput, FrameEndDropsReadRecords) {
  OsInputPostMsg(window, WM_KEYDOWN, 'A', 0x001E0001);
  OsInputPostMsg(window, WM_KEYDOWN, 'B', 0x00300001);
  OsMsg m{};
  ASSERT_TRUE(OsInputGetMsg(&m));
  OsInputFrameDone(window);
  int32_t close;
  uint32_t read, count;
  OsInputQueueState(&close, &read, &count);
  EXPECT_EQ(1u, count);
  EXPECT_EQ(0u, read);
  ASSERT_TRUE(OsInputGetMsg(&m));
  EXPECT_EQ(66u, m.code);
}

TEST_F(OsInput, StaleCloseStillDestroysTheWindow) {
  OsInputPostMsg(window, WM_CLOSE, 0, 0);
  OsInputFrameDone(window);
  OsInputPostMsg(window, WM_KEYDOWN, 'A', 0x001E0001);
  OsInputFrameDone(window);
  EXPECT_EQ(0, g_destroyed);
  OsInputFrameDone(window);  // the close record is dropped: the window goes
  EXPECT_EQ(1, g_destroyed);
  EXPECT_FALSE(WinIsWindow(window));
}

TEST_F(OsInput, CloseAtTheCutIsKeptAndCarriedOutOnce) {
  OsInputPostMsg(window, WM_KEYDOWN, 'A', 0x001E0001);
  OsInputFrameDone(window);
  OsInputPostMsg(window, WM_CLOSE, 0, 0);  // starts exactly at the next cut
  OsInputPostMsg(window, WM_KEYDOWN, 'B', 0x00300001);
  OsInputFrameDone(window);
  OsInputFrameDone(window);  // cut = 1 record: the A press goes
  int32_t close;
  uint32_t read, count;
  OsInputQueueState(&close, &read, &count);
  EXPECT_EQ(0, close);
  EXPECT_EQ(0, g_destroyed);
  OsMsg m{};
  ASSERT_TRUE(OsInputGetMsg(&m));  // the close is carried out, then B
  EXPECT_EQ(66u, m.code);
  EXPECT_EQ(1, g_destroyed);
  OsInputPostMsg(window, WM_KEYDOWN, 'C', 0x002E0001);
  OsInputFrameDone(window);
  OsInputFrameDone(window);
  EXPECT_EQ(1, g_destroyed);  // never a second time
}

// Blocks of private records belong to the queue until a translation hands them
// on: dropped or untranslated records free them (the leak checker watches).
TEST_F(OsInput, BlocksOfRecordsThatYieldNothingAreFreed) {
  // A re-posted control character yields nothing; the closes carry no block.
  for (uint32_t message : {0x8003u, 0x8008u, 0x800Au}) {
    OsQueuedInput record{window, message, 0, 0, ALLOC(64)};
    OsInputPostRecord(record);
  }
  OsMsg m{};
  std::vector<int32_t> types;
  while (OsInputGetMsg(&m)) {
    EXPECT_EQ(m.data, nullptr);
    types.push_back(m.type);
  }
  EXPECT_EQ(types, (std::vector<int32_t>{6, 10}));
  OsQueuedInput stale{window, 0x8006, 0, 0, ALLOC(64)};
  OsInputPostRecord(stale);
  OsInputFrameDone(window);
  OsInputFrameDone(window);
  OsInputFrameDone(window);
  int32_t close;
  uint32_t read, count;
  OsInputQueueState(&close, &read, &count);
  EXPECT_EQ(0u, count);
}

TEST_F(OsInput, KeyStateQueries) {
  WinInputKey(window, 0x2A, false, 0, true, false);
  EXPECT_TRUE(OsInputKeyIsDown(KEY_SHIFT));
  EXPECT_FALSE(OsInputKeyIsDownSync(KEY_SHIFT));
  WinInputKey(window, 0x3A, false, 0, true, false);
  Pump();
  EXPECT_TRUE(OsInputKeyIsDownSync(KEY_SHIFT));
  EXPECT_TRUE(OsInputKeyIsToggled(KEY_CAPSLOCK));
  EXPECT_FALSE(OsInputKeyIsDown(KEY_SPACE));
  EXPECT_FALSE(OsInputChordHeld());
  for (uint32_t scan : {0x20u, 0x26u, 0x38u, 0x1Du}) WinInputKey(window, scan, false, 0, true, false);
  EXPECT_TRUE(OsInputChordHeld());
}

// A player may bind an action to any key: every engine key answers while it
// is held, by the key's place (the layout's name for it) and for each of its
// virtual keys, and nothing else answers for it.
TEST_F(OsInput, EveryBindableKeyAnswersWhileHeld) {
  struct Case {
    const char* name;
    const WinLayout* layout;
    std::function<void(HWindow, bool)> press;
    uint32_t key;    // answers while held
    uint32_t other;  // does not
  } cases[] = {
      {"a letter", WinLayoutUs(), [](HWindow w, bool d) { WinInputKey(w, 0x20, false, 0, d, false); },
       68, 70},
      {"a function key", WinLayoutUs(),
       [](HWindow w, bool d) { WinInputKey(w, 0x3E, false, 0, d, false); }, KEY_F4, 36},
      {"a keypad digit with Num Lock", WinLayoutUs(),
       [](HWindow w, bool d) { WinInputKey(w, 0x4D, false, VK_NUMPAD0 + 6, d, false); }, 101,
       KEY_RIGHT},
      {"the right Ctrl", WinLayoutUs(),
       [](HWindow w, bool d) { WinInputKey(w, 0x1D, true, 0, d, false); }, 115, 114},
      {"the fourth mouse button", WinLayoutUs(),
       [](HWindow w, bool d) { WinInputButton(w, 3, d, 1); }, KEY_MOUSE_4, KEY_MOUSE_5},
      // W names the place of the AZERTY layout's Z, which types 'Z' there.
      {"a letter's place on another layout", WinLayoutAzerty(),
       [](HWindow w, bool d) { WinInputKey(w, 0x11, false, 0, d, false); }, 87, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WinSoftSetLayout(c.layout);
    c.press(window, true);
    EXPECT_TRUE(OsInputKeyIsDown(c.key));
    EXPECT_FALSE(OsInputKeyIsDown(c.other));
    c.press(window, false);
    EXPECT_FALSE(OsInputKeyIsDown(c.key));
  }
  WinSoftSetLayout(WinLayoutUs());
  // Codes without a key, and out of range, are never down.
  for (uint32_t key : {uint32_t(KEY_OTHER), OS_KEYS, 0xFFFFFFFFu}) EXPECT_FALSE(OsInputKeyIsDown(key)) << key;
}

TEST_F(OsInput, WrongKeysForKeyStateAssert) {
  EXPECT_ASSERTS(OsInputKeyIsDownSync(KEY_ALT), "No valid case for switch variable 'key'");
  EXPECT_ASSERTS(OsInputKeyIsToggled(KEY_SHIFT), "No valid case for switch variable 'key'");
  EXPECT_ASSERTS(OsInputGetMsg(nullptr), "osMsg");
}

TEST_F(OsInput, QuitEndsThePump) {
  WinPostQuitMessage(0);
  bool quit = false;
  EXPECT_TRUE(OsInputPumpMessage(&quit));
  EXPECT_TRUE(quit);
  EXPECT_FALSE(OsInputPumpMessage(&quit));
}

// The watchdog's chord reads the asynchronous key state unless a test replaces
// its probe.
TEST(OsInputDeathTest, TheWatchdogChordReadsTheKeyboard) {
  EXPECT_EXIT(
      {
        ThreadSetWatchdogPeriod(10);
        WinCreateInfo info;
        info.proc = DeviceProc;
        HWindow w = WinCreate(info);
        for (uint32_t scan : {0x20u, 0x26u, 0x38u, 0x2Au, 0x1Du})  // D, L, Alt, Shift, Ctrl
          WinInputKey(w, scan, false, 0, true, false);
        ThreadWatchdogStart(THREAD_WATCHDOG_CHORD, 0);
        bool reported = false;
        for (int i = 0; i < 10000 && !reported; ++i) {
          reported = TestReadCrashLog().find("Check Deadlock") != std::string::npos;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        _exit(reported ? 3 : 4);
      },
      testing::ExitedWithCode(3), "");
}

TEST(OsFpu, PrecisionIsAPerThreadWord) {
  uint32_t start = OsFpuGetPrecision();
  EXPECT_EQ(start, OsFpuSetPrecision(0));
  EXPECT_EQ(0u, OsFpuGetPrecision());
  EXPECT_EQ(0u, OsFpuSetPrecision(start));
  EXPECT_EQ(start, OsFpuGetPrecision());
}

}  // namespace
