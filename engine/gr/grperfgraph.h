// Performance graphs: small engine objects (title, named coloured series, value
// range, optional toggles) whose current values go to the driver's performance
// display with command 30; the driver reads their description through the
// callback table.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

struct HandleRec;
using HGrPerfGraph = HandleRec*;

constexpr uint32_t GR_PERF_GRAPH_TAG = MakeTag("grpg");
constexpr uint32_t GR_PERF_GRAPH_TOGGLES = 32;

// Null when an argument is missing or there are more than 32 toggles (both
// asserted). The range is {min, max}.
HGrPerfGraph GrPerfGraphCreate(const wchar* title, uint32_t seriesCount,
                               const wchar* const* seriesNames, const uint32_t* seriesColors,
                               const float* range, uint32_t toggleCount,
                               const wchar* const* toggleNames);
// Copies series-count values into the graph and queues command 30 on queue 2 of
// the current device; the driver reads them at that device's next flush.
void GrPerfGraphUpdate(HGrPerfGraph graph, const float* values);
void GrPerfGraphDestroy(HGrPerfGraph graph);

// Callback slots 21 and 22. Slot 21 answers series count 0 and toggle count 0,
// and nothing else, for an id that names no live graph.
void IGrPerfGraphGetData(uint32_t graphId, const wchar** title, uint32_t* seriesCount,
                         const wchar* const** seriesNames, const uint32_t** seriesColors,
                         const float** range, uint32_t* toggleCount,
                         const wchar* const** toggleNames, uint32_t* toggleBits,
                         const float** values);
void IGrPerfGraphSetToggles(uint32_t graphId, uint32_t toggleBits);
