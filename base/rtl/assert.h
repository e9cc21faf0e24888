// Assertions. A failed assertion is always fatal, in every build: it writes the
// crash report ("Zentharo.log" and "Crash.dmp" in the data folder) and ends the
// process with exit code 1. The fuzz build (KRZ_FUZZ) prints the assertion to
// stderr and aborts instead, so the fuzzer keeps the input that reached it.
#pragma once

// Reports the failed expression (or an already formatted message) at the given
// source file and line. A null source file stands for the error module itself.
[[noreturn]] void ErrAssert(const char* expression, const char* sourceFile, int line);

#define ASSERT(expr) ((expr) ? (void)0 : ErrAssert(#expr, __FILE__, __LINE__))
// An assertion whose report text is given explicitly.
#define ASSERTMSG(expr, text) ((expr) ? (void)0 : ErrAssert((text), __FILE__, __LINE__))
