// The download indicator and the clock on frames of a recording graphics
// device, with recording downloads, latency, map connection and clocks.
#include "krz/ui/uidnstat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/os/addr.h"
#include "base/os/ostime.h"
#include "base/rtl/str.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/controls_testutil.h"
#include "testing/testdir.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frtip.h"
#include "engine/text/text.h"
#include "krz/const/constfmt.h"
#include "krz/mission/missioncli.h"
#include "krz/pref/prapi.h"
#include "krz/pref/prtest_util.h"

namespace {

// Runs the download indicator and the clock as real frames while the functions they read are
// replaced by lambdas over one shared record, g. A test fills fields of g, sends a tick or steps
// the frame clock, and then checks the icon child, the painted layers or the coded text. Starts
// and stops of tracking are appended to g.calls as strings, so the helpers empty that list between
// steps. SetUp replaces g with a fresh record before a test creates frames.
struct IndicatorWorld {
  uint64_t amount = 0;
  bool busy = false;
  uint32_t latency = 0, average = 0;
  uint8_t target[MISSION_TARGET_BYTES] = {};
  unsigned timeFormat = 0;
  uint64_t fileTime = 0, serverTime = 0;
  std::vector<std::string> calls;
} g;

// The entries are positional and must keep the field order of UiIndicatorCalls. The server time
// and file time lambdas have the same type, so swapping them would still compile. Lambdas without
// captures convert to the plain function pointers, which is why their state sits in the global g.
const UiIndicatorCalls kCalls{
    [](uint64_t* bytes) { *bytes = g.amount; },
    [] { return g.busy; },
    [](bool pending, bool loading) {
      // A bool prints as 0 or 1 here, so "begin 00" means neither pending nor loading screen.
      g.calls.push_back("begin " + std::to_string(pending) + std::to_string(loading));
    },
    [] { g.calls.push_back("end"); },
    [](uint32_t* last, uint32_t* average) { *last = g.latency, *average = g.average; },
    [](uint8_t* target) { std::memcpy(target, g.target, MISSION_TARGET_BYTES); },
    [] { return g.serverTime; },
    [] { return g.timeFormat; },
    [] { return g.fileTime; },
};

}  // namespace

// Takes the place of the definition in krz_ui_indicator_calls; a program that linked both would
// define the function twice.
const UiIndicatorCalls& UiIndicatorGetCalls() { return kCalls; }

namespace {

// Art is read by file id from the default archive: an empty one (a missing
// art file draws the device's placeholder texture).
HArchive s_archive = nullptr;
// The counter gives each call its own directory, so a test does not open an archive left by the
// one before it. ASSERT_NE needs a function returning void, so the handle is passed on through
// s_archive.
void OpenEmptyArchive() {
  static int s_count = 0;
  const std::string dir = TestMakeDir("uidnstat" + std::to_string(++s_count));
  unsigned error = 0;
  s_archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(s_archive, nullptr);
  FileArchiveSetDefault(s_archive);
}
// The default is cleared before the handle closes, so the default archive never names a closed
// handle.
void CloseArchive() {
  FileArchiveSetDefault(nullptr);
  HandleCloseSafe(s_archive);
  s_archive = nullptr;
}

// Sets up in the order archive, control fixture, preferences, and tears the control fixture down
// first and the archive last. The background flag lives outside the frames, so both ends put it
// back to 1.
class UiIndicators : public CtlFixture {
 protected:
  void SetUp() override {
    g = IndicatorWorld{};
    OpenEmptyArchive();
    CtlFixture::SetUp();
    PrefTestInstall();
    PrefInitialize();
    TextSetLanguage(0);
    UseStrings({u"zero"});
    UiSetBackgroundDownloadFlag(1);
  }
  void TearDown() override {
    UiSetBackgroundDownloadFlag(1);
    CtlFixture::TearDown();
    PrefShutdown();
    PrefTestCloseArchive();
    CloseArchive();
  }
  // Drops what creation recorded, so that a test's first expectation covers its first tick only.
  FrameId DnStat() {
    FrameId id = Placed("DnStat", 10, 10, 16, 16, 0, 0, UiDnStatProc);
    g.calls.clear();
    return id;
  }
  // The tick goes out as a broadcast rather than to one frame, so id is not needed.
  static void Tick(FrameId id, float dt) {
    (void)id;
    FrameMsgTick tick{dt, dt};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  }
  static bool IconShown(FrameId id) { return FrameIsShown(FrameGetChild(id, 0)); }
};

// One frame lives through all ticks of a row, so the times add up. In the second row 2.0 + 0.8 +
// 0.3 = 3.1 s without a change hides the icon. In the third the amount changes to 200 in the
// second tick, which restarts the count: 2.9 s still shows, 3.1 s hides.
TEST_F(UiIndicators, DownloadIconAndTrackingFollowTheFlagTheAmountAndTheBusyState) {
  // Each step: the flag, busy, the amount, then a tick of dt.
  struct TickCase {
    uint32_t flag;
    bool busy;
    uint64_t amount;
    float dt;
    bool shown;
    std::vector<std::string> calls;
  };
  struct Case {
    const char* name;
    std::vector<TickCase> ticks;
  } cases[] = {
      {"idle, nothing pending: never shown",
       {{1, false, 0, 0.5f, false, {}}, {1, false, 0, 10, false, {}}}},
      {"pending starts tracking and shows; 3 s after the last change it hides",
       {{1, true, 100, 0.1f, true, {"begin 00"}},
        {1, false, 100, 2.0f, true, {}},
        {1, false, 100, 0.8f, true, {}},      // 2.8 s since the change
        {1, false, 100, 0.3f, false, {"end"}}}},
      {"a change keeps it another 3 s",
       {{1, true, 100, 0.1f, true, {"begin 00"}},
        {1, false, 200, 2.9f, true, {}},
        {1, false, 200, 2.9f, true, {}},
        {1, false, 200, 0.2f, false, {"end"}}}},
      {"busy keeps it longer than 3 s",
       {{1, true, 100, 0.1f, true, {"begin 00"}},
        {1, true, 100, 5.0f, true, {}},
        {1, true, 100, 5.0f, true, {}},
        {1, false, 100, 0.1f, false, {"end"}}}},
      {"the flag cleared never shows or tracks",
       {{0, true, 100, 0.1f, false, {}}, {0, true, 200, 0.1f, false, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameId id = DnStat();
    for (size_t i = 0; i < c.ticks.size(); ++i) {
      const TickCase& t = c.ticks[i];
      UiSetBackgroundDownloadFlag(t.flag);
      g.busy = t.busy;
      g.amount = t.amount;
      Tick(id, t.dt);
      EXPECT_EQ(IconShown(id), t.shown) << "tick " << i;
      // The exchange empties the list, so a tick is compared with its own calls and not with those
      // of earlier ticks.
      EXPECT_EQ(std::exchange(g.calls, {}), t.calls) << "tick " << i;
    }
    // The frame goes before the flag is restored and the list cleared, so nothing recorded on
    // destruction reaches the next row.
    FrameDestroy(id);
    UiSetBackgroundDownloadFlag(1);
    g.calls.clear();
  }
}

// The amount stays 0 here, so the busy state alone starts the tracking. The stop is expected from
// the flag setter itself, before another tick runs.
TEST_F(UiIndicators, ClearingTheFlagWhileTrackingStopsAtOnce) {
  const FrameId id = DnStat();
  g.busy = true;
  Tick(id, 0.1f);
  EXPECT_EQ(std::exchange(g.calls, {}), (std::vector<std::string>{"begin 00"}));
  UiSetBackgroundDownloadFlag(0);
  EXPECT_EQ(std::exchange(g.calls, {}), (std::vector<std::string>{"end"}));
  // The icon goes with the next tick, without a second stop.
  Tick(id, 0.1f);
  EXPECT_FALSE(IconShown(id));
  EXPECT_TRUE(g.calls.empty());
  // Clearing the flag again with no tracking active must not record a second "end".
  UiSetBackgroundDownloadFlag(0);
  EXPECT_TRUE(g.calls.empty());
}

// The tip text built by hand: the pieces with two line breaks between them.
std::u16string Expected(const std::vector<std::pair<uint32_t, std::vector<uintptr_t>>>& pieces) {
  TextBuffer text;
  bool first = true;
  for (const auto& [id, numbers] : pieces) {
    if (!first) TextAppendInto(&text, 2), TextAppendInto(&text, 2);
    first = false;
    std::vector<uintptr_t> slots;
    // The parameter list is made of slot number and value pairs closed by 0: {249, 200} becomes 1,
    // 249, 2, 200, 0.
    for (size_t i = 0; i < numbers.size(); ++i) slots.push_back(i + 1), slots.push_back(numbers[i]);
    slots.push_back(0);
    TextAppendIntoParamsV(&text, id, unsigned(slots.size()), slots.data());
  }
  return text.Ptr();
}

// The rows sit on both sides of the limits. For the amounts, 1023999 / 1024 is 999 whole
// kilobytes, 1024000 is exactly 1000 and switches to megabytes as 1.0, and 1536000 is 1500
// kilobytes, shown as 1.5. The row {0, 5} shows that an average alone counts as a known latency.
TEST_F(UiIndicators, TipPiecesAndLatencyIcon) {
  struct Case {
    uint32_t latency, average;
    uint64_t amount;
    uint32_t icon;
    std::vector<std::pair<uint32_t, std::vector<uintptr_t>>> pieces;
  } cases[] = {
      {0, 0, 0, 3, {{47357, {7}}}},
      {0, 5, 0, 0, {{47357, {7}}, {47339, {0, 5}}}},
      {249, 200, 0, 0, {{47357, {7}}, {47339, {249, 200}}}},
      {250, 200, 0, 1, {{47357, {7}}, {47339, {250, 200}}}},
      {749, 700, 0, 1, {{47357, {7}}, {47339, {749, 700}}}},
      {750, 700, 0, 2, {{47357, {7}}, {47339, {750, 700}}}},
      {0, 0, 1536000, 3, {{47357, {7}}, {47337, {1, 5}}}},
      {0, 0, 1023999, 3, {{47357, {7}}, {47336, {999}}}},
      {0, 0, 1024000, 3, {{47357, {7}}, {47337, {1, 0}}}},
      {300, 280, 2048, 1, {{47357, {7}}, {47339, {300, 280}}, {47336, {2}}}},
  };
  const uint8_t none[MISSION_TARGET_BYTES] = {};
  for (const Case& c : cases) {
    TextBuffer text;
    // 99 is no icon number, so a builder that failed to write the icon would be noticed.
    uint32_t icon = 99;
    EXPECT_TRUE(UiDnStatBuildTip(&text, 7, c.latency, c.average, none, c.amount, &icon));
    EXPECT_EQ(icon, c.icon) << c.latency << " " << c.average;
    EXPECT_EQ(std::u16string(text.Ptr()), Expected(c.pieces)) << c.latency << " " << c.amount;
    TextRecycleBuffers();
  }
}

TEST_F(UiIndicators, TipNamesThePendingMapServer) {
  uint8_t target[MISSION_TARGET_BYTES] = {};
  NetAddress address{};
  ASSERT_TRUE(AddrFromString(&address, u"10.1.2.3:6112", 0));
  // The target is raw bytes with the NetAddress at its front; the rest stays zero.
  std::memcpy(target, &address, sizeof(address));
  TextBuffer text;
  uint32_t icon = 0;
  UiDnStatBuildTip(&text, 60, 0, 0, target, 0, &icon);
  TextBuffer expected;
  TextAppendIntoParams(&expected, 47357, 1, 60, 0);
  TextAppendInto(&expected, 2), TextAppendInto(&expected, 2);
  TextAppendIntoParams(&expected, 47338, 7, static_cast<const wchar*>(u"10.1.2.3:6112"), 0);
  EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(expected.Ptr()));
}

TEST_F(UiIndicators, TimerReadsThePingAndTheTipFollows) {
  const FrameId id = DnStat();
  g.latency = 400;
  g.average = 380;
  // 400 and 380 ms fall in the middle band, icon 1. With both at 0 no latency is known, and the
  // frame is expected to paint no layer at all.
  Step(1.0f);
  // The icon changed: the frame paints latency icon 1 over its rect.
  EXPECT_EQ(LayerCount(id, 0), 1u);
  g.latency = 0, g.average = 0;
  Step(1.0f);
  EXPECT_EQ(LayerCount(id, 0), 0u);
}

// The clock's text child.
std::u16string ClockText(FrameId clock) {
  TArray<wchar> coded;
  CtlTextGetCodedText(FrameGetChild(clock, 0), &coded);
  // With no text set the array is empty, and Data() must not be read as a string.
  return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
}

TEST_F(UiIndicators, ClockFormatFlagsAndPreference) {
  // File times count units of 100 ns, so the server time is 36 s ahead of the local one. That
  // crosses a minute, so even "HH:mm" tells them apart.
  constexpr uint64_t kLocal = 133000000000000000ull, kServer = 133000000360000000ull;
  g.fileTime = kLocal;
  g.serverTime = kServer;
  struct Case {
    const char* picture;
    uint32_t pref;
    bool shown;
    uint64_t time;
    unsigned flags;
  } cases[] = {
      {"HH:mm", 1, true, kLocal, CONST_CLOCK_TWO_DIGIT_HOUR | CONST_CLOCK_24_HOUR},
      {"hh:mm tt", 1, true, kLocal, CONST_CLOCK_TWO_DIGIT_HOUR | CONST_CLOCK_AM_PM},
      {"h:mm t", 1, true, kLocal, CONST_CLOCK_AM_PM},
      {"HH:mm", 2, true, kServer,
       CONST_CLOCK_TWO_DIGIT_HOUR | CONST_CLOCK_24_HOUR | CONST_CLOCK_UNIVERSAL},
      {"HH:mm", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture + std::string(" pref ") + std::to_string(c.pref));
    g.timeFormat = OsTimeFormatFlagsFromPicture(c.picture);
    PrefSetValue(UI_PREF_CLOCK, c.pref);
    const FrameId clock = Placed("Clock", 10, 10, 100, 20, 0, 0, UiClockOuterProc);
    // The text stays empty until the timer first runs, which the one-second step below brings
    // about.
    EXPECT_EQ(ClockText(clock), u"");
    Step(1.0f);
    const FrameId text = FrameGetChild(clock, 0);
    EXPECT_EQ(FrameIsShown(text), c.shown);
    if (c.shown) {
      EXPECT_EQ(ClockText(clock), std::u16string(ConstTimeFormatClock(c.time, c.flags)));
    }
    FrameDestroy(clock);
  }
}

TEST_F(UiIndicators, ClockPreferenceNoticeRefreshesAtOnce) {
  // 7200 s in units of 100 ns, two hours, so the shown hour must change.
  constexpr uint64_t kFirst = 133000000000000000ull, kLater = 133000000000000000ull + 7200'0000000ull;
  g.fileTime = kFirst;
  g.timeFormat = OsTimeFormatFlagsFromPicture("HH:mm");
  PrefSetValue(UI_PREF_CLOCK, 0);
  const FrameId clock = Placed("Clock", 10, 10, 100, 20, 0, 0, UiClockOuterProc);
  Step(1.0f);
  EXPECT_FALSE(FrameIsShown(FrameGetChild(clock, 0)));
  // Setting the preference sends its notice: the clock shows without waiting.
  PrefSetValue(UI_PREF_CLOCK, 1);
  // No time passes in this step, so a refresh can only come from the notice.
  Step(0.0f);
  EXPECT_TRUE(FrameIsShown(FrameGetChild(clock, 0)));
  const std::u16string first = ClockText(clock);
  EXPECT_EQ(first, std::u16string(ConstTimeFormatClock(kFirst, 0x5)));
  // Another preference's notice leaves the timer alone.
  g.fileTime = kLater;
  PrefNotice other{39, 1};
  CMsg::Broadcast(PREF_MSG_VALUE, &other, nullptr);
  // g.fileTime is already two hours on, so an unchanged text proves that the notice for preference
  // 39 caused no refresh.
  Step(0.5f);
  EXPECT_EQ(ClockText(clock), first);
  // The preference already holds 1; the notice by itself, without a change of value, must refresh
  // the clock.
  PrefNotice notice{UI_PREF_CLOCK, 1};
  CMsg::Broadcast(PREF_MSG_VALUE, &notice, nullptr);
  Step(0.0f);
  EXPECT_EQ(ClockText(clock), std::u16string(ConstTimeFormatClock(kLater, 0x5)));
}

}  // namespace
