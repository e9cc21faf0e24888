/*
 * Starts child processes with posix_spawn and collects how they ended. A waited child goes through
 * two stages: a descriptor becomes readable at its end while it is still a zombie, then Reap takes
 * its status. Between the two the pid stays reserved, so the process or its group can still be
 * signalled. A detached child skips the first stage and is reaped on a thread of its own.
 */
#include "base/os/osprocess.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <thread>

extern char** environ;

namespace {

std::atomic<bool> s_refusePidfd{false};

// Sets errno to ENOSYS when it makes no system call, so OsProcessWait picks its fallback from
// errno alone.
int OpenPidfd(pid_t pid) {
  if (s_refusePidfd) {
    errno = ENOSYS;
    return -1;
  }
#ifdef SYS_pidfd_open
  return int(syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

OsProcessResult Reap(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t got = waitpid(pid, &status, 0);
    if (got == pid) break;
    if (got < 0 && errno == EINTR) continue;
    return {OsProcessEnd::Failed, errno};
  }
  if (WIFEXITED(status)) return {OsProcessEnd::Exited, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return {OsProcessEnd::Signaled, WTERMSIG(status)};
  return {OsProcessEnd::Failed, 0};
}

// Blocks until the child has ended, leaving it unreaped.
void WaitEnded(pid_t pid) {
  siginfo_t info;
  // WNOWAIT leaves the status in place for the later waitpid in Reap.
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void Kill(pid_t pid, bool group) {
  // The unreaped leader keeps the group id from being reused.
  kill(group ? -pid : pid, SIGKILL);
}

}  // namespace

int OsProcessSpawn(const OsProcessStart& start, pid_t* pid) {
  *pid = -1;
  if (!start.argv || !start.argv[0]) return EINVAL;
  posix_spawnattr_t attr;
  int error = posix_spawnattr_init(&attr);
  if (error) return error;
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE has to be reset explicitly.
  sigaddset(&defaults, SIGPIPE);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (start.ownGroup) flags |= POSIX_SPAWN_SETPGROUP;
  error = posix_spawnattr_setflags(&attr, flags);
  if (!error) error = posix_spawnattr_setsigmask(&attr, &empty);
  if (!error) error = posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes the child's own pid its group id, which is what Kill relies on when it negates
  // the pid.
  if (!error && start.ownGroup) error = posix_spawnattr_setpgroup(&attr, 0);
  if (!error) {
    auto argv = const_cast<char* const*>(start.argv);
    error = start.searchPath
                ? posix_spawnp(pid, start.argv[0], start.fileActions, &attr, argv, environ)
                : posix_spawn(pid, start.argv[0], start.fileActions, &attr, argv, environ);
  }
  posix_spawnattr_destroy(&attr);
  if (error) *pid = -1;
  return error;
}

OsProcessResult OsProcessWait(pid_t pid, int cancelFd, bool ownGroup) {
  int endFd = OpenPidfd(pid);
  std::thread helper;
  if (endFd < 0) {
    if (errno != EPERM && errno != ENOSYS) return {OsProcessEnd::Failed, errno};
    // No pidfd here: a thread waits (without reaping) and signals an eventfd.
    endFd = eventfd(0, EFD_CLOEXEC);
    if (endFd < 0) return {OsProcessEnd::Failed, errno};
    helper = std::thread([pid, endFd] {
      WaitEnded(pid);
      uint64_t one = 1;
      while (write(endFd, &one, sizeof(one)) < 0 && errno == EINTR) {
      }
    });
  }
  bool cancelled = false;
  for (;;) {
    pollfd fds[2] = {{endFd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
    int ready = poll(fds, cancelFd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Cannot wait: end the child rather than leave it unreaped.
      cancelled = true;
      break;
    }
    // Checked before cancelFd: when both are ready, the child's own exit status is reported.
    if (fds[0].revents) break;
    if (cancelFd >= 0 && fds[1].revents) {
      cancelled = true;
      break;
    }
  }
  // Must come before the join, since after a cancel the helper returns only once the child has
  // ended, and before Reap, which frees the pid.
  if (cancelled || ownGroup) Kill(pid, ownGroup);
  // The helper writes to endFd, so it has to finish before the descriptor is closed.
  if (helper.joinable()) helper.join();
  close(endFd);
  OsProcessResult result = Reap(pid);
  // A cancelled wait hides the real status: a SIGKILL death reads as Cancelled, 0, not Signaled,
  // 9.
  if (cancelled && result.end != OsProcessEnd::Failed) result = {OsProcessEnd::Cancelled, 0};
  return result;
}

void OsProcessDetach(pid_t pid, OsProcessDoneProc done, void* context) {
  std::thread([pid, done, context] {
    OsProcessResult result = Reap(pid);
    if (done) done(context, result);
  }).detach();
}

void OsProcessTestRefusePidfd(bool refuse) { s_refusePidfd = refuse; }
