/*
 * Drives the scheduler through scripts of operations and checks the active type, the active key
 * and the counts after each step. The fixture sets up a manager before each test and destroys it
 * afterwards. Other tests call the internal steps directly, check that destroyed managers can be
 * set up again and that reused records start afresh, and expect wrong types to end the process.
 * The last one counts allocations over a million adds with interleaved pops.
 */
#include "engine/map/terrain/trntask.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/os/exe/mem.h"

namespace ITerrain {
namespace {

// One operation of a scheduler script and the state expected after it.
struct Op {
  // GET_KEY is the operation that makes a selection; the adds leave the active state alone.
  enum Kind { ADD, ADD_DECIMATE, POP, REMOVE, GET_KEY } kind;
  uint32_t type;
  uint32_t key;    // ADD: the task's key
  uint32_t coord;  // ADD, REMOVE: x (y = x)
  // The expected values are the manager's active type, active key and total task count.
  uint32_t expectType;
  uint32_t expectKey;
  uint32_t expectCount;
};

class TaskMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { TaskMgrInit(&m_mgr); }
  // Also frees whatever a test leaves queued.
  void TearDown() override { TaskMgrDestroy(&m_mgr); }

  void Run(const std::vector<Op>& script) {
    for (size_t i = 0; i < script.size(); ++i) {
      const Op& op = script[i];
      switch (op.kind) {
        case Op::ADD: TaskMgrAdd(&m_mgr, op.type, op.key, {op.coord, op.coord}); break;
        case Op::ADD_DECIMATE: TaskMgrAddDecimate(&m_mgr, TASK_DECIMATE, op.key); break;
        case Op::POP: TaskMgrPop(&m_mgr, op.type); break;
        case Op::REMOVE: TaskMgrRemoveChunkTasks(&m_mgr, op.type, {op.coord, op.coord}); break;
        case Op::GET_KEY: TaskMgrGetActiveKey(&m_mgr); break;
      }
      EXPECT_EQ(m_mgr.m_activeTask, op.expectType) << "op " << i;
      EXPECT_EQ(m_mgr.m_activeKey, op.expectKey) << "op " << i;
      EXPECT_EQ(m_mgr.m_taskCount, op.expectCount) << "op " << i;
      // Whatever the script does, each queue's count must match its list, its headKey must match
      // its head task or be 0, and the queue counts must add up to m_taskCount.
      uint32_t sum = 0;
      for (const CTaskQueue& queue : m_mgr.m_queue) {
        sum += queue.count;
        EXPECT_EQ(queue.count, queue.list.Count()) << "op " << i;
        const Task* head = queue.list.Head();
        EXPECT_EQ(queue.headKey, head ? head->key : 0u) << "op " << i;
      }
      EXPECT_EQ(sum, m_mgr.m_taskCount) << "op " << i;
    }
  }

  CTaskMgr m_mgr;
};

// The active state is set by hand, because a manager with no tasks would not reach it through the
// normal calls.
TEST_F(TaskMgrTest, EmptySelectionKeepsTypeAndClearsKey) {
  m_mgr.m_activeTask = TASK_LIGHT;
  m_mgr.m_activeKey = 9;
  TaskMgrSelect(&m_mgr);
  EXPECT_EQ(m_mgr.m_activeTask, TASK_LIGHT);
  EXPECT_EQ(m_mgr.m_activeKey, 0u);
}

// Nothing is active until GET_KEY. Then key 6 wins although its type is higher than Build; once it
// is popped no queue has key 6, so selection moves to key 7 and takes Build before Light.
TEST_F(TaskMgrTest, OlderKeyFirstThenTypesInOrder) {
  Run({
      {Op::ADD, TASK_BUILD, 7, 1, TASK_NONE, 0, 1},
      {Op::ADD, TASK_LIGHT, 7, 1, TASK_NONE, 0, 2},
      {Op::ADD, TASK_PREDECIMATE, 6, 1, TASK_NONE, 0, 3},
      {Op::GET_KEY, 0, 0, 0, TASK_PREDECIMATE, 6, 3},
      {Op::POP, TASK_PREDECIMATE, 0, 0, TASK_BUILD, 7, 2},
      {Op::POP, TASK_BUILD, 0, 0, TASK_LIGHT, 7, 1},
      {Op::POP, TASK_LIGHT, 0, 0, TASK_NONE, 0, 0},
      {Op::GET_KEY, 0, 0, 0, TASK_NONE, 0, 0},
  });
}

// The build has the lower type and the same key, yet adding it does not interrupt the active
// textures.
TEST_F(TaskMgrTest, BuildQueuedDuringTextureWaitsForTheTextures) {
  Run({
      {Op::ADD, TASK_TEXTURE, 3, 1, TASK_NONE, 0, 1},
      {Op::ADD, TASK_TEXTURE, 3, 2, TASK_NONE, 0, 2},
      {Op::GET_KEY, 0, 0, 0, TASK_TEXTURE, 3, 2},
      {Op::ADD, TASK_BUILD, 3, 5, TASK_TEXTURE, 3, 3},
      {Op::POP, TASK_TEXTURE, 0, 0, TASK_TEXTURE, 3, 2},
      // Textures of key 3 done: no higher type left, so selection finds the build.
      {Op::POP, TASK_TEXTURE, 0, 0, TASK_BUILD, 3, 1},
      {Op::POP, TASK_BUILD, 0, 0, TASK_NONE, 0, 0},
  });
}

// Follows the count through five queued tasks: 5, then 3 after two light tasks go, 2 after the
// build goes, and still 2 after a withdrawal for chunk 9, which has none. Popping the last light
// task of key 2 then brings up the decimation of key 4.
TEST_F(TaskMgrTest, PopsAndWithdrawals) {
  Run({
      // Popping an empty queue changes nothing.
      {Op::POP, TASK_LIGHT, 0, 0, TASK_NONE, 0, 0},
      {Op::ADD, TASK_BUILD, 2, 4, TASK_NONE, 0, 1},
      {Op::ADD, TASK_LIGHT, 2, 4, TASK_NONE, 0, 2},
      {Op::ADD, TASK_LIGHT, 2, 5, TASK_NONE, 0, 3},
      {Op::ADD, TASK_LIGHT, 2, 4, TASK_NONE, 0, 4},
      {Op::ADD_DECIMATE, TASK_DECIMATE, 4, 0, TASK_NONE, 0, 5},
      {Op::GET_KEY, 0, 0, 0, TASK_BUILD, 2, 5},
      // From an inactive queue: two tasks of chunk 4 go, the active state stays.
      {Op::REMOVE, TASK_LIGHT, 0, 4, TASK_BUILD, 2, 3},
      // The only task of the active queue: the scheduler advances to Light.
      {Op::REMOVE, TASK_BUILD, 0, 4, TASK_LIGHT, 2, 2},
      {Op::REMOVE, TASK_LIGHT, 0, 9, TASK_LIGHT, 2, 2},
      {Op::POP, TASK_LIGHT, 0, 0, TASK_DECIMATE, 4, 1},
      {Op::POP, TASK_DECIMATE, 0, 0, TASK_NONE, 0, 0},
      {Op::ADD, TASK_LIGHT, 8, 1, TASK_NONE, 0, 1},
      {Op::GET_KEY, 0, 0, 0, TASK_LIGHT, 8, 1},
      {Op::REMOVE, TASK_LIGHT, 0, 1, TASK_NONE, 0, 0},
  });
}

// Queues 200 tasks, 50 builds, 50 textures and 100 decimations, and destroys the manager with all
// of them waiting.
TEST_F(TaskMgrTest, DestroyWithQueuedTasksLeavesNoLinks) {
  for (uint32_t i = 0; i < 100; ++i) {
    TaskMgrAdd(&m_mgr, i % 2 ? TASK_TEXTURE : TASK_BUILD, i, {i, i});
    TaskMgrAddDecimate(&m_mgr, TASK_DECIMATE, i);
  }
  TaskMgrDestroy(&m_mgr);
  for (const CTaskQueue& queue : m_mgr.m_queue) EXPECT_TRUE(queue.list.Empty());
  EXPECT_EQ(m_mgr.m_taskCount, 0u);
  // A destroyed manager must be usable again after a new init; the fixture's teardown then
  // destroys it a second time.
  TaskMgrInit(&m_mgr);
  TaskMgrAdd(&m_mgr, TASK_LIGHT, 1, {0, 0});
  EXPECT_EQ(TaskMgrGetActiveKey(&m_mgr), 1u);
}

TEST_F(TaskMgrTest, FreshRecordsStartAtPhaseZero) {
  TaskMgrAdd(&m_mgr, TASK_TEXTURE, 1, {3, 4});
  auto* texture = static_cast<TextureTask*>(TaskMgrHead(&m_mgr, TASK_TEXTURE));
  // Values no fresh record has, so that leftovers in the reused block would show.
  texture->phase = 5;
  texture->step = 77;
  // Makes the queue active, which the pop needs because it empties the queue and advances.
  TaskMgrGetActiveKey(&m_mgr);
  TaskMgrPop(&m_mgr, TASK_TEXTURE);
  TaskMgrAdd(&m_mgr, TASK_TEXTURE, 1, {3, 4});  // reuses the freed block
  texture = static_cast<TextureTask*>(TaskMgrHead(&m_mgr, TASK_TEXTURE));
  EXPECT_EQ(texture->phase, 0u);
  EXPECT_EQ(texture->step, 0u);
  EXPECT_EQ(texture->coord, (TaskCoord{3, 4}));
}

using TaskMgrDeathTest = TaskMgrTest;
// Each EXPECT_DEATH statement runs in a child process, so the failed calls leave this manager
// unchanged.
TEST_F(TaskMgrDeathTest, WrongTypesAreFatal) {
  EXPECT_DEATH(TaskMgrAdd(&m_mgr, TASK_DECIMATE, 1, {0, 0}), "");
  EXPECT_DEATH(TaskMgrAdd(&m_mgr, TASK_NONE, 1, {0, 0}), "");
  EXPECT_DEATH(TaskMgrAddDecimate(&m_mgr, TASK_BUILD, 1), "");
  // This add is real: it supplies a valid task, so that the type alone is what TaskMgrFreeTask
  // rejects.
  TaskMgrAdd(&m_mgr, TASK_BUILD, 1, {0, 0});
  Task* task = TaskMgrHead(&m_mgr, TASK_BUILD);
  EXPECT_DEATH(TaskMgrFreeTask(&m_mgr, task, TASK_NONE), "");
}

unsigned g_allocations;
// Serves only as a counter and returns false on every call.
bool CountAllocation(size_t) {
  ++g_allocations;
  return false;
}

TEST_F(TaskMgrTest, AMillionAddsAndPopsAllocateOnlyTheFirstChunks) {
  // Warm every pool with its first chunk.
  for (uint32_t type = 0; type < TASKS; ++type) {
    if (type == TASK_DECIMATE)
      TaskMgrAddDecimate(&m_mgr, type, 1);
    else
      TaskMgrAdd(&m_mgr, type, 1, {0, 0});
  }
  // Drains the warm-up tasks; their blocks go back to the pools for the loop to use.
  while (m_mgr.m_taskCount) {
    TaskMgrGetActiveKey(&m_mgr);
    TaskMgrPop(&m_mgr, m_mgr.m_activeTask);
  }
  // Reset after the warm-up, so the first chunk of each pool is not counted.
  g_allocations = 0;
  MemSetFailHook(CountAllocation);
  // Keys start at 1 and rise with every task, so each task is a batch of its own.
  for (uint32_t i = 0; i < 1000000; ++i) {
    const uint32_t type = i % TASKS;
    if (type == TASK_DECIMATE)
      TaskMgrAddDecimate(&m_mgr, type, i + 1);
    else
      TaskMgrAdd(&m_mgr, type, i + 1, {i, i});
    // Every fourth add drains the queues to two tasks, so at most 2 + 4 = 6 are waiting at once
    // and no pool should need a second chunk.
    if (i % 4 == 3) {
      // Keep a few tasks queued so pops and adds interleave.
      while (m_mgr.m_taskCount > 2) {
        // Needed on the first pass, when adds alone have left nothing active; later pops select
        // the next task themselves.
        TaskMgrGetActiveKey(&m_mgr);
        TaskMgrPop(&m_mgr, m_mgr.m_activeTask);
      }
    }
  }
  // Removed before the check, so that later allocations are not counted.
  MemSetFailHook(nullptr);
  EXPECT_EQ(g_allocations, 0u);
}

}  // namespace
}  // namespace ITerrain
