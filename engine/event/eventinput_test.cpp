// Input events: message scripts through the software desktop, the input queue
// and the input pump, checked as event bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/os/osinput.h"
#include "engine/event/eventinput.h"
#include "engine/event/eventpriv.h"
#include "platform/window/desktop.h"
#include "testing/testdir.h"

namespace {

// Feeds synthetic input to a software window and compares the resulting events byte for byte. The
// Win calls lead to window messages, DeviceProc offers them to the engine's input queue, and the
// fixture's Pump runs EventInputPump, applies each event and returns copies. Since Pump also
// applies, the state queries answer for what it has just returned. The input states are file-wide
// and outlive a test, so the fixture resets them at both ends. Expected events use raw ids, which
// pins the numeric values as well.
intptr_t DeviceProc(HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_CREATE || m == WM_DESTROY) return 0;
  if (OsInputPostMsg(w, m, uint32_t(wp), int32_t(lp))) return 0;
  return WinDefWindowProc(w, m, wp, lp);
}

struct Ev {
  unsigned id;
  std::vector<uint8_t> data;
  // Compares id and raw bytes, so floats must match bit for bit, infinity included.
  bool operator==(const Ev&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Ev& e) {
  o << "{" << e.id << ":";
  // Bytes print in hex; the switch back to decimal keeps the next event's id decimal.
  for (uint8_t b : e.data) o << " " << std::hex << unsigned(b) << std::dec;
  return o << "}";
}

// Event data from 32-bit words and f32 values.
struct Data {
  std::vector<uint8_t> bytes;
  Data& U(uint32_t v) {
    uint8_t b[4];
    memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
    return *this;
  }
  Data& F(float v) {
    // The float's bit pattern goes in unchanged, as the translation stores it, so no rounding
    // tolerance applies.
    uint32_t u;
    memcpy(&u, &v, 4);
    return U(u);
  }
};
Ev E(unsigned id, const Data& d = Data{}) { return {id, d.bytes}; }
// Pointer records {a, b, x, y, buttons, modifiers}.
Ev P(unsigned id, uint32_t a, uint32_t b, float x, float y, uint32_t buttons, uint32_t mods = 0) {
  return E(id, Data{}.U(a).U(b).F(x).F(y).U(buttons).U(mods));
}
// Any event of three words; the character events (id 3) use it too, with the character in place of
// the key.
Ev K(unsigned id, uint32_t key, uint32_t flags, uint32_t mods) {
  return E(id, Data{}.U(key).U(flags).U(mods));
}

struct EventInput : testing::Test {
  void SetUp() override {
    WinSoftReset();
    OsInputResetForTest();
    EventInputResetForTest();
    // Built directly, not through the scheduler, so no worker steps it and the test alone decides
    // when it pumps. Its flags are 0, so the cursor lock is not refused as it would be in a
    // playback.
    context = std::make_unique<EventContext>();
    WinCreateInfo info;
    info.proc = DeviceProc;
    info.width = 200;
    info.height = 100;
    window = WinCreate(info);
    ASSERT_NE(nullptr, window);
    WinSetFocus(window);
    // Needed before any pointer test: after the reset the known size is 0 by 0, and every position
    // would come out as 0.
    WinInputSize(window, 200, 100, SIZE_RESTORED);
    // Taking the focus sends WM_SETFOCUS at once.
    ASSERT_EQ((std::vector<Ev>{E(36), E(37, Data{}.U(200).U(100))}), Pump());
  }
  void TearDown() override {
    // Goes first because it also frees a cursor lock that a failed test may have left behind.
    EventInputResetForTest();
    OsInputResetForTest();
    WinDestroy(window);
    WinSoftReset();
  }
  // One input pump; the events it queued, each applied to the dispatch state.
  std::vector<Ev> Pump() {
    // Events that a test queued directly, such as lock events, come out here too, ahead of those
    // from newly read input.
    EventInputPump(context.get());
    std::vector<Ev> out;
    CEventReader reader(&context->events);
    const void* data;
    unsigned id;
    uint32_t bytes;
    bool live;
    while (reader.Next(&data, &id, &bytes, &live)) {
      EventInputApply(id, bytes, data);
      const auto* p = static_cast<const uint8_t*>(data);
      // Copied, because the data pointer leads into blocks that the reader holds only while it is
      // open.
      out.push_back({id, std::vector<uint8_t>(p, p + bytes)});
    }
    return out;
  }
  std::unique_ptr<EventContext> context;
  HWindow window = nullptr;
};

TEST_F(EventInput, KeyScripts) {
  struct Script {
    const char* name;
    std::vector<std::function<void(HWindow)>> steps;
    std::vector<Ev> want;
  };
  auto down = [](uint32_t scan, bool ext = false) {
    return [=](HWindow w) { WinInputKey(w, scan, ext, 0, true, false); };
  };
  auto up = [](uint32_t scan, bool ext = false) {
    return [=](HWindow w) { WinInputKey(w, scan, ext, 0, false, false); };
  };
  auto post = [](uint32_t m, uint32_t wp, uint32_t lp) {
    // The cast through int32_t sign-extends lp, so 0xC0540001 arrives as a negative intptr_t on
    // 64-bit builds.
    return [=](HWindow w) { WinPostMessage(w, m, wp, intptr_t(int32_t(lp))); };
  };
  // The last number of each key event is the modifiers after it. In Ctrl+Shift+A they run 2, 6, 6,
  // then 4 once Ctrl is up. In the first two rows the second key must give no event at all, while
  // the keypad Enter does give one.
  const Script scripts[] = {
      {"Alt+Enter", {down(0x38), down(0x1C)}, {K(25, 0, 0, 1)}},
      {"Alt+F4", {down(0x38), down(0x3E)}, {K(25, 0, 0, 1)}},
      {"Alt+keypad Enter", {down(0x38), down(0x1C, true)}, {K(25, 0, 0, 1), K(25, 105, 0, 1)}},
      {"Ctrl+Shift+A", {down(0x1D), down(0x2A), down(0x1E), up(0x1D)},
       {K(25, 1, 0, 2), K(25, 2, 0, 6), K(25, 65, 0, 6), K(26, 1, 0x40000000, 4)}},
      {"Print Screen release alone", {post(WM_KEYUP, VK_SNAPSHOT, 0xC0540001)},
       {K(25, 16, 0, 0), K(26, 16, 0x40000000, 0)}},
      {"release of a key never pressed", {up(0x1E)}, {}},
      {"unmapped scan code", {post(WM_KEYDOWN, 0xFF, 0x007F0001)}, {K(25, 116, 0, 0)}},
      {"input method key", {post(WM_KEYDOWN, VK_PROCESSKEY, 0x001E0001)}, {}},
      {"keypad 7", {down(0x47)}, {K(25, 102, 0, 0)}},
      {"grey Home", {down(0x47, true)}, {K(25, 24, 0, 0)}},
      {"Tab, Enter, Delete characters",
       {post(WM_CHAR, 9, 0), post(WM_CHAR, 13, 0), post(WM_CHAR, 127, 0)},
       {}},
      {"typed text", {down(0x2A), [](HWindow w) { WinInputText(w, "\xC3\xA9"); }},
       {K(25, 2, 0, 4), K(3, 0xE9, 0, 4)}},
      {"quit", {[](HWindow) { WinPostQuitMessage(0); }}, {E(6)}},
  };
  // The quit script must stay last: its event closes the queue that the scripts share, and a
  // script after it would receive nothing.
  for (const Script& s : scripts) {
    WinSoftReset();
    WinSetFocus(window);
    // Discards whatever taking the focus queued, so that it does not show up in the script's
    // result.
    Pump();
    // Forgets keys still held from the script before, such as Alt, whose modifier bit would
    // otherwise appear in the next one. The window size is lost too, but key events do not use it.
    EventInputResetForTest();
    for (auto& step : s.steps) step(window);
    EXPECT_EQ(s.want, Pump()) << s.name;
  }
}

// The key code follows the position on the keyboard and the character follows the layout: the same
// key is 81 (Q) but types an A.
TEST_F(EventInput, AzertyQPositionIsQ) {
  WinSoftSetLayout(WinLayoutAzerty());
  WinInputKey(window, 0x10, false, 0, true, false);
  EXPECT_EQ((std::vector<Ev>{K(25, 81, 0, 0)}), Pump());
  EXPECT_EQ(uint32_t('A'), OsInputKeyToChar(81));
  EXPECT_TRUE(EventIsKeyDown(81));
}

TEST_F(EventInput, APressAndOnePumpGiveOneButtonDown) {
  WinInputMouseMove(window, 50, 49);
  WinInputButton(window, 0, true, 1);
  // 50 / 200 and 1 - (49 + 1) / 100.
  EXPECT_EQ((std::vector<Ev>{P(31, 5, 0, 0.25f, 0.5f, 0), P(29, 0, 0, 0.25f, 0.5f, 1)}), Pump());
  // A held button is not reported again by a later pump.
  EXPECT_EQ(std::vector<Ev>{}, Pump());
  EXPECT_TRUE(EventIsButtonDown(0));
}

// The button mask runs 1, 5, 4, 0 as button 0 goes down, button 2 goes down, button 0 goes up and
// button 2 goes up. The capture must last until the mask is empty.
TEST_F(EventInput, TwoButtonsCaptureOnceAndReleaseAfterBothUps) {
  WinInputMouseMove(window, 100, 49);
  WinInputButton(window, 0, true, 1);
  WinInputButton(window, 2, true, 1);
  WinInputButton(window, 2, true, 1);  // a second report of a held button is dropped
  auto got = Pump();
  // One move and two presses; the repeated report of button 2 would make a fourth.
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(P(29, 2, 0, 0.5f, 0.5f, 5), got[2]);
  EXPECT_EQ(window, WinGetCapture());
  WinInputButton(window, 0, false, 1);
  EXPECT_EQ((std::vector<Ev>{P(32, 0, 0, 0.5f, 0.5f, 4)}), Pump());
  EXPECT_EQ(window, WinGetCapture());
  WinInputButton(window, 2, false, 1);
  EXPECT_EQ((std::vector<Ev>{P(32, 2, 0, 0.5f, 0.5f, 0)}), Pump());
  EXPECT_EQ(nullptr, WinGetCapture());
}

TEST_F(EventInput, UnchangedNormalisedPositionEmitsNothing) {
  WinInputMouseMove(window, 100, 49);
  EXPECT_EQ(1u, Pump().size());
  WinInputMouseMove(window, 100, 49);
  EXPECT_EQ(std::vector<Ev>{}, Pump());
}

TEST_F(EventInput, LostCaptureWithoutButtonsGivesNothing) {
  WinPostMessage(window, WM_CAPTURECHANGED, 0, 0);
  EXPECT_EQ(std::vector<Ev>{}, Pump());
}

TEST_F(EventInput, LockedCursorDeltasInfinityAndLostCapture) {
  WinInputMouseMove(window, 100, 49);
  WinInputButton(window, 2, true, 1);
  WinInputButton(window, 0, true, 1);
  // Has to run before the lock: it reads the presses into the translation state and applies them
  // to the dispatch state, and the lock call looks at both.
  Pump();
  EventInputLockCursor(context.get(), 2);
  EXPECT_TRUE(OsInputCursorIsLocked());
  EXPECT_EQ((std::vector<Ev>{E(5, Data{}.U(0))}), Pump());
  // Relative motion: deltas from the centre (100, 50), then re-centred.
  WinInputMouseRelative(window, 20, -10);
  EXPECT_EQ((std::vector<Ev>{P(28, 5, 0, 0.1f, 0.1f, 5)}), Pump());
  // -4 / 200 and -5 / 100. The result holds this movement alone, not the sum with the one before.
  WinInputMouseRelative(window, -4, 5);
  EXPECT_EQ((std::vector<Ev>{P(28, 5, 0, -0.02f, -0.05f, 5)}), Pump());
  // A press under the lock is at x = +infinity; the wheel says nothing.
  WinInputButton(window, 1, true, 1);
  WinInputWheel(window, 1);
  float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ((std::vector<Ev>{P(29, 1, 0, inf, 0.5f, 7)}), Pump());
  // Losing the capture unlocks and releases every button, lowest first.
  WinInputFocus(window, false);
  auto got = Pump();
  // The releases report x = 0.5, which shows that the infinite x of the locked press was not
  // stored. Each carries mask 0 although other buttons are still to be released.
  std::vector<Ev> want = {E(5, Data{}.U(1)), P(32, 0, 0, 0.5f, 0.5f, 0), P(32, 1, 0, 0.5f, 0.5f, 0),
                          P(32, 2, 0, 0.5f, 0.5f, 0), E(0, Data{}.U(0)), E(27)};
  EXPECT_EQ(want, got);
  EXPECT_FALSE(OsInputCursorIsLocked());
  EXPECT_FALSE(EventIsButtonDown(2));
}

TEST_F(EventInput, ReleasingTheLockingButtonUnlocks) {
  WinInputMouseMove(window, 100, 49);
  WinInputButton(window, 0, true, 1);
  Pump();
  EventInputLockCursor(context.get(), 0);
  // Takes the "locked" event out of the queue, so the next result starts with the release.
  Pump();
  WinInputButton(window, 0, false, 1);
  EXPECT_EQ((std::vector<Ev>{E(5, Data{}.U(1)), P(32, 0, 0, 0.5f, 0.5f, 0)}), Pump());
  EXPECT_FALSE(OsInputCursorIsLocked());
  WinPoint p;
  WinGetCursorPos(&p);
  EXPECT_EQ(100, p.x);  // back where it was
  EXPECT_EQ(49, p.y);
}

TEST_F(EventInput, ReleasingTheLocksEndsThemOnceWithTheButtonStillHeld) {
  EventInputReleaseCursorLocks(context.get());  // no lock: nothing
  EXPECT_EQ(std::vector<Ev>{}, Pump());
  WinInputMouseMove(window, 100, 49);
  WinInputButton(window, 0, true, 1);
  Pump();
  EventInputLockCursor(context.get(), 0);
  Pump();
  EventInputReleaseCursorLocks(context.get());
  EXPECT_EQ((std::vector<Ev>{E(5, Data{}.U(1))}), Pump());
  EXPECT_FALSE(OsInputCursorIsLocked());
  // Ending the lock leaves the button down in the dispatch state.
  EXPECT_TRUE(EventIsButtonDown(0));
  // The button's own release later is a plain release, without a second
  // lock event.
  WinInputButton(window, 0, false, 1);
  const std::vector<Ev> got = Pump();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], P(32, 0, 0, 0.5f, 0.5f, 0));
}

TEST_F(EventInput, DeactivationReleasesHeldKeysInOrder) {
  // Pressed in the order A, Ctrl, Space; the releases below come in key order instead: 1, 21, 65.
  for (uint32_t scan : {0x1Eu, 0x1Du, 0x39u}) WinInputKey(window, scan, false, 0, true, false);
  Pump();
  EXPECT_TRUE(EventIsKeyDown(KEY_CTRL));
  WinInputFocus(window, false);
  std::vector<Ev> want = {K(26, 1, 0, 0), K(26, 21, 0, 0), K(26, 65, 0, 0), E(0, Data{}.U(0)),
                          E(27)};
  EXPECT_EQ(want, Pump());
  EXPECT_FALSE(EventIsKeyDown(65));
  // Activation brings no key back: only the activate and focus events appear.
  WinInputFocus(window, true);
  EXPECT_EQ((std::vector<Ev>{E(0, Data{}.U(1)), E(36)}), Pump());
}

TEST_F(EventInput, WindowAndPrivateMessages) {
  // The negative coordinate must arrive with its bits unchanged in a u32.
  WinInputMoved(window, -5, 7);
  WinPostMessage(window, OS_MSG_PRESENTED, 0, 0);
  WinPostMessage(window, OS_MSG_RESET, 0, 0);
  // The timer record is read but gives no event, hence nothing for it between 9 and 30 below.
  WinPostMessage(window, WM_TIMER, 1, 0);
  WinTrackMouseLeave(window);
  WinInputMouseLeave(window);
  WinInputSize(window, 0, 0, SIZE_MINIMIZED);
  std::vector<Ev> want = {E(34, Data{}.U(uint32_t(-5)).U(7)), E(8), E(9), E(30),
                          E(37, Data{}.U(0).U(0))};
  EXPECT_EQ(want, Pump());
  EXPECT_EQ(0u, EventGetScreenSize().width);
}

TEST_F(EventInput, QueriesAndImeMode) {
  EventSetImeMode(3, 9);
  EXPECT_EQ(3u, EventGetImeMode());
  EXPECT_EQ(9u, EventGetImeFlags());
  EXPECT_EQ(200u, EventGetScreenSize().width);
  WinInputKey(window, 0x39, false, 0, true, false);
  // No pump has run since the press, so this answer comes from the platform's keyboard and not
  // from applied events.
  EXPECT_TRUE(EventIsKeyDownAsync(KEY_SPACE));
  // Any key a binding can hold answers; codes out of range are not down.
  WinInputKey(window, 0x1E, false, 0, true, false);
  EXPECT_TRUE(EventIsKeyDownAsync(65));
  EXPECT_FALSE(EventIsKeyDownAsync(66));
  // The asynchronous query just answers false out of range, while the two dispatch-state queries
  // below assert.
  EXPECT_FALSE(EventIsKeyDownAsync(KEYS));
  EXPECT_ASSERTS(EventIsKeyDown(KEYS), "key < KEYS");
  EXPECT_ASSERTS(EventIsButtonDown(BUTTONS), "button < BUTTONS");
}

// An input-method block whose event would pass the 16-bit event size is
// dropped with a log line; every block is freed.
TEST_F(EventInput, OversizedInputMethodBlocksAreDropped) {
  // w6 and w7 are the lengths the header claims, trail the bytes really allocated after it. The
  // two refused blocks have none, so they must be dropped before anything past the header is read.
  auto block = [](uint32_t w6, uint32_t w7, uint32_t trail) {
    auto* b = static_cast<uint32_t*>(ALLOCZERO(32 + trail));
    b[6] = w6;
    b[7] = w7;
    return b;
  };
  OsMsg big{12, 0, 0, 0, 0, block(0xFFFFFFF0u, 0x20, 0)};  // the sum passes 2^32
  EventInputTranslate(context.get(), &big);
  // A null pointer shows that the block was freed although its event was dropped.
  EXPECT_EQ(nullptr, big.data);
  // 32 + 4 + 65536 = 65572 bytes, above the limit of 65535 without any wrap.
  OsMsg large{12, 0, 0, 0, 0, block(0x10000, 0, 0)};
  EventInputTranslate(context.get(), &large);
  // The claimed lengths 4 + 8 match the 12 bytes allocated, giving an event of 48 bytes.
  OsMsg fits{12, 0, 0, 0, 0, block(4, 8, 12)};
  EventInputTranslate(context.get(), &fits);
  auto got = Pump();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(23u, got[0].id);
  EXPECT_EQ(32u + 4u + 12u, got[0].data.size());
}

TEST_F(EventInput, DispatchStateIgnoresKeysOutOfRange) {
  // KEYS itself, 117, is the first code out of range. It would still fall inside the four words of
  // key bits, so only the range checks keep it out.
  uint32_t words[3] = {KEYS, 0, 7};
  EventInputApply(25, sizeof(words), words);
  EXPECT_FALSE(EventIsKeyDown(KEYS - 1));
}

}  // namespace
