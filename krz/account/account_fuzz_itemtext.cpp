// The account fuzz targets' stand-in for the item client's PvP unlock text:
// the account client asks for it when it lists unlocks. The targets link this
// instead of the module clients, so that only the account client's rows are
// registered on the channel and the inputs steer those.
#include "krz/item/itemcli.h"

void ItemCliGetPvpUnlockText(uint32_t, uint32_t, uint32_t, const uint32_t*, const wchar** outName,
                             const wchar** outDescription) {
  *outName = nullptr;
  *outDescription = nullptr;
}
