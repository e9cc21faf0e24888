// The district population counts: how many players are in the districts of a
// map and territory, per language, asked of the authentication server and
// cached for the district chooser. The context is made and freed with the UI
// context and reset on a change of account. Interactive thread only.
#pragma once

#include <cstdint>

// The languages a count is kept for.
constexpr unsigned DISTRICT_COUNT_LANGUAGES = 11;
// The UI notice of fresh counts: {map id, territory} (uintptr_t[2]).
constexpr uint32_t UI_MSG_DISTRICT_COUNTS = 0x1000016E;

// DistrictCountsIsQueried.
enum : uint32_t {
  DISTRICT_COUNTS_NONE = 0,   // never asked
  DISTRICT_COUNTS_FRESH = 1,  // answered recently, or the question is out
  DISTRICT_COUNTS_OLD = 2,    // answered more than 30999 ms ago
};

void DistrictCountsCreate();
void DistrictCountsDestroy();
// Asks for the counts of {map, territory} unless a question is out or an
// answer is younger than 31 s.
void DistrictCountsRequest(uint32_t mapId, uint32_t territory);
uint32_t DistrictCountsIsQueried(uint32_t mapId, uint32_t territory);
// The count of a language (< 11) of a record that exists.
uint32_t DistrictCountsGetCount(uint32_t mapId, uint32_t territory, uint32_t language);
// Frees every record (another account logged in).
void DistrictCountsReset();
// Frees every record answered more than 300999 ms ago or never answered.
void DistrictCountsExpire();

// The answer handler (posted connection results, event 35); tests call it
// with a result's code and payload.
void DistrictCountsOnPosted(uint32_t code, const void* payload, uint32_t bytes);
