// Map progress, the explored grid and map markers.
#include "krz/char/cli/charclimap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "krz/char/cli/charclipriv.h"

namespace {

// Rows that one block of run data covers. A grid 64 cells wide has 64 / 32 * 16 = 32 words to a
// band.
constexpr unsigned kGridBandRows = 16;
// Bit 2 of an update's flags picks the hard pair; bits 0 and 1 then carry that pair's primary and
// bonus state.
constexpr uint32_t kMapFlagHard = 4;

CharMapStore& Store() { return CharCliGetContext()->map; }

// Empties a slot in place. The text goes first, because zeroing the record drops the only pointer
// to it; the zero id then marks the slot free.
void MarkerFree(CharMapMarker* marker) {
  FREE(marker->text);
  *marker = CharMapMarker{};
}

// The marker slot a setter changes: the record when it holds that id.
CharMapMarker* MarkerHeld(CharMapStore& store, uint32_t markerId) {
  // Id 0 is turned away before the lookup: a free slot also holds id 0, so slot 0 would otherwise
  // match and be changed as if it were a marker.
  if (!markerId || markerId >= store.markers.Count()) return nullptr;
  CharMapMarker* marker = &store.markers[markerId];
  return marker->id == markerId ? marker : nullptr;
}

void SetOrClear(CBitArray* bits, uint32_t bit, bool set) {
  if (set)
    bits->SetBit(bit);
  else
    bits->ClearBit(bit);
}

void ReplaceBits(CBitArray* bits, unsigned byteCount, const uint8_t* bytes) {
  // SetBytes keeps the words above the new bytes.
  bits->Clear();
  bits->SetBytes(bytes, byteCount);
}

// Gives 0 to 3: a map with both bits set yields 2 + 1 = 3, the bonus alone 1. An id beyond the
// stored words counts as not set.
uint32_t Completion(const CBitArray& primary, const CBitArray& secondary, uint32_t mapId) {
  return 2 * uint32_t(primary.TestBit(mapId)) + uint32_t(secondary.TestBit(mapId));
}

// Writes the bits of one band: runs alternate from 0, the first run exact and
// every later one a byte longer. A word is stored when its 32nd bit arrives;
// bits past the band are dropped. Run data that ends inside a run (bytes of
// 255) ends the band; its incomplete word is not stored.
void DecodeBand(const uint8_t* source, const uint8_t* sourceTerm, uint32_t* target,
                uint32_t* targetTerm) {
  // Bits gather from the least significant end; wordBits is the number already placed and is back
  // at 0 whenever a word is stored.
  uint32_t word = 0;
  unsigned wordBits = 0;
  uint32_t value = 0;
  bool first = true;
  while (source < sourceTerm) {
    uint64_t length = 0;
    bool complete = false;
    while (source < sourceTerm) {
      uint8_t byte = *source++;
      length += byte;
      // A byte of 255 says the run goes on, so 255, 10 is a run of 265, and a run of exactly 255
      // has to be written 255, 0.
      if (byte != 255) {
        complete = true;
        break;
      }
    }
    if (!complete) return;
    // Only the first run may be empty, which is how a band starts with ones. Bytes 5, 3, 22
    // therefore mean 5 zeros, 4 ones and 23 zeros: 32 bits, stored as 0x1E0.
    if (!first) ++length;
    first = false;
    // The target check keeps a long run out of the next band: with a width of 32 a band has 512
    // cells, so a run of 516 loses its last 4.
    while (length && target < targetTerm) {
      unsigned take = unsigned(std::min<uint64_t>(length, 32 - wordBits));
      // The shift is done in 64 bits because take can be 32, and shifting a 32-bit value by 32 is
      // undefined. With take 32 the mask becomes 0xFFFFFFFF.
      if (value) word |= uint32_t((uint64_t(1) << take) - 1) << wordBits;
      wordBits += take;
      length -= take;
      if (wordBits == 32) {
        *target++ = word;
        word = 0;
        wordBits = 0;
      }
    }
    value ^= 1;
  }
}

}  // namespace

// The decoded grid, the map sets and the location bits stay. Once the pending data is gone, a late
// append finds a count of 0 and is refused.
void CharCliMapReset(CharCliContext* context) {
  CharMapStore& store = context->map;
  store.accumMapInitData.Free();
  store.accumMapInitDims = {};
  store.accumMapInitOffset = 0;
  // The records hold plain pointers, so each text must be freed before the array that leads to it.
  for (CharMapMarker& marker : store.markers) FREE(marker.text);
  store.markers.Free();
  // The point reads as infinite until CharCliSetMapPoint stores a new one.
  store.mapPoint = {INFINITY, INFINITY, 0, 0};
}

void CharCliMapFree(CharCliContext* context) {
  CharCliMapReset(context);
  CharMapStore& store = context->map;
  for (CBitArray& bits : store.sets) bits.Free();
  store.locationBits.Free();
  store.mapBits.Free();
  store.mapDims = {};
}

// --- map sets

void CharCliMapFlagsSet(const unsigned byteCounts[CHAR_MAP_SETS],
                        const uint8_t* const bytes[CHAR_MAP_SETS]) {
  CharMapStore& store = Store();
  // All five sets are replaced before the single broadcast, so a receiver never reads a mixture of
  // old and new sets.
  for (unsigned n = 0; n < CHAR_MAP_SETS; ++n) ReplaceBits(&store.sets[n], byteCounts[n], bytes[n]);
  FrameBroadcast(CHAR_NOTICE_MAP_FLAGS, nullptr, nullptr);
}

void CharCliMapFlagsUpdate(uint32_t mapId, uint32_t flags) {
  CharMapStore& store = Store();
  mapId &= 0xFFFF;  // a 16-bit field
  // The bonus set must directly follow its primary in the enum, since pair + 1 reaches it. Flags 5
  // select the hard pair, set its primary bit and clear its bonus bit.
  unsigned pair = (flags & kMapFlagHard) ? CHAR_MAP_SET_HARD : CHAR_MAP_SET_NORMAL;
  SetOrClear(&store.sets[pair], mapId, flags & 1);
  SetOrClear(&store.sets[pair + 1], mapId, flags & 2);
  FrameBroadcast(CHAR_NOTICE_MAP_FLAGS, nullptr, nullptr);
}

// Only the bit is kept; value is passed on in the notice and stored nowhere.
void CharCliMapFlagsExtraAdd(uint32_t mapId, uint32_t value) {
  mapId &= 0xFFFF;
  Store().sets[CHAR_MAP_SET_EXTRA].SetBit(mapId);
  CharNoticeMapExtra notice = {mapId, value};
  FrameBroadcast(CHAR_NOTICE_MAP_EXTRA, &notice, nullptr);
}

uint32_t CharCliMapGetCompletion(uint32_t mapId) {
  CharMapStore& store = Store();
  return Completion(store.sets[CHAR_MAP_SET_NORMAL], store.sets[CHAR_MAP_SET_NORMAL_BONUS], mapId);
}

uint32_t CharCliMapGetCompletionHard(uint32_t mapId) {
  CharMapStore& store = Store();
  return Completion(store.sets[CHAR_MAP_SET_HARD], store.sets[CHAR_MAP_SET_HARD_BONUS], mapId);
}

// These getters hand out the store's own sets, not copies, so later messages show through the
// pointers.
const CBitArray* CharCliGetMapFlags() { return &Store().sets[CHAR_MAP_SET_NORMAL]; }
const CBitArray* CharCliGetMapFlagsBonus() { return &Store().sets[CHAR_MAP_SET_NORMAL_BONUS]; }
const CBitArray* CharCliGetMapFlagsHard() { return &Store().sets[CHAR_MAP_SET_HARD]; }
const CBitArray* CharCliGetMapFlagsHardBonus() { return &Store().sets[CHAR_MAP_SET_HARD_BONUS]; }
const CBitArray* CharCliGetMapFlagsExtra() { return &Store().sets[CHAR_MAP_SET_EXTRA]; }

void CharCliLocationBitsSet(unsigned byteCount, const uint8_t* bytes) {
  ReplaceBits(&Store().locationBits, byteCount, bytes);
}

void CharCliLocationBitsAdd(uint32_t locationId, uint32_t value, uint32_t value2) {
  Store().locationBits.SetBit(locationId & 0xFFFF);  // a 16-bit field
  // The block and the notice live on the stack, so a receiver must take what it needs during the
  // broadcast. The location id is not part of either.
  CharNoticeLocationBlock block = {4, value, 0, value2};
  CharNoticeLocation notice = {0, 1, &block};
  FrameBroadcast(CHAR_NOTICE_LOCATION, &notice, nullptr);
}

const CBitArray* CharCliGetLocationBits() { return &Store().locationBits; }

// --- the explored grid

void CharCliMapInitBegin(uint32_t x, uint32_t y, uint32_t byteCount) {
  CharCliContext* context = CharCliGetContext();
  CharMapStore& store = context->map;
  // The product needs 64 bits: x 32 and y 2^27 + 1 make 2^32 + 32 cells, which would wrap to 32
  // and pass the limit.
  uint64_t cells = uint64_t(x) * y;
  const char* reason = nullptr;
  // With whole words per row, every row and band starts on a word boundary; the decoder asserts
  // this.
  if (!x || x % 32)
    reason = "Grid width is not a multiple of 32";
  else if (cells > CHAR_MAP_GRID_LIMIT)
    reason = "Grid too large";
  else if (byteCount > CHAR_MAP_GRID_LIMIT)
    reason = "Grid data too large";
  if (reason) {
    LogMsgA(2, "CharCliMapInitBegin (x %u, y %u, bytes %u): %s", x, y, byteCount, reason);
    return;
  }
  // A new begin discards unfinished data. mapDims and mapBits change only in the decode, so
  // readers keep the former grid until the last byte is in.
  store.accumMapInitDims = {x, y};
  store.accumMapInitData.SetCountExact(byteCount);
  store.accumMapInitOffset = 0;
  // With no bytes announced, no append could trigger the decode, so the all-zero grid is made
  // here.
  if (!byteCount) CharCliMapInitDecode(context);
}

void CharCliMapInitAppend(unsigned wordCount, const uint32_t* words) {
  CharCliContext* context = CharCliGetContext();
  CharMapStore& store = context->map;
  // Also true before any begin, after a reset and after a finished decode, as offset and count are
  // then both 0.
  if (store.accumMapInitOffset >= store.accumMapInitData.Count()) {
    LogMsgA(2, "CharCliMapInitAppend (words %u): No grid data pending", wordCount);
    return;
  }
  uint64_t remaining = store.accumMapInitData.Count() - store.accumMapInitOffset;
  // Bytes past the announced count are padding: if 5 bytes were announced, the second word
  // supplies just one.
  unsigned bytes = unsigned(std::min<uint64_t>(uint64_t(wordCount) * 4, remaining));
  uint8_t* target = store.accumMapInitData.Data() + store.accumMapInitOffset;
  // Wire words are little-endian: take their bytes by value, whatever the host.
  for (unsigned n = 0; n < bytes; ++n) target[n] = uint8_t(words[n / 4] >> (8 * (n % 4)));
  store.accumMapInitOffset += bytes;
  if (store.accumMapInitOffset < store.accumMapInitData.Count()) return;
  CharCliMapInitDecode(context);
}

void CharCliMapInitDecode(CharCliContext* context) {
  CharMapStore& store = context->map;
  const CharMapDims dims = store.accumMapInitDims;
  ASSERTMSG(!(dims.x % (8 * sizeof(unsigned))),
            "!(context->accumMapInitDims.x % (8 * sizeof(unsigned)))");
  store.mapDims = dims;
  unsigned words = unsigned(uint64_t(dims.x) * dims.y / 32);
  store.mapBits.SetCountExact(words);
  // DecodeBand stores only complete words, and the data may end before the last band, so whatever
  // is not written must already be 0.
  if (words) memset(store.mapBits.Data(), 0, words * sizeof(uint32_t));
  const uint8_t* source = store.accumMapInitData.Data();
  const uint8_t* sourceTerm = source + store.accumMapInitData.Count();
  const unsigned bandWords = dims.x / 32 * kGridBandRows;
  // Only whole bands are read; with y 20, rows 16 to 19 stay 0. A band needs two bytes for its
  // little-endian length.
  for (uint32_t band = 0; band < dims.y / kGridBandRows && sourceTerm - source >= 2; ++band) {
    unsigned length = source[0] | unsigned(source[1]) << 8;
    source += 2;
    // A length larger than the data left is cut to what remains.
    const uint8_t* blockTerm = source + std::min<size_t>(length, size_t(sourceTerm - source));
    uint32_t* target = store.mapBits.Data() + size_t(band) * bandWords;
    DecodeBand(source, blockTerm, target, target + bandWords);
    // Moves on by the block's length, not by where DecodeBand stopped, so a band that ended early
    // does not shift the next one.
    source = blockTerm;
  }
  store.accumMapInitOffset = 0;
  store.accumMapInitData.Free();
}

// Callers clip to the grid first, as the asserts demand, and send the notice themselves. In a grid
// 64 wide, x 31 and y 6 give bit 415: word 12, bit 31.
void CharCliMapMarkRow(CharCliContext* context, uint32_t x, uint32_t y, uint32_t markSpanCount) {
  CharMapStore& store = context->map;
  ASSERTMSG(uint64_t(x) + markSpanCount <= store.mapDims.x,
            "x + markSpanCount <= context->mapDims.x");
  ASSERTMSG(y < store.mapDims.y, "y < context->mapDims.y");
  ASSERTMSG(markSpanCount, "markSpanCount");
  uint64_t bit = uint64_t(y) * store.mapDims.x + x;
  for (uint32_t n = 0; n < markSpanCount; ++n, ++bit) {
    uint32_t* target = store.mapBits.Data() + bit / 32;
    ASSERTMSG(target < store.mapBits.end(), "targetCurr < context->mapBits.Term()");
    *target |= uint32_t(1) << (bit % 32);
  }
}

void CharCliMapMarkSpan(uint32_t cx, uint32_t cy) {
  CharCliContext* context = CharCliGetContext();
  CharMapStore& store = context->map;
  if (store.mapBits.Empty()) return;
  const CharMapDims dims = store.mapDims;
  if (cx >= dims.x || cy >= dims.y) {
    LogMsgA(2, "CharCliMapMarkSpan (x %u, y %u): Cell outside the grid", cx, cy);
    return;
  }
  uint32_t first = cx ? cx - 1 : 0;
  // One past the last column. For cx 63 in a width of 64 the span is columns 62 and 63.
  uint32_t term = uint32_t(std::min<uint64_t>(uint64_t(cx) + 2, dims.x));
  // At the top or bottom edge the centre row appears twice, which changes nothing because bits are
  // only ever set.
  const uint32_t rows[3] = {cy ? cy - 1 : 0, cy, std::min(cy + 1, dims.y - 1)};
  for (uint32_t row : rows) CharCliMapMarkRow(context, first, row, term - first);
  FrameBroadcast(CHAR_NOTICE_MAP_MARKED, nullptr, nullptr);
}

CharMapDims CharCliGetMapDims() { return Store().mapDims; }

const TArray<uint32_t>* CharCliGetMapBits() { return &Store().mapBits; }

// --- markers

void CharCliMapMarkerSet(uint32_t markerId, const CharMapPosition& position, uint32_t value1,
                         uint32_t value2, uint32_t value3, const wchar* text) {
  CharMapStore& store = Store();
  // The id is used as an array index, so it is checked before the array grows; 0xFFFFFFFF + 1
  // would wrap to a count of 0.
  if (markerId >= CHAR_SERVER_ID_LIMIT) {
    LogMsgA(2, "CharCliMapMarkerSet (marker %u): Marker id out of range", markerId);
    return;
  }
  unsigned old = store.markers.Count();
  if (markerId >= old) {
    store.markers.SetCount(markerId + 1);
    // Skipped slots are zeroed so that they read as free: id 7 in an empty array makes eight
    // slots, seven of them free.
    for (unsigned n = old; n <= markerId; ++n) store.markers[n] = CharMapMarker{};
  }
  wchar* copy = CharCliKeepCoded(text, "CharCliMapMarkerSet", "marker", markerId);
  CharMapMarker& marker = store.markers[markerId];
  FREE(marker.text);
  marker = {markerId, position, value1, value2, value3, copy};
  // The id itself travels in the pointer argument; it is not an address to read from.
  FrameBroadcast(CHAR_NOTICE_MAP_MARKER, (void*)(uintptr_t)markerId, nullptr);
}

// The slot is emptied but the array keeps its length, since the other markers are found by their
// index.
void CharCliMapMarkerRemove(uint32_t markerId) {
  CharMapMarker* marker = MarkerHeld(Store(), markerId);
  if (!marker) return;
  MarkerFree(marker);
  FrameBroadcast(CHAR_NOTICE_MAP_MARKER, (void*)(uintptr_t)markerId, nullptr);
}

void CharCliMapMarkerSetValue(uint32_t markerId, uint32_t value) {
  CharMapMarker* marker = MarkerHeld(Store(), markerId);
  if (!marker) return;
  marker->value1 = value;
  FrameBroadcast(CHAR_NOTICE_MAP_MARKER, (void*)(uintptr_t)markerId, nullptr);
}

// Changes value3; value2 changes only when the whole record is set or cleared.
void CharCliMapMarkerSetValue2(uint32_t markerId, uint32_t value) {
  CharMapMarker* marker = MarkerHeld(Store(), markerId);
  if (!marker) return;
  marker->value3 = value;
  FrameBroadcast(CHAR_NOTICE_MAP_MARKER, (void*)(uintptr_t)markerId, nullptr);
}

const CharMapMarker* CharCliMapMarkerFind(CharCliContext* context, uint32_t markerId) {
  return MarkerHeld(context->map, markerId);
}

bool CharCliMapMarkerGet(uint32_t markerId, CharMapMarker* out) {
  CharMapStore& store = Store();
  *out = CharMapMarker{};
  if (markerId >= store.markers.Count() || !store.markers[markerId].id) return false;
  const CharMapMarker& marker = store.markers[markerId];
  ASSERTMSG(marker.id == markerId, "marker.markerId == markerId");
  *out = marker;
  return true;
}

// Start with *index at 0. It is left one past the slot returned, so markers 3 and 7 come back in
// that order with *index at 4 and then 8.
bool CharCliMapMarkerEnum(unsigned* index, CharMapMarker* out) {
  CharMapStore& store = Store();
  for (; *index < store.markers.Count(); ++*index) {
    if (!store.markers[*index].id) continue;
    *out = store.markers[(*index)++];
    return true;
  }
  *out = CharMapMarker{};
  return false;
}

void CharCliSetMapPoint(const CharMapPosition& point) {
  CharMapStore& store = Store();
  store.mapPoint = point;
  CharMapPosition copy = point;
  FrameBroadcast(CHAR_NOTICE_MAP_POINT, &copy, nullptr);
}

void CharCliGetMapPoint(CharMapPosition* out) { *out = Store().mapPoint; }
