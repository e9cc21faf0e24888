// The district chooser's model: district keys, the drop-list entry values
// (fixed 32-bit fields), regions and their names, the implied languages, the
// district and entry texts and the entries the chooser offers for the district
// the player is in. Interactive thread only.
//
// Every number here may come from a server (the counts, the current district,
// the account territory): nothing a server sends reaches an assertion. Counts
// are looked up only for languages below DISTRICT_COUNT_LANGUAGES, a count is
// capped at UI_DISTRICT_NUMBER_MAX, a number above it or of -1 means any
// district, and keys with a map or territory out of range build no entries.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

struct UiDistrictKey {
  int32_t map;
  int32_t territory;
  int32_t language;
  int32_t number;  // 1.., 0 any district
};

// The "none" values of the key's fields.
constexpr int32_t UI_DISTRICT_MAP_NONE = 877;     // MISSIONS
constexpr int32_t UI_DISTRICT_TERRITORY_NONE = 7; // TERRITORIES
constexpr int32_t UI_DISTRICT_LANGUAGE_NONE = 18; // LANGUAGES
constexpr int32_t UI_DISTRICT_NUMBER_NONE = -1;
constexpr UiDistrictKey UI_DISTRICT_KEY_NONE{UI_DISTRICT_MAP_NONE, UI_DISTRICT_TERRITORY_NONE,
                                             UI_DISTRICT_LANGUAGE_NONE, UI_DISTRICT_NUMBER_NONE};
constexpr int32_t UI_DISTRICT_INTERNATIONAL = -2;
// The 12-bit number field's largest number.
constexpr int32_t UI_DISTRICT_NUMBER_MAX = 4095;

inline bool operator==(const UiDistrictKey& a, const UiDistrictKey& b) {
  return a.map == b.map && a.territory == b.territory && a.language == b.language &&
         a.number == b.number;
}

// Entry kinds (bits 12..15 of an entry value).
enum : uint32_t {
  UI_DISTRICT_ENTRY_ANY = 0,     // any district of the territory and language
  UI_DISTRICT_ENTRY_DIALOG = 1,  // the same, through the selection dialog
  UI_DISTRICT_ENTRY_OTHER = 2,   // choose another district (the selection dialog)
  UI_DISTRICT_ENTRY_NUMBER = 3,  // a numbered district
};
// The choose-another entry's value.
constexpr uint32_t UI_DISTRICT_VALUE_OTHER = 0x07122000;

// Regions (the selection dialog's first list); 6 is none.
constexpr int32_t UI_DISTRICT_REGIONS = 6;
constexpr int32_t UI_DISTRICT_REGION_INTERNATIONAL = 5;

// Texts.
enum : uint32_t {
  UI_DISTRICT_TEXT_ENTRY = 68159,       // {10 district name, 11 which}
  UI_DISTRICT_TEXT_NAME = 68160,        // {10 region name, 11 language name}
  UI_DISTRICT_TEXT_ANY = 68155,
  UI_DISTRICT_TEXT_NUMBER = 68157,      // {1 number}
  UI_DISTRICT_TEXT_OTHER = 68165,
  UI_DISTRICT_TEXT_INTERNATIONAL = 68164,
};

// Entry values: territory (signed byte, 0xFE international) in bits 24..31,
// language (signed byte) in 16..23, kind in 12..15, number in 0..11.
uint32_t UiDistrictEntryValue(int32_t territory, int32_t language, uint32_t kind, int32_t number);
void UiDistrictEntryDecode(uint32_t value, int32_t* territory, int32_t* language, uint32_t* kind,
                           int32_t* number);

// The region of a territory (6 for none), a region's name text, the language
// a territory implies (-1 when free).
int32_t UiDistrictRegion(int32_t territory);
uint32_t UiDistrictRegionName(int32_t region);
int32_t UiDistrictImpliedLanguage(int32_t territory);
// Whether the territory is one of 0..6 or international.
bool UiDistrictTerritoryIsValid(int32_t territory);
// The district number a server's number stands for: -1 and numbers above
// UI_DISTRICT_NUMBER_MAX mean any district (0).
int32_t UiDistrictNumber(int32_t number);

// The number of numbered districts the counts know of for a map, territory
// and language: the count when there is a record and it is not 0, else 1;
// at most UI_DISTRICT_NUMBER_MAX; 1 for a language without counts.
int32_t UiDistrictCount(int32_t map, int32_t territory, int32_t language);

// The coded texts (scratch).
const wchar* UiDistrictName(int32_t territory, int32_t language);
const wchar* UiDistrictEntryText(uint32_t value);

// The entries the drop list offers for the current district c and the shown
// district s, in order. Empty when c's map or territory is out of range.
void UiDistrictBuildEntries(const UiDistrictKey& c, const UiDistrictKey& s, TArray<uint32_t>* out);
// The entry that shows key k: numbered when its number is not 0.
uint32_t UiDistrictKeyValue(const UiDistrictKey& k);
// Whether an entry value matches a wanted one (kind, then territory and
// language for kinds 0 and 1, plus the number for kind 3; kind 2 any).
bool UiDistrictEntryMatches(uint32_t value, uint32_t wanted);

// The selection dialog's lists for the account territory: the regions
// offered, in list order; the languages of a region (ascending); the
// territory that a region and language read back as (7 when unset).
void UiDistrictRegions(int32_t accountTerritory, TArray<int32_t>* out);
void UiDistrictLanguages(int32_t accountTerritory, int32_t region, TArray<int32_t>* out);
int32_t UiDistrictReadTerritory(int32_t region, int32_t language);
int32_t UiDistrictReadLanguage(int32_t territory, int32_t language);

// --- the frame classes

#include "engine/frame/frame.h"

// Styles of the district drop list.
enum : uint32_t {
  UI_DISTRICT_STYLE_FULL_WIDTH = 0x1000,  // the inner list as wide as the control
  UI_DISTRICT_STYLE_TRAVEL = 0x2000,      // picks travel (notice UI_DISTRICT_MSG_TRAVEL)
};
enum : int32_t {
  UI_DISTRICT_CHILD_LIST = 0,
  UI_DISTRICT_CHILD_SELECTION_DIALOG = 1,
  UI_DISTRICT_CHILD_CONFIRM = 2,
};
// Class message 70: const UiDistrictKey*, the district the player is in.
constexpr uint32_t UI_DISTRICT_MSG_SET_CURRENT = 70;
// The travel notice: const UiDistrictKey*.
constexpr uint32_t UI_DISTRICT_MSG_TRAVEL = 0x1000017A;
// The notices that end a travel wait.
constexpr uint32_t UI_DISTRICT_MSG_PARTY = 0x10000117;
constexpr uint32_t UI_DISTRICT_MSG_PARTY_STATE = 0x1000012E;  // {flag}: 0 ends the wait
constexpr uint32_t UI_DISTRICT_MSG_TRAVEL_DONE = 0x10000171;
// Notification to the parent outside travel mode: value 1 = const UiDistrictKey*.
constexpr uint32_t UI_DISTRICT_NOTIFY_PICKED = 6;
// The wait types (bits of the wait flags).
enum : uint32_t {
  UI_DISTRICT_WAIT_COUNTS = 0,
  UI_DISTRICT_WAIT_TRAVEL = 1,
  UI_DISTRICT_WAIT_DIALOG = 2,
  UI_DISTRICT_WAIT_CONFIRM = 3,
  UI_DISTRICT_WAIT_TYPES = 4,
};
constexpr float UI_DISTRICT_OPEN_HEIGHT = 150;
// The confirmation dialog's texts.
constexpr uint32_t UI_DISTRICT_TEXT_CONFIRM = 1144, UI_DISTRICT_TEXT_YES = 25, UI_DISTRICT_TEXT_NO = 26;

uintptr_t UiCtlDistrictListProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The selection dialog: children and notifications to its parent.
enum : int32_t {
  UI_DISTRICT_DLG_CHILD_OK = 0,
  UI_DISTRICT_DLG_CHILD_CANCEL = 1,
  UI_DISTRICT_DLG_CHILD_DISTRICTS = 2,
  UI_DISTRICT_DLG_CHILD_LANGUAGES = 3,
  UI_DISTRICT_DLG_CHILD_REGIONS = 4,
};
enum : uint32_t {
  UI_DISTRICT_DLG_NOTIFY_OK = 70,       // value 1 = const UiDistrictKey*
  UI_DISTRICT_DLG_NOTIFY_CANCEL = 71,
  UI_DISTRICT_DLG_NOTIFY_CHANGED = 72,  // value 1 = const UiDistrictKey*
};
// Class message 70: const UiDistrictKey*, the district to start from.
constexpr uint32_t UI_DISTRICT_DLG_MSG_SET = 70;

uintptr_t UiCtlDistrictDlgProc(const FrameMsgHeader* hdr, void* param, void* reply);
