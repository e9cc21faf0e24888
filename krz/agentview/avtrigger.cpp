#include "krz/agentview/avtrigger.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/pool.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avmanager.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

double s_clock;

// The trigger pool: records on 128-byte steps (the hot fields in the first
// cache line) in chunks of kChunkSize, each with a fixed slot number. A bit
// per slot marks the free ones and the lowest free slot is taken first, so the
// live records stay packed at the low end and a burst of new triggers writes
// its records in address order. Records are constructed once, when their chunk
// is made: a freed record has unlinked lists and links, which is what a new
// one needs.
struct alignas(64) TriggerRecord {
  CTrigger trigger;
};
static_assert(sizeof(TriggerRecord) == 128 && offsetof(CTrigger, type) == 64,
              "the hot fields fill the record's first cache line");
constexpr unsigned kChunkShift = 8;
constexpr unsigned kChunkSize = 1u << kChunkShift;
struct Chunk {
  TriggerRecord* records;
  void* block;  // the allocation, before alignment
};
// The chunks' blocks go with the list at exit, as a block pool's do, so a
// program that never shuts the queue down leaves no allocation behind.
struct ChunkList : TArray<Chunk> {
  ~ChunkList() {
    for (const auto& chunk : *this) FREE(chunk.block);
  }
};
ChunkList s_chunks;
TArray<uint64_t> s_freeBits;
unsigned s_freeWord;   // no free slot below this word
unsigned s_freeCount;  // free slots

// A binary heap of the queued triggers, earliest due time on top. Entries hold
// the due time and the slot, and the heap position of every slot lies in
// s_position (kNotQueued when it is not queued), so sifting touches only
// these two compact arrays and never a record.
struct HeapEntry {
  float due;
  uint32_t slot;
};
constexpr uint32_t kNotQueued = ~0u;
// The heap's own buffer: making a trigger appends without a call when there
// is room, and the room is made before (Reserve).
struct Heap {
  HeapEntry* entries = nullptr;
  unsigned count = 0;
  unsigned alloc = 0;
};
Heap s_heap;
TArray<uint32_t> s_position;
TBlockPool<ActionChar> s_actionPool;
TBlockPool<EffectChar> s_effectPool;

inline CTrigger* SlotTrigger(uint32_t slot) {
  return &s_chunks.Data()[slot >> kChunkShift].records[slot & (kChunkSize - 1)].trigger;
}

void AddChunk() {
  const uint32_t first = s_chunks.Count() << kChunkShift;
  void* block = ALLOC(kChunkSize * sizeof(TriggerRecord) + alignof(TriggerRecord));
  auto* records = reinterpret_cast<TriggerRecord*>(
      (uintptr_t(block) + alignof(TriggerRecord) - 1) & ~uintptr_t(alignof(TriggerRecord) - 1));
  s_chunks.Add({records, block});
  s_position.SetCount(first + kChunkSize);
  for (unsigned n = 0; n < kChunkSize; ++n) {
    new (records + n) TriggerRecord;
    records[n].trigger.slot = first + n;
    s_position.Data()[first + n] = kNotQueued;
  }
  for (unsigned n = 0; n < kChunkSize / 64; ++n) s_freeBits.Add(~uint64_t(0));
  s_freeCount += kChunkSize;
}

// Needs a free slot (Reserve).
inline uint32_t SlotTake() {
  --s_freeCount;
  uint64_t* words = s_freeBits.Data();
  while (!words[s_freeWord]) ++s_freeWord;
  uint64_t& bits = words[s_freeWord];
  const unsigned bit = unsigned(__builtin_ctzll(bits));
  bits &= bits - 1;
  return s_freeWord * 64 + bit;
}

inline void SlotGive(uint32_t slot) {
  uint64_t& bits = s_freeBits.Data()[slot / 64];
  const uint64_t bit = uint64_t(1) << (slot % 64);
  ASSERTMSG(!(bits & bit), "trigger freed twice");
  bits |= bit;
  ++s_freeCount;
  if (slot / 64 < s_freeWord) s_freeWord = slot / 64;
}

void FreeChunks() {
  // Records still out are not destroyed, as with any block pool.
  for (const Chunk& chunk : s_chunks) FREE(chunk.block);
  s_chunks.Free();
  s_freeBits.Free();
  s_freeWord = 0;
  s_freeCount = 0;
  s_position.Free();
  FREE(s_heap.entries);
  s_heap = Heap();
}

inline void Place(HeapEntry* heap, uint32_t* position, const HeapEntry& entry, unsigned index) {
  heap[index] = entry;
  position[entry.slot] = index;
}

// An entry rises while its parent is strictly later.
void SiftUp(HeapEntry entry, unsigned index) {
  HeapEntry* heap = s_heap.entries;
  uint32_t* position = s_position.Data();
  while (index > 0) {
    const unsigned parent = (index - 1) / 2;
    if (!(heap[parent].due > entry.due)) break;
    Place(heap, position, heap[parent], index);
    index = parent;
  }
  Place(heap, position, entry, index);
}

// An entry sinks while its earlier child (the first on a tie) is strictly
// earlier. Done as the hole's walk down the path of earlier children to a
// leaf, each child moved up one place without a look at the entry, then back
// up while the entry is not later than what was moved there: the children
// along the path never decrease, so exactly those strictly earlier than the
// entry stay moved up, as when the entry sinks step by step, and the heap
// comes out the same. The child is chosen without a branch (a coin toss for
// the predictor), and the entry, usually the last leaf, seldom climbs far.
void SiftDown(HeapEntry entry, unsigned index) {
  HeapEntry* heap = s_heap.entries;
  uint32_t* position = s_position.Data();
  const unsigned count = s_heap.count;
  const unsigned top = index;
  // Both children exist while the second is below count; a lone last child
  // is taken once after.
  unsigned child = index * 2 + 1;
  while (child + 1 < count) {
    child += unsigned(heap[child + 1].due < heap[child].due);
    Place(heap, position, heap[child], index);
    index = child;
    child = index * 2 + 1;
  }
  if (child < count) {
    Place(heap, position, heap[child], index);
    index = child;
  }
  while (index > top) {
    const unsigned parent = (index - 1) / 2;
    if (heap[parent].due < entry.due) break;
    Place(heap, position, heap[parent], index);
    index = parent;
  }
  Place(heap, position, entry, index);
}

void QueueRemove(CTrigger* trigger) {
  uint32_t* position = s_position.Data();
  const uint32_t slot = trigger->slot;
  const unsigned index = position[slot];
  if (index == kNotQueued) return;
  HeapEntry* heap = s_heap.entries;
  ASSERT(index < s_heap.count && heap[index].slot == slot);
  position[slot] = kNotQueued;
  const HeapEntry last = heap[--s_heap.count];
  if (index == s_heap.count) return;
  if (index > 0 && heap[(index - 1) / 2].due > last.due) SiftUp(last, index);
  else SiftDown(last, index);
}

// Off its owner list and its parked actions, back to the pool.
inline void Release(CTrigger* trigger) {
  if (trigger->ownerLink.IsLinked()) trigger->ownerLink.Unlink();
  if (!trigger->parkedActions.Empty()) trigger->parkedActions.UnlinkAll();
  SlotGive(trigger->slot);
}

// Off the queue, its owner list and its parked actions, back to the pool.
void Destroy(CTrigger* trigger) {
  QueueRemove(trigger);
  Release(trigger);
}

inline void Dispatch(CTrigger* trigger) {
  trigger->fired = 1;
  if (trigger->agent) {
    if (IAgentView::CView* view = ManagerFindAgent(trigger->agent)) view->OnTrigger(trigger);
  } else if (trigger->callback) {
    trigger->callback(trigger);
  }
}

// Room for one more trigger: a free slot and a heap entry. Rare, so kept out
// of line: the making of a trigger then calls nothing.
[[gnu::noinline, gnu::cold]] void Reserve() {
  if (!s_freeCount) AddChunk();
  if (s_heap.count == s_heap.alloc) {
    s_heap.alloc = s_heap.alloc ? s_heap.alloc * 2 : 256;
    s_heap.entries =
        static_cast<HeapEntry*>(REALLOC(s_heap.entries, s_heap.alloc * sizeof(HeapEntry)));
  }
}

bool Ready() { return s_freeCount && s_heap.count < s_heap.alloc; }

// Needs Ready().
inline CTrigger* CreateReady(uint32_t type, float delay, uintptr_t value, uintptr_t value2,
                             uint32_t agent, IAgentView::TriggerCallback callback) {
  // A delay from server times may be NaN or infinite: such a trigger would
  // never come due and its view would wait for ever.
  if (!std::isfinite(delay)) delay = 0;
  // The slot comes from the free bits, not from the record: making a trigger
  // only writes its record.
  const uint32_t slot = SlotTake();
  CTrigger* trigger = SlotTrigger(slot);
  const float due = float(s_clock) + delay;
  trigger->dueTime = due;
  trigger->agent = agent;
  trigger->fired = 0;
  trigger->callback = callback;
  trigger->type = type;
  trigger->value = value;
  trigger->value2 = value2;
  SiftUp({due, slot}, s_heap.count++);
  return trigger;
}

[[gnu::noinline, gnu::cold]] CTrigger* CreateAfterReserve(uint32_t type, float delay,
                                                          uintptr_t value, uintptr_t value2,
                                                          uint32_t agent,
                                                          IAgentView::TriggerCallback callback) {
  Reserve();
  return CreateReady(type, delay, value, value2, agent, callback);
}

}  // namespace

CTrigger* TriggerCreate(uint32_t type, float delay, uintptr_t value, uintptr_t value2,
                        uint32_t agent) {
  if (!Ready()) return CreateAfterReserve(type, delay, value, value2, agent, nullptr);
  return CreateReady(type, delay, value, value2, agent, nullptr);
}

CTrigger* TriggerCreateCallback(uint32_t type, float delay, uintptr_t value, uintptr_t value2,
                                IAgentView::TriggerCallback callback) {
  if (!Ready()) return CreateAfterReserve(type, delay, value, value2, 0, callback);
  return CreateReady(type, delay, value, value2, 0, callback);
}

void TriggerFire(CTrigger* trigger) {
  ASSERTMSG(trigger, "trigger");
  Dispatch(trigger);
  Destroy(trigger);
}

bool TriggerIsQueued(const CTrigger* trigger) {
  return trigger->slot < s_position.Count() && s_position.Data()[trigger->slot] != kNotQueued;
}

void TriggerCancel(CTrigger* trigger) {
  ASSERTMSG(trigger, "trigger");
  QueueRemove(trigger);
  // One being dispatched is freed by its dispatcher.
  if (trigger->fired) trigger->ownerLink.Unlink();
  else Release(trigger);
}

void TriggerUpdate(float dt) {
  s_clock += dt;
  // Due times were made in float: compare in float, or a delay-0 trigger made
  // at a clock that rounds upwards would miss this pass.
  const float now = float(s_clock);
  while (s_heap.count && s_heap.entries[0].due <= now) {
    const HeapEntry* heap = s_heap.entries;
    CTrigger* trigger = SlotTrigger(heap[0].slot);
    // One of the top's children is usually next: fetch their records while
    // this one is dispatched.
    if (s_heap.count > 2) {
      __builtin_prefetch(SlotTrigger(heap[1].slot));
      __builtin_prefetch(SlotTrigger(heap[2].slot));
    }
    Dispatch(trigger);
    // Usually the trigger is still on top: take it off without a search.
    const uint32_t slot = trigger->slot;
    uint32_t* position = s_position.Data();
    if (position[slot] == 0) {
      position[slot] = kNotQueued;
      const HeapEntry last = s_heap.entries[--s_heap.count];
      if (s_heap.count) SiftDown(last, 0);
    } else {
      QueueRemove(trigger);
    }
    Release(trigger);
  }
}

void TriggerResetClock() { s_clock = 0; }
double TriggerGetClock() { return s_clock; }
unsigned TriggerGetCount() { return s_heap.count; }

void TriggerShutdown() {
  while (s_heap.count) Destroy(SlotTrigger(s_heap.entries[s_heap.count - 1].slot));
  FreeChunks();
}

ActionChar* ActionCharAlloc() { return s_actionPool.New(); }

void ActionCharFree(ActionChar* action) {
  if (!action) return;
  action->effects.UnlinkAll();
  action->queueLink.Unlink();
  action->sequenceLink.Unlink();
  action->triggerLink.Unlink();
  s_actionPool.Delete(action);
}

EffectChar* EffectCharAlloc() { return s_effectPool.New(); }

void EffectCharFree(EffectChar* effect) {
  if (!effect) return;
  effect->queueLink.Unlink();
  effect->effectLink.Unlink();
  s_effectPool.Delete(effect);
}

void ActionPoolsShutdown() {
  s_actionPool.Destroy();
  s_effectPool.Destroy();
}
