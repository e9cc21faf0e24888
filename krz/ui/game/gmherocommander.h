// The hero commander records in the game UI context: which commander slot
// (floating rows 0..6) belongs to which of the player's heroes, and each
// hero's place among the player's heroes in his own party (the roster index,
// UINT32_MAX until known). The records live in the game UI context sorted by
// hero id. The game view drives them from the party notices; the commander
// windows read them. Records the server could make inconsistent (an eighth
// hero, a hero that is not the player's) are logged once at severity 2 and
// left out. Interactive thread only.
#pragma once

#include <cstdint>

#include "krz/ui/game/gmcontext.h"

// The hero's record, null when it has none.
GmHeroCommander* GmHeroCommanderFind(uint32_t heroId);
// The hero's record, or a new one in the lowest free slot with no roster
// index; null (logged) when all seven slots are held.
GmHeroCommander* GmHeroCommanderFindOrCreate(uint32_t heroId);
// The hero's record found or made, with its roster index: its position among
// the local player's heroes of the own party. Null (logged) when the hero is
// not one of the first seven of them.
GmHeroCommander* GmHeroCommanderAdd(uint32_t heroId);
// Frees the hero's slot and drops its record (nothing without one); each
// later hero moves up one roster index and its window hears notice
// 0x10000184 {hero's agent id}.
void GmHeroCommanderRemove(uint32_t heroId);
// Rebuilds the records from the player's heroes in the party: records of
// heroes gone are dropped, the others get their roster index, and each hero
// whose window was left open (its window preference) is announced with
// notice 0x10000198 {hero id}.
void GmHeroCommanderSync();
// The record of the next occupied commander slot at or after *slot (0..6),
// advancing *slot past it; null when there is none.
GmHeroCommander* GmHeroCommanderEnum(uint32_t* slot);
// The record of the commander slot, null for a free slot or one above 6.
GmHeroCommander* GmHeroCommanderGetBySlot(uint32_t slot);
