// The font object and the process-wide font state shared by the font module
// (grfont.cpp) and its text models (grfonttext.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/gr/fnt/fnthash.h"
#include "engine/gr/grfont.h"

class CIGrTextureSheet;

enum : int {
  GR_FONT_RANGE_LOADED = 0,
  GR_FONT_RANGE_FAILED = 1,
  GR_FONT_RANGE_PENDING = 2,
  GR_FONT_RANGE_MEMORY = 3,
  GR_FONT_RANGE_UNLOADED = 4,
};

struct GrFontRange {
  int state = GR_FONT_RANGE_PENDING;
  std::u16string path;  // empty for in-memory ranges
  uint16_t first = 0;
  uint32_t lastUse = 0;
  uint16_t termChar = 0;
  // The glyph records entered in the table (a damaged tail is cut off).
  std::vector<uint8_t> data;
  std::unique_ptr<CFontGlyphTable> table;
};

// The layout state of one line: the pen, the previous-item mark and whether
// the last character was a mnemonic marker.
struct GrFontLayoutState {
  CFontPen pen;
  bool mark = true;
  bool afterMarker = false;
};

// What laying out one character gave.
struct GrFontLayoutStep {
  enum Kind { MARKER, BLANK, GLYPH } kind;
  const FontGlyph* glyph;  // GLYPH
  const uint8_t* data;     // the glyph's range data
  uint32_t placement;      // GLYPH: left of the glyph; BLANK: the pen before it
  uint32_t width;          // the laid-out width after the character
  bool marked;             // the character follows a marker underscore
};

class CGrFont final : public CHandleObject {
 public:
  CGrFont();
  ~CGrFont() override;

  void AddRangeData(uint16_t first, const uint8_t* data, uint32_t bytes);
  // The glyph of ch (null for none); *loaded is set when a range was loaded.
  const FontGlyph* FindGlyph(uint32_t ch, const uint8_t** data, bool* loaded);
  void Refresh();
  // Lays out one character; a lookup that loads a range refreshes the font.
  GrFontLayoutStep Step(GrFontLayoutState* state, wchar ch, uint32_t flags);
  // The width of the characters that fit within limit; *count their number.
  uint32_t MeasureText(const wchar* text, const wchar* end, uint64_t limit, uint32_t flags,
                       uint32_t* count);
  // Enters a range file's bytes (checked: damage ends the range) and marks it
  // loaded.
  void LoadRangeBytes(GrFontRange* range, const uint8_t* bytes, uint32_t size);
  uint32_t Gap(uint32_t flags) const { return m_glyphGap + ((flags & GR_FONT_EXTRA_GAP) ? 1 : 0); }

  int m_dirty = 1;
  uint32_t m_serial = 0;
  GrFontRange* m_current = nullptr;
  GrFontRange* m_previous = nullptr;
  uint32_t m_cellWidth = 0;
  uint32_t m_cellHeight = 0;
  uint32_t m_settings = 0;
  uint8_t m_levels[4] = {};
  uint32_t m_glyphGap = 0;
  uint32_t m_spaceWidth = 0;
  uint8_t m_midLevel = 0;
  std::vector<std::unique_ptr<GrFontRange>> m_ranges;
  CGrFont* m_prevFont = nullptr;
  CGrFont* m_nextFont = nullptr;

 private:
  void LoadRange(GrFontRange* range, bool* loaded);
  // Enters the records of data under first, first + 1, ...; returns the end of
  // the last record entered. checked: stop at damage instead of asserting.
  uint32_t EnterRecords(GrFontRange* range, uint32_t rangeIndex, bool checked);
};

CGrFont* GrFontFromHandle(HGrFont font);

// The process-wide page pool: texture sheets of 256 x 256 ARGB 4444 texels.
TArray<CIGrTextureSheet*>& GrFontPoolSheets();
// The frame time of the last GrFontUpdate: what range lookups store.
uint32_t GrFontFrameTime();
// Counts a GrFontBuildModel call for GrFontUpdate's watch.
void GrFontCountBuild();
