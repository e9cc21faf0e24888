// A recorded session replays from its file through the same handlers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/prop.h"
#include "engine/event/eventinput.h"
#include "engine/event/eventpriv.h"
#include "engine/event/eventrecord.h"
#include "platform/window/desktop.h"
#include "testing/testdir.h"

namespace {

// What the session's handlers saw, in order (written by the context's thread;
// read once the context is gone).
std::vector<std::string> g_trace;
// Set by the context's thread as the last step of creation and polled by the test thread, so a
// window seen there means the handlers and the timer are registered.
std::atomic<HWindow> g_window{nullptr};
// Asks for the end of the session: a posted event with code 99 sets it and the next render takes
// it, so the shutdown is requested from a render handler.
std::atomic<bool> g_finish{false};
bool g_diverge = false;
// Lets the test thread wait until a key press has been handled before it sends what depends on it.
std::atomic<int> g_keysDown{0};
void OnKeyDown(const EventInfo* info, const void* data);
// Pairs of the recorded check and the one the replay computed, in that order.
std::vector<std::pair<uint64_t, uint64_t>> g_mismatches;

// Creation and destruction are kept away from the input system. Other messages are offered to it
// first, and what it does not take gets the default handling.
intptr_t DeviceProc(HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_CREATE || m == WM_DESTROY) return 0;
  if (OsInputPostMsg(w, m, uint32_t(wp), int32_t(lp))) return 0;
  return WinDefWindowProc(w, m, wp, lp);
}

// Folds the whole trace so far into one number that depends on order, so a render check differs as
// soon as an earlier handler call did.
uint64_t TraceHash() {
  uint64_t h = 1469598103934665603ull;
  for (const std::string& s : g_trace)
    for (char c : s) h = (h ^ uint8_t(c)) * 1099511628211ull;
  return h;
}

// Writes the id, the data bytes and, for some events, what a state query answers inside the
// handler. A press of A starts "25:65,0,0,0," and ends with "A" while the key counts as down, so a
// replay has to restore the state too, not just the data.
void Note(const EventInfo* info, const void* data) {
  std::string s = std::to_string(info->id) + ":";
  const auto* p = static_cast<const uint8_t*>(data);
  // Event 4 carries the clock start, the same in the record and its replay.
  for (uint32_t i = 0; i < info->bytes; ++i) s += std::to_string(p[i]) + ",";
  if (info->id == EVENT_KEY_DOWN || info->id == EVENT_KEY_UP)
    s += EventIsKeyDown(65) ? "A" : "-";
  if (info->id == EVENT_BUTTON_DOWN || info->id == EVENT_BUTTON_UP)
    s += EventIsButtonDown(0) ? "L" : "-";
  if (info->id == EVENT_RESIZED) s += std::to_string(EventGetScreenSize().width);
  g_trace.push_back(s);
}

// The elapsed time is part of the trace, so a replayed timer has to fire with the same value as
// the recorded one.
void OnTimer(const EventInfo*, const EventTimerInfo* t) {
  g_trace.push_back("timer " + std::to_string(t->param) + " " + std::to_string(t->ms));
}

void OnRender(const EventInfo* info, const void* data) {
  // Noted before hashing, so the check covers this render as well.
  Note(info, data);
  auto* out = static_cast<EventRenderOut*>(info->out);
  out->check = g_diverge ? TraceHash() + 1 : TraceHash();
  // The exchange clears the flag, so one request leads to one shutdown call.
  if (g_finish.exchange(false)) EventContextShutdown();
}

// Keeps out of g_trace on purpose: a line added there would change the hash of every later render.
void OnMismatch(const EventInfo* info, const void* data) {
  uint64_t pair[2];
  ASSERT_EQ(sizeof(pair), info->bytes);
  memcpy(pair, data, sizeof(pair));
  g_mismatches.push_back({pair[0], pair[1]});
}

void OnPosted(const EventInfo* info, const void* data) {
  Note(info, data);
  PostedEvent posted;
  memcpy(&posted, data, sizeof(posted));
  // The poster threads use codes 1 to 5, so they cannot end the session early.
  if (posted.code == 99) g_finish = true;
}

void OnShutdown(const EventInfo* info, const void* data) {
  Note(info, data);
  // Taking the pointer out first means the window is destroyed once at most.
  if (HWindow w = g_window.exchange(nullptr)) WinDestroy(w);
}

// Serves as the create handler of both the recording and the playback context, so both run with
// the same handlers, timer and window.
void OnCreate(const EventInfo* info, const void* data) {
  Note(info, data);
  static constexpr unsigned kNoted[] = {EVENT_TICK,        EVENT_CHAR,      EVENT_KEY_DOWN,
                                        EVENT_KEY_UP,      EVENT_BUTTON_DOWN, EVENT_BUTTON_UP,
                                        EVENT_MOUSE_MOVE,  EVENT_RESIZED,   EVENT_FOCUS_GAINED};
  for (unsigned id : kNoted)
    EventHandlerRegister(id, id == EVENT_KEY_DOWN ? OnKeyDown : Note, 0);
  EventHandlerRegister(EVENT_RENDER, OnRender, 0);
  EventHandlerRegister(EVENT_POSTED, OnPosted, 0);
  EventHandlerRegister(EVENT_SHUTDOWN, OnShutdown, 0);
  EventHandlerRegister(EVENT_CHECK_MISMATCH, OnMismatch, 0);
  EventTimerAdd(0.002f, OnTimer, 5);
  WinCreateInfo wi;
  wi.proc = DeviceProc;
  wi.width = 400;
  wi.height = 300;
  g_window = WinCreate(wi);
}

void OnKeyDown(const EventInfo* info, const void* data) {
  Note(info, data);
  ++g_keysDown;
}

struct EventReplay : testing::Test {
  void SetUp() override {
    // The resets below need every context of an earlier test to be gone.
    ASSERT_EQ(0u, EventSchedulerContextCount());
    EventSchedulerResetForTest();
    EventInputResetForTest();
    OsInputResetForTest();
    g_trace.clear();
    g_mismatches.clear();
    g_diverge = false;
    g_finish = false;
    g_keysDown = 0;
  }
  void TearDown() override {
    // Waits for the contexts to end first, since their thread still uses the state that is reset
    // next.
    ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
    EventSchedulerResetForTest();
    EventInputResetForTest();
    OsInputResetForTest();
  }
  // Records a session: input injected from this thread, posts from others, a
  // context timer and render checks.
  void Record(const std::u16string& file) {
    EventContext* c = EventContextCreateEx(OnCreate, EVENT_FLAG_INTERACTIVE, nullptr, 0, nullptr,
                                           file.c_str());
    ASSERT_NE(nullptr, c);
    // Input needs the window, which the context's own thread creates.
    ASSERT_TRUE(TestWaitUntil([] { return g_window.load() != nullptr; }));
    HWindow w = g_window;
    auto post = [w](uint32_t m, uint32_t wp, uint32_t lp) {
      ASSERT_TRUE(WinPostMessage(w, m, wp, intptr_t(int32_t(lp))));
    };
    post(WM_SETFOCUS, 0, 0);
    // The high word is the height and the low word the width: 400 by 300. The mouse messages pack
    // y and x the same way.
    post(WM_SIZE, SIZE_RESTORED, (300 << 16) | 400);
    post(WM_MOUSEMOVE, 0, (150 << 16) | 100);
    post(WM_LBUTTONDOWN, 0, (150 << 16) | 100);
    post(WM_KEYDOWN, 'A', 0x001E0001);
    post(WM_CHAR, 'a', 0x001E0001);
    std::vector<std::thread> posters;
    // Two threads post at once, so their order differs from run to run; the replay has to follow
    // the order that was recorded.
    for (uint32_t t = 1; t <= 2; ++t) {
      posters.emplace_back([c, t] {
        for (uint32_t i = 1; i <= 5; ++i) {
          uint8_t payload[3] = {uint8_t(i), uint8_t(t), 3};
          EXPECT_EQ(1u, EventPost(c, t, i, payload, sizeof(payload)));
        }
      });
    }
    for (std::thread& t : posters) t.join();
    // The key is released only after its press has been handled.
    ASSERT_TRUE(TestWaitUntil([] { return g_keysDown.load() == 1; }));
    post(WM_LBUTTONUP, 0, (160 << 16) | 110);
    post(WM_KEYUP, 'A', 0xC01E0001);
    post(WM_KEYDOWN, 'B', 0x00300001);
    // The finishing post goes a different way from the window input, so B has to be handled before
    // it is sent.
    ASSERT_TRUE(TestWaitUntil([] { return g_keysDown.load() == 2; }));
    EXPECT_EQ(1u, EventPost(c, 1, 99, nullptr, 0));
    // g_trace may be read once this wait is over, as nothing writes to it any more.
    ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  }
  // Leaves g_diverge and g_mismatches alone, so a test can set the first beforehand and read the
  // second afterwards.
  static void Playback(const std::u16string& file) {
    EventSchedulerResetForTest();
    EventInputResetForTest();
    OsInputResetForTest();
    g_trace.clear();
    g_finish = false;
    EventContextCreatePlayback(OnCreate, file.c_str());
    ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  }
};

// Ends every entry with a newline, so a search for "A\n" finds an entry whose query answered that
// the key is down.
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST_F(EventReplay, ASessionReplaysWithTheSameHandlerTrace) {
  std::string path = TestMakeDir("replay") + "/session.rec";
  TestWriteFile(path, "an older file, readable by all");
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
  std::u16string file = TestWidePath(path);
  Record(file);
  // A copy, because Playback clears g_trace.
  std::vector<std::string> recorded = g_trace;
  // Guards the comparison below, which two empty traces would pass as well.
  ASSERT_GT(recorded.size(), 20u);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::string text = Join(recorded);
  EXPECT_NE(std::string::npos, text.find("timer 5")) << text;
  EXPECT_NE(std::string::npos, text.find("A\n")) << text;  // a query answered during a key event

  Playback(file);
  EXPECT_EQ(text, Join(g_trace));
  EXPECT_TRUE(g_mismatches.empty());
}

TEST_F(EventReplay, ADivergingRenderGetsTheMismatchEvent) {
  std::u16string file = TestWidePath(TestMakeDir("diverge") + "/session.rec");
  Record(file);
  // Set after recording, so the file holds the true hashes and the replay reports each one plus 1.
  g_diverge = true;
  Playback(file);
  ASSERT_FALSE(g_mismatches.empty());
  EXPECT_EQ(g_mismatches[0].first + 1, g_mismatches[0].second);
}

TEST(EventReplayDeathTest, BadPlaybackFilesAreFatal) {
  std::string dir = TestMakeDir("badplayback");
  // The length is given because the build id, 1 with its low byte first, contains zero bytes that
  // would end the string early.
  TestWriteFile(dir + "/other.rec", std::string("rtve\x01\x00\x00\x00", 8));
  TestWriteFile(dir + "/short.rec", "rtv");
  TestWriteFile(dir + "/foreign.rec", "not a record file");
  EXPECT_ASSERTS(EventContextCreatePlayback(OnCreate, TestWidePath(dir + "/other.rec").c_str()),
                 "other.rec': found 1, expected 37116");
  EXPECT_ASSERTS(EventContextCreatePlayback(OnCreate, TestWidePath(dir + "/short.rec").c_str()),
                 "Invalid playback file '");
  EXPECT_ASSERTS(EventContextCreatePlayback(OnCreate, TestWidePath(dir + "/foreign.rec").c_str()),
                 "Invalid playback file '");
  EXPECT_ASSERTS(EventContextCreatePlayback(OnCreate, TestWidePath(dir + "/missing.rec").c_str()),
                 "Failed to open playback file '");
}

}  // namespace
