// Small helpers the two shader translators share (internal to platform/d3d9):
// token fields, error text, and the GLSL spelling of numbers, literals, masks
// and swizzles.
#pragma once

#include <cstdint>
#include <string>

namespace d3d9sh {

// The token that ends every shader stream.
constexpr uint32_t kEndToken = 0x0000FFFF;

// The register type of a parameter token (bits 28-30 and 11-12).
inline uint8_t TypeOf(uint32_t token) { return uint8_t(((token >> 28) & 7) | ((token >> 8) & 0x18)); }

// Writes the formatted reason to `error` (when given) and answers false.
bool Fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Component letters, x first.
extern const char kComponents[];

// A decimal number.
std::string Num(uint64_t n);
// A text and a number (kept out of operator+ on a literal, which GCC 12's
// optimiser misreads as an overlapping copy).
std::string Cat(const char* text, uint64_t n);
// A GLSL uint literal: "0x3f800000u".
std::string Hex(uint32_t v);
// A vec4 literal that keeps the four floats' exact bits.
std::string Literal(const float* v);
// The letters of a write mask ("xz" for 0x5).
std::string MaskText(uint32_t mask);
// The four letters of a swizzle (two bits per component, x first).
std::string SwizzleText(uint32_t swizzle);

}  // namespace d3d9sh
