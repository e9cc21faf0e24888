// The stack walk of every report (assertion, exception, Check Deadlock): the C
// library's unwinder walks the calling thread, through signal frames, into a
// fixed array; one writer turns the frames into the Trace section. Nothing here
// allocates once the unwinder was used once (ErrStackWalkInit).
#include <dlfcn.h>
#include <unwind.h>

#include <cstring>

#include "base/os/exe/errdump/err.h"
#include "base/os/exe/errdump/errpriv.h"

namespace {

struct WalkState {
  ErrStackFrame* frames;
  unsigned capacity;
  unsigned count;
  unsigned skip;  // frames of the walker itself
};

_Unwind_Reason_Code OneFrame(_Unwind_Context* context, void* argument) {
  auto* state = static_cast<WalkState*>(argument);
  if (state->skip) {
    --state->skip;
    return _URC_NO_REASON;
  }
  if (state->count >= state->capacity) return _URC_END_OF_STACK;
  int beforeInstruction = 0;
  uintptr_t pc = uintptr_t(_Unwind_GetIPInfo(context, &beforeInstruction));
  if (!pc) return _URC_END_OF_STACK;
  ErrStackFrame& frame = state->frames[state->count++];
  frame.pc = pc;
  frame.frame = uintptr_t(_Unwind_GetCFA(context));
  frame.exact = beforeInstruction != 0;
  for (unsigned i = 0; i < 4; ++i)
    if (!ErrReadMemory(frame.frame + i * 8, &frame.args[i], 8)) frame.args[i] = 0;
  return _URC_NO_REASON;
}

// The last part of a path.
const char* FileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') name = p + 1;
  return name;
}

}  // namespace

__attribute__((noinline)) unsigned ErrStackWalk(ErrStackFrame* frames, unsigned capacity) {
  // The first frame the unwinder reports is this function's own.
  WalkState state{frames, capacity, 0, 1};
  _Unwind_Backtrace(OneFrame, &state);
  asm volatile("" ::: "memory");  // no tail call: this frame is the one skipped
  return state.count;
}

void ErrStackWalkInit() {
  ErrStackFrame frames[4];
  ErrStackWalk(frames, 4);
}

void ErrStackWalkRelease() {}

void ErrStackTrace(ErrReport* report, const ErrStackFrame* frames, unsigned count, uintptr_t ip) {
  ErrPrintf(report, "*--> %s <--*\r\n", "Trace");
  unsigned first = 0;
  while (first < count && frames[first].pc != ip) ++first;
  if (first == count) first = 0;
  for (unsigned i = first; i < count; ++i) {
    const ErrStackFrame& f = frames[i];
    uintptr_t next = i + 1 < count ? frames[i + 1].pc : 0;
    ErrPrintf(report, "Pc:%p Fr:%p Rt:%p Arg:%p %p %p %p ", reinterpret_cast<void*>(f.pc),
              reinterpret_cast<void*>(f.frame), reinterpret_cast<void*>(next),
              reinterpret_cast<void*>(f.args[0]), reinterpret_cast<void*>(f.args[1]),
              reinterpret_cast<void*>(f.args[2]), reinterpret_cast<void*>(f.args[3]));
    // A return address is looked up one byte back, inside its call: the call
    // may be the last instruction of its function.
    uintptr_t lookup = f.pc - (f.exact ? 0 : 1);
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(lookup), &info) && info.dli_fname) {
      ErrPrintf(report, "%s+%#llx", FileName(info.dli_fname),
                (unsigned long long)(f.pc - uintptr_t(info.dli_fbase)));
      if (info.dli_sname && info.dli_saddr)
        ErrPrintf(report, " %s+%#llx", info.dli_sname,
                  (unsigned long long)(f.pc - uintptr_t(info.dli_saddr)));
    }
    ErrPrintf(report, "\r\n");
  }
  ErrPrintf(report, "\r\n");
}
