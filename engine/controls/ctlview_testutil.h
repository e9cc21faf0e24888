// Test helpers of the button, text and image controls, over the controls
// fixture: a parent frame (child notifications logged), string ids 0..3
// decoding to "zero" .. "three" (4..7, "four" .. "seven", once a test writes
// the late file), controls placed by rect, and time on the context clock,
// moved only by Step.
#pragma once

#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/frame/frameint.h"

class CtlViewFixture : public CtlFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A control under parent (0: the fixture's parent) at {x, y, x + w, y + h}.
  FrameId Ctl(const std::string& label, FrameProc proc, uint32_t styles, uintptr_t createParam,
              float x, float y, float w, float h, FrameId parent = 0, int32_t code = 0);
  // Advances the clock, the frame timers and the text service by seconds, then
  // lays out and paints what is invalid.
  void Step(float seconds = 0);
  // One step of the text service (its file reads run on other threads).
  void Pump();
  // Writes the late string file (ids 4..7).
  void WriteLateFile();
  // The parent's control notifications (codes from 6) since the last call,
  // "<code> <child code> <value>".
  std::vector<std::string> Notes();
  // Whether a control notification is waiting in the log.
  bool Noted() const;
  static HGrModel LayerModel(FrameId id, uint32_t layer, unsigned index) {
    return Layer(id, layer)[index];
  }

  FrameId m_parent = 0;

 public:
  // A notification of this code destroys the child that sends it (0: none).
  static uint32_t s_destroyOn;
};

// Holds the decoded texts sent to the frame it is added to (their keys kept)
// until the test hands out answers of its own, in any order.
struct HeldDecodes {
  static inline std::vector<uint32_t> keys;
  static inline bool pass = false;
  static uintptr_t Proc(const FrameMsgHeader* hdr, void* param, void* reply) {
    if (hdr->msgId == FRAME_MSG_DECODED_TEXT && !pass) {
      keys.push_back(static_cast<const FrameMsgDecodedText*>(param)->key);
      return 0;
    }
    return FrameDefProc(hdr, param, reply);
  }
  static void Answer(FrameId frame, uint32_t key, const std::string& text) {
    const std::u16string wide(text.begin(), text.end());
    FrameMsgDecodedText msg{key, wide.c_str()};
    pass = true;
    FrameLookup(frame)->msg.Send(FRAME_MSG_DECODED_TEXT, &msg, nullptr);
    pass = false;
  }
};
