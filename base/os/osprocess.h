// Starting and waiting for child processes. One argument list, never a shell.
//
// Every child is reaped by waitpid on its own pid (never waitpid(-1), never
// SIGCHLD ignored), so other callers keep their exit codes.
#pragma once

#include <spawn.h>
#include <sys/types.h>

struct OsProcessStart {
  const char* const* argv = nullptr;  // argv[0] is the program; null-terminated
  bool searchPath = false;            // look argv[0] up in PATH (posix_spawnp)
  bool ownGroup = false;              // the child leads a process group of its own
  const posix_spawn_file_actions_t* fileActions = nullptr;
};

// Starts the child with the signal mask cleared and SIGPIPE back to its default
// action. 0 and the pid, or the error posix_spawn returned (errno is not set).
int OsProcessSpawn(const OsProcessStart& start, pid_t* pid);

enum class OsProcessEnd { Exited, Signaled, Cancelled, Failed };
struct OsProcessResult {
  OsProcessEnd end;
  int value;  // exit code, signal number, or the error of Failed
};

// Waits for the child to end, or until cancelFd (>= 0) becomes readable, which
// kills it. A child started with ownGroup gets SIGKILL sent to its whole group,
// on cancel and also after it exited (before it is reaped), so grandchildren
// that still hold its pipes go too. The child is always reaped.
OsProcessResult OsProcessWait(pid_t pid, int cancelFd, bool ownGroup);

// Called on the reaping thread once a detached child has ended.
using OsProcessDoneProc = void (*)(void* context, OsProcessResult result);

// Nobody waits for this child: a plain helper thread of its own (not a named
// one: exit never waits for a child that outlives the program) reaps it when it
// ends, then calls done (when given).
void OsProcessDetach(pid_t pid, OsProcessDoneProc done = nullptr, void* context = nullptr);

// Test seam: behave as if pidfd_open were refused (a container's filter).
void OsProcessTestRefusePidfd(bool refuse);
