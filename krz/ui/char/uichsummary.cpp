// The character summary record: its short forms, its packed form through the
// summary codec, its comparison and the summary of the character being played.
#include "krz/ui/char/uichsummary.h"

#include <cstring>

#include "krz/char/charcli.h"
#include "krz/const/constdata.h"
#include "krz/mission/msnsummary/charsummary.h"

namespace {

// The map record's flag word.
constexpr unsigned kMapFlagsOffset = 4 * 4;

// Resets every field but the items.
void ResetButItems(UiChSummary* summary) {
  // Starting from a default-built record means a field added to the struct later is reset here
  // too, without being named.
  UiChSummary fresh;
  memcpy(fresh.items, summary->items, sizeof(fresh.items));
  fresh.itemCount = summary->itemCount;
  *summary = fresh;
}

// The location of a map is remembered unless its record says otherwise.
bool MapKeepsLocation(uint32_t map) {
  // This bound has to come before the lookup, because ids from 877 up have no record to read. They
  // count as keeping their location, so map 900 is stored like an ordinary one.
  if (map >= UI_CH_SUMMARY_MAP_LIMIT) return true;
  const uint8_t* record = ConstMissionGetClientData(map);
  if (!record) return true;
  uint32_t flags;
  // The record is a plain byte pointer, so the word is copied out rather than read through a cast
  // that would assume alignment. Offset 16 is the start of word 4.
  memcpy(&flags, record + kMapFlagsOffset, sizeof(flags));
  return !(flags & UI_CH_SUMMARY_MAP_NO_LOCATION);
}

}  // namespace

void UiChSummary::Init() { *this = UiChSummary{}; }

bool UiChSummary::Unpack(unsigned count, const uint8_t* bytes, bool* converted) {
  if (converted) *converted = false;
  // Both short forms are settled before the codec sees the bytes, so a count of 8 is taken as the
  // appearance form whatever the bytes hold. A single byte other than zero matches neither form
  // and goes on to the codec.
  const bool shortAppearance = count == 8 && bytes;
  const bool shortZero = count == 1 && bytes && bytes[0] == 0;
  if (shortAppearance || shortZero) {
    appearance = 0;
    // The last four bytes are ignored: on a little-endian machine 78 56 34 12 FF FF FF FF gives
    // 0x12345678.
    if (shortAppearance) memcpy(&appearance, bytes, sizeof(appearance));
    mapId = 0;
    locationTag = UI_CH_SUMMARY_LOCATION_TAG_DEFAULT;
    memset(guildHall, 0, sizeof(guildHall));
    return true;
  }
  CharSummary packed;
  uint32_t upgraded = 0;
  // The null test must stand first, so that the codec is not called without bytes. On this path
  // converted keeps the false written at the top.
  if (!bytes || !CharSummaryRead(count, bytes, &packed, &upgraded)) {
    ResetButItems(this);
    return false;
  }
  const uint32_t* w = packed.words;
  appearance = w[CHAR_SUMMARY_APPEARANCE];
  chapter = w[CHAR_SUMMARY_C];
  // The hall id is bytes here but four words in the codec's record. Copying memory both here and
  // in Pack keeps the byte order the same in both directions.
  for (unsigned n = 0; n < 4; ++n) memcpy(guildHall + 4 * n, &w[CHAR_SUMMARY_W1 + n], 4);
  // Clamping bounds the loop below and the later readers of itemCount to the five slots of the
  // array.
  itemCount = w[CHAR_SUMMARY_COUNT] < UI_CH_SUMMARY_ITEMS ? w[CHAR_SUMMARY_COUNT]
                                                          : UI_CH_SUMMARY_ITEMS;
  // All five slots are written, not just the first itemCount, so that items of an earlier summary
  // do not linger behind a shorter list.
  for (unsigned i = 0; i < UI_CH_SUMMARY_ITEMS; ++i)
    items[i] = i < itemCount ? UiChSummaryItem{w[CHAR_SUMMARY_COMPOSITE + i],
                                               w[CHAR_SUMMARY_COLOR + i],
                                               w[CHAR_SUMMARY_ITEM_VALUE + i]}
                             : UiChSummaryItem{};
  level = w[CHAR_SUMMARY_D];
  mapId = w[CHAR_SUMMARY_A];
  locationTag = w[CHAR_SUMMARY_B];
  pvp = w[CHAR_SUMMARY_E];
  secondaryProfession = w[CHAR_SUMMARY_F];
  statsFlag = w[CHAR_SUMMARY_G];
  if (converted) *converted = upgraded != 0;
  return true;
}

void UiChSummary::Pack(TArray<uint8_t>* out) const {
  // Zeroing the record first leaves the words of unused item slots at 0, since the loop below
  // fills only the first count of them.
  CharSummary packed = {};
  uint32_t* w = packed.words;
  w[CHAR_SUMMARY_APPEARANCE] = appearance;
  w[CHAR_SUMMARY_C] = chapter;
  for (unsigned n = 0; n < 4; ++n) memcpy(&w[CHAR_SUMMARY_W1 + n], guildHall + 4 * n, 4);
  // itemCount is a public field that a caller can set directly, so it is clamped again before it
  // indexes the items.
  const unsigned count = itemCount < UI_CH_SUMMARY_ITEMS ? itemCount : UI_CH_SUMMARY_ITEMS;
  w[CHAR_SUMMARY_COUNT] = count;
  for (unsigned i = 0; i < count; ++i) {
    w[CHAR_SUMMARY_COMPOSITE + i] = items[i].compositeId;
    w[CHAR_SUMMARY_COLOR + i] = items[i].colour;
    w[CHAR_SUMMARY_ITEM_VALUE + i] = items[i].flags;
  }
  w[CHAR_SUMMARY_D] = level;
  w[CHAR_SUMMARY_A] = mapId;
  w[CHAR_SUMMARY_B] = locationTag;
  w[CHAR_SUMMARY_E] = pvp;
  w[CHAR_SUMMARY_F] = secondaryProfession;
  w[CHAR_SUMMARY_G] = statsFlag;
  CharSummaryWrite(packed, out);
}

bool UiChSummary::Set(uint32_t pvpFlag, bool locationFlag, uint32_t map, uint32_t tag,
                      const uint8_t* hall, uint32_t appearanceWord, uint32_t chapterValue,
                      unsigned count, const uint32_t* compositeIds, const uint32_t* colours,
                      const uint32_t* itemFlags, uint32_t secondary, uint32_t levelValue,
                      uint32_t stats) {
  static const uint8_t kNoHall[16] = {};
  // A null hall becomes sixteen zero bytes, which gives the memcmp and memcpy below something
  // valid to read.
  if (!hall) hall = kNoHall;
  // The clamp comes before the comparison, so seven given items are compared as five and can still
  // equal a stored five.
  if (count > UI_CH_SUMMARY_ITEMS) count = UI_CH_SUMMARY_ITEMS;
  bool same = pvp == pvpFlag && appearance == appearanceWord && level == levelValue &&
              chapter == chapterValue && secondaryProfession == secondary && itemCount == count;
  if (same && locationFlag)
    same = mapId == map && locationTag == tag && memcmp(guildHall, hall, sizeof(guildHall)) == 0;
  // The given arrays are read only while everything so far is equal, which includes the counts, so
  // both sides hold count entries.
  for (unsigned i = 0; same && i < count; ++i)
    same = items[i].compositeId == compositeIds[i] && items[i].colour == colours[i] &&
           items[i].flags == itemFlags[i];
  if (same) return false;

  // When the map's record refuses its location, map, tag and hall all keep their old values
  // together, while the fields below are still stored and the result is still true.
  if (locationFlag && MapKeepsLocation(map)) {
    memcpy(guildHall, hall, sizeof(guildHall));
    mapId = map;
    locationTag = tag;
  }
  pvp = pvpFlag;
  appearance = appearanceWord;
  chapter = (pvpFlag && chapterValue == 1) ? 0 : chapterValue;
  itemCount = count;
  // Going from two items to one must also clear the second slot, so the loop runs over the whole
  // array.
  for (unsigned i = 0; i < UI_CH_SUMMARY_ITEMS; ++i)
    items[i] = i < count ? UiChSummaryItem{compositeIds[i], colours[i], itemFlags[i]}
                         : UiChSummaryItem{};
  secondaryProfession = secondary;
  level = levelValue;
  statsFlag = stats;
  return true;
}

bool UiChSummary::GetItem(unsigned index, uint32_t* compositeId, uint32_t* colour,
                          uint32_t* flags) const {
  // Both limits are needed: itemCount hides unused slots, and the array size guards against an
  // itemCount set above five.
  if (index >= itemCount || index >= UI_CH_SUMMARY_ITEMS) {
    *compositeId = *colour = *flags = 0;
    return false;
  }
  *compositeId = items[index].compositeId;
  *colour = items[index].colour;
  *flags = items[index].flags;
  return true;
}

uint32_t UiChSummary::GetProfession() const { return CharCliAppearanceDecodeSlot(3, appearance); }

bool UiChSummary::HasGuildHall() const {
  for (uint8_t byte : guildHall)
    if (byte) return true;
  return false;
}

UiChSummary& UiChSummaryGetCurrent() {
  // Callers share this one object by reference, so a change made through one call is seen by the
  // next.
  static UiChSummary s_current;
  return s_current;
}
