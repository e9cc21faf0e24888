/*
 * Answers look-ups in constant game tables, each a flat byte array of fixed-width records. A
 * look-up checks its index, finds the record by multiplication, and returns either a pointer into
 * the table or a field decoded with LoadU32; an index out of range trips an assertion or yields a
 * fallback, depending on the function. Some tables are reached through Src, which lets tests put
 * other records in their place. Skill, store, attribute and feat searches also use arrays of
 * record pointers built on first use, and these point into the tables without copying them.
 * Callers that walk through matches keep their place in a cursor of their own, starting at 0.
 */
#include "krz/const/constdata.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"

// The tables, generated from data/tables.txt (or the real data files).
#define CONST_DATA(name, count, width) \
  extern const uint8_t g_constData_##name[(count) * (width)]
// Count times width fixes the array's size, and nothing ties it to the counts and widths repeated
// in the look-ups below, so a change of either has to be made in both places.
CONST_DATA(skill, CONST_SKILLS, CONST_SKILL_BYTES);
CONST_DATA(energy, CONST_ENERGIES, 4);
CONST_DATA(effect, CONST_EFFECTS, CONST_EFFECT_BYTES);
CONST_DATA(aura, CONST_AURAS, CONST_AURA_BYTES);
CONST_DATA(glow, CONST_GLOWS, CONST_GLOW_BYTES);
CONST_DATA(npcbang, CONST_NPC_BANGS, CONST_NPC_BANG_BYTES);
CONST_DATA(streak, CONST_STREAKS, CONST_STREAK_BYTES);
CONST_DATA(feat, CONST_FEATS, CONST_FEAT_BYTES);
CONST_DATA(featkeyed, CONST_FEAT_KEYED, CONST_FEAT_KEYED_BYTES);
CONST_DATA(missionclient, CONST_MISSION_MAPS, CONST_MISSION_CLIENT_BYTES);
CONST_DATA(missionchapter, CONST_CHAPTERS, CONST_CHAPTER_BYTES);
CONST_DATA(world, CONST_WORLDS, CONST_WORLD_BYTES);
CONST_DATA(itemattribute, ITEM_ATTRIBUTES, 4);
CONST_DATA(itembook, ITEM_BOOKS, ITEM_BOOK_BYTES);
// One record per material, holding its dyes side by side at 5 bytes each; ConstItemGetDyeRecord
// relies on that nesting.
CONST_DATA(dye, 50, ITEM_DYE_MATERIAL_BYTES);
CONST_DATA(itemcolortext, 14, 4);
CONST_DATA(itemdescription, ITEM_DESCRIPTIONS, 4);
CONST_DATA(itemelement, ITEM_ELEMENTS, ITEM_ELEMENT_BYTES);
CONST_DATA(pvpitem, ITEM_PVP_ITEM_COUNT, ITEM_PVP_ITEM_BYTES);
CONST_DATA(pvpunlock, ITEM_PVP_UNLOCK_COUNT, ITEM_PVP_UNLOCK_BYTES);
CONST_DATA(music, CONST_MUSIC_IDS, 8);
CONST_DATA(store, CONST_STORE_RECORDS, CONST_STORE_BYTES);
CONST_DATA(hero, CONST_HEROES, CONST_HERO_BYTES);
CONST_DATA(title, CONST_TITLES, CONST_TITLE_BYTES);
CONST_DATA(attrib, CONST_ATTRIBS, CONST_ATTRIB_BYTES);
CONST_DATA(sealedpool, CONST_SEALED_POOLS, CONST_SEALED_POOL_BYTES);
CONST_DATA(emblem, CONST_EMBLEMS, 4);
CONST_DATA(country, CONST_COUNTRIES, 8);
CONST_DATA(state, CONST_STATES, 8);
CONST_DATA(observecategory, CONST_OBSERVE_CATEGORIES, 4);
CONST_DATA(observekind, 27, 4);
CONST_DATA(ticket, CONST_TICKETS, 4);
CONST_DATA(keydefaults, CONST_KEY_DEFAULTS, 4);
CONST_DATA(keyname, CONST_KEY_DEFAULTS, 4);
// Has no records for keys below CONST_KEY_FIRST, so the key must be reduced by that value before
// it can serve as an index.
CONST_DATA(keyinfo, CONST_KEY_TERM - CONST_KEY_FIRST, 8);
// The lists of seven worlds joined together. The 1120 names are the sum of s_chunkCounts, just as
// 82 and 30 are the sums of the parchment and satellite counts.
CONST_DATA(mapchunk, 1120, 64);
CONST_DATA(mapparchment, 82, 64);
CONST_DATA(mapsatellite, 30, 64);
CONST_DATA(chaptertext, CONST_CHAPTERS, 12);
CONST_DATA(profession, CONST_CHAR_PROFESSIONS, 16);
CONST_DATA(condition, 9, 4);
CONST_DATA(damage, 14, 8);
CONST_DATA(faction, 4, 4);
CONST_DATA(creaturekind, 12, 8);
CONST_DATA(medal, 4, 4);
// Holds one entry more than there are lists, because the end of a list is read from the start of
// the next one. The entries are positions among the 1056 composite records.
CONST_DATA(compositestart, 1057, 4);
CONST_DATA(composite, 1056, CONST_COMPOSITE_RECORD_BYTES);
CONST_DATA(compositetype, 20, 4);
CONST_DATA(blitdims, MODEL_NUM_TEX_BLITIDS, 8);
CONST_DATA(blitformat, MODEL_NUM_TEX_BLITIDS, 4);
CONST_DATA(tabardpattern, CONST_TABARD_PATTERNS, 8);
CONST_DATA(tabardcolor, CONST_TABARD_COLORS, CONST_TABARD_COLOR_BYTES);
CONST_DATA(guildservice, GUILD_SERVICES, CONST_GUILD_SERVICE_BYTES);
CONST_DATA(hairflags, 243, 4);
CONST_DATA(skinflags, 161, 4);
CONST_DATA(starter, 330, 8);
// 180 bytes are 45 words: a file id, then four slots with one word per profession, which fits 11
// professions.
CONST_DATA(costumebody, COSTUME_BODY_COUNT, 180);
CONST_DATA(costumehat, COSTUME_HAT_COUNT, 44);
CONST_DATA(streakpair, CONST_STREAKS, 8);
CONST_DATA(costumebodyaura, COSTUME_BODY_COUNT, 4);
CONST_DATA(costumehataura, COSTUME_HAT_COUNT, 4);
#undef CONST_DATA

namespace {

// The tables tests may replace (ConstDataOverrideForTest), by ConstTable.
const uint8_t* const kBuiltIn[CONST_TABLES] = {
    g_constData_skill,      g_constData_effect,          g_constData_attrib,
    g_constData_costumebody, g_constData_costumehat,     g_constData_costumebodyaura,
    g_constData_costumehataura, g_constData_aura,        g_constData_hero,
    g_constData_pvpunlock,  g_constData_profession,
    g_constData_missionclient, g_constData_pvpitem,
    g_constData_keyname,    g_constData_keyinfo,
    g_constData_hairflags,  g_constData_skinflags,
    g_constData_dye,
    g_constData_country,
    g_constData_title,
    g_constData_sealedpool,
};
// Null means the built-in table is in force. A slot has the same position here, in kBuiltIn and in
// ConstTable, so a new replaceable table needs its entry at the same place in both lists.
const uint8_t* s_override[CONST_TABLES] = {};

// The table the look-ups read: the test's records when given, else the built-in.
const uint8_t* Src(const uint8_t* builtIn) {
  // The table is recognised by its address, so callers have to pass the built-in array itself and
  // never a pointer to a record inside it.
  for (unsigned t = 0; t < CONST_TABLES; ++t)
    if (kBuiltIn[t] == builtIn) return s_override[t] ? s_override[t] : builtIn;
  // Tables that are not listed in kBuiltIn come back unchanged, which lets the shared look-up
  // macro call this for every table.
  return builtIn;
}

}  // namespace

// Keeps the pointer without copying, so the records must outlive their use and have the built-in
// table's count and width. Null restores the built-in table. The sorted indexes notice a
// replacement by its address, so records edited in place under the same pointer keep their old
// order.
void ConstDataOverrideForTest(ConstTable table, const uint8_t* records) {
  ASSERT(table < CONST_TABLES);
  s_override[table] = records;
}

namespace {

// Does no range check; callers make it first. The index is widened before the multiplication so
// that the offset is computed in size_t.
const uint8_t* Record(const uint8_t* table, unsigned index, unsigned width) {
  return table + size_t(index) * width;
}

// Built on first use: other modules' static set-up may already look up.
// Rebuilt when a test replaces the table.
struct SkillIndex {
  // Remembers which table the pointers belong to, so that Skills() can tell when they have gone
  // stale.
  const uint8_t* source = nullptr;
  // Order 0 follows the B sort byte and order 1 the A sort byte. ConstSkillGetSorted exposes these
  // numbers to callers, so swapping the two rows changes what it returns.
  const uint8_t* sorted[2][CONST_SKILLS];
  void Build(const uint8_t* table) {
    source = table;
    ConstSortByByte(table, CONST_SKILLS, CONST_SKILL_BYTES, CONST_SKILL_SORT_B_BYTE, sorted[0]);
    ConstSortByByte(table, CONST_SKILLS, CONST_SKILL_BYTES, CONST_SKILL_SORT_A_BYTE, sorted[1]);
  }
  SkillIndex() { Build(Src(g_constData_skill)); }
};
// Compares the source table on each call and rebuilds in place when it differs. A reference
// obtained earlier refers to the same object and sees the new order after a rebuild.
const SkillIndex& Skills() {
  static SkillIndex s_index;
  if (s_index.source != Src(g_constData_skill)) s_index.Build(Src(g_constData_skill));
  return s_index;
}

// The category ranges hold pointers into this object's own sorted array, so a copy of the object
// would still point into the first one. It lives as a local static and is handed out by reference.
struct StoreIndex {
  const uint8_t* sorted[CONST_STORE_RECORDS];
  // The extra slot is for the closing pair of null pointers, needed even when each record has a
  // category of its own.
  ConstStoreCategory categories[CONST_STORE_RECORDS + 1];
  unsigned s_categories;
  StoreIndex() {
    ConstSortByByte(g_constData_store, CONST_STORE_RECORDS, CONST_STORE_BYTES,
                    CONST_STORE_CATEGORY_BYTE, sorted);
    s_categories =
        ConstCutCategories(sorted, CONST_STORE_RECORDS, CONST_STORE_CATEGORY_BYTE, categories);
  }
};
const StoreIndex& Store() {
  static const StoreIndex s_index;
  return s_index;
}

// Orders the attributes by the number at the start of each record, the order that the binary
// search in ConstFindKeyed depends on.
struct AttribIndex {
  const uint8_t* source = nullptr;
  const uint8_t* sorted[CONST_ATTRIBS];
  void Build(const uint8_t* table) {
    source = table;
    ConstSortByU32(table, CONST_ATTRIBS, CONST_ATTRIB_BYTES, sorted);
  }
  AttribIndex() { Build(Src(g_constData_attrib)); }
};
const AttribIndex& Attribs() {
  static AttribIndex s_index;
  if (s_index.source != Src(g_constData_attrib)) s_index.Build(Src(g_constData_attrib));
  return s_index;
}

// Takes the keyed feats in table order without sorting. ConstFindKeyed searches them by halving,
// so the table itself must be stored in ascending order of its leading number.
struct FeatIndex {
  const uint8_t* records[CONST_FEAT_KEYED];
  FeatIndex() {
    for (unsigned i = 0; i < CONST_FEAT_KEYED; ++i)
      records[i] = Record(g_constData_featkeyed, i, CONST_FEAT_KEYED_BYTES);
  }
};
const FeatIndex& Feats() {
  static const FeatIndex s_index;
  return s_index;
}

}  // namespace

// --- Helpers

void ConstSortByByte(const uint8_t* records, unsigned count, unsigned width, unsigned keyByte,
                     const uint8_t** sorted) {
  // Sorts pointers and leaves the records where they are. The sort is stable, so records with an
  // equal key byte keep their table order and the result is the same on each run.
  for (unsigned i = 0; i < count; ++i) sorted[i] = Record(records, i, width);
  std::stable_sort(sorted, sorted + count, [keyByte](const uint8_t* a, const uint8_t* b) {
    return a[keyByte] < b[keyByte];
  });
}

// Same scheme as ConstSortByByte, with the key taken from the first four bytes. The stable sort
// also fixes the order in which ConstFindKeyed returns records with equal keys.
void ConstSortByU32(const uint8_t* records, unsigned count, unsigned width,
                    const uint8_t** sorted) {
  for (unsigned i = 0; i < count; ++i) sorted[i] = Record(records, i, width);
  std::stable_sort(sorted, sorted + count,
                   [](const uint8_t* a, const uint8_t* b) { return LoadU32(a) < LoadU32(b); });
}

// Splits the sorted pointers into runs with the same key byte. Keys 1, 1, 2 give the ranges 0 to 2
// and 2 to 3, end excluded, then a null pair, and the result is 2. The input must be sorted by
// that byte or one category appears several times, and the output needs room for count + 1
// entries. A count of 0 writes just the null pair.
unsigned ConstCutCategories(const uint8_t* const* sorted, unsigned count, unsigned keyByte,
                            ConstStoreCategory* categories) {
  unsigned n = 0;
  for (unsigned i = 0; i < count;) {
    unsigned end = i + 1;
    while (end < count && sorted[end][keyByte] == sorted[i][keyByte]) ++end;
    categories[n++] = {sorted + i, sorted + end};
    i = end;
  }
  categories[n] = {nullptr, nullptr};
  return n;
}

// Returns the records with a given key one per call. The cursor is 0 before the first call and
// afterwards the next position plus 1. With keys 5, 7, 7, 9 and key 7, the calls return positions
// 1 and 2 and leave the cursor at 4; the third finds 9 and returns null. A null result does not
// move the cursor, so further calls return null too. Reset it to 0 before looking for another key.
const uint8_t* ConstFindKeyed(const uint8_t* const* sorted, unsigned count, uint32_t key,
                              unsigned* cursor) {
  if (!*cursor) {
    const uint8_t* const* first = std::lower_bound(
        sorted, sorted + count, key,
        [](const uint8_t* record, uint32_t k) { return LoadU32(record) < k; });
    *cursor = unsigned(first - sorted) + 1;
  }
  unsigned position = *cursor - 1;
  // The range test must come first: for a key above all others the search ends at count, where
  // there is no pointer to read.
  if (position >= count || LoadU32(sorted[position]) != key) return nullptr;
  ++*cursor;
  return sorted[position];
}

// --- Skills and effects

const uint8_t* ConstSkillGetData(unsigned index) {
  ASSERTMSG(index < CONST_SKILLS, "index < arrsize(s_skill)");
  return Record(Src(g_constData_skill), index, CONST_SKILL_BYTES);
}

uint32_t ConstSkillGetEnergy(unsigned index) {
  ASSERTMSG(index < CONST_ENERGIES, "index < arrsize(s_energyTable)");
  return LoadU32(Record(g_constData_energy, index, 4));
}

// Pastes the table name onto g_constData_ and returns a pointer to the record. Going through Src
// means a test's records are seen here when the table is replaceable.
#define CONST_RECORD_LOOKUP(function, table, count, width, message) \
  const uint8_t* function(unsigned index) {                         \
    ASSERTMSG(index < (count), message);                            \
    return Record(Src(g_constData_##table), index, width);               \
  }
// For tables with one 32-bit entry per record. It reads the built-in array directly, so a table
// that tests should replace cannot use this form without adding Src.
#define CONST_STRING_LOOKUP(function, table, count, message) \
  uint32_t function(unsigned index) {                        \
    ASSERTMSG(index < (count), message);                     \
    return LoadU32(Record(g_constData_##table, index, 4));   \
  }

CONST_RECORD_LOOKUP(ConstEffectGetData, effect, CONST_EFFECTS, CONST_EFFECT_BYTES,
                    "index < arrsize(s_effect)")
CONST_RECORD_LOOKUP(ConstAuraGet, aura, CONST_AURAS, CONST_AURA_BYTES, "index < arrsize(s_aura)")
CONST_RECORD_LOOKUP(ConstGlowGet, glow, CONST_GLOWS, CONST_GLOW_BYTES, "index < arrsize(s_glow)")
CONST_RECORD_LOOKUP(ConstNpcBangGet, npcbang, CONST_NPC_BANGS, CONST_NPC_BANG_BYTES,
                    "index < arrsize(s_npcBang)")
CONST_RECORD_LOOKUP(ConstStreakGet, streak, CONST_STREAKS, CONST_STREAK_BYTES,
                    "index < arrsize(s_streakClass)")
CONST_RECORD_LOOKUP(ConstFeatGet, feat, CONST_FEATS, CONST_FEAT_BYTES,
                    "index < arrsize(s_featData)")
CONST_RECORD_LOOKUP(ConstMissionGetClientData, missionclient, CONST_MISSION_MAPS,
                    CONST_MISSION_CLIENT_BYTES, "index < arrsize(s_missionClientData)")
CONST_RECORD_LOOKUP(ConstMissionGetChapterData, missionchapter, CONST_CHAPTERS,
                    CONST_CHAPTER_BYTES, "index < arrsize(s_missionChapterData)")
CONST_RECORD_LOOKUP(ConstWorldGetData, world, CONST_WORLDS, CONST_WORLD_BYTES,
                    "index < arrsize(s_worldData)")
CONST_RECORD_LOOKUP(ConstItemGetBook, itembook, ITEM_BOOKS, ITEM_BOOK_BYTES, "book < ITEM_BOOKS")
CONST_RECORD_LOOKUP(ConstItemGetElement, itemelement, ITEM_ELEMENTS, ITEM_ELEMENT_BYTES,
                    "element < ITEM_ELEMENTS")
CONST_RECORD_LOOKUP(ConstItemPvpGetItem, pvpitem, ITEM_PVP_ITEM_COUNT, ITEM_PVP_ITEM_BYTES,
                    "index < ITEM_PVP_ITEM_COUNT")
CONST_RECORD_LOOKUP(ConstItemPvpGetUnlock, pvpunlock, ITEM_PVP_UNLOCK_COUNT,
                    ITEM_PVP_UNLOCK_BYTES, "unlockIndex < ITEM_PVP_UNLOCK_COUNT")
CONST_RECORD_LOOKUP(ConstStoreGetData, store, CONST_STORE_RECORDS, CONST_STORE_BYTES,
                    "index < arrsize(s_store)")
CONST_RECORD_LOOKUP(ConstHeroGetClientData, hero, CONST_HEROES, CONST_HERO_BYTES,
                    "index < arrsize(s_heroClientData)")
CONST_RECORD_LOOKUP(ConstTitleGetClientData, title, CONST_TITLES, CONST_TITLE_BYTES,
                    "index < arrsize(s_titleClientData)")
CONST_STRING_LOOKUP(ConstItemGetAttributeText, itemattribute, ITEM_ATTRIBUTES,
                    "attribute < ITEM_ATTRIBUTES")
CONST_STRING_LOOKUP(ConstItemGetColorText, itemcolortext, 14, "color < ITEM_COLORS")
CONST_STRING_LOOKUP(ConstItemGetDescription, itemdescription, ITEM_DESCRIPTIONS,
                    "description < ITEM_DESCRIPTIONS")
CONST_STRING_LOOKUP(ConstObserveGetCategoryText, observecategory, CONST_OBSERVE_CATEGORIES,
                    "category < arrsize(s_categoryName)")
CONST_STRING_LOOKUP(ConstTournamentGetTicketText, ticket, CONST_TICKETS,
                    "ticketType < arrsize(s_ticketName)")

const uint8_t* ConstSealedPoolGet(unsigned profession, unsigned elite) {
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
  ASSERT(elite < 2);
  // Each profession owns two neighbouring records: profession 3 with elite 1 reads record 3 * 2 +
  // 1 = 7.
  return Record(Src(g_constData_sealedpool), profession * 2 + elite, CONST_SEALED_POOL_BYTES);
}

// The position is a rank in the chosen order and not a skill index. The returned pointer leads to
// the record in its table.
const uint8_t* ConstSkillGetSorted(unsigned order, unsigned position) {
  ASSERT(order < 2);
  ASSERT(position < CONST_SKILLS);
  return Skills().sorted[order][position];
}

// Follows the cursor rules of ConstFindKeyed: start at 0, call until null.
const uint8_t* ConstFeatFind(uint32_t key, unsigned* cursor) {
  return ConstFindKeyed(Feats().records, CONST_FEAT_KEYED, key, cursor);
}

ConstWorldGrid ConstWorldGetGrid(unsigned world) {
  const uint8_t* r = ConstWorldGetData(world);
  // Fills the struct by position from the first 24 bytes of the record, so its members must stay
  // in the order of the stored words.
  return {LoadU32(r), LoadU32(r + 4), LoadU32(r + 8), LoadU32(r + 12), LoadU32(r + 16),
          LoadU32(r + 20)};
}

// --- Items and store

const uint8_t* ConstItemGetDyeRecord(unsigned color, unsigned material) {
  ASSERTMSG(color < 14, "color < ITEM_COLORS");
  ASSERTMSG(material < 50, "material < ITEM_MATERIALS");
  // The record is found by material first and the colour is an offset inside it: colour 3 lies 15
  // bytes into its material's record.
  return Record(Src(g_constData_dye), material, ITEM_DYE_MATERIAL_BYTES) + color * 5;
}

// The argument is the rank of the category in ascending order of its byte, not the byte's value.
// The check against the counted categories keeps the closing null pair out of reach. The returned
// range points into the static index and stays usable.
ConstStoreCategory ConstStoreGetCategory(unsigned category) {
  const StoreIndex& store = Store();
  ASSERTMSG(category < store.s_categories, "category < s_categories");
  return store.categories[category];
}

unsigned ConstStoreGetCategoryCount() { return Store().s_categories; }

// --- Attributes

uint32_t ConstAttribGetNameId(unsigned index) {
  // The index is the record's place in the table, which is not the place in the id order used by
  // the two searches below.
  ASSERTMSG(index < CONST_ATTRIBS, "index < arrsize(s_attrib)");
  return LoadU32(Record(Src(g_constData_attrib), index, CONST_ATTRIB_BYTES) + 4);
}

// Fields 0 to 2 are the words at offsets 8, 12 and 16. Field 1 is thus the word
// ConstAttribGetProfession returns, and field 2 the one ConstAttribGetFlags returns.
uint32_t ConstAttribGetField(unsigned index, unsigned field) {
  ASSERTMSG(index < CONST_ATTRIBS, "index < arrsize(s_attrib)");
  ASSERT(field < 3);
  return LoadU32(Record(Src(g_constData_attrib), index, CONST_ATTRIB_BYTES) + 8 + 4 * field);
}

uint32_t ConstAttribGetProfession(unsigned index) {
  ASSERTMSG(index < CONST_ATTRIBS, "index < arrsize(s_attrib)");
  return LoadU32(Record(Src(g_constData_attrib), index, CONST_ATTRIB_BYTES) + 12);
}

uint32_t ConstAttribGetFlags(unsigned index) {
  ASSERTMSG(index < CONST_ATTRIBS, "index < arrsize(s_attrib)");
  return LoadU32(Record(Src(g_constData_attrib), index, CONST_ATTRIB_BYTES) + 16);
}

// Returns the matching ids in ascending order, one per call, and CONST_ATTRIBS at the end, which
// cannot be mistaken for an id because larger or equal ids are skipped. The cursor is a plain
// position starting at 0, unlike the one of ConstFindKeyed, so the two must not be mixed.
uint32_t ConstAttribEnumByProfession(uint32_t profession, unsigned* cursor) {
  // Equality is allowed: it is the state after the last record, and calling again then returns the
  // end value once more.
  ASSERTMSG(*cursor <= CONST_ATTRIBS, "index < arrsize(s_attrib)");
  const AttribIndex& index = Attribs();
  while (*cursor < CONST_ATTRIBS) {
    // The cursor moves on before the record is tested, so the next call continues behind a match
    // and does not return it again.
    const uint8_t* record = index.sorted[(*cursor)++];
    uint32_t id = LoadU32(record);
    // Ids index the attribute records: a record naming another id is skipped.
    if (id < CONST_ATTRIBS && LoadU32(record + 12) == profession) return id;
  }
  return CONST_ATTRIBS;
}

// Returns the word at offset 4, as ConstAttribGetNameId does, and not the id. CONST_ATTRIBS means
// that no further record has the id; the cursor follows ConstFindKeyed.
uint32_t ConstAttribFindById(uint32_t id, unsigned* cursor) {
  const uint8_t* record = ConstFindKeyed(Attribs().sorted, CONST_ATTRIBS, id, cursor);
  return record ? LoadU32(record + 4) : CONST_ATTRIBS;
}

// --- Emblems, countries, states, observation

uint32_t ConstEmblemGetFileId(unsigned index) {
  // An unknown emblem is shown as the first one, so callers get a file id for whatever index they
  // pass.
  if (index >= CONST_EMBLEMS) index = 0;
  return LoadU32(Record(g_constData_emblem, index, 4));
}
unsigned ConstEmblemGetCount() { return CONST_EMBLEMS; }
unsigned ConstEmblemGetUsableCount() { return CONST_EMBLEMS_USABLE; }

// Each 8-byte record has a 16-bit code at its start and a text id at offset 4. Out of range the
// code is 0 and the name is CONST_STRING_NONE, so a caller can probe an index without an
// assertion.
uint16_t ConstCountryGetCode(unsigned index) {
  return index < CONST_COUNTRIES ? LoadU16(Record(Src(g_constData_country), index, 8)) : 0;
}
uint32_t ConstCountryGetName(unsigned index) {
  return index < CONST_COUNTRIES ? LoadU32(Record(Src(g_constData_country), index, 8) + 4)
                                 : CONST_STRING_NONE;
}
uint16_t ConstStateGetCode(unsigned index) {
  return index < CONST_STATES ? LoadU16(Record(g_constData_state, index, 8)) : 0;
}
uint32_t ConstStateGetName(unsigned index) {
  return index < CONST_STATES ? LoadU32(Record(g_constData_state, index, 8) + 4)
                              : CONST_STRING_NONE;
}

// Two separate ranges of kinds share 27 records: 1 to 24 use records 0 to 23, and 100 to 102 use
// 24 to 26, so kind 101 reads record 25. Other kinds, 0 included, have no text.
uint32_t ConstObserveGetKindText(unsigned kind) {
  unsigned record;
  if (kind >= 1 && kind <= 24)
    record = kind - 1;
  else if (kind >= 100 && kind <= 102)
    record = 24 + kind - 100;
  else
    return CONST_STRING_NONE;
  return LoadU32(Record(g_constData_observekind, record, 4));
}

// --- Keys

const uint32_t* ConstKeyGetDefaults() {
  // Casts the table instead of decoding it with LoadU32, so callers see the words in the host's
  // own byte order and the array has to be aligned for uint32_t. The pointer leads to
  // CONST_KEY_DEFAULTS entries.
  return reinterpret_cast<const uint32_t*>(g_constData_keydefaults);
}

uint32_t ConstKeyInfoGet(unsigned key, unsigned which) {
  // One unsigned comparison covers both ends: a key below CONST_KEY_FIRST wraps to a huge number
  // and fails as well.
  ASSERTMSG(key - CONST_KEY_FIRST < CONST_KEY_TERM - CONST_KEY_FIRST,
            "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
  ASSERT(which < 2);
  return LoadU32(Record(Src(g_constData_keyinfo), key - CONST_KEY_FIRST, 8) + 4 * which);
}

uint32_t ConstAccountGetFeatureNameId(unsigned feature) {
  ASSERT(feature < CONST_ACCOUNT_FEATURES);
  // Features 2 and 44 share a name, as do 3 and 45. Ids without a case of their own, 0 included,
  // get the common text 100298.
  switch (feature) {
    case 1: return 2073;
    case 2: case 44: return 2074;
    case 3: case 45: return 2075;
    case 4: return 2077;
    case 5: return 2076;
    case 36: return 78987;
    default: return 100298;
  }
}

uint32_t ConstKeyNameGet(unsigned key) {
  ASSERT(key < CONST_KEY_DEFAULTS);
  return LoadU32(Record(Src(g_constData_keyname), key, 4));
}

// --- World map files

namespace {

// One world's part of a joined table: the position of its first name and how many names follow.
// Both are counted in names, not bytes.
struct MapList {
  const uint8_t* names;
  unsigned first;
  unsigned count;
};

// Lists of worlds 0..6, one after the other in each table.
constexpr unsigned s_chunkCounts[7] = {512, 32, 192, 32, 192, 32, 128};
constexpr unsigned s_parchmentCounts[7] = {32, 2, 12, 8, 12, 8, 8};
constexpr unsigned s_satelliteCounts[7] = {8, 2, 4, 2, 4, 2, 8};

// Adds up the counts of the worlds before this one. For world 2 of the chunk table, first is 512 +
// 32 = 544 and count is 192.
MapList List(const uint8_t* names, const unsigned* counts, unsigned world) {
  unsigned first = 0;
  for (unsigned w = 0; w < world; ++w) first += counts[w];
  return {names, first, counts[world]};
}

// The offset is checked against the world's own list, so a grid larger than its list cannot run on
// into the names of the next world. Names take 64 bytes each and are returned in place.
const wchar* MapName(const MapList& files, unsigned offset) {
  ASSERT(offset < files.count);
  return reinterpret_cast<const wchar*>(files.names + size_t(files.first + offset) * 64);
}

}  // namespace

const wchar* ConstWorldMapGetChunkFile(unsigned world, unsigned x, unsigned y) {
  ASSERT(world < WORLDS);
  // The count arrays stop at world 6, so this return must stay ahead of List. Null tells the
  // caller that the world has no files here.
  if (world >= 7) return nullptr;
  ConstWorldGrid worldData = ConstWorldGetGrid(world);
  struct { unsigned x, y; } chunk = {x, y};
  ASSERT(chunk.x < worldData.chunkCX);
  ASSERT(chunk.y < worldData.chunkCY);
  // Names are stored row by row: in a grid 32 wide, x 3 and y 2 give offset 2 * 32 + 3 = 67.
  return MapName(List(g_constData_mapchunk, s_chunkCounts, world), y * worldData.chunkCX + x);
}

const wchar* ConstWorldMapGetParchmentFile(unsigned world, unsigned x, unsigned y) {
  ASSERT(world < WORLDS);
  if (world >= 7) return nullptr;
  ConstWorldGrid worldData = ConstWorldGetGrid(world);
  struct { unsigned x, y; } chunk = {x, y};
  ASSERT(chunk.x < worldData.parchmentCX);
  ASSERT(chunk.y < worldData.parchmentCY);
  // Uses the parchment grid's width for the row length, since the three kinds of map have separate
  // dimensions. World 1 starts at name 32 and has 2 names.
  return MapName(List(g_constData_mapparchment, s_parchmentCounts, world),
                 y * worldData.parchmentCX + x);
}

const wchar* ConstWorldMapGetSatelliteFile(unsigned world, unsigned x, unsigned y) {
  ASSERT(world < WORLDS);
  if (world >= 7) return nullptr;
  ConstWorldGrid worldData = ConstWorldGetGrid(world);
  struct { unsigned x, y; } chunk = {x, y};
  ASSERT(chunk.x < worldData.satelliteCX);
  ASSERT(chunk.y < worldData.satelliteCY);
  // Same row order with the satellite dimensions; world 1 starts at name 8 here.
  return MapName(List(g_constData_mapsatellite, s_satelliteCounts, world),
                 y * worldData.satelliteCX + x);
}

// A record is three words, and the three wrappers below pass the word number 0 to 2; that number
// is not checked.
static uint32_t ChapterText(unsigned chapter, unsigned which) {
  ASSERTMSG(chapter < CONST_CHAPTERS, "chapter < CHAPTERS");
  return LoadU32(Record(g_constData_chaptertext, chapter, 12) + 4 * which);
}
uint32_t ConstChapterGetNameId(unsigned chapter) { return ChapterText(chapter, 0); }
uint32_t ConstChapterGetTextB(unsigned chapter) { return ChapterText(chapter, 1); }
uint32_t ConstChapterGetTextC(unsigned chapter) { return ChapterText(chapter, 2); }
// The name text the character information pane shows for a chapter.
uint32_t ConstChapterGetInfoNameId(unsigned chapter) {
  // Indexed by chapters counted from 0, whereas ConstItemGetStarter counts them from 1.
  static constexpr uint32_t kInfoNames[CONST_CHAPTERS] = {2153, 2155, 40924, 40926, 57897, 72578};
  ASSERTMSG(chapter < CONST_CHAPTERS, "chapter < CHAPTERS");
  return kInfoNames[chapter];
}

// --- Characters

static uint32_t Field32(const uint8_t* table, unsigned width, unsigned index, unsigned field) {
  return LoadU32(Record(table, index, width) + 4 * field);
}

// The four profession look-ups read words 0 to 3 of the same 16-byte record, so they share one
// table and one replacement.
uint32_t ConstCharGetProfessionNameId(unsigned profession) {
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < arrsize(s_charProfession)");
  return Field32(Src(g_constData_profession), 16, profession, 0);
}
uint32_t ConstCharGetProfessionText2(unsigned profession) {
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < arrsize(s_charProfession)");
  return Field32(Src(g_constData_profession), 16, profession, 1);
}
uint32_t ConstCharGetProfessionAbbrevId(unsigned profession) {
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < arrsize(s_charProfessionAbbrev)");
  return Field32(Src(g_constData_profession), 16, profession, 2);
}
uint32_t ConstCharGetProfessionChapter(unsigned profession) {
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < arrsize(s_profChapter)");
  return Field32(Src(g_constData_profession), 16, profession, 3);
}
uint32_t ConstCharGetConditionText(unsigned condition) {
  ASSERTMSG(condition < 9, "condition < arrsize(s_charCondition)");
  return Field32(g_constData_condition, 4, condition, 0);
}
uint32_t ConstCharGetDamageText(unsigned damage) {
  ASSERTMSG(damage < 14, "damage < arrsize(s_charDamage)");
  return Field32(g_constData_damage, 8, damage, 0);
}
uint32_t ConstCharGetDamageText2(unsigned damage) {
  ASSERTMSG(damage < 14, "damage < arrsize(s_charDamage)");
  return Field32(g_constData_damage, 8, damage, 1);
}
uint32_t ConstCharGetFactionText(unsigned faction) {
  ASSERTMSG(faction < 4, "faction < arrsize(s_charFaction)");
  return Field32(g_constData_faction, 4, faction, 0);
}
uint32_t ConstCharGetKindText(unsigned kind) {
  ASSERTMSG(kind < 12, "kind < arrsize(s_charKind)");
  return Field32(g_constData_creaturekind, 8, kind, 0);
}
uint32_t ConstCharGetKindSlayingText(unsigned kind) {
  ASSERTMSG(kind < 12, "kind < arrsize(s_charKindSlaying)");
  return Field32(g_constData_creaturekind, 8, kind, 1);
}
uint32_t ConstCharGetMedalText(unsigned missionMedal) {
  // Medal 0 stands for no medal and is refused by its own check, yet the table keeps a slot for
  // it, so medals 1 to 3 are used as indexes without subtracting 1.
  ASSERTMSG(missionMedal != 0, "missionMedal != CHAR_MISSION_MEDAL_NONE");
  ASSERTMSG(missionMedal < 4, "missionMedal < arrsize(s_charMissionMedal)");
  return Field32(g_constData_medal, 4, missionMedal, 0);
}

// --- Composite models

const uint8_t* ConstCompositeGetComponents(unsigned profession, unsigned sex, unsigned blitId,
                                           unsigned component, unsigned* count) {
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
  ASSERT(sex < CHAR_APPEARANCE_SEXES);
  ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
  ASSERT(component < COMPOSITE_COMPONENTS);
  // Numbers the lists with the component changing fastest, then the blit id, the sex and the
  // profession. The start table must be generated in this same order, and list + 1 must still fall
  // within its 1057 entries.
  unsigned list =
      ((profession * CHAR_APPEARANCE_SEXES + sex) * MODEL_NUM_TEX_BLITIDS + blitId) *
          COMPOSITE_COMPONENTS + component;
  // A list runs from its own start up to the start of the next list, which is not included. Starts
  // of 10 and 13 mean records 10, 11 and 12, a count of 3.
  uint32_t start = LoadU32(Record(g_constData_compositestart, list, 4));
  uint32_t end = LoadU32(Record(g_constData_compositestart, list + 1, 4));
  // A damaged table must not reach past the records.
  ASSERT(start <= end && end <= 1056);
  *count = end - start;
  // An empty list counts as an error here, so a caller that gets past the check has at least one
  // record to read.
  ASSERT(*count);
  return Record(g_constData_composite, start, CONST_COMPOSITE_RECORD_BYTES);
}

uint32_t ConstCompositeGetComponentType(unsigned type) {
  ASSERTMSG(type < 20, "type < arrsize(s_components)");
  return Field32(g_constData_compositetype, 4, type, 0);
}

void ConstCompositeGetBlitDims(unsigned blitId, uint32_t* width, uint32_t* height) {
  ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < arrsize(s_dims)");
  *width = Field32(g_constData_blitdims, 8, blitId, 0);
  *height = Field32(g_constData_blitdims, 8, blitId, 1);
}

uint32_t ConstCompositeGetBlitFormat(unsigned blitId) {
  ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < arrsize(s_format)");
  return Field32(g_constData_blitformat, 4, blitId, 0);
}

// --- Guild, tabards, costumes, starter items, colour flags

void ConstTabardGetPattern(unsigned index, uint32_t* first, uint32_t* second) {
  // Falls back to pattern 0 and so fills both outputs for any index.
  if (index >= CONST_TABARD_PATTERNS) index = 0;
  *first = Field32(g_constData_tabardpattern, 8, index, 0);
  *second = Field32(g_constData_tabardpattern, 8, index, 1);
}
unsigned ConstTabardGetPatternCount() { return CONST_TABARD_PATTERNS; }

const uint8_t* ConstTabardGetColor(unsigned index) {
  // A zeroed record of full width for unknown colours, static so that the returned pointer stays
  // valid and can be read like a table record.
  static const uint8_t s_default[CONST_TABARD_COLOR_BYTES] = {};
  if (index >= CONST_TABARD_COLORS) return s_default;
  return Record(g_constData_tabardcolor, index, CONST_TABARD_COLOR_BYTES);
}
unsigned ConstTabardGetColorCount() { return CONST_TABARD_COLORS; }

void ConstGuildGetService(unsigned service, const uint8_t** record, uint32_t* zero) {
  // The record is returned in place, not copied, and the second output is set to 0 for each
  // service.
  ASSERT(service < GUILD_SERVICES);
  *record = Record(g_constData_guildservice, service, CONST_GUILD_SERVICE_BYTES);
  *zero = 0;
}

uint32_t ConstColorHairGetFlags(unsigned index) {
  ASSERTMSG(index < 243, "index < arrsize(s_flags)");
  return Field32(Src(g_constData_hairflags), 4, index, 0);
}
uint32_t ConstColorSkinGetFlags(unsigned index) {
  ASSERTMSG(index < 161, "index < arrsize(s_flags)");
  return Field32(Src(g_constData_skinflags), 4, index, 0);
}

uint32_t ConstItemGetStarter(unsigned chapter, unsigned profession, unsigned type,
                             uint32_t* second) {
  // Chapter 0 must be refused before the index is formed, because chapter - 1 would wrap.
  ASSERT(chapter);
  ASSERT(chapter <= MISSION_CHAPTER_COUNT);
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
  ASSERT(type < ITEM_STARTER_TYPES);
  // Types lie together within a profession, and professions within a chapter. With 11 professions,
  // chapter 2 and profession 3 give (1 * 11 + 3) = 14 whole groups before the type is added. The
  // first word of the record is returned and the second goes to the output.
  unsigned index = ((chapter - 1) * CONST_CHAR_PROFESSIONS + profession) * ITEM_STARTER_TYPES + type;
  *second = Field32(g_constData_starter, 8, index, 1);
  return Field32(g_constData_starter, 8, index, 0);
}

uint32_t ConstCreationColorGet(unsigned index) {
  // Index 0 maps to 9, while indexes 1 to 7 map to their own value plus 1. An index out of range
  // gives 0.
  static const uint8_t s_colors[CONST_CREATION_COLORS] = {9, 2, 3, 4, 5, 6, 7, 8};
  return index < CONST_CREATION_COLORS ? s_colors[index] : 0;
}

uint32_t ConstCostumeGetBodyFileId(unsigned set) {
  // Sets are numbered from 1. Set 0 wraps to the largest unsigned value in the subtraction and so
  // fails the same comparison as a set that is too large.
  ASSERT(set - 1 < COSTUME_BODY_COUNT);
  return Field32(Src(g_constData_costumebody), 180, set - 1, 0);
}
uint32_t ConstCostumeGetBodyPart(unsigned set, unsigned slot, unsigned profession) {
  ASSERT(set - 1 < COSTUME_BODY_COUNT);
  ASSERT(slot < 4);
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
  // Word 0 is the file id, hence the 1 added before the slots. With 11 professions, slot 2 and
  // profession 3 read word 1 + 22 + 3 = 26.
  return Field32(Src(g_constData_costumebody), 180, set - 1, 1 + slot * CONST_CHAR_PROFESSIONS + profession);
}
uint32_t ConstCostumeGetHatFileId(unsigned set) {
  ASSERT(set - 1 < COSTUME_HAT_COUNT);
  return Field32(Src(g_constData_costumehat), 44, set - 1, 0);
}
uint32_t ConstCostumeGetHatPart(unsigned set, unsigned profession) {
  ASSERT(set - 1 < COSTUME_HAT_COUNT);
  ASSERTMSG(profession < CONST_CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
  // Word 0 of a hat record is its file id, so profession 0 has no part and must return before the
  // read. Other professions use their number as the word index directly.
  if (!profession) return 0;
  return Field32(Src(g_constData_costumehat), 44, set - 1, profession);
}

// Scans the sets in order and returns the first whose file id equals the key, numbered from 1, so
// 0 can mean not found. Key 0 returns at once and so never matches a set with an empty file id.
// The second argument is ignored.
uint32_t ConstCostumeFindBodySet(uint32_t key, unsigned) {
  if (!key) return 0;
  for (unsigned set = 1; set <= COSTUME_BODY_COUNT; ++set)
    if (ConstCostumeGetBodyFileId(set) == key) return set;
  return 0;
}
uint32_t ConstCostumeFindHatSet(uint32_t key, unsigned) {
  if (!key) return 0;
  for (unsigned set = 1; set <= COSTUME_HAT_COUNT; ++set)
    if (ConstCostumeGetHatFileId(set) == key) return set;
  return 0;
}
// The aura table runs parallel to the costume bodies, with one word per set, so both must list the
// sets in the same order.
uint32_t ConstCostumeGetBodyAura(unsigned set) {
  ASSERTMSG(set - 1 < COSTUME_BODY_COUNT, "set - 1 < COSTUME_BODY_COUNT");
  return Field32(Src(g_constData_costumebodyaura), 4, set - 1, 0);
}
uint32_t ConstCostumeGetHatAura(unsigned set) {
  ASSERTMSG(set - 1 < COSTUME_HAT_COUNT, "set - 1 < COSTUME_HAT_COUNT");
  return Field32(Src(g_constData_costumehataura), 4, set - 1, 0);
}

void ConstStreakGetPair(unsigned index, uint32_t* a, uint32_t* b) {
  // Writes zeros for an unknown index, where ConstStreakGet would assert on it.
  if (index >= CONST_STREAKS) {
    *a = *b = 0;
    return;
  }
  *a = Field32(g_constData_streakpair, 8, index, 0);
  *b = Field32(g_constData_streakpair, 8, index, 1);
}

ConstStreakClass ConstStreakGetClass(unsigned index) {
  const uint8_t* r = ConstStreakGet(index);
  ConstStreakClass out;
  out.segments = LoadU32(r);
  // The value is loaded as an integer first, then its bits are copied into the field unchanged. A
  // plain assignment would convert the number instead of keeping the bit pattern.
  const uint32_t fade = LoadU32(r + 4);
  memcpy(&out.fade, &fade, 4);
  out.fileId = LoadU32(r + 8);
  out.hue = r[12];
  out.saturation = r[13];
  out.brightness = r[14];
  out.alpha = r[15];
  return out;
}

void ConstMusicGetState(unsigned id, uint32_t* state, uint32_t* second) {
  // Both outputs come from the same 8-byte record, the state from its first word and the other
  // from its second.
  ASSERTMSG(id < CONST_MUSIC_IDS, "id < arrsize(s_musicState)");
  *state = Field32(Src(g_constData_music), 8, id, 0);
  *second = Field32(Src(g_constData_music), 8, id, 1);
}
