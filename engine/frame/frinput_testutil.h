// Test helpers of the keyboard, mouse and cursor parts: input event records in
// the event system's layout fed to the frame system's handlers, and a fixture
// whose labelled frames log their input messages with the parameters.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/frame/frame_testutil.h"

// One event record: its id and its data words (floats as their bits).
struct FrameEventRecord {
  uint32_t id;
  std::vector<uint32_t> words;
};

inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Calls the frame system's handler of the event id (3, 15..23, 25, 26, 28..33;
// 19 runs the mode step); other ids are ignored.
void FrameFeedEvent(uint32_t id, const void* data, uint32_t bytes);

// Records of the key and mouse events.
FrameEventRecord KeyDownRec(uint32_t key, uint32_t repeat = 0, uint32_t modifiers = 0);
FrameEventRecord KeyUpRec(uint32_t key, uint32_t modifiers = 0);
FrameEventRecord CharRec(uint32_t ch, uint32_t repeat = 0, uint32_t modifiers = 0);
// Mouse records take the point in UI units (converted to the window's 0..1).
FrameEventRecord MoveRec(float x, float y, uint32_t buttons = 0, uint32_t modifiers = 0);
FrameEventRecord DownRec(uint32_t button, float x, float y, uint32_t buttons,
                         uint32_t flags = 0, uint32_t modifiers = 0);
FrameEventRecord UpRec(uint32_t button, float x, float y, uint32_t buttons,
                       uint32_t modifiers = 0);
FrameEventRecord WheelRec(int32_t delta, float x, float y);
FrameEventRecord DeltaRec(float dx, float dy, uint32_t buttons);
inline FrameEventRecord LeaveRec() { return {30, {}}; }

class FrameInputFixture : public FrameFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A labelled frame whose input messages are logged. Frames of procedures
  // A..D log.
  FrameId F(const std::string& label, FrameId parent = 0, uint32_t styles = 0,
            FrameProc proc = ProcA, int32_t code = 0);
  // A frame placed at (x, y) with the size, laid out.
  FrameId Placed(const std::string& label, float x, float y, float w, float h,
                 FrameId parent = 0, uint32_t styles = 0, FrameProc proc = ProcA);
  // Runs extra after logging when proc gets msgId.
  void On(char proc, uint32_t msgId, FrameAction extra);
  void Feed(const std::vector<FrameEventRecord>& script);
  // The logged input messages since the last call.
  std::vector<std::string> Log();
  std::string Name(FrameId id) const;

  std::map<FrameId, std::string> m_names;
  std::vector<std::string> m_log;

 private:
  void Watch(char proc, uint32_t msgId, FrameAction extra);
};
