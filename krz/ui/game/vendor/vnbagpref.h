// The preference flag that offers a bag's items in the vendor lists.
#pragma once

#include <cstdint>

// Bag slots 0..4 map to flags 61, 62, 63, 64, 79; any other to 93 (none).
uint32_t VnBagSlotToPrefFlag(uint32_t bagSlot);
