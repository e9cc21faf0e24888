// Event contexts: the cooperative tasks that run all game logic. Each context
// owns a queue of events, handlers for 40 event ids, one-shot timers on its own
// simulated clock and a clock of its own. One scheduler, an idle procedure of the
// worker threads, repeatedly steps the context that is due first; a step advances
// the context clock by a tick, applies the queued events, runs the due timers and
// dispatches the render event.
//
// Each context lives in module slot 3 of its own module context; while it runs,
// that module context is current, so the active context is always the slot-3
// object of the calling thread's module context.
#pragma once
#include "base/rtl/types.h"

struct EventContext;

constexpr unsigned EVENTS = 40;  // handler lists: ids 0..39
enum : unsigned {
  EVENT_ACTIVATE = 0,
  EVENT_TICK = 1,            // {u32 elapsed ms}
  EVENT_RENDER = 2,          // {u32 elapsed ms}; out: EventRenderOut
  EVENT_CLOCK_START = 4,     // EventClockStart + user bytes
  EVENT_SHUTDOWN = 6,        // no data
  EVENT_CHECK_MISMATCH = 7,  // {u64 recorded check, u64 computed check}
  EVENT_POSTED = 35,         // PostedEvent + payload
  EVENT_TIMER = 39,          // reserved for timers: no handler list
  EVENT_AWAIT_SIGNAL = 40,   // {u32 bit}; record streams and signals only
  EVENT_RENDER_CHECK = 41,   // {u64 check}; record streams only
  EVENT_RECORD_IDS = 42,
};

// The first argument of every handler, built per dispatch.
struct EventInfo {
  uint32_t mode;    // bit 0: from a record stream; bit 1: live (not replayed)
  uint32_t id;
  uint32_t bytes;   // data byte count
  uint32_t* stop;   // a handler writes non-zero here to end the dispatch after it
  void* out;        // event-specific result record (EventRenderOut for the render event)
};
enum : uint32_t {
  EVENT_MODE_STREAM = 1,
  EVENT_MODE_LIVE = 2,
};
using EventHandler = void (*)(const EventInfo* info, const void* data);

// The render event's result record, filled by render handlers.
constexpr uint32_t EVENT_SLEEP_LIMIT_MS = 600000;
struct EventRenderOut {
  uint64_t check;       // compared with the recorded value on playback
  uint32_t sleepLimit;  // ms the context may sleep after this step
};

// The data of event 4 (16 bytes, then userBytes bytes).
struct EventClockStart {
  uint64_t fileTime;
  uint32_t ms;
  uint32_t userBytes;
};
static_assert(sizeof(EventClockStart) == 16);

// The data of event 35: 12 bytes followed by the payload. Its bytes are recorded
// as they are, so the fields keep 32 bits.
struct PostedEvent {
  uint32_t code;    // what the result is, in the requester's own numbering
  uint32_t source;  // 0 for results of live work
  uint32_t bytes;   // payload byte count
};
static_assert(sizeof(PostedEvent) == 12);
// The largest payload a post can carry (an event holds at most 65535 bytes).
constexpr uint32_t EVENT_POST_MAX_PAYLOAD = 0xFFFF - sizeof(PostedEvent);

// --- contexts

// Creates an interactive context: it pumps the platform input, stays on the
// worker that first runs it and is held to the frame rate. The create handler is
// registered for event 4, which carries the user bytes and starts the clock.
// The calling thread must have no module context. A record file (or null) turns
// the crash record on.
void EventContextCreate(EventHandler createHandler, uint32_t userBytes, const void* userData,
                        const wchar* recordFile);
// The calling thread's active context (its module context must be set).
EventContext* EventContextGetActive();
// 1 when the active context replays a record.
unsigned EventContextIsPlayback();
void EventSetMapId(uint32_t id);
// Replayed ticks are no longer held back to real time.
void EventSetPlaybackUnpaced();
// Queues event 6 on the active context and makes it due now; the context is
// destroyed in the step that applies it. Posts are refused from then on.
void EventContextShutdown();
// Shuts every context down (each applies event 6 at its next step); with no
// context, asks the platform to quit at once. Nothing inside a playback context.
void EventQuit();
// Frame-rate cap of the interactive context; 0 removes it (the default).
void EventSetFrameRate(uint32_t framesPerSecond);
// Run once when the interactive context is destroyed.
void EventSetShutdownCallback(void (*callback)());
// Playback contexts: sets the bit (waking a context that waits for it); others:
// queues event 40 {bit}. Any thread.
void EventContextSignal(EventContext* context, uint32_t bit);
// The step time of the last 2000 ms statistics window over its length.
float EventContextGetLoad(EventContext* context);

// The idle procedure: (now in ms, worker number) -> ms the caller may sleep.
uint32_t EventSchedulerRun(uint32_t now, unsigned workerNumber);
// One step of a context; 0 when it shut down and was destroyed.
unsigned EventContextStep(EventContext* context, uint32_t now);

// --- posted events (any thread)

// Appends event 35 {code, source, bytes} + data to the context's queue and makes
// the context due. 0 when the context is null, its queue is closed (event 6 was
// queued) or the payload is larger than EVENT_POST_MAX_PAYLOAD. A playback
// context drops posts of source 0 (returns 1). Callers drop their pointer to a
// context before it is destroyed.
unsigned EventPost(EventContext* context, uint32_t source, uint32_t code, const void* data,
                   uint32_t bytes);

// --- handlers (active context)

// Higher priorities run first; equal priorities in the order of registration.
// A handler may register and unregister handlers while it runs.
void EventHandlerRegister(unsigned id, EventHandler handler, int32_t priority);
// Removes the first registration of the handler for that id.
void EventHandlerUnregister(unsigned id, EventHandler handler);

// --- context timers (active context, its own thread only)

// What a timer handler gets: its parameter and the context-clock time since it
// was added.
struct EventTimerInfo {
  uintptr_t param;
  float seconds;
  float ms;
};
using EventTimerProc = void (*)(const EventInfo* info, const EventTimerInfo* timer);
// A one-shot timer due after the delay on the context clock; it runs in the
// step's render, before the render handlers. A delay that is NaN, negative or
// beyond 2^31-1 ms is clamped to 0 or to that.
void EventTimerAdd(float seconds, EventTimerProc handler, uintptr_t param);
// Removes the first timer with this handler and param.
void EventTimerCancel(EventTimerProc handler, uintptr_t param);
