// The crash report: its text, the assertion and exception reports, the System,
// thread, Error Logs and extra sections, and the log file. Nothing here uses the
// heap or takes a lock, so the same code serves the fault handler.
#include "base/os/exe/errdump/err.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/os/datadir.h"
#include "base/os/ostime.h"
#include "base/os/exe/errdump/errdialog.h"
#include "base/os/exe/errdump/errfmt.h"
#include "base/os/exe/errdump/errpriv.h"
#include "base/os/ossysinfo.h"
#include "base/os/oswindow.h"
#include "base/rtl/prop.h"

namespace {

// The error module's own source path, printed when an assertion names none.
constexpr const char* kOwnSource = "base/os/exe/errdump/err.cpp";

// --- reading memory without faulting

// Fallback when the kernel refuses process_vm_readv (some sandboxes): a write
// of the bytes into a pipe fails with EFAULT instead of faulting.
bool ReadViaPipe(uintptr_t address, void* out, size_t bytes) {
  int fds[2];
  // Non-blocking, so that a full or empty pipe gives an error instead of hanging the report.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  bool ok = true;
  char* dst = static_cast<char*>(out);
  while (ok && bytes) {
    // Each chunk is read back before the next is written, so the pipe holds at most 4096 bytes at
    // a time.
    size_t chunk = bytes < 4096 ? bytes : 4096;
    ssize_t n = write(fds[1], reinterpret_cast<const void*>(address), chunk);
    if (n <= 0 || read(fds[0], dst, size_t(n)) != n) ok = false;
    // A write may take less than the chunk; the next round then starts at the first byte not
    // taken.
    if (n > 0) {
      address += size_t(n);
      dst += n;
      bytes -= size_t(n);
    }
  }
  close(fds[0]);
  close(fds[1]);
  return ok;
}

// The region must not cross a page boundary that splits readable from not:
// process_vm_readv never transfers part of one element.
bool ReadOnce(uintptr_t address, void* out, size_t bytes) {
  // Once the system call has been refused, later reads go straight to the pipe. Threads that race
  // here at worst try the call once more, so relaxed order is enough.
  static std::atomic<bool> s_usePipe{false};
  if (!s_usePipe.load(std::memory_order_relaxed)) {
    iovec local{out, bytes};
    iovec remote{reinterpret_cast<void*>(address), bytes};
    long n = syscall(SYS_process_vm_readv, long(getpid()), &local, 1L, &remote, 1L, 0L);
    if (n == long(bytes)) return true;
    // Only ENOSYS and EPERM mean that the call itself is refused. Another error, such as EFAULT,
    // or a short count is an answer about the address, and the pipe would not change it.
    if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return false;
    s_usePipe.store(true, std::memory_order_relaxed);
  }
  return ReadViaPipe(address, out, bytes);
}

// The unit in which reads are split, so that one chunk stays within one page. The masks below need
// it to be a power of two.
constexpr uintptr_t kPage = 4096;

// --- extra sections, kept in mapped memory

std::atomic<char*> s_sections{nullptr};
// Bytes claimed by ErrAddSection, which may exceed the area: text past the end is dropped but
// still counted, so a reader must clamp this value.
std::atomic<size_t> s_sectionBytes{0};

// Maps the area on first use, without the heap or a lock. Two threads may both map one; the
// compare-exchange lets a single pointer in, and the loser unmaps its own and returns the
// winner's, which the failed exchange left in `expected`. The published area is kept for the rest
// of the process. Null when mapping fails.
char* SectionArea() {
  char* area = s_sections.load(std::memory_order_acquire);
  if (area) return area;
  void* mapped = mmap(nullptr, ERR_REPORT_CAPACITY, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* expected = nullptr;
  if (!s_sections.compare_exchange_strong(expected, static_cast<char*>(mapped))) {
    munmap(mapped, ERR_REPORT_CAPACITY);
    return expected;
  }
  return static_cast<char*>(mapped);
}

// --- before-report hooks

struct HookEntry {
  // A callback and the context pointer handed back to it; a null callback is skipped when the
  // hooks run.
  ErrReportHook hook;
  void* context;
};
// A stack for each thread, so a report runs the hooks of the thread that calls ErrRunReportHooks
// and needs no lock to read them.
thread_local HookEntry t_hooks[ERR_MAX_REPORT_HOOKS];
thread_local unsigned t_hookCount = 0;

// --- the log walker

std::atomic<ErrLogWalker> s_logWalker{nullptr};

// --- a fallback report context when the system has no memory to map

char s_reserve[sizeof(ErrReport)];
// Claimed with an exchange, so one report at a time can hold the reserve; ErrReportRelease gives
// it back.
std::atomic<bool> s_reserveUsed{false};

// --- report pieces

void Heading(ErrReport* report, const char* title) { ErrPrintf(report, "*--> %s <--*\r\n", title); }

// Appends the printable form of 16 dump bytes: 32..126 as they are, others ".".
void PrintableText(ErrReport* report, const uint8_t* bytes) {
  // Without room for all 16 characters and the terminator, nothing is added.
  if (report->length + 16 > ERR_REPORT_CAPACITY - 1) return;
  char* out = report->text + report->length;
  for (int i = 0; i < 16; ++i) out[i] = bytes[i] >= 32 && bytes[i] <= 126 ? char(bytes[i]) : '.';
  report->length += 16;
  report->text[report->length] = 0;
}

// Builds a little-endian word byte by byte, so the pointer needs no alignment: bytes 01 02 03 04
// give 0x04030201.
uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Local time as month/day/year hour:minute:second, from the offset the static
// set-up took (the C library's time-zone code locks).
void LocalTime(int* month, int* day, int* year, int* hour, int* minute, int* second) {
  int64_t t = int64_t(time(nullptr)) + ErrGetProcessInfo().utcOffsetSeconds;
  // Rounds down for times before 1970 as well, which keeps the seconds in 0..86399: t = -1 gives
  // day -1 and second 86399, that is 23:59:59.
  int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  int64_t secs = t - days * 86400;
  *hour = int(secs / 3600);
  *minute = int(secs / 60 % 60);
  *second = int(secs % 60);
  int64_t civilYear;
  unsigned civilMonth, civilDay;
  OsCivilFromDays(days, &civilYear, &civilMonth, &civilDay);
  *year = int(civilYear);
  *month = int(civilMonth);
  *day = int(civilDay);
}

// The machine's IPv4 addresses, dotted, separated by blanks, at most 256
// characters; loopback only when there is nothing else. No name lookup.
void IpAddresses(char* out, size_t capacity) {
  // Set first, so that a failure below leaves an empty string.
  out[0] = 0;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Bounds the list: ifc_len tells the kernel how much room there is, so at most 64 entries come
  // back.
  ifreq requests[64];
  ifconf conf{};
  conf.ifc_len = sizeof(requests);
  conf.ifc_req = requests;
  if (ioctl(fd, SIOCGIFCONF, &conf) == 0) {
    int count = conf.ifc_len / int(sizeof(ifreq));
    // The first pass skips 127.x.x.x. The second, which accepts it, runs only when the first wrote
    // nothing.
    for (int pass = 0; pass < 2 && !out[0]; ++pass) {
      size_t used = 0;
      for (int i = 0; i < count; ++i) {
        if (requests[i].ifr_addr.sa_family != AF_INET) continue;
        sockaddr_in address;
        memcpy(&address, &requests[i].ifr_addr, sizeof(address));
        const auto* b = reinterpret_cast<const uint8_t*>(&address.sin_addr.s_addr);
        if (pass == 0 && b[0] == 127) continue;
        char dotted[20];
        size_t n = ErrFormat(dotted, sizeof(dotted), "%s%u.%u.%u.%u", used ? " " : "", b[0], b[1],
                             b[2], b[3]);
        // The 1 is for the terminator. An address that does not fit ends the list, so none is cut
        // into a different one.
        if (used + n + 1 > capacity) break;
        memcpy(out + used, dotted, n + 1);
        used += n;
      }
    }
  }
  close(fd);
}


// The Error Logs section: the last four texts written are remembered as their
// places in the report, and a message whose text reads the same is skipped.
struct LogSection {
  // The slots hold offsets into the report's text, which stay valid because the report only grows
  // while the section is written. They form a ring: `next` is the slot to overwrite, the oldest
  // one once four are in use.
  ErrReport* report;
  struct {
    uint32_t start;
    uint32_t length;
  } slots[4];
  unsigned slotsUsed;
  unsigned next;
};

// Whether `text`, as ErrPrintf would write it after a blank, equals the bytes
// already written at [start, start + length).
bool WrittenAs(const ErrReport* report, uint32_t start, uint32_t length, const wchar* text) {
  uint32_t at = 0;
  // The text follows the blank of "(%u) ", so a leading line feed must compare as it was stored.
  char previous = ' ';
  bool equal = true;
  ErrForEachUtf8Byte(text, [&](char c) {
    // Mirrors the line feed rule in ErrPrintfV. The two must change together, or a repeated
    // message with a bare line feed would no longer be recognised.
    if (c == '\n' && previous != '\r') c = ' ';
    previous = c;
    if (at >= length || report->text[start + at] != c) {
      equal = false;
      return false;
    }
    ++at;
    return true;
  });
  // The length check refuses a text that is only the beginning of the one already written.
  return equal && at == length;
}

// Called by the log walker for each message, with the LogSection as context. Empty messages are
// dropped. A repeat is dropped without renewing its slot, so A B C D E A prints A twice: E has
// taken the slot of the first A.
void EmitLogMessage(void* ctx, unsigned severity, const wchar* text) {
  auto* section = static_cast<LogSection*>(ctx);
  if (!text || !text[0]) return;
  ErrReport* report = section->report;
  for (unsigned i = 0; i < section->slotsUsed; ++i)
    if (WrittenAs(report, section->slots[i].start, section->slots[i].length, text)) return;
  ErrPrintf(report, "(%u) ", severity);
  // Taken after the severity, so the same text with a different severity also counts as a repeat.
  uint32_t start = report->length;
  ErrPrintf(report, "%S", text);
  uint32_t length = report->length - start;
  ErrPrintf(report, "\r\n");
  section->slots[section->next] = {start, length};
  section->next = (section->next + 1) % 4;
  if (section->slotsUsed < 4) ++section->slotsUsed;
}

// The heading and the closing blank line are written even when no walker is set, which gives an
// empty section.
void WriteErrorLogs(ErrReport* report) {
  Heading(report, "Error Logs");
  if (ErrLogWalker walker = s_logWalker.load(std::memory_order_acquire)) {
    LogSection section{};
    section.report = report;
    walker(EmitLogMessage, &section);
  }
  ErrPrintf(report, "\r\n");
}

void WriteExtraSections(ErrReport* report) {
  const char* area = s_sections.load(std::memory_order_acquire);
  if (!area) return;
  size_t bytes = s_sectionBytes.load(std::memory_order_acquire);
  // The counter goes on growing after the area is full, so it can exceed the bytes that were
  // stored.
  if (bytes > ERR_REPORT_CAPACITY) bytes = ERR_REPORT_CAPACITY;
  // Leaves text[ERR_REPORT_CAPACITY] for the terminator. A nearly full report takes just the
  // beginning of the sections.
  size_t room = ERR_REPORT_CAPACITY - report->length;
  size_t take = bytes < room ? bytes : room;
  memcpy(report->text + report->length, area, take);
  report->length += uint32_t(take);
  report->text[report->length] = 0;
}


// Writes the report to the log file, offers it to the player through the
// reporter process (when there is a display and configured mail) and writes the
// minidump beside the log.
void ReportFinish(ErrReport* report, const ErrCpuContext& context, const ErrFault* fault,
                  const char* kind, const char* sourceFile, int line) {
  // The log comes first: should the dialog or the minidump fail, the text has already been handed
  // to the file.
  ErrReportAppendToLog(report);
  const ErrProcessInfo& info = ErrGetProcessInfo();
  ErrReportDialog(info.exeName ? info.exeName : "", kind, sourceFile, unsigned(line),
                  ERR_REPORT_CAPACITY, report->text);
  char dumpPath[4200];
  ErrFormat(dumpPath, sizeof(dumpPath), "%s/Crash.dmp", DataDirGetOs());
  ErrWriteMinidump(dumpPath, context, fault);
}

// Unused in the fuzz build, whose assertions abort without a report.
[[maybe_unused]] thread_local bool t_inAssertReport = false;

// The snapshot of a report's own thread: large, so kept out of the signal stack.
thread_local ErrThreadSnapshot t_snapshot;

// One 16-byte line. The words are little-endian numbers while the characters keep memory order, so
// the bytes "ABCD" show as 44434241 and then ABCD.
void DumpLine(ErrReport* report, uintptr_t address, const uint8_t* bytes) {
  ErrPrintf(report, "%p  %08x %08x %08x %08x ", reinterpret_cast<void*>(address), Word(bytes),
            Word(bytes + 4), Word(bytes + 8), Word(bytes + 12));
  PrintableText(report, bytes);
  ErrPrintf(report, "\r\n");
}

// The order must match the values in AroundValue: the index also selects the register's memory in
// the snapshot.
const char* const kAroundNames[ERR_SNAPSHOT_REGISTERS] = {"rax", "rbx", "rcx",
                                                          "rdx", "rsi", "rdi"};
uint64_t AroundValue(const ErrCpuContext& c, unsigned r) {
  const uint64_t values[ERR_SNAPSHOT_REGISTERS] = {c.rax, c.rbx, c.rcx, c.rdx, c.rsi, c.rdi};
  return values[r];
}

}  // namespace

// Copies what the thread's section needs: registers, frames, stack, and the memory around the
// registers and the code. ErrWriteThread then formats from this copy and does not touch the
// thread's memory again. Each read goes through the non-faulting readers, so a wild register costs
// some lines of the dump and not the report.
void ErrSnapshotTake(ErrThreadSnapshot* s, const ErrCpuContext& context, bool registerMemory,
                     uintptr_t stackHigh) {
  s->context = context;
  // Walked from here: the frames above the context's own (the report's or the
  // signal handler's, the signal trampoline) are left out by the writer.
  s->frameCount = ErrStackWalk(s->frames, ERR_SNAPSHOT_FRAMES);

  uintptr_t sp = uintptr_t(context.rsp);
  size_t want = ERR_SNAPSHOT_STACK;
  // Stops the copy at the top of the stack when that is known. A stackHigh of 0, or one not above
  // sp, leaves the full size, and the prefix read then ends at the first page it cannot read.
  if (stackHigh > sp && stackHigh - sp < want) want = size_t(stackHigh - sp);
  s->stackBytes = unsigned(ErrReadMemoryPrefix(sp, s->stack, want));

  s->registerMemory = registerMemory;
  for (unsigned r = 0; r < ERR_SNAPSHOT_REGISTERS; ++r) {
    s->aroundLines[r] = 0;
    if (!registerMemory) continue;
    // Rounds down to a multiple of 4 and starts 32 bytes earlier: 0x1007 becomes 0x1004, and the
    // dump begins at 0xFE4.
    uintptr_t base = (uintptr_t(AroundValue(context, r)) & ~uintptr_t(3)) - 32;
    // The lines are read one by one, so an unreadable one merely leaves its bit clear. The mask is
    // cast to 8 bits, so it can describe no more than 8 lines.
    for (unsigned line = 0; line < ERR_SNAPSHOT_LINES; ++line)
      if (ErrReadMemory(base + line * 16, s->around[r] + line * 16, 16))
        s->aroundLines[r] |= uint8_t(1u << line);
  }
  s->codeLines = 0;
  uintptr_t code = uintptr_t(context.rip) - 32;
  for (unsigned line = 0; line < ERR_SNAPSHOT_LINES; ++line)
    if (ErrReadMemory(code + line * 16, s->code + line * 16, 16))
      s->codeLines |= uint8_t(1u << line);
}

// Formats a snapshot taken by ErrSnapshotTake. The name is joined directly to "Thread", so a
// caller that passes one must include the separator; an empty name gives plain "Thread" and the
// number.
void ErrWriteThread(ErrReport* report, const wchar* name, uint32_t handle,
                    const ErrThreadSnapshot& s) {
  const ErrCpuContext& c = s.context;
  ErrPrintf(report, "*--> %SThread %#x <--*\r\n", name, handle);
  ErrPrintf(report,
            "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\r\n"
            "rsi=%016llx rdi=%016llx r8=%016llx r9=%016llx\r\n"
            "r10=%016llx r11=%016llx r12=%016llx r13=%016llx\r\n"
            "r14=%016llx r15=%016llx\r\n"
            "rip=%016llx rsp=%016llx rbp=%016llx\r\n"
            "cs=%04x ss=%04x ds=%04x es=%04x fs=%04x gs=%04x efl=%08llx\r\n\r\n",
            (unsigned long long)c.rax, (unsigned long long)c.rbx, (unsigned long long)c.rcx,
            (unsigned long long)c.rdx, (unsigned long long)c.rsi, (unsigned long long)c.rdi,
            (unsigned long long)c.r8, (unsigned long long)c.r9, (unsigned long long)c.r10,
            (unsigned long long)c.r11, (unsigned long long)c.r12, (unsigned long long)c.r13,
            (unsigned long long)c.r14, (unsigned long long)c.r15, (unsigned long long)c.rip,
            (unsigned long long)c.rsp, (unsigned long long)c.rbp, c.cs, c.ss, c.ds, c.es, c.fs,
            c.gs, (unsigned long long)c.eflags);

  if (s.registerMemory) {
    for (unsigned r = 0; r < ERR_SNAPSHOT_REGISTERS; ++r) {
      // Must be the same formula as in ErrSnapshotTake, or the printed addresses would not belong
      // to the copied bytes.
      uintptr_t base = (uintptr_t(AroundValue(c, r)) & ~uintptr_t(3)) - 32;
      for (unsigned line = 0; line < ERR_SNAPSHOT_LINES; ++line) {
        if (!(s.aroundLines[r] & (1u << line))) continue;
        const uint8_t* b = s.around[r] + line * 16;
        ErrPrintf(report, "%s%+ 3d %p  %08x %08x %08x %08x \r\n", kAroundNames[r],
                  int(line) * 16 - 32, reinterpret_cast<void*>(base + line * 16), Word(b),
                  Word(b + 4), Word(b + 8), Word(b + 12));
      }
    }
  }
  ErrPrintf(report, "\r\n");

  Heading(report, "Code");
  uintptr_t code = uintptr_t(c.rip) - 32;
  for (unsigned line = 0; line < ERR_SNAPSHOT_LINES; ++line) {
    if (!(s.codeLines & (1u << line))) continue;
    const uint8_t* b = s.code + line * 16;
    // Instruction bytes are printed in memory order, not as little-endian words, so they can be
    // read as an instruction stream.
    ErrPrintf(report,
              "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
              reinterpret_cast<void*>(code + line * 16), b[0], b[1], b[2], b[3], b[4], b[5], b[6],
              b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    PrintableText(report, b);
    ErrPrintf(report, "\r\n");
  }
  ErrPrintf(report, "\r\n");

  // The frames were walked from inside the reporting code; the context's rip marks where the
  // reported code begins.
  ErrStackTrace(report, s.frames, s.frameCount, uintptr_t(c.rip));

  Heading(report, "Stack");
  // Whole lines only: with 40 bytes copied, the lines at 0 and 16 are printed and the last 8 bytes
  // are left out.
  for (unsigned offset = 0; offset + 16 <= s.stackBytes; offset += 16)
    DumpLine(report, uintptr_t(c.rsp) + offset, s.stack + offset);
  ErrPrintf(report, "\r\n");
}

// Writes the application, machine and system blocks. A value that cannot be obtained falls back to
// a default instead of ending the report: an empty program name, "*unknown*" for the host, no
// addresses, or system version 0.0.
void ErrWriteSystemInfo(ErrReport* report) {
  const ErrProcessInfo& info = ErrGetProcessInfo();
  int month, day, year, hour, minute, second;
  LocalTime(&month, &day, &year, &hour, &minute, &second);
  // 1 when the dialog windows' application value is set (an atomic read).
  unsigned flags = OsGetAppValue() != 0 ? 1 : 0;
  ErrPrintf(report,
            "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d "
            "%02d:%02d:%02d\r\nFlags: %#x\r\n\r\n",
            info.exeName ? info.exeName : "", reinterpret_cast<void*>(info.baseAddress),
            StubReturnOne(), BuildGetNumber(), month, day, year, hour, minute, second, flags);

  char name[129] = "*unknown*";
  utsname system{};
  bool haveSystem = uname(&system) == 0;
  if (haveSystem && system.nodename[0]) ErrFormat(name, sizeof(name), "%s", system.nodename);
  // 256 characters and the terminator.
  char addresses[257];
  IpAddresses(addresses, sizeof(addresses));

  // The machine description (no priority change on this path).
  OsSystemInfo machine;
  OsGetSystemInfoNoPriority(&machine);
  uint32_t cpu = machine.cpuSignature;
  // The precision of 12 bounds the vendor text, so it needs no terminator. The signature is split
  // into three four-bit fields, from bit 11 down: 0x6A5 prints as 6:10:5.
  ErrPrintf(report,
            "Machine: %u processors [%.*s:%d:%d:%d] %u MHz, features %#x\r\nMemory: %u MB, "
            "state %#x\r\nDisplay: vendor %#x, device %#x, driver %u, video memory %u MB, "
            "DirectX %#x\r\nSound: %s (%s) %#x\r\n\r\n",
            unsigned(machine.processors), 12, machine.cpuVendor, int((cpu >> 8) & 15),
            int((cpu >> 4) & 15), int(cpu & 15), unsigned(machine.cpuMhz),
            unsigned(machine.cpuFeatures), unsigned(machine.memoryMb), machine.state,
            machine.displayVendor, machine.displayDevice, machine.displayDriverBuild,
            unsigned(machine.videoMemoryMb), unsigned(machine.directXLevel), machine.soundName,
            machine.soundText, machine.soundNumbers);

  Heading(report, "System");
  int major = 0, minor = 0;
  if (haveSystem) {
    // Takes the two leading numbers of the release text: "12.34-x" gives 12 and 34. A part without
    // digits stays 0.
    const char* p = system.release;
    while (*p >= '0' && *p <= '9') major = major * 10 + (*p++ - '0');
    if (*p == '.') ++p;
    while (*p >= '0' && *p <= '9') minor = minor * 10 + (*p++ - '0');
  }
  uint32_t signature = info.cpuSignature;
  ErrPrintf(report,
            "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s "
            "bit)\r\n\r\n",
            name, addresses, info.processors, 12, info.cpuVendor, int((signature >> 8) & 15),
            int((signature >> 4) & 15), int(signature & 15), major, minor, "64");
}

void ErrReportAppendToLog(const ErrReport* report) {
  // Append mode puts each write at the current end of the file, after whatever others have logged
  // meanwhile.
  int fd = open(report->logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char* text = report->text;
  // The length comes from the terminator, not from report->length.
  size_t bytes = strlen(text);
  while (bytes) {
    ssize_t n = write(fd, text, bytes);
    // An interrupted write is repeated and a short one continues with the rest; another error
    // gives up, as there is nowhere left to report it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text += n;
    bytes -= size_t(n);
  }
  close(fd);
}

// --- reading memory

bool ErrReadMemory(uintptr_t address, void* out, size_t bytes) {
  char* dst = static_cast<char*>(out);
  while (bytes) {
    // The distance to the end of the page: 16 bytes at 0x1FF8 are read as 8 and 8. It is all or
    // nothing for the caller, though `out` may already hold the first chunks when the result is
    // false.
    size_t chunk = size_t(kPage - (address & (kPage - 1)));
    if (chunk > bytes) chunk = bytes;
    if (!ReadOnce(address, dst, chunk)) return false;
    address += chunk;
    dst += chunk;
    bytes -= chunk;
  }
  return true;
}

// Like ErrReadMemory, but keeps what was read before the first failing chunk and returns its size.
// From 0x1F00 with the page at 0x2000 unreadable, the result is 0x100.
size_t ErrReadMemoryPrefix(uintptr_t address, void* out, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    size_t chunk = size_t(kPage - ((address + done) & (kPage - 1)));
    if (chunk > bytes - done) chunk = bytes - done;
    if (!ReadOnce(address + done, static_cast<char*>(out) + done, chunk)) break;
    done += chunk;
  }
  return done;
}

// The kernel's thread number, taken by a direct system call.
uint32_t ErrThreadId() { return uint32_t(syscall(SYS_gettid)); }

// --- the report text

ErrReport* ErrReportCreate() {
  // Mapped memory instead of the heap, which the failure may have left locked or damaged.
  void* mapped = mmap(nullptr, sizeof(ErrReport), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ErrReport* report;
  if (mapped != MAP_FAILED) {
    report = static_cast<ErrReport*>(mapped);
  } else {
    // The reserve is already held by another report. The caller gets null and must do without a
    // report.
    if (s_reserveUsed.exchange(true)) return nullptr;
    report = reinterpret_cast<ErrReport*>(s_reserve);
  }
  report->length = 0;
  report->text[0] = 0;
  // One past the last usable character, so the text is terminated even when it is full.
  report->text[ERR_REPORT_CAPACITY] = 0;
  ErrFormat(report->logPath, sizeof(report->logPath), "%s/Zentharo.log", DataDirGetOs());
  return report;
}

void ErrReportRelease(ErrReport* report) {
  if (!report) return;
  // The reserve was not mapped, so it is only marked free; unmapping it would tear out part of the
  // program's own data.
  if (reinterpret_cast<char*>(report) == s_reserve) {
    s_reserveUsed.store(false);
    return;
  }
  munmap(report, sizeof(ErrReport));
}

void ErrPrintfV(ErrReport* report, const char* format, va_list args) {
  uint32_t start = report->length;
  // A full report ignores further text.
  if (start >= ERR_REPORT_CAPACITY) return;
  size_t n = ErrFormatV(report->text + start, ERR_REPORT_CAPACITY - start, format, args);
  report->length = start + uint32_t(n);
  // A line feed without a carriage return becomes a blank, so a message cannot start a line of its
  // own in the report. The scan covers the new bytes but looks at the one before them, so "\r" and
  // "\n" from two calls still pair.
  for (uint32_t i = start; i < report->length; ++i)
    if (report->text[i] == '\n' && (i == 0 || report->text[i - 1] != '\r')) report->text[i] = ' ';
}

void ErrPrintf(ErrReport* report, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ErrPrintfV(report, format, args);
  va_end(args);
}

// --- extra sections

void ErrAddSection(const char* title, const char* text) {
  // Without an area the section is dropped silently.
  char* area = SectionArea();
  if (!area) return;
  if (!title) title = "";
  if (!text) text = "";
  const char* pieces[] = {"*--> ", title, " <--*\r\n", text, "\r\n"};
  // Must count exactly the pieces copied below, as it decides where the next section starts: title
  // "A" with text "b" takes 5 + 1 + 7 + 1 + 2 = 16 bytes.
  size_t total = 0;
  for (const char* piece : pieces) total += strlen(piece);
  // Reserve the bytes first, so that threads adding at once never overlap.
  size_t at = s_sectionBytes.fetch_add(total, std::memory_order_acq_rel);
  // Past the end of the area the position still advances but nothing is stored, so a late section
  // is cut and not wrapped.
  for (const char* piece : pieces) {
    for (const char* p = piece; *p; ++p, ++at)
      if (at < ERR_REPORT_CAPACITY) area[at] = *p;
  }
}

// --- hooks and the log walker

void ErrPushReportHook(ErrReportHook hook, void* context) {
  ASSERT(t_hookCount < ERR_MAX_REPORT_HOOKS);
  t_hooks[t_hookCount] = {hook, context};
  // Keeps the compiler from raising the count before the entry is filled: a signal handler on this
  // thread could otherwise run a hook that is not there yet.
  std::atomic_signal_fence(std::memory_order_release);
  ++t_hookCount;
}

void ErrPopReportHook() {
  ASSERT(t_hookCount > 0);
  // Removes the newest hook, whichever it is, so pushes and pops must nest. The entry itself stays
  // until the next push overwrites it.
  --t_hookCount;
}

void ErrRunReportHooks() {
  // Newest first. The hooks stay registered; running them does not pop them.
  for (unsigned i = t_hookCount; i-- > 0;)
    if (t_hooks[i].hook) t_hooks[i].hook(t_hooks[i].context);
}

// The release pairs with the acquire in WriteErrorLogs, so whatever was set up before this call is
// visible to the walker there. Null removes it.
void ErrSetLogWalker(ErrLogWalker walker) { s_logWalker.store(walker, std::memory_order_release); }

// --- the register context

static_assert(offsetof(ErrCpuContext, rax) == 0 && offsetof(ErrCpuContext, r8) == 64 &&
              offsetof(ErrCpuContext, rip) == 128 && offsetof(ErrCpuContext, eflags) == 136 &&
              offsetof(ErrCpuContext, cs) == 144 && offsetof(ErrCpuContext, gs) == 154 &&
              offsetof(ErrCpuContext, fpu) == 160 && offsetof(ErrCpuContext, hasFpu) == 672);

void ErrCaptureContext(ErrCpuContext* context) {
  // The offsets are fixed by the static_assert above and must change with the structure. rax is
  // stored first because it then serves as scratch for the instruction pointer. fxsave writes 512
  // bytes at offset 160 and needs 16-byte alignment, so the context itself must be aligned to 16.
  asm volatile(
      "movq %%rax, 0(%0)\n\t"
      "movq %%rbx, 8(%0)\n\t"
      "movq %%rcx, 16(%0)\n\t"
      "movq %%rdx, 24(%0)\n\t"
      "movq %%rsi, 32(%0)\n\t"
      "movq %%rdi, 40(%0)\n\t"
      "movq %%rbp, 48(%0)\n\t"
      "movq %%rsp, 56(%0)\n\t"
      "movq %%r8, 64(%0)\n\t"
      "movq %%r9, 72(%0)\n\t"
      "movq %%r10, 80(%0)\n\t"
      "movq %%r11, 88(%0)\n\t"
      "movq %%r12, 96(%0)\n\t"
      "movq %%r13, 104(%0)\n\t"
      "movq %%r14, 112(%0)\n\t"
      "movq %%r15, 120(%0)\n\t"
      "leaq 0(%%rip), %%rax\n\t"
      "movq %%rax, 128(%0)\n\t"
      // Step over the red zone before pushing the flags.
      "leaq -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "popq 136(%0)\n\t"
      "leaq 128(%%rsp), %%rsp\n\t"
      "movw %%cs, 144(%0)\n\t"
      "movw %%ss, 146(%0)\n\t"
      "movw %%ds, 148(%0)\n\t"
      "movw %%es, 150(%0)\n\t"
      "movw %%fs, 152(%0)\n\t"
      "movw %%gs, 154(%0)\n\t"
      "fxsave 160(%0)\n\t"
      :
      : "r"(context)
      : "rax", "memory");
  context->hasFpu = true;
}

// --- the reports

void ErrAssert(const char* expression, const char* sourceFile, int line) {
  ErrCpuContext context;
  ErrCaptureContext(&context);
  // The caller's instruction, stack and frame pointers take the place of ours.
  auto* frame = static_cast<uint64_t*>(__builtin_frame_address(0));
  // The return address is where the caller goes on after the failed assertion.
  context.rip = uint64_t(uintptr_t(__builtin_return_address(0)));
  // frame[0] holds the caller's saved rbp and frame[1] the return address, so frame + 2 is the
  // value of rsp once this call has returned. The remaining registers are those found inside this
  // function.
  context.rsp = uint64_t(uintptr_t(frame + 2));
  context.rbp = frame[0];
  ErrAssertReport(expression, sourceFile, line, &context);
}

void ErrAssertReport(const char* expression, const char* sourceFile, int line,
                     const ErrCpuContext* context) {
#ifdef KRZ_FUZZ_BUILD
  // The fuzz build ends by abort(), which libFuzzer catches: it keeps the input
  // that reached the assertion (an exit through the report would lose it).
  (void)context;
  fprintf(stderr, "Assertion: %s\n%s(%d)\n", expression ? expression : "",
          sourceFile ? sourceFile : kOwnSource, line);
  abort();
#else
  // An assertion failing inside the report itself ends the process at once.
  if (t_inAssertReport) _exit(1);
  // Belongs to the thread, so an assertion on another thread can still write its own report. It is
  // not cleared, as the process ends below.
  t_inAssertReport = true;
  ErrReport* report = ErrReportCreate();
  // Without memory for a report the process still exits with code 1.
  if (report) {
    Heading(report, "Crash");
    ErrPrintf(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression ? expression : "",
              sourceFile ? sourceFile : kOwnSource, line);
    ErrWriteSystemInfo(report);
    // Zero stands for unknown bounds: if they are not filled in, ErrSnapshotTake does not shorten
    // the stack copy.
    uintptr_t low = 0, high = 0;
    size_t guard = 0;
    ErrGetThreadStack(&low, &high, &guard);
    // The snapshot is taken after the system information but uses the caller's context, so it
    // still describes the place of the assertion.
    ErrSnapshotTake(&t_snapshot, *context, true, high);
    ErrWriteThread(report, u"", ErrThreadId(), t_snapshot);
    WriteErrorLogs(report);
    WriteExtraSections(report);
    ReportFinish(report, *context, nullptr, "Assertion", sourceFile ? sourceFile : kOwnSource,
                 line);
    ErrReportRelease(report);
  }
  // No exit handlers: the process frame's shutdown must not run after a failure.
  _exit(1);
#endif
}

// Writes the same sections as an assertion, with the fault described first, but returns to its
// caller, which decides how the process ends. Without memory for a report it returns having
// written nothing.
void ErrExceptionReport(const ErrFault& fault, const ErrCpuContext& context) {
  ErrReport* report = ErrReportCreate();
  if (!report) return;
  Heading(report, "Crash");
  ErrPrintf(report, "%s: %08x %s\r\n", "Exception", fault.code, "");
  if (fault.sentBy) {
    // Sent by a process, not raised by an instruction: there is no address.
    ErrPrintf(report, "Signal %d sent by process %d\r\n", fault.signal, fault.senderPid);
  } else if (fault.code == ERR_EXCEPTION_ACCESS_VIOLATION) {
    ErrPrintf(report, "Memory at address %08llx could not be %s\r\n",
              static_cast<unsigned long long>(fault.address), fault.write ? "written" : "read");
  }
  ErrWriteSystemInfo(report);
  uintptr_t low = 0, high = 0;
  size_t guard = 0;
  ErrGetThreadStack(&low, &high, &guard);
  // After a stack overflow the memory around the registers is left out of the snapshot.
  ErrSnapshotTake(&t_snapshot, context, fault.code != ERR_EXCEPTION_STACK_OVERFLOW, high);
  ErrWriteThread(report, u"", ErrThreadId(), t_snapshot);
  WriteErrorLogs(report);
  WriteExtraSections(report);
  // A fault names no source line, so this module's path and the line of this call fill the place.
  ReportFinish(report, context, &fault, "Exception", kOwnSource, __LINE__);
  ErrReportRelease(report);
}
