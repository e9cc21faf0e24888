// The item client's UI notices (global frame messages). A notice's parameter
// is the address of a record of 32-bit words in the order given, or null for
// the notices without fields.
#pragma once

#include <cstdint>

enum : uint32_t {
  ITEM_NOTICE_BAG_INSTALLED = 0x100000E1,   // ItemNoticeBag {agent, bag slot, bag item or 0}
  ITEM_NOTICE_BAG_COMPACTED = 0x100000E2,   // ItemNoticeBagSlot {agent, bag slot}
  ITEM_NOTICE_BAGS_SWAPPED = 0x100000E3,    // ItemNoticeBag {agent, slot a, slot b}
  ITEM_NOTICE_BAG_REMOVED = 0x100000E4,     // ItemNoticeBagSlot {agent, bag slot}
  ITEM_NOTICE_BAG_RESIZED = 0x100000E5,     // ItemNoticeBag {agent, bag slot, size}
  ITEM_NOTICE_CURRENT_SET = 0x100000E7,     // ItemNoticeBagSlot {agent, set}
  ITEM_NOTICE_VALUE_E8 = 0x100000E8,        // ItemNoticeBagSlot {0, value}
  ITEM_NOTICE_SET_CHANGED = 0x100000E9,     // ItemNoticeBagSlot {agent, set}
  ITEM_NOTICE_COINS = 0x100000EA,           // ItemNoticeBagSlot {agent, coins}
  ITEM_NOTICE_STORAGE_COINS = 0x100000EB,   // ItemNoticeBagSlot {agent, storage coins}
  ITEM_NOTICE_PLACED = 0x100000EC,          // ItemNoticeSlot {agent, item, bag slot, slot}
  ITEM_NOTICE_EQUIPPED = 0x100000ED,        // ItemNoticeSlot {agent, item, slot, shown}
  ITEM_NOTICE_SET_MASK = 0x100000EE,        // ItemNoticeBag {agent, item, mask}
  ITEM_NOTICE_TAKEN_OUT = 0x100000EF,       // ItemNoticeSlot {agent, item, bag slot, slot}
  ITEM_NOTICE_UNEQUIPPED = 0x100000F0,      // ItemNoticeBag {agent, item, slot}
  ITEM_NOTICE_BOOK_CLOSE = 0x100000F1,      // ItemNoticeWords {value}
  ITEM_NOTICE_BOOK_OPEN = 0x100000F2,       // ItemNoticeWords {a, b}
  ITEM_NOTICE_QUOTES = 0x100000F3,          // ItemNoticeWords {list}
  ITEM_NOTICE_ITEM_READDED = 0x100000F5,    // ItemNoticeWords {item}
  ITEM_NOTICE_ITEM_ADDED = 0x100000F6,      // ItemNoticeWords {item}
  ITEM_NOTICE_ITEM_REMOVED = 0x100000F7,    // ItemNoticeWords {item}
  ITEM_NOTICE_EQUIP_LOADOUT = 0x100000F8,      // ItemNoticeWords {agent}
  ITEM_NOTICE_ITEM_BOTH = 0x100000F9,       // ItemNoticeWords {item}
  ITEM_NOTICE_SALVAGE = 0x100000FB,         // ItemNoticeWords {a, item, three values}
  ITEM_NOTICE_SALVAGE_CLOSE = 0x100000FC,   // none
  ITEM_NOTICE_FD = 0x100000FD,              // none
  ITEM_NOTICE_FE = 0x100000FE,              // none
  ITEM_NOTICE_FF = 0x100000FF,              // ItemNoticeWords {value}
  ITEM_NOTICE_SKILL_TOME = 0x10000101,      // ItemNoticeWords {item, b, c}
  ITEM_NOTICE_ITEM_CHANGED = 0x10000104,    // ItemNoticeWords {item}
  ITEM_NOTICE_FILES_READY = 0x10000105,     // ItemNoticeWords {item}
  ITEM_NOTICE_UPGRADE_ASK = 0x10000106,     // ItemNoticeWords {a, b, three values}
  ITEM_NOTICE_UPGRADE_OPEN = 0x10000107,    // ItemNoticeWords {a, b}
  ITEM_NOTICE_UPGRADE_CLOSE = 0x10000108,   // none
  ITEM_NOTICE_109 = 0x10000109,             // none
  ITEM_NOTICE_10A = 0x1000010A,             // ItemNoticeWords {value}
};

struct ItemNoticeBagSlot {
  uint32_t agent, value;
};
struct ItemNoticeBag {
  uint32_t agent, a, b;
};
struct ItemNoticeSlot {
  uint32_t agent, item, a, b;
};
// The notices that relay the server's words.
struct ItemNoticeWords {
  uint32_t words[5];
};
