// The game data tables: fixed-width little-endian records compiled in from the
// files of krz/const/data (see the README there). A look-up asserts its bound
// (fatal) and returns the record; a few give a default instead, as noted.
//
// The rules that read records (sorted indexes, store categories, keyed
// searches) are helpers over any records, which the look-ups apply to the
// compiled-in tables.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/model/mdlmatbuild.h"

// --- Shapes
constexpr unsigned CONST_SKILLS = 3433, CONST_SKILL_BYTES = 160;
constexpr unsigned CONST_ENERGIES = 19;
constexpr unsigned CONST_EFFECTS = 2077, CONST_EFFECT_BYTES = 16;
// The effect id of a skill record's unused effect slots.
constexpr uint32_t CONST_EFFECT_NONE = CONST_EFFECTS;
constexpr unsigned CONST_AURAS = 44, CONST_AURA_BYTES = 12;
constexpr unsigned CONST_GLOWS = 11, CONST_GLOW_BYTES = 8;
constexpr unsigned CONST_NPC_BANGS = 8, CONST_NPC_BANG_BYTES = 16;
constexpr unsigned CONST_STREAKS = 12, CONST_STREAK_BYTES = 16;
constexpr unsigned CONST_FEATS = 13, CONST_FEAT_BYTES = 16;
constexpr unsigned CONST_FEAT_KEYED = 209, CONST_FEAT_KEYED_BYTES = 20;
constexpr unsigned CONST_MISSION_MAPS = 877, CONST_MISSION_CLIENT_BYTES = 124;
constexpr unsigned CONST_CHAPTERS = 6, CONST_CHAPTER_BYTES = 20;
constexpr unsigned CONST_WORLDS = 9, CONST_WORLD_BYTES = 48;
constexpr unsigned ITEM_ATTRIBUTES = 549;
constexpr unsigned ITEM_BOOKS = 33, ITEM_BOOK_BYTES = 28;
constexpr unsigned ITEM_DYE_MATERIAL_BYTES = 70;  // 14 colours x 5 bytes
constexpr unsigned ITEM_DESCRIPTIONS = 355;
constexpr unsigned ITEM_ELEMENTS = 41, ITEM_ELEMENT_BYTES = 12;
constexpr unsigned ITEM_PVP_ITEM_COUNT = 340, ITEM_PVP_ITEM_BYTES = 36;
constexpr unsigned ITEM_PVP_UNLOCK_COUNT = 390, ITEM_PVP_UNLOCK_BYTES = 40;
constexpr unsigned CONST_STORE_RECORDS = 100, CONST_STORE_BYTES = 44;
constexpr unsigned CONST_HEROES = 38, CONST_HERO_BYTES = 24;
constexpr unsigned CONST_TITLES = 48, CONST_TITLE_BYTES = 8;
constexpr unsigned CONST_ATTRIBS = 51, CONST_ATTRIB_BYTES = 20;
// The sealed-deck skill pools: one record per profession 0..10 (0: the skills
// of no profession) and kind (0 plain, 1 elite), record profession x 2 + kind:
// a 32-bit count (at most CONST_SEALED_POOL_SKILLS) and the skill ids (32-bit).
constexpr unsigned CONST_SEALED_POOL_SKILLS = 255;
constexpr unsigned CONST_SEALED_POOLS = 22, CONST_SEALED_POOL_BYTES = 4 + 4 * CONST_SEALED_POOL_SKILLS;
constexpr unsigned CONST_EMBLEMS = 174, CONST_EMBLEMS_USABLE = 172;
constexpr unsigned CONST_COUNTRIES = 196, CONST_STATES = 61;
constexpr unsigned CONST_KEY_DEFAULTS = 117;
constexpr unsigned CONST_KEY_FIRST = 128, CONST_KEY_TERM = 298;
constexpr unsigned CONST_OBSERVE_CATEGORIES = 10, CONST_TICKETS = 32;
// The empty string id.
constexpr uint32_t CONST_STRING_NONE = 100298;

// Record fields the client reads.
enum : unsigned {
  CONST_SKILL_FLAGS_BYTE = 16,
  CONST_SKILL_SORT_A_BYTE = 40,
  CONST_SKILL_SORT_B_BYTE = 41,
  CONST_SKILL_TYPE_BYTE = 42,
  // The skill record's further fields (see data/README.md; the profession and
  // kind bytes are below): the store-list flag byte, two key words, the 16-bit
  // adrenaline cost and six 32-bit effect ids (CONST_EFFECT_NONE for none).
  CONST_SKILL_STORE_FLAGS_BYTE = 45,
  CONST_SKILL_ADRENALINE_BYTE = 46,
  CONST_SKILL_KEY_A_BYTE = 8,
  CONST_SKILL_KEY_B_BYTE = 12,
  CONST_SKILL_EFFECTS_BYTE = 48,
  CONST_SKILL_EFFECT_COUNT = 6,
  // The skill's name string id (word 37), its description string id and its two
  // scaling values (signed 32-bit, the values at levels 0 and 15) for the item
  // texts (the last three are our layout).
  CONST_SKILL_NAME_BYTE = 148,
  CONST_SKILL_DESCRIPTION_BYTE = 76,
  CONST_SKILL_SCALE_LOW_BYTE = 80,
  CONST_SKILL_SCALE_HIGH_BYTE = 84,
  // The two content files of the skill's effects (words 35 and 36, 0 none):
  // the mission client fetches them with a game map's manifest.
  CONST_SKILL_FILE_A_BYTE = 140,
  CONST_SKILL_FILE_B_BYTE = 144,
  // The effect record's model file id (32-bit, 0 none).
  CONST_EFFECT_MODEL_BYTE = 4,
  // The aura record's model file id (its second word).
  CONST_AURA_MODEL_BYTE = 4,
  // The hero record's name string id (its fourth word).
  CONST_HERO_NAME_BYTE = 12,
  CONST_STORE_CATEGORY_BYTE = 4,
};
// The unlock blurb's texts (our reading: the fields are not known yet): the
// hero record's description string id (its fifth word, after the name), and
// the map record's name string id (word 29, as the quest log reads it) and
// description string id (word 30, the record's last).
enum : unsigned {
  CONST_HERO_DESCRIPTION_BYTE = 16,
  CONST_MISSION_NAME_BYTE = 116,
  CONST_MISSION_DESCRIPTION_BYTE = 120,
};
// Skill record fields the template codes check (our layout): the skill's
// profession (0 for none) and its kind (templates take only kind 1), one byte each.
enum : unsigned {
  CONST_SKILL_PROFESSION_BYTE = 43,
  CONST_SKILL_KIND_BYTE = 44,
};
// Skill record fields the character view reads to show a skill (our layout):
// the activation time (32-bit float seconds), the two animation base ids
// (32-bit, 0 none) and the weapon streak class (8-bit, 0 none). The skill's
// shown effect is the first of its six effect ids.
enum : unsigned {
  CONST_SKILL_ACTIVATION_BYTE = 20,
  CONST_SKILL_ANIMATION_A_BYTE = 24,
  CONST_SKILL_ANIMATION_B_BYTE = 28,
  CONST_SKILL_STREAK_BYTE = 32,
};
// The skill's title track (8-bit, our layout): the title whose track ranks the
// skill, CONST_SKILL_TITLE_NONE (48) when its attribute ranks it.
enum : unsigned {
  CONST_SKILL_TITLE_BYTE = 36,
  CONST_SKILL_TITLE_NONE = 48,
};
// Skill record fields the skill tool tip and the skill windows read for the
// stats (our layout): the energy-table index (8-bit, below CONST_ENERGIES),
// the health sacrifice (8-bit, the second cost byte), the third cost byte
// (8-bit, shown with flag bit 0), the recharge (32-bit; 0 and
// CONST_SKILL_RECHARGE_NONE none) and the kind word (32-bit;
// CONST_SKILL_KIND_UPKEEP for a maintained skill). The first cost is the
// 16-bit adrenaline word, the activation time the float at
// CONST_SKILL_ACTIVATION_BYTE.
enum : unsigned {
  CONST_SKILL_ENERGY_BYTE = 33,
  CONST_SKILL_SACRIFICE_BYTE = 34,
  CONST_SKILL_COST3_BYTE = 35,
  CONST_SKILL_RECHARGE_BYTE = 88,
  CONST_SKILL_KIND_WORD_BYTE = 92,
};
// Skill record fields the skill texts, rules and the skill bar read (our
// reading: no source fixes them, each is one named offset): the chapter
// (8-bit, 0 none), the attribute that ranks the skill (8-bit,
// CONST_SKILL_ATTRIBUTE_NONE none), the combo state an attack provides (8-bit,
// 0 none), the target kind (8-bit, 0 none), the weapon compatibility of an
// attack (32-bit), the linked skill (32-bit, CONST_SKILL_LINKED_NONE none),
// the three rank-scaled values as {rank-0 value, rank-15 value} (signed 32-bit
// each) and the concise and full description string ids (32-bit). The name is
// word 37 (CONST_SKILL_NAME_BYTE), the adrenaline cost the 16-bit word at
// CONST_SKILL_ADRENALINE_BYTE, the recharge and activation time above.
enum : unsigned {
  CONST_SKILL_CHAPTER_BYTE = 37,
  CONST_SKILL_ATTRIBUTE_BYTE = 38,
  CONST_SKILL_COMBO_BYTE = 39,
  CONST_SKILL_TARGET_BYTE = 72,
  CONST_SKILL_ATTACK_COMPAT_BYTE = 96,
  CONST_SKILL_LINKED_BYTE = 100,
  CONST_SKILL_VALUES_BYTE = 104,  // value v (0..2): rank 0 at 104 + 8v, rank 15 at 108 + 8v
  CONST_SKILL_VALUE_COUNT = 3,
  CONST_SKILL_CONCISE_BYTE = 128,
  CONST_SKILL_FULL_BYTE = 132,
  CONST_SKILL_ATTRIBUTE_NONE = 51,
  CONST_SKILL_LINKED_NONE = CONST_SKILLS,
};
// Mission (map) record fields (32-bit words): the chapter (word 0), the map
// type (word 3), the map flags (word 4), and, our reading, the level value
// (word 27, 20 on nearly all maps) and the completion kind (word 28).
enum : unsigned {
  CONST_MISSION_CHAPTER_BYTE = 0,
  CONST_MISSION_TYPE_BYTE = 12,
  CONST_MISSION_FLAGS_BYTE = 16,
  CONST_MISSION_LEVEL_BYTE = 108,
  CONST_MISSION_COMPLETION_BYTE = 112,
};
// The title record's name string id (its second word).
enum : unsigned { CONST_TITLE_NAME_BYTE = 4 };
enum : uint32_t {
  CONST_SKILL_RECHARGE_NONE = 0x7FFFFFFF,
  CONST_SKILL_KIND_UPKEEP = 0x20000,
  CONST_SKILL_FLAG_COST3 = 0x1,
};
// PvP unlock record fields, read alike by the icons, the item image control,
// the item texts and the account client (the type, chapter, profession, kind
// mask and sort key are for the PvP item window). 32-bit words: the first word
// (word 0, the icon's model file id), the name string id (word 1), the default
// modifier word count (word 2), the kind mask (word 3), the item flags (word 4;
// bit 0 hidden from the lists, bit 2 a composite model part), then the default
// modifier words (words 6-9); single bytes in word 5: the item type it fits,
// the chapter, the profession (11 any) and the sort key. Words 0 and 4 as the
// data has them; the rest is our layout.
enum : unsigned {
  ITEM_PVP_UNLOCK_FIRST_WORD_BYTE = 0,
  ITEM_PVP_UNLOCK_NAME_BYTE = 4,
  ITEM_PVP_UNLOCK_DEFAULT_COUNT_BYTE = 8,
  ITEM_PVP_UNLOCK_KIND_MASK_BYTE = 12,
  ITEM_PVP_UNLOCK_FLAGS_BYTE = 16,
  ITEM_PVP_UNLOCK_TYPE_BYTE = 20,
  ITEM_PVP_UNLOCK_CHAPTER_BYTE = 21,
  ITEM_PVP_UNLOCK_PROFESSION_BYTE = 22,
  ITEM_PVP_UNLOCK_SORT_BYTE = 23,
  ITEM_PVP_UNLOCK_DEFAULT_WORDS_BYTE = 24,
  ITEM_PVP_UNLOCK_DEFAULT_WORDS_MAX = 4,
};
static_assert(ITEM_PVP_UNLOCK_DEFAULT_WORDS_BYTE + 4 * ITEM_PVP_UNLOCK_DEFAULT_WORDS_MAX ==
              ITEM_PVP_UNLOCK_BYTES);
// PvP item record fields, read alike by the icons, the item image control and
// the item texts (the profession, chapter and kind mask are for the PvP item
// window). 32-bit words: the icon's model file id (word 0; 0: not a usable
// item), the name string id (word 1), the item type (word 2), the colour word
// (word 3; its low byte dyes the icon), the kind mask (word 5) and the item
// flags (word 6; bit 2 a composite model part), then the modifier words; single
// bytes in word 4: the profession (11 any), the chapter and the modifier word
// count (at most ITEM_PVP_ITEM_WORDS_MAX). Words 0, 3 and 6 as the data has
// them; the rest is our layout.
enum : unsigned {
  ITEM_PVP_ITEM_FILE_BYTE = 0,
  ITEM_PVP_ITEM_NAME_BYTE = 4,
  ITEM_PVP_ITEM_TYPE_BYTE = 8,
  ITEM_PVP_ITEM_COLOR_BYTE = 12,
  ITEM_PVP_ITEM_PROFESSION_BYTE = 16,
  ITEM_PVP_ITEM_CHAPTER_BYTE = 17,
  ITEM_PVP_ITEM_WORD_COUNT_BYTE = 18,
  ITEM_PVP_ITEM_KIND_MASK_BYTE = 20,
  ITEM_PVP_ITEM_FLAGS_BYTE = 24,
  ITEM_PVP_ITEM_WORDS_BYTE = 28,
  ITEM_PVP_ITEM_WORDS_MAX = 2,
};
static_assert(ITEM_PVP_ITEM_WORDS_BYTE + 4 * ITEM_PVP_ITEM_WORDS_MAX == ITEM_PVP_ITEM_BYTES);
// The element record's first word is its name text.
enum : unsigned { ITEM_ELEMENT_NAME_BYTE = 0 };
enum : uint32_t {
  CONST_SKILL_FLAG_ELITE = 0x4,
  CONST_SKILL_FLAG_DOUBLE = 0x10,
  CONST_SKILL_FLAG_LIMITED = 0x80000,
};

// --- Skills and effects
const uint8_t* ConstSkillGetData(unsigned index);
uint32_t ConstSkillGetEnergy(unsigned index);
const uint8_t* ConstEffectGetData(unsigned index);
const uint8_t* ConstAuraGet(unsigned index);
const uint8_t* ConstGlowGet(unsigned index);
const uint8_t* ConstNpcBangGet(unsigned index);
const uint8_t* ConstStreakGet(unsigned index);
const uint8_t* ConstFeatGet(unsigned index);
// The skills sorted by byte 41 (order 0) or byte 40 (order 1); 3433 positions.
const uint8_t* ConstSkillGetSorted(unsigned order, unsigned position);
// Lists the keyed feat records of a key: start with *cursor = 0; each call
// gives the next record of the key, or null.
const uint8_t* ConstFeatFind(uint32_t key, unsigned* cursor);

// --- Missions and worlds
const uint8_t* ConstMissionGetClientData(unsigned map);
const uint8_t* ConstMissionGetChapterData(unsigned chapter);
const uint8_t* ConstWorldGetData(unsigned world);
struct ConstWorldGrid {
  uint32_t chunkCX, chunkCY, parchmentCX, parchmentCY, satelliteCX, satelliteCY;
};
ConstWorldGrid ConstWorldGetGrid(unsigned world);

// World map files: worlds 7 and 8 have none (null, chunk not checked).
constexpr unsigned WORLDS = 9;
const wchar* ConstWorldMapGetChunkFile(unsigned world, unsigned x, unsigned y);
const wchar* ConstWorldMapGetParchmentFile(unsigned world, unsigned x, unsigned y);
const wchar* ConstWorldMapGetSatelliteFile(unsigned world, unsigned x, unsigned y);
uint32_t ConstChapterGetNameId(unsigned chapter);
uint32_t ConstChapterGetTextB(unsigned chapter);
uint32_t ConstChapterGetTextC(unsigned chapter);
// The chapter's name in the character information pane (chapters 0..5).
uint32_t ConstChapterGetInfoNameId(unsigned chapter);

// --- Items and store
uint32_t ConstItemGetAttributeText(unsigned attribute);
const uint8_t* ConstItemGetBook(unsigned book);
// The 5-byte dye record; the material's 14 records follow record 0.
const uint8_t* ConstItemGetDyeRecord(unsigned color, unsigned material);
uint32_t ConstItemGetColorText(unsigned color);
uint32_t ConstItemGetDescription(unsigned description);
const uint8_t* ConstItemGetElement(unsigned element);
const uint8_t* ConstItemPvpGetItem(unsigned index);
const uint8_t* ConstItemPvpGetUnlock(unsigned unlockIndex);
const uint8_t* ConstStoreGetData(unsigned index);
struct ConstStoreCategory {
  const uint8_t* const* first;
  const uint8_t* const* end;
};
// The store records of one category key, in key order; asserts the category.
ConstStoreCategory ConstStoreGetCategory(unsigned category);
unsigned ConstStoreGetCategoryCount();

// --- Characters, heroes, titles and attributes
const uint8_t* ConstHeroGetClientData(unsigned index);
const uint8_t* ConstTitleGetClientData(unsigned index);
// The sealed-deck pool of a profession (0..10) and kind (0 plain, 1 elite):
// its record (count word, then the skill ids).
const uint8_t* ConstSealedPoolGet(unsigned profession, unsigned elite);
uint32_t ConstAttribGetNameId(unsigned index);
uint32_t ConstAttribGetField(unsigned index, unsigned field);  // fields 0..2 after the name
// The profession of an attribute (1..10, 11 for none) and its flags word (bit 0:
// only the primary profession may raise it): the record's 32-bit fields at bytes
// 12 and 16.
uint32_t ConstAttribGetProfession(unsigned index);
uint32_t ConstAttribGetFlags(unsigned index);
// Lists the attribute ids of a profession in id order: start with *cursor = 0;
// CONST_ATTRIBS (51) when none is left.
uint32_t ConstAttribEnumByProfession(uint32_t profession, unsigned* cursor);
// Lists the name ids of the attribute records with this id: start with
// *cursor = 0; CONST_ATTRIBS (51) when none is left.
uint32_t ConstAttribFindById(uint32_t id, unsigned* cursor);

constexpr unsigned CONST_CHAR_PROFESSIONS = 11;  // 0 = none
uint32_t ConstCharGetProfessionNameId(unsigned profession);
uint32_t ConstCharGetProfessionText2(unsigned profession);
uint32_t ConstCharGetProfessionAbbrevId(unsigned profession);
uint32_t ConstCharGetProfessionChapter(unsigned profession);
uint32_t ConstCharGetConditionText(unsigned condition);
uint32_t ConstCharGetDamageText(unsigned damage);
uint32_t ConstCharGetDamageText2(unsigned damage);
uint32_t ConstCharGetFactionText(unsigned faction);
uint32_t ConstCharGetKindText(unsigned kind);
uint32_t ConstCharGetKindSlayingText(unsigned kind);
uint32_t ConstCharGetMedalText(unsigned missionMedal);  // medals 1..3

// --- Composite models
// The texture blit count is the model module's (MODEL_NUM_TEX_BLITIDS).
constexpr unsigned CHAR_APPEARANCE_SEXES = 2, COMPOSITE_COMPONENTS = 8;
constexpr unsigned CONST_COMPOSITE_RECORD_BYTES = 8;
// The component records of a list and their count (asserted non-zero).
const uint8_t* ConstCompositeGetComponents(unsigned profession, unsigned sex, unsigned blitId,
                                           unsigned component, unsigned* count);
uint32_t ConstCompositeGetComponentType(unsigned type);
void ConstCompositeGetBlitDims(unsigned blitId, uint32_t* width, uint32_t* height);
uint32_t ConstCompositeGetBlitFormat(unsigned blitId);

// --- Guild emblems, countries, states, observation, tournaments
uint32_t ConstEmblemGetFileId(unsigned index);  // the first emblem's when out of range
unsigned ConstEmblemGetCount();
unsigned ConstEmblemGetUsableCount();
// Two-letter codes as two bytes, first letter low; 0 past the table.
uint16_t ConstCountryGetCode(unsigned index);
uint32_t ConstCountryGetName(unsigned index);  // CONST_STRING_NONE past the table
uint16_t ConstStateGetCode(unsigned index);
uint32_t ConstStateGetName(unsigned index);
uint32_t ConstObserveGetCategoryText(unsigned category);
// Kinds 1..24 and 100..102; others give CONST_STRING_NONE.
uint32_t ConstObserveGetKindText(unsigned kind);
uint32_t ConstTournamentGetTicketText(unsigned ticketType);

// --- Guild, tabards, costumes, starter items, colour flags
constexpr unsigned CONST_TABARD_PATTERNS = 9, CONST_TABARD_COLORS = 32;
constexpr unsigned CONST_TABARD_COLOR_BYTES = 8;
constexpr unsigned GUILD_SERVICES = 15, CONST_GUILD_SERVICE_BYTES = 16;
constexpr unsigned COSTUME_BODY_COUNT = 23, COSTUME_HAT_COUNT = 59;
constexpr unsigned MISSION_CHAPTER_COUNT = 5, ITEM_STARTER_TYPES = 6;
// The pattern's two file ids; the first pattern's when out of range.
void ConstTabardGetPattern(unsigned index, uint32_t* first, uint32_t* second);
unsigned ConstTabardGetPatternCount();  // 9
// The colour record; a default record when out of range.
const uint8_t* ConstTabardGetColor(unsigned index);
unsigned ConstTabardGetColorCount();  // 32
void ConstGuildGetService(unsigned service, const uint8_t** record, uint32_t* zero);
uint32_t ConstColorHairGetFlags(unsigned index);
uint32_t ConstColorSkinGetFlags(unsigned index);
uint32_t ConstItemGetStarter(unsigned chapter, unsigned profession, unsigned type,
                             uint32_t* second);
// The index-th creation colour (an item colour below 14): 9, 2, 3, 4, 5, 6,
// 7, 8 for indexes 0..7; 0 from index 8 on.
constexpr unsigned CONST_CREATION_COLORS = 8;
uint32_t ConstCreationColorGet(unsigned index);
uint32_t ConstCostumeGetBodyFileId(unsigned set);  // sets 1..23
uint32_t ConstCostumeGetBodyPart(unsigned set, unsigned slot, unsigned profession);
uint32_t ConstCostumeGetHatFileId(unsigned set);   // sets 1..59
// Professions 1..10 (0, no profession, has no part).
uint32_t ConstCostumeGetHatPart(unsigned set, unsigned profession);
// The first set (1-based) whose file id is the non-zero key, else 0. The
// profession is not consulted (callers pass 0).
uint32_t ConstCostumeFindBodySet(uint32_t key, unsigned profession);
uint32_t ConstCostumeFindHatSet(uint32_t key, unsigned profession);
// The aura index of a set; CONST_AURAS (44) for none.
uint32_t ConstCostumeGetBodyAura(unsigned set);  // sets 1..23
uint32_t ConstCostumeGetHatAura(unsigned set);   // sets 1..59
// The streak pair of a streak class (0 and 0 past the table).
void ConstStreakGetPair(unsigned index, uint32_t* a, uint32_t* b);
// A streak class record (ConstStreakGet's 16 bytes) by field.
struct ConstStreakClass {
  uint32_t segments;  // segments laid over the streak's duration
  float fade;         // seconds a segment takes to fade out
  uint32_t fileId;    // texture file, 0 none
  uint8_t hue, saturation, brightness;  // signed bytes of ConstColorShiftFromBytes
  uint8_t alpha;      // start alpha
};
ConstStreakClass ConstStreakGetClass(unsigned index);  // index < CONST_STREAKS

// The music state and its second value for a music id (0..CONST_MUSIC_IDS - 1;
// fatal beyond: callers ignore larger ids).
constexpr unsigned CONST_MUSIC_IDS = 23;
void ConstMusicGetState(unsigned id, uint32_t* state, uint32_t* second);

// --- Account features
constexpr unsigned CONST_ACCOUNT_FEATURES = 132;
// The name text id of an account feature below 132 (100298 for features
// without a name of their own).
uint32_t ConstAccountGetFeatureNameId(unsigned feature);

// --- Keys
// The 117-word default key bindings.
const uint32_t* ConstKeyGetDefaults();
// The name string id of an engine key code below 117.
uint32_t ConstKeyNameGet(unsigned key);
// The two string ids of an engine input 128..297 (name and short name).
uint32_t ConstKeyInfoGet(unsigned key, unsigned which);

// --- Test seam
// Replaces a table with records of the table's count and width (held by the
// caller while in use); null restores the built-in table. The sorted indexes
// follow.
enum ConstTable : unsigned {
  CONST_TABLE_SKILL,
  CONST_TABLE_EFFECT,
  CONST_TABLE_ATTRIB,
  CONST_TABLE_COSTUME_BODY,
  CONST_TABLE_COSTUME_HAT,
  CONST_TABLE_COSTUME_BODY_AURA,
  CONST_TABLE_COSTUME_HAT_AURA,
  CONST_TABLE_AURA,
  CONST_TABLE_HERO,
  CONST_TABLE_PVP_UNLOCK,
  CONST_TABLE_PROFESSION,
  CONST_TABLE_MISSION_CLIENT,
  CONST_TABLE_PVP_ITEM,
  // The key names and the commands' two texts (string ids).
  CONST_TABLE_KEY_NAME,
  CONST_TABLE_KEY_INFO,
  CONST_TABLE_HAIR_FLAGS,
  CONST_TABLE_SKIN_FLAGS,
  // The item dye records (ITEM_DYE_MATERIAL_BYTES a material).
  CONST_TABLE_ITEM_DYE,
  // The countries (CONST_COUNTRIES records of 8 bytes: code, name string id).
  CONST_TABLE_COUNTRY,
  // The titles (CONST_TITLES records of CONST_TITLE_BYTES).
  CONST_TABLE_TITLE,
  // The sealed-deck pools (CONST_SEALED_POOLS records of CONST_SEALED_POOL_BYTES).
  CONST_TABLE_SEALED_POOL,
  CONST_TABLES
};
void ConstDataOverrideForTest(ConstTable table, const uint8_t* records);

// --- Helpers over records
// Pointers to count records of width bytes, sorted by the byte at keyByte.
void ConstSortByByte(const uint8_t* records, unsigned count, unsigned width, unsigned keyByte,
                     const uint8_t** sorted);
// The same by the 32-bit key at byte 0.
void ConstSortByU32(const uint8_t* records, unsigned count, unsigned width,
                    const uint8_t** sorted);
// Cuts sorted pointers into runs of equal keys: categories[i] = {first, end};
// a pair of nulls follows the last. categories holds count + 1 pairs.
unsigned ConstCutCategories(const uint8_t* const* sorted, unsigned count, unsigned keyByte,
                            ConstStoreCategory* categories);
// Keyed search over records sorted by the 32-bit key at byte 0. *cursor is 0 to
// start (the search then finds the first candidate) and afterwards one past the
// next position to look at. Returns the record or null.
const uint8_t* ConstFindKeyed(const uint8_t* const* sorted, unsigned count, uint32_t key,
                              unsigned* cursor);
