// Test helpers of the button, text and image controls, over the controls
// fixture: a fixed-width test font as text style 0, a parent frame whose
// notifications are logged as "<code> <child code> <value>", string ids 0..3
// decoding to "zero" .. "three" (4..7, "four" .. "seven", once a test writes
// the late file), controls placed by rect, and a step that advances the frame
// timers and rebuilds the content layers.
#pragma once

#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"

class CtlViewFixture : public CtlFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A control under parent (0: the fixture's parent) at {x, y, x + w, y + h}.
  FrameId Ctl(const std::string& label, FrameProc proc, uint32_t styles, uintptr_t createParam,
              float x, float y, float w, float h, FrameId parent = 0, int32_t code = 0);
  // Advances the frame timers by seconds, then lays out and paints what is invalid.
  void Step(float seconds = 0);
  // One step of the text service.
  void Pump();
  // Writes the late string file (ids 4..7).
  void WriteLateFile();
  // The notifications since the last call.
  std::vector<std::string> Notes();
  static HGrModel LayerModel(FrameId id, uint32_t layer, unsigned index) {
    return Layer(id, layer)[index];
  }

  FrameId m_parent = 0;
  std::vector<std::string> m_notes;
  // A notification of this code destroys the child that sends it (0: none).
  uint32_t m_destroyOn = 0;
};
