// The item name composer: an item's base name, quantity, type, flags, prices
// and modifier words become its name with quantity, its single name and its
// description (coded strings). The base name must be a valid coded string
// (the item client checks the server's); the modifier words may be anything:
// a value outside a table makes its word add nothing.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

constexpr uint32_t ITEM_NAME_OPTIONS_ALL = 255;

// Each output may be null; each string written is the caller's (FREE), or
// null when there is none.
void ItemNameCompose(const wchar* baseName, uint32_t quantity, uint32_t type, uint32_t callerValue,
                     uint32_t options, uint32_t flags, uint32_t value, uint32_t quotedPrice,
                     unsigned wordCount, const uint32_t* words, wchar** outName,
                     wchar** outSingleName, wchar** outDescription);
