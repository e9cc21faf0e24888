// The loading screen's children and the pieces its tests check directly.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Child codes of the loading frame.
enum : int32_t {
  LD_CHILD_BANNER = 0,      // the loading banner strip
  LD_CHILD_SERVER = 1,      // "ServerIp", hidden until the address is known
  LD_CHILD_PROGRESS = 2,    // the progress bar
  LD_CHILD_MISSION = 3,     // "Mission", the map's name
  LD_CHILD_STATUS = 4,      // the status line
  LD_CHILD_REMAINING = 5,   // the remaining-count line
  LD_CHILD_BACKGROUND = 6,  // the picture behind everything
  LD_CHILD_EXTRA = 7,       // laid out when another part adds it
  LD_CHILD_BORDER = 8,      // LdFrameBorderProc
};

// Region pictures: word 2 of the map record selects one of 27 content files
// (0 and every value above 26 give 134761).
constexpr uint32_t LD_FRAME_REGIONS = 27;
uint32_t LdFrameRegionPicture(uint32_t region);
// The status line's coded text for a tracker phase (0, 2..5), the bytes
// received and the rate in bytes per second (scratch).
const wchar* LdFrameStatusText(unsigned phase, uint64_t bytes, uint32_t rate);
// The loading frame, or 0.
FrameId LdFrameGetCurrent();
// Which picture the background took: the live one, or the region's file.
struct LdFrameBackground {
  bool live;
  uint32_t regionFile;  // 0 for the live picture
  float width, height;  // the natural size
};
LdFrameBackground LdFrameGetBackground();
