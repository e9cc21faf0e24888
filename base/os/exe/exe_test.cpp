/*
 * Checks the process frame through its public functions: quit requests, the exit status, error
 * mapping, the counters, the operations table and the command line. The status and the counters
 * are shared by the whole process, so the tests that change them put them back. The table is
 * examined during static initialisation and the result is reported later by a test.
 */
#include "base/os/exe/exe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "testing/testdir.h"

// Everything runs on one thread, so a wait that missed the earlier request would hang the test.
TEST(Exe, QuitRequestedBeforeTheWaitReturnsAtOnce) {
  ExeRequestQuit();
  ExeWaitForQuit();
  ExeRequestQuit();  // any number of times
  ExeWaitForQuit();
}

TEST(Exe, TheFirstExitStatusSetIsKept) {
  ExeResetExitStatusForTest();
  // The "x" shows that the getter really writes the empty reason.
  char why[64] = "x";
  EXPECT_EQ(ExeGetExitStatus(why, sizeof(why)), 0);
  EXPECT_STREQ(why, "");
  ExeSetExitStatus(1, "no file server answered");
  ExeSetExitStatus(0, "a later, milder end");
  EXPECT_EQ(ExeGetExitStatus(why, sizeof(why)), 1);
  EXPECT_STREQ(why, "no file server answered");
  // Six bytes hold five characters and the terminator, hence "no fi".
  char shortWhy[6];
  EXPECT_EQ(ExeGetExitStatus(shortWhy, sizeof(shortWhy)), 1);
  EXPECT_STREQ(shortWhy, "no fi");
  ExeResetExitStatusForTest();
  EXPECT_EQ(ExeGetExitStatus(why, sizeof(why)), 0);
}

TEST(Exe, ErrnoMapsToFileResults) {
  struct Case {
    int error;
    unsigned result;
  } cases[] = {{0, 0},       {ENOENT, 2},       {ENOTDIR, 3}, {ENAMETOOLONG, 3},
               {ELOOP, 3},   {EACCES, 4},       {EPERM, 4},   {EEXIST, 4},
               {EROFS, 4},   {EWOULDBLOCK, 5},  {ETXTBSY, 5}, {EBUSY, 5},
               {ENOMEDIUM, 3}};
  // ENOMEDIUM has no case of its own in the mapping and stands for the default result, 3.
  for (const Case& c : cases) EXPECT_EQ(ExeIoErrorFromErrno(c.error), c.result) << c.error;
}

TEST(Exe, MissingParentFolderIsABadPath) {
  std::string dir = TestMakeDir("exe");
  EXPECT_EQ(ExeIoErrorFromErrno(ENOENT, (dir + "/missing.txt").c_str()), 2u);
  EXPECT_EQ(ExeIoErrorFromErrno(ENOENT, (dir + "/no/missing.txt").c_str()), 3u);
}

TEST(Exe, PerfCountersAndBounds) {
  int32_t before = ExeIoPerfGet(IOPERF_LOOKUPS_STARTED);
  ExeIoPerfAdd(IOPERF_LOOKUPS_STARTED, 2);
  EXPECT_EQ(ExeIoPerfGet(IOPERF_LOOKUPS_STARTED), before + 2);
  ExeIoPerfAdd(IOPERF_LOOKUPS_STARTED, -2);
  // The count itself is the first id out of range. The assertion ends the process, so the check
  // runs in a child process.
  EXPECT_EXIT(ExeIoPerfGet(NUM_IOPERF_COUNTERS), testing::ExitedWithCode(1), "");
}

// Set up with the test's own static objects, which may run before the platform
// layer's: every slot of the operations table must be there already.
bool OpsComplete() {
  const ExeOps& ops = ExeGetOps();
  // Copying the table into plain words lets one loop check slots of different function types; the
  // static_assert ensures that no bytes are left out.
  uintptr_t slots[sizeof(ExeOps) / sizeof(uintptr_t)];
  static_assert(sizeof(slots) == sizeof(ExeOps));
  memcpy(slots, &ops, sizeof(ops));
  for (uintptr_t slot : slots)
    if (!slot) return false;
  return true;
}
const bool s_opsCompleteEarly = OpsComplete();

TEST(Exe, TheOperationsTableIsCompleteBeforeAnyStaticInitialiser) {
  EXPECT_TRUE(s_opsCompleteEarly);
}

TEST(Exe, CommandLineHoldsTheProgramPath) {
  std::u16string line(OsGetCommandLine());
  EXPECT_NE(line.find(u"os_test"), std::u16string::npos);
}
