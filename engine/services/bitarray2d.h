// A two-dimensional array of bits that grows on demand in both directions:
// rows of 32-bit words, the first embedded in the owner and the rest chained.
// Every row has the same word count, and words added are always zero. The
// owner reads and writes bits directly in the words a row hands out.
#pragma once

#include <cstdint>

struct BitArray2dRow {
  uint32_t* words = nullptr;
  uint32_t allocated = 0;
  uint32_t count = 0;
  uint32_t growth = 64;
  BitArray2dRow* next = nullptr;
};

struct CBitArray2d {
  BitArray2dRow m_first;

  CBitArray2d() = default;
  CBitArray2d(const CBitArray2d&) = delete;
  CBitArray2d& operator=(const CBitArray2d&) = delete;
  ~CBitArray2d();

  // The words of row `index` (0 is the first row); a missing row is fatal.
  uint32_t* GetRow(uint32_t index);
  // Makes sure that `count` rows follow the first one; new rows have the first
  // row's word count, all zero.
  void AddRows(uint32_t count);
  // Grows every row narrower than lastWord + 1 words to that width.
  void SetWidth(uint32_t lastWord);
  // With an empty cursor, moves it to the first row; otherwise to the next row.
  // Returns the words of the row reached, or null (and an empty cursor) past
  // the last row.
  uint32_t* NextRow(BitArray2dRow** cursor);
};
