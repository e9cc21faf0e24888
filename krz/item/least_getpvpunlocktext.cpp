// Least form, replaced when the item client is built (one function per
// object file, so a test can link a fake of some and this of the rest).
#include "krz/item/itemcli.h"

void ItemCliGetPvpUnlockText(uint32_t, uint32_t, uint32_t, const uint32_t*, const wchar** outName,
                             const wchar** outDescription) {
  *outName = nullptr;
  *outDescription = nullptr;
}
