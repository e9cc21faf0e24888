// Performance graphs.
#include "engine/gr/grperfgraph.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice_internal.h"
#include "engine/gr/grperfgraph_internal.h"

namespace {

// Values blocks of destroyed graphs that a queued command 30 may still point at.
TArray<float*>& Retired() {
  // The list is allocated once and never deleted, so a graph destroyed late in the process can
  // still push its block here.
  static TArray<float*>* s_retired = new TArray<float*>(16);
  return *s_retired;
}

// Deep-copies the texts, so the caller's strings need not outlive the call. A count of zero gives
// null, which FreeTexts accepts.
wchar** DupTexts(uint32_t count, const wchar* const* texts) {
  if (!count) return nullptr;
  auto** copy = static_cast<wchar**>(ALLOCZERO(count * sizeof(wchar*)));
  // A null entry goes through StrDup as well, so FreeTexts can treat each slot alike.
  for (uint32_t i = 0; i < count; ++i) copy[i] = texts[i] ? StrDup(texts[i]) : StrDup(u"");
  return copy;
}

void FreeTexts(uint32_t count, wchar** texts) {
  if (!texts) return;
  for (uint32_t i = 0; i < count; ++i) FREE(texts[i]);
  FREE(texts);
}

// Nothing is left to do when a handle goes: the graph's destructor does the cleaning up.
void ReleaseProc(HandleRec*) {}

CGrPerfGraph* Resolve(HGrPerfGraph graph) {
  return static_cast<CGrPerfGraph*>(
      GrIdResolveHandle(graph, GR_PERF_GRAPH_TAG, DDI_ID_PERF_GRAPH));
}

// The live graph at the id, or null.
CGrPerfGraph* Find(uint32_t graphId) {
  CGrIdMgr& mgr = GrIdMgr(DDI_ID_PERF_GRAPH);
  // Zero and dead ids are turned away before Get, and the type is checked before the downcast.
  if (!graphId || !mgr.IsValid(graphId)) return nullptr;
  CGrIdObject* object = mgr.Get(graphId);
  return object->m_type == DDI_ID_PERF_GRAPH ? static_cast<CGrPerfGraph*>(object) : nullptr;
}

}  // namespace

CGrPerfGraph::CGrPerfGraph() : CGrIdObject(DDI_ID_PERF_GRAPH) {}

// FreeTexts walks by count, so both counts must still be the ones the arrays were made with.
CGrPerfGraph::~CGrPerfGraph() {
  FREE(m_title);
  FreeTexts(m_seriesCount, m_seriesNames);
  FREE(m_seriesColors);
  FreeTexts(m_toggleCount, m_toggleNames);
  // A command 30 queued before this destruction still points at the values:
  // they stay until the end of frame after the next flush.
  if (m_values) Retired().Push(m_values);
}

CGrPerfGraph* GrPerfGraphCreateObject(const wchar* title, uint32_t seriesCount,
                                      const wchar* const* seriesNames,
                                      const uint32_t* seriesColors, const float* range,
                                      uint32_t toggleCount, const wchar* const* toggleNames) {
  ASSERT(title);
  ASSERT(seriesCount);
  ASSERTMSG(seriesNames, "seriesName");
  ASSERTMSG(seriesColors, "seriesColor");
  // The toggle states share one 32-bit word, m_toggleBits, so a 33rd toggle would have no bit.
  ASSERT(toggleCount <= 32);
  ASSERT(!toggleCount || toggleNames);
  auto* graph = new CGrPerfGraph;
  graph->m_title = StrDup(title);
  graph->m_seriesCount = seriesCount;
  graph->m_seriesNames = DupTexts(seriesCount, seriesNames);
  graph->m_seriesColors =
      static_cast<uint32_t*>(MemAllocCopy(seriesColors, seriesCount * 4, 0, __FILE__, __LINE__));
  // Without a range the member initialiser's {0, 0} stays.
  if (range) {
    graph->m_range[0] = range[0];
    graph->m_range[1] = range[1];
  }
  graph->m_toggleCount = toggleCount;
  graph->m_toggleNames = DupTexts(toggleCount, toggleNames);
  // Zeroed, so a read before the first update gives zeros. The block is never resized, which the
  // copy in GrPerfGraphUpdateObject relies on.
  graph->m_values = static_cast<float*>(ALLOCZERO(seriesCount * sizeof(float)));
  graph->AddRef();
  return graph;
}

HGrPerfGraph GrPerfGraphCreate(const wchar* title, uint32_t seriesCount,
                               const wchar* const* seriesNames, const uint32_t* seriesColors,
                               const float* range, uint32_t toggleCount,
                               const wchar* const* toggleNames) {
  CGrPerfGraph* graph = GrPerfGraphCreateObject(title, seriesCount, seriesNames, seriesColors,
                                                range, toggleCount, toggleNames);
  // The handle must take its reference before the creation reference is dropped, or the graph
  // would be deleted in between.
  HandleRec* handle =
      HandleCreate(graph, "HGrPerfGraph", GR_PERF_GRAPH_TAG, ReleaseProc, nullptr);
  graph->Release();  // the handle holds the one reference
  return handle;
}

// The command carries the address of the values, not a copy. Two updates before one flush, say {3,
// 4} and then {7, 8}, queue two records that both show 7 and 8.
void GrPerfGraphUpdateObject(CGrPerfGraph* graph, const float* values) {
  ASSERT(graph);
  ASSERT(values);
  // Reads one float per series from the caller: 8 bytes for two series.
  memcpy(graph->m_values, values, graph->m_seriesCount * sizeof(float));
  CGrDevice* device = GrDeviceGetCurrentPtr();
  if (!device) return;
  uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiPerfGraph::SIZE);
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_PERF_GRAPH);
  DdiPut32(record, DdiPerfGraph::GRAPH, graph->m_id);
  DdiPutPtr(record, DdiPerfGraph::VALUES, graph->m_values);
}

void GrPerfGraphUpdate(HGrPerfGraph graph, const float* values) {
  GrPerfGraphUpdateObject(Resolve(graph), values);
}

// Closing drops the handle's reference; if that was the last one, the destructor moves the values
// to the retired list.
void GrPerfGraphDestroy(HGrPerfGraph graph) { HandleCloseSafe(graph); }

// Must run only once the queued commands have been flushed, as they may still point at these
// blocks. Clearing the list keeps the next call from freeing them twice.
void GrPerfGraphFreeRetired() {
  TArray<float*>& retired = Retired();
  for (float* values : retired) FREE(values);
  retired.Clear();
}

uint32_t GrPerfGraphRetiredCount() { return Retired().Count(); }

// Each output may be null. The pointers handed out are the graph's own storage, not copies, so the
// texts and colours are valid only while the graph lives.
void IGrPerfGraphGetData(uint32_t graphId, const wchar** title, uint32_t* seriesCount,
                         const wchar* const** seriesNames, const uint32_t** seriesColors,
                         const float** range, uint32_t* toggleCount,
                         const wchar* const** toggleNames, uint32_t* toggleBits,
                         const float** values) {
  CGrPerfGraph* graph = Find(graphId);
  if (!graph) {
    if (seriesCount) *seriesCount = 0;
    if (toggleCount) *toggleCount = 0;
    return;
  }
  if (title) *title = graph->m_title;
  if (seriesCount) *seriesCount = graph->m_seriesCount;
  if (seriesNames) *seriesNames = graph->m_seriesNames;
  if (seriesColors) *seriesColors = graph->m_seriesColors;
  if (range) *range = graph->m_range;
  if (toggleCount) *toggleCount = graph->m_toggleCount;
  if (toggleNames) *toggleNames = graph->m_toggleNames;
  if (toggleBits) *toggleBits = graph->m_toggleBits;
  if (values) *values = graph->m_values;
}

// Replaces the whole mask rather than merging bits. The id must name a live graph, since there is
// no null check here as in IGrPerfGraphGetData.
void IGrPerfGraphSetToggles(uint32_t graphId, uint32_t toggleBits) {
  GrIdGet<CGrPerfGraph>(DDI_ID_PERF_GRAPH, graphId)->m_toggleBits = toggleBits;
}
