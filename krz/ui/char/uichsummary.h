// The unpacked character summary of the character screens: appearance, worn
// items, chapter, level, professions, PvP flag and last location. Plain data:
// a summary is copied by assignment.
#pragma once

#include <cstdint>

// The most items a summary carries.
constexpr unsigned UI_CH_SUMMARY_ITEMS = 5;
constexpr uint32_t UI_CH_SUMMARY_LOCATION_TAG_DEFAULT = 0x6E657762;

struct UiChSummaryItem {
  uint32_t compositeId;
  uint32_t colour;
  uint32_t flags;  // the second colour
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
  // older version that had to be upgraded.
  bool Unpack(unsigned count, const uint8_t* bytes, bool* converted);
  // Item i; false and zeros past the count.
  bool GetItem(unsigned index, uint32_t* compositeId, uint32_t* colour, uint32_t* flags) const;
};
