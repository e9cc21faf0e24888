// Input-method support over the classic input-method system, and the switch to
// the text-services framework.
#include "base/os/ime.h"

#include <cstring>
#include <iterator>

#include "base/os/exe/mem.h"
#include "base/os/osreg.h"
#include "base/os/tsf.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "platform/ime/imesys.h"

namespace {

constexpr unsigned kMaxString = 255;  // composition and result strings

// start and end are positions in the whole text, not in the composing string; attribute is 0 to 6,
// where 6 stands for any value above 5.
struct Clause {
  uint32_t start, end, attribute;
};

// The edited text as the classic system sees it. [start, end) is the part the next string
// replaces: the selection at first, the composing string while one is shown. cursor counts from
// the start of the text too.
struct Composition {
  uint32_t start = 0, end = 0, cursor = 0, composing = 0, korean = 0, clauseCount = 0;
  TArray<wchar> text;
  Clause clauses[IME_MAX_CLAUSES];
};

struct ImeState {
  bool initialised = false;
  // Stays set while the classic system serves an input-method layout, so that a later layout
  // change can switch back; tsfMode tells which of the two is in use.
  bool tsfStarted = false;
  bool tsfMode = false;
  bool classicLoaded = false;
  uint32_t lang = IME_LANG_NONE;
  uint32_t layout = 0;  // of the last language change
  bool layoutKnown = false;
  uint32_t listStyle = 0;
  uint32_t listFlag = 1;
  bool candidateOpen = false;
  // Kept in both modes, so that a switch between them can apply the same state to the other
  // system.
  bool enabled = false;
  bool hasReading = false;
  HWindow window = nullptr;
  // The context the window had before MakeContexts, put back by DropContexts.
  ImeContext earlier = 0;
  ImeContext own = 0;
  bool contextsMade = false;
  bool toolbarHidden = false;
  uint32_t toolbarValue = 0;
  // ImeId cache.
  uint32_t idLayout = 0;
  bool idKnown = false;
  // Major version in the top byte, minor in the next, language in the low 16 bits; 0 when the
  // input method is not recognised.
  uint32_t imeId = 0;
  uint32_t imeDevice = 0;  // the device id after the file-name mapping
};
ImeState s;
// Exists from ImeInit to ImeShutdown, the span in which s.initialised lets records through, so
// HandleComposition and CompositionBlock use it without a check.
Composition* s_comp = nullptr;

IImeSystem& Sys() { return *ImeSystemGet(); }

// Stores the low byte first whatever the host's order, and needs no alignment, which the blocks
// below do not guarantee.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Bits 16 to 28, without the top three: 0xE0040804 gives 4 and 0xE00E0804 gives 14.
uint32_t DeviceId(uint32_t layout) { return (layout >> 16) & 0x1FFF; }
uint16_t LangOfLayout(uint32_t layout) { return uint16_t(layout & 0xFFFF); }

ImeContext Context() { return s.own ? s.own : Sys().GetContext(s.window); }

// Cuts a UTF-16 count so that it does not end on a lone high surrogate.
unsigned WholeUnits(const wchar* text, unsigned count) {
  // The count is tested first, so an empty text is never read.
  if (count && text[count - 1] >= 0xD800 && text[count - 1] < 0xDC00) --count;
  return count;
}

// --- ImeId

bool StartsWithNoCase(const wchar* name, const char* pattern, unsigned chars) {
  for (unsigned i = 0; i < chars; ++i) {
    wchar a = name[i];
    char b = pattern[i];
    if (a >= 'A' && a <= 'Z') a = wchar(a + 32);
    if (b >= 'A' && b <= 'Z') b = char(b + 32);
    if (a != wchar(uint8_t(b))) return false;
    // Both characters are equal at this point, so a zero means both strings ended together and
    // match, even when chars asks for more.
    if (!b) return true;
  }
  return true;
}

bool EqualNoCase(const wchar* name, const char* pattern) {
  // The extra character is the terminator, which turns the prefix test into one for equality.
  return StartsWithNoCase(name, pattern, unsigned(strlen(pattern)) + 1);
}

void ComputeImeId(uint32_t layout) {
  // The id also depends on s.hasReading, so OnLayout clears idKnown after changing that flag;
  // otherwise an old id would be kept.
  if (s.idKnown && s.idLayout == layout) return;
  s.idKnown = true;
  s.idLayout = layout;
  // These two values stand whenever one of the returns below is taken: no id, and the device
  // number of the layout itself.
  s.imeId = 0;
  s.imeDevice = DeviceId(layout);
  uint16_t lang = LangOfLayout(layout);
  if (lang != 0x0404 && lang != 0x0804) return;
  wchar name[260] = {};
  if (!Sys().GetImeFileName(layout, name, 260)) return;
  // Numbers up to 5 are kept as they are; above that the file name decides, and an unlisted name
  // leaves the number alone.
  if (s.imeDevice > 5) {
    static const struct {
      const char* file;
      uint32_t device;
    } kDevices[] = {{"winabc.ime", 16}, {"chenhu4.ime", 32}, {"pyjj4.ime", 33},
                    {"unispim.ime", 34}, {"unispim5.ime", 34}};
    // Five characters are enough to tell the entries apart; "unisp" matches both unispim files,
    // which share device 34.
    for (const auto& d : kDevices)
      if (StartsWithNoCase(name, d.file, 5)) {
        s.imeDevice = d.device;
        break;
      }
  }
  uint32_t major = 0, minor = 0;
  if (!Sys().GetImeFileVersion(layout, &major, &minor)) return;
  // With reading-string functions any version gets an id. Without them the file and version must
  // both be listed, because ReadReading passes the id on to GetPrivateReading.
  if (!s.hasReading) {
    static const char* const kFiles[] = {"TINTLGNT.IME", "CINTLGNT.IME", "MSTCIPHA.IME",
                                         "PINTLGNT.IME", "MSSCIPYA.IME", "IMSC40W.IME"};
    bool known = false;
    for (const char* f : kFiles) known = known || EqualNoCase(name, f);
    if (!known) return;
    // Version 5.1 becomes 0x501, the form of the lists below.
    uint32_t v = major << 8 | minor;
    static const uint32_t kCht[] = {0x402, 0x403, 0x404, 0x500, 0x501, 0x502, 0x600};
    static const uint32_t kChs[] = {0x401, 0x402, 0x503, 0x600};
    bool versionKnown = false;
    if (lang == 0x0404)
      for (uint32_t k : kCht) versionKnown = versionKnown || k == v;
    else
      for (uint32_t k : kChs) versionKnown = versionKnown || k == v;
    if (!versionKnown) return;
  }
  // Version 5.1 with language 0x0404 gives 0x05010404, the form ImeFilter compares with.
  s.imeId = (major & 0xFF) << 24 | (minor & 0xFF) << 16 | lang;
}

uint32_t CurrentLayout() {
  uint32_t layout = 0;
  // When the system cannot tell, the last known layout is used, or 0 if there was none.
  if (!Sys().GetKeyboardLayout(&layout)) layout = s.layoutKnown ? s.layout : 0;
  return layout;
}

// --- layout and language

// A new layout: language state, list style and flag, reading functions.
void OnLayout(uint32_t layout) {
  if (s.layoutKnown && layout == s.layout) return;
  s.layoutKnown = true;
  s.layout = layout;
  s.lang = ImeLangOf(LangOfLayout(layout));
  // Must come before ComputeImeId, which reads the flag, and the cache must be dropped too, since
  // the same layout may now give another id.
  s.hasReading = Sys().HasReadingString();
  s.idKnown = false;
  ComputeImeId(layout);
  // Korean and other languages get style 0, Japanese and Chinese 1; the next line takes simplified
  // Chinese back to 0 when its id is known, so the id has to be computed by now.
  s.listStyle = s.lang == IME_LANG_KOREAN || s.lang == IME_LANG_NONE ? 0 : 1;
  if (s.lang == IME_LANG_CHS && s.imeId) s.listStyle = 0;
  s.listFlag = s.lang == IME_LANG_CHT && DeviceId(layout) == 6 ? 0 : 1;
  Sys().ShowReadingWindow(Context(), false);
}

uint32_t Indicator() {
  // Gives a small number that StateRecord puts in the upper half of the code; 0 means none.
  // Traditional Chinese uses the layout's own device number, with 31 and 32 becoming 10 and 11.
  if (s.lang == IME_LANG_CHT) {
    uint32_t d = DeviceId(s.layout);
    if (d >= 1 && d <= 9) return d;
    return d == 31 ? 10 : d == 32 ? 11 : 0;
  }
  if (s.lang == IME_LANG_CHS) {
    if (!s.imeId) return 0;
    // The device after the file-name mapping: a winabc file has 16 and so gets 4, the same as a
    // layout with device 4.
    uint32_t d = s.imeDevice;
    if (d >= 1 && d <= 5) return d;
    switch (d) {
      case 14: return 6;
      case 16: return 4;
      case 33: return 7;
      case 34: return 8;
      default: return 0;
    }
  }
  return 0;
}

// The input-method state record (type 8).
bool StateRecord(uint32_t layout, OsMsg* out) {
  ImeContext ctx = Context();
  bool open = false;
  uint32_t conversion = 0, sentence = 0;
  Sys().GetOpenStatus(ctx, &open);
  Sys().GetConversionStatus(ctx, &conversion, &sentence);
  // Sets s.lang for this layout, which the test below and Indicator depend on.
  OnLayout(layout);
  // An input method that is open but not in native mode is reported as closed. A failed status
  // query leaves conversion at 0 and ends the same way.
  if ((s.lang == IME_LANG_KOREAN || s.lang == IME_LANG_CHT || s.lang == IME_LANG_CHS) && open &&
      !(conversion & IME_CMODE_NATIVE))
    open = false;
  out->type = 8;
  out->x = 0;
  // Bit 0 is the open state and the indicator starts at bit 16: traditional Chinese with device 6,
  // open, gives 0x00060001.
  out->code = (open ? 1u : 0u) | Indicator() << 16;
  out->flags = s.lang;
  return true;
}

// --- the composition

void ClampSelection(Composition& c) {
  // ImeSetSelection stores its positions unchecked and ImeSetText may shorten the text, so they
  // are brought into range and order here, before Replace subtracts them as unsigned numbers.
  uint32_t n = c.text.Count();
  if (c.start > n) c.start = n;
  if (c.end > n) c.end = n;
  if (c.start > c.end) {
    uint32_t t = c.start;
    c.start = c.end;
    c.end = t;
  }
}

// Replaces [start, end) of the text.
void Replace(Composition& c, const wchar* str, unsigned len) {
  ClampSelection(c);
  uint32_t n = c.text.Count();
  uint32_t tail = n - c.end;
  uint32_t newCount = c.start + len + tail;
  // Growing comes before the move and shrinking after it, so the tail is in bounds both where it
  // is read and where it is written. Replacing [2, 5) of 10 units by one unit moves the tail of 5
  // from 5 to 3 and leaves 8. The caller sets start and end afterwards.
  if (newCount > n) c.text.GrowSetCount(newCount, newCount);
  wchar* d = c.text.Data();
  memmove(d + c.start + len, d + c.end, tail * sizeof(wchar));
  if (len) memcpy(d + c.start, str, len * sizeof(wchar));
  if (newCount < n) c.text.SetCount(newCount);
}

// A composition-string part as text (at most kMaxString units, whole pairs).
unsigned ReadString(ImeContext ctx, uint32_t part, wchar* buf) {
  // The system counts in bytes; zero or a negative value, its error result, gives an empty string.
  int32_t bytes = Sys().GetCompositionString(ctx, part, buf, kMaxString * sizeof(wchar));
  if (bytes <= 0) return 0;
  unsigned n = unsigned(bytes) / sizeof(wchar);
  if (n > kMaxString) n = kMaxString;
  return WholeUnits(buf, n);
}

void* ReadingBlock(bool horizontal, const wchar* chars, unsigned count, int32_t errorIndex) {
  // Four 32-bit words (horizontal, count, error index, bytes that follow), then four bytes a
  // character, of which the upper two stay zero. Whoever receives the block owns it.
  auto* b = static_cast<uint8_t*>(ALLOCZERO(16 + size_t(count) * 4));
  Put32(b, horizontal ? 1 : 0);
  Put32(b + 4, count);
  Put32(b + 8, uint32_t(errorIndex));
  Put32(b + 12, count * 4);
  for (unsigned i = 0; i < count; ++i) {
    b[16 + i * 4] = uint8_t(chars[i]);
    b[16 + i * 4 + 1] = uint8_t(chars[i] >> 8);
  }
  return b;
}

void HandleComposition(const OsQueuedInput& record) {
  Composition& c = *s_comp;
  ImeContext ctx = Context();
  uint32_t flags = uint32_t(record.lParam);
  wchar buf[kMaxString + 1];
  // One message may carry both a result and a new composing string. The result goes first and
  // leaves an empty range behind itself, so the composing string is inserted after it: "xy" put in
  // at position 1 makes start and end 3.
  if (flags & GCS_RESULTSTR) {
    unsigned len = ReadString(ctx, GCS_RESULTSTR, buf);
    Replace(c, buf, len);
    c.start = c.end = c.start + len;
    c.cursor = c.end;
    c.composing = 0;
    c.clauseCount = 0;
  }
  if (!(flags & GCS_COMPSTR)) return;
  // For traditional Chinese without a known id the string is posted as a reading block under
  // 0x8002, which ImeTranslatePrivate hands on as type 9; the text itself is not touched.
  if (s.lang == IME_LANG_CHT && !s.imeId) {
    unsigned len = ReadString(ctx, GCS_COMPSTR, buf);
    OsQueuedInput r{record.window, 0x8002, 0, 0, ReadingBlock(true, buf, len, -1)};
    OsInputPostRecord(r);
    return;
  }
  unsigned len = ReadString(ctx, GCS_COMPSTR, buf);
  int32_t cursor = Sys().GetCompositionString(ctx, GCS_CURSORPOS, nullptr, 0);
  // The cursor is relative to the composing string; a negative result counts as 0 and a larger one
  // is held at its length, which ReadString may have cut.
  uint32_t cur = cursor < 0 ? 0 : uint32_t(cursor) > len ? len : uint32_t(cursor);
  Replace(c, buf, len);
  // The range now covers the composing string, so the next update replaces it instead of adding to
  // it.
  c.end = c.start + len;
  c.cursor = c.start + cur;
  c.korean = s.lang == IME_LANG_KOREAN ? 1 : 0;
  c.composing = 1;
  c.clauseCount = 0;
  if (s.lang != IME_LANG_JAPANESE) return;
  uint32_t offsets[IME_MAX_CLAUSES + 1];
  int32_t clauseBytes = Sys().GetCompositionString(ctx, GCS_COMPCLAUSE, offsets, sizeof(offsets));
  uint8_t attrs[kMaxString];
  int32_t attrBytes = Sys().GetCompositionString(ctx, GCS_COMPATTR, attrs, sizeof(attrs));
  // n clauses are given by n + 1 offsets of four bytes, so fewer than 8 bytes hold no clause and
  // 12 bytes hold two.
  if (clauseBytes < 8) return;
  unsigned entries = unsigned(clauseBytes) / 4;
  for (unsigned i = 0; i + 1 < entries && c.clauseCount < IME_MAX_CLAUSES; ++i) {
    // Offsets may lie past the string when ReadString cut it, and a pair in the wrong order
    // becomes an empty clause.
    uint32_t a = offsets[i] > len ? len : offsets[i];
    uint32_t e = offsets[i + 1] > len ? len : offsets[i + 1];
    if (e < a) e = a;
    // A clause takes the attribute of its first character, or 0 where the system gave none for it.
    uint32_t attr = a < uint32_t(attrBytes > 0 ? attrBytes : 0) ? attrs[a] : 0;
    if (attr > 5) attr = 6;
    c.clauses[c.clauseCount++] = {c.start + a, c.start + e, attr};
  }
}

void* CompositionBlock() {
  Composition& c = *s_comp;
  uint32_t n = c.text.Count();
  // The text may have been set shorter since the cursor was stored.
  if (c.cursor > n) c.cursor = n;
  uint32_t textBytes = n * 2, clauseBytes = c.clauseCount * 12;
  // Eight header words, the text as 16-bit units, then 12 bytes a clause. Three units and two
  // clauses take 32 + 6 + 24 = 62 bytes, and the clauses start at 38, so a reader must not expect
  // them to be aligned.
  auto* b = static_cast<uint8_t*>(ALLOCZERO(32 + size_t(textBytes) + clauseBytes));
  const uint32_t head[8] = {c.start, c.end, c.cursor, c.composing,
                            c.korean, c.clauseCount, textBytes, clauseBytes};
  for (unsigned i = 0; i < 8; ++i) Put32(b + i * 4, head[i]);
  uint8_t* p = b + 32;
  for (uint32_t i = 0; i < n; ++i, p += 2) {
    p[0] = uint8_t(c.text.Data()[i]);
    p[1] = uint8_t(c.text.Data()[i] >> 8);
  }
  for (uint32_t i = 0; i < c.clauseCount; ++i, p += 12) {
    Put32(p, c.clauses[i].start);
    Put32(p + 4, c.clauses[i].end);
    Put32(p + 8, c.clauses[i].attribute);
  }
  return b;
}

// --- candidates

uint32_t Len(const wchar* t) {
  // A null string counts as empty.
  uint32_t n = 0;
  while (t && t[n]) ++n;
  return n;
}

void* CandidateBlock() {
  ImeCandidates list;
  if (!Sys().GetCandidateList(Context(), 0, &list)) return nullptr;
  // The loops below look up strings by index, so the count is held to the offsets that are there;
  // the header still reports the full list.count.
  uint32_t count = list.count < list.offsets.Count() ? list.count : list.offsets.Count();
  uint32_t selection = list.selection, pageStart, pageSize;
  // Here pages are cut by width, at most 9 units each. Lengths 4, 4 and 3 put the first two on one
  // page (8) and the third on the next, since 11 is too many. The walk stops at the first page end
  // beyond the selection.
  if (s.lang == IME_LANG_CHS && s.imeId) {
    pageStart = 0;
    uint32_t total = 0, i = 0;
    for (; i < count; ++i) {
      uint32_t len = Len(list.String(i));
      // The first candidate of a page is taken whatever its length, so one longer than 9 gets a
      // page and the walk moves on.
      if (i > pageStart && total + len > 9) {
        if (selection < i) break;
        pageStart = i;
        total = 0;
      }
      total += len;
    }
    pageSize = i - pageStart;
  } else {
    pageSize = list.pageSize > 10 ? 10 : list.pageSize;
    // The page is worked out from the selection: with 9 to a page, selection 13 gives page start
    // 9. A page size of 0 must not reach the division.
    if (s.lang == IME_LANG_JAPANESE && selection != list.pageStart && pageSize)
      pageStart = selection - selection % pageSize;
    else
      pageStart = list.pageStart;
  }
  // All bits set marks no candidate as selected. This has to follow the paging, which still needs
  // the real selection.
  if (s.lang == IME_LANG_KOREAN || ((s.lang == IME_LANG_CHT || s.lang == IME_LANG_CHS) && !s.imeId))
    selection = 0xFFFFFFFF;
  auto* b = static_cast<uint8_t*>(ALLOCZERO(IME_CANDIDATE_BLOCK_BYTES));
  uint32_t copied = 0, bytes = 0;
  uint32_t end = pageStart + pageSize < count ? pageStart + pageSize : count;
  for (uint32_t i = pageStart; i < end; ++i) {
    wchar tmp[kMaxString + 1];
    // The count includes the terminator, so the strings lie one after another, each with its own
    // zero.
    unsigned n = ImeCopyCandidate(tmp, kMaxString + 1, list.String(i));
    // The block's end stops the copy: a page of empty candidates has no bound.
    if (32 + bytes + n * 2 > IME_CANDIDATE_BLOCK_BYTES) break;
    for (unsigned k = 0; k < n; ++k) {
      b[32 + bytes + k * 2] = uint8_t(tmp[k]);
      b[32 + bytes + k * 2 + 1] = uint8_t(tmp[k] >> 8);
    }
    bytes += n * 2;
    ++copied;
  }
  // Written last because copied and bytes are known only after the loop; copied can be smaller
  // than pageSize when the list or the block ended first.
  const uint32_t head[8] = {s.listStyle, list.count, s.listFlag, selection,
                            pageStart,   pageSize,   copied,      bytes};
  for (unsigned i = 0; i < 8; ++i) Put32(b + i * 4, head[i]);
  return b;
}

// --- reading strings

bool KeyboardMappingHorizontal() {
  // The id starts with the version, so this comparison sends versions below 5.1 to the first key
  // and later ones to the second.
  const wchar* base = s.imeId < 0x05010000 ? u"software\\microsoft\\windows\\currentversion\\TINTLGNT"
                                           : u"software\\microsoft\\windows\\currentversion\\MSTCIPH";
  RegKey key = RegKeyOpen(REG_HKEY_CURRENT_USER, base, REG_ACCESS_READ);
  if (!key) return false;
  uint8_t first = 0;
  size_t got = RegReadBinary(key, u"keyboard mapping", &first, 1);
  RegKeyClose(key);
  if (!got) return false;
  // 0x22 and 0x23 mean horizontal for any version, 0x24 just for 5.1 and 5.2. A key or value that
  // cannot be read counts as not horizontal.
  if (first == 0x22 || first == 0x23) return true;
  uint32_t version = s.imeId >> 16;
  return (version == 0x0501 || version == 0x0502) && first == 0x24;
}

void* ReadReading() {
  ImeReading reading;
  ImeContext ctx = Context();
  bool horizontal;
  // With reading-string functions the system tells the direction itself; otherwise it follows from
  // the layout, and for the remaining traditional Chinese ones from the registry.
  if (s.hasReading) {
    if (!Sys().GetReadingString(ctx, &reading)) return nullptr;
    horizontal = !reading.vertical;
  } else {
    if (!Sys().GetPrivateReading(ctx, s.imeId, &reading)) return nullptr;
    horizontal = s.layout == 0xE0040804 || s.layout == 0xE0090404 || s.layout == 0xE00E0804 ||
                 !s.imeId;
    if (!horizontal && LangOfLayout(s.layout) == 0x0404) horizontal = KeyboardMappingHorizontal();
  }
  return ReadingBlock(horizontal, reading.text.Data(), reading.text.Count(), reading.errorIndex);
}

// --- the simplified-Chinese character check

bool Down(uint32_t vk) { return (Sys().GetKeyState(vk) & 0x8000) != 0; }

bool ChsCharCheck(uint32_t c) {
  // Applies to layouts from 0x20000000 up whose input method has no id; for others the character
  // is left alone.
  if (s.layout < 0x20000000 || s.imeId) return false;
  uint32_t device = DeviceId(s.layout);
  if (device == 33 || device == 34 || Down(VK_SHIFT)) return false;
  // Characters 42 to 47 lie 64 below the virtual keys of the number pad's operators ('*' is 42,
  // its key 106), so this is true when the character came from the pad.
  bool padOp = c >= 42 && c <= 47 && Down(c + 64);
  if (device == 4) {
    if (padOp) return false;
    // Caps lock decides at once, without asking whether the input method is open.
    if (Sys().GetKeyState(VK_CAPITAL) & 1) return true;
  } else if (device == 5) {
    // Digits lie 48 below their number-pad keys: '0' is 48, its key 96.
    if (padOp || (c >= '0' && c <= '9' && Down(c + 48))) return false;
  }
  ImeContext ctx = Context();
  bool open = false;
  uint32_t conversion = 0, sentence = 0;
  if (!Sys().GetOpenStatus(ctx, &open) || !open) return false;
  Sys().GetConversionStatus(ctx, &conversion, &sentence);
  return conversion != 0x500;
}

// --- hot keys

struct HotKey {
  bool ctrl, shift;
  uint32_t vk;
};
constexpr HotKey kHotKeys[] = {
    {true, false, 0x08},  {true, false, 0x38},  {true, false, 0x59},  {true, false, 0x20},
    {true, false, 0x2E},  {true, false, 0x76},  {true, false, 0x78},  {true, false, 0x79},
    {true, false, 0x7A},  {true, false, 0x7B},  {false, false, 0x5D}, {false, false, 0x71},
    {false, false, 0x72}, {false, false, 0x73}, {false, false, 0x74}, {false, true, 0x75},
    {false, true, 0x76},  {false, true, 0x77},  {true, true, 0x79},
};
static_assert(std::size(kHotKeys) == 19);

bool HotKeyEaten(const WinMsg& msg) {
  // A key the input method has taken arrives with VK_PROCESSKEY in place of its own code, so the
  // real key is asked from the system below.
  if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) || msg.wParam != VK_PROCESSKEY)
    return false;
  uint32_t vk = Sys().GetVirtualKey(msg.window);
  bool ctrl = Down(VK_CONTROL), shift = Down(VK_SHIFT);
  // Both modifiers must match exactly: control with 0x20 is in the table, but with shift held as
  // well it is not eaten.
  for (const HotKey& h : kHotKeys)
    if (h.ctrl == ctrl && h.shift == shift && h.vk == vk) return true;
  return false;
}

// --- classic set-up

void LoadClassic() {
  if (s.classicLoaded) return;
  s.classicLoaded = true;
  Sys().DisableTextFrameService();
  uint32_t value = 0;
  // A value with bit 0 set is remembered for the restore on losing focus and on unloading; any
  // other is put back at once and the toolbar is not touched again.
  if (Sys().HideToolbar(&value)) {
    if (value & 1) {
      s.toolbarHidden = true;
      s.toolbarValue = value;
    } else {
      Sys().RestoreToolbar(value);
    }
  }
  s.hasReading = Sys().HasReadingString();
}

void UnloadClassic() {
  if (s.toolbarHidden) Sys().RestoreToolbar(s.toolbarValue);
  s.toolbarHidden = false;
  // Cleared so that a return to classic mode runs LoadClassic in full again.
  s.classicLoaded = false;
}

void MakeContexts() {
  // ImeInit runs without a window, so this waits for ImeAttachWindow; a second call would take the
  // window's present context for the earlier one.
  if (s.contextsMade || !s.window) return;
  s.contextsMade = true;
  // The window is left without a context, so input methods stay off until ImeEnable associates
  // s.own.
  s.earlier = Sys().AssociateContext(s.window, 0);
  s.own = Sys().CreateContext();
}

void DropContexts() {
  if (!s.contextsMade) return;
  s.contextsMade = false;
  // The window gets its earlier context back before s.own is destroyed, so it does not hold a
  // destroyed one.
  Sys().AssociateContext(s.window, s.earlier);
  if (s.own) Sys().DestroyContext(s.own);
  s.own = 0;
  s.earlier = 0;
}

bool HandBlock(OsQueuedInput* record, OsMsg* out, int32_t type) {
  // The block moves from the record to the message, and clearing the record's pointer leaves it
  // one owner. Without a block there is no message, and out is left as it was.
  if (!record->data) return false;
  out->type = type;
  out->data = record->data;
  record->data = nullptr;
  return true;
}

}  // namespace

uint32_t ImeLangOf(uint16_t language) {
  // The low 10 bits are the primary language, the rest the sublanguage: 0x0404 is primary 4, sub
  // 1, traditional; 0x0804 is primary 4, sub 2, simplified.
  uint32_t primary = language & 0x3FF, sub = language >> 10;
  if (primary == 0x12) return IME_LANG_KOREAN;
  if (primary == 0x11) return IME_LANG_JAPANESE;
  if (primary == 0x04) {
    if (sub == 1 || sub == 3 || sub == 5) return IME_LANG_CHT;
    if (sub == 2 || sub == 4) return IME_LANG_CHS;
  }
  return IME_LANG_NONE;
}

void ImeInit() {
  s = ImeState{};
  if (TsfInit()) {
    s.tsfStarted = true;
    // Layouts from 0x20000000 up start with the classic system even when text services are
    // running.
    s.tsfMode = CurrentLayout() < 0x20000000;
  }
  if (!s.tsfMode) LoadClassic();
  OnLayout(CurrentLayout());
  // A repeated ImeInit keeps the object, since only ImeShutdown deletes it.
  if (!s_comp) s_comp = new Composition;
  s_comp->text.SetCount(1);
  s_comp->text.Data()[0] = 0;
  s.initialised = true;
}

void ImeShutdown(HWindow window) {
  // The window is needed by DropContexts, so s.window is cleared only at the end.
  if (window) s.window = window;
  DropContexts();
  if (s.tsfStarted) TsfShutdown();
  s.tsfStarted = false;
  s.tsfMode = false;
  delete s_comp;
  s_comp = nullptr;
  UnloadClassic();
  s.initialised = false;
  s.window = nullptr;
}

void ImeAttachWindow(HWindow window) {
  s.window = window;
  // The framework is offered the window in classic mode too, because a later layout change may
  // switch to it; a refusal matters here just when it is the mode in use.
  if (s.tsfStarted && !TsfAttach(window) && s.tsfMode) {
    // The framework cannot take the window: the classic system serves it.
    LogMsgA(2, "text services could not attach the window; classic input methods used");
    s.tsfMode = false;
    LoadClassic();
  }
  if (!s.tsfMode) MakeContexts();
}

void ImeEnable(HWindow window) {
  s.enabled = true;
  if (s.tsfMode) return TsfEnable();
  // A null window means the attached one; s.own is 0 until MakeContexts has run.
  Sys().AssociateContext(window ? window : s.window, s.own);
}

void ImeDisable(HWindow window) {
  s.enabled = false;
  if (s.tsfMode) return TsfDisable();
  Sys().AssociateContext(window ? window : s.window, 0);
}

void ImeSetText(const wchar* text, unsigned count) {
  if (s.tsfMode) return TsfSetText(text, count);
  if (!s_comp) return;
  // The selection is not adjusted here; ClampSelection does that before the next replacement.
  s_comp->text.SetCount(count);
  if (count) memcpy(s_comp->text.Data(), text, count * sizeof(wchar));
}

void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (s.tsfMode) return TsfSetTextRect(left, top, right, bottom);
  if (s.window) Sys().SetTextRect(s.window, WinRect{left, top, right, bottom});
}

void ImeSetSelection(unsigned cursor, unsigned start, unsigned end) {
  if (s.tsfMode) return TsfSetSelection(cursor, start, end);
  if (!s_comp) return;
  s_comp->cursor = cursor;
  s_comp->start = start;
  s_comp->end = end;
}

void ImeCandidateSelect(uint32_t list, uint32_t index) {
  // Text services take the index alone; list matters only to the classic system.
  if (s.tsfMode) return TsfCandidateSelect(index);
  Sys().NotifyIme(Context(), NI_SELECTCANDIDATESTR, list, index);
}

void ImeCandidateSelectAndPage(uint32_t list, uint32_t index) {
  if (s.tsfMode) return;
  Sys().NotifyIme(Context(), NI_SELECTCANDIDATESTR, list, index);
  Sys().NotifyIme(Context(), NI_SETCANDIDATE_PAGESTART, list, index);
}

void ImeCandidateClose() {
  if (s.tsfMode) return TsfCandidateClose();
  Sys().NotifyIme(Context(), NI_CLOSECANDIDATE, 0, 0);
}

void ImeCompositionCancel() {
  // In text-services mode cancelling and completing both come down to ending the composition.
  if (s.tsfMode) return TsfEndComposition();
  Sys().NotifyIme(Context(), NI_COMPOSITIONSTR, CPS_CANCEL, 0);
}

void ImeCompositionComplete() {
  if (s.tsfMode) return TsfEndComposition();
  Sys().NotifyIme(Context(), NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
}

void ImeCandidatePageDown() { Sys().SendKey(VK_NEXT); }
void ImeCandidatePageUp() { Sys().SendKey(VK_PRIOR); }

unsigned ImeCopyCandidate(wchar* out, unsigned outChars, const wchar* text) {
  ASSERTMSG(outChars, "outChars");
  unsigned n = 0;
  // Units up to 32, spaces among them, are left out, and a null text gives an empty string. "a b"
  // becomes "ab" and a zero, so 3 is returned; the result is at least 1.
  for (unsigned i = 0; text && i < kMaxString && text[i] && n + 1 < outChars; ++i)
    if (text[i] > 32) out[n++] = text[i];
  // The cut at outChars may split a surrogate pair, so the check comes before the terminator is
  // added.
  n = WholeUnits(out, n);
  out[n++] = 0;
  return n;
}

void ImeSetUiHidden(bool hidden) {
  if (s.tsfMode) TsfSetUiHidden(hidden);
}

bool ImeFilter(OsQueuedInput* record) {
  if (s.tsfMode || !s.initialised) return false;
  switch (record->message) {
    case WM_CHAR:
      // The posted record is an extra one; the character itself gets false either way.
      if (s.lang == IME_LANG_CHS && ChsCharCheck(record->wParam)) {
        OsQueuedInput r{record->window, OS_MSG_CHAR_REPOSTED, record->wParam, record->lParam,
                        nullptr};
        OsInputPostRecord(r);
      }
      return false;
    case WM_IME_COMPOSITION:
      // The strings are fetched from the context now, and ImeTranslate later just packs what was
      // stored.
      HandleComposition(*record);
      return true;
    case WM_INPUTLANGCHANGE:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
      return true;
    case WM_IME_SETCONTEXT:
      return false;  // no window here has the pop-up style
    case WM_IME_NOTIFY:
      switch (record->wParam) {
        case IMN_CLOSESTATUSWINDOW:
        case IMN_OPENSTATUSWINDOW:
        case IMN_SETCONVERSIONMODE:
        case IMN_SETOPENSTATUS:
          return false;  // no pop-up style
        case IMN_CHANGECANDIDATE:
        case IMN_OPENCANDIDATE:
          // lParam has one bit for each candidate list, and CandidateBlock reads list 0, so
          // exactly 1 is accepted.
          if (record->lParam != 1) return false;
          s.candidateOpen = true;
          // An earlier block is freed before its pointer is overwritten, or it would leak.
          if (record->data) MemFree(record->data);
          record->data = CandidateBlock();
          return record->data != nullptr;
        case IMN_CLOSECANDIDATE:
          if (record->lParam != 1) return false;
          s.candidateOpen = false;
          if (s.lang != IME_LANG_CHS) return true;
          return DeviceId(s.layout) != 16;
        case IMN_PRIVATE: {
          uint32_t id = s.imeId;
          if (!id) return false;
          // The reading is fetched only while no candidate list is open, and a block already there
          // is kept.
          if (!s.candidateOpen && !record->data) record->data = ReadReading();
          int32_t l = record->lParam;
          // Which private notifications count depends on the version: 1 and 2 for the 4.x ids
          // listed, 16, 17 and 26 to 28 for the later ones.
          if ((id == 0x04010804 || id == 0x04020404 || id == 0x04020804 || id == 0x04030404 ||
               id == 0x04040404) &&
              (l == 1 || l == 2))
            return true;
          if ((id == 0x05000404 || id == 0x05010404 || id == 0x05020404 || id == 0x05030804 ||
               id == 0x06000404 || id == 0x06000804) &&
              (l == 16 || l == 17 || l == 26 || l == 27 || l == 28))
            return true;
          return false;
        }
        default:
          return true;
      }
    default:
      return false;
  }
}

bool ImeTranslate(OsQueuedInput* record, OsMsg* out) {
  if (record->message == WM_INPUTLANGCHANGE && s.tsfStarted) {
    uint32_t layout = uint32_t(record->lParam);
    // Layouts below 0xE0000000 go to text services, the others to the classic system; the mode is
    // switched here before the record is translated.
    if (layout < 0xE0000000) {
      if (!s.tsfMode) {
        s.tsfMode = true;
        // The window gets its earlier context back before text services take over, and then the
        // stored enabled state is applied there.
        DropContexts();
        UnloadClassic();
        if (s.enabled)
          TsfEnable();
        else
          TsfDisable();
      }
      return false;
    }
    if (s.tsfMode) {
      s.tsfMode = false;
      LoadClassic();
      MakeContexts();
      // MakeContexts leaves the window without a context, so the enabled state must be applied
      // after it.
      Sys().AssociateContext(s.window, s.enabled ? s.own : 0);
    }
  }
  if (s.tsfMode || !s.initialised) return false;
  switch (record->message) {
    case WM_INPUTLANGCHANGE:
      s.layoutKnown = s.layoutKnown && s.layout == uint32_t(record->lParam);
      return StateRecord(uint32_t(record->lParam), out);
    case WM_IME_SETCONTEXT:
      if (!record->wParam) return false;
      return StateRecord(CurrentLayout(), out);
    case WM_IME_COMPOSITION:
      out->type = 12;
      out->data = CompositionBlock();
      return true;
    case WM_IME_ENDCOMPOSITION: {
      Composition& c = *s_comp;
      // The text stays, with an empty range behind the former composing string, so the next string
      // is inserted there instead of replacing it.
      c.start = c.end;
      c.cursor = c.composing = c.korean = c.clauseCount = 0;
      out->type = 12;
      out->data = CompositionBlock();
      return true;
    }
    case WM_IME_NOTIFY:
      switch (record->wParam) {
        case IMN_OPENCANDIDATE:
          return HandBlock(record, out, 4);
        case IMN_CHANGECANDIDATE:
          return HandBlock(record, out, 5);
        case IMN_CLOSECANDIDATE:
          if (record->lParam != 1) return false;
          out->type = 6;
          out->code = out->flags = 0;
          return true;
        case IMN_SETCONVERSIONMODE:
        case IMN_SETOPENSTATUS:
          return StateRecord(CurrentLayout(), out);
        case IMN_PRIVATE: {
          if (!record->data) return false;
          uint32_t count = 0;
          // The character count is the second word of the reading block. An empty reading becomes
          // type 10 without data, and the block then stays with the record.
          memcpy(&count, static_cast<uint8_t*>(record->data) + 4, 4);
          if (count) return HandBlock(record, out, 9);
          out->type = 10;
          out->code = out->flags = 0;
          return true;
        }
        default:
          return false;
      }
    default:
      return false;
  }
}

bool ImeTranslatePrivate(OsQueuedInput* record, OsMsg* out) {
  // Gives posted records the same types as ImeTranslate: 4 and 5 for candidates, 6 for their
  // closing, 9 and 10 for a reading and its end, 12 for the composition.
  switch (record->message) {
    case 0x8002:
      return HandBlock(record, out, 9);
    case 0x8004: {
      if (!record->data) return false;
      // The block holds a whole message; it is copied out and freed here, as the receiver gets the
      // copy and not the block.
      memcpy(out, record->data, sizeof(OsMsg));
      MemFree(record->data);
      record->data = nullptr;
      return true;
    }
    case 0x8005:
      return HandBlock(record, out, 12);
    case 0x8006:
      return HandBlock(record, out, 5);
    case 0x8007:
      return HandBlock(record, out, 4);
    case 0x8009:
      return HandBlock(record, out, 9);
    case 0x8008:
      out->type = 6;
      out->code = out->flags = 0;
      return true;
    case 0x800A:
      out->type = 10;
      out->code = out->flags = 0;
      return true;
    default:
      return false;
  }
}

bool ImeGetMessage(WinMsg* msg, bool* eaten) {
  *eaten = false;
  if (s.tsfMode) {
    bool more = TsfGetMessage(msg);
    // The system is told of the message in both modes, and before any key handling, since
    // HotKeyEaten asks it for key states.
    Sys().OnMessageTaken(*msg);
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)
      *eaten = TsfKeyDown(*msg);
    else if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP)
      *eaten = TsfKeyUp(*msg);
    return more;
  }
  bool more = WinGetMessage(msg);
  Sys().OnMessageTaken(*msg);
  // When WinGetMessage returns false there is no key to look at, so eaten keeps its false.
  if (more && s.initialised) *eaten = HotKeyEaten(*msg);
  return more;
}

bool ImePeekMessage(WinMsg* msg) {
  if (s.tsfMode) return TsfPeekMessage(msg);
  return WinPeekMessage(msg);
}

void ImeOnSetFocus(HWindow window) {
  if (s.tsfMode) {
    // Text services are given the stored state again each time the window gets the focus.
    if (s.enabled)
      TsfEnable();
    else
      TsfDisable();
    return;
  }
  (void)window;
  if (s.toolbarHidden) {
    uint32_t value = 0;
    // ImeOnKillFocus restored the toolbar, so it is hidden again and the value found now replaces
    // the old one, as it may have changed meanwhile.
    if (Sys().HideToolbar(&value)) s.toolbarValue = value;
  }
}

void ImeOnKillFocus(HWindow) {
  if (!s.tsfMode && s.toolbarHidden) Sys().RestoreToolbar(s.toolbarValue);
}

ImeTestState ImeGetTestState() {
  return {s.tsfMode, s.enabled, s.candidateOpen, s.lang, s.listStyle, s.listFlag, s.imeId};
}

uint32_t ImeGetId() { return s.imeId; }
