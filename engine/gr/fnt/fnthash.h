// The per-range table from character to glyph, and the pen that places glyphs
// tightly by their four-band profiles.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/fnt/fntrle.h"

struct FontGlyphEntry {
  FontGlyph glyph;
  uint16_t ch;    // 0 = empty entry
  uint32_t next;  // index of the next entry of the same chain, 0 = end
};

// Home slots are the first mask + 1 entries; overflow entries are appended.
// The newest glyph of a chain always sits in its home slot.
class CFontGlyphTable {
 public:
  CFontGlyphTable() : m_entries(4) {}
  void Add(uint16_t ch, const FontGlyph& glyph);
  const FontGlyphEntry* Find(uint32_t ch) const;
  // The next entry after entry (or the first when null) with a character.
  const FontGlyphEntry* Next(const FontGlyphEntry* entry, uint16_t* ch) const;
  // Sets the home slot count to count rounded up to a power of two.
  void SetSlotCount(uint32_t count);
  uint32_t Mask() const { return m_mask; }
  uint32_t EntryCount() const { return m_entries.Count(); }

 private:
  TArray<FontGlyphEntry> m_entries;
  uint32_t m_mask = 2047;
};

// The pen x and one right edge per band (the skyline of the glyphs so far).
class CFontPen {
 public:
  void Reset(uint32_t value);
  void Clear() { Reset(0); }
  uint32_t Flatten(uint32_t gap);
  uint32_t Place(const FontProfile& profile, uint32_t gap, bool force);
  uint32_t Advance(const FontProfile& profile, uint32_t gap);

  uint32_t m_x = 0;
  uint32_t m_edge[4] = {};
};
