// Bit streams: fields packed least significant bit first. The first field
// written occupies the lowest bits of the first byte and continues into the
// next byte's lowest bits; a field holds its value's bit 0 first.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// All ones in the low bitCount bits (0..32); 32 gives all 32 bits.
inline uint32_t MathBitMaskCreate(unsigned bitCount) {
  return bitCount >= 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1;
}

class CBitReader {
 public:
  void Init();
  void InitData(const void* data, unsigned bytes);
  void InitArray(const TArray<uint8_t>& byteArray);
  // The next bitCount (0..32) bits. Reading past the data sets the error flag
  // and gives zero bits for what is missing.
  uint32_t Read(unsigned bitCount);
  bool IsEnd() const { return !m_rackBitCount && m_cursor == m_end; }
  unsigned GetBytesRead() const { return unsigned(m_cursor - m_start); }
  bool HasError() const { return m_error != 0; }

  uint32_t m_error = 0;
  unsigned m_rackBitCount = 0;
  uint64_t m_rackData = 0;
  const uint8_t* m_cursor = nullptr;
  const uint8_t* m_start = nullptr;
  const uint8_t* m_end = nullptr;
};

class CBitWriter {
 public:
  void Init();
  void InitTarget(TArray<uint8_t>* byteArray);
  // Appends the low bitCount bits (0..32) of value; value must fit them.
  void Write(unsigned bitCount, uint32_t value);
  // Appends the last partial byte, its high bits zero.
  void Flush();

  unsigned m_rackBitCount = 0;
  uint64_t m_rackData = 0;
  TArray<uint8_t>* m_targetArray = nullptr;
};
