/*
 * Tests the log from the outside: messages go in through the LogMsg functions and come back
 * through queue readers, the crash report's walk, the crash log or redirected standard error. The
 * queue, its sink and the table of once-messages are shared by the whole process, so a test closes
 * its readers to leave the queue empty for the next. Tests that must end the process do their
 * logging in a child and then examine what was added to the crash log.
 */
#include "base/rtl/log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "testing/testdir.h"

namespace {

// Holds a copy of the text, because the queue's own text is valid only until the reader's next
// call or its destruction.
struct Entry {
  int severity;
  std::u16string text;
  bool operator==(const Entry&) const = default;
};

// Everything a reader has left to read.
std::vector<Entry> Drain(LogQueue* reader) {
  std::vector<Entry> out;
  // Starts at a value the log never reports, so the 4 checked below must have been written by the
  // call that returned null, even when the queue was empty from the start.
  int severity = -1;
  while (const wchar* text = LogQueueNext(reader, &severity)) out.push_back({severity, text});
  EXPECT_EQ(severity, 4) << "the end of the queue reports severity 4";
  return out;
}

std::vector<std::u16string> Texts(const std::vector<Entry>& entries) {
  std::vector<std::u16string> out;
  for (const Entry& e : entries) out.push_back(e.text);
  return out;
}

// Nothing is kept while no reader is open, so every test starts from an empty queue.
std::vector<std::u16string> KeptNow() {
  // This temporary reader goes to the head, so it sees the messages held back by other readers.
  // Draining it loses nothing they still need: pruning stops at the first reader in the list, and
  // kept messages lie behind one.
  LogQueue* r = LogQueueCreate(LOG_QUEUE_FROM_OLDEST);
  std::vector<std::u16string> kept = Texts(Drain(r));
  LogQueueDestroy(r);
  return kept;
}

}  // namespace

TEST(Log, SinkComesWithTheFirstReaderAndGoesWithTheLast) {
  LogMsg(1, u"before any reader");
  EXPECT_TRUE(KeptNow().empty());

  LogQueue* a = LogQueueCreate(0);
  LogMsg(2, u"first");
  // Placed after "first", so the list is now a, first, b. When a later reads to the end, "first"
  // is freed because no reader stands before it, while "second" stays behind b.
  LogQueue* b = LogQueueCreate(0);
  EXPECT_EQ(LogQueueNext(b, nullptr), nullptr) << "a new reader starts after the newest message";
  LogMsg(3, u"second");
  EXPECT_EQ(Drain(a), (std::vector<Entry>{{2, u"first"}, {3, u"second"}}));
  // b has not passed "second": it is still kept, "first" is not.
  EXPECT_EQ(KeptNow(), std::vector<std::u16string>{u"second"});
  LogQueueDestroy(a);
  EXPECT_EQ(Texts(Drain(b)), std::vector<std::u16string>{u"second"});
  LogQueueDestroy(b);

  LogMsg(0, u"after the last reader");
  EXPECT_TRUE(KeptNow().empty());
}

TEST(Log, ReadersFromTheOldestSeeEverythingKept) {
  LogQueue* keeper = LogQueueCreate(0);  // like the start routine's: never reads
  LogMsg(0, u"one");
  LogMsg(1, u"two");
  LogQueue* late = LogQueueCreate(0);
  LogMsg(2, u"three");
  LogQueue* oldest = LogQueueCreate(LOG_QUEUE_FROM_OLDEST);
  EXPECT_EQ(Drain(oldest), (std::vector<Entry>{{0, u"one"}, {1, u"two"}, {2, u"three"}}));
  EXPECT_EQ(Texts(Drain(late)), std::vector<std::u16string>{u"three"});
  // A reader that reached the end stands at the tail, so the next message lands right after it and
  // the drain below returns that one alone.
  LogMsg(3, u"four");
  EXPECT_EQ(Texts(Drain(oldest)), std::vector<std::u16string>{u"four"});
  LogQueueDestroy(oldest);
  LogQueueDestroy(late);
  EXPECT_EQ(KeptNow(), (std::vector<std::u16string>{u"one", u"two", u"three", u"four"}));
  LogQueueDestroy(keeper);
  EXPECT_TRUE(KeptNow().empty());
}

TEST(Log, LastReturnedTextStaysValidUntilTheNextCall) {
  LogQueue* r = LogQueueCreate(0);
  LogMsg(1, u"alpha");
  LogMsg(1, u"beta");
  // The reader now stands just before "alpha" and is marked as having delivered it. That position
  // is what keeps the text alive: pruning stops at the reader.
  const wchar* alpha = LogQueueNext(r, nullptr);
  // Another reader passing everything does not free what r returned.
  LogQueue* other = LogQueueCreate(LOG_QUEUE_FROM_OLDEST);
  Drain(other);
  LogQueueDestroy(other);
  EXPECT_EQ(std::u16string(alpha), u"alpha");
  EXPECT_EQ(std::u16string(LogQueueNext(r, nullptr)), u"beta");
  // Reaching the end moves the reader to the tail and clears its delivered mark. Without that,
  // "gamma" would be taken for the message already returned and skipped.
  EXPECT_EQ(LogQueueNext(r, nullptr), nullptr);
  LogMsg(1, u"gamma");
  EXPECT_EQ(std::u16string(LogQueueNext(r, nullptr)), u"gamma");
  LogQueueDestroy(r);
}

namespace {
// Turns a variable argument list into a va_list, the form LogMsgArgs takes.
void LogThroughArgs(int severity, const wchar* format, ...) {
  va_list args;
  va_start(args, format);
  LogMsgArgs(severity, format, args);
  va_end(args);
}
}  // namespace

TEST(Log, MessagesAreFormatted) {
  LogQueue* r = LogQueueCreate(0);
  LogMsg(2, u"%s=%d [%#x]", u"count", -5, 0x2Au);
  // The meaning of %s and %S swaps with the width of the format: here %s is the narrow string,
  // while in the wide format below it is the wide one.
  LogMsgA(1, "%s and %S: %u%%", "narrow", u"wide", 7u);
  // The bytes are UTF-8, in the format as well as in the argument, and have to come out as one
  // character each for the accented letter and the euro sign.
  LogMsgA(0, "caf\xC3\xA9 %s", "\xE2\x82\xAC");
  LogThroughArgs(3, u"%S/%s", "a", u"b");
  EXPECT_EQ(Drain(r), (std::vector<Entry>{{2, u"count=-5 [0x2a]"},
                                          {1, u"narrow and wide: 7%"},
                                          {0, u"caf\u00e9 \u20ac"},
                                          {3, u"a/b"}}));
  LogQueueDestroy(r);
}

TEST(Log, UnmappedSystemErrorsAreLogged) {
  LogQueue* r = LogQueueCreate(0);
  // EINVAL takes the fallback path, which returns a result and also logs the number: 0x16 is 22,
  // its value on Linux. ENOENT has a result of its own and must add no message.
  EXPECT_EQ(ExeIoErrorFromErrno(EINVAL), FILE_RESULT_BAD_PATH);
  EXPECT_EQ(ExeIoErrorFromErrno(ENOENT), FILE_RESULT_NOT_FOUND);
  EXPECT_EQ(Drain(r), (std::vector<Entry>{{1, u"Unexpected Win32 error [0x16]"}}));
  LogQueueDestroy(r);
}

TEST(Log, LongMessagesAreCut) {
  LogQueue* r = LogQueueCreate(0);
  std::u16string longText(2000, u'x');
  LogMsg(0, u"%s", longText.c_str());
  std::string narrow(1500, 'y');
  LogMsgA(0, "%s", narrow.c_str());
  // A narrow text of 1023 bytes gives fewer characters once decoded.
  std::string euros;
  // 400 euro signs are 1,200 bytes. The narrow buffer cuts them to 1,023 bytes before the
  // conversion, and at 3 bytes each that is exactly 341 characters.
  for (int i = 0; i < 400; ++i) euros += "\xE2\x82\xAC";
  LogMsgA(0, "%s", euros.c_str());
  auto kept = Texts(Drain(r));
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], std::u16string(1023, u'x'));
  EXPECT_EQ(kept[1], std::u16string(1023, u'y'));
  EXPECT_EQ(kept[2], std::u16string(341, u'\u20ac'));
  LogQueueDestroy(r);
}

TEST(Log, QueueKeepsAtMostTheCapAndAReadersLastText) {
  LogQueue* keeper = LogQueueCreate(0);  // never reads: would keep everything
  LogQueue* reader = LogQueueCreate(0);
  LogMsg(1, u"held by the reader");
  // The reader now stands before this message with its delivered mark set, which exempts the text
  // from the cap.
  const wchar* held = LogQueueNext(reader, nullptr);
  // Each line is passed as the format itself, so it must hold no percent sign.
  std::u16string line(999, u'm');
  constexpr int kMessages = 700;  // 700,000 characters: over the cap
  for (int i = 0; i < kMessages; ++i) {
    // The first letter cycles through the alphabet so the ends of the queue can be told apart: the
    // last message, number 699, has 699 % 26 = 23 and begins with X.
    line[0] = wchar(u'A' + i % 26);
    LogMsg(2, line.c_str());
  }
  EXPECT_EQ(std::u16string(held), u"held by the reader");
  // What is kept fits the cap, ends with the newest message and dropped the oldest.
  auto kept = KeptNow();
  // The cap is 524,288 characters. The 18 held ones plus 524 lines of 999 make 523,494; one more
  // line would exceed it. Freeing stops as soon as the text fits, so the total ends less than one
  // line below the cap.
  size_t chars = 0;
  for (const auto& t : kept) chars += t.size();
  EXPECT_LE(chars, LOG_QUEUE_MAX_CHARS);
  EXPECT_GT(chars, LOG_QUEUE_MAX_CHARS - 1000);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front(), u"held by the reader");
  EXPECT_EQ(kept.back()[0], wchar(u'A' + (kMessages - 1) % 26));
  EXPECT_LT(kept.size(), size_t(kMessages));
  // The reader goes on with the oldest message still kept.
  const wchar* next = LogQueueNext(reader, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(std::u16string(next), kept[1]);
  LogQueueDestroy(reader);
  LogQueueDestroy(keeper);
}

namespace {
// Fixed arrays and plain pointers, so that collecting takes no memory during the walk. The
// pointers stay usable afterwards because the keeper reader still holds the messages.
struct Walked {
  unsigned count = 0;
  unsigned severity[16];
  const wchar* text[16];
};
void Collect(void* context, unsigned severity, const wchar* text) {
  auto* w = static_cast<Walked*>(context);
  if (w->count < 16) {
    w->severity[w->count] = severity;
    w->text[w->count] = text;
  }
  // Counts past the 16 stored entries too, so surplus messages show up as a wrong count instead of
  // being dropped unnoticed.
  ++w->count;
}
// Installed with MemSetFailHook, it makes an allocation of whatever size fail.
bool FailEveryAllocation(size_t) { return true; }
}  // namespace

TEST(Log, WalkSeesEveryKeptMessageWithoutAllocating) {
  Walked none;
  LogQueueWalk(Collect, &none);
  EXPECT_EQ(none.count, 0u) << "nothing is kept without a reader";

  LogQueue* keeper = LogQueueCreate(0);
  LogMsg(0, u"zero");
  LogMsg(1, u"one");
  LogQueue* reader = LogQueueCreate(LOG_QUEUE_FROM_OLDEST);
  // "zero" is now this reader's delivered message. The walk must still show it, and must leave
  // this reader's position and mark alone, which the drain at the end checks.
  EXPECT_EQ(std::u16string(LogQueueNext(reader, nullptr)), u"zero");
  LogMsg(3, u"three");
  Walked walked;
  MemSetFailHook(FailEveryAllocation);  // any allocation now would be fatal
  LogQueueWalk(Collect, &walked);
  MemSetFailHook(nullptr);
  ASSERT_EQ(walked.count, 3u);
  EXPECT_EQ(walked.severity[0], 0u);
  EXPECT_EQ(std::u16string(walked.text[0]), u"zero");
  EXPECT_EQ(walked.severity[1], 1u);
  EXPECT_EQ(std::u16string(walked.text[1]), u"one");
  EXPECT_EQ(walked.severity[2], 3u);
  EXPECT_EQ(std::u16string(walked.text[2]), u"three");
  // The readers go on where they were.
  EXPECT_EQ(Texts(Drain(reader)), (std::vector<std::u16string>{u"one", u"three"}));
  LogQueueDestroy(reader);
  LogQueueDestroy(keeper);
}

TEST(Log, ManyThreadsLog) {
  LogQueue* r = LogQueueCreate(0);
  std::vector<std::thread> threads;
  // 4 threads of 500 messages make 2,000. At 21 characters each that is 42,000, far below the cap,
  // so no message may go missing.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) LogMsg(1, u"message from a thread");
    });
  }
  size_t seen = 0;
  // Reads while the threads are still writing. The number of rounds is bounded, so a lost message
  // ends in a failed count and not in an endless loop; whatever is left is drained after the join.
  for (int spin = 0; spin < 100000 && seen < 2000; ++spin) {
    while (LogQueueNext(r, nullptr)) ++seen;
  }
  for (auto& t : threads) t.join();
  seen += Drain(r).size();
  EXPECT_EQ(seen, 2000u);
  LogQueueDestroy(r);
}

TEST(Log, ReadersComeAndGoWhileThreadsLog) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&stop] {
      while (!stop.load()) LogMsg(2, u"busy");
    });
  }
  // Each round adds the first reader and removes the last, so the queue's sink is installed and
  // taken out while other threads deliver. A thread may have copied the sink table just before the
  // removal; the sink then finds no reader and frees its copy.
  for (int i = 0; i < 300; ++i) {
    LogQueue* r = LogQueueCreate(i % 2 ? LOG_QUEUE_FROM_OLDEST : 0);
    for (int k = 0; k < 5 && LogQueueNext(r, nullptr); ++k) {
    }
    LogQueueDestroy(r);
  }
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_TRUE(KeptNow().empty()) << "a message racing the last reader's exit is not kept";
}

namespace {

// A once-message from one fixed place.
void LogFromPlaceA(const wchar* text) { LOG_MSG_ONCE(2, text); }
// Has to stay on a line of its own: the line number is part of what identifies the place, so
// sharing one with LogFromPlaceA would make the two the same place.
void LogFromPlaceB(const wchar* text) { LOG_MSG_ONCE(2, text); }
void LogNarrowFromPlaceA(const char* text) { LOG_MSG_ONCE_A(1, text); }

// The once test reads TimeGetMs: the tests run it on a context clock they set.
class LogOnce : public testing::Test {
 protected:
  // The context must be current before the clock is switched to it. The start value lies 4,096 ms
  // before the 32-bit wrap, so advancing 9,999 ms lands on 5,903, and the unsigned difference
  // still has to come out as 9,999.
  void SetUp() override {
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    TimeSetRealTime(TIME_EPOCH_FILETIME, 0xFFFFF000u);  // the wrap is crossed on the way
    TimeUseContextClock();
    m_reader = LogQueueCreate(0);
  }
  // Undoes the set-up in reverse: the clock goes back to the system's before the context it was
  // read from is destroyed.
  void TearDown() override {
    LogQueueDestroy(m_reader);
    TimeUseOsClock();
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
  }
  // Draining consumes, so each call returns just what was logged since the previous one.
  std::vector<std::u16string> Logged() { return Texts(Drain(m_reader)); }

  PropContext* m_context = nullptr;
  LogQueue* m_reader = nullptr;
};

}  // namespace

TEST_F(LogOnce, SameTextFromTheSamePlaceIsSuppressedFor10Seconds) {
  LogFromPlaceA(u"disk is full");
  EXPECT_EQ(Logged(), std::vector<std::u16string>{u"disk is full"});
  TimeAdvance(9999);
  LogFromPlaceA(u"disk is full");
  EXPECT_TRUE(Logged().empty()) << "9,999 ms later: suppressed";
  LogFromPlaceA(u"disk is nearly full");
  LogFromPlaceB(u"disk is full");
  EXPECT_EQ(Logged(), (std::vector<std::u16string>{u"disk is nearly full", u"disk is full"}))
      << "another text, or the same text from another line, is logged";
  // Now exactly 10,000 ms after the message that was logged. The suppressed repeat at 9,999 ms did
  // not restart the window; otherwise this one would be suppressed as well.
  TimeAdvance(1);
  LogFromPlaceA(u"disk is full");
  EXPECT_EQ(Logged(), std::vector<std::u16string>{u"disk is full"}) << "10,000 ms later: logged";
  // The window now runs from the second logging, so 5,000 ms later the text is suppressed again.
  TimeAdvance(5000);
  LogFromPlaceA(u"disk is full");
  EXPECT_TRUE(Logged().empty());
}

TEST_F(LogOnce, TheFormattedTextIsLoggedAsIs) {
  // The argument contains format specifiers. The text is formatted once and then passed on as
  // plain text; formatting it a second time would read arguments that do not exist.
  LOG_MSG_ONCE(1, u"%s", u"50%d %s done");
  EXPECT_EQ(Logged(), std::vector<std::u16string>{u"50%d %s done"});
}

TEST_F(LogOnce, NarrowTextIsConvertedThenTested) {
  LogNarrowFromPlaceA("caf\xC3\xA9 closed 100%%");
  // Goes through the same helper, so the place is the same, and the comparison is made on the
  // converted text, where the doubled percent sign is already a single one.
  LogNarrowFromPlaceA("caf\xC3\xA9 closed 100%%");
  EXPECT_EQ(Logged(), std::vector<std::u16string>{u"caf\u00e9 closed 100%"});
}

namespace {
// A real fault is the point here, not a finding. The pointer itself is
// volatile and the value goes to a volatile sink: a pointer known to be null
// lets the optimiser treat the read as undefined and drop the call.
volatile int g_sink;

// The undefined-behaviour check is switched off here so that the read itself raises SIGSEGV, which
// the test expects.
__attribute__((noinline, no_sanitize("undefined"))) void ReadNull() {
  int* volatile p = nullptr;
  g_sink = *p;
}

void LogForTheReport() {
  // The returned reader is dropped on purpose: it only has to exist for messages to be kept, and
  // the child process that calls this ends soon after.
  LogQueueCreate(0);  // as the start routine does: kept open, never read
  LogMsg(1, u"first message");
  LogMsgA(2, "second message: %d", 7);
  // The severity differs from the first one's, yet the expected section has the text once, so a
  // repeat is recognised by its text.
  LogMsg(2, u"first message");  // a repeat of the last four: printed once
  LogMsg(3, u"caf\u00e9");
}

// Returns the section from its heading through the blank line that closes it, which is why 4 is
// added for the two line ends. Without a heading the result is empty; without a blank line it runs
// to the end of the report.
std::string ErrorLogsSection(const std::string& report) {
  size_t start = report.find("*--> Error Logs <--*\r\n");
  if (start == std::string::npos) return "";
  size_t end = report.find("\r\n\r\n", start);
  return report.substr(start, end == std::string::npos ? std::string::npos : end + 4 - start);
}

constexpr const char* kErrorLogs =
    "*--> Error Logs <--*\r\n(1) first message\r\n(2) second message: 7\r\n(3) caf\xC3\xA9\r\n"
    "\r\n";
}  // namespace

TEST(LogDeath, CrashReportPrintsTheKeptMessages) {
  // The crash log grows with each report, so its size is noted first and only what follows is
  // examined. Otherwise the search would find an older report's section.
  size_t before = TestReadCrashLog().size();
  EXPECT_EXIT(
      {
        LogForTheReport();
        ReadNull();
      },
      testing::KilledBySignal(SIGSEGV), "");
  std::string report = TestReadCrashLog().substr(before);
  EXPECT_NE(report.find("Exception: c0000005"), std::string::npos) << report;
  EXPECT_EQ(ErrorLogsSection(report), kErrorLogs) << report;

  before = TestReadCrashLog().size();
  EXPECT_EXIT(
      {
        LogForTheReport();
        ErrAssert("logged and failed", __FILE__, __LINE__);
      },
      testing::ExitedWithCode(1), "");
  report = TestReadCrashLog().substr(before);
  EXPECT_EQ(ErrorLogsSection(report), kErrorLogs) << report;
  // Out of memory: the report path takes nothing from the heap.
  before = TestReadCrashLog().size();
  // The messages are logged before the hook is set, because logging itself allocates. The failed
  // ALLOC then starts a report that has to work with the hook still active.
  EXPECT_EXIT(
      {
        LogForTheReport();
        MemSetFailHook(FailEveryAllocation);
        ALLOC(64);
      },
      testing::ExitedWithCode(1), "");
  report = TestReadCrashLog().substr(before);
  EXPECT_NE(report.find("Assertion: Out of memory"), std::string::npos) << report;
  EXPECT_EQ(ErrorLogsSection(report), kErrorLogs) << report;
}

TEST(LogDeath, MisuseIsFatal) {
  // The lambdas capture nothing and so convert to plain function pointers. The severities 4 and -1
  // are the first values outside the range 0 to 3 on either side.
  struct Case {
    void (*misuse)();
    const char* text;
  } cases[] = {
      {[] { LogMsg(4, u"x"); }, "Assertion: severity >= 0 && severity < LOG_NUM_LOGTYPES\r\n"},
      {[] { LogMsgA(-1, "x"); }, "Assertion: severity >= 0 && severity < LOG_NUM_LOGTYPES\r\n"},
      {[] { LogMsg(0, nullptr); }, "Assertion: format\r\n"},
      {[] { LOG_MSG_ONCE_A(0, nullptr); }, "Assertion: format\r\n"},
      {[] { LogQueueDestroy(nullptr); }, "Assertion: logQ\r\n"},
  };
  for (const Case& c : cases) {
    // Measured again for each case, so an earlier case's assertion text cannot satisfy a later
    // one.
    size_t before = TestReadCrashLog().size();
    EXPECT_EXIT(c.misuse(), testing::ExitedWithCode(1), "");
    std::string added = TestReadCrashLog().substr(before);
    EXPECT_NE(added.find(c.text), std::string::npos) << added;
  }
}

// Standard error gets every message as one line with its time and severity,
// from many threads at once without one line running into another.
TEST(Log, StandardErrorGetsEveryMessageAsOneWholeLine) {
  const std::string path = TestMakeDir("log_stderr") + "/err.txt";
  // Flushed first, so text still buffered goes to the old target and not into the test's file.
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  // The sink writes to the descriptor directly, so the descriptor has to be redirected. It keeps
  // the file open after the original number is closed.
  ASSERT_EQ(dup2(file, STDERR_FILENO), STDERR_FILENO);
  close(file);

  constexpr int kThreads = 8, kEach = 200;
  LogToStandardError(true);
  LogToStandardError(true);  // a second call adds no second sink
  // Logged before any thread starts, so it is certainly the first line of the file. The carriage
  // return and the line feed each become a space, hence the two spaces expected below.
  LogMsgA(2, "caf\xC3\xA9 two\r\nlines");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // The text is at most 707 characters, so the 1,024 limit does not cut it.
      for (int i = 0; i < kEach; ++i) LogMsgA(t % 4, "T%d-%d %s", t, i, std::string(700, 'x').c_str());
    });
  for (std::thread& thread : threads) thread.join();
  LogToStandardError(false);
  // Must not reach the file: its text lacks the T number pattern, so the loop below would fail on
  // it.
  LogMsgA(1, "after the sink went");

  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);

  std::ifstream in(path);
  std::string line;
  // "HH:MM:SS.mmm [n] text": the severity and the text, or false.
  auto parse = [](const std::string& l, std::string* severity, std::string* text) {
    // The prefix is 17 characters: 12 for the time, a space, 3 for the bracketed severity and
    // another space. An empty text is accepted.
    if (l.size() < 17) return false;
    for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11, 14})
      if (!isdigit(static_cast<unsigned char>(l[i]))) return false;
    if (l[2] != ':' || l[5] != ':' || l[8] != '.' || l[12] != ' ' || l[13] != '[' ||
        l[15] != ']' || l[16] != ' ')
      return false;
    *severity = l.substr(14, 1);
    *text = l.substr(17);
    return true;
  };
  std::string severity, text;
  ASSERT_TRUE(std::getline(in, line));
  ASSERT_TRUE(parse(line, &severity, &text)) << line;
  EXPECT_EQ(severity, "2");
  EXPECT_EQ(text, "caf\xC3\xA9 two  lines");
  // One flag per thread and message number. Lines of different threads arrive in no fixed order,
  // so each is ticked off instead of compared in sequence.
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kEach, false));
  const std::string xs(700, 'x');
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    ASSERT_TRUE(parse(line, &severity, &text)) << line.substr(0, 80);
    int t = -1, i = -1, used = 0;
    // %n stores how many characters were read and does not count as a conversion, so success is 2.
    // For "T3-17 " it stores 6, and the rest must be exactly 700 x's, which a line mixed with
    // another would not be.
    ASSERT_EQ(sscanf(text.c_str(), "T%d-%d %n", &t, &i, &used), 2) << text.substr(0, 80);
    ASSERT_EQ(text.substr(size_t(used)), xs) << text.substr(0, 80);
    ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kEach);
    EXPECT_EQ(severity, std::to_string(t % 4));
    EXPECT_FALSE(seen[size_t(t)][size_t(i)]) << "twice: " << t << "-" << i;
    seen[size_t(t)][size_t(i)] = true;
  }
  // With no pair seen twice and all within range, 1,600 lines mean that every message arrived
  // exactly once.
  EXPECT_EQ(lines, kThreads * kEach);
}
