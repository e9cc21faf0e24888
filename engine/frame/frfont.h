// Frame fonts: one font definition per (family, UI size step, size index),
// registered at start-up by the user interface; the graphics fonts are made
// lazily and cached per size index until the family or the step changes.
// Interactive thread only.
#pragma once

#include "base/rtl/types.h"

struct HandleRec;
using HGrFont = HandleRec*;

// Cell metrics of a definition's graphics font; y (the cell height) must not
// be 0.
struct FrameFontExtents {
  uint32_t x = 0;
  uint32_t y = 0;
};

// The characters of one glyph file: [first, termChar); the low 16 bits of
// each are handed to the graphics font as they stand.
struct FrameFontRange {
  uint32_t first = 0;
  uint32_t termChar = 0;
};

// Stores the definition of (family, step, sizeIndex). flags is the text flags
// word handed to the layout with every text of the font. fileCount 0 makes the
// definition use the built-in default font; otherwise filenames and charRange
// hold one entry each per file (a null name is stored as an empty one, and an
// empty name adds no range). A slot is registered once.
void FrameFontRegister(uint32_t family, uint32_t step, uint32_t sizeIndex, uint32_t flags,
                       const FrameFontExtents& extents, uint32_t fileCount,
                       const wchar* const* filenames, const FrameFontRange* charRange);

// The font of a size index: a new reference in *font (the caller closes it
// with HandleClose), the line height in frame units and the flags word. Each
// output may be null.
void FrameGetFont(uint32_t sizeIndex, HGrFont* font, float* height, uint32_t* flags);

// Sets the font family (the language whose fonts are used) and flushes.
void FrameFontSetFamily(int32_t family);
int32_t FrameFontGetFamily();
// Sets the UI size step (above -10) and flushes.
void FrameFontSetScaleStep(int32_t step);
int32_t FrameGetUiSizeStep();
// Closes every cached font. References callers hold stay valid.
void FrameFontFlush();
// The font scale of the current step: 1 + 0.1 x step for a negative step;
// else the cell height of the current (family, step)'s first definition over
// that of family 0, step 0 (1 for the same definitions or a divisor of 0, 0
// when the current first definition was never registered).
float FrameGetFontScale();

// Tests: while enabled, FrameGetFontScale answers scale.
void FrameFontTestSetScale(bool enabled, float scale);
// Tests: flushes, forgets every definition and resets family and step to 0.
void FrFontTestReset();
