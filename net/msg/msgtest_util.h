// Helpers of the message layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/os/osutf.h"
#include "base/rtl/log.h"
#include "testing/testdir.h"

inline std::string MsgReadCrashLog() {
  std::ifstream in(TestDataDir() + "/Zentharo.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a statement that must fail an assertion in a child process and checks the
// report text the child appended.
#define EXPECT_ASSERTS(statement, text)                      \
  do {                                                       \
    size_t before = MsgReadCrashLog().size();                \
    EXPECT_EXIT(statement, testing::ExitedWithCode(1), "");  \
    std::string added = MsgReadCrashLog().substr(before);    \
    EXPECT_NE(added.find(text), std::string::npos) << added; \
  } while (0)

// Collects the log messages written while it lives.
class LogCapture {
 public:
  LogCapture() : m_reader(LogQueueCreate(0)) {}
  ~LogCapture() { LogQueueDestroy(m_reader); }
  std::string Text() {
    std::string all;
    int severity;
    while (const wchar* text = LogQueueNext(m_reader, &severity)) {
      for (const wchar* p = text; *p; ++p) all.push_back(*p < 128 ? char(*p) : '?');
      all.push_back('\n');
    }
    return all;
  }

 private:
  LogQueue* m_reader;
};
