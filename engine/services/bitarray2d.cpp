/*
 * Keeps a chain of word rows at one width: SetWidth widens the rows from the embedded one on, and
 * AddRows sizes a new row to the first before linking it. Growing can move a row's words, so
 * pointers from GetRow or NextRow must be fetched again after SetWidth.
 */
#include "engine/services/bitarray2d.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"

namespace {

// Gives `row` at least `count` words, the new ones zero.
void RowGrow(BitArray2dRow* row, uint32_t count) {
  if (row->count >= count) return;
  if (row->allocated < count) {
    const uint64_t step = row->growth ? row->growth : 1;
    // Rounds up to whole growth steps, in 64 bits so the sum cannot wrap: with a step of 64, 5
    // words allocate 64 and 201 allocate 256.
    const uint64_t allocated = (uint64_t(count) + step - 1) / step * step;
    ASSERT(allocated * sizeof(uint32_t) < MAX_ALLOC);
    row->words = static_cast<uint32_t*>(REALLOC(row->words, size_t(allocated) * sizeof(uint32_t)));
    row->allocated = uint32_t(allocated);
  }
  std::memset(row->words + row->count, 0, size_t(count - row->count) * sizeof(uint32_t));
  row->count = count;
}

}  // namespace

CBitArray2d::~CBitArray2d() {
  BitArray2dRow* row = m_first.next;
  while (row) {
    BitArray2dRow* next = row->next;
    FREE(row->words);
    delete row;
    row = next;
  }
  // The first row is a member, so only its words are freed.
  FREE(m_first.words);
}

uint32_t* CBitArray2d::GetRow(uint32_t index) {
  BitArray2dRow* row = &m_first;
  for (uint32_t i = 0; i < index && row; ++i) row = row->next;
  ASSERTMSG(row, "array");
  return row->words;
}

void CBitArray2d::AddRows(uint32_t count) {
  BitArray2dRow* last = &m_first;
  for (uint32_t i = 0; i < count; ++i) {
    if (!last->next) {
      BitArray2dRow* row = new BitArray2dRow;
      RowGrow(row, m_first.count);
      last->next = row;
    }
    last = last->next;
  }
}

void CBitArray2d::SetWidth(uint32_t lastWord) {
  ASSERT(lastWord < 0xFFFFFFFFu);
  for (BitArray2dRow* row = &m_first; row; row = row->next) RowGrow(row, lastWord + 1);
}

uint32_t* CBitArray2d::NextRow(BitArray2dRow** cursor) {
  *cursor = *cursor ? (*cursor)->next : &m_first;
  return *cursor ? (*cursor)->words : nullptr;
}
