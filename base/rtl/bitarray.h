// Bit arrays over an array of 32-bit words: bit n is bit n mod 32 of word n / 32.
// Operations that trim never leave trailing zero words, so equal sets have
// equal word counts.
#pragma once

#include "base/rtl/array.h"

class CBitArray {
 public:
  CBitArray() : m_words(16) {}

  unsigned Words() const { return m_words.m_count; }
  unsigned Bytes() const { return m_words.m_count * 4; }
  const uint32_t* Data() const { return m_words.m_data; }
  uint32_t Word(unsigned index) const {
    ASSERT(index < m_words.m_count);
    return m_words.m_data[index];
  }
  bool Empty() const { return m_words.m_count == 0; }

  // Exact reallocation of the word array, cutting or raising the word count
  // (raised words are not initialised).
  void Realloc(unsigned words, unsigned count) { m_words.Reallocate(words, count); }
  // Replaces the low byteCount bytes (bits 0 .. 8 * byteCount - 1), then trims.
  void SetBytes(const void* bytes, unsigned byteCount);
  // ORs other into this.
  void Or(const CBitArray& other);
  // From word wordIndex (its bits masked by firstWordMask, later words whole),
  // the position of the first set bit, or -1.
  int FindSet(unsigned wordIndex, uint32_t firstWordMask) const;
  // The same for the first clear bit within the word count, or -1.
  int FindClear(unsigned wordIndex, uint32_t firstWordMask) const;
  // Writes bitCount bits (1..32) of value at position.
  void SetBits(unsigned position, unsigned bitCount, uint32_t value);
  uint32_t GetBits(unsigned position, unsigned bitCount) const;
  // The word count becomes the number of words up to the last non-zero one
  // among the first words.
  void Trim(unsigned words);
  void Trim() { Trim(m_words.m_count); }

  bool TestBit(unsigned bit) const {
    unsigned word = bit >> 5;
    return word < m_words.m_count && (m_words.m_data[word] >> (bit & 31)) & 1;
  }
  void SetBit(unsigned bit);
  // Clears a bit; trims when its word was the last and became zero.
  void ClearBit(unsigned bit);
  void Clear() { m_words.Clear(); }
  void Free() { m_words.Free(); }

  bool operator==(const CBitArray& other) const;

 private:
  // Raises the word count to words (new words zero), growing by the policy.
  void GrowZero(unsigned words);

  TArray<uint32_t> m_words;
};

// The named bit-array operations.
inline void BitArrayRealloc(CBitArray* bits, unsigned words, unsigned count) {
  bits->Realloc(words, count);
}
inline void BitArraySetBytes(CBitArray* bits, const void* bytes, unsigned byteCount) {
  bits->SetBytes(bytes, byteCount);
}
inline void BitArrayOr(CBitArray* bits, const CBitArray& other) { bits->Or(other); }
inline int BitArrayFindSet(const CBitArray& bits, unsigned wordIndex, uint32_t firstWordMask) {
  return bits.FindSet(wordIndex, firstWordMask);
}
inline int BitArrayFindClear(const CBitArray& bits, unsigned wordIndex, uint32_t firstWordMask) {
  return bits.FindClear(wordIndex, firstWordMask);
}
inline void BitArraySetBits(CBitArray* bits, unsigned position, unsigned bitCount, uint32_t value) {
  bits->SetBits(position, bitCount, value);
}
inline void BitArrayTrim(CBitArray* bits, unsigned words) { bits->Trim(words); }
