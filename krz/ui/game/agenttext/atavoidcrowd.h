// The avoidance pass's crowds (benchmark and tests only): seeded rectangles
// of labels sorted by vertical centre, as AtAvoidLayout receives them.
// crowd: 200 labels in eight clumps of a 1024 x 768 screen (a town square);
// stack: 50 labels on one anchor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/frame/frame.h"

inline uint32_t AtAvoidCrowdNext(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

inline std::vector<FrameRect> AtAvoidMakeCrowd(bool stack) {
  std::vector<FrameRect> rects;
  const uint32_t count = stack ? 50 : 200;
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < count; ++i) {
    float x, y;
    if (stack) {
      x = 512;
      y = 384;
    } else {
      // Agents gather in a few clumps of a town square.
      const uint32_t clump = AtAvoidCrowdNext(&seed) % 8;
      x = 128.0f + float(clump % 4) * 220 + float(AtAvoidCrowdNext(&seed) % 120);
      y = 200.0f + float(clump / 4) * 260 + float(AtAvoidCrowdNext(&seed) % 90);
    }
    const float w = 60.0f + float(AtAvoidCrowdNext(&seed) % 80), h = 16;
    rects.push_back({x - w / 2, y - h / 2, x + w / 2, y + h / 2});
  }
  std::stable_sort(rects.begin(), rects.end(), [](const FrameRect& a, const FrameRect& b) {
    return (a.y0 + a.y1) / 2 < (b.y0 + b.y1) / 2;
  });
  return rects;
}
