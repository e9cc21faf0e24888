// The unpacked character summary of the character screens: appearance, worn
// items, chapter, level, professions, PvP flag and last location. Plain data:
// a summary is copied by assignment (the items stand in a fixed array of the
// five a summary can carry, so that a copy needs no allocation).
//
// Summaries come from the authentication server: Unpack reads only within the
// byte count it is given and refuses what the codec cannot read.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// The most items a summary carries.
constexpr unsigned UI_CH_SUMMARY_ITEMS = 5;
constexpr uint32_t UI_CH_SUMMARY_LOCATION_TAG_DEFAULT = 0x6E657762;
// Maps at or above this id are not in the map table.
constexpr uint32_t UI_CH_SUMMARY_MAP_LIMIT = 877;
// The flag of a map record (word 4) whose location is not remembered.
constexpr uint32_t UI_CH_SUMMARY_MAP_NO_LOCATION = 0x400;

struct UiChSummaryItem {
  uint32_t compositeId;
  uint32_t colour;
  uint32_t flags;
};

struct UiChSummary {
  uint32_t appearance = 0;  // packed appearance word; slot 3 is the profession
  uint32_t chapter = 1;
  uint8_t guildHall[16] = {};
  UiChSummaryItem items[UI_CH_SUMMARY_ITEMS] = {};
  uint32_t itemCount = 0;
  uint32_t level = 0;
  uint32_t mapId = 0;
  uint32_t locationTag = UI_CH_SUMMARY_LOCATION_TAG_DEFAULT;
  uint32_t pvp = 0;
  uint32_t secondaryProfession = 0;
  uint32_t statsFlag = 0;

  // Every field to its default.
  void Init();
  // Fills the summary from stored bytes; false, with every field but the items
  // at its default, when they cannot be read. converted (optional) reports an
  // older version that had to be upgraded. Two short forms come first: 8 bytes
  // whose first four are the appearance, and one zero byte (appearance 0);
  // both reset map, location tag and guild hall and keep the other fields.
  bool Unpack(unsigned count, const uint8_t* bytes, bool* converted);
  // Appends the packed (version 6) form.
  void Pack(TArray<uint8_t>* out) const;
  // Stores the given values; false, changing nothing, when they equal the
  // stored ones (the stats flag takes no part in the comparison, the location
  // only with its flag). The location is stored only with its flag and for a
  // map outside the map table or whose record lacks flag 0x400; a PvP
  // character's chapter 1 is stored as 0. guildHall: 16 bytes (may be null
  // without the location flag); the item arrays hold itemCount entries (at
  // most 5 are kept).
  bool Set(uint32_t pvpFlag, bool locationFlag, uint32_t map, uint32_t tag, const uint8_t* hall,
           uint32_t appearanceWord, uint32_t chapterValue, unsigned count,
           const uint32_t* compositeIds, const uint32_t* colours, const uint32_t* itemFlags,
           uint32_t secondary, uint32_t levelValue, uint32_t stats);
  // Item i; false and zeros past the count.
  bool GetItem(unsigned index, uint32_t* compositeId, uint32_t* colour, uint32_t* flags) const;
  // The primary profession (appearance slot 3).
  uint32_t GetProfession() const;
  // Whether the character stands in a guild hall.
  bool HasGuildHall() const;
};

// The summary of the character being played (made on first use).
UiChSummary& UiChSummaryGetCurrent();
