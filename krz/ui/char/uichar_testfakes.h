// Recording forms of the item client's look-ups, of the composite's item
// dressing and of the starter table for ui_char_test: a table of known items,
// one line per dressing call, and starter items 500 + type (flags 0x10 +
// type) for types 0..3 with the real table's assertions. Linked before the real libraries, whose definitions they replace.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct UiCharFakes {
  // Known items: id -> {type, flags}.
  struct Item {
    uint8_t type;
    uint32_t flags;
  };
  std::map<uint32_t, Item> items;
  // "slot S item I colour C" per CompositeSetSlotItem.
  std::vector<std::string> slotCalls;
  // "item I colour C flags F" per CompositeSetItem, "clear" per CompositeClearItems.
  std::vector<std::string> itemCalls;
};
extern UiCharFakes g_charFakes;
