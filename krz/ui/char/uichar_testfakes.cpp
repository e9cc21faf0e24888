#include "krz/ui/char/uichar_testfakes.h"

#include <map>

#include "krz/composite/composite.h"
#include "krz/item/itemcli.h"

UiCharFakes g_charFakes;

bool ItemCliValidate(uint32_t item) { return g_charFakes.items.count(item) != 0; }

const ItemData* ItemCliGetData(uint32_t item) {
  static std::map<uint32_t, ItemData> s_data;
  const auto found = g_charFakes.items.find(item);
  if (found == g_charFakes.items.end()) return nullptr;
  ItemData& data = s_data[item];
  data = {};
  data.fileId = 0x100 + item;
  data.type = found->second.type;
  data.flags = found->second.flags;
  return &data;
}

void CompositeSetSlotItem(HComposite, unsigned slot, uint32_t item, uint16_t colorOverride) {
  g_charFakes.slotCalls.push_back("slot " + std::to_string(slot) + " item " + std::to_string(item) +
                                  " colour " + std::to_string(colorOverride));
}
