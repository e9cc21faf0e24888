// Test helpers of the frame system: recording class procedures with scripted
// actions, and a fixture that makes its own root frame.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/frame/frameint.h"

// An action run by a recording procedure for one message; its result is the
// procedure's result.
using FrameAction = std::function<uintptr_t(const FrameMsgHeader* hdr, void* param, void* reply)>;

// The log and scripts of the recording procedures. Each entry reads
// "<proc> <frame> m<message> c<class index>" plus the message's parameter
// words: "v<value>" for 2, "w<word>" for 9, "n<code> <child>" for 46 and 47,
// "t<code>" for 55. Frames print by their labels (or "f<id>"); messages 4, 5
// and 6 carry frame id 0, which prints as "-".
class FrameRecorder {
 public:
  void Reset();
  // Runs action when proc receives msgId (from any frame).
  void On(char proc, uint32_t msgId, FrameAction action) { m_actions[{proc, msgId}] = action; }
  void Label(FrameId id, const std::string& label) { m_labels[id] = label; }
  // The log entries since the last Take, formatted.
  std::vector<std::string> Take();
  // The same, keeping only the entries of these messages.
  std::vector<std::string> Take(std::initializer_list<uint32_t> msgIds);

  uintptr_t Record(char proc, const FrameMsgHeader* hdr, void* param, void* reply);

 private:
  struct Entry {
    char proc;
    FrameId frame;
    uint32_t msgId;
    uint32_t classIndex;
    uintptr_t word;
    FrameId other;
  };
  std::string Name(FrameId id) const;
  std::vector<Entry> m_entries;
  std::map<std::pair<char, uint32_t>, FrameAction> m_actions;
  std::map<FrameId, std::string> m_labels;
};
extern FrameRecorder g_rec;

template <char PROC>
uintptr_t RecProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return g_rec.Record(PROC, hdr, param, reply);
}
inline constexpr FrameProc ProcA = RecProc<'A'>;
inline constexpr FrameProc ProcB = RecProc<'B'>;
inline constexpr FrameProc ProcC = RecProc<'C'>;
inline constexpr FrameProc ProcD = RecProc<'D'>;

// Each test gets its own root (destroyed at the end, which sends message 6)
// and a clean recorder.
class FrameFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A frame under parent (0: the root) with the given procedure, labelled.
  FrameId Make(const std::string& label, FrameProc proc = ProcA, FrameId parent = 0,
               uint32_t styles = 0, int32_t code = 0, const wchar* name = nullptr);

  FrameId m_root = 0;
};
