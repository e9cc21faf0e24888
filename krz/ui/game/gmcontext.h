// The game UI context: in-game UI state that outlives the game view and its
// windows (the hero commander slots, the deck builder's selection, the map
// window's zoom, the battle guide's filters, the party search tab). The UI
// shell creates it with its own UI context, resets it on map changes and
// destroys it at the end; the in-game windows read it through GmContextGet.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr unsigned GM_CONTEXT_DECK_BUILDER_WORDS = 8;
constexpr unsigned GM_CONTEXT_HERO_COMMANDER_SLOTS = 7;
constexpr float GM_CONTEXT_MAP_ZOOM_DEFAULT = 1.0f;
constexpr uint32_t GM_CONTEXT_BATTLE_TYPE_DEFAULT = 11;

// A hero commander record, kept by the hero commander functions.
struct GmHeroCommander {
  uint32_t rosterIndex;
  uint32_t slotIndex;
  uint32_t heroId;
};

struct GmContext {
  // The deck builder's word of the controlled character (first) and of the
  // heroes in enumeration order.
  uint32_t deckBuilder[GM_CONTEXT_DECK_BUILDER_WORDS];
  TArray<GmHeroCommander> heroCommanders{21};
  // The hero held by each commander slot, 0 for a free slot.
  uint32_t heroCommanderSlot[GM_CONTEXT_HERO_COMMANDER_SLOTS];
  float mapZoom;        // the map window keeps it within 1.0..3.5
  uint32_t battleType;  // the battle guide's selected battle type
  // The battle guide's two filter texts, each 0-terminated.
  TArray<wchar> filterText1{128};
  TArray<wchar> filterText2{128};
  uint32_t partySearchTab;  // below the party search's list count (3)
};

// Creates the record (fatal when it exists) and then the tournament, guild,
// help guide, observer and person contexts, in that order; the friends
// window's groups start expanded.
void GmContextCreate();
// Destroys the five contexts in the same order, then the record.
void GmContextDestroy();
// Resets the five contexts, clears the skill-list context, then the record
// (its array storage is kept).
void GmContextReset();
// The record; fatal outside create .. destroy.
GmContext* GmContextGet();
// The record's initial values: words and slots 0, no commander records, zoom
// 1.0, battle type 11, both texts empty, party search tab 0.
void GmContextClear();
