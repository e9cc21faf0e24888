// Helpers of the message layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/os/osutf.h"
#include "base/rtl/log.h"
#include "testing/testdir.h"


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
