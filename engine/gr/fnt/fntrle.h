// The glyph store: run-length glyph records and their reader, glyph entries,
// profiles and drawing. A record is a stream of 4-bit nibbles (low half of each
// byte first): top, width - 1, height - 1 (small numbers), a type nibble, then
// spans covering width x height coverage values row by row. Records come from
// downloaded range files, so every read is bounded by the end of the range.
#pragma once

#include <cstddef>
#include <cstdint>

// The coverage of the level nibbles of type-1 records.
extern const uint8_t kFontRleLevels[16];

// Reads one record. Every read checks the end of the range data; a record that
// does not fit, has an unknown type or spans past its texels marks the reader
// as failed and delivers nothing more.
class CFontRle {
 public:
  // Reads the header and the first span; false when the record is damaged.
  bool Init(const uint8_t* record, const uint8_t* end);
  // Delivers one texel; false when no texels remain.
  bool ReadTexel(uint8_t* coverage);
  // Delivers the rest of the current span; false when no texels remain.
  bool ReadSpan(uint8_t* coverage, uint32_t* count);
  // Skips count texels; false when the record ends first. Skip(0xFFFFFFFF)
  // runs to the end of the record.
  bool Skip(uint32_t count);
  // The byte after the part of the record read so far.
  const uint8_t* End() const { return m_pos + (m_high ? 1 : 0); }
  // True while no format error was met.
  bool Ok() const { return m_ok; }

  uint32_t m_top = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_remaining = 0;
  uint32_t m_rleType = 0;
  uint32_t m_spanCount = 0;
  uint8_t m_spanValue = 0;

 private:
  bool Nibble(uint32_t* value);
  bool Small(uint32_t* value);
  bool RunLength(uint32_t limit, uint32_t* value);
  void NextSpan();

  const uint8_t* m_pos = nullptr;
  const uint8_t* m_end = nullptr;
  bool m_high = false;
  bool m_ok = false;
};

// left[b] / extent[b] per band of the glyph's line; valid 1 when measured.
struct FontProfile {
  uint32_t left[4];
  uint32_t extent[4];
  uint32_t valid;
};

struct FontRect {
  uint32_t x0, y0, x1, y1;
};

struct CFontGlyph {
  uint32_t m_offset = 0;
  FontProfile m_profile = {};
  uint32_t m_range = 0;

  // Stores offset and range index and returns the record's size in bytes, or
  // 0 when the record is damaged or does not fit before end.
  uint32_t Parse(const uint8_t* data, const uint8_t* end, uint32_t offset, uint32_t range);
  // Width and height of the record.
  void GetSize(const uint8_t* data, uint32_t* width, uint32_t* height) const;
  // Fills m_profile: measured with the threshold, or the plain profile.
  void Profile(const uint8_t* data, uint32_t lineHeight, uint32_t threshold, bool measured);
  // Max-combines the visible texels of clip (cell coordinates) into dest; row
  // y - clip.y0 starts at dest + (y - clip.y0) * pitch, column x - clip.x0.
  void Draw(const uint8_t* data, uint8_t* dest, size_t pitch, const FontRect& clip) const;
};
using FontGlyph = CFontGlyph;

// Counts of each coverage value over the records in [first, end).
void FontHistBuild(uint32_t* histogram, const uint8_t* first, const uint8_t* end);
uint32_t FontHistMode(const uint32_t* histogram, uint32_t first, uint32_t last);
uint32_t FontHistPercentile(const uint32_t* histogram, uint32_t first, uint32_t last,
                            uint32_t percent);

// The built-in range: first character 33, 94 records (33..126) in 4,293 bytes,
// and the cell (widest glyph, line height) 18 x 21.
void FontGetBuiltinRange(uint32_t* firstChar, const uint8_t** data, uint32_t* bytes,
                         uint32_t* cellWidth, uint32_t* cellHeight);
