// The creation wizard's appearance group (frame "Appearance",
// CrAppearanceFrameProc in crcontext.h) and its value pickers
// (crappearancepick.h): four grids of live previews of the character, one per
// choice of face, hair style, hair colour and skin colour. The picker under
// the mouse is active: it is lit and takes the arrow keys.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/frame/frame.h"

// The group's pickers (child codes).
enum : int32_t {
  CR_APPEARANCE_CHILD_HAIR_STYLE = 0,
  CR_APPEARANCE_CHILD_HAIR_COLOR = 1,
  CR_APPEARANCE_CHILD_FACE = 2,
  CR_APPEARANCE_CHILD_SKIN_COLOR = 3,
  CR_APPEARANCE_PICKERS = 4,
};
// The layout: the left column 20 from the left edge, the right one 20 from
// the right; the lower picker 36 above the bottom, the upper 40 above it.
constexpr float CR_APPEARANCE_SIDE = 20, CR_APPEARANCE_BOTTOM = 36, CR_APPEARANCE_GAP = 40;

// The picker's size for a number of choices: 308 x (ceil(n / 4) x 73 + 27).
Vec2 CrAppearancePickMeasure(uint32_t count);
// The bottom-left corner of cell i in a picker of that height (y up).
Vec2 CrAppearanceCellPosition(uint32_t index, float pickerHeight);
// The arrow keys' new index (actions 28 down a row, 29 left, 30 right, 31 up
// a row) from the current index among count choices, wrapping within them.
uint32_t CrAppearanceKeyIndex(uint32_t count, uint32_t current, uint32_t action);
