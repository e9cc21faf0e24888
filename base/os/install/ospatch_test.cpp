#include "base/os/install/ospatch.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/crypt/codeverify.h"
#include "base/crypt/codeverify_testsign.h"
#include "base/os/osprocess.h"
#include "testing/testdir.h"

namespace {

const TestCodeSigner& Signer() {
  static TestCodeSigner* signer = new TestCodeSigner;
  return *signer;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::set<std::string> List(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.insert(e->d_name);
  if (d) closedir(d);
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(OsPatch, RefusedImagesWriteAndStartNothing) {
  std::string dir = TestMakeDir("patch_refused");
  TestWriteFile(dir + "/Krz", "old program");
  OsPatchSetProgramPathForTest(TestWidePath(dir + "/Krz").c_str());
  std::vector<uint8_t> payload = Bytes("#!/bin/sh\necho new\n");
  std::vector<uint8_t> good = Signer().Sign(payload, CODE_ROLE_PROGRAM);
  std::vector<uint8_t> changed = good;
  changed[3] ^= 1;
  struct Case {
    const char* name;
    bool key;
    std::vector<uint8_t> image;
  };
  const Case cases[] = {
      {"no key", false, good},
      {"unsigned", true, payload},
      {"one byte changed", true, changed},
      {"signed as a portal library", true, Signer().Sign(payload, CODE_ROLE_PORTAL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.key) {
      ASSERT_TRUE(Signer().SetKey());
    }
    EXPECT_FALSE(OsPatchRun(c.image.data(), unsigned(c.image.size()), nullptr, true));
    CodeVerifyClearKey();
    EXPECT_EQ(List(dir), std::set<std::string>{"Krz"});
    EXPECT_EQ(TestReadFile(dir + "/Krz"), "old program");
  }
  OsPatchSetProgramPathForTest(nullptr);
}

TEST(OsPatch, WritesReplaceTheFileWholeWithTheProgramMode) {
  std::string dir = TestMakeDir("patch_write");
  TestWriteFile(dir + "/f", "a much longer old content");
  // A hard link shares the old file: a write in place would change it too.
  ASSERT_EQ(link((dir + "/f").c_str(), (dir + "/old").c_str()), 0);
  EXPECT_TRUE(OsPatch(TestWidePath(dir + "/f").c_str(), "new", 3, 2000));
  EXPECT_EQ(TestReadFile(dir + "/f"), "new");
  EXPECT_EQ(TestReadFile(dir + "/old"), "a much longer old content");
  struct stat st;
  ASSERT_EQ(stat((dir + "/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(OsPatch(TestWidePath(dir + "/f").c_str(), nullptr, 0, 0));
  EXPECT_EQ(TestReadFile(dir + "/f"), "");
  EXPECT_EQ(List(dir), (std::set<std::string>{"f", "old"}));
  // A folder that cannot hold files: false, nothing left behind.
  TestWriteFile(dir + "/plain", "x");
  EXPECT_FALSE(OsPatch(TestWidePath(dir + "/plain/f").c_str(), "new", 3, 0));
}

// The three processes of an update: the old program starts its signed
// successor, which waits for the old one to end, takes the program file's
// place, and the program file cleans up.
TEST(OsPatch, TheUpdateRunsThroughThreeProcesses) {
  std::string dir = TestMakeDir("patch_dance");
  std::string program = TestReadFile(PATCH_TEST_PROGRAM);
  ASSERT_GT(program.size(), 1000u);
  // The running copy is the program with a marker appended: the update must
  // replace it with the signed bytes, without the trailer.
  TestWriteFile(dir + "/patchee", program + "old copy");
  ASSERT_EQ(chmod((dir + "/patchee").c_str(), 0755), 0);
  std::vector<uint8_t> image = Signer().Sign(Bytes(program), CODE_ROLE_PROGRAM);
  TestWriteFile(dir + "/image", std::string(image.begin(), image.end()));
  std::string key(Signer().modulus.begin(), Signer().modulus.end());
  key.append(Signer().exponent.begin(), Signer().exponent.end());
  TestWriteFile(dir + "/key", key);
  // Leftovers of an earlier update, numbered from 0: removed up to the first gap.
  TestWriteFile(dir + "/patchee.000", "leftover");
  TestWriteFile(dir + "/patchee.001", "leftover");
  TestWriteFile(dir + "/patchee.003", "beyond the gap");

  setenv("PATCH_TEST_DIR", dir.c_str(), 1);
  std::string runtime = dir + "/run";
  mkdir(runtime.c_str(), 0700);
  const char* oldRuntime = getenv("XDG_RUNTIME_DIR");
  std::string savedRuntime = oldRuntime ? oldRuntime : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string path = dir + "/patchee";
  const char* argv[] = {path.c_str(), "start", "a b", "q\"uote", nullptr};
  OsProcessStart start;
  start.argv = argv;
  pid_t pid;
  int error = OsProcessSpawn(start, &pid);
  if (oldRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  unsetenv("PATCH_TEST_DIR");
  ASSERT_EQ(error, 0);
  OsProcessResult result = OsProcessWait(pid, -1, false);
  EXPECT_EQ(int(result.end), int(OsProcessEnd::Exited));
  EXPECT_EQ(result.value, 0);

  // The last copy ends the chain; wait for its line (bounded only so that a
  // broken build ends).
  const std::string last = "run patchee|start|a b|q\"uote|-image";
  std::vector<std::string> lines;
  for (int i = 0; i < 6000; ++i) {
    lines = Lines(TestReadFile(dir + "/log"));
    if (std::find(lines.begin(), lines.end(), last) != lines.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<std::string> expected = {
      "run patchee|start|a b|q\"uote",
      "old end",  // the old process's last act, before the new copy goes on
      "handed over by patchee.tmp",
      last,
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(TestReadFile(dir + "/patchee"), program);
  EXPECT_EQ(TestReadFile(dir + "/patchee.tmp"), "");
  std::set<std::string> names = List(dir);
  EXPECT_EQ(names, (std::set<std::string>{"image", "key", "log", "patchee", "patchee.003",
                                          "patchee.tmp", "run"}));
}

// The failure line of a start names the arguments with the password's value
// masked, in each spelling the command-line parser takes it.
TEST(OsPatch, TheFailureLineMasksThePassword) {
  struct Case {
    std::vector<const char*> args;
    const char* shown;
  } cases[] = {
      {{"-password=secret", "-windowed"}, " -password=******** -windowed"},
      {{"-password:secret"}, " -password:********"},
      {{"-passwordsecret"}, " -password********"},
      {{"-password", "secret", "more"}, " -password ******** more"},
      {{"/PASSWORD", "secret"}, " /PASSWORD ********"},
      {{"/PassWord=se cret"}, " /PassWord=********"},
      {{"-windowed-password=secret"}, " -windowed-password=********"},
      {{"-perfassword=secret"}, " -perfassword=********"},  // after "-perf", sharing its "p"
      {{"-password="}, " -password=********"},               // empty, and nothing after it
      {{"-password=", "next"}, " -password=******** next"},
      {{"-character=xpassword", "visible"}, " -character=xpassword visible"},  // a value
      {{"password", "a b", ""}, " password \"a b\" \"\""},  // not an option
      {{"-password"}, " -password"},  // no value given
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"/opt/Krz"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(nullptr);
    std::string shown = OsPatchShownCommandLine(argv.data());
    EXPECT_EQ(shown, std::string("\"/opt/Krz\"") + c.shown);
    EXPECT_EQ(shown.find("cret"), std::string::npos) << shown;
  }
}

// The same through the start itself: a program that cannot start logs the
// running program's own arguments, the password masked.
TEST(OsPatch, AFailedStartLogsTheArgumentsWithoutThePassword) {
  std::string dir = TestMakeDir("patch_launchfail");
  setenv("PATCH_TEST_DIR", dir.c_str(), 1);
  const char* argv[] = {PATCH_TEST_PROGRAM, "launchfail", "-PASSWORD:secret", "-windowed",
                        "/password", "secret", nullptr};
  OsProcessStart start;
  start.argv = argv;
  pid_t pid;
  int error = OsProcessSpawn(start, &pid);
  unsetenv("PATCH_TEST_DIR");
  ASSERT_EQ(error, 0);
  OsProcessResult result = OsProcessWait(pid, -1, false);
  EXPECT_EQ(result.value, 0);
  std::string log = TestReadFile(dir + "/log");
  EXPECT_NE(log.find(" launchfail -PASSWORD:******** -windowed /password ********) failed ["),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\nnot started\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

}  // namespace
