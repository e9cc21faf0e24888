/*
 * Runs the breakpoint filter on hand-built contexts whose rip points into a local byte array or at
 * an unmapped address, so no signal is ever raised. A table covers the byte pairs that decide and
 * the signals and codes that bypass them; a separate test covers the failed read.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "base/os/exe/errdump/err.h"

namespace {

struct FilterCase {
  const char* name;
  int signal;
  int signalCode;
  uint8_t next;  // the byte after the breakpoint instruction
  int expected;
};

TEST(ErrBreakpointFilter, DecidesOnTheBytesAtTheBreakpoint) {
  const FilterCase cases[] = {
      {"break then return", SIGTRAP, SI_KERNEL, 0xC3, 1},
      {"two breaks", SIGTRAP, SI_KERNEL, 0xCC, 1},
      {"stray break", SIGTRAP, SI_KERNEL, 0x90, -1},
      {"stray break, trap code", SIGTRAP, TRAP_BRKPT, 0x90, -1},
      {"single step is no breakpoint", SIGTRAP, TRAP_TRACE, 0x90, 1},
      {"segfault", SIGSEGV, SEGV_MAPERR, 0x90, 1},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // With rip at code[2] the filter reads code[1] and code[2]: 0xCC 0xC3 gives 1, 0xCC 0x90 gives
    // -1.
    uint8_t code[4] = {0x90, 0xCC, c.next, 0x90};
    ErrCpuContext context;
    memset(&context, 0, sizeof(context));
    uint64_t rip = reinterpret_cast<uintptr_t>(&code[2]);  // after the breakpoint
    context.rip = rip;
    ErrExceptionPointers pointers{c.signal, c.signalCode, &context};
    EXPECT_EQ(ErrBreakpointFilter(&pointers), c.expected);
    EXPECT_EQ(context.rip, rip);  // stepping over never moves it
  }
}

TEST(ErrBreakpointFilter, UnreadableAddressIsReported) {
  ErrCpuContext context;
  memset(&context, 0, sizeof(context));
  context.rip = 1;  // the byte before lies in the unmapped first page
  ErrExceptionPointers pointers{SIGTRAP, SI_KERNEL, &context};
  EXPECT_EQ(ErrBreakpointFilter(&pointers), 1);
}

}  // namespace
