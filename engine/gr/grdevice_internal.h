// The device object behind HGrDevice, for the graphics modules only (the
// device's own files, the callback table, the draw-batch writer).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grid.h"

class CGrDebugDrawer;
class CGrPerfGraph;

// Fog record: fog on when end != 0 and end > start; haze on when end > start.
struct GrFogRecord {
  uint32_t color;
  float fogStart;
  float fogEnd;
  float hazeEnd;
  float hazeStart;
};

// One four-float record of the global shader-constant table.
struct GrConstant {
  float value[4];
};

// Model layers that render-item gathering tallies triangles for (a model's
// layer is 0..31).
constexpr uint32_t GR_LAYERS = 32;

class CGrDevice : public CGrIdObject {
 public:
  CGrDevice();
  ~CGrDevice() override;

  // Room for a record on the queue with its size word written; the caller fills
  // the type and payload at once (a later append may move the buffer). While the
  // queue executes, the record goes to the next queue.
  uint8_t* QueueCommand(uint32_t queue, uint32_t bytes);
  // The queue that QueueCommand(queue, ...) appends to now.
  uint32_t QueueTarget(uint32_t queue) const {
    return queue == m_queueFlushing ? (queue + 1) % GR_QUEUES : queue;
  }
  // Hands every non-empty queue to the execute entry, one call each; the result
  // is that of the last non-empty queue (true when all are empty).
  bool FlushQueues();

  bool InFrame() const { return m_inFrame != 0; }
  bool InSubFrame() const { return m_inSubFrame != 0; }
  // The sub-frame protocol.
  void SendPending();
  void BeginSubFrame();
  void EndSubFrame();
  bool EndSubFrameFlush();

  // Metric access shared by the engine API and the driver's slots.
  void StoreMetric(uint32_t mode, uint32_t metric, uint32_t value, bool markPending);
  bool ReadMetric(uint32_t mode, uint32_t metric, uint32_t* value) const;
  void StoreMode(uint32_t mode, bool markPending);
  void NotifyReset();

  DdiExecuteProc Execute() const { return DdiGetExecute(m_interfaceId); }
  uint32_t Queued(uint32_t queue) const { return m_queue[queue].Count(); }

  uint32_t m_debugMode = 0;
  uint32_t m_resetNotice = 0;
  TArray<GrFogRecord> m_fog{12};
  uint32_t m_inFrame = 0;
  uint32_t m_inSubFrame = 0;
  uint32_t m_interfaceId = 0;
  TArray<GrConstant> m_constants{16};
  uint32_t m_metric[GR_MODES][GR_METRICS] = {};
  uint32_t m_valid[GR_MODES] = {};
  uint32_t m_mode = GR_MODES;
  WinHandleTag* m_parentWindow = nullptr;
  TArray<uint8_t> m_queue[GR_QUEUES];
  uint32_t m_queueFlushing = GR_QUEUES;
  HandleRec* m_cursor = nullptr;        // counted texture reference, set by the texture module
  HandleRec* m_renderTarget = nullptr;  // counted texture reference, null: the back buffer
  // Texture references replaced by a switch of render target or cursor: kept
  // until the flush that carries the switch has returned, so that the driver
  // never frees a texture it is still using (the release notice runs first).
  HandleRec* m_retired[2] = {nullptr, nullptr};
  uint32_t m_resetCount = 0;
  char* m_title = nullptr;  // UTF-8
  uint32_t m_pending = GR_PENDING_ALL;
  uint64_t m_prevFrameTime = 0;
  CGrPerfGraph* m_frameGraph = nullptr;
  float m_layerTriangles[GR_LAYERS] = {};
  CGrDebugDrawer* m_debugDrawer = nullptr;  // one reference, modes 2 to 5
};

// The device behind a handle (null: the current device); asserts "ptr".
CGrDevice* GrDeviceResolve(HGrDevice device);
// The live device with the id (fatal for a dead id).
CGrDevice* GrDeviceFromId(uint32_t deviceId);
// The current device or null.
CGrDevice* GrDeviceGetCurrentPtr();
