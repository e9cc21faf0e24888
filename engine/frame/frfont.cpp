// Least form of the font scale step and family (replaced by the font module).
#include "engine/frame/frfont.h"

namespace {
int32_t s_step = 0;
int32_t s_family = 0;
bool s_testScaleSet = false;
float s_testScale = 1.0f;
}  // namespace

void FrameFontSetScaleStep(int32_t step) { s_step = step; }
int32_t FrameGetUiSizeStep() { return s_step; }

float FrameGetFontScale() {
  if (s_testScaleSet) return s_testScale;
  return s_step < 0 ? 1.0f + 0.1f * float(s_step) : 1.0f;
}

void FrameFontSetFamily(int32_t family) { s_family = family; }
int32_t FrameFontGetFamily() { return s_family; }

void FrameFontTestSetScale(bool enabled, float scale) {
  s_testScaleSet = enabled;
  s_testScale = scale;
}
