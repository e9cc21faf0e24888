// The speech bubble over an agent: the cleaning of its text before it shows.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// A shortened text keeps this many characters and appends "...".
constexpr uint32_t AT_MONOLOG_SHORT_KEEP = 28;
constexpr uint32_t AT_MONOLOG_SHORT_LIMIT = 31;

// Cleans the zero-terminated text of the given length in place and returns
// the new length (never more than the old): template links [name;code] show
// as [name], paragraph tags "<p>" go, the chat filter of the level runs, and
// with shorten a text over 31 characters keeps 28 and ends in "...".
uint32_t AtMonologCleanText(wchar* text, uint32_t length, uint32_t level, bool shorten);

// The x of the bubble's tail (8 units wide) inside a bubble of the given
// width: the speaker's x relative to the frame, clamped to the text's
// avoidance width, less 4, then kept within 4 .. width - 12.
float AtMonologTailPosition(float anchorX, float originX, float avoidWidth, float bubbleWidth);

// ---------------------------------------------------------------------------
// The speech bubble frame (child code 0x2000000 + agent, styles 0, layer -7).

#include "engine/frame/frame.h"

struct HandleRec;

// The bubble's create record.
struct AtMonologCreate {
  uint32_t agent;
  const wchar* text;  // coded
  uint32_t lifetime;  // milliseconds; 0: by the text's length
  uint32_t shorten;   // non-zero: shorten long texts
};

// The chat filter level changed (parameter: the new level).
constexpr uint32_t AT_MONOLOG_MSG_FILTER_LEVEL = 0x1000013D;
// The text child, its styles and the bubble's art.
constexpr int32_t AT_MONOLOG_CHILD_TEXT = 3;
constexpr uint32_t AT_MONOLOG_TEXT_STYLES = 0x100001;
constexpr uint32_t AT_MONOLOG_ART = 144538;
// The widest bubble text.
constexpr float AT_MONOLOG_MAX_WIDTH = 256;

uintptr_t AtMonologFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The display text of a bubble frame (tests), or null.
const wchar* AtMonologGetText(FrameId frame);
// The bubble material (AgentTextStartup .. AgentTextShutdown).
HandleRec* AtMonologMaterial();
void AtMonologStartup();
void AtMonologShutdown();
