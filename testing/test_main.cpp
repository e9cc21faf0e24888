// Every test process points the data folder at its own temporary folder before
// anything can fault, so crash reports and archives never touch the user's.
#include <gtest/gtest.h>

#include "base/os/datadir.h"
#include "base/os/exe/errdump/errdialog.h"
#include "base/os/osutf.h"
#include "testing/testdir.h"

void TestDataDirRemove();

int main(int argc, char** argv) {
  // The crash reporter a test's child process started: it runs alone.
  int reporterExit = 0;
  if (ErrReporterRun(argc, argv, &reporterExit)) return reporterExit;
  wchar path[4096];
  OsUtf8ToUtf16(path, 4096, TestDataDir().c_str());
  DataDirSet(path);
  testing::InitGoogleTest(&argc, argv);
  // Death tests re-run this executable for the child, which must not remove the
  // parent's folder.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int result = RUN_ALL_TESTS();
  if (GTEST_FLAG_GET(internal_run_death_test).empty()) TestDataDirRemove();
  return result;
}
