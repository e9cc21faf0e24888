// Equipment with its costume auras, positional sounds and the plain
// agent-view forwards; the value store's reset.
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/frame.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/sound/sound.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclisend.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"

namespace {

// Compared with m_weaponType: while that has this value, the item in slot 0 is the character's
// bundle.
constexpr uint32_t kItemTypeBundle = 6;
// The view part each equipment slot is shown on.
constexpr unsigned kSlotPart[CHAR_EQUIP_SLOTS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};
constexpr unsigned kSoundFlags = 1;
constexpr float kAltitudeSearchHeight = 1.0f;
constexpr uint32_t kAgentPlaySoundFlags = 4;
constexpr uint32_t kAgentDefGadget = 2;

using A = AvCharEventArg;
// U and F fix the kind of each argument. Wrapping a float in U would convert it, so 1.5 would
// arrive as the integer 1.
A U(uint32_t value) { return CharArgU(value); }
A F(float value) { return CharArgF(value); }

const CharSoundCalls kSoundCalls = {SndPlay3d, SndStop, SndIsActive, HandleClose};
// Never null: the test setter puts kSoundCalls back when given null, so the calls below go through
// it unchecked. It is one pointer for the whole process, not one per context.
const CharSoundCalls* s_sound = &kSoundCalls;

// One message's equipment: unknown items are logged once per message.
struct EquipMessage {
  const char* op;
  uint32_t agent;
  CCharacter* character;
  bool loggedUnknown;
};

// The item's data, or null (logged once per message) for an item the item
// client does not hold.
const ItemData* ItemOf(EquipMessage* message, uint32_t item) {
  // Item 0 is an empty slot and is not logged. When a message has three unknown items, only the
  // first is named in the log.
  if (!item) return nullptr;
  if (ItemCliValidate(item)) return ItemCliGetData(item);
  if (!message->loggedUnknown)
    LogMsgA(2, "%s (agent %u, item %u): Item not known", message->op, message->agent, item);
  message->loggedUnknown = true;
  return nullptr;
}

// The aura of the costume set an item belongs to on the body (7) or hat (8)
// part; CONST_AURAS for none.
uint32_t CostumeAura(EquipMessage* message, unsigned part, uint32_t item) {
  const ItemData* data = ItemOf(message, item);
  if (!data) return CONST_AURAS;
  // The set is looked up by the item's file id, and set 0 means the item is no costume. Each
  // failure here gives CONST_AURAS, one past the last valid aura, so callers need only test for
  // less than that.
  uint32_t set = part == CHAR_EQUIP_PART_BODY ? ConstCostumeFindBodySet(data->fileId, 0)
                                              : ConstCostumeFindHatSet(data->fileId, 0);
  if (!set) return CONST_AURAS;
  return part == CHAR_EQUIP_PART_BODY ? ConstCostumeGetBodyAura(set) : ConstCostumeGetHatAura(set);
}

void EquipSlot(EquipMessage* message, unsigned slot, uint32_t item) {
  CCharacter* character = message->character;
  const uint32_t agent = message->agent;
  // The old item and the old bundle state have to be read now, because SetEquippedItem replaces
  // what they are read from.
  uint32_t old = character->m_equipment[slot];
  bool oldBundle = character->m_weaponType == kItemTypeBundle;
  if (slot == 0) ItemOf(message, item);  // an item the client lacks is logged: no bundle
  character->SetEquippedItem(slot, item);
  // Sending the same item again gives no bundle notice. Going from one bundle to another gives
  // only the equipped notice; going from a bundle to another weapon or to nothing gives the
  // removed one.
  if (slot == 0 && item != old) {
    if (item && character->m_weaponType == kItemTypeBundle) {
      // The notice lives on the stack, so listeners must copy what they need during the broadcast.
      CharNoticeAgentValue notice = {agent, item};
      FrameBroadcast(CHAR_NOTICE_BUNDLE_EQUIPPED, &notice, nullptr);
    } else if (oldBundle) {
      CharNoticeAgent notice = {agent};
      FrameBroadcast(CHAR_NOTICE_BUNDLE_REMOVED, &notice, nullptr);
    }
  }
  unsigned part = kSlotPart[slot];
  if (part == CHAR_EQUIP_PART_BODY || part == CHAR_EQUIP_PART_HAT) {
    // The old aura is switched off before the new one goes on. If both items share an aura, or the
    // same item is sent again, the last event still leaves it on; the other order would end with
    // it off.
    uint32_t aura = old ? CostumeAura(message, part, old) : CONST_AURAS;
    if (aura < CONST_AURAS) CharCliViewEvent(AV_CHAR_EVENT_AURA, agent, {U(aura), U(0)});
    aura = item ? CostumeAura(message, part, item) : CONST_AURAS;
    if (aura < CONST_AURAS) {
      // The model is requested before the event that shows the aura. The range test above also
      // keeps ConstAuraGet from being asked for CONST_AURAS.
      CharCliPreloadModelFile(LoadU32(ConstAuraGet(aura) + CONST_AURA_MODEL_BYTE));
      CharCliViewEvent(AV_CHAR_EVENT_AURA, agent, {U(aura), U(1)});
    }
  }
  // Sent for each slot handled, changed or not, and with item 0 for an emptied one. The view gets
  // the part, not the slot: slot 3 goes out as part 5.
  CharCliViewEvent(AV_CHAR_EVENT_PART, agent, {U(part), U(item)});
}

// The message's character object; null (logged) for an agent without one.
bool EquipBegin(EquipMessage* message, const char* op, uint32_t agent) {
  *message = {op, agent, CharCliAgentGetChar(agent), false};
  // After true, message->character is non-null, which EquipSlot relies on. Only the pointer to op
  // is kept, so it must outlive the message; callers pass literals.
  if (message->character) return true;
  LogMsgA(2, "%s (agent %u): Agent has no character object", op, agent);
  return false;
}

// Closes the handles whose sound has ended.
void SoundsPrune(TArray<HandleRec*>& sounds) {
  for (unsigned n = 0; n < sounds.Count();) {
    if (s_sound->isActive(sounds[n])) {
      ++n;
      continue;
    }
    s_sound->close(sounds[n]);
    // n stays put, because removal brings an unchecked handle to this position; stepping on would
    // skip it.
    sounds.RemoveAt(n);
  }
}

uint32_t ControlledAgent() {
  const CCharacter* character = CharCliGetContext()->playerControlledChar;
  // 0 stands for no controlled character, so callers rule out agent 0 before comparing.
  return character ? character->m_agent : 0;
}

void Forward(uint32_t message, uint32_t agent, std::initializer_list<AvCharEventArg> args) {
  CharCliViewEvent(AV_CHAR_EVENT_MSG + message, agent, args);
}

// A forward to a character or gadget view; dropped for other agents.
void ForwardToView(uint32_t message, uint32_t agent, std::initializer_list<AvCharEventArg> args) {
  uint32_t def;
  void* instance;
  // def is read only once AgentGetDef has succeeded and filled it in.
  if (!AgentGetDef(agent, &def, &instance) || (def != KRZ_AGENTDEF_CHAR && def != kAgentDefGadget)) {
    LogMsgA(2, "CharCliAgentViewForward (message 0x%x, agent %u): Not a character or gadget",
            message, agent);
    return;
  }
  Forward(message, agent, args);
}

}  // namespace

void CharCliAgentSetWeapons(uint32_t agent, const uint32_t items[2]) {
  EquipMessage message;
  if (!EquipBegin(&message, "CharCliAgentSetWeapons", agent)) return;
  // Touches slots 0 and 1 only; the other equipment stays as it was.
  for (unsigned slot = 0; slot < 2; ++slot) EquipSlot(&message, slot, items[slot]);
}

void CharCliAgentSetEquipment(uint32_t agent, const uint32_t items[CHAR_EQUIP_SLOTS]) {
  EquipMessage message;
  if (!EquipBegin(&message, "CharCliAgentSetEquipment", agent)) return;
  for (unsigned slot = 0; slot < CHAR_EQUIP_SLOTS; ++slot) EquipSlot(&message, slot, items[slot]);
}

void CharCliAgentSetEquipmentSlot(uint32_t agent, uint32_t slot, uint32_t item) {
  // The slot indexes both m_equipment and kSlotPart, so it is checked before either is used.
  if (slot >= CHAR_EQUIP_SLOTS) {
    LogMsgA(2, "CharCliAgentSetEquipmentSlot (agent %u): Slot %u out of range", agent, slot);
    return;
  }
  EquipMessage message;
  if (!EquipBegin(&message, "CharCliAgentSetEquipmentSlot", agent)) return;
  EquipSlot(&message, slot, item);
}

uint32_t CharCliAgentGetEquipment(uint32_t agent, unsigned part) {
  ASSERTMSG(part < CHAR_EQUIP_SLOTS, "No valid case for switch variable 'prop'");
  const CCharacter* character = CharCliAgentGetChar(agent);
  if (!character) return 0;
  // Takes a view part and searches the slot table backwards: part 5 is found at slot 3. Each part
  // from 0 to 8 occurs once, so the first match is the only one.
  for (unsigned slot = 0; slot < CHAR_EQUIP_SLOTS; ++slot)
    if (kSlotPart[slot] == part) return character->m_equipment[slot];
  return 0;
}

uint32_t CharCliAgentGetBundle(uint32_t agent) {
  const CCharacter* character = CharCliAgentGetChar(agent);
  return character && character->m_weaponType == kItemTypeBundle ? character->m_equipment[0] : 0;
}

// --- sounds

void CharCliPlaySoundAt(const CharPosition& position, uint32_t fileId) {
  if (!fileId) {
    LogMsgA(2, "CharCliPlaySoundAt: Sound file id 0");
    return;
  }
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  // The altitude query needs a current map: without one the sound plays at 0.
  const float z = MapIsCreated() ? MapGetAltitude({position.x, position.y, position.plane, 0},
                                                  kAltitudeSearchHeight)
                                 : 0.0f;
  const float at[3] = {position.x, position.y, z};
  HandleRec* sound = s_sound->play3d(path, kSoundFlags, at, 0.0f);
  if (!sound) return;
  TArray<HandleRec*>& sounds = CharCliGetContext()->values.sounds;
  // Ended sounds are closed only here, on the next play, or at the reset. Pruning before the add
  // means the new sound is not tested until a later call.
  SoundsPrune(sounds);
  sounds.Add(sound);
}

void CharCliAgentPlaySound(uint32_t agent, uint32_t fileId) {
  if (!fileId) {
    LogMsgA(2, "CharCliAgentPlaySound (agent %u): Sound file id 0", agent);
    return;
  }
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  // No handle is kept, so CharValueStoreClear does not stop these sounds.
  AvCharPlaySound(agent, path, kAgentPlaySoundFlags);
}

// Handles already in the store will be closed through whichever table is current, so swap only
// while no sounds are held.
void CharCliSetSoundCallsForTest(const CharSoundCalls* calls) { s_sound = calls ? calls : &kSoundCalls; }

// --- agent-view forwards

void CharCliAgentViewDialog(uint32_t agent) {
  if (!agent) return;
  CharCliViewEvent(AV_CHAR_EVENT_TYPE + 0, agent, {});
  // Every non-zero agent gets the view event, but the dialog notice goes out only for the
  // controlled character, with the agent id carried in the pointer.
  if (agent == ControlledAgent())
    FrameBroadcast(CHAR_NOTICE_DIALOG, (void*)(uintptr_t)agent, nullptr);
}

void CharCliAgentViewForward0(uint32_t agent, float a, float b) { Forward(0x35, agent, {F(a), F(b)}); }

void CharCliAgentViewForward1(uint32_t a, uint32_t b, uint32_t c, const uint32_t d[5],
                              const uint32_t e[5], const uint32_t f[5]) {
  // Sent with agent 0, as the next two forwards are. The arrays are spelled out in order, giving 3
  // + 3 * 5 = 18 arguments.
  Forward(0x86, 0,
          {U(a), U(b), U(c), U(d[0]), U(d[1]), U(d[2]), U(d[3]), U(d[4]), U(e[0]), U(e[1]),
           U(e[2]), U(e[3]), U(e[4]), U(f[0]), U(f[1]), U(f[2]), U(f[3]), U(f[4])});
}

void CharCliAgentViewForward2(uint32_t a) { Forward(0x87, 0, {U(a)}); }

void CharCliAgentViewForward3(uint32_t a, const uint32_t words[3], const float xy[2]) {
  Forward(0x88, 0, {U(a), U(words[0]), U(words[1]), U(words[2]), F(xy[0]), F(xy[1])});
}

void CharCliAgentViewForward4(const CharPosition& point, uint32_t agent, uint32_t c, uint32_t d,
                              uint32_t e) {
  Forward(0xA0, agent, {F(point.x), F(point.y), U(point.plane), U(c), U(d), U(e)});
}

void CharCliAgentViewForward5(uint32_t agent, uint32_t a, uint32_t b) {
  Forward(0xA5, agent, {U(a), U(b)});
}

void CharCliAgentViewForward6(uint32_t agent, uint32_t a) { Forward(0x47, agent, {U(a)}); }

void CharCliAgentViewForward7(uint32_t agent, const CharPosition& point, float a, uint32_t b,
                              uint32_t c, uint32_t d) {
  // Unlike the plain forwards above, this one and the next drop the message when the agent is
  // neither a character nor a gadget.
  ForwardToView(0xA3, agent, {F(point.x), F(point.y), U(point.plane), F(a), U(b), U(c), U(d)});
}

void CharCliAgentViewForward8(uint32_t agent, uint32_t a, uint32_t b) {
  ForwardToView(0xA6, agent, {U(a), U(b)});
}

void CharCliControlledViewForward(uint32_t agent, uint32_t a, uint32_t b) {
  if (!agent || agent != ControlledAgent()) return;
  Forward(0x5B, agent, {U(a), U(b)});
}

// --- reset

void CharValueStoreClear(CharCliContext* context) {
  CharValueStore& store = context->values;
  store.states.Free();
  // The reference matters: a copy would be zeroed and the stored word left.
  for (uint32_t& word : store.pending) word = 0;
  store.pendingSkill = 0;
  store.word64 = 0;
  for (HandleRec* sound : store.sounds) {
    // Stopped before closing, since the handle must still be valid for the stop. The list is freed
    // afterwards so that no later prune meets a closed handle.
    s_sound->stop(sound, CHAR_SOUND_RESET_FADE_MS);
    s_sound->close(sound);
  }
  store.sounds.Free();
}
