// The data generator's handling of descriptions and real data files.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/testdir.h"

namespace {

// Runs the generator; its exit code (-1 when it could not run).
int Generate(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string desc = dir + "/tables.txt", out = dir + "/out.cpp";
    execl(KRZ_CONSTDATAGEN, "constdatagen", desc.c_str(), dir.c_str(), out.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConstDataGen, PlaceholdersAndRealData) {
  std::string dir = TestMakeDir("constdatagen");
  TestWriteFile(dir + "/tables.txt",
                "table a 2 4  # two records\nset a 1 0 u32 0x01020304\n"
                "table b 1 8\nfill b 4 u16 7 0\ntable w 1 8\nnames w M\n"
                "table f 1 4\nset f 0 0 f32 1\n"
                "table r 1 7\nrepeat r 0 1 2 5 6 7\n");
  ASSERT_EQ(Generate(dir), 0);
  std::string src = TestReadFile(dir + "/out.cpp");
  EXPECT_NE(src.find("g_constData_a[8] = {\n0,0,0,0,4,3,2,1,};"), std::string::npos) << src;
  EXPECT_NE(src.find("g_constData_b[8] = {\n0,0,0,0,7,};"), std::string::npos) << src;
  EXPECT_NE(src.find("g_constData_w[8] = {\n77,0,48,};"), std::string::npos) << src;
  EXPECT_NE(src.find("g_constData_f[4] = {\n0,0,128,63,};"), std::string::npos) << src;
  EXPECT_NE(src.find("g_constData_r[7] = {\n0,5,6,7,5,6,7,};"), std::string::npos) << src;

  // A real data file replaces the placeholder; one of the wrong size stops the build.
  TestWriteFile(dir + "/b.bin", std::string("\x09\x00\x00\x00\x00\x00\x00\x00", 8));
  ASSERT_EQ(Generate(dir), 0);
  EXPECT_NE(TestReadFile(dir + "/out.cpp").find("g_constData_b[8] = {\n9,};"), std::string::npos);
  TestWriteFile(dir + "/b.bin", "short");
  EXPECT_EQ(Generate(dir), 1);
  unlink((dir + "/b.bin").c_str());

  const char* bad[] = {
      "set a 0 0 u32 1\n",                 // unknown table
      "table a 2 4\nset a 2 0 u32 1\n",    // record past the table
      "table a 2 4\nset a 0 2 u32 1\n",    // field past the record
      "table a 2 4\nset a 0 0 u32 12x\n",  // not a number
      "table a 0 4\n",                     // no records
      "table a 1 4\ntable a 1 4\n",        // given twice
      "table a 1 4\nnames a Long\n",       // name does not fit
      "table a 1 4\nfrobnicate a\n",       // unknown operation
      "table a 1 4\nrepeat a 0 0 2 1 2 3\n",  // runs past the record
      "table a 1 4\nrepeat a 0 0 1 256\n",    // not a byte
      "table a 1 4\nrepeat a 0 0 1 1x\n",     // not a number
  };
  for (const char* text : bad) {
    TestWriteFile(dir + "/tables.txt", text);
    EXPECT_EQ(Generate(dir), 1) << text;
  }
}

}  // namespace
