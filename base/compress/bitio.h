// The bit writer and reader of compressed streams. A stream is a sequence of
// 32-bit little-endian words; bits are taken from the most significant end of
// each word first, and bits beyond the last word read as zero.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/rtl/assert.h"

// Little-endian loads and stores at any alignment (compressed data and output
// buffers may start anywhere).
inline uint32_t CmpLoad32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t CmpLoad64(const uint8_t* p) {
  return uint64_t(CmpLoad32(p)) | (uint64_t(CmpLoad32(p + 4)) << 32);
}
inline void CmpStore32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The next 64 bits of the stream at bit position `bit`, left-justified; the
// caller makes sure that the position's word and the two after it are inside
// the data.
inline uint64_t CmpPeekFast(const uint8_t* data, uint64_t bit) {
  const uint8_t* p = data + (bit >> 5) * 4;
  uint64_t pair = CmpLoad64(p);
  uint64_t high = (pair << 32) | (pair >> 32);  // first word on top
  uint64_t next = CmpLoad32(p + 8);
  unsigned shift = unsigned(bit & 31);
  // `next` is 64-bit, so a shift by 32 (shift = 0) is defined and gives 0.
  return (high << shift) | (next >> (32 - shift));
}

// The same at any position of data holding `words` whole words: words past
// the end read as zero.
inline uint64_t CmpPeek(const uint8_t* data, uint64_t words, uint64_t bit) {
  uint64_t word = bit >> 5;
  if (word + 3 <= words) return CmpPeekFast(data, bit);
  uint64_t w[3];
  for (unsigned i = 0; i < 3; ++i) w[i] = word + i < words ? CmpLoad32(data + (word + i) * 4) : 0;
  unsigned shift = unsigned(bit & 31);
  return (((w[0] << 32) | w[1]) << shift) | (w[2] >> (32 - shift));
}

class CmpBitWriter {
 public:
  // Words are stored while fewer than capacityBytes / 4 have been stored; later
  // words are dropped and the writer reports that it overflowed.
  CmpBitWriter(void* output, uint32_t capacityBytes)
      : m_out(static_cast<uint8_t*>(output)), m_endWord(capacityBytes / 4) {}

  // Writes the low bitCount bits of value (bitCount <= 32), most significant first.
  void Put(uint32_t value, unsigned bitCount) {
    // m_count < 32 here, so both shifts stay below 64 even for bitCount 0.
    m_acc |= (uint64_t(value) << (32 - bitCount)) << (32 - m_count);
    m_count += bitCount;
    if (m_count >= 32) {
      StoreWord(uint32_t(m_acc >> 32));
      m_acc <<= 32;
      m_count -= 32;
    }
  }

  // Put with the check that the value fits its bit count.
  void Write(uint32_t value, unsigned bitCount) {
    ASSERTMSG(bitCount <= 31 && !(value & ~((1u << bitCount) - 1)),
              "!(value & ~((1 << bitCount) - 1))");
    Put(value, bitCount);
  }

  // Stores the partial last word, padded with zero bits.
  void Flush() {
    if (m_count) {
      StoreWord(uint32_t(m_acc >> 32));
      m_acc = 0;
      m_count = 0;
    }
  }

  uint32_t BytesWritten() const { return m_word * 4; }
  bool Overflowed() const { return m_overflow; }

 private:
  void StoreWord(uint32_t word) {
    if (m_word < m_endWord) {
      CmpStore32(m_out + size_t(m_word) * 4, word);
      ++m_word;
    } else {
      m_overflow = true;
    }
  }

  uint8_t* m_out;
  uint32_t m_word = 0;
  uint32_t m_endWord;
  uint64_t m_acc = 0;    // pending bits, left-justified
  unsigned m_count = 0;  // number of pending bits, always below 32 between calls
  bool m_overflow = false;
};

class CmpBitReader {
 public:
  CmpBitReader(const void* data, uint32_t bytes)
      : m_data(static_cast<const uint8_t*>(data)), m_words(bytes / 4) {}

  // The next 64 bits, left-justified; zero past the end of the data.
  uint64_t Peek() const { return CmpPeek(m_data, m_words, m_bit); }

  // Reads bitCount (< 32) bits, most significant first.
  uint32_t Read(unsigned bitCount) {
    ASSERTMSG(bitCount < 32, "bitCount < 8 * sizeof(m_rackData0)");
    uint32_t v = bitCount ? uint32_t(Peek() >> (64 - bitCount)) : 0;
    m_bit += bitCount;
    return v;
  }

  void Skip(unsigned bitCount) { m_bit += bitCount; }

  const uint8_t* Data() const { return m_data; }
  uint32_t Words() const { return m_words; }
  uint64_t Position() const { return m_bit; }
  void SetPosition(uint64_t bit) { m_bit = bit; }

 private:
  const uint8_t* m_data;
  uint64_t m_words;
  uint64_t m_bit = 0;
};
