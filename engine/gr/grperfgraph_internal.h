// The graph object, for the device, which keeps its frame-time graph without a
// handle.
#pragma once

#include "engine/gr/grid.h"
#include "engine/gr/grperfgraph.h"

class CGrPerfGraph : public CGrIdObject {
 public:
  CGrPerfGraph();
  ~CGrPerfGraph() override;

  wchar* m_title = nullptr;
  uint32_t m_seriesCount = 0;
  wchar** m_seriesNames = nullptr;
  uint32_t* m_seriesColors = nullptr;
  float m_range[2] = {};
  uint32_t m_toggleCount = 0;
  wchar** m_toggleNames = nullptr;
  uint32_t m_toggleBits = 0;
  // The values that command 30 points at. A destroyed graph's block is kept
  // until the end of frame after the next flush (GrPerfGraphFreeRetired).
  float* m_values = nullptr;
};

// Creation without a handle: the object with one reference (null on bad
// arguments).
CGrPerfGraph* GrPerfGraphCreateObject(const wchar* title, uint32_t seriesCount,
                                      const wchar* const* seriesNames,
                                      const uint32_t* seriesColors, const float* range,
                                      uint32_t toggleCount, const wchar* const* toggleNames);
// Update by object.
void GrPerfGraphUpdateObject(CGrPerfGraph* graph, const float* values);
// Frees the values blocks of destroyed graphs; the device's end of frame calls it
// after its flush, and the destruction of the last device.
void GrPerfGraphFreeRetired();
uint32_t GrPerfGraphRetiredCount();
