/*
 * Keeps a set of bits in 32-bit words that are added on demand and cut again when they become
 * zero. The writing methods add zeroed words, change the bits and then drop trailing zero words
 * where some can remain. Equality depends on this, since it compares word counts before contents.
 */
#include "base/rtl/bitarray.h"

#include <cstring>

// Leaves zero words at the end, so the caller must set a bit in the last one, as SetBit does, or
// trim afterwards, as SetBits does.
void CBitArray::GrowZero(unsigned words) {
  unsigned count = m_words.m_count;
  if (count >= words) return;
  m_words.SetCount(words);
  memset(m_words.m_data + count, 0, (words - count) * sizeof(uint32_t));
}

void CBitArray::SetBytes(const void* bytes, unsigned byteCount) {
  unsigned words = (byteCount * 8 + 31) / 32;
  if (m_words.m_count < words) {
    unsigned count = m_words.m_count;
    m_words.Reallocate(words, words);
    // Reallocate leaves the raised words unset. With 5 bytes, two words are needed and the copy
    // fills one byte of the second, so the other three must already be zero.
    memset(m_words.m_data + count, 0, (words - count) * sizeof(uint32_t));
  }
  ASSERT(Bytes() >= byteCount);
  if (byteCount) memcpy(m_words.m_data, bytes, byteCount);
  Trim();
}

void CBitArray::Or(const CBitArray& other) {
  if (m_words.m_count < other.m_words.m_count) {
    unsigned count = m_words.m_count;
    m_words.Reallocate(other.m_words.m_count, other.m_words.m_count);
    memset(m_words.m_data + count, 0, (other.m_words.m_count - count) * sizeof(uint32_t));
  }
  for (unsigned i = other.m_words.m_count; i-- > 0;) m_words.m_data[i] |= other.m_words.m_data[i];
  Trim();
}

int CBitArray::FindSet(unsigned wordIndex, uint32_t firstWordMask) const {
  uint32_t mask = firstWordMask;
  for (unsigned i = wordIndex; i < m_words.m_count; ++i, mask = ~0u) {
    if (uint32_t word = m_words.m_data[i] & mask) return int(32 * i + __builtin_ctz(word));
  }
  return -1;
}

// Bits past the last word are not searched: a full array gives -1, although TestBit reports those
// bits as clear.
int CBitArray::FindClear(unsigned wordIndex, uint32_t firstWordMask) const {
  uint32_t mask = firstWordMask;
  for (unsigned i = wordIndex; i < m_words.m_count; ++i, mask = ~0u) {
    if (uint32_t word = ~m_words.m_data[i] & mask) return int(32 * i + __builtin_ctz(word));
  }
  return -1;
}

namespace {

// A mask of the low count bits, count 0..32.
inline uint32_t LowMask(unsigned count) {
  ASSERT(count <= 8 * sizeof(unsigned));
  return count >= 32 ? ~0u : (1u << count) - 1;
}

}  // namespace

void CBitArray::SetBits(unsigned position, unsigned count, uint32_t value) {
  ASSERT((count == 8 * sizeof(value)) || !(value >> count));
  if (!count) return;
  unsigned lastWord = (position + count - 1) >> 5;
  GrowZero(lastWord + 1);
  unsigned word = position >> 5;
  unsigned shift = position & 31;
  // The part that fits in the first word. Position 28 with count 8 and value 0xA5 gives shift 28
  // and first 4: the low digit 5 goes to bits 28..31, and 0xA goes to bits 0..3 of the next word.
  unsigned first = count < 32 - shift ? count : 32 - shift;
  uint32_t mask = LowMask(first) << shift;
  uint32_t* data = m_words.m_data;
  data[word] = (data[word] & ~mask) | ((value << shift) & mask);
  if (first < count) {
    unsigned rest = count - first;
    mask = LowMask(rest);
    data[word + 1] = (data[word + 1] & ~mask) | (value >> first);
  }
  if (lastWord + 1 == m_words.m_count) Trim();
}

uint32_t CBitArray::GetBits(unsigned position, unsigned count) const {
  ASSERT(count >= 1 && count <= 32);
  unsigned word = position >> 5;
  unsigned shift = position & 31;
  uint64_t bits = 0;
  if (word < m_words.m_count) bits = m_words.m_data[word];
  if (word + 1 < m_words.m_count) bits |= uint64_t(m_words.m_data[word + 1]) << 32;
  return uint32_t(bits >> shift) & LowMask(count);
}

void CBitArray::Trim(unsigned words) {
  while (words && !m_words.m_data[words - 1]) --words;
  m_words.Cut(words);
}

void CBitArray::SetBit(unsigned bit) {
  unsigned word = bit >> 5;
  GrowZero(word + 1);
  m_words.m_data[word] |= 1u << (bit & 31);
}

void CBitArray::ClearBit(unsigned bit) {
  unsigned word = bit >> 5;
  if (word >= m_words.m_count) return;  // already clear
  uint32_t& w = m_words[word];
  w &= ~(1u << (bit & 31));
  // Starts the trim below the emptied word, which drops it together with any zero words before it.
  if (word + 1 == m_words.m_count && !w) Trim(word);
}

bool CBitArray::operator==(const CBitArray& other) const {
  return m_words.m_count == other.m_words.m_count &&
         (!m_words.m_count || !memcmp(m_words.m_data, other.m_words.m_data, Bytes()));
}
