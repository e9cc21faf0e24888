#include "base/rtl/log.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "base/os/exe/errdump/err.h"
#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/os/osstr.h"
#include "base/rtl/assert.h"
#include "base/rtl/list.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"

namespace {

constexpr int kReaderMark = LOG_NUM_LOGTYPES;  // the severity word of a reader node
constexpr uint32_t kOnceMs = 10000;

using LogSinkProc = void (*)(int severity, const wchar* text);

// The message list holds message nodes and reader nodes in order of arrival.
struct LogNode {
  TLink<LogNode> link;
  int severity;  // 0..3 for a message, kReaderMark for a reader
};

struct LogMessage : LogNode {
  size_t chars;  // without the terminator
  wchar text[1];
};

struct OnceEntry {
  TLink<OnceEntry> link;
  const char* sourceFile;
  int line;
  uint32_t timeMs;
  wchar text[1];
};

}  // namespace

struct LogQueue : LogNode {
  uint32_t delivered;  // 1 when the message right after the reader was returned last
};

namespace {

// Everything below is guarded by the log lock (recursive: creating and
// destroying readers enter it again to change the sink table).
struct LogState {
  CritSect lock;
  LogSinkProc sinks[LOG_NUM_LOGTYPES] = {};
  LIST_DECLARE(LogNode, link) list;
  unsigned readers = 0;
  size_t keptChars = 0;                // text of the messages in the list
  LIST_DECLARE(OnceEntry, link) once;  // oldest first
};

// Never destroyed: modules log from exit-time destructors too. Made in static
// storage, not on the heap: the crash report may reach it first, and the report
// path never allocates (an out-of-memory report must still print the log).
LogState& State() {
  alignas(LogState) static unsigned char s_storage[sizeof(LogState)];
  static LogState* s_state = new (s_storage) LogState;
  return *s_state;
}

void FormatWide(wchar* buffer, const wchar* format, va_list args) {
  StrPrintfArgs(buffer, LOG_MAX_CHARS, format, args);
}

// Narrow text is formatted into 1024 bytes and converted from the ANSI text.
void FormatNarrow(wchar* buffer, const char* format, va_list args) {
  char narrow[LOG_MAX_CHARS];
  StrPrintfArgsA(narrow, sizeof(narrow), format, args);
  StrAnsiToWide(buffer, narrow, LOG_MAX_CHARS);
}

void CheckArgs(int severity, const void* format) {
  ASSERT(format);
  ASSERT(severity >= 0 && severity < LOG_NUM_LOGTYPES);
}

// Hands a formatted text to every sink, in table order, without the log lock.
void Deliver(int severity, const wchar* text) {
  LogState& s = State();
  LogSinkProc sinks[LOG_NUM_LOGTYPES];
  {
    CritSectLock lock(&s.lock);
    memcpy(sinks, s.sinks, sizeof(sinks));
  }
  for (LogSinkProc sink : sinks) {
    if (sink) sink(severity, text);
  }
}

bool IsReader(const LogNode* node) { return node->severity == kReaderMark; }

void FreeMessage(LogState& s, LogNode* node) {
  auto* message = static_cast<LogMessage*>(node);
  s.keptChars -= message->chars;
  s.list.Unlink(node);
  FREE(message);
}

// Frees the messages that no reader can reach any more: those before the first
// reader. A reader's last returned message lies after it and so stays valid.
void Prune(LogState& s) {
  while (LogNode* head = s.list.Head()) {
    if (IsReader(head)) break;
    FreeMessage(s, head);
  }
}

// The queue would otherwise grow for the whole session: the start routine keeps a
// reader open that never reads, so every message stays behind it. Keep at most
// LOG_QUEUE_MAX_CHARS characters of text by freeing the oldest messages, except a
// reader's last returned message (its text must stay valid) and the newest one.
// A reader placed before a freed message simply never sees it.
void EnforceCap(LogState& s, const LogNode* newest) {
  bool protectedByReader = false;
  for (LogNode* node = s.list.Head(); node && s.keptChars > LOG_QUEUE_MAX_CHARS;) {
    LogNode* next = s.list.Next(node);
    if (IsReader(node)) {
      protectedByReader = protectedByReader || static_cast<LogQueue*>(node)->delivered;
    } else {
      if (!protectedByReader && node != newest) FreeMessage(s, node);
      protectedByReader = false;
    }
    node = next;
  }
}

// The log queue's sink: keeps a copy of every message while a reader exists.
void LogQueueSink(int severity, const wchar* text) {
  size_t chars = StrLen(text);
  auto* message = new (ALLOC(sizeof(LogMessage) + chars * sizeof(wchar))) LogMessage;
  message->severity = severity;
  message->chars = chars;
  memcpy(message->text, text, (chars + 1) * sizeof(wchar));
  LogState& s = State();
  CritSectLock lock(&s.lock);
  if (!s.readers) {
    // The last reader went while this message was on its way.
    FREE(message);
    return;
  }
  s.list.InsertTail(message);
  s.keptChars += chars;
  if (s.keptChars > LOG_QUEUE_MAX_CHARS) EnforceCap(s, message);
}

// The standard error sink: the line is built on the stack and written with
// one call (a line stays below the pipe's atomic size), no lock held.
void StandardErrorSink(int severity, const wchar* text) {
  char line[32 + LOG_MAX_CHARS * 3 + 2];
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  int at = snprintf(line, 32, "%02d:%02d:%02d.%03ld [%d] ", local.tm_hour, local.tm_min,
                    local.tm_sec, long(now.tv_nsec / 1000000), severity);
  if (at < 0) return;
  StrToUtf8(line + at, text, unsigned(sizeof(line) - 2 - unsigned(at)));
  size_t length = size_t(at) + strlen(line + at);
  for (size_t i = size_t(at); i < length; ++i)
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  line[length++] = '\n';
  for (size_t done = 0; done < length;) {
    ssize_t wrote = write(STDERR_FILENO, line + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // nowhere to write: the message still reaches the other sinks
    done += size_t(wrote);
  }
}

// Moves the reader past its last returned message to just before the next one
// (or to the end) and returns that message, or null.
LogNode* StepReader(LogState& s, LogQueue* reader) {
  LogNode* result = nullptr;
  for (LogNode* node = s.list.Next(reader); node; node = s.list.Next(node)) {
    if (IsReader(node)) continue;
    if (reader->delivered) {
      // The message returned last time: step past it.
      reader->delivered = 0;
      continue;
    }
    result = node;
    break;
  }
  s.list.Link(reader, LIST_LINK_BEFORE, result);  // null: the tail
  reader->delivered = result ? 1 : 0;
  return result;
}

// Whether the text from this place may be logged now (not within 10 s of the same).
bool OnceAllows(const char* sourceFile, int line, const wchar* text) {
  LogState& s = State();
  CritSectLock lock(&s.lock);
  uint32_t now = TimeGetMs();
  while (OnceEntry* old = s.once.Head()) {
    if (now - old->timeMs < kOnceMs) break;
    s.once.Unlink(old);
    FREE(old);
  }
  for (OnceEntry* e = s.once.Tail(); e; e = s.once.Prev(e)) {
    if (e->sourceFile == sourceFile && e->line == line && !StrCmp(e->text, text)) return false;
  }
  size_t chars = StrLen(text);
  auto* entry = new (ALLOC(sizeof(OnceEntry) + chars * sizeof(wchar))) OnceEntry;
  entry->sourceFile = sourceFile;
  entry->line = line;
  entry->timeMs = now;
  memcpy(entry->text, text, (chars + 1) * sizeof(wchar));
  s.once.InsertTail(entry);
  return true;
}

}  // namespace

void LogMsgOnceForgetForTest() {
  LogState& s = State();
  CritSectLock lock(&s.lock);
  while (OnceEntry* old = s.once.Head()) {
    s.once.Unlink(old);
    FREE(old);
  }
}

namespace {

// The crash report prints the kept messages in its "Error Logs" section.
struct LogRegisterWalker {
  LogRegisterWalker() { ErrSetLogWalker(LogQueueWalk); }
} s_registerWalker;

}  // namespace

void LogMsg(int severity, const wchar* format, ...) {
  CheckArgs(severity, format);
  wchar text[LOG_MAX_CHARS];
  va_list args;
  va_start(args, format);
  FormatWide(text, format, args);
  va_end(args);
  Deliver(severity, text);
}

void LogMsgA(int severity, const char* format, ...) {
  CheckArgs(severity, format);
  wchar text[LOG_MAX_CHARS];
  va_list args;
  va_start(args, format);
  FormatNarrow(text, format, args);
  va_end(args);
  Deliver(severity, text);
}

void LogMsgArgs(int severity, const wchar* format, va_list args) {
  CheckArgs(severity, format);
  wchar text[LOG_MAX_CHARS];
  FormatWide(text, format, args);
  Deliver(severity, text);
}

void LogMsgOnce(int severity, const char* sourceFile, int line, const wchar* format, ...) {
  CheckArgs(severity, format);
  wchar text[LOG_MAX_CHARS];
  va_list args;
  va_start(args, format);
  FormatWide(text, format, args);
  va_end(args);
  if (OnceAllows(sourceFile, line, text)) Deliver(severity, text);
}

void LogMsgOnceA(int severity, const char* sourceFile, int line, const char* format, ...) {
  CheckArgs(severity, format);
  wchar text[LOG_MAX_CHARS];
  va_list args;
  va_start(args, format);
  FormatNarrow(text, format, args);
  va_end(args);
  if (OnceAllows(sourceFile, line, text)) Deliver(severity, text);
}

void LogToStandardError(bool on) {
  LogState& s = State();
  CritSectLock lock(&s.lock);
  bool installed = false;
  for (LogSinkProc& sink : s.sinks) {
    if (sink != StandardErrorSink) continue;
    if (!on) sink = nullptr;
    installed = true;
  }
  if (!on || installed) return;
  for (LogSinkProc& sink : s.sinks) {
    if (!sink) {
      sink = StandardErrorSink;
      return;
    }
  }
}

LogQueue* LogQueueCreate(uint32_t flags) {
  auto* reader = new (ALLOC(sizeof(LogQueue))) LogQueue;
  reader->severity = kReaderMark;
  reader->delivered = 0;
  LogState& s = State();
  CritSectLock lock(&s.lock);
  if (flags & LOG_QUEUE_FROM_OLDEST)
    s.list.InsertHead(reader);
  else
    s.list.InsertTail(reader);
  if (s.readers++ == 0) {
    for (LogSinkProc& sink : s.sinks) {
      if (!sink) {
        sink = LogQueueSink;
        break;
      }
    }
  }
  return reader;
}

const wchar* LogQueueNext(LogQueue* reader, int* severity) {
  ASSERT(reader);
  LogState& s = State();
  CritSectLock lock(&s.lock);
  LogNode* result = StepReader(s, reader);
  Prune(s);
  if (severity) *severity = result ? result->severity : kReaderMark;
  return result ? static_cast<LogMessage*>(result)->text : nullptr;
}

void LogQueueWalk(LogWalkEmit emit, void* context) {
  ASSERT(emit);
  LogState& s = State();
  // A thread that faulted while holding the log lock must not hang the report:
  // give up on the messages after about a second.
  bool locked = false;
  for (int tries = 0; tries < 100 && !(locked = CritSectTryEnter(&s.lock)); ++tries)
    ThreadSleep(10);
  if (!locked) return;
  // A reader of our own on the stack, from the oldest message: nothing is
  // allocated or freed (every kept message lies after another reader as well).
  LogQueue reader;
  reader.severity = kReaderMark;
  reader.delivered = 0;
  s.list.InsertHead(&reader);
  while (LogNode* message = StepReader(s, &reader))
    emit(context, unsigned(message->severity), static_cast<LogMessage*>(message)->text);
  s.list.Unlink(&reader);
  CritSectLeave(&s.lock);
}

void LogQueueDestroy(LogQueue* reader) {
  ASSERTMSG(reader, "logQ");
  LogState& s = State();
  {
    CritSectLock lock(&s.lock);
    s.list.Unlink(reader);
    Prune(s);
    if (--s.readers == 0) {
      for (LogSinkProc& sink : s.sinks) {
        if (sink == LogQueueSink) sink = nullptr;
      }
    }
  }
  FREE(reader);
}
