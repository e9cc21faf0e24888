// The rising text over an agent (AtFloat): a text control that climbs 50
// units over its agent and fades in and out, its motion table and alpha
// ramps, and the one list of every floating text (rising texts, floating
// numbers and model texts) by which a new one steps sideways away from those
// already shown. Floating texts take no part in the vertical avoidance.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/list.h"
#include "krz/ui/game/agenttext/atbase.h"

struct AvNoticeFloat;

struct AtFloatMotion {
  float length;    // UI units climbed
  float speed;     // units per second
  float fadeIn;    // fraction of the length
  float fadeOut;   // fraction of the length
};

// Row 0 (the fast flag) and row 1.
const AtFloatMotion& AtFloatGetMotion(uint32_t row);

// The text's alpha at progress p (0..1 of the length): rising to 255 until
// fade-in, 255 up to fade-out, then falling to 0; the nearest integer.
uint32_t AtFloatAlpha(const AtFloatMotion& motion, float p);

// The child code of the rising text's text control.
constexpr int32_t AT_FLOAT_CHILD_TEXT = 2;
// The text control's styles and font option.
constexpr uint32_t AT_FLOAT_TEXT_STYLES = 0x184280;
constexpr uint32_t AT_FLOAT_FONT_OPTION = 16;
// Where a rising text starts below its anchor.
constexpr float AT_FLOAT_START_Y = -15;
// The extra distance after a side-step of a rising text.
constexpr float AT_FLOAT_SIDE_GAP = 4;

class AtFloat : public AtBase {
 public:
  explicit AtFloat(FrameId frame);
  // Leaves the float list.
  ~AtFloat() override;

  // The per-frame step by the elapsed seconds; may destroy the frame (then
  // the object is gone on return).
  virtual void Step(float seconds);
  // Reads the create record (0x1000000D's AvNoticeFloat).
  virtual void Create(const AvNoticeFloat& record);
  virtual Vec2 Measure();

  // Moves sideways away from every float on the list it overlaps, alternating
  // the side with every float placed this way; one that overlapped moves a
  // further gap.
  void SideStep(float gap);
  void AppendToList();

  uint32_t color = 0;
  uint32_t row = 0;
  TLink<AtFloat> m_floatLink;
};

using AtFloatList = TListDeclare<AtFloat, &AtFloat::m_floatLink>;

// The one list of every float (empty outside AgentTextStartup ..
// AgentTextShutdown, and after the game view's children are gone).
AtFloatList* AtFloatGetList();
void AtFloatStartup();
void AtFloatShutdown();

// Create (9), destroy (11), measure (52: child 2's size) and render begin
// (60: the per-frame step); everything else goes to AtBaseFrameProc.
uintptr_t AtFloatFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
