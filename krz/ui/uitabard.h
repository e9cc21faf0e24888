// The guild cape control: draws a guild cape, or a plain team-coloured cape, as
// a flat picture. Cape textures are composed from a cape design and a team
// colour; since many windows show the same cape, a process-wide registry keeps
// one record per cape description with a reference count and the rendered
// material, built on first paint.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Styles.
enum : uint32_t {
  UI_TABARD_STYLE_OWN_GUILD = 0x1000,  // the player's own guild cape, following its changes
  UI_TABARD_STYLE_LOW_RES = 0x2000,
  UI_TABARD_STYLE_OVERLAY = 0x4000,
};

// The create parameter (optional) and class message 70's parameter.
struct UiTabardSet {
  uint32_t teamColorId;  // 0: none
  const uint32_t* design;  // the seven words of a cape design, or null for a plain cape
};
constexpr uint32_t UI_TABARD_MSG_SET = 70;
// The guild notice that the own guild's cape changed.
constexpr uint32_t UI_TABARD_NOTICE_GUILD_CAPE = 0x100000DE;

uintptr_t UiTabardProc(const FrameMsgHeader* hdr, void* param, void* reply);
