// An item's modifier code: 32-bit words ended by ITEM_CODE_TERMINATOR. Bits
// 20..29 of a word are its kind, bit 19 ends a group of words for the name
// composer, bit 18 hides the word from it; the value is read as a byte (bits
// 0..7), a short value (bits 8..17, some kinds signed) or a long value (bits
// 0..17). A word at or above 0xC0000000 is never a modifier.
#pragma once

#include <cstdint>

constexpr uint32_t ITEM_CODE_TERMINATOR = 0xC0000000;
constexpr unsigned ITEM_CODE_MAX_WORDS = 64;  // words of a detail message

// Kinds the item client reads itself, with the value answered without one.
enum : uint32_t {
  ITEM_CODE_DAMAGE_TYPE = 587,   // short; 14 none
  ITEM_CODE_DYE_COLOR = 590,     // long; 14 none
  ITEM_CODE_ELEMENT = 592,       // short; 41 none
  ITEM_CODE_598 = 598,           // long; 0 none
  ITEM_CODE_UPGRADE_FIT = 603,   // short; the item type an upgrade component fits, 46 none
  ITEM_CODE_TOOL = 606,          // short; 10 none
  ITEM_CODE_614 = 614,           // long; 0 none
  ITEM_CODE_PVP_ITEM = 630,      // long; the PvP item index
  ITEM_CODE_REQUIREMENT = 633,   // byte: required value, short: attribute
  ITEM_CODE_BOOK = 647,          // long; 33 none
  ITEM_CODE_648 = 648,           // long; 0 none
};

constexpr uint32_t ItemCodeKind(uint32_t word) { return (word >> 20) & 0x3FF; }
constexpr bool ItemCodeIsGroupEnd(uint32_t word) { return (word >> 19) & 1; }
constexpr bool ItemCodeIsHidden(uint32_t word) { return (word >> 18) & 1; }
constexpr uint32_t ItemCodeShort(uint32_t word) { return (word >> 8) & 0x3FF; }
// The short value as a 10-bit two's complement number: bit 17 weighs -512.
constexpr int32_t ItemCodeShortSigned(uint32_t word) {
  uint32_t value = ItemCodeShort(word);
  return value & 0x200 ? int32_t(value) - 1024 : int32_t(value);
}
constexpr uint32_t ItemCodeLong(uint32_t word) { return word & 0x3FFFF; }
constexpr uint32_t ItemCodeByte(uint32_t word) { return word & 0xFF; }
constexpr bool ItemCodeIsModifier(uint32_t word) { return word < ITEM_CODE_TERMINATOR; }
constexpr uint32_t ItemCodeMake(uint32_t kind, uint32_t longValue) {
  return (kind & 0x3FF) << 20 | (longValue & 0x3FFFF);
}

// The first word of the kind among count words (the scan also ends at the
// terminator), or null.
inline const uint32_t* ItemCodeFind(const uint32_t* words, unsigned count, uint32_t kind) {
  for (unsigned n = 0; n < count && words[n] != ITEM_CODE_TERMINATOR; ++n)
    if (ItemCodeIsModifier(words[n]) && ItemCodeKind(words[n]) == kind) return words + n;
  return nullptr;
}
inline uint32_t ItemCodeGetShort(const uint32_t* words, unsigned count, uint32_t kind,
                                 uint32_t defaultValue) {
  const uint32_t* word = ItemCodeFind(words, count, kind);
  return word ? ItemCodeShort(*word) : defaultValue;
}
inline uint32_t ItemCodeGetLong(const uint32_t* words, unsigned count, uint32_t kind,
                                uint32_t defaultValue) {
  const uint32_t* word = ItemCodeFind(words, count, kind);
  return word ? ItemCodeLong(*word) : defaultValue;
}
