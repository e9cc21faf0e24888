// The open-addressed table of the adjacency and the reducer: keys to 32-bit
// record indices in one flat array of slots, probed linearly, sized once for
// the records a call can hold (at most four fifths full, far less in the
// reducer, whose edges rarely reach their reserve), erased by shifting the
// following slots back. A key may stand for a wider one (a hash of three
// coordinates): lookups then also ask the caller whether the record matches.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

constexpr uint32_t MESH_FLAT_NONE = 0xFFFFFFFFu;

// The bits of the first squared length whose table square root (MathSqrt, 0
// for no positive value) is not below 0.001: the table root rises with its
// argument, so the reducer's thin-triangle test compares squared lengths
// against this value instead of taking each root (the tests check it).
constexpr uint32_t MESH_THIN_SQUARED_BITS = 0x35860000u;

// One block for every array of a call: the arrays are laid out once to learn
// the size, the block is allocated, and they are laid out again into it. One
// allocation per call instead of one per array, which the allocator can keep
// for the next call instead of returning and faulting in again.
class CMeshBlock {
 public:
  // The next array of count elements of a trivial type; null while measuring.
  template <class T>
  T* Take(size_t count) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= kLine);
    m_size = (m_size + alignof(T) - 1) & ~(alignof(T) - 1);
    T* array = m_base ? reinterpret_cast<T*>(m_base + m_size) : nullptr;
    if (array) std::uninitialized_default_construct_n(array, count);
    m_size += count * sizeof(T);
    return array;
  }
  // Ends the measuring pass: allocates what it took and starts again at 0.
  // The block starts on a cache line, so that records of a line's size each
  // sit on one line (plain new with the start rounded up: the allocator keeps
  // such a block for the next call, the aligned form it does not).
  void Allocate() {
    m_block.reset(new unsigned char[m_size + kLine]);
    m_base = m_block.get() + (kLine - reinterpret_cast<uintptr_t>(m_block.get()) % kLine) % kLine;
    m_size = 0;
  }

 private:
  static constexpr size_t kLine = 64;
  std::unique_ptr<unsigned char[]> m_block;
  unsigned char* m_base = nullptr;
  size_t m_size = 0;
};

template <class Key>
class TMeshTable {
 public:
  struct Slot {
    Key key;
    uint32_t value;
  };
  // The slots a table needs for records entries (never more at once).
  static uint32_t SlotCount(unsigned records) {
    unsigned bits = 4;
    while ((1ull << bits) < uint64_t(records) + records / 4) ++bits;
    return uint32_t(1) << bits;
  }
  // Takes its slots (SlotCount of them) from block; empty.
  void Take(CMeshBlock* block, unsigned records) {
    const uint32_t count = SlotCount(records);
    m_slots = block->Take<Slot>(count);
    m_mask = count - 1;
    m_shift = 64 - unsigned(std::countr_zero(count));
    if (m_slots) std::memset(static_cast<void*>(m_slots), 0xFF, count * sizeof(Slot));  // every value MESH_FLAT_NONE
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

  // The slot holding key, or the empty slot where key goes (value
  // MESH_FLAT_NONE): the caller may fill that one before the table changes.
  Slot* Locate(Key key) {
    for (uint32_t i = Home(key);; i = (i + 1) & m_mask) {
      Slot& s = m_slots[i];
      if (s.value == MESH_FLAT_NONE || s.key == key) return &s;
    }
  }

  // Starts loading the slot where a look-up of key begins (a hint only).
  void Prefetch(Key key) const { __builtin_prefetch(&m_slots[Home(key)]); }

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
  static bool Any(uint32_t) { return true; }
  uint32_t Home(Key key) const { return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> m_shift); }

  Slot* m_slots = nullptr;
  uint32_t m_mask = 0;
  unsigned m_shift = 0;
};

using CMeshKeyTable = TMeshTable<uint32_t>;
using CMeshIndexTable = TMeshTable<uint64_t>;
