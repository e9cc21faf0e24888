// Test support: payloads of the shore chunk (kind 16).
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/math.h"
#include "engine/map/testlib/maptestlib.h"

struct MapTestShoreChain {
  uint32_t flags = 0;  // bit 0: a loop
  float height = 10, opacity = 1, frequency = 0.5f;
  std::vector<Vec2> points;
  uint32_t name = 0;
  uint32_t pointCount = 0xFFFFFFFF;  // the count written: points.size() unless set
};
// A two-point chain.
MapTestShoreChain MapTestShoreLine(float x0, float y0, float x1, float y1);
// Header, chain count (chains.size() unless given) and records, end section.
MapBytes MapTestShorePayload(const std::vector<MapTestShoreChain>& chains,
                             uint32_t count = 0xFFFFFFFF);
