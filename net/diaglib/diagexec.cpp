// The command runner: the command's three standard streams are pipes, two
// "Reader" threads copy its output into the log by lines, and the wait for its
// end includes the cancel descriptor.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "base/os/osprocess.h"
#include "base/os/osstr.h"
#include "base/rtl/str.h"
#include "net/diaglib/diaginternal.h"

namespace {

constexpr unsigned READ_BLOCK = 8192;

// "%s() failed %u\n%s": the call, the error number and its text, at most 128
// characters of it.
void Failure(DiagText* out, const char* call, int error) {
  wchar message[129];
  OsFormatError(error, arrsize(message), message);
  out->Printf("%s() failed %u\n%S\n", call, unsigned(error), message);
}

struct Reader {
  DiagState* state;
  DiagText* out;
  int fd;
};

// Appends complete lines as they come, the rest at the end of the stream; a
// line longer than a block goes in pieces. Ends at the end of the stream or
// on cancel.
uint32_t ReaderProc(uintptr_t argument) {
  Reader* r = reinterpret_cast<Reader*>(argument);
  char* block = static_cast<char*>(ALLOC(READ_BLOCK));
  unsigned held = 0;
  for (;;) {
    pollfd fds[2] = {{r->fd, POLLIN, 0}, {r->state->cancelFd, POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (!fds[0].revents) continue;
    ssize_t got = read(r->fd, block + held, READ_BLOCK - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += unsigned(got);
    unsigned lineEnd = held;
    while (lineEnd && block[lineEnd - 1] != '\n') --lineEnd;
    if (lineEnd) {
      r->out->Append(block, lineEnd);
      memmove(block, block + lineEnd, held - lineEnd);
      held -= lineEnd;
    } else if (held == READ_BLOCK) {
      r->out->Append(block, held);
      held = 0;
    }
  }
  if (held) r->out->Append(block, held);
  FREE(block);
  return 0;
}

void CloseAll(int* fds, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    if (fds[i] >= 0) {
      close(fds[i]);
      fds[i] = -1;
    }
}

}  // namespace

void DiagExec(DiagState* state, DiagText* out, const std::vector<std::string>& command,
              const char* target) {
  std::vector<const char*> argv;
  std::string shown;
  for (const std::string& arg : command) argv.push_back(arg.c_str());
  if (target) argv.push_back(target);
  for (const char* arg : argv) {
    if (!shown.empty()) shown += ' ';
    shown += arg;
  }
  argv.push_back(nullptr);
  out->Printf("*--> %s <--*\n", shown.c_str());
  if (argv.size() < 2) {
    Failure(out, "Exec", ENOENT);
    return;
  }

  // [0] standard input, [1] output, [2] error; each a read and a write end.
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  for (auto& p : pipes)
    if (pipe2(p, O_CLOEXEC) != 0) {
      int error = errno;
      for (auto& q : pipes) CloseAll(q, 2);
      Failure(out, "CreatePipe", error);
      return;
    }
  posix_spawn_file_actions_t actions;
  int error = posix_spawn_file_actions_init(&actions);
  if (error) {
    for (auto& q : pipes) CloseAll(q, 2);
    Failure(out, "DupHandle", error);
    return;
  }
  error = posix_spawn_file_actions_adddup2(&actions, pipes[0][0], 0);
  if (!error) error = posix_spawn_file_actions_adddup2(&actions, pipes[1][1], 1);
  if (!error) error = posix_spawn_file_actions_adddup2(&actions, pipes[2][1], 2);
  pid_t pid = -1;
  if (error) {
    Failure(out, "DupHandle", error);
  } else {
    OsProcessStart start;
    start.argv = argv.data();
    start.searchPath = true;
    start.ownGroup = true;
    start.fileActions = &actions;
    error = OsProcessSpawn(start, &pid);
    if (error) Failure(out, "Exec", error);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends, and our end of its standard input: the tool sees the end
  // of its input at once.
  CloseAll(pipes[0], 2);
  CloseAll(&pipes[1][1], 1);
  CloseAll(&pipes[2][1], 1);
  if (error) {
    CloseAll(&pipes[1][0], 1);
    CloseAll(&pipes[2][0], 1);
    return;
  }

  Reader readers[2] = {{state, out, pipes[1][0]}, {state, out, pipes[2][0]}};
  ThreadHandle* threads[2];
  for (unsigned i = 0; i < 2; ++i)
    threads[i] = ThreadCreate(ReaderProc, reinterpret_cast<uintptr_t>(&readers[i]), u"Reader");
  // The whole process group goes when the command ends or is cancelled, so a
  // grandchild holding the pipes cannot keep the readers waiting.
  OsProcessResult result = OsProcessWait(pid, state->cancelFd, true);
  for (ThreadHandle* thread : threads) ThreadWaitClose(thread);
  CloseAll(&pipes[1][0], 1);
  CloseAll(&pipes[2][0], 1);

  int code = 0;
  switch (result.end) {
    case OsProcessEnd::Exited:
      code = result.value;
      break;
    case OsProcessEnd::Signaled:
      code = 128 + result.value;
      break;
    case OsProcessEnd::Cancelled:
      code = 1;  // as a terminated process reports
      break;
    case OsProcessEnd::Failed:
      out->Printf("'%s' failed to end\n", shown.c_str());
      return;
  }
  if (code) out->Printf("'%s' exit code %d\n", shown.c_str(), code);
}
