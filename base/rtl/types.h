// Basic types shared by every module.
#pragma once

#include <cstddef>
#include <cstdint>

// The system's wide character: all wide text is 16-bit UTF-16, on disk, on the
// wire and in memory. Never use wchar_t (32-bit on Linux) for system text.
using wchar = char16_t;

// Number of elements of a fixed-size array.
template <typename T, size_t N>
constexpr size_t arrsize(const T (&)[N]) {
  return N;
}

// Four-letter type tags such as 'file' for handle access keys.
constexpr uint32_t MakeTag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
