// The glyph table and the pen.
#include "engine/gr/fnt/fnthash.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"

// Inserts at the head of the chain: the old home entry moves to the end of the array and the new
// glyph takes its place. A character added twice keeps both entries, and Find meets the newer one
// first.
void CFontGlyphTable::Add(uint16_t ch, const FontGlyph& glyph) {
  ASSERT(ch);
  if (m_entries.Empty()) {
    m_entries.SetCount(m_mask + 1);
    std::memset(static_cast<void*>(m_entries.Data()), 0, m_entries.Bytes());
  }
  uint32_t home = ch & m_mask;
  FontGlyphEntry& slot = m_entries[home];
  if (slot.ch) {
    // Copied out first, since growing the array may move the storage that slot refers to.
    FontGlyphEntry moved = slot;
    uint32_t index = m_entries.Count();
    m_entries.Add(moved);
    m_entries[home].next = index;
  } else {
    m_entries[home].next = 0;
  }
  m_entries[home].glyph = glyph;
  m_entries[home].ch = ch;
}

const FontGlyphEntry* CFontGlyphTable::Find(uint32_t ch) const {
  if (ch == 0 || m_entries.Empty()) return nullptr;
  uint32_t index = ch & m_mask;
  for (;;) {
    const FontGlyphEntry& entry = m_entries[index];
    if (entry.ch == ch) return &entry;
    // Index 0 can mean end of chain because links lead only to overflow entries, which lie past
    // the home slots.
    if (entry.next == 0) return nullptr;
    index = entry.next;
  }
}

const FontGlyphEntry* CFontGlyphTable::Next(const FontGlyphEntry* entry, uint16_t* ch) const {
  uint32_t index = entry ? uint32_t(entry - m_entries.Data()) + 1 : 0;
  for (; index < m_entries.Count(); ++index) {
    if (m_entries[index].ch) {
      if (ch) *ch = m_entries[index].ch;
      return &m_entries[index];
    }
  }
  return nullptr;
}

void CFontGlyphTable::SetSlotCount(uint32_t count) {
  // Only before the first Add: home slots are laid out by the mask.
  ASSERT(m_entries.Empty());
  uint32_t n = 1;
  while (n < count) n <<= 1;
  m_mask = n - 1;
}

void CFontPen::Reset(uint32_t value) {
  m_x = value;
  for (uint32_t& e : m_edge) e = value;
}

uint32_t CFontPen::Flatten(uint32_t gap) {
  uint32_t m = m_x;
  for (uint32_t e : m_edge) m = std::max(m, e);
  Reset(m + gap);
  return m;
}

uint32_t CFontPen::Place(const FontProfile& profile, uint32_t gap, bool force) {
  uint32_t x;
  if (profile.valid || force) {
    uint32_t best = m_x;
    uint32_t w = 0;
    for (uint32_t b = 0; b < 4; ++b) {
      if (profile.extent[b] == 0) continue;
      // Puts the first inked column on this band's edge; a left beyond the edge would go below
      // zero, so the edge itself is used.
      uint32_t candidate = profile.left[b] <= m_edge[b] ? m_edge[b] - profile.left[b] : m_edge[b];
      best = std::max(best, candidate);
      w = std::max(w, profile.left[b] + profile.extent[b]);
    }
    x = gap + best;
    // Keeps each edge from reaching more than a third of the width into the glyph, even in bands
    // without ink. With w 9 and an edge at 20, x is at least 17.
    uint32_t third = w / 3;
    for (uint32_t b = 0; b < 4; ++b)
      if (m_edge[b] >= third) x = std::max(x, m_edge[b] - third);
  } else {
    x = gap + std::max(m_x, m_edge[0]);
  }
  m_x = x;
  return x;
}

uint32_t CFontPen::Advance(const FontProfile& profile, uint32_t gap) {
  // Only gap moves the pen here; the glyph's width goes into the edges, which Place reads.
  m_x += gap;
  if (profile.valid) {
    uint32_t result = m_x;
    for (uint32_t b = 0; b < 4; ++b) {
      uint32_t reach = profile.extent[b] ? m_x + profile.left[b] + profile.extent[b] : m_x;
      m_edge[b] = std::max(m_edge[b] + gap, reach);
      result = std::max(result, m_edge[b]);
    }
    return result;
  }
  uint32_t result = std::max(m_x + profile.extent[0], m_edge[0] + gap);
  for (uint32_t& e : m_edge) e = result;
  return result;
}
