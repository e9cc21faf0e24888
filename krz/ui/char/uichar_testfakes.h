// Recording forms of the item client's look-ups and of the composite's slot
// dressing for ui_char_test: a table of known items, and one line per slot
// call. Linked before the real libraries, whose definitions they replace.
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
};
extern UiCharFakes g_charFakes;
