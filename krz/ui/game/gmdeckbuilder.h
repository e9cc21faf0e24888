// The deck builder: the floating window "DeckBuilder" where the player edits
// the skill bar, secondary profession and attributes of his character or of
// one of his heroes between missions. Its create parameter is the agent;
// the window procedure is GmDeckBuilderProc (gmwindowprocs.h). While open it
// announces its agent (0x1000018B) and answers 0x1000018C with it; closing
// announces 0. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children of the window by child code.
enum : int32_t {
  DECK_CHILD_ATTRIBUTES = 0,   // attribute panel (GmDeckBuilderAttribPanelProc)
  DECK_CHILD_PROFESSIONS = 1,  // secondary profession drop list
  DECK_CHILD_DIVIDER = 2,
  DECK_CHILD_CAPTION = 3,      // text 44161
  DECK_CHILD_PICKER = 4,       // character-and-hero picker (GmPosseRosterProc)
  DECK_CHILD_DECK = 5,         // deck panel (GmDeckBuilderDeckProc)
  DECK_CHILD_STORAGE = 6,      // template storage menu
};
// Children of the attribute panel.
enum : int32_t { DECK_ATTRIB_CHILD_LIST = 0, DECK_ATTRIB_CHILD_HEADER = 1 };
// Children of the description panel: the images, then the texts, one pair
// per skill-bar slot.
constexpr int32_t DECK_SLOTS_CHILD_IMAGE_FIRST = 0, DECK_SLOTS_CHILD_TEXT_FIRST = 8;
// Children of the deck panel.
enum : int32_t {
  DECK_PANEL_CHILD_TOGGLE = 0,
  DECK_PANEL_CHILD_VIEW = 1,  // scroll view holding the description panel
  DECK_PANEL_CHILD_BAR = 2,
  DECK_PANEL_CHILD_LIST = 3,
  DECK_PANEL_CHILD_NOTE_EMPTY = 4,
  DECK_PANEL_CHILD_NOTE_MAP = 5,
};

// Texts.
enum : uint32_t {
  DECK_TEXT_NONE = 3,
  DECK_TEXT_HERO_SUFFIX = 10,
  DECK_TEXT_HERO_SUFFIX_UNFLAGGED = 11,
  DECK_TEXT_TITLE = 35886,
  DECK_TEXT_TITLE_CHAPTER5 = 78942,
  DECK_TEXT_TITLE_AGENT = 51772,       // {10: title, 11: name}
  DECK_TEXT_CAPTION = 44161,
  DECK_TEXT_PROFESSION_PAIR = 44162,   // {10: primary, 11: secondary}
  DECK_TEXT_ATTRIBUTE_POINTS = 57737,  // {1: points, 2: total}
  DECK_TEXT_SLOT_EMPTY = 58888,
  DECK_TEXT_SLOT_EMPTY_CHAPTER5 = 78940,
  DECK_TEXT_SLOT_SKILL = 58889,        // {10: name, 11: description}
  DECK_TEXT_LIST_CAPTION = 44160,      // {10: name}
  DECK_TEXT_NOTE_EMPTY = 43670,
  DECK_TEXT_NOTE_GAME_MAP = 43669,
  DECK_TEXT_NOTE_CHAPTER5 = 78941,
  DECK_TEXT_SEALED_DECK = 82871,
};
// Preferences: flags 11 (attribute list shown), 12 (list view), 49 (set to
// 0 when the attribute panel shows), 50 (concise descriptions), 73..77 (the
// sealed deck's switches); values 34 (seed) and 35 (count).
enum : unsigned {
  DECK_PREF_ATTRIBUTES_OPEN = 11,
  DECK_PREF_LIST_VIEW = 12,
  DECK_PREF_ATTRIBUTES_SEEN = 49,
  DECK_PREF_CONCISE = 50,
  DECK_PREF_SWITCH_FIRST = 73,
  DECK_PREF_SEED = 34,
  DECK_PREF_COUNT = 35,
};
// The view toggle's art: four 64 x 16 images (2 when on + 1 when hovered).
constexpr uint32_t DECK_TOGGLE_ART = 277152;
// The sealed deck's count (a value preference, any 32-bit word in the local
// file) is taken up to the number of skill ids, so the deck stays bounded.
constexpr uint32_t DECK_SEALED_COUNT_MAX = 3432;
// The chat channel of the sealed-deck line.
constexpr uint32_t DECK_CHAT_CHANNEL = 10;

// Notices the deck panel hears (besides the character client's).
enum : uint32_t {
  DECK_NOTICE_SEALED_SEED = 0x10000061,  // {seed}: seed, count 20, all switches on
  DECK_NOTICE_SEALED_SET = 0x1000018F,   // const GmDeckSealed*
};
// The deck panel's sealed-deck parameters.
struct GmDeckSealed {
  uint32_t seed;
  uint32_t count;
  uint32_t switches[5];
  uint32_t showAll;
};

uintptr_t GmDeckBuilderAttribPanelProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmDeckBuilderSlotListProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmDeckBuilderDeckProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmDeckBuilderToggleProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The window's agent, 0 for a frame that is not a deck builder.
uint32_t GmDeckBuilderGetAgent(FrameId window);
// Tests: the deck panel's sealed-deck parameters; false for another frame.
bool GmDeckBuilderGetSealedForTest(FrameId deckPanel, GmDeckSealed* sealed);
