// The one place where the thread, timer, worker, socket and lookup modules write
// log lines. It goes to the log module once that reaches the platform layer; until
// then lines go to standard error.
#pragma once

#include <cstdarg>

void ThreadLogMsg(unsigned severity, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Test seam: receives every formatted line instead of standard error.
using ThreadLogHook = void (*)(unsigned severity, const char* text);
void ThreadLogSetHook(ThreadLogHook hook);
