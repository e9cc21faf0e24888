#include "base/os/exe/errdump/err.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/errdump/errpriv.h"
#include "base/os/exe/errdump/minidump.h"
#include "testing/testdir.h"

// Outside the anonymous namespace and unmangled: exported, so a report's trace
// names them as they stand.
volatile int g_traceSink;
extern "C" __attribute__((noinline)) void ErrTestAssertingFunction(int value) {
  ASSERT(value == 12345);
  asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
}
extern "C" __attribute__((noinline, no_sanitize("undefined"))) void ErrTestFaultingFunction() {
  int* volatile p = nullptr;
  g_traceSink = *p;
  asm volatile("" ::: "memory");
}

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string LogPath() { return TestDataDir() + "/Zentharo.log"; }
std::string DumpPath() { return TestDataDir() + "/Crash.dmp"; }
std::string ReadLog() { return ReadFile(LogPath()); }

std::string ErrTestHex(uint64_t value) {
  char text[20];
  snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(value));
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test starts without a log or a dump, so that it reads only its own report.
class ErrReportTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(LogPath());
    std::filesystem::remove(DumpPath());
  }
};
using ErrReportDeathTest = ErrReportTest;

// --- a small reader of the minidump container, for checking what we wrote

struct Dump {
  std::string bytes;
  bool ok = false;
  struct Stream {
    uint32_t type, size, rva;
  };
  std::vector<Stream> streams;

  uint32_t U32(size_t at) const {
    if (at + 4 > bytes.size()) return 0;
    uint32_t v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  uint64_t U64(size_t at) const { return U32(at) | uint64_t(U32(at + 4)) << 32; }
  const Stream* Find(uint32_t type) const {
    for (const Stream& s : streams)
      if (s.type == type) return &s;
    return nullptr;
  }
  bool InFile(uint64_t rva, uint64_t size) const { return rva + size <= bytes.size(); }
  // Whether a region of the memory list holds the bytes.
  bool MemoryHolds(const std::string& wanted) const {
    const Stream* list = Find(MD_STREAM_MEMORY_LIST);
    if (!list) return false;
    uint32_t count = U32(list->rva);
    for (uint32_t i = 0; i < count; ++i) {
      size_t at = list->rva + 4 + i * MD_MEMORY_DESCRIPTOR_SIZE;
      uint32_t size = U32(at + 8), rva = U32(at + 12);
      if (InFile(rva, size) && bytes.substr(rva, size).find(wanted) != std::string::npos)
        return true;
    }
    return false;
  }
  std::u16string String(uint32_t rva) const {
    uint32_t length = U32(rva);
    std::u16string s;
    if (!InFile(rva + 4, length)) return s;
    for (uint32_t i = 0; i < length / 2; ++i) {
      char16_t c;
      memcpy(&c, bytes.data() + rva + 4 + i * 2, 2);
      s.push_back(c);
    }
    return s;
  }
};

Dump ReadDump() {
  Dump d;
  d.bytes = ReadFile(DumpPath());
  if (d.bytes.size() < MD_HEADER_SIZE || d.U32(0) != MD_SIGNATURE ||
      (d.U32(4) & 0xFFFF) != (MD_VERSION & 0xFFFF))
    return d;
  uint32_t count = d.U32(8), directory = d.U32(12);
  if (!d.InFile(directory, uint64_t(count) * MD_DIRECTORY_ENTRY_SIZE)) return d;
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = directory + i * MD_DIRECTORY_ENTRY_SIZE;
    Dump::Stream s{d.U32(at), d.U32(at + 4), d.U32(at + 8)};
    if (!d.InFile(s.rva, s.size)) return d;
    d.streams.push_back(s);
  }
  d.ok = true;
  return d;
}

struct DumpThread {
  uint32_t id = 0;
  uint64_t stackStart = 0;
  std::string stack;
  uint64_t rsp = 0, rip = 0;
  uint32_t contextFlags = 0;
};

bool ReadThread(const Dump& d, DumpThread* thread) {
  const Dump::Stream* list = d.Find(MD_STREAM_THREAD_LIST);
  if (!list || list->size < 4 + MD_THREAD_SIZE || d.U32(list->rva) != 1) return false;
  size_t t = list->rva + 4;
  thread->id = d.U32(t);
  thread->stackStart = d.U64(t + 24);
  uint32_t stackSize = d.U32(t + 32), stackRva = d.U32(t + 36);
  uint32_t contextSize = d.U32(t + 40), contextRva = d.U32(t + 44);
  if (contextSize != MD_CONTEXT_AMD64_SIZE || !d.InFile(contextRva, contextSize) ||
      !d.InFile(stackRva, stackSize))
    return false;
  thread->stack = d.bytes.substr(stackRva, stackSize);
  thread->rsp = d.U64(contextRva + MD_CONTEXT_OFFSET_RSP);
  thread->rip = d.U64(contextRva + MD_CONTEXT_OFFSET_RIP);
  thread->contextFlags = d.U32(contextRva + MD_CONTEXT_OFFSET_FLAGS);
  return true;
}

// The GNU build id note of this test program, found in its file.
std::string OwnBuildId() {
  std::string file = ReadFile("/proc/self/exe");
  const char header[] = {4, 0, 0, 0, 20, 0, 0, 0, 3, 0, 0, 0, 'G', 'N', 'U', 0};
  size_t at = file.find(std::string(header, sizeof(header)));
  return at == std::string::npos ? "none" : file.substr(at + sizeof(header), 20);
}

// --- helpers that fault on purpose

// Null reads and divisions by zero are the point here, not findings. The
// volatile pointer and the sink keep the optimiser from removing them.
volatile int g_sink;

__attribute__((noinline, no_sanitize("undefined"))) void ReadNull() {
  int* volatile p = nullptr;
  g_sink = *p;
}

__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
  volatile int zero = 0;
  volatile int one = 1;
  g_sink = one / zero;
}

// Faults with rbx pointing at a known buffer, for the register neighbourhoods.
__attribute__((noinline)) void FaultWithRbx(const void* buffer) {
  asm volatile(
      "movq %0, %%rbx\n\t"
      "xorl %%eax, %%eax\n\t"
      "movq (%%rax), %%rax\n\t"
      :
      : "r"(buffer)
      : "rax", "rbx", "memory");
}

void WriteReadOnly() {
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int Recurse(int depth) {
  volatile char pad[1024];
  pad[0] = char(depth);
  if (depth < 0) return 0;  // never: the recursion ends in the stack guard
  return Recurse(depth + 1) + pad[0];
}

// --- a fake log walker

const char16_t* const kFakeLog[] = {u"alpha", u"beta",  u"alpha", u"",           u"gamma", u"delta",
                                    u"eps",   u"alpha", u"beta",  u"line\nbreak", u"eps"};

void FakeWalker(ErrLogEmit emit, void* ctx) {
  unsigned severity = 0;
  for (const char16_t* text : kFakeLog) emit(ctx, severity++, text);
}

void AddOuter(void*) { ErrAddSection("Outer", "outer text"); }
void AddInner(void* text) { ErrAddSection("Inner", static_cast<const char*>(text)); }
void NeverCalled(void*) { ErrAddSection("Popped", "must not appear"); }

}  // namespace

// --- the report text

TEST(ErrPrintf, LoneLineFeedsBecomeBlanks) {
  ErrReport* report = ErrReportCreate();
  ASSERT_NE(report, nullptr);
  ErrPrintf(report, "a\nb\r\nc%s", "\n\nd");
  ErrPrintf(report, "\n");
  EXPECT_STREQ(report->text, "a b\r\nc  d ");
  EXPECT_EQ(report->length, strlen(report->text));
  ErrReportRelease(report);
}

TEST(ErrPrintf, TextIsCutAtCapacityAndStaysTerminated) {
  ErrReport* report = ErrReportCreate();
  ASSERT_NE(report, nullptr);
  std::string line(1000, 'x');
  for (int i = 0; i < 600; ++i) ErrPrintf(report, "%s", line.c_str());
  EXPECT_EQ(report->length, ERR_REPORT_CAPACITY - 1);
  EXPECT_EQ(report->text[ERR_REPORT_CAPACITY - 1], 0);
  EXPECT_EQ(report->text[ERR_REPORT_CAPACITY], 0);
  ErrPrintf(report, "more");
  EXPECT_EQ(report->length, ERR_REPORT_CAPACITY - 1);
  ErrReportRelease(report);
}

// --- the assertion report

TEST_F(ErrReportDeathTest, AssertionReportHasEverySectionAndADump) {
  EXPECT_EXIT(
      {
        ErrAddSection("Game Context", "map 7");
        volatile char marker[32];
        for (int i = 0; i < 32; ++i) marker[i] = char(0xA0 + i);
        // A heap object that only a stack word points at, placed across a
        // 256-byte boundary (where an allocator may well put it).
        char* block = static_cast<char*>(aligned_alloc(256, 512));
        char* heap = block + 256 - 16;
        for (int i = 0; i < 48; ++i) heap[i] = char(0x30 + i);
        char* volatile pointer = heap;
        ASSERT(marker[0] == 0 && pointer);
      },
      testing::ExitedWithCode(1), "");
  std::string log = ReadLog();
  // The kind, expression, file and line, then the sections in order.
  const char* expected[] = {"*--> Crash <--*\r\nAssertion: marker[0] == 0 && pointer\r\n",
                            "base/os/exe/errdump/err_test.cpp(",
                            "App: os_test\r\nBaseAddr: ",
                            "\r\nProgramId: 1\r\nBuild: 37116\r\nWhen: ",
                            "\r\nFlags: 0\r\n\r\n",
                            "Machine: ",
                            " MHz, features ",
                            "\r\nMemory: ",
                            "\r\nDisplay: vendor 0",
                            "\r\nSound: ",
                            "*--> System <--*\r\nName: ",
                            "\r\nIpAddr: ",
                            "\r\nProcessors: ",
                            "\r\nOSVersion: ",
                            " (64 bit)\r\n\r\n",
                            "*--> Thread 0x",
                            "rax=",
                            "rip=",
                            "cs=",
                            "*--> Code <--*\r\n",
                            "*--> Trace <--*\r\n",
                            "*--> Stack <--*\r\n",
                            "*--> Error Logs <--*\r\n",
                            "*--> Game Context <--*\r\nmap 7\r\n"};
  size_t at = 0;
  for (const char* part : expected) {
    size_t found = log.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing \"" << part << "\" in\n" << log;
    at = found + strlen(part);
  }

  Dump dump = ReadDump();
  ASSERT_TRUE(dump.ok);
  EXPECT_NE(dump.Find(MD_STREAM_SYSTEM_INFO), nullptr);
  EXPECT_NE(dump.Find(MD_STREAM_MODULE_LIST), nullptr);
  EXPECT_EQ(dump.Find(MD_STREAM_EXCEPTION), nullptr);  // an assertion has no exception
  DumpThread thread;
  ASSERT_TRUE(ReadThread(dump, &thread));
  EXPECT_NE(thread.id, 0u);
  EXPECT_EQ(thread.contextFlags & MD_CONTEXT_INTEGER, MD_CONTEXT_INTEGER);
  // The stack memory covers the caller's stack pointer and holds the marker.
  EXPECT_GE(thread.rsp, thread.stackStart);
  EXPECT_LT(thread.rsp, thread.stackStart + thread.stack.size());
  std::string marker;
  for (int i = 0; i < 32; ++i) marker.push_back(char(0xA0 + i));
  EXPECT_TRUE(Contains(thread.stack, marker));
  // Memory the stack points at is in the dump too.
  EXPECT_EQ(dump.U64(24), MD_TYPE_WITH_INDIRECTLY_REFERENCED_MEMORY);
  std::string heap;
  for (int i = 0; i < 48; ++i) heap.push_back(char(0x30 + i));
  EXPECT_TRUE(dump.MemoryHolds(heap));
  EXPECT_TRUE(dump.MemoryHolds(marker));
}

// Register values at the top of the address space point at nothing to keep:
// the walk over the blocks after them ends there instead of wrapping around to
// address 0.
TEST(ErrMinidump, ValuesAtTheTopOfTheAddressSpaceEndTheBlockWalk) {
  ErrCpuContext context;
  ErrCaptureContext(&context);
  context.rax = UINT64_MAX - 248;
  context.rbx = UINT64_MAX - 127;
  context.rcx = UINT64_MAX;
  std::string path = TestDataDir() + "/top.dmp";
  ASSERT_TRUE(ErrWriteMinidump(path.c_str(), context, nullptr));
  EXPECT_GT(std::filesystem::file_size(path), 0u);
  std::filesystem::remove(path);
}

// The Trace section of the report in `log`: its lines.
std::string TraceOf(const std::string& log) {
  size_t start = log.find("*--> Trace <--*\r\n");
  if (start == std::string::npos) return "";
  start += strlen("*--> Trace <--*\r\n");
  size_t end = log.find("*--> Stack <--*", start);
  return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The trace's lines, each checked for its form: "Pc:%p Fr:%p Rt:%p Arg:" and
// four words, Rt the next line's Pc (0 after the last), then the module.
std::vector<std::string> TraceLines(const std::string& trace) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < trace.size();) {
    size_t end = trace.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    lines.push_back(trace.substr(at, end - at));
    at = end + 2;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    EXPECT_EQ(l.substr(0, 3), "Pc:") << l;
    EXPECT_EQ(l.substr(19, 4), " Fr:") << l;
    EXPECT_EQ(l.substr(39, 4), " Rt:") << l;
    EXPECT_EQ(l.substr(59, 5), " Arg:") << l;
    std::string next = i + 1 < lines.size() ? lines[i + 1].substr(3, 16) : std::string(16, '0');
    EXPECT_EQ(l.substr(43, 16), next) << l;
  }
  return lines;
}

TEST_F(ErrReportDeathTest, AnAssertionsTraceStartsAtTheAssertingFunction) {
  EXPECT_EXIT(ErrTestAssertingFunction(1), testing::ExitedWithCode(1), "");
  std::vector<std::string> lines = TraceLines(TraceOf(ReadLog()));
  // The asserting function first (the report's own frames are left out), then
  // its callers.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find("os_test+0x"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" ErrTestAssertingFunction+0x"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("AnAssertionsTraceStartsAtTheAssertingFunction"), std::string::npos)
      << lines[1];
}

TEST_F(ErrReportDeathTest, AFaultsTraceStartsAtTheFaultingFunction) {
  EXPECT_EXIT(ErrTestFaultingFunction(), testing::KilledBySignal(SIGSEGV), "");
  std::vector<std::string> lines = TraceLines(TraceOf(ReadLog()));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" ErrTestFaultingFunction+0x"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("AFaultsTraceStartsAtTheFaultingFunction"), std::string::npos)
      << lines[1];
}

TEST_F(ErrReportDeathTest, ASignalSentByAProcessNamesTheSenderAndNoAddress) {
  EXPECT_EXIT(
      {
        kill(getpid(), SIGSEGV);
        for (;;) pause();
      },
      testing::KilledBySignal(SIGSEGV), "");
  std::string log = ReadLog();
  EXPECT_TRUE(Contains(log, "*--> Crash <--*\r\nException: c0000005 \r\nSignal 11 sent by process "))
      << log.substr(0, 400);
  EXPECT_FALSE(Contains(log, "could not be")) << log.substr(0, 400);
}

TEST_F(ErrReportDeathTest, AssertionWithoutSourceNamesTheErrorModule) {
  // The log is appended to; an older dump is replaced.
  std::ofstream(LogPath(), std::ios::binary) << "earlier report\r\n";
  std::ofstream(DumpPath(), std::ios::binary) << std::string(2 << 20, 'z');
  EXPECT_EXIT(ErrAssert("x", nullptr, 12), testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadLog().rfind("earlier report\r\n*--> Crash <--*\r\nAssertion: x\r\n"
                            "base/os/exe/errdump/err.cpp(12)\r\n",
                            0),
            0u);
  Dump dump = ReadDump();
  EXPECT_TRUE(dump.ok);
  EXPECT_LT(dump.bytes.size(), size_t(2 << 20));
}

TEST_F(ErrReportDeathTest, ReportIsCutAtCapacityAndTerminated) {
  EXPECT_EXIT(
      {
        std::string big(600000, 'b');
        ErrAddSection("Big", big.c_str());
        ErrAssert("cut", "cut.cpp", 1);
      },
      testing::ExitedWithCode(1), "");
  std::string log = ReadLog();
  EXPECT_EQ(log.size(), ERR_REPORT_CAPACITY);
  EXPECT_EQ(log.find('\0'), std::string::npos);
  EXPECT_EQ(log.back(), 'b');
}

TEST_F(ErrReportDeathTest, ErrorLogsSkipRepeatsOfTheLastFourAndEmptyTexts) {
  EXPECT_EXIT(
      {
        ErrSetLogWalker(FakeWalker);
        ErrAssert("logs", "logs.cpp", 3);
      },
      testing::ExitedWithCode(1), "");
  std::string log = ReadLog();
  size_t start = log.find("*--> Error Logs <--*\r\n");
  ASSERT_NE(start, std::string::npos) << log;
  size_t end = log.find("\r\n\r\n", start);
  ASSERT_NE(end, std::string::npos);
  // "alpha" (2) repeats one of the last four; the empty text is never printed.
  // eps (6) takes the first slot (alpha), so alpha (7) is printed again and takes
  // beta's slot, so beta (8) is printed again too; eps (10) is still remembered.
  EXPECT_EQ(log.substr(start, end + 4 - start),
            "*--> Error Logs <--*\r\n(0) alpha\r\n(1) beta\r\n(4) gamma\r\n(5) delta\r\n"
            "(6) eps\r\n(7) alpha\r\n(8) beta\r\n(9) line break\r\n\r\n");
}

// --- the exception path

TEST_F(ErrReportDeathTest, NullReadReportsTheMemoryLineAndAnExceptionDump) {
  EXPECT_EXIT(ReadNull(), testing::KilledBySignal(SIGSEGV), "");
  std::string log = ReadLog();
  EXPECT_TRUE(Contains(log, "*--> Crash <--*\r\nException: c0000005 \r\n"
                            "Memory at address 00000000 could not be read\r\n"))
      << log;
  EXPECT_TRUE(Contains(log, "*--> System <--*\r\n"));
  EXPECT_TRUE(Contains(log, "\r\nMemory: "));
  EXPECT_TRUE(Contains(log, "*--> Stack <--*\r\n"));

  Dump dump = ReadDump();
  ASSERT_TRUE(dump.ok);
  const Dump::Stream* exception = dump.Find(MD_STREAM_EXCEPTION);
  ASSERT_NE(exception, nullptr);
  ASSERT_EQ(exception->size, MD_EXCEPTION_STREAM_SIZE);
  DumpThread thread;
  ASSERT_TRUE(ReadThread(dump, &thread));
  // Code, flags and address as Linux dumps give them (signal, si_code, fault
  // address); the report's exception code, the access and the address follow.
  EXPECT_EQ(dump.U32(exception->rva), thread.id);
  EXPECT_EQ(dump.U32(exception->rva + 8), uint32_t(SIGSEGV));
  EXPECT_EQ(dump.U32(exception->rva + 12), uint32_t(SEGV_MAPERR));
  EXPECT_EQ(dump.U64(exception->rva + 24), 0u);
  EXPECT_EQ(dump.U32(exception->rva + 32), 3u);
  EXPECT_EQ(dump.U64(exception->rva + 40), 0xC0000005u);
  EXPECT_EQ(dump.U64(exception->rva + 48), 0u);  // read
  EXPECT_EQ(dump.U64(exception->rva + 56), 0u);  // at address 0
  EXPECT_EQ(dump.U32(exception->rva + 160), MD_CONTEXT_AMD64_SIZE);
  EXPECT_NE(thread.rip, 0u);
  EXPECT_FALSE(thread.stack.empty());

  // The module list names this test program, with its build id.
  const Dump::Stream* modules = dump.Find(MD_STREAM_MODULE_LIST);
  ASSERT_NE(modules, nullptr);
  uint32_t count = dump.U32(modules->rva);
  ASSERT_EQ(modules->size, 4 + count * MD_MODULE_SIZE);
  std::string buildId;
  for (uint32_t i = 0; i < count; ++i) {
    size_t module = modules->rva + 4 + i * MD_MODULE_SIZE;
    std::u16string name = dump.String(dump.U32(module + 20));
    if (name.size() < 8 || name.substr(name.size() - 8) != u"/os_test") continue;
    uint32_t cvSize = dump.U32(module + 76), cvRva = dump.U32(module + 80);
    ASSERT_TRUE(cvSize > 4 && dump.InFile(cvRva, cvSize));
    EXPECT_EQ(dump.U32(cvRva), MD_CV_SIGNATURE_ELF_BUILD_ID);
    buildId = dump.bytes.substr(cvRva + 4, cvSize - 4);
  }
  EXPECT_EQ(buildId, OwnBuildId());

  const Dump::Stream* misc = dump.Find(MD_STREAM_MISC_INFO);
  ASSERT_NE(misc, nullptr);
  EXPECT_EQ(dump.U32(misc->rva), MD_MISC_INFO_SIZE);
  EXPECT_NE(dump.U32(misc->rva + 8), 0u);  // the child's process id
}

TEST_F(ErrReportDeathTest, WriteFaultSaysWritten) {
  EXPECT_EXIT(WriteReadOnly(), testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(Contains(ReadLog(), " could not be written\r\n")) << ReadLog();
}

TEST_F(ErrReportDeathTest, RegisterNeighbourhoodsAreDumped) {
  alignas(16) static const uint32_t buffer[16] = {0x11223344, 0x55667788, 0x99aabbcc, 0xddeeff00,
                                                 0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10};
  EXPECT_EXIT(FaultWithRbx(buffer), testing::KilledBySignal(SIGSEGV), "");
  // The child runs at its own load address: read the address from the line.
  std::string log = ReadLog();
  size_t at = log.find("rbx +0 ");
  ASSERT_NE(at, std::string::npos) << log;
  std::string address = log.substr(at + 7, 16);
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
  EXPECT_EQ(log.substr(at + 23, 47), "  11223344 55667788 99aabbcc ddeeff00 \r\nrbx+16 ");
  EXPECT_EQ(log.substr(at + 70, 16), ErrTestHex(std::stoull(address, nullptr, 16) + 16));
  EXPECT_EQ(log.substr(at + 86, 40), "  01020304 05060708 090a0b0c 0d0e0f10 \r\n");
  EXPECT_TRUE(Contains(log, "rbx-16 "));
  // rax is 0: its neighbourhood is unreadable and skipped line by line.
  EXPECT_FALSE(Contains(log, "rax +0 "));
}

TEST_F(ErrReportDeathTest, SignalsMapToExceptionCodes) {
  struct Case {
    const char* name;
    void (*fault)();
    int signal;
    const char* line;
  };
  const Case cases[] = {
      {"divide", [] { DivideByZero(); }, SIGFPE, "Exception: c0000094 \r\n"},
      {"illegal", [] { asm volatile("ud2"); }, SIGILL, "Exception: c000001d \r\n"},
      {"abort", [] { abort(); }, SIGABRT, "Exception: 40000015 \r\n"},
      {"overflow", [] { Recurse(0); }, SIGSEGV, "Exception: c00000fd \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(LogPath());
    EXPECT_EXIT(c.fault(), testing::KilledBySignal(c.signal), "");
    std::string log = ReadLog();
    EXPECT_TRUE(Contains(log, c.line)) << log.substr(0, 200);
    EXPECT_FALSE(Contains(log, "Memory at address"));
  }
}

TEST(ErrSignalStack, ThreadInstallsAndReleasesItsOwn) {
  std::thread thread([] {
    stack_t before{};
    sigaltstack(nullptr, &before);
    ErrInstallThreadSignalStack();
    stack_t mine{};
    sigaltstack(nullptr, &mine);
    EXPECT_EQ(mine.ss_size, ERR_SIGNAL_STACK_BYTES);
    EXPECT_NE(mine.ss_sp, before.ss_sp);
    ErrReleaseThreadSignalStack();
    stack_t after{};
    sigaltstack(nullptr, &after);
    // The stack that was there before (if any) is back.
    EXPECT_EQ(after.ss_flags & SS_DISABLE, before.ss_flags & SS_DISABLE);
    if (!(before.ss_flags & SS_DISABLE)) {
      EXPECT_EQ(after.ss_sp, before.ss_sp);
    }
  });
  thread.join();
}

TEST_F(ErrReportDeathTest, StackOverflowOnAThreadIsReported) {
  EXPECT_EXIT(
      {
        std::thread thread([] {
          ErrInstallThreadSignalStack();
          Recurse(0);
        });
        thread.join();
      },
      testing::KilledBySignal(SIGSEGV), "");
  std::string log = ReadLog();
  EXPECT_TRUE(Contains(log, "Exception: c00000fd \r\n")) << log.substr(0, 300);
  // No register neighbourhoods for a stack overflow.
  EXPECT_FALSE(Contains(log, "rsp+16 "));
  EXPECT_FALSE(Contains(log, "rax +0 "));
}

TEST_F(ErrReportDeathTest, HooksRunInnermostFirstOnTheFaultPath) {
  EXPECT_EXIT(
      {
        ErrPushReportHook(NeverCalled, nullptr);
        ErrPopReportHook();
        ErrReportHookScope outer(AddOuter, nullptr);
        ErrReportHookScope inner(AddInner, const_cast<char*>("inner text"));
        ReadNull();
      },
      testing::KilledBySignal(SIGSEGV), "");
  std::string log = ReadLog();
  size_t inner = log.find("*--> Inner <--*\r\ninner text\r\n");
  size_t outer = log.find("*--> Outer <--*\r\nouter text\r\n");
  ASSERT_NE(inner, std::string::npos) << log;
  ASSERT_NE(outer, std::string::npos);
  EXPECT_LT(inner, outer);
  EXPECT_FALSE(Contains(log, "Popped"));
}

TEST_F(ErrReportDeathTest, BreakpointResumesWithoutReport) {
  EXPECT_EXIT(
      {
        asm volatile("int3");
        _exit(7);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  EXPECT_FALSE(std::filesystem::exists(DumpPath()));
}

TEST_F(ErrReportDeathTest, EnvironmentTurnsTheHandlerOff) {
  // The variable is read by the static set-up of the re-run test program.
  setenv(ERR_ENV_NO_FAULT_HANDLER, "1", 1);
  // Without our handler the sanitizer's (or the system's) default takes over.
  EXPECT_EXIT(ReadNull(), [](int) { return true; }, "");
  unsetenv(ERR_ENV_NO_FAULT_HANDLER);
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST(ErrExceptionCode, FixedTable) {
  EXPECT_EQ(ErrExceptionCodeFromSignal(SIGSEGV, SEGV_MAPERR), 0xC0000005u);
  EXPECT_EQ(ErrExceptionCodeFromSignal(SIGBUS, BUS_ADRERR), 0xC0000006u);
  EXPECT_EQ(ErrExceptionCodeFromSignal(SIGILL, ILL_ILLOPN), 0xC000001Du);
  EXPECT_EQ(ErrExceptionCodeFromSignal(SIGFPE, FPE_INTDIV), 0xC0000094u);
  EXPECT_EQ(ErrExceptionCodeFromSignal(SIGFPE, FPE_FLTDIV), 0xC000008Eu);
  EXPECT_EQ(ErrExceptionCodeFromSignal(SIGABRT, SI_USER), 0x40000015u);
  EXPECT_EQ(ErrExceptionCodeFromSignal(SIGTRAP, SI_KERNEL), 0x80000003u);
}
