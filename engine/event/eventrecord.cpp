// Event records: the writer of a context's crash record, the record parser
// under EventPostStream, and the playback file reader.
#include "engine/event/eventrecord.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/os/ospath.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/eventinput.h"
#include "engine/event/eventpriv.h"

namespace {

// Packs events into a byte stream and turns such a stream back into queued events. A record is one
// byte with the id and live bit, a two-byte size where the table says the length varies, and the
// data; a file puts a signature and build number in front. EventRecordWrite gathers a context's
// events in memory until EventRecordSave writes them out. For playback, PlaybackReader opens a
// file and feeds it to EventPostStream, which checks each record, queues it and reports how many
// bytes it used.
constexpr uint32_t V = EVENT_RECORD_VARIABLE;
// Data bytes by event id, used by both writer and parser; 0 is an event without data. A wrong
// entry makes the parser lose its place in all that follows, because fixed records do not store
// their size.
constexpr uint32_t s_sizeof[EVENT_RECORD_IDS] = {
    4, 4, 4, 12, V, 4, 0, 16, 0, 0,   // 0..9
    4, 4, 28, 8, 8, V, 0, V, 12, 12,  // 10..19
    V, 0, 12, V, 4, 12, 12, 0, 24, 24,  // 20..29
    0, 24, 24, 24, 8, V, 0, 8, 0, 8,  // 30..39
    4, 8,                              // 40, 41
};
constexpr uint8_t kSignature[4] = {'r', 't', 'v', 'e'};
constexpr uint32_t kBlockBytes = 8192;

// Records are packed without padding, so a field can lie at any address and is copied out instead
// of read through a pointer.
uint32_t Word(const uint8_t* data, uint32_t offset) {
  uint32_t v;
  memcpy(&v, data + offset, 4);
  return v;
}
float Float(const uint8_t* data, uint32_t offset) {
  float v;
  memcpy(&v, data + offset, 4);
  return v;
}

// The inner counts of a record agree with its size and its keys and buttons are
// in range (outside data: every applied event updates the input state and is
// read by its handlers).
bool RecordIsSound(unsigned id, uint32_t size, const uint8_t* d) {
  switch (id) {
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP:
      return Word(d, 0) < KEYS;
    case EVENT_BUTTON_DOWN:
    case EVENT_BUTTON_UP:
      return Word(d, 0) < BUTTONS;
    case EVENT_CLOCK_START:
      // The size is tested before the count is read. The sum is made in 64 bits: in 32, a count of
      // 0xFFFFFFF0 plus 16 would wrap to 0.
      return size >= 16 && 16 + uint64_t(Word(d, 12)) == size;
    case EVENT_POSTED:
      return size >= 12 && 12 + uint64_t(Word(d, 8)) == size;
    case EVENT_IME_CANDIDATES:
    case EVENT_IME_CANDIDATES_UPDATE:
      return size >= 32 && 32 + uint64_t(Word(d, 28)) == size;
    case EVENT_IME_READING:
      return size >= 16 && 16 + uint64_t(Word(d, 12)) == size;
    case EVENT_IME_COMPOSITION: {
      if (size < 36) return false;
      // After 36 fixed bytes come the text and then the clauses, at least 12 bytes for each one
      // counted at offset 20. With 10 bytes of text and 24 of clauses, size must be 70, the word
      // at 32 must be 34, and the count at most 2.
      uint64_t text = Word(d, 24), clauses = Word(d, 28);
      return 36 + text + clauses == size && uint64_t(Word(d, 32)) == text + clauses &&
             uint64_t(Word(d, 20)) * 12 <= clauses;
    }
    default:
      return true;
  }
}

// Mouse records with a position that is not a number or infinite (a press under
// the cursor lock has an x of +infinity).
bool PositionIsBad(unsigned id, const uint8_t* d) {
  switch (id) {
    case EVENT_MOUSE_DELTA:
    case EVENT_BUTTON_DOWN:
    case EVENT_MOUSE_MOVE:
    case EVENT_BUTTON_UP:
    case EVENT_WHEEL: {
      float x = Float(d, 8), y = Float(d, 12);
      // Only a press, and only +infinity in x, is let through; y must be finite even then.
      bool lockedPress = id == EVENT_BUTTON_DOWN && std::isinf(x) && x > 0;
      return (!std::isfinite(x) && !lockedPress) || !std::isfinite(y);
    }
    default:
      return false;
  }
}

// Skip is a whole record that is dropped, while Incomplete and Invalid leave the position where
// the record starts.
enum class Parsed { Record, Skip, Incomplete, Invalid };

// Sets the outputs only for Record. The data pointer leads into the stream itself, so the caller's
// buffer must stay in place while it is used.
Parsed ParseOne(const uint8_t** pos, const uint8_t* end, const void** data, unsigned* id,
                uint32_t* bytes, bool* live) {
  const uint8_t* p = *pos;
  if (p >= end) return Parsed::Incomplete;
  unsigned rid = p[0] & 0x7F;
  if (rid >= EVENT_RECORD_IDS) {
    LogMsgA(2, "Event log file invalid");
    return Parsed::Invalid;
  }
  uint32_t size = s_sizeof[rid];
  size_t header = 1;
  size_t left = size_t(end - p);
  if (size == V) {
    // A variable record needs its id byte and both size bytes before the size can be read, low
    // byte first: 0x2C 0x01 is 300, for a record of 303 bytes.
    if (left < 3) return Parsed::Incomplete;
    size = uint32_t(p[1]) | uint32_t(p[2]) << 8;
    header = 3;
  }
  // Must come before the checks below, which read the data.
  if (left < header + size) return Parsed::Incomplete;
  const uint8_t* d = p + header;
  if (!RecordIsSound(rid, size, d)) {
    LogMsgA(2, "Event log file invalid");
    return Parsed::Invalid;
  }
  *pos = p + header + size;
  if (PositionIsBad(rid, d)) {
    LogMsgA(2, "Event record %u with a position out of range skipped", rid);
    return Parsed::Skip;
  }
  *data = d;
  *id = rid;
  *bytes = size;
  *live = (p[0] & EVENT_RECORD_LIVE) != 0;
  return Parsed::Record;
}

void Fatal(const char* format, const wchar* name, uint32_t found = 0, uint32_t expected = 0) {
  char text[256];
  StrPrintfA(text, sizeof(text), format, name, found, expected);
  ErrAssert(text, __FILE__, __LINE__);
}

// write may take only part of the data or be interrupted by a signal, so it goes on from where it
// stopped. A result of 0 counts as failure, or the loop might not end.
bool WriteAll(int fd, const uint8_t* data, size_t bytes) {
  while (bytes) {
    ssize_t n = write(fd, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    bytes -= size_t(n);
  }
  return true;
}

// Replays a record file: the stream feeder of a playback context.
class PlaybackReader final : public IEventFeeder {
 public:
  // The name is copied because the file is not opened until Start.
  explicit PlaybackReader(const wchar* name) { StrCopyLen(m_name, name, EVENT_RECORD_MAX_NAME); }

  void Start(EventContext* context) override {
    ASSERTMSG(!m_context, "!m_context");
    ASSERTMSG(!m_file, "!m_file");
    m_context = context;
    unsigned error = 0;
    m_file = FileOpen(m_name, FILE_OPEN_READ | FILE_OPEN_SHARED_READ, &error);
    if (!m_file) Fatal("Failed to open playback file '%S'", m_name);
    unsigned bytes = 0;
    m_data = static_cast<const uint8_t*>(FileLock(m_file, &bytes));
    ASSERTMSG(m_data, "m_data");
    m_term = m_data + bytes;
    m_curr = m_data;
    uint32_t build = 0;
    // On success this moves m_curr past the 8 header bytes, to the first record.
    if (!EventRecordCheckHeader(&m_curr, m_term, &build))
      Fatal("Invalid playback file '%S'", m_name);
    // The build number is the only version in the header, so a file from another build is not
    // replayed.
    if (build != BuildGetNumber())
      Fatal("Incorrect build id for playback file '%S': found %u, expected %u", m_name, build,
            BuildGetNumber());
    EventSetPlaybackUnpaced();
  }

  // Returns 1 as long as some bytes were used. 0 means the end of the file, or a rest of which
  // nothing could be used, such as a cut-off last record.
  unsigned Feed(uint32_t) override {
    ASSERTMSG(m_context, "m_context");
    ASSERTMSG(m_file, "m_file");
    uint32_t bytes = uint32_t(m_term - m_curr);
    if (!bytes) return 0;
    EventPostStream(m_context, m_curr, &bytes);
    // Here bytes holds what was used, so the next call begins at the first record not taken.
    m_curr += bytes;
    ASSERTMSG(m_curr <= m_term, "m_curr <= m_term");
    return bytes ? 1 : 0;
  }

  // Start may not have run, hence the test. The object deletes itself, so it must come from new
  // and not be touched afterwards.
  void Destroy(unsigned) override {
    if (m_file) {
      FileUnlock(m_file, m_data);
      HandleClose(m_file);
      m_file = nullptr;
    }
    delete this;
  }

 private:
  EventContext* m_context = nullptr;
  const uint8_t* m_curr = nullptr;
  const uint8_t* m_data = nullptr;
  const uint8_t* m_term = nullptr;
  HFile m_file = nullptr;
  wchar m_name[EVENT_RECORD_MAX_NAME] = {};
};

}  // namespace

// --- the writer

struct EventRecordBlock {
  uint32_t used;
  uint32_t size;
  // The data follows the struct in the same allocation.
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct EventRecordWriter {
  // Sum of the bytes used in all blocks, record headers included.
  uint32_t total = 0;
  uint32_t cap = 0xFFFFFFFF;
  std::vector<EventRecordBlock*> blocks;
};

// A variable event gives EVENT_RECORD_VARIABLE, not a length, so compare before using the result
// as one.
uint32_t EventRecordSizeOf(unsigned id) {
  ASSERTMSG(id < EVENT_RECORD_IDS, "id < arrsize(s_sizeof)");
  return id < EVENT_RECORD_IDS ? s_sizeof[id] : 0;
}

EventRecordWriter* EventRecordWriterCreate() { return new EventRecordWriter; }

void EventRecordWriterDestroy(EventRecordWriter* writer) {
  if (!writer) return;
  EventRecordWriterClose(writer);
  delete writer;
}

unsigned EventRecordWriterWrite(EventRecordWriter* w, unsigned id, uint32_t bytes,
                                const void* data, bool live) {
  ASSERTMSG(id < EVENT_RECORD_IDS, "id < arrsize(s_sizeof)");
  if (id >= EVENT_RECORD_IDS) return 0;
  uint32_t size = s_sizeof[id];
  ASSERTMSG(size == V || size == bytes, "s_sizeof[id] == (unsigned)-1 || s_sizeof[id] == bytes");
  ASSERTMSG(size != V || bytes <= 0xFFFF, "bytes <= 0xFFFF");
  ASSERTMSG(id < EVENT_RECORD_LIVE, "id < HDR_ID_FLAG_SOURCE");
  // One byte for the id and two more for a variable size: 12 fixed bytes need 13, 300 variable
  // ones need 303.
  uint64_t need = 1 + uint64_t(bytes) + (size == V ? 2 : 0);
  // A record over the cap is refused whole, so the stream ends at a record boundary. The 64-bit
  // sum cannot wrap.
  if (w->total + need > w->cap) return 0;
  EventRecordBlock* block = w->blocks.empty() ? nullptr : w->blocks.back();
  // Only the last block is tried, which keeps the records in order. One above 8192 bytes gets a
  // block of its own size rounded up, 9000 to 9216.
  if (!block || block->size - block->used < need) {
    uint32_t dataSize = need > kBlockBytes ? uint32_t((need + 1023) / 1024 * 1024) : kBlockBytes;
    block = static_cast<EventRecordBlock*>(ALLOC(sizeof(EventRecordBlock) + dataSize));
    block->used = 0;
    block->size = dataSize;
    w->blocks.push_back(block);
  }
  uint8_t* p = block->Data() + block->used;
  *p++ = uint8_t(id | (live ? EVENT_RECORD_LIVE : 0));
  if (size == V) {
    *p++ = uint8_t(bytes);
    *p++ = uint8_t(bytes >> 8);
  }
  if (bytes) memcpy(p, data, bytes);
  block->used += uint32_t(need);
  w->total += uint32_t(need);
  return 1;
}

void EventRecordSetCap(EventRecordWriter* writer, uint32_t bytes) { writer->cap = bytes; }

uint32_t EventRecordWriterBytes(const EventRecordWriter* writer) { return writer->total; }

// The cap stays as it was, and the emptied writer can be written to again.
void EventRecordWriterClose(EventRecordWriter* writer) {
  for (EventRecordBlock* b : writer->blocks) FREE(b);
  writer->blocks.clear();
  writer->total = 0;
}

// Leaves the writer's records in place. With no records it writes a file of just the 8 header
// bytes.
unsigned EventRecordWriterSave(EventRecordWriter* writer, const wchar* fileName) {
  ASSERTMSG(fileName, "filename");
  if (!fileName) return 0;
  char path[PATH_MAX];
  if (!PathToOs(path, sizeof(path), fileName)) {
    LogMsgA(2, "Event record not saved: the file name is too long for a path");
    return 0;
  }
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    LogMsgA(2, "Event record not saved: cannot create '%s' (errno %d)", path, errno);
    return 0;
  }
  // A file that existed keeps its old mode through O_CREAT: the record may hold
  // typed text, so it is for its owner only.
  bool ok = fchmod(fd, 0600) == 0;
  uint8_t header[8];
  memcpy(header, kSignature, 4);
  uint32_t build = BuildGetNumber();
  memcpy(header + 4, &build, 4);
  ok = ok && WriteAll(fd, header, sizeof(header));
  // Blocks are joined without any separator, so their boundaries do not show in the file.
  for (EventRecordBlock* b : writer->blocks) {
    if (!ok) break;
    ok = WriteAll(fd, b->Data(), b->used);
  }
  // Errors that the system reports only on flushing must be seen before success is returned.
  ok = ok && fsync(fd) == 0;
  // close may change errno, and the log should name the earlier failure. The close runs even after
  // one, so the descriptor is not leaked.
  int saved = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    LogMsgA(2, "Event record not saved: writing '%s' failed (errno %d)", path, saved);
    return 0;
  }
  return 1;
}

// --- parsing

EventParse EventRecordParse(const uint8_t** pos, const uint8_t* end, const void** data,
                            unsigned* id, uint32_t* bytes, bool* live) {
  // Goes on past skipped records, so the position can have moved even when the result is
  // Incomplete or Invalid.
  for (;;) {
    switch (ParseOne(pos, end, data, id, bytes, live)) {
      case Parsed::Record:
        return EventParse::Record;
      case Parsed::Skip:
        continue;
      case Parsed::Incomplete:
        return EventParse::Incomplete;
      case Parsed::Invalid:
        return EventParse::Invalid;
    }
  }
}

// On failure neither the position nor the build number is changed.
bool EventRecordCheckHeader(const uint8_t** pos, const uint8_t* end, uint32_t* buildId) {
  if (end - *pos < 8 || memcmp(*pos, kSignature, 4) != 0) return false;
  *buildId = Word(*pos, 4);
  *pos += 8;
  return true;
}

// On entry streamBytes is the size of the data, on return the bytes used. If two 5-byte records
// are followed by 3 bytes of a third, 13 becomes 10 and the caller offers those 3 again with the
// rest. That still returns 1; 0 means a null argument or an event that could not be queued.
unsigned EventPostStream(EventContext* context, const void* streamData, uint32_t* streamBytes) {
  ASSERTMSG(context, "contextPtr");
  ASSERTMSG(streamData, "streamData");
  ASSERTMSG(streamBytes, "streamBytes");
  if (!context || !streamData || !streamBytes) return 0;
  const auto* start = static_cast<const uint8_t*>(streamData);
  const uint8_t* pos = start;
  const uint8_t* end = start + *streamBytes;
  unsigned ok = 1;
  for (;;) {
    const void* data;
    unsigned id;
    uint32_t bytes;
    bool live;
    // The parser has already moved past the record when it is rejected or not queued, so its start
    // is kept to go back to.
    const uint8_t* before = pos;
    if (EventRecordParse(&pos, end, &data, &id, &bytes, &live) != EventParse::Record) break;
    // The context clock starts once, from a real time, before it advances: a
    // clock start of a live context (it has its own), a second one, one without
    // a time and a tick before it are invalid.
    bool clockQueued = context->streamClock.load() || !(context->kind & EVENT_FLAG_PLAYBACK);
    uint64_t realTime = 0;
    if (id == EVENT_CLOCK_START) memcpy(&realTime, data, 8);
    if ((id == EVENT_CLOCK_START && (clockQueued || !realTime)) ||
        (id == EVENT_TICK && !clockQueued)) {
      LogMsgA(2, "Event log file invalid");
      pos = before;
      break;
    }
    if (id == EVENT_CLOCK_START) context->streamClock = true;
    if (!EventStreamAppend(context, id, bytes, data, live)) {
      pos = before;  // not queued: not consumed
      ok = 0;
      break;
    }
  }
  *streamBytes = uint32_t(pos - start);
  return ok;
}

// --- the crash record of a context

void EventRecordSetFile(EventContext* c, const wchar* fileName) {
  // Cleared first, so each early return leaves recording off: an empty name is the switch that the
  // functions below test.
  c->recordFile[0] = 0;
  if (!fileName || !fileName[0]) return;
  // A name that is too long is refused, because a shortened one would name another file.
  if (StrLen(fileName) >= EVENT_RECORD_MAX_NAME) {
    LogMsgA(2, "Event recording off: the record file name is too long");
    return;
  }
  StrCopyLen(c->recordFile, fileName, EVENT_RECORD_MAX_NAME);
}

void EventRecordWrite(EventContext* c, unsigned id, uint32_t bytes, const void* data, bool live) {
  if (!c->recordFile[0]) return;
  // The writer is made at the first event, so a context without a record file has none.
  if (!c->record) {
    c->record = EventRecordWriterCreate();
    EventRecordSetCap(c->record, EVENT_RECORD_CRASH_CAP);
  }
  if (!EventRecordWriterWrite(c->record, id, bytes, data, live)) {
    // The record is full: recording ends for good.
    EventRecordWriterClose(c->record);
    // This also stops EventRecordSave, which would otherwise write a file without the records just
    // freed.
    c->recordFile[0] = 0;
  }
}

void EventRecordSave(EventContext* c) {
  if (!c->recordFile[0]) return;
  // A context that has had no event yet still gets a file, with the header only.
  if (!c->record) c->record = EventRecordWriterCreate();
  EventRecordWriterSave(c->record, c->recordFile);
}

void EventRecordFree(EventContext* c) {
  EventRecordWriterDestroy(c->record);
  // Without this a later write would use the freed writer instead of making a new one.
  c->record = nullptr;
}

void EventContextCreatePlayback(EventHandler createHandler, const wchar* fileName) {
  ASSERTMSG(!PropContextGet(), "PropIsDefault()");
  ASSERTMSG(createHandler, "createHandler");
  ASSERTMSG(fileName, "recordFilename");
  if (PropContextGet() || !createHandler || !fileName) return;
  // The reader is handed over here and frees itself in Destroy.
  EventContextCreateEx(createHandler,
                       EVENT_FLAG_INTERACTIVE | EVENT_FLAG_PLAYBACK | EVENT_FLAG_END_WITH_STREAM,
                       new PlaybackReader(fileName), 0, nullptr, nullptr);
}
