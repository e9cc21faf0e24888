// The PvP/role-play choice pane: the first step of a new character. A title,
// a two-card carousel (role-play, PvP) and Back and Next buttons; the parent
// gets notification 6 (back) or 7 with the chosen card (0 role-play, 1 PvP).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

struct HandleRec;
using HGrMaterial = HandleRec*;

// Declared in uishell.h too.
uintptr_t UiCharCreatePrepareFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// A card's material: the picture's texture (dimmed for a disabled card) in a
// one-texture material; the caller closes it.
HGrMaterial UiCardMaterialCreate(uint32_t picture, bool enabled);

enum : int32_t {
  UI_CHOICE_CHILD_TITLE = 1,
  UI_CHOICE_CHILD_CAROUSEL = 2,
  UI_CHOICE_CHILD_BACK = 3,
  UI_CHOICE_CHILD_NEXT = 4,
};
enum : uint32_t {
  UI_CHOICE_NOTIFY_BACK = 6,
  UI_CHOICE_NOTIFY_CHOSEN = 7,
};
constexpr uint32_t UI_CHOICE_PICTURE_ROLEPLAY = 164471;
constexpr uint32_t UI_CHOICE_PICTURE_PVP = 164473;
constexpr uint32_t UI_CHOICE_TEXT_ROLEPLAY = 380;
constexpr uint32_t UI_CHOICE_TEXT_PVP = 382;
constexpr uint32_t UI_CHOICE_TEXT_TITLE = 379;
constexpr uint32_t UI_SOUND_CLICK = 175328;
