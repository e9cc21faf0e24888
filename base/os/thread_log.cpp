/*
 * Formats a log line and passes it to the installed hook, or to standard error when none is set.
 */
#include "base/os/thread_log.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<ThreadLogHook> s_hook{nullptr};
}

void ThreadLogMsg(unsigned severity, const char* format, ...) {
  // vsnprintf cuts longer text to 1023 bytes.
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (ThreadLogHook hook = s_hook.load()) {
    hook(severity, text);
    return;
  }
  fprintf(stderr, "(%u) %s\n", severity, text);
}

void ThreadLogSetHook(ThreadLogHook hook) { s_hook.store(hook); }
