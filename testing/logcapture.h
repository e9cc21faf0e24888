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
    while (const wchar* text = LogQueueNext(m_reader, &severity)) {
      m_messages.emplace_back(text);
      m_severities.push_back(severity);
    }
    return m_messages;
  }
  bool Contains(const std::u16string& part) { return Severity(part) >= 0; }
  // The severity of the first message containing part; -1 when none does.
  int Severity(const std::u16string& part) {
    const std::vector<std::u16string>& messages = Messages();
    for (size_t i = 0; i < messages.size(); ++i)
      if (messages[i].find(part) != std::u16string::npos) return m_severities[i];
    return -1;
  }

 private:
  LogQueue* m_reader;
  std::vector<std::u16string> m_messages;
  std::vector<int> m_severities;
};
