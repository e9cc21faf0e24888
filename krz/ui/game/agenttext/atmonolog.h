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
