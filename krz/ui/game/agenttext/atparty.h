// The party marker over another player's character in an outpost: that
// player's agent label, or the party icon with the party's number. The game
// view makes it (child code 0x4000000 + agent, styles 0x100, layer -7).
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

struct HandleRec;

// The marker's create record.
struct AtPartyCreate {
  uint32_t playerId;
  uint32_t number;  // the party record's team word
  uint32_t color;   // ARGB
  uint32_t agent;
};

// Children of a marker: the number, the agent label, the party icon.
constexpr int32_t AT_PARTY_CHILD_NUMBER = 4;
constexpr int32_t AT_PARTY_CHILD_LABEL = 5;
constexpr int32_t AT_PARTY_CHILD_ICON = 6;
// A number below this shows the player's label instead of the icon.
constexpr uint32_t AT_PARTY_ICON_NUMBER = 2;
// The party icon's art (16 x 16 images) and the number's text.
constexpr uint32_t AT_PARTY_ART_ICON = 9125;
constexpr uint32_t AT_PARTY_TEXT_NUMBER = 4;
constexpr float AT_PARTY_ICON_SIZE = 16;

uintptr_t AtPartyFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The party icon list (AgentTextStartup .. AgentTextShutdown; null outside).
HandleRec* AtPartyIconList();
void AtPartyStartup();
void AtPartyShutdown();
