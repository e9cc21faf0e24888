/*
 * Runs OsSpawnAndReap with a shell child and with a program that doesn't exist. The callback runs
 * on the reaping thread and passes the status to the waiting test through atomics.
 */
#include "base/os/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

struct Done {
  std::atomic<bool> called{false};
  std::atomic<int> status{-1};
};

void OnDone(void* context, int status) {
  auto* done = static_cast<Done*>(context);
  // Stored before called, because the test reads the status as soon as it sees the flag.
  done->status = status;
  done->called = true;
}

bool WaitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 15000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

TEST(Process, TheChildRunsWithItsArgumentsAndIsReaped) {
  // The argument reaches the child as one argument, blanks and quotes included.
  Done done;
  // With sh -c, the argument after the script becomes $0, which the script compares before it
  // exits with 7.
  const char* argv[] = {"sh", "-c", "test \"$0\" = 'a \"b\" c' && exit 7", "a \"b\" c", nullptr};
  ASSERT_EQ(OsSpawnAndReap("sh", argv, OnDone, &done), 0);
  ASSERT_TRUE(WaitFor(done.called));
  ASSERT_TRUE(WIFEXITED(done.status.load()));
  EXPECT_EQ(WEXITSTATUS(done.status.load()), 7);
}

TEST(Process, AProgramThatCannotStartIsAnErrorAndNoCallback) {
  Done done;
  const char* argv[] = {"krz-no-such-program", nullptr};
  EXPECT_EQ(OsSpawnAndReap("krz-no-such-program", argv, OnDone, &done), ENOENT);
  EXPECT_FALSE(done.called);
}

}  // namespace
