// The item client (the parts other subsystems call). Until it is built its
// least form (krz_item_least) stands in: it knows no item.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// An item's data block.
struct ItemData {
  uint32_t fileId;  // never 0 for a valid item
  uint8_t type;     // 0..45
  uint8_t material;
  uint16_t color;  // packed dye colour
  uint32_t value;
  uint32_t flags;
  uint32_t extra;
};
static_assert(sizeof(ItemData) == 20, "other modules read the block in place");

bool ItemCliValidate(uint32_t item);
// Asserts "item" for an item the client does not know: check with ItemCliValidate.
const ItemData* ItemCliGetData(uint32_t item);
uint32_t ItemCliGetQuantity(uint32_t item);
uint32_t ItemCliGetInventoryAgent();
uint32_t ItemCliGetEquippedItem(uint32_t agent, uint32_t slot, uint32_t* outShown);
void ItemCliGetPvpUnlockText(uint32_t unlockIndex, uint32_t flags, uint32_t count,
                             const uint32_t* modifiers, const wchar** outName,
                             const wchar** outDescription);

// Empties the item client's per-connection records after a lost connection.
void ItemCliReset();
// Lets the item client broadcast its file-ready notices from now on.
void ItemCliEnableFileNotices();
