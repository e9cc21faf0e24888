// Child processes: start a program with an argument list and let a helper
// thread reap it.
#pragma once

#include "base/rtl/types.h"

// Called on the reaping thread once the child has ended: its wait status (as
// waitpid gives it).
using OsProcessDoneProc = void (*)(void* context, int status);

// Starts `program` (looked up in PATH when it holds no "/") with the argument
// list argv (argv[0] the program's name, then the arguments, then null), never
// through a shell. The child starts with default signal dispositions and an
// open signal mask. A plain helper thread, not a named one (exit never waits
// for a child that outlives the program), waits for the child so it never
// lingers as a zombie, then calls done (when given). Returns 0, or the error
// number when the program could not be started (done is then not called).
int OsSpawnAndReap(const char* program, const char* const* argv, OsProcessDoneProc done,
                   void* context);
