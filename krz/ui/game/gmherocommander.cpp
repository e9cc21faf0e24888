// The hero commander records (see gmherocommander.h).
#include "krz/ui/game/gmherocommander.h"

#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "krz/char/cli/charclientry.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"
#include "krz/pref/prapi.h"

namespace {

constexpr uint32_t kOwnParty = 0;
constexpr uint32_t kNoticeRenumbered = 0x10000184;
constexpr uint32_t kNoticeOpen = 0x10000198;
// The commander windows' placements: preferences 51..53 for slots 0..2 and
// 94..97 for slots 3..6.
constexpr uint32_t kPrefFirst = 51, kPrefLater = 91, kPrefFirstSlots = 3;

// The local player's heroes of the own party in party order, at most `max`;
// returns how many there are in all.
unsigned CollectHeroes(uint32_t* heroes, unsigned max) {
  const uint32_t self = MissionCliGetPlayerId();
  const unsigned count = PartyCliGetHeroCount(kOwnParty);
  unsigned found = 0;
  for (unsigned position = 0; position < count; ++position) {
    const PartyHeroEntry* hero = PartyCliGetHero(kOwnParty, position);
    if (!hero || hero->ownerPlayerId != self) continue;
    if (found < max) heroes[found] = hero->heroId;
    ++found;
  }
  return found;
}

// The record's index in the array (sorted by hero id), or where it belongs.
unsigned Position(const GmContext* context, uint32_t heroId, bool* found) {
  unsigned lo = 0, hi = context->heroCommanders.Count();
  while (lo < hi) {
    const unsigned mid = (lo + hi) / 2;
    if (context->heroCommanders[mid].heroId < heroId)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = lo < context->heroCommanders.Count() && context->heroCommanders[lo].heroId == heroId;
  return lo;
}

uint32_t WindowPref(uint32_t slot) {
  return slot < kPrefFirstSlots ? kPrefFirst + slot : kPrefLater + slot;
}

void FreeAt(GmContext* context, unsigned index) {
  const GmHeroCommander entry = context->heroCommanders[index];
  if (entry.slotIndex < GM_CONTEXT_HERO_COMMANDER_SLOTS &&
      context->heroCommanderSlot[entry.slotIndex] == entry.heroId)
    context->heroCommanderSlot[entry.slotIndex] = 0;
  context->heroCommanders.RemoveAt(index);
}

}  // namespace

GmHeroCommander* GmHeroCommanderFind(uint32_t heroId) {
  GmContext* context = GmContextGet();
  bool found = false;
  const unsigned index = Position(context, heroId, &found);
  return found ? &context->heroCommanders[index] : nullptr;
}

GmHeroCommander* GmHeroCommanderFindOrCreate(uint32_t heroId) {
  GmContext* context = GmContextGet();
  bool found = false;
  const unsigned index = Position(context, heroId, &found);
  if (found) return &context->heroCommanders[index];
  for (uint32_t slot = 0; slot < GM_CONTEXT_HERO_COMMANDER_SLOTS; ++slot) {
    if (context->heroCommanderSlot[slot]) continue;
    context->heroCommanderSlot[slot] = heroId;
    context->heroCommanders.InsertAt(index, GmHeroCommander{UINT32_MAX, slot, heroId});
    return &context->heroCommanders[index];
  }
  // Every slot is held: the server gave the player more heroes than there
  // are commander windows.
  LOG_MSG_ONCE_A(2, "GmHeroCommander: no free commander slot for hero %u", heroId);
  return nullptr;
}

GmHeroCommander* GmHeroCommanderAdd(uint32_t heroId) {
  // The hero's position among the local player's heroes of the own party.
  const uint32_t self = MissionCliGetPlayerId();
  const unsigned count = PartyCliGetHeroCount(kOwnParty);
  unsigned mine = 0, position = UINT32_MAX;
  for (unsigned n = 0; n < count; ++n) {
    const PartyHeroEntry* hero = PartyCliGetHero(kOwnParty, n);
    if (!hero || hero->ownerPlayerId != self) continue;
    if (hero->heroId == heroId && position == UINT32_MAX) position = mine;
    ++mine;
  }
  if (position == UINT32_MAX) {
    LOG_MSG_ONCE_A(2, "GmHeroCommander: hero %u is not among the player's %u heroes", heroId, mine);
    return nullptr;
  }
  if (position >= GM_CONTEXT_HERO_COMMANDER_SLOTS) {
    LOG_MSG_ONCE_A(2, "GmHeroCommander: hero %u is hero %u of the player's, beyond %u", heroId,
                   position + 1, GM_CONTEXT_HERO_COMMANDER_SLOTS);
    return nullptr;
  }
  GmHeroCommander* entry = GmHeroCommanderFindOrCreate(heroId);
  if (entry) entry->rosterIndex = position;
  return entry;
}

void GmHeroCommanderRemove(uint32_t heroId) {
  GmContext* context = GmContextGet();
  bool found = false;
  const unsigned index = Position(context, heroId, &found);
  if (!found) return;
  const uint32_t removed = context->heroCommanders[index].rosterIndex;
  FreeAt(context, index);
  if (removed == UINT32_MAX) return;
  // Renumber first, then tell the windows: a window reads the records.
  uint32_t renumbered[GM_CONTEXT_HERO_COMMANDER_SLOTS];
  unsigned count = 0;
  for (GmHeroCommander& entry : context->heroCommanders) {
    if (entry.rosterIndex == UINT32_MAX || entry.rosterIndex <= removed) continue;
    --entry.rosterIndex;
    if (count < GM_CONTEXT_HERO_COMMANDER_SLOTS) renumbered[count++] = entry.heroId;
  }
  for (unsigned n = 0; n < count; ++n) {
    const CharHeroData* data = CharCliHeroGetData(renumbered[n]);
    if (!data || !data->agent) {
      LOG_MSG_ONCE_A(2, "GmHeroCommander: renumbered hero %u has no agent", renumbered[n]);
      continue;
    }
    FrameBroadcast(kNoticeRenumbered, reinterpret_cast<void*>(uintptr_t{data->agent}), nullptr);
  }
}

void GmHeroCommanderSync() {
  // 1. The player's heroes in the party, in roster order.
  uint32_t heroes[GM_CONTEXT_HERO_COMMANDER_SLOTS] = {};
  const unsigned total = CollectHeroes(heroes, GM_CONTEXT_HERO_COMMANDER_SLOTS);
  unsigned count = total;
  if (count > GM_CONTEXT_HERO_COMMANDER_SLOTS) {
    // More heroes than commander windows: the later ones get none.
    LOG_MSG_ONCE_A(2, "GmHeroCommander: %u heroes of the player in the party, %u kept", total,
                   GM_CONTEXT_HERO_COMMANDER_SLOTS);
    count = GM_CONTEXT_HERO_COMMANDER_SLOTS;
  }
  // 2. Records of heroes no longer there go, from the last.
  GmContext* context = GmContextGet();
  for (unsigned index = context->heroCommanders.Count(); index-- > 0;) {
    bool kept = false;
    for (unsigned n = 0; n < count; ++n) kept = kept || heroes[n] == context->heroCommanders[index].heroId;
    if (!kept) FreeAt(context, index);
  }
  // 3. Each hero's record with its roster index; a window left open opens.
  for (unsigned n = 0; n < count; ++n) {
    GmHeroCommander* entry = GmHeroCommanderFindOrCreate(heroes[n]);
    if (!entry) continue;
    entry->rosterIndex = n;
    const uint32_t heroId = entry->heroId;
    if (PrefGetWindowVisible(WindowPref(entry->slotIndex)))
      FrameBroadcast(kNoticeOpen, reinterpret_cast<void*>(uintptr_t{heroId}), nullptr);
  }
}

GmHeroCommander* GmHeroCommanderGetBySlot(uint32_t slot) {
  if (slot >= GM_CONTEXT_HERO_COMMANDER_SLOTS) return nullptr;
  GmContext* context = GmContextGet();
  const uint32_t heroId = context->heroCommanderSlot[slot];
  if (!heroId) return nullptr;
  GmHeroCommander* entry = GmHeroCommanderFind(heroId);
  return entry && entry->slotIndex == slot ? entry : nullptr;
}

GmHeroCommander* GmHeroCommanderEnum(uint32_t* slot) {
  if (!slot) return nullptr;
  while (*slot < GM_CONTEXT_HERO_COMMANDER_SLOTS) {
    if (GmHeroCommander* entry = GmHeroCommanderGetBySlot((*slot)++)) return entry;
  }
  return nullptr;
}
