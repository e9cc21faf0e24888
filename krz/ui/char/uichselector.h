// The slot selector of the character selection screen (frame "Selector"): one
// card per character slot on the card carousel. A slot holding a character
// shows a live portrait (its model rendered each frame into a small target in
// front of the art of the region where it was last); empty slots show the
// plain card art. A click selects the slot, a double click activates it.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/frame/frame.h"
#include "krz/net/cli/gcapi.h"

class UiChModel;

// Class messages.
enum : uint32_t {
  UI_CH_SELECTOR_MSG_ADD = 70,          // const UiChSelectorAddMsg*
  UI_CH_SELECTOR_MSG_CLEAR = 71,
  UI_CH_SELECTOR_MSG_SELECT = 72,       // const wchar* name or null
  UI_CH_SELECTOR_MSG_GET_SELECTED = 73,  // reply: int32_t index
  UI_CH_SELECTOR_MSG_REMOVE = 74,       // const wchar* name
  UI_CH_SELECTOR_MSG_RENAME = 75,       // const UiChSelectorRenameMsg*
};
// The notification to the parent: value 1 points at a UiChSelectorNotice.
constexpr uint32_t UI_CH_SELECTOR_NOTIFY_SELECTED = 7;

struct UiChSelectorAddMsg {
  const GcCharacter* record;  // null for an empty slot (the card keeps a copy)
  UiChModel* model;          // null for an empty slot
};
struct UiChSelectorRenameMsg {
  wchar oldName[20];
  wchar newName[20];
};
struct UiChSelectorNotice {
  const wchar* name;  // null for an empty slot
  uint32_t activate;
  uint32_t index;
};

uintptr_t UiChSelectorFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The region of a character's last location: word 2 of its map's record;
// region 7 for a summary that does not unpack, a map outside the map table or
// a region above 26.
uint32_t UiChSelectorRegion(uint32_t summaryCount, const uint8_t* summary);
// The portrait camera of a look point (3 floats, or null for none): the eye,
// the point looked at, up, and the square frustum cut at the depth (far plane
// at the same depth).
struct UiChSelectorPortraitCamera {
  Vec3 eye, look, up;
  MathRect frustum;
  float depth;
};
void UiChSelectorGetPortraitCamera(const float* look, UiChSelectorPortraitCamera* out);
// The art file of a region.
uint32_t UiChSelectorRegionArt(uint32_t region);
