// Ground decals: map overlays that appear, grow, fade in, fade out and go on
// the timetable of their decal class (0: 180 s, fading in over the first
// second and out from 160 s; 1: 30 s at half strength in black, fading out
// from 20 s). The manager steps them every frame. Interactive thread only.
#pragma once

#include <cstdint>

struct HandleRec;

constexpr uint32_t AV_DECAL_CLASSES = 2;

// Tests only: a decal of the class over a square overlay of half-size size
// at (x, y) drawing the texture (null: the class's); its pending steps are
// those the class asks for. False for a class out of range or no texture.
bool AvDecalTestAdd(uint32_t decalClass, float x, float y, float size, HandleRec* texture);
uint32_t AvDecalTestCount();
// The overlay of decal i (no reference added) and its pending bits.
HandleRec* AvDecalTestOverlay(uint32_t index);
uint32_t AvDecalTestPending(uint32_t index);
// The alpha the decal shows (0 while hidden).
uint32_t AvDecalTestAlpha(uint32_t index);
