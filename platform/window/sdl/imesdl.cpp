// The SDL bridge of the input-method system.
#include "platform/window/sdl/imesdl.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/os/osstr.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"

namespace {

// Turns SDL's editing and text events into input-method messages, and keeps for each composition
// message an answer that the program reads back later. ImeSdlEditing opens or updates the single
// composition, while ImeSdlText only gathers pieces, which ImeSdlFlush then hands on as a result
// or as plain characters. Post queues an answer under a sequence number, OnMessageTaken makes it
// current when its message is taken, and GetCompositionString reads that copy. All of this state
// sits unlocked in one SdlIme object, and a flush has to follow each run of text events or the
// joined text stays held.
constexpr unsigned kMaxUnits = 255;  // the composition string the program reads

// What one WM_IME_COMPOSITION shows the program. A default-built answer stands for an empty
// composition, which is what Remove posts.
struct Answer {
  uint32_t seq = 0;
  std::u16string comp;
  std::u16string result;
  uint32_t cursor = 0;
  uint32_t selStart = 0, selEnd = 0;  // the target clause, UTF-16 units
};

std::u16string Wide(const char* utf8) {
  wchar buf[kMaxUnits + 1];
  unsigned n = StrAnsiToWide(buf, utf8, kMaxUnits + 1);
  return std::u16string(buf, n);
}

// Code points to UTF-16 units within s.
uint32_t Units(const std::u16string& s, int32_t codePoints) {
  // Stops at the end of s, so too large a count gives s.size(). For "a", an emoji and "b", 2 code
  // points give 1 + 2 = 3 units.
  uint32_t i = 0;
  for (int32_t cp = 0; cp < codePoints && i < s.size(); ++cp)
    i += s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < s.size() ? 2 : 1;
  return i;
}

class SdlIme final : public IImeSystem {
 public:
  // True only for a context that CreateContext gave out and DestroyContext has not taken back;
  // neither 0 nor the default 1 is ever in own.
  bool Active(HWindow w) const {
    auto it = assoc.find(w);
    return it != assoc.end() && own.count(it->second);
  }

  uint32_t Post(HWindow w, uint32_t message, uint32_t flags, Answer* answer) {
    uint32_t seq = 0;
    if (answer) {
      seq = answer->seq = ++nextSeq;
      // Queued as a copy before the message is posted, so the answer is there once the message is
      // taken. If messages go untaken, the oldest answers are dropped beyond 256.
      pending.push_back(*answer);
      while (pending.size() > 256) pending.pop_front();
    }
    WinPostMessage(w, message, seq, intptr_t(int32_t(flags)));
    return seq;
  }

  // Stopping and restarting text input makes the engine let go of its pre-edit. Skipped while text
  // input is off, since the restart would switch it on.
  void Reset() {
    if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) || !SDL_IsTextInputActive()) return;
    SDL_StopTextInput();
    SDL_StartTextInput();
  }

  // Ends the composition without a result (the pre-edit goes).
  void Remove() {
    if (!composing) return;
    Answer a;
    Post(window, WM_IME_COMPOSITION, GCS_COMPSTR | GCS_CURSORPOS, &a);
    Post(window, WM_IME_ENDCOMPOSITION, 0, nullptr);
    composing = false;
    emptyPending = false;
    preedit.clear();
  }

  // Ends the composition with a result.
  void Commit(const std::u16string& text) {
    Answer a;
    // Copied before preedit is cleared below: NotifyIme passes preedit itself as text.
    a.result = text;
    Post(window, WM_IME_COMPOSITION, GCS_RESULTSTR, &a);
    Post(window, WM_IME_ENDCOMPOSITION, 0, nullptr);
    composing = false;
    emptyPending = false;
    preedit.clear();
  }

  // --- IImeSystem
  bool GetKeyboardLayout(uint32_t* layout) override {
    const char* names[] = {getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")};
    const char* locale = "";
    for (const char* n : names)
      if (n && *n) {
        locale = n;
        break;
      }
    *layout = ImeSdlLayoutOfLocale(locale);
    return true;
  }
  ImeContext GetContext(HWindow w) override {
    auto it = assoc.find(w);
    // 1 is the default context of a window without an entry; a stored 0 means no context.
    return it == assoc.end() ? 1 : it->second;
  }
  ImeContext CreateContext() override {
    own.insert(nextContext);
    return nextContext++;
  }
  void DestroyContext(ImeContext c) override { own.erase(c); }
  ImeContext AssociateContext(HWindow w, ImeContext c) override {
    ImeContext earlier = GetContext(w);
    assoc[w] = c;
    // Tested after the new association is stored, so a move from one of the program's contexts to
    // another keeps the composition open.
    if (composing && window == w && !Active(w)) {
      Remove();
      Reset();
    }
    // No context: input methods are off, so SDL's text input stops and no key
    // goes to an input method; the window layer makes the characters of key
    // presses itself. Any context turns it on again.
    WinSetTextInput(c != 0);
    return earlier;
  }
  bool GetOpenStatus(ImeContext, bool* open) override {
    *open = true;
    return true;
  }
  bool GetConversionStatus(ImeContext, uint32_t* conversion, uint32_t* sentence) override {
    *conversion = IME_CMODE_NATIVE;
    *sentence = 0;
    return true;
  }
  // Reads the answer of the last message taken, not the live pre-edit, which may already be
  // further on. A null buffer or zero size asks for the bytes needed.
  int32_t GetCompositionString(ImeContext, uint32_t part, void* buffer, uint32_t bytes) override {
    const Answer& a = current;
    switch (part) {
      case GCS_COMPSTR:
      case GCS_RESULTSTR: {
        const std::u16string& s = part == GCS_COMPSTR ? a.comp : a.result;
        uint32_t size = uint32_t(s.size() * 2);
        if (!buffer || !bytes) return int32_t(size);
        // An odd buffer size is rounded down to whole units: 5 bytes take 2 units. No terminator
        // is written.
        uint32_t n = size < bytes ? size : bytes & ~1u;
        memcpy(buffer, s.data(), n);
        return int32_t(n);
      }
      case GCS_CURSORPOS:
        return int32_t(a.cursor);
      case GCS_COMPCLAUSE: {
        uint32_t len = uint32_t(a.comp.size());
        if (!len) return -1;
        uint32_t offsets[4];
        uint32_t n = 0;
        offsets[n++] = 0;
        // Keeps the offsets strictly rising, so empty clauses vanish. A target of 2 to 4 in 4
        // units gives 0, 2, 4, which is 12 bytes.
        for (uint32_t v : {a.selStart, a.selEnd})
          if (v > offsets[n - 1] && v < len) offsets[n++] = v;
        offsets[n++] = len;
        if (!buffer || !bytes) return int32_t(n * 4);
        uint32_t copy = n * 4 < bytes ? n * 4 : bytes & ~3u;
        memcpy(buffer, offsets, copy);
        return int32_t(copy);
      }
      case GCS_COMPATTR: {
        uint32_t len = uint32_t(a.comp.size());
        if (!len) return -1;
        if (!buffer || !bytes) return int32_t(len);
        uint32_t n = len < bytes ? len : bytes;
        auto* p = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < n; ++i) p[i] = i >= a.selStart && i < a.selEnd ? 1 : 0;
        return int32_t(n);
      }
      default:
        return -1;
    }
  }
  bool NotifyIme(ImeContext, uint32_t action, uint32_t index, uint32_t) override {
    if (action != NI_COMPOSITIONSTR) return false;  // no candidate lists here
    if (index == CPS_CANCEL) {
      Remove();
      Reset();
      return true;
    }
    if (index == CPS_COMPLETE) {
      if (composing) {
        // The reset below can make the engine commit this same text again; the saved copy and
        // guard let ImeSdlFlush recognise and drop it.
        completed = preedit;
        guard = true;
        Commit(preedit);
      }
      Reset();
      return true;
    }
    return false;
  }
  bool SetTextRect(HWindow w, const WinRect& rect) override;
  void OnMessageTaken(const WinMsg& msg) override {
    if (msg.message != WM_IME_COMPOSITION || !msg.wParam) return;
    while (!pending.empty() && pending.front().seq != msg.wParam) pending.pop_front();
    // Answers ahead of the matching one have been discarded. Without a match the queue is now
    // empty and current keeps its earlier answer.
    if (pending.empty()) return;
    current = pending.front();
    pending.pop_front();
  }

  std::unordered_map<HWindow, ImeContext> assoc;
  std::unordered_set<ImeContext> own;
  ImeContext nextContext = 2;
  std::deque<Answer> pending;
  Answer current;
  uint32_t nextSeq = 0;
  // The composition.
  HWindow window = nullptr;
  bool composing = false;
  // An empty editing event has come, but a commit may still follow it, so the end of the
  // composition waits for the end of the run.
  bool emptyPending = false;
  std::u16string preedit;
  // Text input joined within one run of events.
  std::string joined;
  HWindow joinedWindow = nullptr;
  // A completed pre-edit that the engine may commit once more.
  std::u16string completed;
  bool guard = false;
};

SdlIme& B() {
  static SdlIme* b = new SdlIme;  // lives to the end of the process
  return *b;
}

}  // namespace

bool SdlIme::SetTextRect(HWindow w, const WinRect& rect) {
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) || !WinSdlWindowId(w)) return false;
  float scale = WinSdlScale(w);
  // The rectangle is divided by the window's scale for SDL: at scale 2, a left edge of 100 becomes
  // 50.
  SDL_Rect r{int(float(rect.left) / scale), int(float(rect.top) / scale),
             int(float(rect.right - rect.left) / scale), int(float(rect.bottom - rect.top) / scale)};
  SDL_SetTextInputRect(&r);
  return true;
}

IImeSystem* ImeSdlSystem() { return &B(); }

void ImeSdlEditing(HWindow w, const char* utf8, int32_t start, int32_t length) {
  SdlIme& b = B();
  // Text joined earlier goes out first to keep the order of events, and guard is cleared only
  // afterwards because this flush may need it.
  ImeSdlFlush(false);
  b.guard = false;
  if (!b.Active(w)) return;  // input methods disabled: the pre-edit is not shown
  if (!utf8 || !*utf8) {
    if (b.composing) b.emptyPending = true;
    return;
  }
  b.emptyPending = false;
  // There is one composition for all windows, so one open elsewhere is ended before this window
  // starts its own.
  if (b.composing && b.window != w) b.Remove();
  Answer a;
  a.comp = Wide(utf8);
  uint32_t s = Units(a.comp, start < 0 ? 0 : start);
  // The length counts from s, in the rest of the string. With "a", an emoji and "b", start 2 and
  // length 1 give s = 3 and e = 4.
  uint32_t e = length > 0 ? s + Units(a.comp.substr(s), length) : s;
  a.cursor = s;
  a.selStart = s;
  a.selEnd = e;
  if (!b.composing) {
    b.window = w;
    b.composing = true;
    b.Post(w, WM_IME_STARTCOMPOSITION, 0, nullptr);
  }
  b.preedit = a.comp;
  b.Post(w, WM_IME_COMPOSITION, GCS_COMPSTR | GCS_CURSORPOS, &a);
}

void ImeSdlText(HWindow w, const char* utf8) {
  SdlIme& b = B();
  // SDL splits a long commit over several events; pieces are joined only while they are for the
  // same window.
  if (!b.joined.empty() && b.joinedWindow != w) ImeSdlFlush(false);
  b.joined += utf8;
  b.joinedWindow = w;
}

void ImeSdlFlush(bool endOfRun) {
  SdlIme& b = B();
  if (!b.joined.empty()) {
    std::string text;
    // Empties joined at once, so no return path below can deliver the text twice.
    text.swap(b.joined);
    HWindow w = b.joinedWindow;
    // Text for the composing window is its result; Commit also clears emptyPending, so an empty
    // edit just before it cancels nothing.
    if (b.composing && b.window == w && b.Active(w)) {
      b.Commit(Wide(text.c_str()));
      b.guard = false;
      return;
    }
    // Only an exact repeat is swallowed, and only once: after completing "abc", the first "abc" is
    // dropped and the next is typed.
    if (b.guard && Wide(text.c_str()) == b.completed) {
      b.guard = false;
      return;
    }
    b.guard = false;
    WinInputText(w, text.c_str());
    return;
  }
  if (endOfRun && b.emptyPending) b.Remove();
}

void ImeSdlKeyDown() { B().guard = false; }

void ImeSdlForgetWindow(HWindow w) {
  SdlIme& b = B();
  b.assoc.erase(w);
  // window outlives its composition, so this also clears a guard left by a completed one.
  if (b.window == w) {
    // Its messages would go nowhere: the composition simply ends.
    b.window = nullptr;
    b.composing = false;
    b.emptyPending = false;
    b.preedit.clear();
    b.guard = false;
  }
  if (b.joinedWindow == w) {
    b.joined.clear();
    b.joinedWindow = nullptr;
  }
}

size_t ImeSdlKnownWindows() { return B().assoc.size(); }

uint32_t ImeSdlLayoutOfLocale(const char* locale) {
  uint32_t lang = 0x0409;
  auto is = [locale](const char* p) { return strncmp(locale, p, strlen(p)) == 0; };
  // Prefixes are tried in order, so the plain "zh" has to come after the regional ones or it would
  // catch "zh_TW" too. Unmatched names, "C" and the empty one included, keep US English.
  if (is("ja")) lang = 0x0411;
  else if (is("ko")) lang = 0x0412;
  else if (is("zh_TW")) lang = 0x0404;
  else if (is("zh_HK")) lang = 0x0C04;
  else if (is("zh_MO")) lang = 0x1404;
  else if (is("zh_SG")) lang = 0x1004;
  else if (is("zh")) lang = 0x0804;
  return lang << 16 | lang;
}
