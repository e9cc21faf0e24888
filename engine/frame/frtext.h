// Text styles. Least form: the text module (Frames V) replaces this file.
#pragma once

#include "base/rtl/types.h"

// The line height of a text style in UI units: 14 x the pixel size, the line
// height of the built-in font while no font is registered.
float FrameTextStyleGetHeight(int32_t style);
