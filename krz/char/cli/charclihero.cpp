// Heroes and pets the server reports.
#include "krz/char/cli/charclihero.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/os/exe/mem.h"
#include "base/rtl/str.h"
#include "engine/frame/frame.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclistats.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"

namespace {

constexpr uint32_t kSlotFirstLook = 2;  // slots 2..6 give appearance words 0..4
constexpr uint32_t kSlotBodyCostume = 7, kSlotHatCostume = 8;
// Bits of the stats visibility word; a costume is lent to a hero only while its bit is set.
constexpr uint32_t kShowBodyCostume = 0x10, kShowHatCostume = 0x40;
constexpr uint32_t kProfessions = 11;

CharHeroStore& Store() { return CharCliGetContext()->heroes; }

// Records compare by hero id alone, so a key with only that field set is enough. On a miss, index
// receives the place where InsertAt keeps the pool sorted, which HeroDataAdd relies on.
CharHeroData* PoolFind(uint32_t hero, unsigned* index) {
  CharHeroData key = {};
  key.hero = hero;
  return Store().pool.Find(key, index);
}

CharHeroData* PoolGet(uint32_t hero) {
  unsigned index;
  return PoolFind(hero, &index);
}

// This list is sorted by agent, not by hero. A caller that starts from a hero id uses the pool
// record's agent field instead.
CharHeroActive* ActiveFind(uint32_t agent, unsigned* index) {
  CharHeroActive key = {};
  key.agent = agent;
  return Store().active.Find(key, index);
}

CharHeroActive* ActiveGet(uint32_t agent) {
  unsigned index;
  return ActiveFind(agent, &index);
}

CharPet* PetFind(uint32_t agent, unsigned* index) {
  CharPet key = {};
  key.agent = agent;
  return Store().pets.Find(key, index);
}

// The payload is a local variable, so a receiver may not keep the pointer after the broadcast
// returns.
void NoticeAgentValue(uint32_t code, uint32_t agent, uint32_t value) {
  CharNoticeAgentValue notice = {agent, value};
  FrameBroadcast(code, &notice, nullptr);
}

// Removes the agent's active record; false when it is not active.
bool Deactivate(uint32_t agent) {
  unsigned index;
  CharHeroActive* active = ActiveFind(agent, &index);
  if (!active) return false;
  // Pool records are never removed, so an active hero always has one.
  CharHeroData* data = PoolGet(active->hero);
  ASSERTMSG(data, "charHeroData");
  // Zero marks the hero as not active. The rest of the pool record, its level included, stays for
  // the next activation.
  data->agent = 0;
  // Removing the entry invalidates what `active` points at, so the notice needs a copy. It goes
  // out after the removal, when a receiver that looks the agent up no longer finds it.
  CharHeroActive copy = *active;
  Store().active.RemoveAt(index);
  FrameBroadcast(CHAR_NOTICE_HERO_DEACTIVATED, &copy, nullptr);
  return true;
}

// Shared by PetRemove, which logs a miss, and PetRemoveAgent, which does not. The name is freed
// while the record is still in the array, since nothing refers to it afterwards.
bool PetDrop(uint32_t agent) {
  unsigned index;
  CharPet* pet = PetFind(agent, &index);
  if (!pet) return false;
  FREE(pet->name);
  Store().pets.RemoveAt(index);
  // The agent id itself travels in the pointer argument; receivers cast it back and must not
  // dereference it.
  FrameBroadcast(CHAR_NOTICE_PET_REMOVED, reinterpret_cast<void*>(uintptr_t(agent)), nullptr);
  return true;
}

// Returns null both for an empty slot (0) and for an item the client does not hold, but logs only
// the second. Callers treat the two alike.
const ItemData* KnownItem(uint32_t item) {
  if (!item) return nullptr;
  if (!ItemCliValidate(item)) {
    LogMsgA(2, "HeroSetPlayerLook (item %u): Item not known", item);
    return nullptr;
  }
  return ItemCliGetData(item);
}

// Packs the model into the low 16 bits and the material above them: model 500 with material 2
// gives 500 + 131072 = 131572. The model has to fit in 16 bits to leave the material intact.
uint32_t LookWord(uint32_t model, const ItemData* data) { return model | uint32_t(data->material) << 16; }

}  // namespace

void HeroDataAdd(uint32_t hero, const CharHeroMsgData& data) {
  if (hero == CHAR_HERO_UNUSED || hero >= CHAR_HEROES) {
    LogMsgA(2, "HeroDataAdd (hero %d, level %d): Hero out of range", int(hero), int(data.level));
    return;
  }
  unsigned index;
  // The failed search also yields the insert position, so nothing may change the pool between here
  // and InsertAt.
  if (PoolFind(hero, &index)) {
    LogMsgA(2, "HeroDataAdd (hero %d, level %d): Hero already added", int(hero), int(data.level));
    return;
  }
  CharHeroData record = {};
  record.hero = hero;
  record.level = data.level;
  for (unsigned n = 0; n < 5; ++n) record.values[n] = data.values[n];
  record.flags = data.disabled ? CHAR_HERO_FLAG_DISABLED : 0;
  record.look = data.look;
  for (unsigned n = 0; n < CHAR_HERO_APPEARANCE_WORDS; ++n) {
    record.appearance[n] = data.appearance[n];
    record.colors[n] = data.colors[n];
  }
  // The name is taken only along with a look; otherwise it stays empty from the zeroed record. The
  // limit counts the terminator, so 19 characters fit.
  if (data.look && data.name) StrCopy(record.name, data.name, CHAR_HERO_NAME_CHARS);
  Store().pool.InsertAt(index, record);
  // Passes the stored record, not the local one; the pointer holds only until the pool changes.
  FrameBroadcast(CHAR_NOTICE_HERO_ADDED, &Store().pool[index], nullptr);
}

// Both checks come before the first write, so a refused activation leaves the pool and the active
// list as they were.
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventoryId, uint32_t aiMode) {
  unsigned index;
  if (ActiveFind(agent, &index)) {
    LogMsgA(2, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
            int(hero), int(agent), int(inventoryId), int(aiMode));
    return;
  }
  CharHeroData* data = PoolGet(hero);
  if (!data) {
    LogMsgA(2, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero not in hero pool",
            int(hero), int(agent), int(inventoryId), int(aiMode));
    return;
  }
  // Links the pool record to its active record. Deactivate sets this back to 0, and the two have
  // to change together.
  data->agent = agent;
  // An infinite x and y mean that no command point is set; the final 0 means no target.
  CharHeroActive record = {hero, agent, inventoryId, aiMode, {INFINITY, INFINITY, 0, 0}, 0};
  Store().active.InsertAt(index, record);
  FrameBroadcast(CHAR_NOTICE_HERO_ACTIVATED, &Store().active[index], nullptr);
}

void HeroDeactivate(uint32_t agent) {
  if (!Deactivate(agent)) LogMsgA(2, "HeroDeactivate (agent %d): Hero not activated", int(agent));
}

// Changes only the flag: an active hero stays active. The notice goes out even if the flag was
// already set.
void HeroDisable(uint32_t hero) {
  CharHeroData* data = PoolGet(hero);
  if (!data) {
    LogMsgA(2, "HeroDisable (hero %d): Hero not in hero pool", int(hero));
    return;
  }
  data->flags |= CHAR_HERO_FLAG_DISABLED;
  FrameBroadcast(CHAR_NOTICE_HERO_DISABLED, data, nullptr);
}

void HeroEnable(uint32_t hero) {
  CharHeroData* data = PoolGet(hero);
  if (!data) {
    LogMsgA(2, "HeroEnable (hero %d): Hero not in hero pool", int(hero));
    return;
  }
  data->flags &= ~CHAR_HERO_FLAG_DISABLED;
  FrameBroadcast(CHAR_NOTICE_HERO_ENABLED, data, nullptr);
}

void HeroDataSetValue(uint32_t hero, uint32_t value) {
  CharHeroData* data = PoolGet(hero);
  if (!data) {
    LogMsgA(2, "HeroEnable (hero %d): Hero not in hero pool", int(hero));
    return;
  }
  // Index 3 is value 6 in the header's numbering, which starts at 3.
  data->values[3] = value;
  FrameBroadcast(CHAR_NOTICE_HERO_VALUE, data, nullptr);
}

// Silent when the agent is no active hero, because the same message is also handed to PetSetAiMode
// and an agent is normally only one of the two.
void HeroSetAiMode(uint32_t agent, uint32_t mode) {
  CharHeroActive* active = ActiveGet(agent);
  if (!active) return;
  active->aiMode = mode;
  FrameBroadcast(CHAR_NOTICE_HERO_AI_MODE, active, nullptr);
}

void PetSetAiMode(uint32_t agent, uint32_t mode) {
  unsigned index;
  CharPet* pet = PetFind(agent, &index);
  if (!pet) return;
  pet->aiMode = mode;
  // Pet notices carry the agent and the new value, whereas the hero ones pass the whole active
  // record.
  NoticeAgentValue(CHAR_NOTICE_PET_AI_MODE, agent, mode);
}

void HeroSetTargetAgent(uint32_t agent, uint32_t target) {
  CharHeroActive* active = ActiveGet(agent);
  if (!active) return;
  active->targetAgent = target;
  FrameBroadcast(CHAR_NOTICE_HERO_TARGET, active, nullptr);
}

void PetSetTargetAgent(uint32_t agent, uint32_t target) {
  unsigned index;
  CharPet* pet = PetFind(agent, &index);
  if (!pet) return;
  pet->targetAgent = target;
  NoticeAgentValue(CHAR_NOTICE_PET_TARGET, agent, target);
}

void CommandMoveToPoint(uint32_t agent, float x, float y, uint32_t plane) {
  CharHeroActive* active = ActiveGet(agent);
  if (!active) {
    LogMsgA(2, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", int(agent),
            double(x), double(y));
    return;
  }
  // Only the low 16 bits of the plane are kept: 0x12345 is stored as 0x2345. The point stays until
  // the next command or until the hero is deactivated.
  active->commandPoint = {x, y, plane & 0xFFFF, 0};
  CharNoticeHeroPoint notice = {agent, active->commandPoint};
  FrameBroadcast(CHAR_NOTICE_HERO_POINT, &notice, nullptr);
}

// Goes from the agent to its active record and from there to the pool record, the only place that
// holds a level. The new level therefore outlives the activation. No notice is sent.
void HeroSetLevel(uint32_t agent, uint32_t level) {
  CharHeroActive* active = ActiveGet(agent);
  if (!active) return;
  CharHeroData* data = PoolGet(active->hero);
  ASSERTMSG(data, "charHeroData");
  data->level = level;
}

// Unlike HeroDeactivate this logs nothing, since the agent need not be a hero.
void HeroRemoveAgent(uint32_t agent) { Deactivate(agent); }

void PetAdd(uint32_t agent, uint32_t owner, const wchar* name, uint32_t value3, uint32_t value4,
            uint32_t aiMode) {
  unsigned index;
  if (PetFind(agent, &index)) {
    LogMsgA(2, "PetAdd (agent %d, aiMode %d): Pet already added", int(agent), int(aiMode));
    return;
  }
  // The record owns this copy, which PetDrop, PetRename or PetStoreClear frees. A null name
  // becomes an empty string, so readers need no null check. Duplicates are turned away above,
  // before anything is allocated.
  CharPet pet = {agent, owner, StrDup(name ? name : u""), {value3, value4}, aiMode, 0};
  Store().pets.InsertAt(index, pet);
  NoticeAgentValue(CHAR_NOTICE_PET_ADDED, agent, aiMode);
}

void PetRemove(uint32_t agent) {
  if (!PetDrop(agent)) LogMsgA(2, "PetRemove (agent %d): Pet not added", int(agent));
}

void PetRename(uint32_t agent, const wchar* name) {
  unsigned index;
  CharPet* pet = PetFind(agent, &index);
  if (!pet) {
    LogMsgA(2, "PetRename (agent %d): Pet data not reported", int(agent));
    return;
  }
  // The old name goes before the new one is copied, so a caller must not pass the pet's own stored
  // name.
  FREE(pet->name);
  pet->name = StrDup(name ? name : u"");
  FrameBroadcast(CHAR_NOTICE_PET_RENAMED, reinterpret_cast<void*>(uintptr_t(agent)), nullptr);
}

void PetRemoveAgent(uint32_t agent) { PetDrop(agent); }

// Fills the look in layers: equipped items first, then the body and hat costumes over them where
// they are shown. A costume that is hidden, missing or in no set leaves the item's words in place.
void HeroSetPlayerLook(uint32_t hero, uint32_t look) {
  // 1.
  CharHeroData* data = PoolGet(hero);
  if (!data) {
    LogMsgA(2, "HeroEnable (hero %d): Hero not in hero pool", int(hero));
    return;
  }
  // 2.
  if (!look) {
    // The name is left as it was; a look of 0 tells readers that nothing is lent.
    data->look = 0;
    for (unsigned n = 0; n < CHAR_HERO_APPEARANCE_WORDS; ++n) data->appearance[n] = data->colors[n] = 0;
    return;
  }
  // 3.
  data->look = look;
  uint32_t inventory = ItemCliGetInventoryAgent();
  // The look value is already stored at this point, but appearance, colors and name keep their
  // earlier contents.
  if (!inventory) return;
  for (unsigned n = 0; n < CHAR_HERO_APPEARANCE_WORDS; ++n) {
    uint32_t shown;
    const ItemData* item = KnownItem(ItemCliGetEquippedItem(inventory, kSlotFirstLook + n, &shown));
    data->appearance[n] = item ? LookWord(item->fileId, item) : 0;
    data->colors[n] = item ? item->color : 0;
  }
  // 4. Steps 5 and 6 need a profession (primary 1..11).
  uint32_t primary = ProfessionGetPrimary(CharCliAgentGetControlled());
  uint32_t visibility = CharCliGetStatsVisibility();
  if (primary >= 1 && primary <= kProfessions) {
    // The costume tables count professions from 0, so primary 3 becomes 2.
    uint32_t profession = primary - 1;
    uint32_t shown;
    // 5.
    if (visibility & kShowBodyCostume) {
      const ItemData* item = KnownItem(ItemCliGetEquippedItem(inventory, kSlotBodyCostume, &shown));
      // Set 0 means that the item belongs to no body costume.
      if (uint32_t set = item ? ConstCostumeFindBodySet(item->fileId, 0) : 0) {
        // Pairs each appearance word with a part of the set: word 0 takes part 3, word 1 part 1,
        // word 3 part 0 and word 4 part 2. Word 2 is left out because it belongs to the hat in
        // step 6.
        const unsigned words[4] = {0, 1, 3, 4}, parts[4] = {3, 1, 0, 2};
        for (unsigned n = 0; n < 4; ++n) {
          data->appearance[words[n]] = LookWord(ConstCostumeGetBodyPart(set, parts[n], profession), item);
          data->colors[words[n]] = item->color;
        }
      }
    }
    // 6.
    if (visibility & kShowHatCostume) {
      const ItemData* item = KnownItem(ItemCliGetEquippedItem(inventory, kSlotHatCostume, &shown));
      if (uint32_t set = item ? ConstCostumeFindHatSet(item->fileId, 0) : 0) {
        data->appearance[2] = LookWord(ConstCostumeGetHatPart(set, profession), item);
        data->colors[2] = item->color;
      }
    }
  }
  // 7.
  const wchar* name = CharCliPlayerGetCharName(MissionCliGetPlayerId());
  StrCopy(data->name, name ? name : u"", CHAR_HERO_NAME_CHARS);
}

// --- queries

const CharHeroActive* HeroEnumActive(unsigned* index) {
  TSortedArray<CharHeroActive>& active = Store().active;
  return *index < active.Count() ? &active[(*index)++] : nullptr;
}

const CharHeroData* HeroDataEnum(unsigned* index) {
  TSortedArray<CharHeroData>& pool = Store().pool;
  return *index < pool.Count() ? &pool[(*index)++] : nullptr;
}

const CharHeroData* HeroDataFind(uint32_t hero) { return PoolGet(hero); }
const CharHeroActive* HeroFindByAgent(uint32_t agent) { return ActiveGet(agent); }

// A hero that is not in the pool counts as not disabled.
bool HeroDataIsDisabled(uint32_t hero) {
  const CharHeroData* data = PoolGet(hero);
  return data && (data->flags & CHAR_HERO_FLAG_DISABLED);
}

// The copy shares the name pointer with the store. The caller must not free it, nor use it after
// the pet is renamed or removed.
bool PetEnum(unsigned* index, CharPet* out) {
  TSortedArray<CharPet>& pets = Store().pets;
  if (*index >= pets.Count()) return false;
  *out = pets[(*index)++];
  return true;
}

bool PetFindByAgent(uint32_t agent, CharPet* out) {
  unsigned index;
  const CharPet* pet = PetFind(agent, &index);
  if (!pet) return false;
  *out = *pet;
  return true;
}

// Works on the context it is given instead of the current one, and sends no notices.
void HeroStoreClear(CharCliContext* context) {
  context->heroes.active.Free();
  context->heroes.pool.Free();
}

void PetStoreClear(CharCliContext* context) {
  // The names are separate allocations, so they have to go while the records that point to them
  // still exist.
  for (CharPet& pet : context->heroes.pets) FREE(pet.name);
  context->heroes.pets.Free();
}
