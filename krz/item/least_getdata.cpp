// Least form, replaced when the item client is built (one function per
// object file, so a test can link a fake of some and this of the rest).
#include "krz/item/itemcli.h"

#include "base/rtl/assert.h"

// No item is known.
const ItemData* ItemCliGetData(uint32_t) {
  ASSERTMSG(false, "item");
  return nullptr;
}
