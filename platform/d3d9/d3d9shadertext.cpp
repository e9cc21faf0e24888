/*
 * Turns numbers, masks, swizzles and float constants into GLSL source text and formats error
 * reasons. Literal builds on Hex, and MaskText and SwizzleText share the kComponents letters.
 */
#include "platform/d3d9/d3d9shadertext.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

namespace d3d9sh {

const char kComponents[] = "xyzw";

bool Fail(std::string* error, const char* format, ...) {
  if (error) {
    // A longer message is cut to 159 characters plus the terminator.
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    *error = text;
  }
  return false;
}

std::string Num(uint64_t n) { return std::to_string(n); }

std::string Cat(const char* text, uint64_t n) {
  std::string s(text);
  s += std::to_string(n);
  return s;
}

std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof(text), "0x%08xu", v);
  return text;
}

std::string Literal(const float* v) {
  std::string s = "vec4(";
  for (uint32_t k = 0; k < 4; ++k) {
    if (k) s += ", ";
    // Going through the bits avoids decimal rounding: 1.0f becomes uintBitsToFloat(0x3f800000u).
    s += "uintBitsToFloat(" + Hex(std::bit_cast<uint32_t>(v[k])) + ")";
  }
  return s + ")";
}

std::string MaskText(uint32_t mask) {
  std::string s;
  for (uint32_t k = 0; k < 4; ++k)
    if ((mask >> k) & 1) s += kComponents[k];
  return s;
}

std::string SwizzleText(uint32_t swizzle) {
  std::string s;
  // 0xE4 holds the fields 0, 1, 2, 3 from the low bits up and gives "xyzw".
  for (uint32_t k = 0; k < 4; ++k) s += kComponents[(swizzle >> (2 * k)) & 3];
  return s;
}

}  // namespace d3d9sh
