// Test helpers of the controls: a fixture with frames on a recording graphics
// device, a text context with a string file of chosen texts, and the content
// layers' models.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frmodel.h"
#include "engine/gr/testlib/grrecorder.h"

struct PropContext;

// Frames of a 1024 x 768 screen on a device over the recording driver, in an
// interactive event context, with text style 0 in a fixed-width font (4 wide,
// lines 16 high). Its text service reads one string file of the texts given to
// UseStrings (ids 0..3); a second file (ids 4..7) arrives only when
// WriteLateStrings is called. A fixture that puts time on the context clock
// sets it itself.
class CtlFixture : public FrameInputFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the string files: the first file holds texts (four at most).
  void UseStrings(const std::vector<std::u16string>& texts);
  void WriteLateStrings(const std::vector<std::u16string>& texts);
  // The coded string of a string id.
  static std::u16string Id(uint32_t id);
  // Steps the text service until done holds (bounded); false when it never did.
  bool PumpUntil(const std::function<bool()>& done);
  // One rendered frame's steps: layout, then the content update.
  void Update();
  // One step of seconds: the frame timers, the text service, then a frame.
  void Step(float seconds);
  // A parent frame of CtlParentProc at (x, y) with the size.
  FrameId Parent(const std::string& label, float x, float y, float w, float h);

  static const TArray<HGrModel>& Layer(FrameId frameId, uint32_t layer);
  static uint32_t LayerCount(FrameId frameId, uint32_t layer);
  // The first texel of the model's first texture.
  static uint32_t ModelColor(HGrModel model);

  CGrRecorder m_gr;
  HandleRec* m_device = nullptr;
  PropContext* m_context = nullptr;
  // Set before SetUp by a fixture that runs the frames on a running event
  // context's thread: the frames use that context's module properties (its
  // text service, its connections) instead of a context of their own.
  bool m_adoptPropContext = false;
  std::string m_dir;
  std::string m_late;
};

std::string Narrow(const wchar* text);

// The opaque colour of a text line model: its texels within the model's
// texture coordinates (the underline of the test font's blank glyphs), read
// from the 256 x 256 sheet in its 4-bit precision; 0 when there is none.
uint32_t CtlTextColor(HGrModel model);
// The colour channels of the line's first texel, whatever its alpha (the
// glyphs of a text with an effect flag, whose blank cells hold the colour
// with alpha 0); 0 when there is none.
uint32_t CtlTextRgb(HGrModel model);

// A parent class that logs every notification of its children as
// "<code> <child code> <value>" into g_notifications, then passes it on.
extern std::vector<std::string> g_notifications;
uintptr_t CtlParentProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The logged notifications with a code of at least minCode; empties the log.
std::vector<std::string> TakeNotifications(int minCode);

// Typing text into the focus: each character between a key-down and key-up of
// key 21 (the focus gets characters while it holds a key whose key-down it got).
std::vector<FrameEventRecord> TypingScript(const std::u16string& text);

// A skin class stacked above a control (FrameAddClass(frame, CtlSkinProc,
// CLASS_FLAG_DISPATCHABLE)): a message with an entry in g_skin is answered by
// it (its result is returned, nothing passed on); others pass on.
using CtlSkinAnswer = std::function<uintptr_t(const FrameMsgHeader* hdr, void* param, void* reply)>;
extern std::map<uint32_t, CtlSkinAnswer> g_skin;
uintptr_t CtlSkinProc(const FrameMsgHeader* hdr, void* param, void* reply);
