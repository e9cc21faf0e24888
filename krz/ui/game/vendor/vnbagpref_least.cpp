// LEAST FORM of the vendor's bag preference, replaced by the vendor windows'
// issue: the table itself.
#include "krz/ui/game/vendor/vnbagpref.h"

uint32_t VnBagSlotToPrefFlag(uint32_t bagSlot) {
  static constexpr uint32_t kFlags[] = {61, 62, 63, 64, 79};
  return bagSlot < 5 ? kFlags[bagSlot] : 93;
}
