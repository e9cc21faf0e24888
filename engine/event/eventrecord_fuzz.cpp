// Record streams come from files: any bytes after a valid header must parse or
// stop without harm, the records taken must write back to the bytes they came
// from, and a playback context must replay them (input state, handlers and
// queries included) to its end.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "engine/event/eventinput.h"
#include "engine/event/eventpriv.h"
#include "engine/event/eventrecord.h"

namespace {

volatile uint32_t g_sink;

void OnAny(const EventInfo* info, const void* data) {
  uint32_t word = 0;
  if (info->bytes >= 4) memcpy(&word, data, 4);
  g_sink = g_sink + (EventIsKeyDown(word % KEYS) ? 1 : 0) + (EventIsButtonDown(word % BUTTONS) ? 2 : 0) +
           EventGetScreenSize().width;
  if (info->id == EVENT_RENDER && info->out) static_cast<EventRenderOut*>(info->out)->check = word;
}

// Queues the stream once, handlers registered at the start.
class Feeder final : public IEventFeeder {
 public:
  Feeder(const uint8_t* data, uint32_t bytes) : m_data(data), m_bytes(bytes) {}
  void Start(EventContext* context) override {
    m_context = context;
    EventSetPlaybackUnpaced();
    for (unsigned id = 0; id < EVENTS; ++id)
      if (id != EVENT_TIMER) EventHandlerRegister(id, OnAny, 0);
  }
  unsigned Feed(uint32_t) override {
    if (m_done) return 0;
    m_done = true;
    uint32_t n = m_bytes;
    EventPostStream(m_context, m_data, &n);
    return 1;
  }
  void Destroy(unsigned) override { destroyed = true; }
  std::atomic<bool> destroyed{false};

 private:
  EventContext* m_context = nullptr;
  const uint8_t* m_data;
  uint32_t m_bytes;
  bool m_done = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 0x100000) return 0;
  // A file: the header, then the fuzzer's bytes.
  std::vector<uint8_t> file = {'r', 't', 'v', 'e', 0, 0, 0, 0};
  uint32_t build = BuildGetNumber();
  memcpy(file.data() + 4, &build, 4);
  file.insert(file.end(), input, input + size);
  const uint8_t* pos = file.data();
  const uint8_t* end = file.data() + file.size();
  uint32_t found = 0;
  ASSERT(EventRecordCheckHeader(&pos, end, &found) && found == build);

  // Parse, and keep what a replay can run unattended: a wait for a signal (40)
  // would wait for a live program; a shutdown (6) ends the stream queue.
  std::vector<uint8_t> stream;
  EventRecordWriter* writer = EventRecordWriterCreate();
  for (;;) {
    const void* data;
    unsigned id;
    uint32_t bytes;
    bool live;
    if (EventRecordParse(&pos, end, &data, &id, &bytes, &live) != EventParse::Record) break;
    ASSERT(id < EVENT_RECORD_IDS);
    uint32_t size = EventRecordSizeOf(id);
    ASSERT(size == EVENT_RECORD_VARIABLE || size == bytes);
    const uint8_t* record = static_cast<const uint8_t*>(data) - (size == EVENT_RECORD_VARIABLE ? 3 : 1);
    ASSERT(record >= file.data() + 8);
    if (id == EVENT_AWAIT_SIGNAL || id == EVENT_SHUTDOWN) continue;
    ASSERT(EventRecordWriterWrite(writer, id, bytes, data, live));
    stream.insert(stream.end(), record, static_cast<const uint8_t*>(data) + bytes);
  }
  ASSERT(pos <= end);
  ASSERT(EventRecordWriterBytes(writer) == stream.size());
  EventRecordWriterDestroy(writer);

  // EventPostStream takes whole records of the kept stream (up to a clock fault).
  {
    EventContext bare;
    bare.kind = EVENT_FLAG_INTERACTIVE | EVENT_FLAG_PLAYBACK;
    uint32_t n = uint32_t(stream.size());
    ASSERT(stream.empty() || EventPostStream(&bare, stream.data(), &n));
    ASSERT(n <= stream.size());
    const uint8_t* p = stream.data();
    const uint8_t* taken = p + n;
    while (p < taken) {
      const void* data;
      unsigned id;
      uint32_t bytes;
      bool live;
      ASSERT(EventRecordParse(&p, taken, &data, &id, &bytes, &live) == EventParse::Record);
    }
    ASSERT(p == taken);
  }

  // A playback context replays it to its end.
  if (stream.empty()) return 0;
  Feeder feeder(stream.data(), uint32_t(stream.size()));
  EventContext* c = EventContextCreateEx(
      [](const EventInfo*, const void*) {},
      EVENT_FLAG_INTERACTIVE | EVENT_FLAG_PLAYBACK | EVENT_FLAG_END_WITH_STREAM, &feeder, 0,
      nullptr, nullptr);
  ASSERT(c);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (EventSchedulerContextCount()) {
    ASSERT(std::chrono::steady_clock::now() < deadline);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  ASSERT(feeder.destroyed);
  EventSchedulerResetForTest();
  EventInputResetForTest();
  return 0;
}
