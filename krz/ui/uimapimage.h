// The map picture: a square picture of a map (outpost, mission or explorable
// area) with an optional panel frame and caption. It takes no input.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Styles.
enum : uint32_t {
  UI_MAP_IMAGE_STYLE_NO_PANEL = 0x1000,
  UI_MAP_IMAGE_STYLE_NO_CAPTION = 0x2000,
};
// Children.
enum : int32_t {
  UI_MAP_IMAGE_CHILD_PICTURE = 0,
  UI_MAP_IMAGE_CHILD_CAPTION = 1,
};
// Class message 70 (value: map id): shows that map's picture.
constexpr uint32_t UI_MAP_IMAGE_MSG_SET_MAP = 70;
// The map id meaning none.
constexpr uint32_t UI_MAP_IMAGE_NONE = 877;

// Create parameter: the map id (877: none).
uintptr_t UiCtlMapImageProc(const FrameMsgHeader* hdr, void* param, void* reply);
