// The input script: lines of a file a test writes become SDL events on SDL's
// own queue (see inputscript.h).
#include "platform/window/sdl/inputscript.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "base/rtl/log.h"

namespace {

// The longest line kept; a longer one is refused whole.
constexpr size_t kMaxLine = 4096;

// Nine characters at most, sign included, so the result runs from -99999999 to 999999999 and
// strtol's value fits int32_t without an overflow check. A plus sign, a lone minus or a trailing
// letter ("1x") fails, and *value is written only on success.
bool ParseInt(const std::string& word, int32_t* value) {
  if (word.empty() || word.size() > 9) return false;
  size_t at = word[0] == '-' ? 1 : 0;
  if (at == word.size()) return false;
  for (size_t i = at; i < word.size(); ++i)
    if (word[i] < '0' || word[i] > '9') return false;
  *value = int32_t(strtol(word.c_str(), nullptr, 10));
  return true;
}

// The rest of the line after the command word and one blank.
std::string Rest(const std::string& line, const std::string& command) {
  // The command is the line's first word, so find stops at it and not at a later repeat, as in
  // "text text". The loop then passes over all the blanks that follow: TEXT cannot start with a
  // space or tab, but blanks at its end are kept.
  size_t at = line.find(command) + command.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return line.substr(at);
}

// The key of a printable ASCII character on a US keyboard (shift: with
// Shift held); unknown for anything else.
SDL_Scancode UsKey(char c, bool* shift) {
  *shift = false;
  if (c >= 'a' && c <= 'z') return SDL_Scancode(SDL_SCANCODE_A + (c - 'a'));
  if (c >= 'A' && c <= 'Z') {
    *shift = true;
    return SDL_Scancode(SDL_SCANCODE_A + (c - 'A'));
  }
  if (c >= '1' && c <= '9') return SDL_Scancode(SDL_SCANCODE_1 + (c - '1'));
  // Zero stands apart because its key follows 9 in SDL's numbering, while its character comes
  // before '1' in ASCII.
  if (c == '0') return SDL_SCANCODE_0;
  if (c == ' ') return SDL_SCANCODE_SPACE;
  // In the order of the keys 1 to 9, then 0: '@' is at index 1 and gives the 2 key, ')' at index 9
  // gives the 0 key.
  static const char kShiftedDigits[] = "!@#$%^&*()";
  for (int i = 0; i < 10; ++i)
    if (c == kShiftedDigits[i]) {
      *shift = true;
      return SDL_Scancode(SDL_SCANCODE_1 + i);
    }
  static const struct {
    char plain, shifted;
    SDL_Scancode key;
  } kSymbols[] = {{'-', '_', SDL_SCANCODE_MINUS},        {'=', '+', SDL_SCANCODE_EQUALS},
                  {'[', '{', SDL_SCANCODE_LEFTBRACKET},  {']', '}', SDL_SCANCODE_RIGHTBRACKET},
                  {'\\', '|', SDL_SCANCODE_BACKSLASH},   {';', ':', SDL_SCANCODE_SEMICOLON},
                  {'\'', '"', SDL_SCANCODE_APOSTROPHE}, {'`', '~', SDL_SCANCODE_GRAVE},
                  {',', '<', SDL_SCANCODE_COMMA},        {'.', '>', SDL_SCANCODE_PERIOD},
                  {'/', '?', SDL_SCANCODE_SLASH}};
  for (const auto& k : kSymbols) {
    if (c == k.plain) return k.key;
    if (c == k.shifted) {
      *shift = true;
      return k.key;
    }
  }
  return SDL_SCANCODE_UNKNOWN;
}

}  // namespace

// Next looks only at the front of the queue, so callers must push in order of due time; an early
// event behind a late one would be held back.
void InputScript::Push(uint64_t at, uint32_t type, uint32_t code, int32_t x, int32_t y,
                       std::string text, uint8_t clicks) {
  // The braces follow the field order of Due, where clicks comes before text, the reverse of the
  // parameters here.
  m_events.push_back({at, type, code, x, y, clicks, std::move(text)});
}

void InputScript::Feed(const char* text, size_t bytes, uint64_t nowMs) {
  for (size_t i = 0; i < bytes; ++i) {
    if (text[i] != '\n') {
      // One byte past the limit may be stored: it marks the line as too long while memory stays
      // bounded however long the line runs. It also lets a line of exactly 4096 bytes keep its
      // carriage return until that is dropped below.
      if (m_partial.size() <= kMaxLine) m_partial += text[i];
      continue;
    }
    std::string line;
    // The swap empties m_partial at once, so the next line starts fresh even when this one is
    // refused.
    line.swap(m_partial);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank, comment and refused lines count too, so the number in a log message matches the line
    // in the file.
    ++m_lineNumber;
    if (line.size() > kMaxLine) {
      ++m_refused;
      LogMsgA(2, "Input script: line %u is longer than %u bytes; skipped", m_lineNumber,
              unsigned(kMaxLine));
      continue;
    }
    Line(line, nowMs);
  }
}

void InputScript::Line(const std::string& line, uint64_t nowMs) {
  std::istringstream words(line);
  std::string command;
  if (!(words >> command) || command[0] == '#') return;
  // A line starts when the one before has finished or when it is read, whichever is later. With
  // the cursor at 280 and now at 200 it starts at 280; with now at 5000 it starts at 5000.
  const uint64_t base = std::max(m_cursor, nowMs);
  auto refuse = [&](const char* why) {
    ++m_refused;
    LogMsgA(2, "Input script: line %u (%s) %s; skipped", m_lineNumber, line.c_str(), why);
  };
  if (command == "key" || command == "down" || command == "up") {
    // The name is the whole rest of the line, not one word, because SDL's names may hold blanks
    // ("Left Shift").
    const std::string name = Rest(line, command);
    const SDL_Scancode code = SDL_GetScancodeFromName(name.c_str());
    if (name.empty() || code == SDL_SCANCODE_UNKNOWN) return refuse("names no key");
    if (command != "up") Push(base, SDL_KEYDOWN, code, 0, 0);
    if (command == "key") {
      Push(base + kGapMs, SDL_KEYUP, code, 0, 0);
      // With base 1000: press at 1000, release at 1040, next line from 1080. A lone "down" or "up"
      // makes one event and takes one gap.
      m_cursor = base + 2 * kGapMs;
    } else {
      if (command == "up") Push(base, SDL_KEYUP, code, 0, 0);
      m_cursor = base + kGapMs;
    }
    return;
  }
  if (command == "text") {
    const std::string text = Rest(line, command);
    if (text.empty()) return refuse("has no text");
    // As a keyboard types: a character of a US key comes with its key's press
    // (Shift held where it needs it) and a text event, so the window layer
    // takes whichever its text-input state reads; other characters come as
    // text alone (an input method's), SDL's events holding 31 bytes.
    uint64_t at = base;
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      bool shift = false;
      const SDL_Scancode key = UsKey(c, &shift);
      if (key != SDL_SCANCODE_UNKNOWN) {
        if (shift) Push(at, SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, 0, 0);
        Push(at, SDL_KEYDOWN, key, 0, 0);
        Push(at, SDL_TEXTINPUT, 0, 0, 0, std::string(1, c));
        // Released half a gap after its press, 20 ms, and so before the next character's press at
        // 40 ms: "aa" makes two separate presses. Shift goes down before the key and comes up
        // after it, so it is held for the whole stroke.
        Push(at + kGapMs / 2, SDL_KEYUP, key, 0, 0);
        if (shift) Push(at + kGapMs / 2, SDL_KEYUP, SDL_SCANCODE_LSHIFT, 0, 0);
        at += kGapMs;
        ++i;
        continue;
      }
      // Gathers the characters without a US key into a chunk of at most 31 bytes. If the limit
      // falls inside a UTF-8 character, end moves back to that character's first byte: for
      // two-byte characters 31 becomes 30.
      size_t end = i;
      while (end < text.size() && end - i < 31 && UsKey(text[end], &shift) == SDL_SCANCODE_UNKNOWN)
        ++end;
      while (end < text.size() && end > i && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
      // Moving back reached the start, so there is no character boundary to cut at; going on with
      // an empty chunk would loop without end.
      if (end == i) return refuse("is not UTF-8");
      Push(at, SDL_TEXTINPUT, 0, 0, 0, text.substr(i, end - i));
      at += kGapMs;
      i = end;
    }
    m_cursor = at;
    return;
  }
  std::vector<std::string> args;
  for (std::string w; words >> w;) args.push_back(w);
  if (command == "wait") {
    int32_t ms = 0;
    if (args.size() != 1 || !ParseInt(args[0], &ms) || ms < 0) return refuse("needs MS");
    // Makes no event, it only moves the cursor. After "down W" at 1000 the cursor is 1040, so
    // "wait 700" puts the next line at 1740.
    m_cursor = base + uint64_t(ms);
    return;
  }
  if (command == "move" || command == "click") {
    int32_t x = 0, y = 0;
    if (args.size() < 2 || !ParseInt(args[0], &x) || !ParseInt(args[1], &y))
      return refuse("needs X Y");
    if (command == "move") {
      if (args.size() != 2) return refuse("has more than X Y");
      Push(base, SDL_MOUSEMOTION, 0, x, y);
      m_cursor = base + kGapMs;
      return;
    }
    // The optional words after X Y: the button's name, then the count.
    uint32_t button = SDL_BUTTON_LEFT;
    int32_t count = 1;
    // Index of the first word not yet used; it moves on as each optional word is recognised, and
    // any word left at the end refuses the line.
    size_t at = 2;
    if (at < args.size() && (args[at] == "left" || args[at] == "middle" || args[at] == "right")) {
      button = args[at] == "left"     ? SDL_BUTTON_LEFT
               : args[at] == "middle" ? SDL_BUTTON_MIDDLE
                                      : SDL_BUTTON_RIGHT;
      ++at;
    }
    if (at < args.size()) {
      // A word that is no known button is tried as the count, so "thumb" fails here, which is why
      // the message speaks of a button.
      if (!ParseInt(args[at], &count)) return refuse("names no button");
      if (count < 1 || count > 9) return refuse("has a click count outside 1 to 9");
      ++at;
    }
    if (at != args.size()) return refuse("has more than X Y BUTTON COUNT");
    // Presses and releases kGapMs apart, well inside any double-click time.
    Push(base, SDL_MOUSEMOTION, 0, x, y);
    // With base 1000 and count 2: motion at 1000, presses at 1040 and 1120, releases at 1080 and
    // 1160, next line from 1200. The checks all come before the first Push, so a refused click
    // leaves no events behind.
    uint64_t next = base + kGapMs;
    for (int32_t i = 1; i <= count; ++i) {
      Push(next, SDL_MOUSEBUTTONDOWN, button, x, y, std::string(), uint8_t(i));
      Push(next + kGapMs, SDL_MOUSEBUTTONUP, button, x, y, std::string(), uint8_t(i));
      next += 2 * kGapMs;
    }
    m_cursor = next;
    return;
  }
  if (command == "close") {
    if (!args.empty()) return refuse("takes nothing");
    // The code field carries the window event's number here, which Next copies into
    // e.window.event.
    Push(base, SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE, 0, 0);
    m_cursor = base + kGapMs;
    return;
  }
  refuse("is no command");
}

bool InputScript::Next(uint64_t nowMs, uint32_t windowId, SDL_Event* event) {
  // With no window the event stays queued rather than being lost, and comes out late once there is
  // one.
  if (m_events.empty() || m_events.front().at > nowMs || !windowId) return false;
  const Due d = std::move(m_events.front());
  m_events.pop_front();
  SDL_Event e{};
  e.type = d.type;
  // The stamp is the time of handing out, not the time the event was due.
  const uint32_t ticks = uint32_t(nowMs);
  switch (d.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      e.key.timestamp = ticks;
      e.key.windowID = windowId;
      e.key.state = d.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = SDL_Scancode(d.code);
      // The key code comes from SDL's current keymap, so a script names key positions and the
      // character follows the layout.
      e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(d.code));
      break;
    case SDL_TEXTINPUT:
      e.text.timestamp = ticks;
      e.text.windowID = windowId;
      memcpy(e.text.text, d.text.data(), std::min(d.text.size(), sizeof(e.text.text) - 1));
      break;
    case SDL_MOUSEMOTION:
      e.motion.timestamp = ticks;
      e.motion.windowID = windowId;
      e.motion.x = d.x;
      e.motion.y = d.y;
      break;
    case SDL_WINDOWEVENT:
      e.window.timestamp = ticks;
      e.window.windowID = windowId;
      e.window.event = uint8_t(d.code);
      break;
    default:  // the buttons
      e.button.timestamp = ticks;
      e.button.windowID = windowId;
      e.button.button = uint8_t(d.code);
      e.button.state = d.type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = d.clicks;
      e.button.x = d.x;
      e.button.y = d.y;
      break;
  }
  *event = e;
  return true;
}

// SdlDesktop::Poll calls this just before it drains SDL's queue, so events pushed here are handled
// in the same poll. The statics have no lock; Poll leaves early on threads other than the owner.
void InputScriptPump(uint32_t windowId) {
  // Read at every pump (a test may name another script later); the file
  // followed and what it said so far live to the end of the process.
  const char* path = getenv("KRZ_INPUT_SCRIPT");
  // Returning here keeps the open file and its read position: naming the same path again later
  // carries on from where reading stopped.
  if (!path || !*path) return;
  static std::string* followed = new std::string;
  static int fd = -1;
  static InputScript* script = nullptr;
  // The path is recorded even when open fails, so the failure is logged once and the same path is
  // not tried again. A new path gets a new InputScript, dropping the old one's waiting events,
  // cursor and line count.
  if (*followed != path) {
    if (fd >= 0) close(fd);
    delete script;
    script = new InputScript;
    *followed = path;
    // O_NOFOLLOW makes open fail when the path's last part is a symbolic link; O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
      LogMsgA(2, "Input script: cannot open %s (%s); no scripted input", path, strerror(errno));
    else
      LogMsgA(1, "Input script: following %s", path);
  }
  if (fd < 0) return;
  // One time serves both Feed and Next, so the first event of a line read now can go out in this
  // same pump.
  const uint64_t now = SDL_GetTicks64();
  char buffer[4096];
  for (;;) {
    // The descriptor keeps its own offset, so each read returns only bytes not yet seen, and 0 at
    // the present end of the file.
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got > 0) {
      script->Feed(buffer, size_t(got), now);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // the end for now (the file may grow), or an error: tried again next pump
  }
  SDL_Event event;
  while (script->Next(now, windowId, &event)) SDL_PushEvent(&event);
}
