// The rising text over an agent: its motion table and alpha ramps.
#pragma once

#include <cstdint>

struct AtFloatMotion {
  float length;    // UI units climbed
  float speed;     // units per second
  float fadeIn;    // fraction of the length
  float fadeOut;   // fraction of the length
};

// Row 0 (the fast flag) and row 1.
const AtFloatMotion& AtFloatGetMotion(uint32_t row);

// The text's alpha at progress p (0..1 of the length): rising to 255 until
// fade-in, 255 up to fade-out, then falling to 0; the nearest integer.
uint32_t AtFloatAlpha(const AtFloatMotion& motion, float p);
