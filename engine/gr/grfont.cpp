// Graphics fonts: ranges loaded on first use, the levels and spacing derived
// from the glyphs, and the layout of one line.
#include "engine/gr/grfont.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/fnt/fntrle.h"
#include "engine/gr/grfont_internal.h"
#include "engine/gr/grtexsheet.h"

namespace {

// Interactive thread only.
CGrFont* s_fontHead = nullptr;
// Incremented before use, so the first font gets serial 1.
uint32_t s_fontSerial = 0;
// One reference per live font, taken in the constructor and given back in the destructor.
uint32_t s_poolRefs = 0;
// Never destroyed: a sheet left empty by the last text that used it stays
// reachable until the pool's last font goes, also while the process exits.
TArray<CIGrTextureSheet*>& s_poolSheets = *new TArray<CIGrTextureSheet*>(64);

void PoolAddRef() { ++s_poolRefs; }

// Only the release that brings the count to zero goes on to destroy the sheets; the array is
// emptied with them, so a font created later starts from an empty pool.
void PoolRelease() {
  ASSERT(s_poolRefs);
  if (--s_poolRefs) return;
  for (CIGrTextureSheet* sheet : s_poolSheets) IGrTextureSheetDestroy(sheet);
  s_poolSheets.Free();
}

// Characters whose spacing profile is measured: the Latin letters.
bool IsMeasured(uint32_t ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= 0xC0 && ch <= 0x17F);
}

// The range is half-open, so termChar itself is outside. A null range holds nothing, which lets
// FindGlyph test its cached pointers before they are set.
bool HoldsChar(const GrFontRange* range, uint32_t ch) {
  return range && range->first <= ch && ch < range->termChar;
}

}  // namespace

TArray<CIGrTextureSheet*>& GrFontPoolSheets() { return s_poolSheets; }

CGrFont::CGrFont() {
  m_serial = ++s_fontSerial;
  m_nextFont = s_fontHead;
  if (s_fontHead) s_fontHead->m_prevFont = this;
  s_fontHead = this;
  PoolAddRef();
}

CGrFont::~CGrFont() {
  FontColorPurge(1);
  PoolRelease();
  if (m_prevFont) m_prevFont->m_nextFont = m_nextFont;
  else s_fontHead = m_nextFont;
  if (m_nextFont) m_nextFont->m_prevFont = m_prevFont;
}

CGrFont* GrFontFromHandle(HGrFont font) { return HandleGet<CGrFont>(font, GR_FONT_TAG); }

// Records carry no character code here: the position decides, and record n belongs to first + n. A
// failed parse returns size 0, which ends a checked load and is an assertion otherwise.
uint32_t CGrFont::EnterRecords(GrFontRange* range, uint32_t rangeIndex, bool checked) {
  const uint8_t* data = range->data.data();
  const uint8_t* end = data + range->data.size();
  const uint32_t bytes = uint32_t(range->data.size());
  uint32_t index = 0;
  uint32_t ch = range->first;
  while (index < bytes) {
    // Stops once the range has its characters, even if bytes remain; the returned index then lies
    // before the end and the caller cuts the rest.
    if (checked && ch >= range->termChar) break;
    FontGlyph glyph;
    uint32_t size = glyph.Parse(data, end, index, rangeIndex);
    if (!size) {
      ASSERTMSG(checked, "index <= sourceBytes");
      break;
    }
    index += size;
    ASSERTMSG(index <= bytes, "index <= sourceBytes");
    range->table->Add(uint16_t(ch), glyph);
    ++ch;
  }
  // An in-memory range learns its end from the record count: 94 records from 33 give termChar 127.
  // A file range keeps the end it was declared with.
  if (!checked) range->termChar = uint16_t(ch);
  return index;
}

void CGrFont::AddRangeData(uint16_t first, const uint8_t* data, uint32_t bytes) {
  auto range = std::make_unique<GrFontRange>();
  // This state keeps the range out of GrFontUnloadIdleRanges, which matters because it has no path
  // to be read from again.
  range->state = GR_FONT_RANGE_MEMORY;
  range->first = first;
  range->lastUse = GrFontFrameTime();
  range->data.assign(data, data + bytes);
  range->table = std::make_unique<CFontGlyphTable>();
  // Pushed before its records are parsed, because each glyph is parsed with the index of its range
  // in m_ranges.
  m_ranges.push_back(std::move(range));
  EnterRecords(m_ranges.back().get(), uint32_t(m_ranges.size() - 1), false);
  m_dirty = 1;
}

void CGrFont::LoadRange(GrFontRange* range, bool* loaded) {
  const uint32_t now = GrFontFrameTime();
  // Only pending and unloaded ranges go to the file. The others just get a new time stamp, so a
  // range that failed once is not tried again.
  if (range->state != GR_FONT_RANGE_PENDING && range->state != GR_FONT_RANGE_UNLOADED) {
    range->lastUse = now;
    return;
  }
  unsigned error = 0;
  HFile file = FileOpen(range->path.c_str(), FILE_OPEN_READ, &error);
  if (!file) {
    LogMsgA(2, "Failed to load font range 0x%x - 0x%x", unsigned(range->first),
            unsigned(range->termChar));
    range->state = GR_FONT_RANGE_FAILED;
    return;
  }
  unsigned bytes = 0;
  const void* fileData = FileLock(file, &bytes);
  // The bytes are copied into the range, so the file can be unlocked and closed right after.
  LoadRangeBytes(range, static_cast<const uint8_t*>(fileData), bytes);
  FileUnlock(file, fileData);
  HandleClose(file);
  *loaded = true;
}

// The range must already be an element of m_ranges: the index search below has no other end.
void CGrFont::LoadRangeBytes(GrFontRange* range, const uint8_t* bytes, uint32_t size) {
  range->data.assign(bytes, bytes + size);
  uint32_t rangeIndex = 0;
  while (m_ranges[rangeIndex].get() != range) ++rangeIndex;
  // An unloaded range has lost its table, so a fresh one is made here. A range from 0x41 to 0x81
  // gets 65 slots for its 64 characters.
  range->table = std::make_unique<CFontGlyphTable>();
  range->table->SetSlotCount(uint32_t(range->termChar) - range->first + 1);
  // Range files are downloaded: a damaged record, or records past the range,
  // end the range there; the glyphs entered so far stay usable.
  const uint32_t good = EnterRecords(range, rangeIndex, true);
  if (good < size) {
    LogMsgA(2, "Font range 0x%x - 0x%x: invalid glyph data at byte %u", unsigned(range->first),
            unsigned(range->termChar), unsigned(good));
    // Refresh builds its histogram over the whole data, so bytes that belong to no entered glyph
    // must not stay in it.
    range->data.resize(good);
  }
  m_dirty = 1;
  range->state = GR_FONT_RANGE_LOADED;
  range->lastUse = GrFontFrameTime();
}

// Looks in the two ranges used last before searching them all, so text alternating between two
// ranges avoids the search. The returned glyph and data belong to the range and last until it is
// unloaded or loaded again.
const FontGlyph* CGrFont::FindGlyph(uint32_t ch, const uint8_t** data, bool* loaded) {
  // A space never loads a range; Step turns the null into a blank.
  if (ch == ' ') return nullptr;
  GrFontRange* range = nullptr;
  if (HoldsChar(m_current, ch)) {
    range = m_current;
  } else if (HoldsChar(m_previous, ch)) {
    range = m_previous;
    std::swap(m_current, m_previous);
  } else {
    // Where ranges overlap, the one added first wins, unless a cached range already holds the
    // character.
    for (const auto& r : m_ranges) {
      if (HoldsChar(r.get(), ch)) {
        range = r.get();
        break;
      }
    }
    if (!range) return nullptr;
    m_previous = m_current;
    m_current = range;
  }
  // Needed on a cache hit too: it renews the idle time stamp and reads the range again if it was
  // unloaded while cached.
  LoadRange(range, loaded);
  if (!range->table || range->data.empty()) return nullptr;
  const FontGlyphEntry* entry = range->table->Find(ch);
  if (!entry) return nullptr;
  *data = range->data.data();
  return &entry->glyph;
}

// Recomputes what depends on the glyph data: first the levels, then the middle level, then the
// glyph profiles that use it. In m_settings the low four bits each make one level automatic, 0x10
// the glyph gap and 0x20 the space width.
void CGrFont::Refresh() {
  ASSERTMSG(m_dirty, "m_dirty");
  m_dirty = 0;
  if (m_settings & 0xF) {
    // Starting values for the loop over the ranges: level 2 is lowered by minimum and so starts at
    // 255, levels 1 and 3 are raised by maximum and start at 0.
    if (m_settings & 0x4) m_levels[2] = 255;
    if (m_settings & 0x2) m_levels[1] = 0;
    if (m_settings & 0x8) m_levels[3] = 0;
    for (const auto& range : m_ranges) {
      // A range without glyph data (not loaded yet, failed, unloaded) has no
      // statistics; its empty histogram would pull level 2 down to 1.
      if (range->data.empty()) continue;
      uint32_t histogram[256];
      FontHistBuild(histogram, range->data.data(), range->data.data() + range->data.size());
      if (m_settings & 0x4) {
        uint32_t median = FontHistPercentile(histogram, 1, 254, 50);
        m_levels[2] = uint8_t(std::min<uint32_t>(m_levels[2], FontHistMode(histogram, median, 254)));
      }
      const uint32_t l2 = m_levels[2];
      // The neighbours of level 2 bound the other two searches. With level 2 at 200, level 1 comes
      // from 1 to 199 and level 3 from 201 to 255; the conditions keep both bounds within a byte.
      const uint32_t lo = l2 > 1 ? l2 - 1 : l2;
      const uint32_t hi = l2 < 255 ? l2 + 1 : l2;
      if (m_settings & 0x1) m_levels[0] = 0;
      if (m_settings & 0x2)
        m_levels[1] =
            uint8_t(std::max<uint32_t>(m_levels[1], FontHistPercentile(histogram, 1, lo, 90)));
      if (m_settings & 0x8)
        m_levels[3] =
            uint8_t(std::max<uint32_t>(m_levels[3], FontHistPercentile(histogram, hi, 255, 95)));
    }
  }
  // Taken before level 1 is limited to level 2 below. Fixed levels 0 and 255 give 127.
  m_midLevel = uint8_t((uint32_t(m_levels[0]) + m_levels[1]) / 2);
  m_levels[1] = std::max(m_levels[1], m_levels[0]);
  m_levels[3] = std::max(m_levels[3], m_levels[2]);
  // Each range raises level 1 against the level 2 of its own time, and a later
  // range may lower level 2 below it; the colour ramp needs them in order.
  m_levels[2] = std::max(m_levels[2], m_levels[0]);
  // Levels 0, 180, 120, 90 leave these steps as 0, 120, 120, 120.
  m_levels[1] = std::min(m_levels[1], m_levels[2]);
  for (const auto& range : m_ranges) {
    if (!range->table || range->data.empty()) continue;
    uint16_t ch = 0;
    for (const FontGlyphEntry* entry = range->table->Next(nullptr, &ch); entry;
         entry = range->table->Next(entry, &ch)) {
      // The table is this font's own; its entries are read-only only to
      // lookups.
      auto* glyph = const_cast<FontGlyph*>(&entry->glyph);
      glyph->Profile(range->data.data(), m_cellHeight, m_midLevel, IsMeasured(ch));
    }
  }
  // Both divisions round up: a cell height of 21 gives a gap of 1 and a space of 6, a height of 25
  // gives 2 and 7.
  if (m_settings & 0x10) m_glyphGap = (m_cellHeight + 23) / 24;
  if (m_settings & 0x20) m_spaceWidth = (m_cellHeight + 3) / 4;
}

GrFontLayoutStep CGrFont::Step(GrFontLayoutState* state, wchar ch, uint32_t flags) {
  GrFontLayoutStep step = {};
  // Only the first of two underscores is a marker; the second is laid out as a marked character,
  // which is how a text shows an underscore in this mode.
  if ((flags & GR_FONT_MNEMONIC) && ch == u'_' && !state->afterMarker) {
    state->afterMarker = true;
    step.kind = GrFontLayoutStep::MARKER;
    return step;
  }
  step.marked = state->afterMarker;
  state->afterMarker = false;
  bool loaded = false;
  const uint8_t* data = nullptr;
  const FontGlyph* glyph = FindGlyph(ch, &data, &loaded);
  // A newly loaded glyph has no profile yet, so the refresh must come before the pen uses it.
  // Refresh changes the table entries in place, so the glyph pointer stays valid.
  if (loaded && m_dirty) Refresh();
  const uint32_t gap = Gap(flags);
  // Spaces, characters outside the ranges and characters of a failed range all end here and
  // advance by the space width.
  if (!glyph) {
    step.kind = GrFontLayoutStep::BLANK;
    step.placement = state->pen.Flatten(m_spaceWidth);
    step.width = state->pen.m_x;
    state->mark = true;
    return step;
  }
  const bool profiled = glyph->m_profile.valid != 0;
  step.kind = GrFontLayoutStep::GLYPH;
  step.glyph = glyph;
  step.data = data;
  // The mark says that no gap is owed before the next glyph: at the line start, after a blank, and
  // after a profiled glyph, whose Advance was already given the gap. After an unprofiled glyph, a
  // profiled one brings the gap itself.
  step.placement = state->pen.Place(glyph->m_profile, profiled && !state->mark ? gap : 0,
                                    state->mark);
  step.width =
      state->pen.Advance(glyph->m_profile, profiled ? gap : ((flags & GR_FONT_EXTRA_GAP) ? 1 : 0));
  state->mark = profiled;
  return step;
}

uint32_t CGrFont::MeasureText(const wchar* text, const wchar* end, uint64_t limit, uint32_t flags,
                              uint32_t* count) {
  if (m_dirty) Refresh();
  GrFontLayoutState state;
  uint32_t width = 0;
  uint32_t n = 0;
  for (const wchar* p = text; p < end && *p; ++p) {
    GrFontLayoutStep step = Step(&state, *p, flags);
    if (step.kind != GrFontLayoutStep::MARKER) {
      // The width is the running total of the line, not that of one character, so it is compared
      // and stored without adding.
      if (step.width > limit) break;
      width = step.width;
    }
    // Markers count although they have no width, so the count is also an offset into the text.
    ++n;
  }
  if (count) *count = n;
  return width;
}

HGrFont GrFontCreate(int automaticLevels, uint32_t cellWidth, uint32_t cellHeight) {
  ASSERT(PropIsInteractive());
  auto* font = new CGrFont;
  font->m_cellWidth = cellWidth;
  font->m_cellHeight = cellHeight;
  if (automaticLevels) {
    font->m_settings = 0xFFFFFFFF;
  } else {
    // Only the gap and the space width are derived, both from the cell height; the levels stay as
    // set here, with level 0 at its initial 0.
    font->m_settings = 0x30;
    font->m_levels[1] = font->m_levels[2] = font->m_levels[3] = 255;
  }
  return HandleCreate(font, "HGrFont", GR_FONT_TAG, nullptr, nullptr);
}

HGrFont GrFontCreateDefault() {
  uint32_t first = 0, bytes = 0, cellWidth = 0, cellHeight = 0;
  const uint8_t* data = nullptr;
  FontGetBuiltinRange(&first, &data, &bytes, &cellWidth, &cellHeight);
  HGrFont handle = GrFontCreate(0, cellWidth, cellHeight);
  GrFontFromHandle(handle)->AddRangeData(uint16_t(first), data, bytes);
  return handle;
}

void GrFontAddRange(HGrFont font, uint16_t first, uint16_t termChar, const wchar* path) {
  CGrFont* fontPtr = GrFontFromHandle(font);
  ASSERT(fontPtr);
  ASSERT(path);
  // The glyph table is sized for termChar - first + 1 characters.
  ASSERTMSG(first <= termChar, "first <= termChar");
  auto range = std::make_unique<GrFontRange>();
  range->state = GR_FONT_RANGE_PENDING;
  range->path = path;
  range->first = first;
  // Known before the file is read, so FindGlyph can choose this range for a character and only
  // then load it.
  range->termChar = termChar;
  range->lastUse = GrFontFrameTime();
  range->table = std::make_unique<CFontGlyphTable>();
  range->table->SetSlotCount(uint32_t(termChar) - first + 1);
  fontPtr->m_ranges.push_back(std::move(range));
  // The next lookup searches from the first range again. The pointers would survive the push_back,
  // as the ranges are held by unique_ptr.
  fontPtr->m_current = fontPtr->m_previous = nullptr;
}

void GrFontGetMetrics(HGrFont font, uint32_t* cellWidth, uint32_t* cellHeight) {
  CGrFont* fontPtr = GrFontFromHandle(font);
  ASSERT(fontPtr);
  *cellWidth = fontPtr->m_cellWidth;
  *cellHeight = fontPtr->m_cellHeight;
}

void GrFontMeasure(HGrFont font, const wchar* text, uint32_t count, float maxWidth, float height,
                   uint32_t flags, uint32_t* outCount, float* outWidth) {
  CGrFont* fontPtr = GrFontFromHandle(font);
  ASSERT(fontPtr);
  ASSERT(text);
  ASSERT(height > 0);
  ASSERTMSG(outCount || outWidth, "chars || width");
  // The limit in font pixels may lie anywhere up to 2^32 (and below 0 for a
  // text that fits a negative room): beyond u32 and below 0 it is no limit.
  const double limit =
      std::floor((double(fontPtr->m_cellHeight) * maxWidth + double(height) * 0.5) / height);
  uint64_t limitPixels = UINT64_MAX;
  // A NaN fails both comparisons and so sets no limit either. Within the bounds the limit is
  // rounded to the nearest font pixel: cell height 21, height 42 and maxWidth 101 give 51.
  if (limit >= 0.0 && limit < 4294967296.0) limitPixels = uint64_t(limit);
  uint32_t width = fontPtr->MeasureText(text, text + count, limitPixels, flags, outCount);
  // Scales back to the requested height. Because the limit was rounded, the result can slightly
  // exceed maxWidth: 51 font pixels in that case become 102.
  if (outWidth) *outWidth = float(width) * height / float(fontPtr->m_cellHeight);
}

void GrFontUnloadIdleRanges() {
  const uint32_t now = GrFontFrameTime();
  for (CGrFont* font = s_fontHead; font; font = font->m_nextFont) {
    for (const auto& range : font->m_ranges) {
      // Pending, failed and unloaded ranges have no file data to drop, and in-memory ones could
      // not be read again.
      if (range->state != GR_FONT_RANGE_LOADED) continue;
      if (TimeDiff(now, range->lastUse) <= 300000) continue;
      range->table.reset();
      // Swapping with an empty vector releases the memory, which clear() need not do. The range
      // object itself stays, so cached pointers to it remain valid and the next lookup loads it
      // again.
      std::vector<uint8_t>().swap(range->data);
      range->state = GR_FONT_RANGE_UNLOADED;
    }
  }
}
