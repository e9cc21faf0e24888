/*
 * Runs the program's dialog windows and draws their text with a built-in bitmap font. A COsWindow
 * holds just an index into a shared table of records, which keep the window handle, pixel buffer,
 * fonts and item texts. OsWindowPump takes messages from the queue and dispatches them to Proc,
 * which finds the record through the window's user data and calls the owner's virtual handlers or
 * Paint. Paint fills the buffer, lets OnPaint draw into it and then shows it. Handlers may create
 * or destroy windows, so code that goes on after calling one looks the record up again by index.
 */
#include "base/os/oswindow.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/os/osstr.h"
#include "base/os/ossysinfo.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

// --- the built-in bitmap font
struct OsFontGlyph {
  uint32_t offset;            // into the size's data
  int8_t advance, left, top;  // top: rows below the cell's top
  // Pixels are 4-bit coverage, two to a byte with the left one in the high half; a row starts on a
  // whole byte, so a glyph 7 wide takes 4 bytes a row.
  uint8_t width, height;
};
struct OsFontSize {
  unsigned em;
  int ascent, descent;
  // Runs parallel to kFontCodes: the position of a code there is the position of its glyph here.
  const OsFontGlyph* glyphs;
  const uint8_t* data;
};
#include "base/os/osfont_tables.inc"

struct Font {
  const OsFontSize* size;
  unsigned height;  // |height| as asked
  bool bold, underline;
};

// A negative height is compared with the em, any other with the cell (ascent plus descent). The
// strict comparison lets the earlier entry win a tie: with ems 12 and 16 listed in that order, -14
// is 2 away from both and gets 12.
const OsFontSize* NearestSize(int height) {
  const OsFontSize* best = kFontSizes[0];
  int bestDistance = INT32_MAX;
  for (const OsFontSize* size : kFontSizes) {
    int have = height < 0 ? int(size->em) : size->ascent + size->descent;
    int want = height < 0 ? -height : height;
    int distance = have > want ? have - want : want - have;
    if (distance < bestDistance) best = size, bestDistance = distance;
  }
  return best;
}

// Binary search, so kFontCodes must stay sorted ascending. Returns null for a code the font lacks;
// callers then use a substitute advance.
const OsFontGlyph* FindGlyph(const OsFontSize* size, uint32_t code) {
  const uint32_t* end = kFontCodes + sizeof(kFontCodes) / sizeof(kFontCodes[0]);
  const uint32_t* at = std::lower_bound(kFontCodes, end, code);
  return at != end && *at == code ? &size->glyphs[at - kFontCodes] : nullptr;
}

// One UTF-8 sequence: its length (at least 1) and code (0xFFFD when invalid,
// which then covers one byte only).
unsigned DecodeUtf8(const char* text, uint32_t* code) {
  auto u = [&](unsigned i) { return uint8_t(text[i]); };
  uint8_t b = u(0);
  if (b < 0x80) return *code = b, 1;
  // Lead bytes 0xC0 and 0xC1 get length 0 because they could only start overlong forms; that is
  // why the check further down needs no two-byte case. Stray continuation bytes and 0xF5 upwards
  // get 0 too.
  unsigned length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? (b < 0xF0 ? 3 : 0) : b >= 0xC2 ? 2 : 0;
  uint32_t value = length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
  for (unsigned i = 1; i < length; ++i) {
    if ((u(i) & 0xC0) != 0x80) length = 0;  // also stops at the terminator
    if (!length) break;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = value << 6 | (u(i) & 0x3F);
  }
  bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (!length || overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    *code = 0xFFFD;
    return 1;
  }
  *code = value;
  return length;
}

// A character of a laid-out line.
struct Item {
  uint32_t code;
  // With an access key, start is at the '&' marker and not at the character, so a line that begins
  // with this item keeps its marker.
  unsigned start, end;  // bytes of the text
  int advance;
  bool accessKey;
};

int Advance(const Font& font, uint32_t code) {
  const OsFontGlyph* glyph = FindGlyph(font.size, code);
  // A character without a glyph advances six tenths of the em plus one: 10 pixels at em 16, or 11
  // in bold. The bold pixel makes room for the second, shifted pass in TextDraw.
  int advance = glyph ? glyph->advance : int(font.size->em * 6 / 10) + 1;
  return advance + (font.bold ? 1 : 0);
}

// The characters of text up to its first line feed (or end); lineEnd gets
// the byte offset where the line stops.
std::vector<Item> LayOut(const Font& font, const char* text, unsigned flags, unsigned* lineEnd) {
  std::vector<Item> items;
  unsigned i = 0;
  while (text[i] && text[i] != '\n') {
    unsigned start = i;
    bool accessKey = false;
    if ((flags & OS_TEXT_ACCESS_KEY) && text[i] == '&') {
      ++i;
      // A lone '&' at the end of the line is dropped; i already stands on the terminator or line
      // feed, so lineEnd comes out right.
      if (!text[i] || text[i] == '\n') break;
      // For "&&" the second '&' is decoded as an ordinary character without an underline.
      accessKey = text[i] != '&';
    }
    uint32_t code;
    i += DecodeUtf8(text + i, &code);
    items.push_back({code, start, i, Advance(font, code), accessKey});
  }
  *lineEnd = i;
  return items;
}

unsigned s_codePageForTest = 0;
uint32_t s_languageForTest = 0;
// The code page class decides for both values: a test language takes effect only while the test
// class is not 0.
unsigned CodePageClass() { return s_codePageForTest ? s_codePageForTest : OsGetCodePageClass(); }
uint32_t UserLanguage() { return s_codePageForTest ? s_languageForTest : OsGetUserLanguage(); }

// Pairs of code page class and user language whose text has no blanks
// between words: lines are cut at any character there.
bool EastAsian() {
  static const unsigned kPairs[][2] = {{5, 8}, {2, 1}, {3, 6}, {4, 7}};
  unsigned cpc = CodePageClass();
  uint32_t language = UserLanguage();
  for (const auto& pair : kPairs)
    if (cpc == pair[0] && language == pair[1]) return true;
  return false;
}

// A slot of the table. It lives as long as its COsWindow, so window can be null while the fonts,
// texts and pixels are still there.
struct Record {
  COsWindow* owner = nullptr;
  HWindow window = nullptr;
  std::vector<uint8_t> pixels;
  unsigned width = 0, height = 0;
  bool closeBox = false;
  bool painting = false;
  bool timer = false;
  bool shown = false;  // a paint reached a display
  std::vector<Font> fonts;
  std::vector<std::pair<unsigned, std::string>> itemTexts;
};

// The table (the owning thread's; nothing is locked).
std::vector<Record>* s_table = nullptr;
// Indices of slots whose COsWindow is gone. Slots are reused and not erased, because erasing one
// would shift the indices that other windows hold.
std::vector<unsigned>* s_free = nullptr;
// Counts living COsWindow objects, including those whose window is already destroyed; at 0 the
// table is freed.
unsigned s_used = 0;
HWindow s_last = nullptr;
// Index of the record that takes key and mouse input alone, or -1.
int s_modal = -1;
std::atomic<int> s_headlessForTest{-1};
std::atomic<uint32_t> s_appValue{0};
char s_appName[256] = "The application";

Record& At(unsigned index) {
  ASSERT(s_table && index < s_table->size());
  return (*s_table)[index];
}

// A variable that is set but empty counts as unset.
bool Headless() {
  int forced = s_headlessForTest;
  if (forced >= 0) return forced != 0;
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  return !(x && *x) && !(w && *w);
}

// Timer messages are outside these ranges, so windows behind a modal one still get their ticks.
bool IsUserInput(uint32_t message) {
  return (message >= WM_KEYDOWN && message <= WM_SYSCHAR) ||
         (message >= WM_MOUSEMOVE && message <= WM_XBUTTONDBLCLK);
}

void Paint(unsigned index) {
  Record& r = At(index);
  // The painting flag stops a handler that calls Redraw from painting again inside its own
  // OnPaint. A record without a window is skipped as well.
  if (r.painting || !r.owner || !r.window) return;
  // Allocates on the first paint and after Resize, which empties the buffer; otherwise the old
  // buffer is filled again.
  if (r.pixels.empty()) r.pixels.resize(size_t(r.width) * r.height * 3);
  for (size_t i = 0; i < r.pixels.size(); i += 3) memcpy(&r.pixels[i], OS_WINDOW_FACE, 3);
  r.painting = true;
  COsWindow* owner = r.owner;
  owner->OnPaint(r.pixels.data(), r.width);
  Record& after = At(index);  // the table may have grown meanwhile
  after.painting = false;
  // OnPaint may have destroyed the window; then there is nothing to show.
  if (!after.window) return;
  // The layer shows bottom-up rows.
  size_t stride = size_t(after.width) * 3;
  std::vector<uint8_t> flipped(after.pixels.size());
  for (unsigned y = 0; y < after.height; ++y)
    memcpy(&flipped[size_t(after.height - 1 - y) * stride], &after.pixels[y * stride], stride);
  if (WinShowBitmap(after.window, flipped.data(), int32_t(after.width), int32_t(after.height)) &&
      !Headless())
    At(index).shown = true;
}

intptr_t Proc(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_CREATE) {
    auto index = *reinterpret_cast<const unsigned*>(lParam);
    // Stored plus one, so that user data 0 can mean that no record is attached yet.
    WinSetUserData(window, index + 1);
    s_last = window;
    return 0;
  }
  uintptr_t data = WinGetUserData(window);
  // Messages that come before WM_CREATE or after the table is freed have no record and get the
  // default handling.
  if (!data || !s_table || data - 1 >= s_table->size()) return WinDefWindowProc(window, message, wParam, lParam);
  unsigned index = unsigned(data - 1);
  switch (message) {
    case WM_DESTROY:
      // The record is changed only if it holds this very window.
      if (At(index).window == window) {
        At(index).window = nullptr;
        At(index).timer = false;
      }
      if (s_last == window) s_last = nullptr;
      return 0;
    case WM_PAINT:
      Paint(index);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of wParam are used by the system and must be masked off before
      // comparing. Returning here keeps the Alt key from starting menu mode.
      if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_CLOSE:
      // Without a close box the request is ignored (the button cannot be
      // removed everywhere).
      if (At(index).closeBox) {
        COsWindow* owner = At(index).owner;
        if (!owner || owner->OnCloseRequest()) WinDestroy(window);
      }
      return 0;
    case WM_LBUTTONDOWN:
      // With the mouse captured, the button release reaches this window even when the pointer has
      // left it. Both button messages go on to the owner below.
      WinSetCapture(window);
      break;
    case WM_LBUTTONUP:
      WinReleaseCapture();
      break;
    default:
      break;
  }
  // A modal window keeps key and mouse input from the others.
  if (s_modal >= 0 && unsigned(s_modal) != index && IsUserInput(message))
    return WinDefWindowProc(window, message, wParam, lParam);
  COsWindow* owner = At(index).owner;
  if (owner) {
    OsQueuedInput queued = {window, message, uint32_t(wParam), int32_t(lParam), nullptr};
    OsMsg msg = {};
    if (OsInputTranslate(&queued, &msg)) owner->OnInput(msg);  // may destroy windows
  }
  // The default handling runs even after the owner has seen the message. Only locals are used
  // here, since OnInput may have removed the record.
  return WinDefWindowProc(window, message, wParam, lParam);
}

}  // namespace

COsWindow::COsWindow(const wchar* title, unsigned width, unsigned height, bool closeBox) {
  if (!s_table) {
    s_table = new std::vector<Record>;
    s_free = new std::vector<unsigned>;
  }
  if (!s_free->empty()) {
    m_index = s_free->back();
    s_free->pop_back();
  } else {
    m_index = unsigned(s_table->size());
    s_table->emplace_back();
  }
  ++s_used;
  Record& r = At(m_index);
  r = Record();
  r.owner = this;
  // Rounds up to a multiple of 4: 321 becomes 324 and 320 stays.
  r.width = (width + 3) & ~3u;
  r.height = (height + 3) & ~3u;
  r.closeBox = closeBox;
  WinCreateInfo info;
  info.title = title;
  info.width = int32_t(r.width);
  info.height = int32_t(r.height);
  info.closeBox = closeBox;
  info.proc = Proc;
  // Proc reads the index through this pointer during WM_CREATE, so m_index must be set before
  // WinCreate.
  info.param = &m_index;
  HWindow window = WinCreate(info);  // creation failures leave no window
  // Looked up afresh, as messages handled during creation could have moved the table. Until this
  // store Paint sees no window and does nothing.
  At(m_index).window = window;
  if (window) OsWindowCenter(window);
}

COsWindow::~COsWindow() {
  ASSERT(!At(m_index).painting && "!data->memDc");
  // The timer must be stopped while the handle still exists, so this comes before DestroyWindow.
  TimerStop();
  DestroyWindow();
  Record& r = At(m_index);
  r = Record();
  s_free->push_back(m_index);
  // The last object frees the table and the free list; the next constructor makes new ones.
  if (--s_used == 0) {
    if (s_modal >= 0) s_modal = -1;
    delete s_table;
    delete s_free;
    s_table = nullptr;
    s_free = nullptr;
  } else if (s_modal == int(m_index)) {
    // Otherwise the next window to reuse this slot would start out modal.
    s_modal = -1;
  }
}

bool COsWindow::DestroyWindow() {
  HWindow window = At(m_index).window;
  if (!window) return false;
  if (At(m_index).timer) WinKillTimer(window, 1);
  WinDestroy(window);
  // Proc normally clears the handle on WM_DESTROY already. The check covers a table that was freed
  // while the window was being destroyed.
  if (s_table && m_index < s_table->size()) At(m_index).window = nullptr;
  return true;
}

void COsWindow::TimerStart(unsigned ms) {
  Record& r = At(m_index);
  // The flag is set only when the timer really started, as OsWindowPump relies on it to decide
  // whether waiting can ever end.
  if (r.window && WinSetTimer(r.window, 1, ms)) r.timer = true;
}

void COsWindow::TimerStop() {
  Record& r = At(m_index);
  if (r.window && r.timer) WinKillTimer(r.window, 1);
  r.timer = false;
}

void COsWindow::Redraw() {
  if (At(m_index).window) Paint(m_index);
}

bool COsWindow::Resize(unsigned width, unsigned height, int32_t dx, int32_t dy) {
  Record& r = At(m_index);
  // Refused while painting, because OnPaint holds a pointer into the pixel buffer that is emptied
  // below.
  if (!r.window || r.painting) return false;
  WinPoint origin{0, 0};
  // The client area's corner is read before the size changes, and dx and dy are added to it.
  WinClientToScreen(r.window, &origin);
  r.width = (width + 3) & ~3u;
  r.height = (height + 3) & ~3u;
  r.pixels.clear();
  int32_t x = origin.x + dx, y = origin.y + dy;
  WinSetBounds(r.window, x < 0 ? 0 : x, y < 0 ? 0 : y, int32_t(r.width), int32_t(r.height));
  Paint(m_index);
  return true;
}

void COsWindow::SetModal(bool modal) {
  // There is one modal window at a time: a later call replaces the earlier one, which does not
  // come back when the later one ends.
  if (modal) s_modal = int(m_index);
  else if (s_modal == int(m_index)) s_modal = -1;
}

unsigned COsWindow::FontAdd(int height, bool bold, bool underline) {
  Record& r = At(m_index);
  // Keeps the height as asked, not that of the chosen bitmap size, so FontGetHeight and the size
  // class follow the request.
  unsigned absolute = height < 0 ? unsigned(-int64_t(height)) : unsigned(height);
  r.fonts.push_back({NearestSize(height), absolute, bold, underline});
  return unsigned(r.fonts.size() - 1);
}

unsigned COsWindow::FontGetHeight(unsigned font) const {
  const Record& r = At(m_index);
  ASSERT(font < r.fonts.size());
  return font < r.fonts.size() ? r.fonts[font].height : 0;
}

unsigned COsWindow::FontGetSizeClass(unsigned font) const {
  unsigned height = FontGetHeight(font);
  if (!CodePageClass() || !UserLanguage()) return 0;
  return height <= 11 ? 1 : height <= 17 ? 2 : 3;
}

unsigned COsWindow::FontGetAdvance(unsigned font, uint32_t code) const {
  const Record& r = At(m_index);
  ASSERT(font < r.fonts.size());
  return font < r.fonts.size() ? unsigned(Advance(r.fonts[font], code)) : 0;
}

unsigned COsWindow::TextGetWidth(unsigned font, const char* text, unsigned flags) const {
  const Record& r = At(m_index);
  ASSERT(font < r.fonts.size());
  if (!r.painting || font >= r.fonts.size() || !text) return 0;
  unsigned lineEnd;
  int width = 0;
  for (const Item& item : LayOut(r.fonts[font], text, flags, &lineEnd)) {
    width += item.advance;
    // Stops as soon as the window's width is reached, so long texts are not added up to the end.
    if (unsigned(width) >= r.width) return r.width;
  }
  return unsigned(width);
}

void COsWindow::TextDraw(unsigned font, const uint8_t colour[3], const WinRect& rect,
                         unsigned flags, const char* text, const char** next) {
  // Works in steps: lay out the line, cut it if wrapping, report where the next line starts, place
  // the line in rect, then blend glyphs and underlines into the pixels.
  Record& r = At(m_index);
  ASSERT(font < r.fonts.size());
  if (next) *next = nullptr;
  if (!r.painting || font >= r.fonts.size() || !text || r.pixels.empty()) return;
  const Font& f = r.fonts[font];
  unsigned lineEnd;
  std::vector<Item> items = LayOut(f, text, flags, &lineEnd);
  size_t end = items.size();
  if (flags & OS_TEXT_WRAP) {
    size_t fit = 0;
    for (int width = 0; fit < items.size(); ++fit) {
      width += items[fit].advance;
      if (width > rect.right - rect.left) break;
    }
    // Example: "one two three" with room for nine characters gives fit 9. The search back finds
    // the blank at 7, so end is 8 and next points to "three". Without a blank the word is cut at
    // fit.
    if (fit < items.size()) {
      end = fit;
      if (!EastAsian() && items[fit].code != ' ') {
        for (size_t j = fit; j-- > 1;)
          if (items[j].code == ' ') {
            end = j + 1;
            break;
          }
      }
      // At least one character a line, so a caller following next always
      // moves on, even in a rectangle narrower than one character.
      if (end == 0) end = 1;
    }
  }
  if (next) {
    // Blanks at the cut are skipped so the next line does not start with them.
    unsigned at = end < items.size() ? items[end].start : lineEnd;
    while (text[at] == ' ') ++at;
    // Just one line feed is skipped, so an empty line in the text stays a line of its own. At the
    // end of the text next points to the terminator, not null.
    if (text[at] == '\n') ++at;
    *next = text + at;
  }
  int width = 0;
  for (size_t i = 0; i < end; ++i) width += items[i].advance;
  const OsFontSize* size = f.size;
  int cell = size->ascent + size->descent;
  int x = flags & OS_TEXT_RIGHT    ? rect.right - width
          : flags & OS_TEXT_CENTER ? (rect.left + rect.right) / 2 - width / 2
                                   : rect.left;
  int y = flags & OS_TEXT_BOTTOM ? rect.bottom - cell
          : (flags & OS_TEXT_VCENTER) && cell < rect.bottom - rect.top
              ? rect.top + (rect.bottom - rect.top - cell) / 2
              : rect.top;
  // Wrapped text is bounded by the window alone; other text by the part of rect inside the window.
  WinRect clip = {0, 0, int32_t(r.width), int32_t(r.height)};
  if (!(flags & OS_TEXT_WRAP)) {
    clip.left = std::max(clip.left, rect.left);
    clip.top = std::max(clip.top, rect.top);
    clip.right = std::min(clip.right, rect.right);
    clip.bottom = std::min(clip.bottom, rect.bottom);
  }
  uint8_t* pixels = r.pixels.data();
  unsigned stride = r.width * 3;
  // Moves each colour byte towards the text colour by coverage fifteenths: 240 towards 0 at
  // coverage 8 gives 240 - 128 = 112. Every pixel passes the clip test here, so callers may hand
  // in positions outside the buffer.
  auto blend = [&](int px, int py, unsigned coverage) {
    if (!coverage || px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom)
      return;
    uint8_t* p = pixels + size_t(py) * stride + size_t(px) * 3;
    for (int c = 0; c < 3; ++c)
      p[c] = uint8_t(p[c] + (int(colour[c]) - int(p[c])) * int(coverage) / 15);
  };
  // One pixel for each 11 of em, at least 1: em 22 gives 2.
  int thickness = std::max(1, int(size->em) / 11);
  auto underline = [&](int from, int to) {
    for (int t = 0; t < thickness; ++t)
      for (int px = from; px < to; ++px) blend(px, y + size->ascent + 1 + t, 15);
  };
  int penX = x;
  for (size_t i = 0; i < end; ++i) {
    const Item& item = items[i];
    const OsFontGlyph* glyph = FindGlyph(size, item.code);
    // Bold draws the glyph twice, the second time one pixel to the right.
    for (int pass = 0; pass < (f.bold ? 2 : 1); ++pass) {
      if (glyph) {
        const uint8_t* data = size->data + glyph->offset;
        unsigned rowBytes = (glyph->width + 1u) / 2;
        for (unsigned gy = 0; gy < glyph->height; ++gy)
          for (unsigned gx = 0; gx < glyph->width; ++gx) {
            uint8_t pair = data[gy * rowBytes + gx / 2];
            blend(penX + pass + glyph->left + int(gx), y + glyph->top + int(gy),
                  gx & 1 ? pair & 0xF : pair >> 4);
          }
      } else {
        // A box for characters without a glyph.
        int left = penX + pass + 1, right = penX + item.advance - (f.bold ? 1 : 0) - 1;
        int top = y + size->ascent - int(size->em) * 7 / 10, bottom = y + size->ascent;
        for (int px = left; px < right; ++px) blend(px, top, 15), blend(px, bottom - 1, 15);
        for (int py = top; py < bottom; ++py) blend(left, py, 15), blend(right - 1, py, 15);
      }
    }
    if (item.accessKey) underline(penX, penX + item.advance);
    penX += item.advance;
  }
  if (f.underline) underline(x, x + width);
}

int OsFontRenderLine(unsigned em, const wchar* text, int x, int y, uint8_t* coverage,
                     unsigned width, unsigned height, unsigned pitch) {
  // The minus sign makes NearestSize compare ems and not cell heights.
  const OsFontSize* size = NearestSize(-int(em));
  if (!text || !coverage) return x;
  for (const wchar* c = text; *c; ++c) {
    uint32_t code = uint32_t(*c);
    // Reading c[1] stays inside the text, since the terminator is not a low surrogate and ends the
    // test. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (code >= 0xD800 && code <= 0xDBFF && c[1] >= 0xDC00 && c[1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(c[1]) - 0xDC00);
      ++c;
    }
    const OsFontGlyph* glyph = FindGlyph(size, code);
    if (!glyph) {
      // The same substitute width as in Advance, without bold.
      x += int(size->em * 6 / 10) + 1;
      continue;
    }
    const uint8_t* data = size->data + glyph->offset;
    unsigned rowBytes = (glyph->width + 1u) / 2;
    for (unsigned gy = 0; gy < glyph->height; ++gy) {
      int py = y + glyph->top + int(gy);
      if (py < 0 || py >= int(height)) continue;
      for (unsigned gx = 0; gx < glyph->width; ++gx) {
        int px = x + glyph->left + int(gx);
        if (px < 0 || px >= int(width)) continue;
        uint8_t pair = data[gy * rowBytes + gx / 2];
        unsigned nibble = gx & 1 ? pair & 0xF : pair >> 4;
        uint8_t& out = coverage[size_t(py) * pitch + size_t(px)];
        // Times 17 spreads 0..15 over 0..255. Adding with a limit lets overlapping glyphs build up
        // without wrapping round.
        out = uint8_t(std::min(255u, out + nibble * 17u));
      }
    }
    x += glyph->advance;
  }
  return x;
}

void COsWindow::SetItemText(unsigned id, const char* text) {
  ASSERT(text);
  // Item 0 is also stored below, so its text can be read back even when there is no window. The
  // constructor's title is not stored as item 0.
  if (id == 0 && At(m_index).window) WinSetTitle(At(m_index).window, text);
  auto& texts = At(m_index).itemTexts;
  for (auto& item : texts)
    if (item.first == id) {
      item.second = text;
      return;
    }
  texts.emplace_back(id, text);
}

const char* COsWindow::GetItemText(unsigned id) const {
  for (const auto& item : At(m_index).itemTexts)
    if (item.first == id) return item.second.c_str();
  // A found text is returned as a pointer into the record, good until an item text of this window
  // is set or the object ends.
  return "";
}

HWindow COsWindow::GetWindow() const { return At(m_index).window; }
unsigned COsWindow::GetWidth() const { return At(m_index).width; }
unsigned COsWindow::GetHeight() const { return At(m_index).height; }
bool COsWindow::IsShown() const {
  const Record& r = At(m_index);
  return r.window && r.shown;
}
const uint8_t* COsWindow::GetPixels() const {
  const Record& r = At(m_index);
  return r.pixels.empty() ? nullptr : r.pixels.data();
}

bool OsWindowPump(bool wait) {
  auto anyWindow = [] {
    if (!s_table) return false;
    for (const Record& r : *s_table)
      if (r.window) return true;
    return false;
  };
  // Checked before any waiting, so a pump without windows returns at once.
  if (!anyWindow()) return false;
  if (!WinPeekMessage(nullptr)) {
    // By index: a handler may create or destroy windows.
    for (size_t i = 0; s_table && i < s_table->size(); ++i) {
      Record& r = (*s_table)[i];
      if (r.owner && r.window) r.owner->OnIdle();
    }
    if (!wait) return true;
    // The queue is looked at again because an idle handler may have posted a message.
    if (Headless() && !WinPeekMessage(nullptr)) {
      bool timer = false;
      // A running timer will still bring a message, so waiting is allowed then even without a
      // display.
      for (size_t i = 0; s_table && i < s_table->size(); ++i) timer = timer || (*s_table)[i].timer;
      if (!timer) {
        LOG_MSG_ONCE_A(1, "No display: the dialog windows are closed");
        for (size_t i = 0; s_table && i < s_table->size(); ++i)
          if (HWindow window = (*s_table)[i].window) WinDestroy(window);
        return false;
      }
    }
  }
  WinMsg msg;
  // A failed get is passed on as false, so a loop on the pump ends as it does when no window is
  // left.
  if (!WinGetMessage(&msg)) return false;
  WinTranslateMessage(&msg);
  WinDispatchMessage(&msg);
  return true;
}

HWindow OsWindowGetLast() { return s_last; }

void OsWindowCenter(HWindow window) {
  WinRect client;
  int32_t screenWidth, screenHeight;
  if (!WinGetClientRect(window, &client) || !WinGetScreenSize(window, &screenWidth, &screenHeight))
    return;
  // Half the spare room: a client 400 wide on a screen of 1920 starts at 760.
  int32_t x = (screenWidth - (client.right - client.left)) >> 1;
  int32_t y = (screenHeight - (client.bottom - client.top)) >> 1;
  WinSetPosition(window, x < 0 ? 0 : x, y < 0 ? 0 : y);
}

bool OsWindowMinimize(HWindow window) {
  if (!WinIsWindow(window)) return false;
  if (WinIsMinimized(window)) return true;
  // The state is asked again afterwards, so true means the window really is minimised.
  return WinMinimize(window) && WinIsMinimized(window);
}

void OsWindowRestore(HWindow window) {
  if (WinIsWindow(window)) WinRestore(window);
}
// Counts all slots, including freed ones waiting for reuse.
unsigned OsWindowTableSize() { return s_table ? unsigned(s_table->size()) : 0; }

void OsSetAppInfo(const char* name, uint32_t value) {
  ASSERT(name);
  StrCopyA(s_appName, name, sizeof(s_appName));
  // Atomic, so OsGetAppValue can read it without a lock or the window table.
  s_appValue = value;
}

uint32_t OsGetAppValue() { return s_appValue; }

bool OsWindowHasDisplay() { return !Headless(); }

void OsWindowSetHeadlessForTest(int headless) { s_headlessForTest = headless; }

void OsWindowSetLanguageForTest(unsigned codePageClass, uint32_t language) {
  s_codePageForTest = codePageClass;
  s_languageForTest = language;
}
