// The travel target: where the next move of the player into a map goes. Every
// travel goes through the current target (UiGetTravelTarget), which starts as
// "none".
#pragma once

#include <cstdint>
#include <cstring>

enum : uint32_t {
  UI_TRAVEL_BY_KEY = 0,  // the district of the destination key
  UI_TRAVEL_BY_MAP = 1,  // a map, with district number, language and territory
  UI_TRAVEL_OTHER = 2,
  UI_TRAVEL_NONE = 3,
};
constexpr uint32_t UI_TRAVEL_MAP_NONE = 877;
constexpr int32_t UI_TRAVEL_TERRITORY_CURRENT = -3;
constexpr int32_t UI_TRAVEL_LANGUAGE_ANY = -1;

// Nine 32-bit words.
struct UiTravelTarget {
  uint8_t key[16] = {};  // the identity of a district (by key)
  uint32_t district = 0;
  int32_t language = UI_TRAVEL_LANGUAGE_ANY;
  uint32_t mapId = UI_TRAVEL_MAP_NONE;
  int32_t territory = UI_TRAVEL_TERRITORY_CURRENT;
  uint32_t kind = UI_TRAVEL_NONE;

  UiTravelTarget() = default;
  explicit UiTravelTarget(const uint8_t destinationKey[16]) : kind(UI_TRAVEL_BY_KEY) {
    std::memcpy(key, destinationKey, sizeof(key));
  }
  explicit UiTravelTarget(uint32_t map) : mapId(map), kind(UI_TRAVEL_BY_MAP) {}
  UiTravelTarget(uint32_t map, uint32_t districtNumber, int32_t districtLanguage,
                 int32_t districtTerritory)
      : district(districtNumber),
        language(districtLanguage),
        mapId(map),
        territory(districtTerritory),
        kind(UI_TRAVEL_BY_MAP) {}
};
static_assert(sizeof(UiTravelTarget) == 9 * 4);

// The current travel target, "none" until the first travel.
inline UiTravelTarget& UiGetTravelTarget() {
  static UiTravelTarget s_target;
  return s_target;
}
