#include "base/os/osprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

namespace {

// Both ways of waiting: through a pidfd, and through the fallback thread.
class ProcessTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { OsProcessTestRefusePidfd(GetParam()); }
  void TearDown() override { OsProcessTestRefusePidfd(false); }
};

OsProcessResult RunShell(const char* script, bool ownGroup = false) {
  const char* argv[] = {"sh", "-c", script, nullptr};
  OsProcessStart start;
  start.argv = argv;
  start.searchPath = true;
  start.ownGroup = ownGroup;
  pid_t pid;
  int error = OsProcessSpawn(start, &pid);
  EXPECT_EQ(error, 0);
  if (error) return {OsProcessEnd::Failed, error};
  return OsProcessWait(pid, -1, ownGroup);
}

TEST_P(ProcessTest, ExitCodesAndSignalsComeBack) {
  struct Case {
    const char* script;
    OsProcessEnd end;
    int value;
  };
  const Case cases[] = {
      {"exit 0", OsProcessEnd::Exited, 0},
      {"exit 3", OsProcessEnd::Exited, 3},
      {"kill -TERM $$", OsProcessEnd::Signaled, SIGTERM},
      // SIGPIPE is back to its default in the child even if ignored here.
      {"kill -PIPE $$", OsProcessEnd::Signaled, SIGPIPE},
  };
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  for (const Case& c : cases) {
    for (bool group : {false, true}) {
      SCOPED_TRACE(std::string(c.script) + (group ? " (group)" : ""));
      OsProcessResult result = RunShell(c.script, group);
      EXPECT_EQ(int(result.end), int(c.end));
      EXPECT_EQ(result.value, c.value);
    }
  }
  sigaction(SIGPIPE, &old, nullptr);
}

TEST_P(ProcessTest, CancelKillsTheWholeGroup) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The grandchild inherits the pipe: the pipe closes only when it is gone.
  const char* argv[] = {"sh", "-c", "sleep 1000 & echo ready; wait", nullptr};
  OsProcessStart start;
  start.argv = argv;
  start.searchPath = true;
  start.ownGroup = true;
  start.fileActions = &actions;
  pid_t pid;
  ASSERT_EQ(OsProcessSpawn(start, &pid), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char buf[16];
  ASSERT_EQ(read(out[0], buf, 6), 6);  // "ready\n"
  int cancel = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(cancel, 0);
  uint64_t one = 1;
  ASSERT_EQ(write(cancel, &one, sizeof(one)), ssize_t(sizeof(one)));
  OsProcessResult result = OsProcessWait(pid, cancel, true);
  EXPECT_EQ(int(result.end), int(OsProcessEnd::Cancelled));
  // End of file: no process holds the pipe any more. The limit only keeps a
  // broken build from hanging; it decides nothing on a working one.
  pollfd fd = {out[0], POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, 60000), 1);
  EXPECT_EQ(read(out[0], buf, sizeof(buf)), 0);
  close(out[0]);
  close(cancel);
}

INSTANTIATE_TEST_SUITE_P(Wait, ProcessTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithoutPidfd" : "WithPidfd";
                         });

TEST(Process, SpawnErrorsAreReturned) {
  const char* argv[] = {"/nonexistent/program", nullptr};
  OsProcessStart start;
  start.argv = argv;
  pid_t pid;
  EXPECT_EQ(OsProcessSpawn(start, &pid), ENOENT);
  EXPECT_EQ(pid, -1);
}

TEST(Process, DetachedChildLeavesNoZombie) {
  const char* argv[] = {"true", nullptr};
  OsProcessStart start;
  start.argv = argv;
  start.searchPath = true;
  pid_t pid;
  ASSERT_EQ(OsProcessSpawn(start, &pid), 0);
  OsProcessDetach(pid);
  // Until reaped, the child stays in the process table as a zombie.
  std::string proc = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 6000 && access(proc.c_str(), F_OK) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(access(proc.c_str(), F_OK), 0) << "the child was not reaped";
}

struct DetachedDone {
  std::atomic<bool> called{false};
  OsProcessResult result{OsProcessEnd::Failed, -1};
};

TEST(Process, ADetachedChildGetsItsArgumentsAndReportsItsEnd) {
  // The argument reaches the child as one argument, blanks and quotes included.
  const char* argv[] = {"sh", "-c", "test \"$0\" = 'a \"b\" c' && exit 7", "a \"b\" c", nullptr};
  OsProcessStart start;
  start.argv = argv;
  start.searchPath = true;
  pid_t pid;
  ASSERT_EQ(OsProcessSpawn(start, &pid), 0);
  DetachedDone done;
  OsProcessDetach(pid, [](void* context, OsProcessResult result) {
    auto* d = static_cast<DetachedDone*>(context);
    d->result = result;
    d->called = true;
  }, &done);
  for (int i = 0; i < 15000 && !done.called; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(done.called);
  EXPECT_EQ(done.result.end, OsProcessEnd::Exited);
  EXPECT_EQ(done.result.value, 7);
}

}  // namespace
