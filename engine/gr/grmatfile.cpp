/*
 * Walks the bytes of a material container and turns its blocks into the values and flag words the
 * renderer works with. A caller checks the header, looks up a block by tag, steps over the block's
 * own 8-byte header and hands payload and size to the settings or the layer reader. The remaining
 * functions translate single file values through tables and bit tests. Layer arrays are not
 * copied: their pointers lead into the caller's data, which must outlive them.
 */
#include "engine/gr/grmatfile.h"

#include <bit>
#include <cstring>

uint32_t AmatRead32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

const char* AmatCheckHeader(const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || bytes < AMAT_HEADER_BYTES) return "No or insufficient data";
  if (memcmp(p, "AMAT", 4) != 0) return "Incorrect signature";
  if (AmatRead32(p + 4) != AMAT_VERSION) return "Incorrect version";
  return nullptr;
}

const uint8_t* AmatFindBlock(const void* data, size_t bytes, uint32_t tag, uint32_t* payloadSize) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || bytes < 16) return nullptr;
  uint64_t pos = AMAT_HEADER_BYTES;
  while (pos + 8 <= bytes) {
    const uint32_t size = AmatRead32(p + pos + 4);
    // Summed in 64 bits so that a huge size cannot wrap: at pos 8 a size of 0xFFFFFFF8 would give
    // 8 again in 32 bits and the walk would never move on.
    const uint64_t end = pos + 8 + uint64_t(size);
    if (end > bytes) return nullptr;  // runs past the data: the walk ends
    if (AmatRead32(p + pos) == tag) {
      if (payloadSize) *payloadSize = size;
      return p + pos;
    }
    pos = end;
  }
  return nullptr;
}

bool AmatReadSettings(const uint8_t* payload, uint32_t size, AmatSettings* out) {
  if (!payload || size < AMAT_SETTINGS_BYTES) return false;
  out->texArrayRange = payload[0];
  out->textureCount = payload[1];
  out->texTransformRange = payload[2];
  out->sortClass = payload[3];
  out->materialBits = uint32_t(payload[4]) | uint32_t(payload[5]) << 8;
  out->textureTypes = uint32_t(payload[6]) | uint32_t(payload[7]) << 8;
  for (int i = 0; i < 4; ++i) out->usage[i] = AmatRead32(payload + 8 + 4 * i);
  return true;
}

uint32_t AmatSortOrder(uint32_t sortClass) {
  static constexpr uint8_t kOrder[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
  // A class past the table gets 2, the same order as class 1.
  return sortClass < 12 ? kOrder[sortClass] : 2;
}

uint32_t AmatShaderFlags(uint32_t bits) {
  uint32_t f = 0;
  if (bits & 0x1) f |= 0x4000;
  if (bits & 0x6) f |= 0x80000;
  if (bits & 0x8) f |= 0x300000;
  if (bits & 0x10) f |= 0x40000000;
  if (bits & 0x20) f |= 0x20000;
  if (bits & 0x40) f |= 0x100000;
  if (bits & 0x80) f |= 0x4000000;
  if (bits & 0x100) f |= 0x400000;
  return f;
}

bool AmatReadLayers(const uint8_t* payload, uint32_t size, AmatLayers* out) {
  if (!payload || size < AMAT_LAYERS_HEADER_BYTES) return false;
  out->count = AmatRead32(payload);
  const uint8_t** arrays[5] = {&out->op, &out->texArray, &out->texTransform, &out->flags,
                               &out->texLayer};
  for (uint32_t i = 0; i < 5; ++i) {
    // An offset counts from its own field, not from the payload start: 20 in the field at 4 puts
    // the array at 24, the first byte after the header.
    const uint64_t field = 4 + 4 * i;
    const uint64_t start = field + AmatRead32(payload + field);
    if (start + uint64_t(out->count) * 4 > size) return false;
    *arrays[i] = payload + start;
  }
  return true;
}

uint32_t AmatTexOp(uint32_t fileOp) {
  static constexpr uint8_t kOp[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
  return fileOp < 16 ? kOp[fileOp] : 0;
}

uint32_t AmatTexFlags(uint32_t fileFlags) {
  static constexpr uint32_t kMap[][2] = {
      {0x1, 0x1},         {0x2, 0x2},         {0x200000, 0x4},    {0x4, 0x8},
      {0x8, 0x10},        {0x10, 0x20},       {0x20, 0x40},       {0x40, 0x80},
      {0x80, 0x100},      {0x100, 0x200},     {0x200, 0x400},     {0x400, 0x800},
      {0x800, 0x1000},    {0x1000, 0x2000},   {0x2000, 0x4000},   {0x4000, 0x8000},
      {0x10000, 0x20000}, {0x20000, 0x40000}, {0x100000, 0x200000},
  };
  const uint32_t in = fileFlags & 0xFFFFFF;
  uint32_t f = 0;
  for (const auto& m : kMap)
    if (in & m[0]) f |= m[1];
  // These tests work on the mapped bits, and their order matters. File flags 0x16 map to 0x2A,
  // lose the pair 0x28 and keep 0x2, which the last test then drops as an operation without an
  // argument.
  if (std::popcount(f & 0x7u) > 1) f &= ~0x7u;
  if ((f & 0x28) == 0x28) f &= ~0x28u;
  if ((f & 0x50) == 0x50) f &= ~0x50u;
  if (!(f & 0x7))
    f &= ~0x7Fu;
  else if (!(f & 0x78))
    f &= ~0x7u;
  return f;
}
