// Test helper: collects the log messages written while it lives.
#pragma once

#include <string>
#include <vector>

#include "base/rtl/log.h"

class TestLogCapture {
 public:
  TestLogCapture() : m_reader(LogQueueCreate(0)) {}
  ~TestLogCapture() { LogQueueDestroy(m_reader); }
  TestLogCapture(const TestLogCapture&) = delete;
  TestLogCapture& operator=(const TestLogCapture&) = delete;

  // Every message so far, oldest first.
  const std::vector<std::u16string>& Messages() {
    int severity;
    while (const wchar* text = LogQueueNext(m_reader, &severity)) m_messages.emplace_back(text);
    return m_messages;
  }
  bool Contains(const std::u16string& part) {
    for (const std::u16string& m : Messages())
      if (m.find(part) != std::u16string::npos) return true;
    return false;
  }

 private:
  LogQueue* m_reader;
  std::vector<std::u16string> m_messages;
};
