// The open-addressed table of the adjacency and the reducer: keys to 32-bit
// record indices in one flat array of slots, probed linearly, sized once for
// the records a call can hold (at most half full), erased by shifting the
// following slots back. A key may stand for a wider one (a hash of three
// coordinates): lookups then also ask the caller whether the record matches.
#pragma once

#include <cstdint>
#include <memory>

constexpr uint32_t MESH_FLAT_NONE = 0xFFFFFFFFu;

template <class Key>
class TMeshTable {
 public:
  // Room for records entries (never more at once).
  explicit TMeshTable(unsigned records) {
    unsigned bits = 4;
    while ((1ull << bits) < 2ull * records) ++bits;
    m_shift = 64 - bits;
    m_mask = (1u << bits) - 1;
    m_slots.reset(new Slot[size_t(m_mask) + 1]);
    for (uint32_t i = 0; i <= m_mask; ++i) m_slots[i].value = MESH_FLAT_NONE;
  }

  // The value stored under key (and accepted by match), or MESH_FLAT_NONE.
  template <class Match>
  uint32_t Find(Key key, Match match) const {
    for (uint32_t i = Home(key);; i = (i + 1) & m_mask) {
      const Slot& s = m_slots[i];
      if (s.value == MESH_FLAT_NONE) return MESH_FLAT_NONE;
      if (s.key == key && match(s.value)) return s.value;
    }
  }
  uint32_t Find(Key key) const { return Find(key, Any); }

  // The value under key, or value stored there when there is none (added).
  template <class Match>
  uint32_t FindOrAdd(Key key, uint32_t value, bool* added, Match match) {
    uint32_t i = Home(key);
    for (;; i = (i + 1) & m_mask) {
      const Slot& s = m_slots[i];
      if (s.value == MESH_FLAT_NONE) break;
      if (s.key == key && match(s.value)) {
        *added = false;
        return s.value;
      }
    }
    m_slots[i] = Slot{key, value};
    *added = true;
    return value;
  }
  uint32_t FindOrAdd(Key key, uint32_t value, bool* added) { return FindOrAdd(key, value, added, Any); }

  // Adds key, known to be absent.
  void Add(Key key, uint32_t value) {
    uint32_t i = Home(key);
    while (m_slots[i].value != MESH_FLAT_NONE) i = (i + 1) & m_mask;
    m_slots[i] = Slot{key, value};
  }

  // Removes the entry of key holding value, when present.
  void Erase(Key key, uint32_t value) {
    uint32_t i = Home(key);
    for (;; i = (i + 1) & m_mask) {
      const Slot& s = m_slots[i];
      if (s.value == MESH_FLAT_NONE) return;
      if (s.key == key && s.value == value) break;
    }
    // Shift back every following entry whose home does not lie in (i, j].
    for (uint32_t j = (i + 1) & m_mask;; j = (j + 1) & m_mask) {
      const Slot& s = m_slots[j];
      if (s.value == MESH_FLAT_NONE) break;
      uint32_t home = Home(s.key);
      bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      m_slots[i] = s;
      i = j;
    }
    m_slots[i].value = MESH_FLAT_NONE;
  }

 private:
  struct Slot {
    Key key;
    uint32_t value;
  };
  static bool Any(uint32_t) { return true; }
  uint32_t Home(Key key) const { return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> m_shift); }

  std::unique_ptr<Slot[]> m_slots;
  uint32_t m_mask = 0;
  unsigned m_shift = 0;
};

using CMeshKeyTable = TMeshTable<uint32_t>;
using CMeshIndexTable = TMeshTable<uint64_t>;
