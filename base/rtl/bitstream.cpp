/*
 * Packs bit fields into bytes and unpacks them through a 64-bit rack, lowest bits first. The
 * writer adds fields above the bits already waiting and moves out whole bytes; the reader loads
 * bytes above its leftover bits and takes fields from the bottom. A writer needs InitTarget before
 * Write, and Flush after the last field.
 */
#include "base/rtl/bitstream.h"

#include "base/rtl/assert.h"

void CBitReader::Init() {
  m_error = 0;
  m_rackBitCount = 0;
  m_rackData = 0;
  m_cursor = m_start = m_end = nullptr;
}

void CBitReader::InitData(const void* data, unsigned bytes) {
  Init();
  m_cursor = m_start = static_cast<const uint8_t*>(data);
  m_end = m_start + bytes;
}

void CBitReader::InitArray(const TArray<uint8_t>& byteArray) {
  InitData(byteArray.Data(), byteArray.Count());
}

uint32_t CBitReader::Read(unsigned bitCount) {
  ASSERT(bitCount <= 32);
  if (!m_rackBitCount && m_cursor == m_end) {
    if (bitCount) m_error = 1;
    return 0;
  }
  while (m_rackBitCount < bitCount) {
    ASSERT(m_rackBitCount + 8 <= 8 * sizeof(m_rackData));
    if (m_cursor == m_end) {
      // The missing high bits read as zero.
      m_error = 1;
      // Counts the missing bits as present, so the subtraction below ends at zero. The error flag
      // then stays set until the next Init.
      m_rackBitCount = bitCount;
      break;
    }
    m_rackData |= uint64_t(*m_cursor++) << m_rackBitCount;
    m_rackBitCount += 8;
  }
  uint32_t result = uint32_t(m_rackData & MathBitMaskCreate(bitCount));
  m_rackData >>= bitCount;
  m_rackBitCount -= bitCount;
  return result;
}

void CBitWriter::Init() {
  m_rackBitCount = 0;
  m_rackData = 0;
  m_targetArray = nullptr;
}

void CBitWriter::InitTarget(TArray<uint8_t>* byteArray) {
  Init();
  m_targetArray = byteArray;
}

void CBitWriter::Write(unsigned bitCount, uint32_t value) {
  ASSERTMSG(bitCount <= 8 * sizeof(unsigned), "count <= 8 * sizeof(unsigned)");
  ASSERTMSG(!(value & ~MathBitMaskCreate(bitCount)), "!(value & ~MathBitMaskCreate(bitCount))");
  ASSERT(m_targetArray);
  // Fewer than 8 bits wait between calls, so a 32-bit field brings the rack to at most 39.
  ASSERT(m_rackBitCount + bitCount <= 8 * sizeof(m_rackData));
  m_rackData |= uint64_t(value) << m_rackBitCount;
  m_rackBitCount += bitCount;
  while (m_rackBitCount >= 8) {
    m_targetArray->Add(uint8_t(m_rackData));
    m_rackData >>= 8;
    m_rackBitCount -= 8;
  }
}

void CBitWriter::Flush() {
  ASSERT(m_targetArray);
  ASSERT(m_rackBitCount < 8);
  if (m_rackBitCount) m_targetArray->Add(uint8_t(m_rackData));
  // The next field after a flush starts in a new byte of the same target.
  m_rackData = 0;
  m_rackBitCount = 0;
}
