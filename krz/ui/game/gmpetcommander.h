// The pet commander window ("PetCommanderPlayer", "PetCommanderHero0".."6",
// floating rows 30..37): the pet of the player's character or of one of his
// heroes, with its portrait, health bar, effects and upkeeps and three
// AI-mode buttons, the first of which also locks the pet onto the selected
// foe and releases it again. The game view opens the window with the pet's
// agent id as its create parameter. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children of the window; the buttons 0..2 carry their AI mode.
enum : int32_t {
  PET_COMMANDER_CHILD_BUTTON_FIRST = 0,
  PET_COMMANDER_CHILD_DOLL = 4,
  PET_COMMANDER_CHILD_EFFECTS = 5,
  PET_COMMANDER_CHILD_HEALTH = 6,
  PET_COMMANDER_CHILD_UPKEEPS = 7,
};

// Message 70 to the window: the pet it shows (the reply word, also the result).
// Message 70 to a button presses it.
constexpr uint32_t PET_COMMANDER_MSG_QUERY = 70;
constexpr uint32_t PET_COMMANDER_BUTTON_MSG_PRESS = 70;

// Notifications of a button to the window.
enum : uint32_t {
  PET_COMMANDER_NOTIFY_PET = 6,          // result: the pet's agent id
  PET_COMMANDER_NOTIFY_MODE = 7,         // value1: 1 for the shown mode; result: the mode
  PET_COMMANDER_NOTIFY_LOCKED = 8,       // result: the locked target
  PET_COMMANDER_NOTIFY_SET_LOCKED = 9,   // value1: the new locked target
};

// Notices of the pet commanders.
enum : uint32_t {
  PET_COMMANDER_NOTICE_CLOSED = 0x100001AB,      // {pet agent id}
  PET_COMMANDER_NOTICE_QUERY_OPEN = 0x100001AC,  // GmCommanderOpenQuery (gmagentcommander.h)
  PET_COMMANDER_NOTICE_OPENED = 0x100001AE,      // {pet agent id}
  PET_COMMANDER_NOTICE_QUERY_NUMBER = 0x100001A4,  // GmPetNumberQuery
};

// The question of the pet's number in the party window: its team entry writes
// the number through the pointer.
struct GmPetNumberQuery {
  uint32_t pet;
  uint32_t* number;
};

// The buttons' art (content file ids of ours): six 32 x 32 images
// (2 x icon + selected) cut from a 128 x 64 art and the hover highlight.
constexpr uint32_t PET_COMMANDER_BUTTON_ART = 293033;
constexpr uint32_t PET_COMMANDER_HIGHLIGHT_ART = 293032;
// The icon of each AI mode.
constexpr uint32_t AI_MODE_ICONS[3] = {0, 1, 2};

// Texts.
enum : uint32_t {
  PET_COMMANDER_TEXT_TITLE = 63271,
  PET_COMMANDER_TEXT_MODE_FIRST = 58774,  // 58774..58776 for modes 0..2
};

// The window (the floating rows' procedure) and its state's procedure.
uintptr_t GmPetCommanderProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmPetCommanderWindowProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The AI-mode button (create parameter: its mode, below 3).
uintptr_t GmPetCommanderButtonProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Whether the current target is a live hostile character (the hero
// commander's rule).
bool GmIsHostileCharacter(uint32_t agent);

// Whether the buttons' class-wide image lists exist (tests).
bool GmPetCommanderImageListsExistForTest();
