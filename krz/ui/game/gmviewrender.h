// The game view's world rendering beside its frame: the screen-effect presets
// of notice 0x10000034 and the developer key, and the death effect. The
// per-frame steps themselves are in gmview_internal.h.
#pragma once

#include <cstdint>

constexpr uint32_t GMVIEW_SCREEN_EFFECT_PRESETS = 9;

// One preset row: {zoom-blend strength, zoom-blend factor, wave amplitude,
// wave frequency, wave phase speed, colour-filter amount} and its colour.
struct GmViewScreenEffectPreset {
  float values[6];
  uint8_t red, green, blue;
};
extern const GmViewScreenEffectPreset g_gmViewScreenEffectPresets[GMVIEW_SCREEN_EFFECT_PRESETS];

// Applies a preset at a strength (squared for every preset but 0) and fades
// the effects in over 1 s; strength 0 fades them out over 1 s. Nothing while
// the post-processing is off. A preset of 9 or more (the notice comes from the
// server) is refused and logged once.
void GmViewApplyScreenEffect(uint32_t preset, float strength);
// The death effect: towards black, faded in over 4 s.
void GmViewApplyDeathEffect();

// The game view is going: the model lists of its last rendered frame are
// dropped, so that no later drawing (a next game view's first frame before
// its first render) passes models its map has freed.
void GmViewRenderForget();

// Tests: the hover pick's frame counter and the last picked view type back to
// their start values, and the render lists emptied.
void GmViewRenderResetForTest();
