// The common base of every text shown over an agent in the world (rising
// texts, floating numbers, speech bubbles, names, party markers): the text's
// state object, how it follows its agent on screen and stays on the screen,
// its optional dark background and its mouse behaviour.
//
// Each agent text is a child frame of the game view whose class word holds
// its AtBase (made on frame message 9, deleted on 11). Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/frame/frame.h"
#include "engine/frame/frrect.h"
#include "krz/ui/game/gmview.h"  // UiMsgGameSelect

struct HandleRec;

// Flags of AtBase.
enum : uint32_t {
  AT_FLAG_BACKGROUND = 0x1,    // draw the background rectangle
  AT_FLAG_DARK = 0x2,          // the background is the darker one
  AT_FLAG_HIDDEN = 0x4,        // the agent is gone or its point is off screen
  AT_FLAG_SHORTEN = 0x8,       // speech bubble: shorten long texts
  AT_FLAG_SELECTABLE = 0x10,   // the text answers the mouse for its agent
  AT_FLAG_ABOVE_HEAD = 0x20,   // anchor at the full height + 12
  AT_FLAG_THREE_QUARTERS = 0x40,  // anchor at 0.75 x height + 12
  AT_FLAG_SUBCLASS = 0x80,     // bubble: explicit lifetime; name: marked character
};

// Notices the texts broadcast.
enum : uint32_t {
  AT_NOTICE_SELECT_AGENT = 0x100000B1,  // UiMsgGameSelect
  AT_NOTICE_HOVER_AGENT = 0x10000185,   // agent id (uintptr_t), 0 on leave
};


class AtBase {
 public:
  explicit AtBase(FrameId frame);
  AtBase(const AtBase&) = delete;
  AtBase& operator=(const AtBase&) = delete;

  // Anchor, size, rect and clamp for this frame; false when the text is hidden.
  virtual bool UpdatePosition();
  virtual ~AtBase();

  void Hide();
  void Show();
  // The origin into the frame's placement (inline: the avoidance pass applies
  // every label's origin every frame).
  void ApplyOrigin() { FrameSetOrigin(frame, origin); }
  // The agent's projected point into the anchor; false (and hidden) when the
  // agent is gone, behind the camera or off screen.
  bool ComputeAnchor();
  // A box of the given size centred on anchor + offset, clamped to the
  // screen's width, into rect and origin (after ComputeAnchor).
  void PlaceBox(float width, float height);

  uint32_t agent = 0;
  Vec2 origin{0, 0};
  FrameRect rect{0, 0, 0, 0};
  Vec2 anchor{0, 0};
  uint32_t flags = 0;
  FrameId frame;
  Vec2 offset{0, 0};
  float scale = 1.0f;
  uint32_t kind = 2;
  int32_t value = 0;
};

// The object in a frame's class word (null before creation).
inline AtBase* AtBaseFromHeader(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<AtBase*>(*hdr->param) : nullptr;
}

// Paint (8), point test (20), mouse press (34), enter and leave (35); nothing
// is passed further down.
uintptr_t AtBaseFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The screen's width for the horizontal clamp: the game view's size, or the
// parent's width before the game view's first layout.
float AtBaseScreenWidth(FrameId parent);

// The two background materials (black at alpha 0x40 and 0x80); null outside
// AgentTextStartup .. AgentTextShutdown.
HandleRec* AtBaseBackgroundMaterial(uint32_t dark);
void AtBaseStartupMaterials();
void AtBaseShutdownMaterials();
