/*
 * Answers item look-ups from the table in g_charFakes and turns dressing calls into text lines
 * appended there. A test fills the table first, runs the code, then compares the lines, which
 * stand in call order. Both stay until g_charFakes is assigned anew.
 */
#include "krz/ui/char/uichar_testfakes.h"

#include <map>

#include "base/rtl/assert.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"

UiCharFakes g_charFakes;

bool ItemCliValidate(uint32_t item) { return g_charFakes.items.count(item) != 0; }

const ItemData* ItemCliGetData(uint32_t item) {
  // Map nodes do not move, so a returned pointer survives look-ups of other items; asking for the
  // same id again rewrites its record in place.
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

void CompositeSetItem(HCompositePlayer, uint32_t id, uint32_t color, uint32_t material) {
  g_charFakes.itemCalls.push_back("item " + std::to_string(id) + " colour " + std::to_string(color) +
                                  " flags " + std::to_string(material));
}

void CompositeClearItems(HCompositePlayer) { g_charFakes.itemCalls.push_back("clear"); }

uint32_t ConstItemGetStarter(unsigned chapter, unsigned profession, unsigned type,
                             uint32_t* second) {
  ASSERT(chapter);
  ASSERT(chapter <= MISSION_CHAPTER_COUNT);
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
  ASSERT(type < ITEM_STARTER_TYPES);
  *second = 0x10 + type;
  // Type 2 gives 502 with 0x12 in *second; type 4 or more gives 0, though *second is set all the
  // same.
  return type < 4 ? 500 + type : 0;
}
