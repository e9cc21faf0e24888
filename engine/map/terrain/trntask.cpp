// The terrain's task scheduler.
#include "engine/map/terrain/trntask.h"

#include <new>

#include "base/rtl/assert.h"

namespace ITerrain {

namespace {

constexpr const char* kSwitchText = "No valid case for switch variable 'taskType'";

// The T() initialiser gives a record its default phase and step even in a block that held an
// earlier task. The record must go back through DeleteTask with the same type and pool.
template <class T>
T* NewTask(CBlockPool* pool) {
  return new (pool->Alloc(sizeof(T), __FILE__)) T();
}

// Task has no virtual destructor, so T has to be the type the record was created with; it selects
// both the cast and the destructor.
template <class T>
void DeleteTask(CBlockPool* pool, Task* task) {
  T* record = static_cast<T*>(task);
  record->~T();  // the link unlinks itself
  pool->Free(record);
}

void TaskQueueAppend(CTaskMgr* mgr, uint32_t taskType, Task* task) {
  CTaskQueue& queue = mgr->m_queue[taskType];
  // Tested before the insert: only a task entering an empty queue becomes the head, otherwise the
  // head and its key stay as they are.
  if (queue.list.Empty()) queue.headKey = task->key;
  queue.list.InsertTail(task);
  ++queue.count;
  ++mgr->m_taskCount;
}

// Unlinks without freeing, and leaves m_taskCount to the caller.
void TaskQueueRemove(CTaskQueue* queue, Task* task) {
  if (queue->list.Empty()) return;
  queue->list.Unlink(task);
  --queue->count;
  const Task* head = queue->list.Head();
  queue->headKey = head ? head->key : 0;
}

// Advances when the active queue has run out of tasks of the active key.
void AdvanceIfDone(CTaskMgr* mgr, uint32_t taskType) {
  // Taking tasks from another queue cannot finish the active one, so the active state stays.
  if (taskType != mgr->m_activeTask) return;
  const CTaskQueue& queue = mgr->m_queue[taskType];
  if (queue.list.Empty() || queue.headKey != mgr->m_activeKey) TaskMgrAdvance(mgr);
}

}  // namespace

// Expects empty queues, as in a new manager or after TaskMgrDestroy, since it resets the counters
// without freeing records.
void TaskMgrInit(CTaskMgr* mgr) {
  for (CTaskQueue& queue : mgr->m_queue) {
    ASSERT(queue.list.Empty());
    queue.count = 0;
    queue.headKey = 0;
  }
  for (CBlockPool& pool : mgr->m_taskPool) pool.Init();
  mgr->m_activeKey = 0;
  mgr->m_taskCount = 0;
  mgr->m_activeTask = TASK_NONE;
}

// The queues are emptied before the pools go, because the records live in pool memory and their
// destructors still touch the links.
void TaskMgrDestroy(CTaskMgr* mgr) {
  for (uint32_t type = 0; type < TASKS; ++type) {
    // Freeing the head also unlinks it, so the next pass sees a new head. The counters are not
    // kept up during this and are cleared afterwards.
    CTaskQueue& queue = mgr->m_queue[type];
    while (Task* task = queue.list.Head()) TaskMgrFreeTask(mgr, task, type);
    queue.count = 0;
    queue.headKey = 0;
  }
  static constexpr unsigned kDestroyOrder[] = {TASK_POOL_TEXTURE, TASK_POOL_PREDECIMATE,
                                               TASK_POOL_LIGHT, TASK_POOL_DECIMATE,
                                               TASK_POOL_BUILD};
  for (unsigned pool : kDestroyOrder) mgr->m_taskPool[pool].Destroy();
  // The decrement inside the condition lets an unsigned index run from 4 down to 0 without
  // wrapping.
  for (uint32_t type = TASKS; type-- > 0;) {
    ASSERTMSG(!mgr->m_queue[type].list.Head(), "!m_queue.Head()");
    mgr->m_queue[type].list.Reset();
  }
  mgr->m_taskCount = 0;
  mgr->m_activeKey = 0;
  mgr->m_activeTask = TASK_NONE;
}

void TaskMgrAdd(CTaskMgr* mgr, uint32_t taskType, uint32_t key, TaskCoord coord) {
  ChunkTask* task;
  switch (taskType) {
    case TASK_BUILD:
      task = NewTask<BuildTask>(&mgr->m_taskPool[TASK_POOL_BUILD]);
      break;
    case TASK_PREDECIMATE:
      task = NewTask<PredecimateTask>(&mgr->m_taskPool[TASK_POOL_PREDECIMATE]);
      break;
    case TASK_LIGHT:
      task = NewTask<LightTask>(&mgr->m_taskPool[TASK_POOL_LIGHT]);
      break;
    case TASK_TEXTURE:
      task = NewTask<TextureTask>(&mgr->m_taskPool[TASK_POOL_TEXTURE]);
      break;
    // TASK_DECIMATE ends here too: its record has no coordinate to fill in.
    default:
      ErrAssert(kSwitchText, __FILE__, __LINE__);
  }
  // The key has to be set before the append, which copies it into headKey when the queue is empty.
  task->key = key;
  task->coord = coord;
  TaskQueueAppend(mgr, taskType, task);
}

void TaskMgrAddDecimate(CTaskMgr* mgr, uint32_t taskType, uint32_t key) {
  ASSERTMSG(taskType == TASK_DECIMATE, "taskType == TASK_DECIMATE");
  DecimateTask* task = NewTask<DecimateTask>(&mgr->m_taskPool[TASK_POOL_DECIMATE]);
  task->key = key;
  TaskQueueAppend(mgr, TASK_DECIMATE, task);
}

// Picks the queue whose head has the smallest key. The comparison is strict and types are visited
// in ascending order, so equal keys go to the lower type. Keys must stay below 0xFFFFFFFF, the
// starting value.
void TaskMgrSelect(CTaskMgr* mgr) {
  // With nothing queued only the key is cleared; the active type is left as it was.
  if (!mgr->m_taskCount) {
    mgr->m_activeKey = 0;
    return;
  }
  uint32_t best = TASK_NONE;
  uint32_t bestKey = 0xFFFFFFFF;
  for (uint32_t type = 0; type < TASKS; ++type) {
    const CTaskQueue& queue = mgr->m_queue[type];
    if (!queue.list.Empty() && queue.headKey < bestKey) {
      best = type;
      bestKey = queue.headKey;
    }
  }
  ASSERTMSG(best != TASK_NONE, "bestTask != TASK_NONE");
  mgr->m_activeKey = bestKey;
  mgr->m_activeTask = best;
}

uint32_t TaskMgrGetActiveKey(CTaskMgr* mgr) {
  if (mgr->m_taskCount && mgr->m_activeTask == TASK_NONE) TaskMgrSelect(mgr);
  return mgr->m_activeKey;
}

// Looks for the active key only in types above the current one. A lower type queued meanwhile
// under the same key is picked up by the selection at the end: after textures of key 3, a build of
// key 3 comes next.
void TaskMgrAdvance(CTaskMgr* mgr) {
  ASSERTMSG(mgr->m_activeTask < TASKS, "m_activeTask < TASKS");
  uint32_t type = mgr->m_activeTask + 1;
  for (; type < TASKS; ++type) {
    const CTaskQueue& queue = mgr->m_queue[type];
    if (!queue.list.Empty() && queue.headKey == mgr->m_activeKey) break;
  }
  // A search without a hit stops at TASKS, which has the same value as TASK_NONE.
  ASSERTMSG(type <= TASK_NONE, "m_activeTask <= TASK_NONE");
  mgr->m_activeTask = type;
  if (type != TASK_NONE) return;
  // Callers lower m_taskCount first; a stale count would send an empty manager into TaskMgrSelect,
  // which asserts that it finds a queue.
  if (!mgr->m_taskCount)
    mgr->m_activeKey = 0;
  else
    TaskMgrSelect(mgr);
}

// A pop that uses up the batch advances from the active type, so a selection must have been made
// before.
void TaskMgrPop(CTaskMgr* mgr, uint32_t taskType) {
  ASSERT(taskType < TASKS);
  CTaskQueue& queue = mgr->m_queue[taskType];
  Task* head = queue.list.Head();
  if (!head) return;
  TaskQueueRemove(&queue, head);
  TaskMgrFreeTask(mgr, head, taskType);
  --mgr->m_taskCount;
  if (queue.list.Empty() || queue.headKey != mgr->m_activeKey) TaskMgrAdvance(mgr);
}

void TaskMgrRemoveChunkTasks(CTaskMgr* mgr, uint32_t taskType, TaskCoord coord) {
  // Decimation tasks carry no coordinate, so the cast to ChunkTask below would not hold for them.
  ASSERTMSG(taskType < TASKS && taskType != TASK_DECIMATE,
            "No valid case for switch variable 'taskType'");
  CTaskQueue& queue = mgr->m_queue[taskType];
  Task* task = queue.list.Head();
  while (task) {
    // Fetched first, because the task may be freed before the loop moves on.
    Task* next = queue.list.Next(task);
    if (static_cast<ChunkTask*>(task)->coord == coord) {
      TaskQueueRemove(&queue, task);
      TaskMgrFreeTask(mgr, task, taskType);
      --mgr->m_taskCount;
      AdvanceIfDone(mgr, taskType);
    }
    task = next;
  }
}

// Changes no counter or head key; the callers do that. taskType must be the type the task was
// queued under.
void TaskMgrFreeTask(CTaskMgr* mgr, Task* task, uint32_t taskType) {
  switch (taskType) {
    case TASK_BUILD:
      DeleteTask<BuildTask>(&mgr->m_taskPool[TASK_POOL_BUILD], task);
      break;
    case TASK_PREDECIMATE:
      DeleteTask<PredecimateTask>(&mgr->m_taskPool[TASK_POOL_PREDECIMATE], task);
      break;
    case TASK_DECIMATE:
      DeleteTask<DecimateTask>(&mgr->m_taskPool[TASK_POOL_DECIMATE], task);
      break;
    case TASK_LIGHT:
      DeleteTask<LightTask>(&mgr->m_taskPool[TASK_POOL_LIGHT], task);
      break;
    case TASK_TEXTURE:
      DeleteTask<TextureTask>(&mgr->m_taskPool[TASK_POOL_TEXTURE], task);
      break;
    default:
      ErrAssert(kSwitchText, __FILE__, __LINE__);
  }
}

}  // namespace ITerrain
