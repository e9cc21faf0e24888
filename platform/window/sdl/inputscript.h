// The input script: a test's way to drive the real program. With the
// environment variable KRZ_INPUT_SCRIPT naming a file, the SDL back end
// follows that file as it grows and, at each pump, hands the SDL events its
// due lines make to SDL's own queue, so they take the whole road real input
// takes (SDL event, window message, input queue, engine event). Without the
// variable nothing here runs.
//
// One command a line (words separated by blanks; `#` starts a comment line):
//   key NAME         press and release a key (NAME: SDL's scan code name,
//                    e.g. "Return", "Tab", "W", "PrintScreen", "Left Shift")
//   down NAME        hold a key
//   up NAME          release a held key
//   text TEXT        type the rest of the line (UTF-8): a character of a US
//                    key as its key press (with Shift where needed) and a text
//                    event, as SDL reports typing; others as text events
//   move X Y         move the pointer to (X, Y) in window points
//   click X Y [BTN] [N]
//                    move there, press and release BTN (left, middle, right;
//                    left when not given) N times (1 to 9, 1 when not given):
//                    a double click is N 2, each press and release carrying
//                    its count as SDL reports a quick series (1, then 2, ...)
//   close            ask the window to close (its close button)
//   wait MS          the lines after it are due MS milliseconds later
// A key press and release, and a button press and release, are kGapMs apart,
// and the next line comes kGapMs after the release. A line that is not
// understood is logged once and skipped; lines are read only when whole (their
// newline written).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

union SDL_Event;

class InputScript {
 public:
  static constexpr uint64_t kGapMs = 40;

  // Takes more of the script's text (lines may arrive in any pieces); now is
  // the time in milliseconds the lines read count from.
  void Feed(const char* text, size_t bytes, uint64_t nowMs);
  // Moves the next due event (at now) into *event, addressed to the SDL
  // window windowId; false when none is due.
  bool Next(uint64_t nowMs, uint32_t windowId, SDL_Event* event);
  // Events read and not yet handed out.
  size_t Waiting() const { return m_events.size(); }
  // Lines refused so far.
  unsigned Refused() const { return m_refused; }

 private:
  struct Due {
    uint64_t at;
    uint32_t type;  // SDL event type
    uint32_t code;  // scan code or button
    int32_t x, y;
    uint8_t clicks;  // the buttons: the press's place in a quick series (1, 2, ...)
    std::string text;  // SDL_TEXTINPUT: at most 31 bytes
  };
  void Line(const std::string& line, uint64_t nowMs);
  void Push(uint64_t at, uint32_t type, uint32_t code, int32_t x, int32_t y,
            std::string text = std::string(), uint8_t clicks = 1);

  std::string m_partial;   // text after the last newline
  std::deque<Due> m_events;
  uint64_t m_cursor = 0;   // when the next line's first event is due (at least)
  unsigned m_lineNumber = 0;
  unsigned m_refused = 0;
};

// The back end's use: reads what the file named by KRZ_INPUT_SCRIPT gained
// since the last call and pushes the due events to SDL's queue for the window
// windowId (nothing while windowId is 0: the events wait). Inert without the
// variable; a file that cannot be opened is logged once.
void InputScriptPump(uint32_t windowId);
