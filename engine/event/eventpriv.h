// The inside of the event layer: the context record, its event queues, handler
// lists and timers, the feeder interface of record streams, and the hooks that
// the input and record modules fill.
#pragma once
#include <atomic>

#include "base/os/exe/mem.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/list.h"
#include "base/rtl/pri.h"
#include "engine/event/event.h"

struct PropContext;

// --- event queues

// A block of packed events: {u16 id | EVENT_LIVE_MARK, u16 bytes, data, padding to 4}.
struct EventBlock {
  TLink<EventBlock> link;
  uint32_t readPos;   // offset of the next event to read
  uint32_t writeEnd;  // offset after the last event written
  uint32_t dataSize;
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
using EventBlockList = LIST_DECLARE(EventBlock, link);

constexpr uint32_t EVENT_LIVE_MARK = 0x8000;
constexpr uint32_t EVENT_BLOCK_BYTES = 8192;
constexpr uint32_t EVENT_MAX_BYTES = 0xFFFF;  // data of one event (a 16-bit count)

class CEventQueue {
 public:
  CEventQueue() = default;
  ~CEventQueue();
  CEventQueue(const CEventQueue&) = delete;
  CEventQueue& operator=(const CEventQueue&) = delete;

  // The live mark of events appended without an explicit one.
  void SetLiveMark(bool live);
  // Appends one event of bytes + bytes2 data bytes (the two pieces back to back).
  // 0 when the queue is closed; appending event 6 closes it (the event is still
  // queued). More than 65535 data bytes is a caller's fault (asserted, refused).
  unsigned Append(unsigned id, uint32_t bytes, const void* data, uint32_t bytes2 = 0,
                  const void* data2 = nullptr);
  unsigned AppendMarked(unsigned id, uint32_t bytes, const void* data, uint32_t bytes2,
                        const void* data2, bool live);
  // Event 35 with the queue's live mark; refuses (0) a payload above
  // EVENT_POST_MAX_PAYLOAD, which comes from outside the caller's control.
  unsigned AppendPosted(uint32_t code, uint32_t source, const void* data, uint32_t bytes);
  bool IsEmpty();
  bool IsClosed();
  // Unread bytes over every data block (headers and padding included).
  uint32_t BytesQueued();

 private:
  friend class CEventReader;
  unsigned AppendLocked(unsigned id, uint32_t bytes, const void* data, uint32_t bytes2,
                        const void* data2, bool live);
  void ReleaseBlock(EventBlock* block);  // to the spare blocks, under the lock

  enum : uint32_t { CLOSED = 1, LIVE = 2 };
  uint32_t m_state = 0;
  EventBlockList m_data;
  EventBlockList m_spare;
  CritSect m_lock;
};

// Takes every block queued at the moment it opens and reads the events in order
// without the queue lock; on close, unread and put-back events go back to the
// front of the queue.
class CEventReader {
 public:
  explicit CEventReader(CEventQueue* queue);
  ~CEventReader();
  CEventReader(const CEventReader&) = delete;
  CEventReader& operator=(const CEventReader&) = delete;
  bool Next(const void** data, unsigned* id, uint32_t* bytes, bool* live);
  // Puts the last event read back: it is the first one of the next run.
  void PutBack();

 private:
  CEventQueue* m_queue;
  EventBlockList m_blocks;
  uint32_t m_lastPos = 0;
  EventBlock* m_lastBlock = nullptr;
};

// --- handlers

struct EventHandlerNode {
  uint32_t marker;  // 0 for a handler, non-zero for a running dispatch's position
  EventHandler handler;
  int32_t priority;
  TLink<EventHandlerNode> link;
};
using EventHandlerList = LIST_DECLARE(EventHandlerNode, link);

class CEventHandlers {
 public:
  ~CEventHandlers();
  void Register(unsigned id, EventHandler handler, int32_t priority);
  void Unregister(unsigned id, EventHandler handler);
  void Dispatch(uint32_t mode, unsigned id, uint32_t bytes, const void* data, void* out);

 private:
  EventHandlerList m_lists[EVENTS];
};

// --- timers

struct EventTimerNode {
  EventTimerProc handler;
  uintptr_t param;
  uint32_t start;  // context clock when added
  TPriority link;  // priority = due time
};
using EventTimerQueue = PRIQUEUE_DECLARE(EventTimerNode, link);

// The delay in ms of a timer (truncated toward zero, clamped to 0..2^31-1).
uint32_t EventTimerDelayMs(float seconds);
void EventTimersRun(EventTimerQueue* timers, uint32_t now);
void EventTimersDestroy(EventTimerQueue* timers);

// --- record-stream feeders

// Fills a context's stream queue (the record reader of a playback context, or a
// test's own). The context calls Start once when it is created, Feed after each
// read of the stream with the bytes still queued (0 = finished: the feeder is then
// destroyed), and Destroy(1) when it is done with the feeder.
class IEventFeeder {
 public:
  virtual void Destroy(unsigned flag) = 0;
  virtual void Start(EventContext* context) = 0;
  virtual unsigned Feed(uint32_t bytesQueued) = 0;

 protected:
  ~IEventFeeder() = default;
};

// --- the context

enum : uint32_t {
  EVENT_FLAG_INTERACTIVE = 0x1,
  EVENT_FLAG_PLAYBACK = 0x4,
  EVENT_FLAG_END_WITH_STREAM = 0x10,
  EVENT_FLAG_CLOCK_STARTED = 0x40,
  EVENT_FLAG_SHUT_DOWN = 0x80,
  EVENT_FLAG_FROM_STREAM = 0x100,
  EVENT_FLAG_LIVE = 0x200,
  EVENT_FLAG_FIXED_PERIOD = 0x400,
  EVENT_FLAG_UNPACED = 0x1000,
};

struct EventContext {
  uint32_t flags = 0;
  uint32_t kind = 0;  // the creation flags (interactive, playback); read by any thread
  PropContext* module = nullptr;
  CEventHandlers handlers;
  CEventQueue events;
  CEventQueue stream;
  EventTimerQueue timers;
  TPriorityTie link;  // scheduler heap: priority = due time, second key = sequence
  EventRenderOut renderOut{0, EVENT_SLEEP_LIMIT_MS};
  uint32_t lastStepTime = 0;
  uint32_t creationTime = 0;
  uint32_t clock = 0;        // context clock, advanced by ticks
  uint32_t clockOrigin = 0;  // context clock when event 4 started it
  uint64_t stepCounts = 0;   // high-resolution counts inside steps, this window
  uint64_t prevStepCounts = 0;
  uint32_t windowLength = 2000;
  uint32_t windowStart = 0;
  float load = 0;
  uint64_t lastFrameTime = 0;  // high-resolution counter at the last capped frame
  uint32_t mapId = 0;
  IEventFeeder* feeder = nullptr;
  CritSect signalLock;
  CBitArray signalBits;
  std::atomic<uint32_t> awaitedSignal{0};
  unsigned boundThread = 0;  // worker running an interactive context (0 = none yet)
  wchar recordFile[260] = {};  // empty: recording off
  struct EventRecordWriter* record = nullptr;  // the crash record
  std::atomic<bool> streamClock{false};  // EventPostStream queued an event 4
};

// Creates a context with these flags (EVENT_FLAG_INTERACTIVE and/or
// EVENT_FLAG_PLAYBACK | EVENT_FLAG_END_WITH_STREAM) and an optional feeder, on
// a thread without a module context; the common path of every creator. Returns
// the context, or null when it was destroyed at once (any context created while
// the program quits: its feeder, if any, has then been destroyed). Event 4 is
// queued only for non-playback contexts.
//
// Once queued, the context runs on the workers and is freed by the step that
// shuts it down, which may come before this call returns. The returned pointer
// is therefore valid only while the context holds the creator's feeder, that is
// until the feeder's Destroy is called; a creator without a feeder must not use
// it.
EventContext* EventContextCreateEx(EventHandler createHandler, uint32_t flags,
                                   IEventFeeder* feeder, uint32_t userBytes,
                                   const void* userData, const wchar* recordFile);

// Appends a raw recorded event to the stream queue and makes the context due
// (the append under EventPostStream's record parsing).
unsigned EventStreamAppend(EventContext* context, unsigned id, uint32_t bytes, const void* data,
                           bool live);

// Hooks of the input module (eventinput.cpp) and the record module
// (eventrecord.cpp).
void EventInputPump(EventContext* context);                    // interactive step start
void EventInputApply(unsigned id, uint32_t bytes, const void* data);  // every applied event
// Takes a new context's record file (a name too long is refused: recording off).
void EventRecordSetFile(EventContext* context, const wchar* recordFile);
// Writes an applied event to the crash record (recording on only).
void EventRecordWrite(EventContext* context, unsigned id, uint32_t bytes, const void* data,
                      bool live);
void EventRecordSave(EventContext* context);
void EventRecordFree(EventContext* context);

// The elapsed ms a step ticks: now minus the last step time, 0 when now is not
// later, at most EVENT_SLEEP_LIMIT_MS.
uint32_t EventElapsedMs(uint32_t now, uint32_t lastStep);

// --- for tests

// Contexts alive.
unsigned EventSchedulerContextCount();
bool EventSchedulerIsQuitting();
bool EventContextIsQueued(EventContext* context);
// Clears the quitting flag once every context is gone (a test process runs many
// programs' worth of contexts).
void EventSchedulerResetForTest();
