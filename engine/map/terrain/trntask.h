// The terrain's task scheduler: the work that turns terrain data into drawable
// chunks (building, predecimating, decimating, relighting, retexturing) is cut
// into small tasks, one first-in-first-out queue per task type. The update
// reads the head task of the active queue, runs one step of it and pops it
// when it is done. A task's key is the update generation current when it was
// queued; an older batch is always finished before a newer one starts, and
// within one key the types run in ascending order. Task records come from one
// block pool per record type, so queuing thousands of tasks when the view
// moves costs no heap allocation. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/list.h"
#include "base/rtl/pool.h"

namespace ITerrain {

enum : uint32_t {
  TASK_BUILD = 0,
  TASK_PREDECIMATE = 1,
  TASK_DECIMATE = 2,
  TASK_LIGHT = 3,
  TASK_TEXTURE = 4,
  TASK_NONE = 5,
};
constexpr uint32_t TASKS = 5;

struct TaskCoord {
  uint32_t x, y;
  bool operator==(const TaskCoord&) const = default;
};

// The head of every task record: the key, then the queue link (which unlinks
// itself when the record is destroyed).
struct Task {
  uint32_t key = 0;
  TLink<Task> link;
};
// Tasks of one chunk (Build, Predecimate, Light, Texture).
struct ChunkTask : Task {
  TaskCoord coord = {};
};
struct BuildTask : ChunkTask {
  uint32_t phase = 0;  // 0 build, 1 install
};
struct PredecimateTask : ChunkTask {};
struct LightTask : ChunkTask {};
struct TextureTask : ChunkTask {
  uint32_t phase = 0;  // 0..5
  uint32_t step = 0;   // the compositor's work word
};
// A decimation pass (no chunk).
struct DecimateTask : Task {
  uint32_t phase = 0;  // 0 triangulate, 1 stitch, 2 model
};

struct CTaskQueue {
  CTaskQueue() : list(MemberOffset(&Task::link)) {}
  TList<Task> list;
  uint32_t count = 0;
  uint32_t headKey = 0;  // the head task's key, 0 when empty
};

// Pool slots, in the order the pools are made.
enum : unsigned {
  TASK_POOL_BUILD = 0,
  TASK_POOL_DECIMATE = 1,
  TASK_POOL_LIGHT = 2,
  TASK_POOL_PREDECIMATE = 3,
  TASK_POOL_TEXTURE = 4,
};

struct CTaskMgr {
  CTaskQueue m_queue[TASKS];
  CBlockPool m_taskPool[5];
  uint32_t m_activeKey = 0;
  uint32_t m_activeTask = TASK_NONE;
  uint32_t m_taskCount = 0;
};

void TaskMgrInit(CTaskMgr* mgr);
// Frees every queued task and the pools.
void TaskMgrDestroy(CTaskMgr* mgr);
// Queues a chunk task of type Build, Predecimate, Light or Texture (any other
// type is fatal); the active task and key are not touched.
void TaskMgrAdd(CTaskMgr* mgr, uint32_t taskType, uint32_t key, TaskCoord coord);
// Queues a decimation pass (taskType must be TASK_DECIMATE).
void TaskMgrAddDecimate(CTaskMgr* mgr, uint32_t taskType, uint32_t key);
// The active key, selecting first when tasks are queued and nothing is active.
uint32_t TaskMgrGetActiveKey(CTaskMgr* mgr);
// Finishes the head task of one queue (nothing for an empty queue).
void TaskMgrPop(CTaskMgr* mgr, uint32_t taskType);
// Withdraws every task of one type queued for a chunk.
void TaskMgrRemoveChunkTasks(CTaskMgr* mgr, uint32_t taskType, TaskCoord coord);
// The head task of a queue, or null.
inline Task* TaskMgrHead(const CTaskMgr* mgr, uint32_t taskType) {
  return mgr->m_queue[taskType].list.Head();
}

// Internal steps, visible for tests.
void TaskMgrSelect(CTaskMgr* mgr);
void TaskMgrAdvance(CTaskMgr* mgr);
void TaskMgrFreeTask(CTaskMgr* mgr, Task* task, uint32_t taskType);

}  // namespace ITerrain
