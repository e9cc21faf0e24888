// The "AMAT" material data container: an 8-byte header ("AMAT", version 4) and
// tagged blocks. The engine reads the material settings block "GRMT" and the
// layer block "GRSN"; the driver's shader data "DX9S" travel through unread.
// Every field is read from the bytes, little-endian, and a block is found only
// when its header and whole payload lie inside the data.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t AMAT_VERSION = 4;
constexpr uint32_t AMAT_HEADER_BYTES = 8;
constexpr uint32_t AMAT_SETTINGS_BYTES = 24;
constexpr uint32_t AMAT_LAYERS_HEADER_BYTES = 24;
constexpr uint32_t AMAT_MAX_RANGE = 8;

// A block tag as the word the driver passes: the four letters in reading order
// loaded as a little-endian word ("DX9S" is 'D' | 'X' << 8 | ...).
constexpr uint32_t AmatTag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) |
         (uint32_t(uint8_t(s[2])) << 16) | (uint32_t(uint8_t(s[3])) << 24);
}

uint32_t AmatRead32(const uint8_t* p);

// The reason data are refused whole ("No or insufficient data", "Incorrect
// signature", "Incorrect version"), or null.
const char* AmatCheckHeader(const void* data, size_t bytes);

// The first block with the tag: the address of its 8-byte header and its
// payload size, or null. Data shorter than 16 bytes hold no block; a block that
// runs past the end ends the walk.
const uint8_t* AmatFindBlock(const void* data, size_t bytes, uint32_t tag, uint32_t* payloadSize);

// The settings block.
struct AmatSettings {
  uint32_t texArrayRange;
  uint32_t textureCount;
  uint32_t texTransformRange;
  uint32_t sortClass;
  uint32_t materialBits;
  uint32_t textureTypes;
  uint32_t usage[4];
};
// False when the payload is shorter than the 24 bytes of the block.
bool AmatReadSettings(const uint8_t* payload, uint32_t size, AmatSettings* out);
uint32_t AmatSortOrder(uint32_t sortClass);
uint32_t AmatShaderFlags(uint32_t materialBits);

// The layer block: the layer count and its five arrays, each checked to lie in
// the payload.
struct AmatLayers {
  uint32_t count;
  const uint8_t* op;
  const uint8_t* texArray;
  const uint8_t* texTransform;
  const uint8_t* flags;
  const uint8_t* texLayer;
};
// False when the header is short or an array leaves the payload.
bool AmatReadLayers(const uint8_t* payload, uint32_t size, AmatLayers* out);
// File layer operations and flags as texture operations and texture flags.
uint32_t AmatTexOp(uint32_t fileOp);
uint32_t AmatTexFlags(uint32_t fileFlags);
