#include "base/os/exe/errdump/err.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testing/testdir.h"

namespace {
std::string ReadLog() {
  std::ifstream in(TestDataDir() + "/Zentharo.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(ErrDeath, AssertionWritesKindExpressionFileAndLine) {
  EXPECT_EXIT(ErrAssert("x", nullptr, 12), testing::ExitedWithCode(1), "");
  std::string log = ReadLog();
  EXPECT_NE(log.find("*--> Crash <--*\r\nAssertion: x\r\nbase/os/exe/errdump/err.cpp(12)\r\n"),
            std::string::npos)
      << log;
}

TEST(ErrDeath, ExtraSectionsAreIncluded) {
  EXPECT_EXIT(
      {
        ErrAddSection("Game Context", "map 7");
        ASSERT(1 == 2);
      },
      testing::ExitedWithCode(1), "");
  std::string log = ReadLog();
  EXPECT_NE(log.find("Assertion: 1 == 2"), std::string::npos);
  EXPECT_NE(log.find("*--> Game Context <--*\r\nmap 7\r\n"), std::string::npos) << log;
}
