// Child processes started with posix_spawn and reaped by a helper thread.
#include "base/os/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

int OsSpawnAndReap(const char* program, const char* const* argv, OsProcessDoneProc done,
                   void* context) {
  posix_spawnattr_t attr;
  if (int error = posix_spawnattr_init(&attr)) return error;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The signal mask and ignored signals survive an exec, so without these attributes the child
  // would inherit whatever the calling thread blocks or ignores.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  // Returns the error number itself instead of setting errno, so it can be passed on.
  int error = posix_spawnp(&pid, program, nullptr, &attr, const_cast<char* const*>(argv),
                           environ);
  posix_spawnattr_destroy(&attr);
  if (error) return error;
  // Captures by value because this frame ends before the child does; context must stay valid until
  // done has run.
  std::thread([pid, done, context] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (done) done(context, status);
  }).detach();
  return 0;
}
