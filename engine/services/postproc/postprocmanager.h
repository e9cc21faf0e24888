// The post-processing manager: draws a frame's 3-D scene through the screen
// effects (bloom, colour filter with saturation and tint, wave distortion,
// zoom blend). The environment advances the effects each frame and sets the
// place's base bloom and colour filter; the game view, the chat and cinematic
// scripts start timed effects and fade them; the graphics options switch
// post-processing on and off. Module state of the interactive thread, kept
// across map changes.
#pragma once

#include <cstdint>

struct HandleRec;
using HGrModel = HandleRec*;

// Effect bits of the update's output.
enum : uint32_t {
  POSTPROC_BIT_BLOOM = 1,
  POSTPROC_BIT_AFTER_MODELS = 2,
  POSTPROC_BIT_ZOOM = 4,
  POSTPROC_BIT_FILTER = 8,
};
// Timed-effect flags.
enum : uint32_t {
  POSTPROC_EFFECT_BLOOM = 1,
  POSTPROC_EFFECT_WAVE = 2,
  POSTPROC_EFFECT_ZOOM = 4,
  POSTPROC_EFFECT_FILTER = 8,
};

void PostProcEnable();
void PostProcDisable();
bool PostProcIsEnabled();
// Whether the current device can run the screen effects (the capability test
// PostProcEnable makes before it starts them).
bool PostProcIsSupported();
void PostProcUpdate(float dt);
void PostProcResetEffects();
void PostProcSetBloomBase(float amount, bool addSmooth);
void PostProcSetColorFilterBase(float strength, uint32_t colour, float saturation);
void PostProcEffectsFadeIn(float seconds);
void PostProcEffectsFadeOut(float seconds);
void PostProcSetBloom(float amount);
void PostProcSetWave(float amplitude, float frequency, float phaseSpeed);
void PostProcSetZoomBlend(float strength, float zoom);
void PostProcSetColorFilter(float strength, uint32_t colour, float saturation);
// The strength (0..1, clamped) of the screen effects: it scales how far the
// effects move the picture from the plain scene; 1, the start value, is the
// full look. Cinematics lower it.
void PostProcSetStrength(float strength);
// Draws a frame: `models` through the effects, then afterModels untouched.
void PostProcRender(uint32_t count, const HGrModel* models, uint32_t afterCount,
                    const HGrModel* afterModels, bool clearColourToo, uint32_t clearColour);
// Appends the bloom overlay (a white full-screen quad in sort group 15) to the
// list; returns the new count. The list must have room for one more.
uint32_t PostProcAddBloomOverlay(uint32_t count, HGrModel* models);

// The outputs of the last update, for the render and for tests.
struct PostProcOutputs {
  float bloom;
  float zoom[2];    // strength, zoom
  float filter[2];  // strength, saturation
  float tint[3];
  float wavePhase;
  float wave[3];    // amplitude, frequency, phase speed (the spring's value)
  float fade;
  uint32_t activeBits;
  uint32_t effectFlags;
};
const PostProcOutputs& PostProcGetOutputs();
// The overlay's colour channel for the bloom now.
uint32_t PostProcBloomOverlayChannel();
// Tests: the whole module state back to its start (post-processing off).
void PostProcManagerResetForTest();
