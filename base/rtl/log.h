// The log: modules report recoverable problems (a bad profile value, a damaged
// data file, an unexpected server reply) as messages of severity 0..3. A message
// is formatted into 1024 characters (longer text is cut) and handed to the sinks:
// the log queue's, which keeps the messages in memory for as long as a reader is
// open so the crash report can print them, and the program's standard error.
//
// In a wide format "%s" takes a wide string and "%S" a narrow one; in a narrow
// format the reverse.
#pragma once

#include <cstdarg>

#include "base/rtl/types.h"

constexpr int LOG_NUM_LOGTYPES = 4;
constexpr size_t LOG_MAX_CHARS = 1024;  // a message, with its terminator

void LogMsg(int severity, const wchar* format, ...);
void LogMsgA(int severity, const char* format, ...);
void LogMsgArgs(int severity, const wchar* format, va_list args);

// Logs the message unless the same text came from the same source file and line
// within the last 10 seconds (of TimeGetMs). The source file is compared by
// pointer, so call through LOG_MSG_ONCE / LOG_MSG_ONCE_A, which pass __FILE__.
void LogMsgOnce(int severity, const char* sourceFile, int line, const wchar* format, ...);
void LogMsgOnceA(int severity, const char* sourceFile, int line, const char* format, ...);
#define LOG_MSG_ONCE(severity, ...) LogMsgOnce((severity), __FILE__, __LINE__, __VA_ARGS__)
#define LOG_MSG_ONCE_A(severity, ...) LogMsgOnceA((severity), __FILE__, __LINE__, __VA_ARGS__)
// Tests: forgets every message LogMsgOnce has seen, so a test that runs again
// in the same process (or after another that logged the same text within its
// 10 seconds of the clock) sees its messages logged again.
void LogMsgOnceForgetForTest();

// Standard error as a sink of its own: from on, every message goes there as
// one line, "HH:MM:SS.mmm [severity] text" with the local time of day, in
// UTF-8 (line breaks inside a message become spaces). Each line is handed to
// the system in one write, so lines from different threads never interleave.
// The program's main turns it on before anything logs; off removes the sink.
void LogToStandardError(bool on);

// Readers of the log queue. Messages are kept from the moment the first reader is
// created until every reader has read past them; with no reader nothing is kept.
struct LogQueue;
// Flag of LogQueueCreate: start before the oldest message kept, not after the newest.
constexpr uint32_t LOG_QUEUE_FROM_OLDEST = 1;
LogQueue* LogQueueCreate(uint32_t flags);
// The reader's next message and its severity; null and severity 4 at the end. The
// text stays valid until the reader's next call or its destruction.
const wchar* LogQueueNext(LogQueue* reader, int* severity);
void LogQueueDestroy(LogQueue* reader);

// Calls emit with every message kept, oldest first, under the log lock, without
// allocating: the crash report's way to print the messages. Gives up (emits
// nothing) when the log lock stays held by another thread for about a second.
using LogWalkEmit = void (*)(void* context, unsigned severity, const wchar* text);
void LogQueueWalk(LogWalkEmit emit, void* context);

// At most this many characters of message text are kept in the queue (what one
// crash report can print); older messages go first.
constexpr size_t LOG_QUEUE_MAX_CHARS = 0x80000;
