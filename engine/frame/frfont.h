// Font families and the font scale step. Least form: the font module
// (Frames V) replaces this file with the font table and its families.
#pragma once

#include "base/rtl/types.h"

// Sets the font scale step (the UI size step).
void FrameFontSetScaleStep(int32_t step);
int32_t FrameGetUiSizeStep();
// The font scale of the current step: 1 + 0.1 x step for a negative step,
// else 1 (the answer with no font registered).
float FrameGetFontScale();
// Stores the font family (the language whose fonts are used).
void FrameFontSetFamily(int32_t family);
int32_t FrameFontGetFamily();

// Test seam: while set, FrameGetFontScale answers scale.
void FrameFontTestSetScale(bool enabled, float scale);
