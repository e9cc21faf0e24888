// The chat filter's normalisation of one UTF-16 code unit. Shared by the filter
// and by the generator of its word table, so listed words land where the walk
// looks. Depends on nothing but the standard library.
#pragma once

#include <cstdint>

// Half-width katakana U+FF66..U+FF9F: the hiragana each stands for, as an
// offset from U+3041.
inline constexpr uint8_t kChatFilterHalfKana[58] = {
    81, 0,  2,  4,  6,  8,  66, 68, 70, 34, 91, 1,  3,  5,  7,  9,  10, 12, 14, 16,
    18, 20, 22, 24, 26, 28, 30, 32, 34, 37, 39, 41, 42, 43, 44, 45, 46, 49, 52, 55,
    58, 61, 62, 63, 64, 65, 67, 69, 71, 72, 73, 74, 75, 76, 78, 82, 90, 91};

// Full-width forms become ASCII first, and the result then goes through the
// ASCII rules: letters fold to lower case, punctuation and symbols become a
// space. Katakana (both widths) becomes hiragana. Everything else stays.
constexpr char16_t ChatFilterNormalize(char16_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFEE0);
  if (c <= 255) {
    if (c >= 'A' && c <= 'Z') return char16_t(c + 32);
    if ((c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
        (c >= 123 && c <= 191))
      return u' ';
    return c;
  }
  if ((c >= 0x3000 && c <= 0x301F) || (c >= 0x2010 && c <= 0x2670) || (c >= 0xFF61 && c <= 0xFF65))
    return u' ';
  if (c >= 0x30A1 && c <= 0x30F6) return char16_t(c - 0x60);
  if (c >= 0xFF66 && c <= 0xFF9F) return char16_t(0x3041 + kChatFilterHalfKana[c - 0xFF66]);
  return c;
}
