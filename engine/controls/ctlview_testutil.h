// Test helpers of the button, text and image controls: frames on a recording
// graphics device with a fixed-width test font as text style 0, a parent
// frame whose notifications are logged as "<code> <child code> <value>", a
// string file of four strings for coded texts (decoded by TextUpdate) with a
// second one that arrives only when a test writes it, and a
// render step that lays out and rebuilds the content layers.
#pragma once

#include <string>
#include <vector>

#include "engine/frame/frinput_testutil.h"
#include "engine/gr/testlib/grrecorder.h"

class CtlViewFixture : public FrameInputFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A control under parent (0: the fixture's parent) at {x, y, x + w, y + h}.
  FrameId Ctl(const std::string& label, FrameProc proc, uint32_t styles, uintptr_t createParam,
              float x, float y, float w, float h, FrameId parent = 0, int32_t code = 0);
  // Layout pass and content update: paints what is invalid.
  void Step(float seconds = 0);
  // Pumps the text service until pred holds (bounded); returns pred().
  template <class Pred>
  bool PumpUntil(Pred pred) {
    for (int i = 0; i < 20000 && !pred(); ++i) Pump();
    return pred();
  }
  void Pump();
  // The notifications since the last call.
  std::vector<std::string> Notes();
  // Writes the second string file: strings 4..7 "four", "five", "six", "seven".
  void WriteLateFile();
  // The coded string of string n ("zero", "one", "two", "three", then the late file's).
  static std::u16string CodedId(uint32_t n);
  static std::string Narrow(const wchar* text);
  // The models of a content layer of a frame.
  static unsigned LayerCount(FrameId id, uint32_t layer);
  static HandleRec* LayerModel(FrameId id, uint32_t layer, unsigned index);

  FrameId m_parent = 0;
  std::string m_stringFile;
  std::string m_lateFile;
  std::vector<std::string> m_notes;
  CGrRecorder m_gr;
  HandleRec* m_device = nullptr;
  struct PropContext* m_context = nullptr;
};
