// The name over an agent: its name line and optional description, its
// background or border, the marker icon of marked characters and the fade
// with the camera's distance. The game view makes the frame (child code
// 0x3000000 + agent, styles 0x100) from the agent view's overlay record
// (AvNoticeOverlay), forwards its updates and removes it. Interactive thread
// only.
#pragma once

#include <cstdint>

#include "krz/ui/game/agenttext/atavoid.h"

struct AvNoticeOverlay;

// The update of a name frame: the AvNoticeOverlay of notice 0x1000001B.
constexpr uint32_t AT_NAME_MSG_UPDATE = 0x1000001C;
// The character flags changed (AvNoticeStatus), forwarded by the game view.
constexpr uint32_t AT_NAME_MSG_FLAGS = 0x10000009;
// Flag preference that switches the distance fade off.
constexpr uint32_t AT_NAME_PREF_NO_FADE = 60;
// Children of a name frame.
constexpr int32_t AT_NAME_CHILD_NAME = 0;
constexpr int32_t AT_NAME_CHILD_DESC = 1;
// Art: the marker icon beside a marked character's name, and the description
// border (both 32 x 32).
constexpr uint32_t AT_NAME_ART_MARKER = 379423;
constexpr uint32_t AT_NAME_ART_BORDER = 143005;
// Content layers: the background or border, and the marker icon.
constexpr uint32_t AT_NAME_LAYER_BORDER = 0;
constexpr uint32_t AT_NAME_LAYER_MARKER = 5;

// The name's opacity at a squared camera distance: 1 within 1000 units,
// falling to 0.55 at 3000 units and beyond.
float AtNameDistanceOpacity(float distanceSquared);

class AtName : public AtAvoid {
 public:
  explicit AtName(FrameId frame) : AtAvoid(frame) {}
  // Names, colours, styles, flags and layer from the record; create: the
  // children are new and the fade starts.
  void Apply(const AvNoticeOverlay& record, bool create);
  // The opacity from the camera's distance to the agent.
  void ApplyFade();
  // Flag preference 60 changed: opaque without fading, or the fade again.
  void SetFadeOff(bool off);
};

// The name frame's procedure; its create parameter is an AvNoticeOverlay*.
uintptr_t AtNameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
