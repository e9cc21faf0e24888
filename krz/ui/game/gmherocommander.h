// The hero commander records in the game UI context: which commander slot
// (floating rows 0..6) belongs to which of the player's heroes. The game view
// drives them from the party notices; the commander windows read them. Their
// own issue replaces the least forms (gmherocommander_least.cpp).
#pragma once

#include <cstdint>

#include "krz/ui/game/gmcontext.h"

// The hero's record, null when it has none.
GmHeroCommander* GmHeroCommanderFind(uint32_t heroId);
// The hero's record, found or made in the lowest free slot.
GmHeroCommander* GmHeroCommanderAdd(uint32_t heroId);
// Frees the hero's slot and drops its record (nothing without one).
void GmHeroCommanderRemove(uint32_t heroId);
// Brings the records in line with the player's heroes in the party.
void GmHeroCommanderSync();
// The record of the next occupied commander slot at or after *slot (0..6),
// advancing *slot past it; null when there is none.
GmHeroCommander* GmHeroCommanderEnum(uint32_t* slot);
// The record of the commander slot (0..6), null for a free slot.
GmHeroCommander* GmHeroCommanderGetBySlot(uint32_t slot);
