// Little-endian appends to a byte array, for the writers of map chunk payloads.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/endian.h"

inline void MsAppendBytes(TArray<uint8_t>* out, const void* data, unsigned bytes) {
  if (!bytes) return;
  const unsigned at = out->Count();
  out->GrowSetCount(at + bytes, at + bytes);
  memcpy(out->Data() + at, data, bytes);
}
inline void MsAppendU8(TArray<uint8_t>* out, uint8_t value) { out->Push(value); }
inline void MsAppendU16(TArray<uint8_t>* out, uint16_t value) {
  uint8_t b[2];
  StoreU16(b, value);
  MsAppendBytes(out, b, 2);
}
inline void MsAppendU32(TArray<uint8_t>* out, uint32_t value) {
  uint8_t b[4];
  StoreU32(b, value);
  MsAppendBytes(out, b, 4);
}
inline void MsAppendF32(TArray<uint8_t>* out, float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  MsAppendU32(out, bits);
}
// A float stored by its bit pattern.
inline float MsLoadF32(const uint8_t* p) {
  const uint32_t bits = LoadU32(p);
  float value;
  memcpy(&value, &bits, 4);
  return value;
}
