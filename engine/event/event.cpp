// Event contexts and the scheduler that steps them.
//
// The scheduler is an idle procedure of the worker threads. Under one lock it
// keeps the heap of queued contexts ordered by due time (then by sequence) and
// steps the head whenever it is due, outside the lock. A pass steps each context
// at most once: a context re-queued during a pass carries a sequence not older
// than the pass and waits for the next call. The interactive context stays on the
// worker that first ran it and is held to the frame rate: the worker gives up its
// time slice while more than 250 us of the frame remain and spins for the rest.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "base/os/exe/errdump/err.h"
#include "base/os/exe/exe.h"
#include "base/os/ostime.h"
#include "base/os/timer.h"
#include "base/os/work.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/event/eventpriv.h"

namespace {

constexpr uint32_t kSpinUs = 250;

using ContextHeap = PRIQUEUE_DECLARE_TIE(EventContext, link);

// Scheduler state: everything below s_lock is guarded by it.
struct Scheduler {
  CritSect lock;
  ContextHeap heap;
  unsigned contextCount = 0;
  bool quitting = false;
  uint32_t fps = 0;
  uint64_t framePeriodUs = 0;  // 0: no cap
  void (*shutdownCallback)() = nullptr;
};
Scheduler& S() {
  static Scheduler* s = new Scheduler;  // lives to the end of the process
  return *s;
}
std::atomic<uint32_t> s_sequence{0};

// The context being stepped on this thread, read by the fault path.
thread_local EventContext* t_stepping = nullptr;

uint32_t NextSequence() { return s_sequence.fetch_add(1, std::memory_order_relaxed); }

uint32_t DueOf(EventContext* c) { return uint32_t(c->link.m_priority); }

// Sets a context's due time and sequence, re-sifting it when queued (scheduler
// lock held).
void SetDueLocked(EventContext* c, uint32_t due) {
  c->link.m_priority = int32_t(due);
  c->link.m_key2 = NextSequence();
  S().heap.Requeue(c);
}

// Brings a queued context's due time earlier from outside a pass (scheduler lock
// held); true when it moved, and the caller then wakes the workers, whose idle
// owner may be sleeping up to the old due time.
bool BringDueEarlierLocked(EventContext* c, uint32_t due) {
  if (!c->link.IsLinked() || TimeDiff(due, DueOf(c)) > 0) return false;
  SetDueLocked(c, due);
  return true;
}

void BringDueEarlier(EventContext* c, uint32_t due) {
  bool moved;
  {
    CritSectLock lock(&S().lock);
    moved = BringDueEarlierLocked(c, due);
  }
  if (moved) ExeWorkWakeOne();
}

// Every queued context becomes due now (scheduler lock held).
void AllDueNowLocked(uint32_t now) {
  ContextHeap& heap = S().heap;
  std::vector<EventContext*> all;  // re-queueing while walking the heap would reorder it
  for (unsigned i = 0; i < heap.Count(); ++i) all.push_back(heap[i]);
  for (EventContext* c : all) SetDueLocked(c, now);
}

EventContext* ActiveOrNull() {
  if (!PropContextGet()) return nullptr;
  return static_cast<EventContext*>(PropGet(PROP_SLOT_EVENT));
}

EventContext* Active() {
  EventContext* c = ActiveOrNull();
  ASSERTMSG(c, "context");
  return c;
}

uint64_t CountsToUs(uint64_t counts) {
  uint64_t f = OsPerfFrequency();
  return counts / f * 1000000 + counts % f * 1000000 / f;
}

// --- the "Game Context" crash-report section, built without the heap

struct TextBuf {
  char text[160];
  unsigned length = 0;
  void Put(const char* s) {
    while (*s && length + 1 < sizeof(text)) text[length++] = *s++;
    text[length] = 0;
  }
  void PutUnsigned(uint32_t v, unsigned base, unsigned minDigits) {
    char digits[16];
    unsigned n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v);
    while (n < minDigits) digits[n++] = '0';
    char out[17];
    for (unsigned i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = 0;
    Put(out);
  }
};

void GameContextReportHook(void*) {
  EventContext* c = t_stepping;
  if (!c || !(c->flags & EVENT_FLAG_INTERACTIVE)) return;
  uint32_t seconds = (c->lastStepTime - c->creationTime) / 1000;
  TextBuf buf;
  buf.Put("MapId: ");
  buf.PutUnsigned(c->mapId, 10, 1);
  buf.Put("\r\nFlags: 0x");
  buf.PutUnsigned(c->flags, 16, 1);
  buf.Put("\r\nElapsedTime: ");
  buf.PutUnsigned(seconds / 3600, 10, 2);
  buf.Put(":");
  buf.PutUnsigned(seconds / 60 % 60, 10, 2);
  buf.Put(":");
  buf.PutUnsigned(seconds % 60, 10, 2);
  buf.Put("\r\n");
  ErrAddSection("Game Context", buf.text);
}

// --- slot 3

void* EventContextFactory() {
  {
    CritSectLock lock(&S().lock);
    if (S().contextCount++ == 0) {
      TimeUseContextClock();
      ExeIdleProcAdd(EventSchedulerRun);
    }
  }
  auto* c = new EventContext();
  c->renderOut.sleepLimit = EVENT_SLEEP_LIMIT_MS;
  c->windowLength = 2000;
  c->lastFrameTime = OsPerfCounter();
  return c;
}

void EventContextDestroy(void* object) {
  auto* c = static_cast<EventContext*>(object);
  Scheduler& s = S();
  if (c->flags & EVENT_FLAG_INTERACTIVE) {
    void (*callback)() = nullptr;
    {
      CritSectLock lock(&s.lock);
      callback = s.shutdownCallback;
      s.shutdownCallback = nullptr;
    }
    if (callback) callback();
    // Destroying the interactive context shuts the others down.
    CritSectLock lock(&s.lock);
    if (!s.quitting) {
      s.quitting = true;
      AllDueNowLocked(ExeTimeGetMs());
    }
  }
  if (c->feeder) {
    c->feeder->Destroy(1);
    c->feeder = nullptr;
  }
  EventRecordFree(c);
  {
    CritSectLock lock(&s.lock);
    if (c->link.IsLinked()) s.heap.Remove(c);
  }
  EventTimersDestroy(&c->timers);
  delete c;

  CritSectLock lock(&s.lock);
  ASSERTMSG(s.contextCount, "s_contextCount");
  if (--s.contextCount == 0) {
    ExeIdleProcRemove(EventSchedulerRun);
    TimeUseOsClock();
    ExeRequestQuit();
  }
}

struct RegisterSlot {
  RegisterSlot() {
    PropSetCreateProc(PROP_SLOT_EVENT, EventContextFactory);
    PropSetDestroyProc(PROP_SLOT_EVENT, EventContextDestroy);
    S();
  }
} s_registerSlot;

// --- applying events

uint32_t ModeOf(bool fromStream, bool live) {
  return (fromStream ? uint32_t(EVENT_MODE_STREAM) : 0u) | (live ? uint32_t(EVENT_MODE_LIVE) : 0u);
}

void Apply(EventContext* c, unsigned id, uint32_t bytes, const void* data, bool fromStream,
           bool live) {
  EventInputApply(id, bytes, data);
  void* out = nullptr;
  switch (id) {
    case EVENT_TICK: {
      uint32_t elapsed = 0;
      if (bytes >= 4) memcpy(&elapsed, data, 4);
      c->clock = TimeAdvance(elapsed);
      break;
    }
    case EVENT_RENDER:
      EventTimersRun(&c->timers, c->clock);
      c->renderOut = {0, EVENT_SLEEP_LIMIT_MS};
      out = &c->renderOut;
      break;
    case EVENT_CLOCK_START: {
      EventClockStart start{};
      memcpy(&start, data, bytes < sizeof(start) ? bytes : sizeof(start));
      TimeSetRealTime(start.fileTime, start.ms);
      c->flags |= EVENT_FLAG_CLOCK_STARTED;
      c->clockOrigin = c->clock = start.ms;
      break;
    }
    case EVENT_SHUTDOWN:
      c->flags |= EVENT_FLAG_SHUT_DOWN;
      break;
    case EVENT_RENDER_CHECK: {
      uint64_t recorded = 0;
      if (bytes >= 8) memcpy(&recorded, data, 8);
      if (recorded != c->renderOut.check) {
        uint64_t mismatch[2] = {recorded, c->renderOut.check};
        c->handlers.Dispatch(ModeOf(fromStream, live),
                             EVENT_CHECK_MISMATCH, sizeof(mismatch), mismatch, nullptr);
      }
      break;
    }
    default:
      break;
  }
  EventRecordWrite(c, id, bytes, data, live);
  if (id < EVENTS) {
    c->flags &= ~(EVENT_FLAG_FROM_STREAM | EVENT_FLAG_LIVE);
    if (fromStream) c->flags |= EVENT_FLAG_FROM_STREAM;
    if (live) c->flags |= EVENT_FLAG_LIVE;
    c->handlers.Dispatch(ModeOf(fromStream, live), id,
                         bytes, data, out);
  }
}

// Applies every event queued when the run starts; events queued meanwhile wait
// for the next step.
void RunQueued(EventContext* c) {
  CEventReader reader(&c->events);
  const void* data;
  unsigned id;
  uint32_t bytes;
  bool live;
  while (reader.Next(&data, &id, &bytes, &live)) Apply(c, id, bytes, data, false, live);
}

bool SignalIsSet(EventContext* c, uint32_t bit) {
  CritSectLock lock(&c->signalLock);
  return c->signalBits.TestBit(bit);
}

// Replays the stream queue: one frame (up to and including a render) per step.
void ReadStream(EventContext* c) {
  {
    CEventReader reader(&c->stream);
    const void* data;
    unsigned id;
    uint32_t bytes;
    bool live;
    while (reader.Next(&data, &id, &bytes, &live)) {
      if (id == EVENT_TICK) {
        c->flags &= ~EVENT_FLAG_FIXED_PERIOD;
        uint32_t tick = 0;
        if (bytes >= 4) memcpy(&tick, data, 4);
        if (!(c->flags & EVENT_FLAG_UNPACED)) {
          // Recorded time runs no faster than real time.
          int32_t ahead =
              TimeDiff(c->clock - c->clockOrigin + tick, c->lastStepTime - c->creationTime);
          if (ahead > 0) {
            c->renderOut.sleepLimit = uint32_t(ahead);
            c->flags |= EVENT_FLAG_FIXED_PERIOD;
            reader.PutBack();
            break;
          }
        }
        Apply(c, id, bytes, data, true, live);
      } else if (id == EVENT_RENDER) {
        RunQueued(c);
        if (c->flags & EVENT_FLAG_SHUT_DOWN) {
          reader.PutBack();
          break;
        }
        Apply(c, id, bytes, data, true, live);
        break;
      } else if (id == EVENT_SHUTDOWN || id == 24 || id == 38) {
        continue;
      } else if (id == EVENT_AWAIT_SIGNAL) {
        uint32_t bit = 0;
        if (bytes >= 4) memcpy(&bit, data, 4);
        c->awaitedSignal = bit;
        if (!SignalIsSet(c, bit)) {
          reader.PutBack();
          break;
        }
        c->awaitedSignal = 0;
        Apply(c, id, bytes, data, true, live);
      } else {
        Apply(c, id, bytes, data, true, live);
      }
    }
  }
  if (c->feeder && !c->feeder->Feed(c->stream.BytesQueued())) {
    c->feeder->Destroy(1);
    c->feeder = nullptr;
  }
}

// The due time of a context after a step that kept it (scheduler lock held).
uint32_t DueAfterStep(EventContext* c) {
  Scheduler& s = S();
  uint32_t t = c->lastStepTime;
  if (c->flags & EVENT_FLAG_INTERACTIVE) {
    if (!s.framePeriodUs) return t;
    int64_t rest =
        int64_t(s.framePeriodUs) - int64_t(CountsToUs(OsPerfCounter() - c->lastFrameTime));
    return rest > 0 ? t + uint32_t(rest / 1000) : t;
  }
  if (s.quitting) return t;
  if (c->flags & EVENT_FLAG_FIXED_PERIOD) return t + c->renderOut.sleepLimit;
  if (c->awaitedSignal && !SignalIsSet(c, c->awaitedSignal)) return t + EVENT_SLEEP_LIMIT_MS;
  if (!c->stream.IsEmpty()) return t;
  if (c->feeder) return t + EVENT_SLEEP_LIMIT_MS;
  // The stream has ended: the next step shuts the context down.
  if (c->flags & EVENT_FLAG_END_WITH_STREAM) return t;
  if (!c->events.IsEmpty()) return t;
  if (EventTimerNode* timer = c->timers.Top()) {
    uint32_t diff = uint32_t(c->timers.GetLink(timer)->m_priority) - c->clock;
    if (diff < c->renderOut.sleepLimit) return t + diff;
  }
  return t + c->renderOut.sleepLimit;
}

}  // namespace

// --- creation

EventContext* EventContextCreateEx(EventHandler createHandler, uint32_t flags,
                                   IEventFeeder* feeder, uint32_t userBytes,
                                   const void* userData, const wchar* recordFile) {
  PropContext* saved = PropContextGet();
  PropContext* module =
      PropContextCreate((flags & EVENT_FLAG_INTERACTIVE) ? uint32_t(PROP_CONTEXT_INTERACTIVE) : 0u);
  PropContextSet(module);
  auto* c = static_cast<EventContext*>(PropGet(PROP_SLOT_EVENT));
  ASSERTMSG(c, "property");

  c->renderOut.sleepLimit = EVENT_SLEEP_LIMIT_MS;
  c->flags = flags;
  c->kind = flags & (EVENT_FLAG_INTERACTIVE | EVENT_FLAG_PLAYBACK);
  c->module = module;
  c->lastStepTime = c->creationTime = c->windowStart = ExeTimeGetMs();
  c->events.SetLiveMark(!(flags & EVENT_FLAG_PLAYBACK));
  c->stream.SetLiveMark(!(flags & EVENT_FLAG_PLAYBACK));
  {
    CritSectLock lock(&S().lock);
    SetDueLocked(c, c->lastStepTime);
  }
  EventRecordSetFile(c, recordFile);
  if (feeder) {
    c->feeder = feeder;
    feeder->Start(c);
  }
  c->handlers.Register(EVENT_CLOCK_START, createHandler, 0);
  if (!(flags & EVENT_FLAG_PLAYBACK)) {
    EventClockStart start{ExeTimeGetFileTime(), c->lastStepTime, userBytes};
    c->events.Append(EVENT_CLOCK_START, sizeof(start), &start, userBytes, userData);
  }

  // Whether the context joined the heap is decided under the lock: once it is
  // queued a worker may step it and free it, so nothing reads it afterwards.
  // A context created while quitting never joins the heap and is destroyed at
  // once (whatever its kind), so the context count can still reach 0 and the
  // program can end.
  bool queued;
  {
    CritSectLock lock(&S().lock);
    queued = !S().quitting;
    if (queued) S().heap.Insert(c);
  }
  PropContextSet(saved);
  if (queued) {
    // The idle owner may have found the heap empty and sleep without a time-out.
    ExeWorkWakeOne();
    return c;
  }
  if (flags & EVENT_FLAG_INTERACTIVE) EventRecordSave(c);
  PropContextDestroy(module);
  return nullptr;
}

void EventContextCreate(EventHandler createHandler, uint32_t userBytes, const void* userData,
                        const wchar* recordFile) {
  ASSERTMSG(!PropContextGet(), "!PropContextGet()");
  ASSERTMSG(createHandler, "createHandler");
  if (PropContextGet() || !createHandler) return;
  EventContextCreateEx(createHandler, EVENT_FLAG_INTERACTIVE, nullptr, userBytes, userData,
                       recordFile);
}

// --- small operations

EventContext* EventContextGetActive() {
  ASSERTMSG(PropContextGet(), "PropContextGet()");
  return ActiveOrNull();
}

unsigned EventContextIsPlayback() {
  EventContext* c = Active();
  return c && (c->flags & EVENT_FLAG_PLAYBACK) ? 1 : 0;
}

void EventSetMapId(uint32_t id) {
  if (EventContext* c = Active()) c->mapId = id;
}

void EventSetPlaybackUnpaced() {
  if (EventContext* c = Active()) c->flags |= EVENT_FLAG_UNPACED;
}

float EventContextGetLoad(EventContext* context) {
  ASSERTMSG(context, "context");
  return context ? context->load : 0;
}

void EventContextShutdown() {
  EventContext* c = Active();
  if (!c) return;
  c->events.Append(EVENT_SHUTDOWN, 0, nullptr);
  CritSectLock lock(&S().lock);
  SetDueLocked(c, c->lastStepTime);
}

void EventQuit() {
  EventContext* active = ActiveOrNull();
  if (active && (active->flags & EVENT_FLAG_PLAYBACK)) return;
  bool quitNow = false;
  {
    CritSectLock lock(&S().lock);
    S().quitting = true;
    if (S().contextCount)
      AllDueNowLocked(ExeTimeGetMs());
    else
      quitNow = true;
  }
  if (quitNow)
    ExeRequestQuit();
  else
    ExeWorkWakeOne();
}

void EventSetFrameRate(uint32_t framesPerSecond) {
  CritSectLock lock(&S().lock);
  S().fps = framesPerSecond;
  S().framePeriodUs = framesPerSecond ? 1000000ull / framesPerSecond : 0;
}

void EventSetShutdownCallback(void (*callback)()) {
  CritSectLock lock(&S().lock);
  S().shutdownCallback = callback;
}

void EventContextSignal(EventContext* context, uint32_t bit) {
  ASSERTMSG(context, "context");
  if (!context) return;
  if (!(context->kind & EVENT_FLAG_PLAYBACK)) {
    context->events.Append(EVENT_AWAIT_SIGNAL, sizeof(bit), &bit);
    return;
  }
  bool moved = false;
  {
    // Under the scheduler lock, like EventPost: the context cannot be freed
    // between setting the bit and waking it.
    CritSectLock lock(&S().lock);
    {
      CritSectLock signal(&context->signalLock);
      context->signalBits.SetBit(bit);
    }
    if (context->awaitedSignal == bit) moved = BringDueEarlierLocked(context, ExeTimeGetMs());
  }
  if (moved) ExeWorkWakeOne();
}

unsigned EventPost(EventContext* context, uint32_t source, uint32_t code, const void* data,
                   uint32_t bytes) {
  ASSERTMSG(context, "contextPtr");
  if (!context) return 0;
  // Once the event is queued, a worker may apply it and (should a handler shut
  // the context down) free the context: nothing of it is read after the append
  // outside the scheduler lock, which its destruction has to take.
  const uint32_t kind = context->kind;  // fixed at creation
  if ((kind & EVENT_FLAG_PLAYBACK) && source == 0) return 1;
  if (kind & EVENT_FLAG_INTERACTIVE) return context->events.AppendPosted(code, source, data, bytes);
  bool moved = false;
  {
    CritSectLock lock(&S().lock);
    if (!context->events.AppendPosted(code, source, data, bytes)) return 0;
    moved = BringDueEarlierLocked(context, ExeTimeGetMs());
  }
  if (moved) ExeWorkWakeOne();
  return 1;
}

unsigned EventStreamAppend(EventContext* context, unsigned id, uint32_t bytes, const void* data,
                           bool live) {
  ASSERTMSG(context, "contextPtr");
  if (!context) return 0;
  unsigned ok;
  bool moved;
  {
    CritSectLock lock(&S().lock);  // as in EventPost
    ok = context->stream.AppendMarked(id, bytes, data, 0, nullptr, live);
    moved = BringDueEarlierLocked(context, ExeTimeGetMs());
  }
  if (moved) ExeWorkWakeOne();
  return ok;
}

// --- handlers and timers of the active context

void EventHandlerRegister(unsigned id, EventHandler handler, int32_t priority) {
  EventContext* c = Active();
  ASSERTMSG(id < EVENTS, "id < EVENTS");
  ASSERTMSG(id != EVENT_TIMER, "id != EVENT_TIMER");
  ASSERTMSG(handler, "handler");
  if (c && id < EVENTS && id != EVENT_TIMER && handler) c->handlers.Register(id, handler, priority);
}

void EventHandlerUnregister(unsigned id, EventHandler handler) {
  EventContext* c = Active();
  ASSERTMSG(id < EVENTS, "id < EVENTS");
  ASSERTMSG(id != EVENT_TIMER, "id != EVENT_TIMER");
  ASSERTMSG(handler, "handler");
  if (c && id < EVENTS && id != EVENT_TIMER && handler) c->handlers.Unregister(id, handler);
}

void EventTimerAdd(float seconds, EventTimerProc handler, uintptr_t param) {
  EventContext* c = Active();
  ASSERTMSG(handler, "handler");
  if (!c || !handler) return;
  auto* node = new EventTimerNode{handler, param, c->clock, {}};
  node->link.m_priority = int32_t(c->clock + EventTimerDelayMs(seconds));
  c->timers.Insert(node);
  if (c->flags & (EVENT_FLAG_INTERACTIVE | EVENT_FLAG_PLAYBACK)) return;
  // The earliest timer, from context-clock time to the scheduler's clock.
  EventTimerNode* top = c->timers.Top();
  ASSERTMSG(top, "timerValid");
  uint32_t wait = uint32_t(c->timers.GetLink(top)->m_priority) - c->clock;
  if (int32_t(wait) < 0) wait = 0;
  BringDueEarlier(c, c->lastStepTime + wait);
}

void EventTimerCancel(EventTimerProc handler, uintptr_t param) {
  EventContext* c = Active();
  if (!c) return;
  for (unsigned i = 0; i < c->timers.Count(); ++i) {
    EventTimerNode* node = c->timers[i];
    if (node->handler == handler && node->param == param) {
      c->timers.RemoveAt(i);
      delete node;
      return;
    }
  }
}

// --- the step

uint32_t EventElapsedMs(uint32_t now, uint32_t lastStep) {
  int32_t sinceLast = TimeDiff(now, lastStep);
  if (sinceLast <= 0) return 0;
  return uint32_t(sinceLast) >= EVENT_SLEEP_LIMIT_MS ? EVENT_SLEEP_LIMIT_MS : uint32_t(sinceLast);
}

unsigned EventContextStep(EventContext* c, uint32_t now) {
  if (TimeDiff(now, c->windowStart) > int32_t(c->windowLength)) {
    c->load = float(OsPerfToMilliseconds(c->stepCounts)) / float(c->windowLength);
    c->prevStepCounts = c->stepCounts;
    c->stepCounts = 0;
    c->windowStart = now;
  }
  uint64_t stepStart = OsPerfCounter();

  uint32_t elapsed = EventElapsedMs(now, c->lastStepTime);
  c->lastStepTime = now;
  PropContextSet(c->module);

  EventContext* outer = t_stepping;
  t_stepping = c;
  ErrReportHookScope hook(GameContextReportHook, nullptr);

  if (c->flags & EVENT_FLAG_INTERACTIVE) EventInputPump(c);
  bool live = !(c->flags & EVENT_FLAG_PLAYBACK);
  bool quitting;
  {
    CritSectLock lock(&S().lock);
    quitting = S().quitting;
  }
  if (quitting) {
    Apply(c, EVENT_SHUTDOWN, 0, nullptr, false, live);
  } else if (c->feeder || !c->stream.IsEmpty()) {
    ReadStream(c);
  } else if (c->flags & EVENT_FLAG_PLAYBACK) {
    Apply(c, EVENT_SHUTDOWN, 0, nullptr, false, false);
  } else if (c->flags & EVENT_FLAG_CLOCK_STARTED) {
    Apply(c, EVENT_TICK, sizeof(elapsed), &elapsed, false, live);
    RunQueued(c);
    if (!(c->flags & EVENT_FLAG_SHUT_DOWN)) {
      Apply(c, EVENT_RENDER, sizeof(elapsed), &elapsed, false, live);
      EventRecordWrite(c, EVENT_RENDER_CHECK, sizeof(c->renderOut.check), &c->renderOut.check,
                       live);
    }
  } else {
    RunQueued(c);
  }

  t_stepping = outer;
  if (c->flags & EVENT_FLAG_SHUT_DOWN) {
    if (c->flags & EVENT_FLAG_INTERACTIVE) EventRecordSave(c);
    PropContextDestroy(c->module);
    return 0;
  }
  c->stepCounts += OsPerfCounter() - stepStart;
  return 1;
}

// --- the scheduler pass

uint32_t EventSchedulerRun(uint32_t now, unsigned workerNumber) {
  ASSERTMSG(workerNumber, "threadId");
  Scheduler& s = S();
  uint32_t pass = NextSequence();
  CritSectEnter(&s.lock);
  uint32_t result = 0xFFFFFFFF;
  bool haveHead = false;
  uint32_t headDue = 0;
  bool interactive = false;

  while (EventContext* c = s.heap.Top()) {
    bool isInteractive = (c->flags & EVENT_FLAG_INTERACTIVE) != 0;
    if (isInteractive) {
      if (c->boundThread && c->boundThread != workerNumber) {
        result = 1;
        break;
      }
      c->boundThread = workerNumber;
      interactive = true;
      result = 0;
    } else {
      now = ExeTimeGetMs();
    }
    int32_t late = TimeDiff(now, DueOf(c));
    if (int32_t(pass - uint32_t(c->link.m_key2)) <= 0 || late < 0) {
      if (late < 0)
        result = (interactive && !s.framePeriodUs) ? 0 : uint32_t(-late);
      else
        result = 0;
      break;
    }
    if (isInteractive && s.framePeriodUs) {
      int64_t rest;
      for (;;) {
        rest = int64_t(s.framePeriodUs) - int64_t(CountsToUs(OsPerfCounter() - c->lastFrameTime));
        if (rest <= 0 || rest > int64_t(kSpinUs)) break;
      }
      if (rest > int64_t(kSpinUs)) {
        result = 1;
        break;
      }
      // Frames keep to their grid: a frame that started late is made up by the
      // next one, so the mean rate holds; after a stall of a whole period or more
      // the grid restarts from now.
      uint64_t frameNow = OsPerfCounter();
      uint64_t periodCounts = s.framePeriodUs * OsPerfFrequency() / 1000000;
      uint64_t ideal = c->lastFrameTime + periodCounts;
      c->lastFrameTime = frameNow - ideal < periodCounts ? ideal : frameNow;
    }
    s.heap.Remove(c);
    CritSectLeave(&s.lock);
    unsigned alive = EventContextStep(c, now);
    CritSectEnter(&s.lock);
    if (alive) {
      c->link.m_priority = int32_t(DueAfterStep(c));
      c->link.m_key2 = NextSequence();
      s.heap.Insert(c);
    }
    if (!isInteractive && !s.heap.Empty()) {
      haveHead = true;
      headDue = DueOf(s.heap.Top());
    }
  }
  CritSectLeave(&s.lock);
  PropContextSet(nullptr);

  if (interactive) {
    ThreadSleep(result == 1 ? 0 : 1);
    result = 0;
  }
  if (haveHead) {
    int32_t wait = TimeDiff(headDue, ExeTimeGetMs());
    uint32_t headWait = wait <= 0 ? 0 : uint32_t(wait) > 16 ? 16 : uint32_t(wait);
    if (headWait < result) result = headWait;
  }
  ASSERTMSG(!interactive || !result, "!isInteractive || !sleep");
  return result;
}

// --- for tests

unsigned EventSchedulerContextCount() {
  CritSectLock lock(&S().lock);
  return S().contextCount;
}

bool EventSchedulerIsQuitting() {
  CritSectLock lock(&S().lock);
  return S().quitting;
}

bool EventContextIsQueued(EventContext* context) {
  CritSectLock lock(&S().lock);
  return context->link.IsLinked();
}

void EventSchedulerResetForTest() {
  CritSectLock lock(&S().lock);
  ASSERT(!S().contextCount);
  S().quitting = false;
  S().fps = 0;
  S().framePeriodUs = 0;
  S().shutdownCallback = nullptr;
}
