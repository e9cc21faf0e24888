/*
 * Gathers process-wide services behind one constant table of function pointers: the public calls
 * for quitting, sleeping, work waits and sockets are thin forwards into s_api, whose slots point
 * to the platform modules or to the small stubs below. Before main, s_startup captures the command
 * line and ignores SIGPIPE. The first ExeIoInitialize registers ExeIoShutdown with atexit, so the
 * workers are stopped during a normal exit. The exit status has its own mutex, the counters are
 * atomics, and a further mutex lets one thread at a time through the initialize slot.
 */
#include "base/os/exe/exe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/os/event.h"
#include "base/os/exe/mem.h"
#include "base/os/lookup.h"
#include "base/os/socket.h"
#include "base/os/work.h"
#include "base/os/thread.h"
#include "base/os/timer.h"
#include "base/os/osutf.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"

namespace {

// Slots without a platform function point to stubs like these instead of null, so a call through
// them fails with a message, returns a fixed value or does nothing, rather than jumping to address
// zero.
void Unsupported() { ASSERTMSG(false, "Not implemented"); }
void* AllocBuffer(size_t bytes) { return ALLOC(bytes); }
void FreeBuffer(void* buffer) { FREE(buffer); }
unsigned ReturnOne() { return 1; }
unsigned ReturnZero() { return 0; }
void DoNothing() {}
void SetNotifyProcFails() { ASSERTMSG(false, "SocketSetNotifyProc"); }

// Every slot is a constant: a static initialiser that runs before this file's
// own finds the table complete.
constinit const ExeOps s_api = {
    ExeOpRequestQuit,         // 0
    ExeOpWaitForQuit,         // 1
    ExeOpInitialize,          // 2
    ExeOpDestroy,             // 3
    ExeOpSleep,               // 4
    Unsupported,              // 5
    AllocBuffer,              // 6
    FreeBuffer,               // 7
    ExeOpFileOpen,            // 8
    Unsupported,              // 9: the system's own open parameters
    ExeOpFileClose,           // 10
    ExeOpFileRead,            // 11
    ExeOpFileWrite,           // 12
    ExeOpFileFlush,           // 13
    ReturnOne,                // 14
    ExeOpWorkWait,            // 15
    ExeOpFileNotify,          // 16
    ExeOpFileSetTime,         // 17
    ExeOpSocketConnect,       // 18
    ExeOpSocketAbortConnect,  // 19
    ExeOpSocketSend,          // 20
    ExeOpSocketSendNotify,    // 21
    ExeOpSocketDisconnect,    // 22
    ExeOpSocketDelete,        // 23
    SetNotifyProcFails,       // 24
    DoNothing,                // 25
    ExeOpSocketSetDelay,      // 26
    ReturnZero,               // 27
    DoNothing,                // 28
    DoNothing,                // 29
};
// Static storage starts the counters at zero. Relaxed order is enough because no other data is
// published through them.
std::atomic<int32_t> s_perf[NUM_IOPERF_COUNTERS];
std::once_flag s_exitHandlerOnce;
std::mutex s_startLock;

wchar* s_commandLine = nullptr;
char** s_argv = nullptr;
int s_argc = 0;

// Rebuilds the wide command line from /proc/self/cmdline.
void CaptureCommandLine() {
  char buffer[32768];
  size_t used = 0;
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n;
    // One byte stays free in the buffer, so the terminator written after the loop fits even when
    // the command line fills it.
    while (used < sizeof(buffer) - 1 &&
           (n = read(fd, buffer + used, sizeof(buffer) - 1 - used)) > 0)
      used += size_t(n);
    close(fd);
  }
  buffer[used] = 0;
  // The arguments as they came, for starting another copy of the program.
  int count = 0;
  // Stepping by length plus one also counts empty arguments: the five bytes "a", NUL, NUL, "b",
  // NUL give starts at 0, 2 and 3, hence three arguments.
  for (size_t i = 0; i < used; i += strlen(buffer + i) + 1) ++count;
  s_argv = static_cast<char**>(ALLOC((size_t(count) + 1) * sizeof(char*)));
  // The pointers in s_argv lead into this single copy, because the stack buffer is gone once the
  // function returns. The two blocks must live equally long.
  char* copy = static_cast<char*>(ALLOC(used + 1));
  memcpy(copy, buffer, used + 1);
  count = 0;
  for (size_t i = 0; i < used; i += strlen(copy + i) + 1) s_argv[count++] = copy + i;
  s_argv[count] = nullptr;
  s_argc = count;
  // Larger than the raw buffer because joining adds two quotes around some arguments.
  char joined[32768 + 4096];
  OsJoinArguments(buffer, used, joined, sizeof(joined));
  // The first conversion gets no buffer and its result sizes the block; one more unit is added for
  // the terminator.
  size_t units = OsUtf8ToUtf16(nullptr, 0, joined);
  s_commandLine = static_cast<wchar*>(ALLOC((units + 1) * sizeof(wchar)));
  OsUtf8ToUtf16(s_commandLine, units + 1, joined);
}

// Static set-up of the process frame, before main.
struct ExeStartup {
  ExeStartup() {
    CaptureCommandLine();
    // SIGPIPE would end the process when a peer closes a socket; sends report it instead.
    signal(SIGPIPE, SIG_IGN);
  }
  ~ExeStartup() {
    // Clearing the pointer after the release lets OsGetCommandLine fall back to an empty string
    // for code that runs later in the exit. The argument vector is left allocated.
    FREE(s_commandLine);
    s_commandLine = nullptr;
  }
} s_startup;

}  // namespace

const ExeOps& ExeGetOps() { return s_api; }

void ExeRequestQuit() { s_api.requestQuit(); }
void ExeWaitForQuit() { s_api.waitForQuit(); }

namespace {
std::mutex s_exitLock;
// A separate flag is needed because 0 is a valid code to set: without it, a later failure would
// replace an early end that was reported as 0.
bool s_exitSet;
int s_exitCode;
char s_exitWhy[512];
}  // namespace

void ExeSetExitStatus(int code, const char* why) {
  std::lock_guard<std::mutex> lock(s_exitLock);
  if (s_exitSet) return;
  s_exitSet = true;
  s_exitCode = code;
  // A longer reason is cut to 511 characters and stays terminated; a null one is stored as empty.
  snprintf(s_exitWhy, sizeof(s_exitWhy), "%s", why ? why : "");
}

int ExeGetExitStatus(char* why, unsigned bytes) {
  std::lock_guard<std::mutex> lock(s_exitLock);
  if (why && bytes) snprintf(why, bytes, "%s", s_exitWhy);
  return s_exitCode;
}

void ExeResetExitStatusForTest() {
  std::lock_guard<std::mutex> lock(s_exitLock);
  s_exitSet = false;
  s_exitCode = 0;
  s_exitWhy[0] = 0;
}

void ExeIoInitialize() {
  // This function runs on every connect, so the once flag keeps the exit handler from being
  // registered again. The initialize slot, by contrast, is called each time and has to accept
  // repeats.
  std::call_once(s_exitHandlerOnce, [] { atexit(ExeIoShutdown); });
  std::lock_guard<std::mutex> lock(s_startLock);
  s_api.initialize();
}

void ExeIoShutdown() {
  s_api.destroy(EVENT_INFINITE);
  TimerShutdown(EVENT_INFINITE);
  AddrLookupShutdown(EVENT_INFINITE);
  ThreadShutdown(EVENT_INFINITE);
}

void ThreadSleep(unsigned ms) { s_api.sleep(ms); }

int32_t ExeIoPerfGet(unsigned id) {
  ASSERT(id < NUM_IOPERF_COUNTERS);
  return s_perf[id].load(std::memory_order_relaxed);
}

void ExeIoPerfAdd(unsigned id, int32_t delta) {
  ASSERT(id < NUM_IOPERF_COUNTERS);
  s_perf[id].fetch_add(delta, std::memory_order_relaxed);
}

unsigned ExeIoErrorFromErrno(int error, const char* osPath) {
  switch (error) {
    case 0:
      return FILE_RESULT_OK;
    // A folder opened as if it were a file counts as no such file.
    case EISDIR:
      return FILE_RESULT_NOT_FOUND;
    case ENOENT:
      if (osPath) {
        // Distinguish a missing file (2) from a missing folder on the way (3).
        char parent[4096];
        snprintf(parent, sizeof(parent), "%s", osPath);
        char* slash = strrchr(parent, '/');
        // For "/a/b.txt" the parent tested is "/a". A path directly under the root, or one without
        // a slash, skips the test and stays "not found".
        if (slash && slash != parent) {
          *slash = 0;
          struct stat st;
          if (stat(parent, &st) != 0 || !S_ISDIR(st.st_mode)) return FILE_RESULT_BAD_PATH;
        }
      }
      return FILE_RESULT_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FILE_RESULT_BAD_PATH;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EROFS:
      return FILE_RESULT_ACCESS;
    case EWOULDBLOCK:
    case ETXTBSY:
    case EBUSY:
      return FILE_RESULT_SHARING;
    default:
      LogMsg(1, u"Unexpected Win32 error [%#x]", unsigned(error));
      return FILE_RESULT_BAD_PATH;
  }
}

// No path is passed on, so ENOENT gives 2 here even when the parent folder is missing.
unsigned ExeIoErrorFromWin32() { return ExeIoErrorFromErrno(errno); }

size_t OsJoinArguments(const char* args, size_t argBytes, char* out, size_t outBytes) {
  if (!outBytes) return 0;
  size_t used = 0;
  // The margin of four covers the blank, both quotes and the terminator, so an argument cut short
  // by a full buffer still gets its closing quote. For example, the arguments app, an empty one
  // and "a b" become app "" "a b", 12 characters.
  for (size_t i = 0; i < argBytes && used + 4 < outBytes;) {
    const char* arg = args + i;
    size_t len = strnlen(arg, argBytes - i);
    // Every character the command-line parser splits on, and the empty argument.
    bool quote = len == 0 || strpbrk(arg, " \t\r\n\x1A") != nullptr;
    if (used) out[used++] = ' ';
    if (quote) out[used++] = '"';
    for (size_t k = 0; k < len && used + 3 < outBytes; ++k) out[used++] = arg[k];
    if (quote) out[used++] = '"';
    // Skips the argument and its NUL; an empty argument still advances by one, so the loop ends.
    i += len + 1;
  }
  out[used] = 0;
  return used;
}

const wchar* OsGetCommandLine() { return s_commandLine ? s_commandLine : u""; }

const char* const* OsGetArguments(int* count) {
  // Callers that run before the capture get a valid list holding just the null terminator, with a
  // count of 0.
  static const char* const kNone[] = {nullptr};
  if (count) *count = s_argv ? s_argc : 0;
  return s_argv ? s_argv : kNone;
}

unsigned ExeWorkWait(uint32_t key, unsigned ms) { return s_api.workWait(key, ms); }

unsigned ExeSocketConnect(uint32_t* key, const NetAddress* address, ExeSocketNotifyProc notify,
                          uintptr_t reserved1, uintptr_t userValue, const void* data,
                          unsigned bytes, uintptr_t reserved2, uintptr_t reserved3,
                          unsigned sendBufferSize, unsigned receiveBufferSize) {
  // Connecting starts the workers on demand, so callers need no set-up call first. The other
  // socket calls forward directly, without this step.
  ExeIoInitialize();
  return s_api.socketConnect(key, address, notify, reserved1, userValue, data, bytes, reserved2,
                             reserved3, sendBufferSize, receiveBufferSize);
}

void ExeSocketAbortConnect(ExeSocketNotifyProc notify, uint32_t key) {
  s_api.socketAbortConnect(notify, key);
}

unsigned ExeSocketSend(ExeSocket* socket, const void* data, unsigned bytes) {
  return s_api.socketSend(socket, data, bytes);
}

void ExeSocketDisconnect(ExeSocket* socket, unsigned postClose) {
  s_api.socketDisconnect(socket, postClose);
}

void ExeSocketDelete(ExeSocket* socket) { s_api.socketDelete(socket); }

void ExeSocketSetDelay(ExeSocket* socket, unsigned on) { s_api.socketSetDelay(socket, on); }
