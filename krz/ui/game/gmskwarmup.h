// The skill warm-up bar "SkillWarmup" (game view child 104): the controlled
// character's own activations of 1.5 seconds or more as a progress bar.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmSkillWarmupProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Activations shorter than this show nothing.
constexpr float GM_SKWARMUP_MIN_SECONDS = 1.5f;
// Bar codes, wrapping at the last.
enum : uint32_t {
  GM_SKWARMUP_CHILD_FIRST = 0x1000000,
  GM_SKWARMUP_CHILD_LAST = 0x1FFFFFE,
};
constexpr uint32_t GM_SKWARMUP_BAR_STYLES = 0x1080;
// The bar's height: this share of the width, at most the height offered and
// never below the minimum.
constexpr float GM_SKWARMUP_HEIGHT_SHARE = 0.08f;
constexpr float GM_SKWARMUP_MIN_HEIGHT = 20;
// The height the bar asks for when offered width x height.
float GmSkillWarmupHeight(float width, float height);
