// The character summary record: the small record that describes a character
// on the selection screen, in its unpacked form of 28 words and its packed,
// versioned byte form (at most NET_CHARACTER_SUMMARY_MAX bytes) as the servers
// store it. Writing packs version 6; reading takes versions 3 to 6, upgrading
// older records step by step (3 -> 4 -> 5 -> 6).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr unsigned NET_CHARACTER_SUMMARY_MAX = 64;
constexpr unsigned CHAR_SUMMARY_VERSION = 6;
constexpr unsigned CHAR_SUMMARY_ITEMS_MAX = 5;

// Words of the unpacked form.
enum : unsigned {
  CHAR_SUMMARY_APPEARANCE = 0,
  CHAR_SUMMARY_C = 1,
  CHAR_SUMMARY_W1 = 2,  // W1..W4 at 2..5
  CHAR_SUMMARY_COUNT = 6,
  CHAR_SUMMARY_COMPOSITE = 7,  // item composite ids at 7..11
  CHAR_SUMMARY_COLOR = 12,     // item colours at 12..16
  CHAR_SUMMARY_ITEM_VALUE = 17,  // item values at 17..21
  CHAR_SUMMARY_D = 22,
  CHAR_SUMMARY_A = 23,
  CHAR_SUMMARY_B = 24,
  CHAR_SUMMARY_E = 25,
  CHAR_SUMMARY_F = 26,
  CHAR_SUMMARY_G = 27,
  CHAR_SUMMARY_WORDS = 28,
};

struct CharSummary {
  uint32_t words[CHAR_SUMMARY_WORDS];
};

// Appends the version-6 record of the unpacked form (items 0..n-1; a count
// above 5 writes 5 items).
void CharSummaryWrite(const CharSummary& summary, TArray<uint8_t>* out);
// Zero-fills *out and unpacks the record; false when it cannot be read.
// *upgraded (optional) is 1 when the record was a version-3 one, else 0.
bool CharSummaryRead(unsigned bytes, const uint8_t* data, CharSummary* out, uint32_t* upgraded);

// The names the character screens use.
inline void MsnCharSummaryPack(const CharSummary& summary, TArray<uint8_t>* out) {
  CharSummaryWrite(summary, out);
}
inline bool MsnCharSummaryUnpack(unsigned bytes, const uint8_t* data, CharSummary* out,
                                 uint32_t* upgraded) {
  return CharSummaryRead(bytes, data, out, upgraded);
}
