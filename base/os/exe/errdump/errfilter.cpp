/*
 * Decides from the signal, its code and the two bytes at the breakpoint whether a trap is reported
 * (1) or not (-1).
 */
#include <csignal>

#include "base/os/exe/errdump/err.h"
#include "base/os/exe/errdump/errpriv.h"
#include "base/rtl/assert.h"

int ErrBreakpointFilter(const ErrExceptionPointers* pointers) {
  ASSERT(pointers);
  if (pointers->signal != SIGTRAP ||
      (pointers->signalCode != SI_KERNEL && pointers->signalCode != TRAP_BRKPT))
    return 1;
  ASSERT(pointers->context);
  // The saved rip is already past the one-byte breakpoint instruction.
  uintptr_t address = uintptr_t(pointers->context->rip) - 1;
  uint8_t code[2];
  // An unreadable address is no breakpoint we placed: report it.
  if (!ErrReadMemory(address, code, sizeof(code))) return 1;
  if (code[0] == 0xCC && (code[1] == 0xC3 || code[1] == 0xCC)) return 1;
  return -1;
}
