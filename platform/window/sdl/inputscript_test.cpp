// The input script: its lines become timed SDL events (a table, no display),
// and under SDL's offscreen driver a script file named by KRZ_INPUT_SCRIPT
// reaches the input queue as real input does, and nothing without it.
#include "platform/window/sdl/inputscript.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/os/osinput.h"
#include "base/os/oswindow.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"
#include "testing/testdir.h"

namespace {

// One event cut down to what the tables compare. Fields that an event type does not use stay zero
// or empty, so a stray value in one of them shows up as a difference.
struct Got {
  uint64_t at;  // the first time Next handed it out
  uint32_t type;
  uint32_t code;  // scan code or button
  int32_t x, y;
  std::string text;
  uint32_t clicks = 0;  // the buttons' count in a quick series
  bool operator==(const Got&) const = default;
};
// Lets a failed comparison print its events readably; the type is in hex, as SDL's event numbers
// are usually written, and the stream is set back to decimal for the rest.
std::ostream& operator<<(std::ostream& o, const Got& g) {
  return o << "{" << g.at << ", 0x" << std::hex << g.type << std::dec << ", " << g.code << ", "
           << g.x << ", " << g.y << ", \"" << g.text << "\", " << g.clicks << "}";
}

// Every event the script hands out between from and to, stepping a
// millisecond at a time.
std::vector<Got> Drain(InputScript& script, uint64_t from, uint64_t to, uint32_t window = 7) {
  std::vector<Got> got;
  SDL_Event e;
  // Next hands an event out as soon as now reaches its due time, so with steps of one millisecond
  // the recorded time is the due time itself. This holds only for events due at from or later;
  // earlier ones are all recorded at from.
  for (uint64_t now = from; now <= to; ++now) {
    // Several events can share a millisecond, such as a key press and its text, so each step
    // empties all that are due and keeps their order.
    while (script.Next(now, window, &e)) {
      Got g{now, e.type, 0, 0, 0, {}};
      switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          // Checks that would be the same for every event of a type (window, key code, pressed or
          // released) are made here, so the tables list only what differs.
          EXPECT_EQ(e.key.windowID, window);
          EXPECT_EQ(e.key.keysym.sym, SDL_GetKeyFromScancode(e.key.keysym.scancode));
          EXPECT_EQ(e.key.state, e.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED);
          g.code = e.key.keysym.scancode;
          break;
        case SDL_TEXTINPUT:
          EXPECT_EQ(e.text.windowID, window);
          g.text = e.text.text;
          break;
        case SDL_MOUSEMOTION:
          EXPECT_EQ(e.motion.windowID, window);
          g.x = e.motion.x;
          g.y = e.motion.y;
          break;
        case SDL_WINDOWEVENT:
          EXPECT_EQ(e.window.windowID, window);
          g.code = e.window.event;
          break;
        // Any type not named above is read as a mouse button, matching the default branch of
        // InputScript::Next.
        default:
          EXPECT_EQ(e.button.windowID, window);
          EXPECT_EQ(e.button.state, e.type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED);
          g.clicks = e.button.clicks;
          g.code = e.button.button;
          g.x = e.button.x;
          g.y = e.button.y;
          break;
      }
      got.push_back(g);
    }
  }
  return got;
}

// Passes the length explicitly, so the string goes in as it is, with or without a newline at its
// end.
void Feed(InputScript& script, const std::string& text, uint64_t now) {
  script.Feed(text.data(), text.size(), now);
}

// The tables write their times in terms of G, so they follow a change of the gap; G / 2 is the
// release of a typed key.
constexpr uint64_t G = InputScript::kGapMs;

// Every case is read at 1000 by a new script, whose cursor is still 0, so the first event of its
// first accepted line is due at exactly 1000. Later times add up the gaps: in the walk, "down W"
// moves the cursor to 1040, the wait to 1740, and the release comes there.
TEST(InputScript, LinesBecomeTimedEvents) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<Got> want;
  } cases[] = {
      {"a key", "key Return\n",
       {{1000, SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, 0, ""},
        {1000 + G, SDL_KEYUP, SDL_SCANCODE_RETURN, 0, 0, ""}}},
      {"a name with a blank, held and released",
       "down Left Shift\nkey PrintScreen\nup Left Shift\n",
       {{1000, SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, 0, 0, ""},
        {1000 + G, SDL_KEYDOWN, SDL_SCANCODE_PRINTSCREEN, 0, 0, ""},
        {1000 + 2 * G, SDL_KEYUP, SDL_SCANCODE_PRINTSCREEN, 0, 0, ""},
        {1000 + 3 * G, SDL_KEYUP, SDL_SCANCODE_LSHIFT, 0, 0, ""}}},
      {"a walk: held for a while", "down W\nwait 700\nup W\n",
       {{1000, SDL_KEYDOWN, SDL_SCANCODE_W, 0, 0, ""},
        {1000 + G + 700, SDL_KEYUP, SDL_SCANCODE_W, 0, 0, ""}}},
      {"text as a keyboard types it: keys with their text, Shift where needed, others as "
       "text alone",
       "text aB \xC3\xA9\n",
       {{1000, SDL_KEYDOWN, SDL_SCANCODE_A, 0, 0, ""},
        {1000, SDL_TEXTINPUT, 0, 0, 0, "a"},
        {1000 + G / 2, SDL_KEYUP, SDL_SCANCODE_A, 0, 0, ""},
        {1000 + G, SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, 0, 0, ""},
        {1000 + G, SDL_KEYDOWN, SDL_SCANCODE_B, 0, 0, ""},
        {1000 + G, SDL_TEXTINPUT, 0, 0, 0, "B"},
        {1000 + G + G / 2, SDL_KEYUP, SDL_SCANCODE_B, 0, 0, ""},
        {1000 + G + G / 2, SDL_KEYUP, SDL_SCANCODE_LSHIFT, 0, 0, ""},
        {1000 + 2 * G, SDL_KEYDOWN, SDL_SCANCODE_SPACE, 0, 0, ""},
        {1000 + 2 * G, SDL_TEXTINPUT, 0, 0, 0, " "},
        {1000 + 2 * G + G / 2, SDL_KEYUP, SDL_SCANCODE_SPACE, 0, 0, ""},
        {1000 + 3 * G, SDL_TEXTINPUT, 0, 0, 0, "\xC3\xA9"}}},
      {"an address: symbols on shifted and plain keys", "text @.\n",
       {{1000, SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, 0, 0, ""},
        {1000, SDL_KEYDOWN, SDL_SCANCODE_2, 0, 0, ""},
        {1000, SDL_TEXTINPUT, 0, 0, 0, "@"},
        {1000 + G / 2, SDL_KEYUP, SDL_SCANCODE_2, 0, 0, ""},
        {1000 + G / 2, SDL_KEYUP, SDL_SCANCODE_LSHIFT, 0, 0, ""},
        {1000 + G, SDL_KEYDOWN, SDL_SCANCODE_PERIOD, 0, 0, ""},
        {1000 + G, SDL_TEXTINPUT, 0, 0, 0, "."},
        {1000 + G + G / 2, SDL_KEYUP, SDL_SCANCODE_PERIOD, 0, 0, ""}}},
      {"a click, the left button by default", "click 10 -20\n",
       {{1000, SDL_MOUSEMOTION, 0, 10, -20, ""},
        {1000 + G, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, -20, "", 1},
        {1000 + 2 * G, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, -20, "", 1}}},
      {"a right click, then a move", "click 5 6 right\nmove 7 8\n",
       {{1000, SDL_MOUSEMOTION, 0, 5, 6, ""},
        {1000 + G, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 6, "", 1},
        {1000 + 2 * G, SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 5, 6, "", 1},
        {1000 + 3 * G, SDL_MOUSEMOTION, 0, 7, 8, ""}}},
      // As SDL reports a quick series: each press and its release carry the
      // press's place in it, so the second press is the double click.
      {"a double click, then a key", "click 3 4 2\nkey A\n",
       {{1000, SDL_MOUSEMOTION, 0, 3, 4, ""},
        {1000 + G, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 4, "", 1},
        {1000 + 2 * G, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 3, 4, "", 1},
        {1000 + 3 * G, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 4, "", 2},
        {1000 + 4 * G, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 3, 4, "", 2},
        {1000 + 5 * G, SDL_KEYDOWN, SDL_SCANCODE_A, 0, 0, ""},
        {1000 + 6 * G, SDL_KEYUP, SDL_SCANCODE_A, 0, 0, ""}}},
      {"a triple click of the middle button", "click 1 2 middle 3\n",
       {{1000, SDL_MOUSEMOTION, 0, 1, 2, ""},
        {1000 + G, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 2, "", 1},
        {1000 + 2 * G, SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 2, "", 1},
        {1000 + 3 * G, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 2, "", 2},
        {1000 + 4 * G, SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 2, "", 2},
        {1000 + 5 * G, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 2, "", 3},
        {1000 + 6 * G, SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 2, "", 3}}},
      {"the close button", "close\nkey A\n",
       {{1000, SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE, 0, 0, ""},
        {1000 + G, SDL_KEYDOWN, SDL_SCANCODE_A, 0, 0, ""},
        {1000 + 2 * G, SDL_KEYUP, SDL_SCANCODE_A, 0, 0, ""}}},
      {"comments, blank lines and carriage returns", "# a comment\n\n  \r\nkey A\r\n",
       {{1000, SDL_KEYDOWN, SDL_SCANCODE_A, 0, 0, ""},
        {1000 + G, SDL_KEYUP, SDL_SCANCODE_A, 0, 0, ""}}},
      {"refused lines are skipped, the rest goes on",
       "jump 1\nkey NoSuchKey\nkey\nclick 1\nclick 1 2 thumb\nclick 1 2 0\nclick 1 2 10\n"
       "click 1 2 left -1\nclick 1 2 2 left\nclick 1 2 right 2 2\nmove 1 2 3\nwait\n"
       "wait -5\nwait 1x\ntext\nclose now\nkey B\n",
       {{1000, SDL_KEYDOWN, SDL_SCANCODE_B, 0, 0, ""},
        {1000 + G, SDL_KEYUP, SDL_SCANCODE_B, 0, 0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A script of its own for each case: the cursor and the waiting events of one case would
    // otherwise shift the times of the next.
    InputScript script;
    Feed(script, c.script, 1000);
    // Starts 10 ms before the reading, so an event due too early would be recorded before 1000 and
    // fail the comparison. The latest event in the table is due at 1740, well before 3000.
    EXPECT_EQ(Drain(script, 990, 3000), c.want);
    // Catches events due after 3000, which Drain would not have seen.
    EXPECT_EQ(script.Waiting(), 0u);
  }
}

TEST(InputScript, RefusedLinesAreCounted) {
  InputScript script;
  // Six lines are refused: an unknown command, an unknown key, a click without Y, a text without
  // text, a wait with two numbers, and 5000 bytes against the limit of 4096. The key after them
  // still makes its press and release, the two events waiting.
  Feed(script, "jump 1\nkey NoSuchKey\nclick 1\ntext\nwait 2 3\n" + std::string(5000, 'x') +
                   "\nkey B\n",
       0);
  EXPECT_EQ(script.Refused(), 6u);
  EXPECT_EQ(script.Waiting(), 2u);
}

// Lines are read when whole, in whatever pieces the file grows; a line
// counts from the time it was read, never before the end of the line before.
TEST(InputScript, LinesAreReadWhenWholeAndCountFromTheirReading) {
  InputScript script;
  // The command is split in the middle of a word and its newline comes only at 200. Until then
  // nothing may be queued, and the line counts from 200, not from 100 when its first bytes came.
  Feed(script, "ke", 100);
  Feed(script, "y A", 150);
  EXPECT_EQ(script.Waiting(), 0u);
  // This piece ends one line, holds a whole one and begins a third. Both keys are read at 200, but
  // B starts when A's line is over, at 280; the "te" waits in the script for its other half.
  Feed(script, "\nkey B\nte", 200);
  EXPECT_EQ(Drain(script, 0, 400),
            (std::vector<Got>{{200, SDL_KEYDOWN, SDL_SCANCODE_A, 0, 0, ""},
                              {200 + G, SDL_KEYUP, SDL_SCANCODE_A, 0, 0, ""},
                              {200 + 2 * G, SDL_KEYDOWN, SDL_SCANCODE_B, 0, 0, ""},
                              {200 + 3 * G, SDL_KEYUP, SDL_SCANCODE_B, 0, 0, ""}}));
  // The cursor was left at 360, long past by 5000, so the text is due at its reading and not right
  // after the keys.
  Feed(script, "xt \xC3\xA9\n", 5000);
  EXPECT_EQ(Drain(script, 4990, 5010),
            (std::vector<Got>{{5000, SDL_TEXTINPUT, 0, 0, 0, "\xC3\xA9"}}));
}

// SDL's text events hold 31 bytes: longer text is cut between characters.
TEST(InputScript, LongTextIsCutBetweenCharacters) {
  std::string accented;
  // Two bytes for each character, so a cut at 31 would fall inside one. The script moves back to
  // 30, which gives pieces of 30, 30 and 20 bytes.
  for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";  // 80 bytes
  InputScript script;
  Feed(script, "text " + accented + "\n", 0);
  // The pieces are a gap apart, at 0, 40 and 80, so 200 is late enough for all of them.
  std::vector<Got> got = Drain(script, 0, 200);
  // An ASSERT, because the lines below index the vector and must not run when a piece is missing.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, accented.substr(0, 30));
  EXPECT_EQ(got[1].text, accented.substr(30, 30));
  EXPECT_EQ(got[2].text, accented.substr(60));
}

// No window yet: the events wait for one.
TEST(InputScript, EventsWaitForAWindow) {
  InputScript script;
  Feed(script, "key A\n", 0);
  SDL_Event e;
  // Both events are long due at 1000, so only the window number 0 can hold them back.
  EXPECT_FALSE(script.Next(1000, 0, &e));
  EXPECT_EQ(script.Waiting(), 2u);
  // Once a window is given, both overdue events come out in the same millisecond, addressed to
  // that window: Drain checks the number 3 on each.
  EXPECT_EQ(Drain(script, 1000, 1000, 3).size(), 2u);
}

// --- the real back end

intptr_t DeviceProc(HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) {
  // Creation and destruction are answered here, so they do not enter the input queue. Other
  // messages are offered to the queue first, and only what it does not take gets the default
  // handling.
  if (m == WM_CREATE || m == WM_DESTROY) return 0;
  if (OsInputPostMsg(w, m, uint32_t(wp), int32_t(lp))) return 0;
  return WinDefWindowProc(w, m, wp, lp);
}

// The part of an engine input record the test compares. Key and character records leave x, y and
// flags at zero; Pump fills them for buttons only.
struct Seen {
  int32_t type;
  uint32_t code;
  int32_t x, y;
  uint32_t flags = 0;  // a button press: 1 the double click
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << "{" << s.type << ", " << s.code << ", " << s.x << ", " << s.y << ", " << s.flags
           << "}";
}

// Runs the whole path: the script's SDL events, their translation by the back end, the window
// procedure and the input queue. Each test begins and ends with the variable unset and the window
// layer and input queue reset, since that state belongs to the process.
struct InputScriptOffscreen : testing::Test {
  void SetUp() override {
    // The variable may be set in the environment the tests are started from; a script would then
    // put its own events among the expected ones.
    unsetenv("KRZ_INPUT_SCRIPT");
    WinSoftReset();
    OsInputResetForTest();
    ASSERT_EQ(0u, WinCount());
    // Must come before the first window is created: the back end reads this choice when it starts
    // SDL, which happens in its Create.
    WinSdlUseOffscreen();
    WinSdlInstall();
  }
  void TearDown() override {
    unsetenv("KRZ_INPUT_SCRIPT");
    OsInputResetForTest();
    WinSetBackend(nullptr);
    WinSoftReset();
  }
  // The engine input records of the keys, characters and buttons pumped
  // within ms.
  std::vector<Seen> Pump(size_t want, unsigned ms = 5000) {
    std::vector<Seen> seen;
    TestWaitUntil(
        [&] {
          bool quit = false;
          // Window messages first: handling them runs DeviceProc, which fills the input queue that
          // the next loop empties.
          while (OsInputPumpMessage(&quit)) {
          }
          OsMsg m{};
          while (OsInputGetMsg(&m)) {
            if (m.type == OS_INPUT_KEY_DOWN || m.type == OS_INPUT_KEY_UP ||
                m.type == OS_INPUT_CHAR)
              seen.push_back({m.type, m.code, 0, 0});
            if (m.type == OS_INPUT_BUTTON_DOWN || m.type == OS_INPUT_BUTTON_UP)
              seen.push_back({m.type, m.code, m.x, m.y, m.flags});
          }
          // A round can bring in more than want, and the extra records are kept, so they make the
          // caller's comparison fail. When nothing is expected, callers ask for one record with a
          // short time limit.
          return seen.size() >= want;
        },
        ms);
    return seen;
  }
};

TEST_F(InputScriptOffscreen, AScriptFileDrivesTheWindowAndNothingWithoutIt) {
  WinCreateInfo info;
  info.proc = DeviceProc;
  info.title = u"Test";
  info.width = 200;
  info.height = 100;
  HWindow w = WinCreate(info);
  ASSERT_NE(nullptr, w);
  const std::string path = TestMakeDir("inputscript") + "/input.txt";
  // Written before the variable is set, so the first Pump shows that the file alone does nothing.
  // Its lines are read from the start once the variable names it.
  TestWriteFile(path, "key Q\ntext q\n");

  // Without the variable the file is not read.
  EXPECT_EQ(Pump(1, 300), std::vector<Seen>{});

  // The back end looks the variable up at each poll, so setting it now takes effect without a new
  // window or a restart.
  setenv("KRZ_INPUT_SCRIPT", path.c_str(), 1);
  // Typed text: the key and one character.
  const std::vector<Seen> first = {{OS_INPUT_KEY_DOWN, 81, 0, 0}, {OS_INPUT_KEY_UP, 81, 0, 0},
                                   {OS_INPUT_KEY_DOWN, 81, 0, 0}, {OS_INPUT_CHAR, 'q', 0, 0},
                                   {OS_INPUT_KEY_UP, 81, 0, 0}};
  // "key Q" gives a press and a release but no character, as it makes no SDL text event; "text q"
  // gives the same key with the character between the two.
  EXPECT_EQ(Pump(first.size()), first);

  // The file grows: only the new lines are read.
  {
    // Appending keeps the same file, so the descriptor the pump holds sees the growth and goes on
    // from its offset. The earlier lines would show up as extra key records if they were read
    // again.
    std::ofstream out(path, std::ios::app);
    out << "click 30 40\nclick 50 60 2\n";
  }
  // A click, then a double click: its second press reaches the engine as the
  // double click.
  const std::vector<Seen> clicks = {
      {OS_INPUT_BUTTON_DOWN, 0, 30, 40, 0}, {OS_INPUT_BUTTON_UP, 0, 30, 40, 0},
      {OS_INPUT_BUTTON_DOWN, 0, 50, 60, 0}, {OS_INPUT_BUTTON_UP, 0, 50, 60, 0},
      {OS_INPUT_BUTTON_DOWN, 0, 50, 60, 1}, {OS_INPUT_BUTTON_UP, 0, 50, 60, 0}};
  // The single click before does not count towards the next series: the first press at 50, 60
  // carries count 1 and arrives without the double-click flag, the second carries 2 and has it.
  EXPECT_EQ(Pump(clicks.size()), clicks);

  // The variable gone: lines written later stay unread.
  unsetenv("KRZ_INPUT_SCRIPT");
  {
    std::ofstream out(path, std::ios::app);
    out << "key Q\n";
  }
  // With the variable unset the pump returns before it reads, although its descriptor is still
  // open, so the appended key stays in the file.
  EXPECT_EQ(Pump(1, 300), std::vector<Seen>{});
  WinReleaseCapture();
  EXPECT_TRUE(WinDestroy(w));
}

}  // namespace
