#include "krz/ui/game/charcreate/cr_testfakes.h"

#include "krz/char/cli/charclirequest.h"
#include "krz/composite/data/cpsdata.h"

CrFakes& CrFake() {
  static CrFakes s_fakes;
  return s_fakes;
}

void CrFakesReset() {
  CrFake() = CrFakes();
  // Assigning a fresh CrFakes empties the map, so these lengths must be set after it.
  for (unsigned kind = 10; kind <= 13; ++kind) CrFake().listCount[kind] = 8;
}

void CharCliSendRequest94(uint32_t a, uint32_t b) {
  CrFake().sent.push_back("94 " + std::to_string(a) + " " + std::to_string(b));
}
void ItemCliSetSlotDye(uint32_t equipSlot, uint32_t color) {
  CrFake().sent.push_back("130 " + std::to_string(equipSlot) + " " + std::to_string(color));
}
bool ItemCliValidate(uint32_t item) { return CrFake().items.count(item) != 0; }
// The item must have been added to items first; at() throws for an unknown one.
const ItemData* ItemCliGetData(uint32_t item) { return &CrFake().items.at(item); }
uint32_t ItemCliGetEquipSlot(uint32_t item) {
  auto it = CrFake().equipSlot.find(item);
  return it == CrFake().equipSlot.end() ? 9 : it->second;
}
uint32_t ItemCliGetInventoryAgent() { return CrFake().inventoryAgent; }
uint32_t ItemCliGetEquippedItem(uint32_t, uint32_t slot, uint32_t* outShown) {
  auto it = CrFake().equipped.find(slot);
  if (outShown) *outShown = it != CrFake().equipped.end();
  return it == CrFake().equipped.end() ? 0 : it->second;
}
const uint16_t* CompositeDataGetList(unsigned type, unsigned, unsigned, unsigned* count) {
  auto it = CrFake().listCount.find(type);
  *count = it == CrFake().listCount.end() ? 0 : it->second;
  // listIds starts with 32 entries, so a larger listCount needs a longer listIds too.
  return *count ? CrFake().listIds.data() : nullptr;
}
