// Helpers of every screen that shows a character model outside the world:
// dressing one equipment slot of a character's composite (with the weapon
// rules and the weapon's stance sequence), the stance choice itself, and the
// shared character light (a light zone with two directional lights).
//
// Interactive thread only.
#pragma once

#include <cstdint>

struct HandleRec;
using HModel = HandleRec*;
using HGrModel = HandleRec*;
using HCompositePlayer = HandleRec*;
using HGrLightZone = HandleRec*;

constexpr unsigned UI_CHAR_MODEL_SLOTS = 9;

// Slot flags of UiCharModelSetItemSlot.
enum : uint32_t {
  UI_CHAR_MODEL_NO_SLOT4 = 0x1,      // keep slot 4 empty
  UI_CHAR_MODEL_STANCE_BLEND = 0x2,  // play the stance with flags 18 (else 16)
  UI_CHAR_MODEL_NO_SLOT7 = 0x4,      // keep slot 7 empty
  UI_CHAR_MODEL_NO_SLOT8 = 0x8,      // keep slot 8 empty
};
// The item flag of an item that occupies both hands.
constexpr uint32_t UI_CHAR_MODEL_ITEM_TWO_HANDED = 0x200000;
// The item type that stands for no item.
constexpr unsigned UI_CHAR_MODEL_TYPE_NONE = 46;
// The sequence of a zero letter (past the end of an order's letters).
constexpr uint32_t UI_CHAR_MODEL_SEQUENCE_NONE = 0x33E46F23;

// Dresses one equipment slot (0 main hand, 1 off hand, 2..8 the others) from
// the nine item ids (and nine colours, or null); the weapon slots also play
// the main hand's stance. Unknown items count as none.
void UiCharModelSetItemSlot(HCompositePlayer composite, HModel model, const uint32_t items[9],
                            const uint32_t* colours, unsigned slot, uint32_t flags);
// Chooses and plays the stance sequence for an item (0 none); stanceFlag
// plays it with flags 18.
void UiCharModelPlayStance(HModel model, uint32_t item, bool stanceFlag);
// The stance letter order of an item type (twelve characters, zero padded).
const char* UiCharModelStanceOrder(unsigned itemType);
// The sequence id of a stance letter (0 for a letter without one).
uint32_t UiCharModelStanceSequence(char letter);

// Takes a reference on the character light, creating it on the first one.
void UiCharLightAcquire();
// Drops a reference (asserted positive); the last closes both lights and the zone.
void UiCharLightRelease();
// Lights the models with the character light.
void UiCharLightApply(uint32_t count, const HGrModel* models);
// Tests: the light zone (null while no reference is held) and the count.
HGrLightZone UiCharLightGetZone();
uint32_t UiCharLightGetRefCount();
