// The glyph record reader, glyph entries, profiles, drawing and histograms.
#include "engine/gr/fnt/fntrle.h"

#include <algorithm>

#include "base/rtl/assert.h"

// NextSpan indexes this by level nibble. Only levels 0 and 15, blank and full, are followed by a
// run length; the others stand for one texel each.
const uint8_t kFontRleLevels[16] = {0,   102, 121, 141, 151, 165, 175, 189,
                                    198, 206, 214, 222, 231, 239, 247, 255};

// A null end stands for a record Parse already accepted: it is complete.
bool CFontRle::Nibble(uint32_t* value) {
  if (m_end && m_pos >= m_end) {
    m_ok = false;
    return false;
  }
  // m_pos stays on the byte until its high half is taken, which is why End adds 1 when only the
  // low half was read.
  if (m_high) {
    *value = uint32_t(*m_pos >> 4);
    ++m_pos;
  } else {
    *value = uint32_t(*m_pos & 15);
  }
  m_high = !m_high;
  return true;
}

bool CFontRle::Small(uint32_t* value) {
  uint32_t n = 0;
  if (!Nibble(&n)) return false;
  if (n < 8) {
    *value = n;
    return true;
  }
  // Values from 8 to 127 take two nibbles: 10 then 6 gives 2 + 8 x 6 = 50. Width and height thus
  // stay at or below 128, and a record at or below 16384 texels.
  uint32_t high = 0;
  if (!Nibble(&high)) return false;
  *value = (n - 8) + 8 * high;
  return true;
}

// A run longer than limit (the texels left) is a format error; reading stops
// as soon as it exceeds the limit, so the sum cannot overflow.
bool CFontRle::RunLength(uint32_t limit, uint32_t* value) {
  uint32_t n = 0;
  if (!Nibble(&n)) return false;
  uint32_t length = n + 1;
  if (n == 15) {
    // Each 15 calls for another nibble, so 15, 4 is 16 + 4 = 20, and a run of exactly 31 needs a
    // closing zero: 15, 15, 0.
    length = 16;
    while (n == 15) {
      if (length > limit) break;
      if (!Nibble(&n)) return false;
      length += n;
    }
  }
  if (length > limit) {
    m_ok = false;
    return false;
  }
  *value = length;
  return true;
}

// Loads the length, and for type 1 also the value, of the next span. Callers lower m_remaining
// first, because it is the limit for the run. On failure m_ok is false and the span count stays 0.
void CFontRle::NextSpan() {
  uint32_t count = 0;
  if (m_rleType == 1) {
    uint32_t level = 0;
    if (!Nibble(&level)) return;
    if (level == 0 || level == 15) {
      if (!RunLength(m_remaining, &count)) return;
    } else {
      count = 1;
    }
    m_spanValue = kFontRleLevels[level];
  } else {
    if (!RunLength(m_remaining, &count)) return;
  }
  m_spanCount = count;
}

bool CFontRle::Init(const uint8_t* record, const uint8_t* end) {
  m_pos = record;
  m_end = end;
  m_high = false;
  m_ok = true;
  m_remaining = 0;
  m_spanCount = 0;
  uint32_t width = 0, height = 0, type = 0;
  if (!Small(&m_top) || !Small(&width) || !Small(&height) || !Nibble(&type)) return false;
  if (type != 0 && type != 1 && type != 15) {
    m_ok = false;
    return false;
  }
  m_width = width + 1;
  m_height = height + 1;
  m_rleType = type;
  m_remaining = m_width * m_height;
  // Types 0 and 15 flip the value before each run: the first run is 0 or 255.
  m_spanValue = type == 15 ? 0 : 255;
  if (type != 1) m_spanValue = uint8_t(255 - m_spanValue);
  // One span is read ahead, so m_spanValue and m_spanCount describe the texels to come; damage
  // further on shows up only when its span is loaded.
  NextSpan();
  return m_ok;
}

bool CFontRle::ReadTexel(uint8_t* coverage) {
  if (!m_ok || m_remaining == 0) return false;
  ASSERT(m_spanCount);
  *coverage = m_spanValue;
  --m_remaining;
  // After the last texel nothing more is loaded, so m_pos stays at the end of this record and End
  // gives its true size.
  if (--m_spanCount == 0 && m_remaining) {
    if (m_rleType != 1) m_spanValue = uint8_t(255 - m_spanValue);
    NextSpan();
  }
  return true;
}

bool CFontRle::ReadSpan(uint8_t* coverage, uint32_t* count) {
  if (!m_ok || m_remaining == 0) return false;
  ASSERT(m_remaining >= m_spanCount);
  *coverage = m_spanValue;
  *count = m_spanCount;
  m_remaining -= m_spanCount;
  m_spanCount = 0;
  if (m_remaining) {
    if (m_rleType != 1) m_spanValue = uint8_t(255 - m_spanValue);
    NextSpan();
  }
  return true;
}

bool CFontRle::Skip(uint32_t count) {
  while (count) {
    if (!m_ok || m_remaining == 0) return false;
    ASSERT(m_spanCount);
    uint32_t advance = std::min(count, m_spanCount);
    ASSERT(advance <= m_remaining);
    count -= advance;
    m_remaining -= advance;
    m_spanCount -= advance;
    if (m_spanCount == 0 && m_remaining) {
      if (m_rleType != 1) m_spanValue = uint8_t(255 - m_spanValue);
      NextSpan();
    }
  }
  return true;
}

uint32_t CFontGlyph::Parse(const uint8_t* data, const uint8_t* end, uint32_t offset,
                           uint32_t range) {
  if (data + offset >= end) return 0;
  CFontRle rle;
  if (!rle.Init(data + offset, end)) return 0;
  // Walks all spans to check them. The result is false even for a sound record, as none has that
  // many texels, so Ok and m_remaining decide.
  rle.Skip(0xFFFFFFFF);
  if (!rle.Ok() || rle.m_remaining != 0) return 0;
  m_offset = offset;
  m_range = range;
  // A half-used last byte counts in full, so the next record starts on a byte boundary.
  return uint32_t(rle.End() - (data + offset));
}

// Reads with a null end and so without a bounds check, as Profile and Draw do; data must be the
// same base that Parse accepted.
void CFontGlyph::GetSize(const uint8_t* data, uint32_t* width, uint32_t* height) const {
  CFontRle rle;
  ASSERT(rle.Init(data + m_offset, nullptr));
  *width = rle.m_width;
  *height = rle.m_height;
}

void CFontGlyph::Profile(const uint8_t* data, uint32_t lineHeight, uint32_t threshold,
                         bool measured) {
  CFontRle rle;
  ASSERT(rle.Init(data + m_offset, nullptr));
  if (!measured) {
    for (uint32_t b = 0; b < 4; ++b) {
      m_profile.left[b] = 0;
      m_profile.extent[b] = rle.m_width;
    }
    m_profile.valid = 0;
    return;
  }
  uint32_t minX[4], maxX[4];
  for (uint32_t b = 0; b < 4; ++b) {
    minX[b] = 0xFFFFFFFF;
    maxX[b] = 0;
  }
  // Rows at or below the line (a downloaded glyph may reach past it) count
  // in the last band.
  uint32_t total = lineHeight;
  uint32_t index = 0;
  uint8_t value = 0;
  uint32_t count = 0;
  while (rle.ReadSpan(&value, &count)) {
    // The second test keeps blank texels out when threshold is 0.
    if (value >= threshold && value) {
      for (uint32_t i = index; i < index + count; ++i) {
        uint32_t x = i % rle.m_width;
        uint32_t r = i / rle.m_width;
        uint32_t row = rle.m_top + r;
        // Testing row against total first also avoids a division by zero when lineHeight is 0. In
        // a line of 21, row 6 is in band 24 / 21 = 1.
        uint32_t band = row >= total ? 3 : 4 * row / total;
        minX[band] = std::min(minX[band], x);
        maxX[band] = std::max(maxX[band], x);
      }
    }
    index += count;
  }
  for (uint32_t b = 0; b < 4; ++b) {
    if (minX[b] == 0xFFFFFFFF) {
      m_profile.left[b] = 0xFFFFFFFF;
      m_profile.extent[b] = 0;
    } else {
      m_profile.left[b] = minX[b];
      m_profile.extent[b] = maxX[b] - minX[b] + 1;
    }
  }
  m_profile.valid = 1;
}

void CFontGlyph::Draw(const uint8_t* data, uint8_t* dest, size_t pitch,
                      const FontRect& clip) const {
  CFontRle rle;
  ASSERT(rle.Init(data + m_offset, nullptr));
  uint32_t x0 = clip.x0;
  uint32_t x1 = std::min(clip.x1, rle.m_width);
  uint32_t y0 = std::max(clip.y0, rle.m_top);
  uint32_t y1 = std::min(clip.y1, rle.m_top + rle.m_height);
  if (x0 >= x1 || y0 >= y1) return;
  uint32_t w = rle.m_width;
  // Moves to the first visible texel: with width 10, top 2, x0 3 and y0 5 that is 3 x 10 + 3 = 33
  // texels.
  ASSERT(rle.Skip((y0 - rle.m_top) * w + x0));
  for (uint32_t y = y0; y < y1; ++y) {
    uint8_t* row = dest + size_t(y - clip.y0) * pitch;
    uint32_t x = x0;
    while (x < x1) {
      uint32_t n = std::min(rle.m_spanCount, x1 - x);
      uint8_t value = rle.m_spanValue;
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t& d = row[x - x0 + i];
        d = std::max(d, value);
      }
      x += n;
      ASSERT(rle.Skip(n));
    }
    // Passes the rest of this row and the cut left part of the next. After the last row this could
    // run past the record and fail the ASSERT.
    if (y + 1 < y1) ASSERT(rle.Skip(w - x1 + x0));
  }
}

void FontHistBuild(uint32_t* histogram, const uint8_t* first, const uint8_t* end) {
  std::fill(histogram, histogram + 256, 0u);
  const uint8_t* compressed = first;
  const uint8_t* compressedTerm = end;
  while (compressed < compressedTerm) {
    CFontRle rle;
    ASSERT(rle.Init(compressed, compressedTerm));
    uint8_t value = 0;
    uint32_t count = 0;
    while (rle.ReadSpan(&value, &count)) histogram[value] += count;
    ASSERT(rle.Ok());
    compressed = rle.End();
    ASSERT(compressed <= compressedTerm);
  }
}

uint32_t FontHistMode(const uint32_t* histogram, uint32_t first, uint32_t last) {
  ASSERT(first <= last);
  // Only a strictly higher count replaces best, so a range without counts gives first.
  uint32_t best = first;
  for (uint32_t v = first + 1; v <= last; ++v)
    if (histogram[v] > histogram[best]) best = v;
  return best;
}

uint32_t FontHistPercentile(const uint32_t* histogram, uint32_t first, uint32_t last,
                            uint32_t percent) {
  ASSERT(first <= last);
  uint32_t total = 0;
  for (uint32_t v = first; v <= last; ++v) total += histogram[v];
  if (total == 0) return first;
  // For large totals the division comes first, at the cost of some rounding, so that the product
  // stays within 32 bits for percent up to 100.
  uint32_t d = total >= 42949672u ? percent * (total / 100) : percent * total / 100;
  for (uint32_t v = first; v <= last; ++v) {
    // Returns the first value whose running count exceeds d. Counts 3, 1, 4 at 50 percent give d
    // 4, then 1, then 0, so the third value is returned. At 100 percent no count exceeds d and the
    // loop falls through to last.
    if (histogram[v] > d) return v;
    d -= histogram[v];
  }
  return last;
}
