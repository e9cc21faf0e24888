// Bounded field access for the image file readers and writers: every read
// names its offset and fails (false) when the field is not wholly inside the
// data, with offsets and sizes in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/array.h"

class CImgFileIn {
 public:
  CImgFileIn(const void* bytes, size_t count)
      : m_data(static_cast<const uint8_t*>(bytes)), m_size(bytes ? count : 0) {}

  uint64_t Size() const { return m_size; }
  const uint8_t* Data() const { return m_data; }
  bool Has(uint64_t offset, uint64_t bytes) const {
    return offset <= m_size && bytes <= m_size - offset;
  }
  bool U8(uint64_t offset, uint32_t* v) const {
    if (!Has(offset, 1)) return false;
    *v = m_data[offset];
    return true;
  }
  bool U16(uint64_t offset, uint32_t* v) const {
    if (!Has(offset, 2)) return false;
    const uint8_t* p = m_data + offset;
    *v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    return true;
  }
  bool U32(uint64_t offset, uint32_t* v) const {
    if (!Has(offset, 4)) return false;
    const uint8_t* p = m_data + offset;
    *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return true;
  }
  bool U16Be(uint64_t offset, uint32_t* v) const {
    if (!Has(offset, 2)) return false;
    const uint8_t* p = m_data + offset;
    *v = uint32_t(p[0]) << 8 | uint32_t(p[1]);
    return true;
  }
  bool U32Be(uint64_t offset, uint32_t* v) const {
    if (!Has(offset, 4)) return false;
    const uint8_t* p = m_data + offset;
    *v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    return true;
  }
  bool Equals(uint64_t offset, const char* text, size_t bytes) const {
    return Has(offset, bytes) && memcmp(m_data + offset, text, bytes) == 0;
  }
  // A byte, or 0 past the end.
  uint8_t ByteOr0(uint64_t offset) const { return offset < m_size ? m_data[offset] : 0; }

 private:
  const uint8_t* m_data;
  uint64_t m_size;
};

// Little- and big-endian stores into output bytes.
inline void ImgPut16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void ImgPut32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void ImgPut16Be(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void ImgPut32Be(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint32_t ImgGet32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Sizes an output array for a writer: false when the size does not fit the
// array's count (the writer then refuses).
inline bool ImgFileSizeOutput(TArray<uint8_t>* output, uint64_t bytes) {
  if (bytes > 0x7FFFFFFF) return false;
  output->SetCount(unsigned(bytes));
  return true;
}
