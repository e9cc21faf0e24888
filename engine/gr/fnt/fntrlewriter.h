// Writes glyph records from coverage bitmaps. Used by the tests and by the
// developer tool that makes the built-in range; the program only reads records.
#pragma once

#include <cstdint>
#include <vector>

class CFontRleWriter {
 public:
  void Nibble(uint32_t n) {
    if (m_high) {
      m_bytes.back() = uint8_t(m_bytes.back() | (n << 4));
    } else {
      m_bytes.push_back(uint8_t(n & 15));
    }
    m_high = !m_high;
  }
  void Small(uint32_t v) {
    if (v < 8) {
      Nibble(v);
    } else {
      Nibble(8 + v % 8);
      Nibble(v / 8);
    }
  }
  void RunLength(uint32_t length) {
    if (length <= 15) {
      Nibble(length - 1);
      return;
    }
    Nibble(15);
    uint32_t rest = length - 16;
    while (rest >= 15) {
      Nibble(15);
      rest -= 15;
    }
    Nibble(rest);
  }
  // Ends the record at the byte boundary.
  void EndRecord() { m_high = false; }

  // Encodes a whole record. Types 0 and 15 take coverage 0 and 255 only (type
  // 15 is chosen when the first texel is 255); type 1 (levelled true) takes
  // the values of the level table. Returns false for a value it cannot encode.
  bool Record(uint32_t top, uint32_t width, uint32_t height, const uint8_t* coverage,
              bool levelled);

  std::vector<uint8_t> m_bytes;

 private:
  bool m_high = false;
};

inline bool CFontRleWriter::Record(uint32_t top, uint32_t width, uint32_t height,
                                   const uint8_t* coverage, bool levelled) {
  static const uint8_t kLevels[16] = {0,   102, 121, 141, 151, 165, 175, 189,
                                      198, 206, 214, 222, 231, 239, 247, 255};
  uint32_t count = width * height;
  Small(top);
  Small(width - 1);
  Small(height - 1);
  if (!levelled) {
    Nibble(coverage[0] == 255 ? 15 : 0);
    uint32_t i = 0;
    while (i < count) {
      uint8_t v = coverage[i];
      if (v != 0 && v != 255) return false;
      uint32_t j = i;
      while (j < count && coverage[j] == v) ++j;
      RunLength(j - i);
      i = j;
    }
  } else {
    Nibble(1);
    uint32_t i = 0;
    while (i < count) {
      uint8_t v = coverage[i];
      if (v == 0 || v == 255) {
        uint32_t j = i;
        while (j < count && coverage[j] == v) ++j;
        Nibble(v ? 15 : 0);
        RunLength(j - i);
        i = j;
        continue;
      }
      uint32_t level = 1;
      while (level < 15 && kLevels[level] != v) ++level;
      if (level == 15) return false;
      Nibble(level);
      ++i;
    }
  }
  EndRecord();
  return true;
}
