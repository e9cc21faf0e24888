// Event records: the writer and its cap, saving, the record parser under
// EventPostStream, and the crash record of a context.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/eventinput.h"
#include "engine/event/eventpriv.h"
#include "engine/event/eventrecord.h"
#include "testing/testdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds record bytes by chained calls. Every method returns the same object, and reading bytes at
// the end copies them out before the temporary builder dies.
struct B {
  Bytes bytes;
  B& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // Multi-byte values go in low byte first, so u16(20) appends 0x14 and 0x00; u32 builds on this,
  // so the order must stay the same in both.
  B& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
  B& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
  // The bit pattern is copied rather than converted, so infinities and NaN reach the parser
  // unchanged.
  B& f32(float v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    return u32(u);
  }
  B& fill(size_t n, uint8_t v = 0xAB) {
    bytes.insert(bytes.end(), n, v);
    return *this;
  }
  B& add(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
};

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Messages logged while it lives.
struct LogCapture {
  LogCapture() : reader(LogQueueCreate(0)) {}
  ~LogCapture() { LogQueueDestroy(reader); }
  // Drains the queue up to its end, so a test that makes several checks keeps the returned text
  // instead of calling this again.
  std::string Text() {
    std::string out;
    int severity;
    while (const wchar* m = LogQueueNext(reader, &severity)) {
      // Characters outside ASCII become '?', which is enough for searching the text for a fixed
      // phrase.
      for (; *m; ++m) out += char(*m < 128 ? *m : '?');
      out += '\n';
    }
    return out;
  }
  LogQueue* reader;
};

struct StreamEvent {
  unsigned id;
  Bytes data;
  bool live;
  bool operator==(const StreamEvent&) const = default;
};

// Reads the context's stream queue through the real reader and copies each record's data, so the
// result does not depend on the reader once it is gone.
std::vector<StreamEvent> ReadStream(EventContext* c) {
  std::vector<StreamEvent> out;
  CEventReader reader(&c->stream);
  const void* data;
  unsigned id;
  uint32_t bytes;
  bool live;
  while (reader.Next(&data, &id, &bytes, &live)) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.push_back({id, Bytes(p, p + bytes), live});
  }
  return out;
}

TEST(EventRecordWriter, RecordsAreByteExactInTheSavedFile) {
  EventRecordWriter* w = EventRecordWriterCreate();
  // A shutdown has no data and a fixed size, so the whole record is the id byte.
  ASSERT_EQ(1u, EventRecordWriterWrite(w, EVENT_SHUTDOWN, 0, nullptr, true));
  EXPECT_EQ(1u, EventRecordWriterBytes(w));
  // The third word is the inner count and has to match the 8 bytes behind it: 12 + 8 = 20 bytes of
  // data.
  Bytes posted = B{}.u32(7).u32(0).u32(8).fill(8).bytes;
  ASSERT_EQ(1u, EventRecordWriterWrite(w, EVENT_POSTED, uint32_t(posted.size()), posted.data(), false));
  // 23 is the id byte, the u16 count and the 20 data bytes.
  EXPECT_EQ(1u + 23u, EventRecordWriterBytes(w));
  // Key records have a fixed size of 12, so no count is written between the id byte and the data.
  Bytes key = B{}.u32(65).u32(0).u32(4).bytes;
  ASSERT_EQ(1u, EventRecordWriterWrite(w, EVENT_KEY_DOWN, 12, key.data(), true));
  std::string path = TestMakeDir("record") + "/a.rec";
  std::u16string name = TestWidePath(path);
  ASSERT_EQ(1u, EventRecordWriterSave(w, name.c_str()));
  EventRecordWriterDestroy(w);
  // The header is the signature and the build id. After it, 0x86 is id 6 with the live mark 0x80,
  // while the posted record was written as not live and keeps the plain 35.
  Bytes want = B{}.u8('r').u8('t').u8('v').u8('e').u32(37116)
                   .u8(0x86)
                   .u8(35).u16(20).add(posted)
                   .u8(0x80 | 25).add(key)
                   .bytes;
  EXPECT_EQ(Str(want), TestReadFile(path));
}

TEST(EventRecordWriter, AWritePastTheCapChangesNothing) {
  EventRecordWriter* w = EventRecordWriterCreate();
  EventRecordSetCap(w, EVENT_RECORD_CRASH_CAP);
  Bytes big(60000, 1);
  // 60003 bytes a record: fill to within one record of the cap.
  uint32_t n = 0;
  // Stops with room for at least one more full record. 87 records of 60003 bytes fit below
  // 5242880, so the loop writes 86 and the write after it is the last full one.
  while (EventRecordWriterBytes(w) + 2 * 60003 <= EVENT_RECORD_CRASH_CAP) {
    ASSERT_EQ(1u, EventRecordWriterWrite(w, EVENT_POSTED, 60000, big.data(), true));
    ++n;
  }
  ASSERT_EQ(1u, EventRecordWriterWrite(w, EVENT_POSTED, 60000, big.data(), true));
  uint32_t before = EventRecordWriterBytes(w);
  // With 87 records written this is 5242880 - 5220261 = 22619 bytes.
  uint32_t room = EVENT_RECORD_CRASH_CAP - before;
  ASSERT_LT(room, 60003u);
  // 22617 data bytes plus 3 for id and count make 22620, one too many; the refused write must
  // leave the byte count as it was.
  EXPECT_EQ(0u, EventRecordWriterWrite(w, EVENT_POSTED, room - 2, big.data(), true));  // room + 1
  EXPECT_EQ(before, EventRecordWriterBytes(w));
  EXPECT_EQ(1u, EventRecordWriterWrite(w, EVENT_POSTED, room - 3, big.data(), true));  // exactly
  EXPECT_EQ(EVENT_RECORD_CRASH_CAP, EventRecordWriterBytes(w));
  // At the cap even a record of one byte is refused.
  EXPECT_EQ(0u, EventRecordWriterWrite(w, EVENT_SHUTDOWN, 0, nullptr, true));
  EventRecordWriterDestroy(w);
}

TEST(EventRecordWriter, SaveIsOwnerOnlyEvenOverAnOlderFile) {
  std::string path = TestMakeDir("mode") + "/old.rec";
  // These 24 bytes are longer than the file that replaces them, so a save that did not truncate
  // would show in the size check.
  TestWriteFile(path, "older and longer content");
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
  EventRecordWriter* w = EventRecordWriterCreate();
  std::u16string name = TestWidePath(path);
  ASSERT_EQ(1u, EventRecordWriterSave(w, name.c_str()));
  EventRecordWriterDestroy(w);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // Nothing was written to the writer, so the file is the 8-byte header alone.
  EXPECT_EQ(8, st.st_size);
}

TEST(EventRecordWriter, FailedSavesReportFailure) {
  LogCapture log;
  EventRecordWriter* w = EventRecordWriterCreate();
  uint8_t data[4] = {};
  EventRecordWriterWrite(w, EVENT_ACTIVATE, 4, data, true);
  // A device that takes no bytes: the write is short.
  EXPECT_EQ(0u, EventRecordWriterSave(w, u"/dev/full"));
  // A name that does not fit in a path.
  std::u16string longName = u"/tmp/" + std::u16string(5000, u'x');
  EXPECT_EQ(0u, EventRecordWriterSave(w, longName.c_str()));
  // A link is not followed.
  std::string dir = TestMakeDir("link");
  // The target does not exist. A save that followed the link would create it, which the check for
  // the missing target would notice.
  ASSERT_EQ(0, symlink((dir + "/target").c_str(), (dir + "/link.rec").c_str()));
  EXPECT_EQ(0u, EventRecordWriterSave(w, TestWidePath(dir + "/link.rec").c_str()));
  EXPECT_EQ("<missing>", TestReadFile(dir + "/target"));
  EventRecordWriterDestroy(w);
  std::string text = log.Text();
  EXPECT_NE(std::string::npos, text.find("writing '/dev/full' failed")) << text;
  EXPECT_NE(std::string::npos, text.find("too long")) << text;
}

// Posts into a bare context that no scheduler runs, so accepted records stay in its stream queue
// for ReadStream.
struct EventStream : testing::Test {
  // Also called inside the table tests, where every case needs an empty queue and a clock that has
  // not started.
  void SetUp() override {
    context = std::make_unique<EventContext>();
    // The playback flag matters: a clock start is refused in a context without it.
    context->kind = EVENT_FLAG_INTERACTIVE | EVENT_FLAG_PLAYBACK;
  }
  // Posts the bytes; returns the consumed count.
  uint32_t Post(const Bytes& b, unsigned* result = nullptr) {
    // The count goes in as the size offered and comes back as the size consumed.
    uint32_t n = uint32_t(b.size());
    unsigned r = EventPostStream(context.get(), b.data(), &n);
    if (result) *result = r;
    return n;
  }
  std::unique_ptr<EventContext> context;
};

TEST_F(EventStream, WholeRecordsOnlyAndTheRestLater) {
  Bytes key = B{}.u32(65).u32(0).u32(0).bytes;
  Bytes stream = B{}.u8(0x80 | 25).add(key).u8(36).u8(35).u16(12).u32(1).u32(2).u32(0).bytes;
  // The records take 13, 1 and 15 bytes. Cutting 5 leaves 10 bytes of the last one, so 14 are
  // consumed and the caller has to offer the rest again from there.
  Bytes partial(stream.begin(), stream.end() - 5);
  unsigned result = 0;
  EXPECT_EQ(14u, Post(partial, &result));
  EXPECT_EQ(1u, result);
  Bytes rest(stream.begin() + 14, stream.end());
  EXPECT_EQ(rest.size(), Post(rest));
  std::vector<StreamEvent> want = {{25, key, true},
                                   {36, {}, false},
                                   {35, B{}.u32(1).u32(2).u32(0).bytes, false}};
  EXPECT_EQ(want, ReadStream(context.get()));
}

TEST_F(EventStream, InvalidRecordsStopParsingWithTheLogLine) {
  Bytes good = B{}.u8(36).bytes;  // focus gained, no data
  // Most cases break an inner count. In "posted wrap" 12 + 0xFFFFFFFC is 8 in 32 bits, just what
  // the record's own count says, so a sum without an overflow check would accept it.
  struct Case {
    const char* name;
    Bytes record;
  } cases[] = {
      {"id 42", B{}.u8(42).bytes},
      {"id 127 live", B{}.u8(0xFF).bytes},
      {"key 117 down", B{}.u8(25).u32(117).u32(0).u32(0).bytes},
      {"key 200 up", B{}.u8(26).u32(200).u32(0).u32(0).bytes},
      {"button 5 down", B{}.u8(29).u32(5).u32(0).f32(0).f32(0).u32(0).u32(0).bytes},
      {"button 9 up", B{}.u8(32).u32(9).u32(0).f32(0).f32(0).u32(0).u32(0).bytes},
      {"clock start count", B{}.u8(4).u16(20).fill(12).u32(5).fill(4).bytes},
      {"clock start short", B{}.u8(4).u16(8).fill(8).bytes},
      {"posted count", B{}.u8(35).u16(16).u32(1).u32(0).u32(5).fill(4).bytes},
      {"candidates count", B{}.u8(15).u16(34).fill(28).u32(3).fill(2).bytes},
      {"reading count", B{}.u8(20).u16(16).fill(12).u32(1).bytes},
      {"composition sum", B{}.u8(23).u16(40).fill(24).u32(2).u32(2).u32(3).fill(4).bytes},
      {"composition clauses", B{}.u8(23).u16(48).fill(20).u32(2).u32(0).u32(12).u32(12).fill(12).bytes},
      // 0xFFFFFFF8 + 12 wraps to 4 in 32 bits: a size that would look right.
      {"composition wrap", B{}.u8(23).u16(40).fill(20).u32(0).u32(0xFFFFFFF8).u32(12).u32(4).fill(4).bytes},
      {"posted wrap", B{}.u8(35).u16(8).u32(1).u32(0).u32(0xFFFFFFFC).bytes},
  };
  for (const Case& c : cases) {
    SetUp();
    LogCapture log;
    // The sound record in front must be kept and the one behind must never be reached, hence one
    // byte consumed and one record queued.
    Bytes stream = B{}.add(good).add(c.record).add(good).bytes;
    EXPECT_EQ(1u, Post(stream)) << c.name;
    EXPECT_EQ(1u, ReadStream(context.get()).size()) << c.name;
    EXPECT_NE(std::string::npos, log.Text().find("Event log file invalid")) << c.name;
  }
}

TEST_F(EventStream, SoundVariableRecordsPass) {
  // The fixed part is 36 bytes. Its last three words hold the sizes 4 and 12 and their sum 16, and
  // 16 bytes follow, 52 in all.
  Bytes composition = B{}.u32(0).u32(1).u32(1).u32(1).u32(0).u32(1).u32(4).u32(12)
                          .u32(16).fill(4).u32(0).u32(2).u32(0).bytes;
  Bytes stream = B{}.u8(23).u16(uint16_t(composition.size())).add(composition)
                     .u8(4).u16(20).fill(12).u32(4).fill(4)
                     .u8(15).u16(35).fill(28).u32(3).fill(3)
                     .bytes;
  EXPECT_EQ(stream.size(), Post(stream));
  EXPECT_EQ(3u, ReadStream(context.get()).size());
}

TEST_F(EventStream, MouseRecordsOutOfRangeAreSkipped) {
  float inf = std::numeric_limits<float>::infinity();
  float nan = std::numeric_limits<float>::quiet_NaN();
  auto mouse = [](uint8_t id, float x, float y) {
    return B{}.u8(id).u32(0).u32(0).f32(x).f32(y).u32(1).u32(0).bytes;
  };
  LogCapture log;
  // Unlike an invalid record, a skipped one does not stop parsing: its bytes count as consumed and
  // later records still get through. Six go in and two are queued.
  Bytes stream = B{}.add(mouse(31, nan, 0.5f))
                     .add(mouse(28, 0.1f, -inf))
                     .add(mouse(32, inf, 0.5f))
                     .add(mouse(29, -inf, 0.5f))
                     .add(mouse(29, inf, 0.5f))  // a press under the cursor lock
                     .add(mouse(33, 0.25f, 0.75f))
                     .bytes;
  EXPECT_EQ(stream.size(), Post(stream));
  auto got = ReadStream(context.get());
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(29u, got[0].id);
  EXPECT_EQ(33u, got[1].id);
  EXPECT_NE(std::string::npos, log.Text().find("skipped"));
}

// The context clock starts once, from a real time, before any tick: a stream
// that breaks this would fail the clock's assertions when it is applied.
TEST_F(EventStream, ClockFaultsStopParsing) {
  // A clock start here takes 19 bytes and a tick 5, so the case with a second start stops after 19
  // + 5 = 24.
  Bytes start = B{}.u8(4).u16(16).u32(1).u32(0).u32(0).u32(0).bytes;
  Bytes tick = B{}.u8(1).u32(16).bytes;
  struct Case {
    const char* name;
    bool live;
    Bytes stream;
    uint32_t consumed;
  } cases[] = {
      {"tick before the clock starts", false, B{}.add(tick).add(start).bytes, 0},
      {"a second clock start", false, B{}.add(start).add(tick).add(start).bytes, 24},
      {"a clock start without a time", false, B{}.u8(4).u16(16).fill(16, 0).bytes, 0},
      {"a clock start in a live context", true, B{}.add(start).bytes, 0},
      {"a tick in a live context", true, B{}.add(tick).bytes, 5},
  };
  for (const Case& c : cases) {
    SetUp();
    // Without the playback flag the context counts as live, where a clock start is invalid but a
    // tick is consumed.
    if (c.live) context->kind = EVENT_FLAG_INTERACTIVE;
    LogCapture log;
    EXPECT_EQ(c.consumed, Post(c.stream)) << c.name;
    if (c.consumed != c.stream.size()) {
      EXPECT_NE(std::string::npos, log.Text().find("Event log file invalid")) << c.name;
    }
  }
}

TEST_F(EventStream, NullArgumentsAssert) {
  uint32_t n = 1;
  uint8_t b = 6;
  EXPECT_ASSERTS(EventPostStream(nullptr, &b, &n), "contextPtr");
  EXPECT_ASSERTS(EventPostStream(context.get(), nullptr, &n), "streamData");
}

TEST_F(EventStream, StreamAfterShutdownIsRefused) {
  // Starts at 1, so the 0 expected below can only come from the call.
  unsigned result = 1;
  Bytes stream = B{}.u8(6).u8(36).bytes;
  EXPECT_EQ(1u, Post(stream, &result));  // event 6 closes the stream queue
  EXPECT_EQ(0u, result);
}

TEST(EventCrashRecord, LongNamesAreRefusedAndAFullRecordEndsRecording) {
  auto c = std::make_unique<EventContext>();
  LogCapture log;
  // 260 characters leave no place for the terminator; the 259 tried next are the longest name that
  // fits.
  std::u16string name(EVENT_RECORD_MAX_NAME, u'r');
  EventRecordSetFile(c.get(), name.c_str());
  EXPECT_EQ(0, c->recordFile[0]);
  EXPECT_NE(std::string::npos, log.Text().find("too long"));
  name.resize(EVENT_RECORD_MAX_NAME - 1);
  EventRecordSetFile(c.get(), name.c_str());
  EXPECT_EQ(name, std::u16string(c->recordFile));

  // The loop below ends when a record no longer fits, because that clears recordFile.
  Bytes big(60000, 1);
  while (c->recordFile[0]) EventRecordWrite(c.get(), EVENT_POSTED, 60000, big.data(), true);
  ASSERT_NE(nullptr, c->record);
  EXPECT_EQ(0u, EventRecordWriterBytes(c->record));  // closed
  // Recording has ended, so a later event must not start filling the closed writer again.
  EventRecordWrite(c.get(), EVENT_SHUTDOWN, 0, nullptr, true);
  EXPECT_EQ(0u, EventRecordWriterBytes(c->record));
  EventRecordFree(c.get());
}

}  // namespace
