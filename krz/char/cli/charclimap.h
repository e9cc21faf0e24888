// Map progress, the explored grid of the current map, map markers and the map
// point. The world and mission maps read these records.
//
// The explored grid arrives as run-length data that the server splits over many
// messages (0x8A announces the size, 0x89 carries the words). Its sizes come
// from the server: a begin whose width is 0 or not a multiple of 32, whose cell
// count or byte count is above CHAR_MAP_GRID_LIMIT, is logged and refused with
// the previous grid kept; appended words with nothing pending are logged and
// dropped; run data that ends inside a run ends its band.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"
#include "krz/char/charclinotice.h"

// Cells of a grid and bytes of its data (far above any map's grid).
constexpr uint64_t CHAR_MAP_GRID_LIMIT = uint64_t(1) << 24;
constexpr unsigned CHAR_MAP_SETS = 5;

enum : unsigned {
  CHAR_MAP_SET_NORMAL = 0,
  CHAR_MAP_SET_NORMAL_BONUS = 1,
  CHAR_MAP_SET_HARD = 2,
  CHAR_MAP_SET_HARD_BONUS = 3,
  CHAR_MAP_SET_EXTRA = 4,
};

struct CharMapDims {
  uint32_t x, y;
};

struct CharMapMarker {
  uint32_t id;  // its own index; 0 = free
  CharMapPosition position;
  uint32_t value1, value2, value3;
  wchar* text;  // owned coded string, null when absent
};

struct CharMapStore {
  CBitArray sets[CHAR_MAP_SETS];
  CBitArray locationBits;
  CharMapDims mapDims = {};
  TArray<uint32_t> mapBits{1};          // x * y / 32 words, row-major, least significant bit first
  TArray<uint8_t> accumMapInitData{1};  // sized exactly; empty while nothing is pending
  CharMapDims accumMapInitDims = {};
  uint32_t accumMapInitOffset = 0;
  TArray<CharMapMarker> markers{6};
  CharMapPosition mapPoint = {};
};
struct CharCliContext;
// The reset: the pending grid data, the markers and the map point.
void CharCliMapReset(CharCliContext* context);
// Everything, at the context's destruction.
void CharCliMapFree(CharCliContext* context);

// --- map sets (message 0x93: five byte blocks)
void CharCliMapFlagsSet(const unsigned byteCounts[CHAR_MAP_SETS],
                        const uint8_t* const bytes[CHAR_MAP_SETS]);
void CharCliMapFlagsUpdate(uint32_t mapId, uint32_t flags);    // 0x94
void CharCliMapFlagsExtraAdd(uint32_t mapId, uint32_t value);  // 0x98
// 2 * primary + secondary of the normal and the hard pair.
uint32_t CharCliMapGetCompletion(uint32_t mapId);
uint32_t CharCliMapGetCompletionHard(uint32_t mapId);
const CBitArray* CharCliGetMapFlags();
const CBitArray* CharCliGetMapFlagsBonus();
const CBitArray* CharCliGetMapFlagsHard();
const CBitArray* CharCliGetMapFlagsHardBonus();
const CBitArray* CharCliGetMapFlagsExtra();
void CharCliLocationBitsSet(unsigned byteCount, const uint8_t* bytes);              // 0xF9
void CharCliLocationBitsAdd(uint32_t locationId, uint32_t value, uint32_t value2);  // 0xFA
const CBitArray* CharCliGetLocationBits();

// --- the explored grid
void CharCliMapInitBegin(uint32_t x, uint32_t y, uint32_t byteCount);  // 0x8A
void CharCliMapInitAppend(unsigned wordCount, const uint32_t* words);  // 0x89
// Expands the accumulated data into mapBits (the data must be announced).
void CharCliMapInitDecode(CharCliContext* context);
void CharCliMapMarkSpan(uint32_t cx, uint32_t cy);  // 0x8B
// Sets count cells of row y from column x (our own callers keep inside the grid).
void CharCliMapMarkRow(CharCliContext* context, uint32_t x, uint32_t y, uint32_t markSpanCount);
CharMapDims CharCliGetMapDims();
const TArray<uint32_t>* CharCliGetMapBits();

// --- markers
void CharCliMapMarkerSet(uint32_t markerId, const CharMapPosition& position, uint32_t value1,
                         uint32_t value2, uint32_t value3, const wchar* text);  // 0x8C
void CharCliMapMarkerRemove(uint32_t markerId);                                 // 0x8D
void CharCliMapMarkerSetValue(uint32_t markerId, uint32_t value);               // 0x8E
void CharCliMapMarkerSetValue2(uint32_t markerId, uint32_t value);              // 0x8F
// A copy of the marker; false and a zeroed record for a free slot.
bool CharCliMapMarkerGet(uint32_t markerId, CharMapMarker* out);
bool CharCliMapMarkerEnum(unsigned* index, CharMapMarker* out);
// The marker record the context holds for id, or null.
const CharMapMarker* CharCliMapMarkerFind(CharCliContext* context, uint32_t markerId);

void CharCliSetMapPoint(const CharMapPosition& point);  // 0x66
void CharCliGetMapPoint(CharMapPosition* out);
