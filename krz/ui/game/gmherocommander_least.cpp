// LEAST FORM of the hero commander records, replaced by their own issue: the
// records and slots of the game UI context without the roster order; the
// rebuild from the party does nothing yet. The look-ups by slot read the
// records as they stand.
#include "krz/ui/game/gmherocommander.h"

#include "base/rtl/assert.h"

GmHeroCommander* GmHeroCommanderFind(uint32_t heroId) {
  GmContext* context = GmContextGet();
  for (GmHeroCommander& entry : context->heroCommanders)
    if (entry.heroId == heroId) return &entry;
  return nullptr;
}

GmHeroCommander* GmHeroCommanderAdd(uint32_t heroId) {
  if (GmHeroCommander* entry = GmHeroCommanderFind(heroId)) return entry;
  GmContext* context = GmContextGet();
  for (uint32_t slot = 0; slot < GM_CONTEXT_HERO_COMMANDER_SLOTS; ++slot) {
    if (context->heroCommanderSlot[slot]) continue;
    context->heroCommanderSlot[slot] = heroId;
    return context->heroCommanders.Add(GmHeroCommander{UINT32_MAX, slot, heroId});
  }
  return nullptr;
}

void GmHeroCommanderRemove(uint32_t heroId) {
  GmContext* context = GmContextGet();
  for (unsigned index = 0; index < context->heroCommanders.Count(); ++index) {
    const GmHeroCommander entry = context->heroCommanders[index];
    if (entry.heroId != heroId) continue;
    if (entry.slotIndex < GM_CONTEXT_HERO_COMMANDER_SLOTS) context->heroCommanderSlot[entry.slotIndex] = 0;
    context->heroCommanders.RemoveAt(index);
    return;
  }
}

void GmHeroCommanderSync() {}

GmHeroCommander* GmHeroCommanderGetBySlot(uint32_t slot) {
  ASSERTMSG(slot < GM_CONTEXT_HERO_COMMANDER_SLOTS, "slotIndex < arrsize(context->heroCommanderSlot)");
  GmContext* context = GmContextGet();
  const uint32_t heroId = context->heroCommanderSlot[slot];
  if (!heroId) return nullptr;
  for (GmHeroCommander& entry : context->heroCommanders)
    if (entry.heroId == heroId && entry.slotIndex == slot) return &entry;
  return nullptr;
}

GmHeroCommander* GmHeroCommanderEnum(uint32_t* slot) {
  ASSERTMSG(slot, "enumIndex");
  while (*slot < GM_CONTEXT_HERO_COMMANDER_SLOTS) {
    if (GmHeroCommander* entry = GmHeroCommanderGetBySlot((*slot)++)) return entry;
  }
  return nullptr;
}
