// The player composite: the asset search and appearance choices, worn items
// and costumes, team colours and the update pass that recomposes geometry and
// repaints the blit textures.
#include "krz/composite/cpsplayer.h"

#include <bit>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grtexcube.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlcomposite.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdltex.h"
#include "krz/char/charcli.h"
#include "krz/composite/cpstex.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/const/constappearance.h"
#include "krz/const/constcolor.h"
#include "krz/item/itemcli.h"

namespace {

// Appearance slots of the packed word.
enum : unsigned {
  // These numbers are also the bit positions in SetAppearance's mask of changed slots: profession,
  // race and sex are bits 3, 4 and 6, which add up to 0x58.
  SLOT_FACE = 0,
  SLOT_HAIR_COLOR = 1,
  SLOT_HAIR_STYLE = 2,
  SLOT_PROFESSION = 3,
  SLOT_RACE = 4,
  SLOT_HEIGHT = 5,
  SLOT_SEX = 6,
  SLOT_SKIN_COLOR = 7,
};
// Composite list types.
enum : unsigned {
  // Types 3 to 6, used as plain numbers in HasAssets and RebuildBase, are the bare body lists.
  // Note that for faces and hair the sex 1 list has the lower number.
  LIST_SKELETON = 1,
  LIST_SKELETON_ALT = 2,
  LIST_EMBLEM = 9,
  LIST_FACE_SEX1 = 10,
  LIST_FACE_SEX0 = 11,
  LIST_HAIR_SEX1 = 12,
  LIST_HAIR_SEX0 = 13,
};
// SetAppearance's masks of changed slots.
constexpr uint32_t CHANGED_NEW_COMPOSITE = 0x58, CHANGED_HEIGHT = 0x20, CHANGED_SKIN = 0x80,
                   CHANGED_FACE = 0x83, CHANGED_HAIR = 0x06;

// Indexed by profession: the middle of the height range before the sex 1 reduction.
constexpr float s_scaleBase[COMPOSITE_PROFESSIONS] = {1.0f,  1.05f, 1.0f, 0.95f, 1.03f, 1.05f,
                                                       1.05f, 1.0f,  1.03f, 1.0f, 1.0f};
constexpr float SCALE_RANGE = 0.08f, SCALE_SEX1 = 0.06f;

// Costumes: body 2801 hides components 0..2; the hats hide the face.
constexpr uint32_t COSTUME_BODY_HIDING = 2801;
// File ids matched against the costume hat slot. The hat sets below are a different numbering,
// matched in SetItem through CompositeCostumeHatSet.
constexpr uint32_t s_faceHidingHats[] = {2784, 2795, 2804, 3548, 3668};
constexpr uint32_t COSTUME_BODY_SET_HIDING = 15;
constexpr uint32_t s_hatSetsHidingFace[] = {10, 12, 13, 16, 17};
constexpr uint32_t HIDE_HEAD = 0x7, HIDE_FACE = 0x1;

// Model flags: texture option 2, and full detail with creation flag 1.
constexpr uint32_t PLAYER_MODEL_FLAGS = MODEL_CREATE_TEXTURE_OPTION2;
constexpr uint32_t ITEM_MODEL_FLAGS = 0x1;
// Used when there is no current map or the map has no cube map of the wanted kind.
constexpr uint32_t CUBE_MAP_FILE = 296939;
constexpr uint32_t CUBE_MAP_KIND = 1;
constexpr uint32_t MATERIAL_DYE_DEFAULT = 43;
// The order in which GetSummary reports equipment slots. The length must equal SUMMARY_ITEMS,
// which is also the distance between the groups of words in the summary.
constexpr unsigned s_summarySlots[] = {4, 2, 6, 3, 5};
constexpr unsigned SUMMARY_ITEMS = 5;
constexpr uint32_t TINT_PARAM_SLOT = 3;

const char16_t* const kSubstituting = u"Substituting";

bool Contains(const uint32_t* list, size_t n, uint32_t value) {
  for (size_t i = 0; i < n; ++i)
    if (list[i] == value) return true;
  return false;
}

// The entry of a list id, or null (ids beyond the entries count as missing).
const CompositeEntry* EntryOf(uint32_t id) { return CompositeDataFindEntry(id); }

// A missing entry, an empty file and a reserved file id all come back as 0, so callers have one
// value to test.
uint32_t GeometryFor(const CompositeEntry* entry, unsigned sex) {
  if (!entry) return 0;
  const uint32_t file = entry->file[sex ? COMPOSITE_FILE_SEX1 : COMPOSITE_FILE_GEOMETRY0];
  return (file & FILE_ID_RESERVED_BIT) ? 0 : file;
}

// The first id of a list, 0 when empty.
uint32_t FirstOf(unsigned type, unsigned race, unsigned profession) {
  unsigned count = 0;
  const uint16_t* ids = CompositeDataGetList(type, race, profession, &count);
  return count ? ids[0] : 0;
}

// The component (0..7, 8 none) of a composite class from the data file (10
// bits: classes past the table have none).
unsigned ComponentOfClass(unsigned compositeClass) {
  return CompositeComponentOfClass(compositeClass);
}

void ShiftOf(uint32_t color, uint32_t flags, uint32_t material, ConstColorShift* shift) {
  ConstItemColorUnpack(color, flags, material, shift);
}

bool PathOf(uint32_t fileId, wchar* path) { return CompositeFilePath(fileId, path); }

void LogAssets(const char16_t* reason, unsigned race, unsigned sex, unsigned profession) {
  LogMsg(2, u"Composite: %s [race %u, sex %u, profession %u]", reason, race, sex, profession);
}

// Whether a race, sex and profession have every asset a player needs; the
// reason is logged when asked.
bool HasAssets(uint32_t creationFlags, unsigned race, unsigned sex, unsigned profession,
               bool log) {
  ASSERTMSG(race < CHAR_APPEARANCE_RACES, "race < CHAR_APPEARANCE_RACES");
  ASSERTMSG(sex < COMPOSITE_PLAYER_SEXES, "sex < CHAR_APPEARANCE_SEXES");
  ASSERTMSG(profession < COMPOSITE_PROFESSIONS, "prof < CHAR_PROFESSIONS");
  auto fail = [&](const char16_t* reason) {
    if (log) LogAssets(reason, race, sex, profession);
    return false;
  };
  // Must pick the same list as the constructor does, or the search would accept a race whose
  // skeleton the constructor then cannot find.
  const unsigned skeletonList =
      (creationFlags & COMPOSITE_CREATE_ALT_SKELETON) ? LIST_SKELETON_ALT : LIST_SKELETON;
  if (!GeometryFor(EntryOf(FirstOf(skeletonList, race, profession)), sex))
    return fail(u"Missing skeleton");
  if (!FirstOf(sex ? LIST_FACE_SEX1 : LIST_FACE_SEX0, race, profession))
    return fail(u"Missing face");
  if (!FirstOf(sex ? LIST_HAIR_SEX1 : LIST_HAIR_SEX0, race, profession))
    return fail(u"Missing hair");
  unsigned count = 0;
  ConstColorSkinGetChoices(race, sex, profession, &count);
  if (!count) return fail(u"Missing skin color");
  ConstColorHairGetChoices(race, sex, profession, &count);
  if (!count) return fail(u"Missing hair color");
  // RebuildBase takes the first id of these same lists, so checking the first id is enough. A base
  // piece needs geometry here, while for face and hair it suffices that the list has an id.
  for (unsigned type = 3; type <= 6; ++type) {
    unsigned n = 0;
    const uint16_t* ids = CompositeDataGetList(type, race, profession, &n);
    if (!n) return fail(u"Missing base composite");
    if (!GeometryFor(EntryOf(ids[0]), sex)) return fail(u"Missing base geometry");
  }
  return true;
}

// The id at index (modulo the count) of a list, falling back to the list of
// the given race when the chosen one is empty.
uint32_t PickFromList(unsigned type, unsigned race, unsigned fallbackRace, unsigned profession,
                      uint32_t index) {
  // The index may exceed the list and wraps: index 7 in a list of 3 picks entry 7 % 3 = 1. The
  // fallback list is wrapped by its own count.
  unsigned count = 0;
  const uint16_t* ids = CompositeDataGetList(type, race, profession, &count);
  if (!count) ids = CompositeDataGetList(type, fallbackRace, profession, &count);
  ASSERTMSG(ids && count, "ids");
  return count ? ids[index % count] : 0;
}

using ChoiceLookup = const uint8_t* (*)(unsigned, unsigned, unsigned, unsigned*);
const uint8_t* PickColor(ChoiceLookup lookup, unsigned chapter, unsigned race, unsigned sex,
                         unsigned profession, uint32_t index) {
  // The choices lie one after another, CONST_COLOR_CHOICE_BYTES each, so the wrapped index is
  // multiplied by that size. The result points into the looked-up table and is null when both
  // lookups are empty.
  unsigned count = 0;
  const uint8_t* choices = lookup(chapter, sex, profession, &count);
  if (!count) choices = lookup(race, sex, profession, &count);
  ASSERT(count);
  return count ? choices + (index % count) * CONST_COLOR_CHOICE_BYTES : nullptr;
}

uint32_t Decode(unsigned slot, uint32_t word) { return CharCliAppearanceDecodeSlot(slot, word); }

// A plain model from an empty file name: what an item without a usable
// composite shows.
HModel FallbackModel(const float* position) { return ModelCreateBasic(u"", position); }

}  // namespace

// What ChooseAppearance picked for the current word: composite ids, 0 for none, and pointers into
// the colour tables, which may be null.
struct CICompositePlayer::Choices {
  uint32_t face;
  uint32_t hair;
  const uint8_t* hairColor;
  const uint8_t* skinColor;
};

// ------------------------------------------------------------------ construction

float CICompositePlayer::ComputeScale(uint32_t appearance, unsigned sex, unsigned profession) {
  ASSERTMSG(profession < std::size(s_scaleBase), "profession < arrsize(s_scaleBase)");
  if (profession >= std::size(s_scaleBase)) profession = 0;
  const float base = s_scaleBase[profession];
  // For base 1.0 the range is 0.92 to 1.08, and for sex 1 it drops to 0.86 to 1.02.
  float low = base - SCALE_RANGE, high = base + SCALE_RANGE;
  if (sex == 1) {
    low -= SCALE_SEX1;
    high -= SCALE_SEX1;
  }
  // The height slot is a signed 4-bit value: -8..7 gives 0..15.
  const uint32_t raw = Decode(SLOT_HEIGHT, appearance) & 0xF;
  // Flipping the top bit of the four turns the signed order into 0..15: 0x8 (-8) gives 0, 0x0
  // gives 8 and 0x7 gives 15.
  const int height = int(raw ^ 0x8);  // the signed value plus 8
  // Base 1.0, sex 0 and height 8 give 0.92 + 8 * 0.16 / 15, about 1.005. The ends 0 and 15 land
  // exactly on low and high.
  return low + float(height) * (high - low) / 15.0f;
}

// The base class starts with a null model because the skeleton file is known only after the asset
// search. The steps depend on each other: the search fixes race, sex and profession, these choose
// skeleton and scale, and RebuildBase reads them from the members.
CICompositePlayer::CICompositePlayer(uint32_t creationFlags, unsigned resolution,
                                     uint32_t appearance, const float* position, HModel* model,
                                     float* scale)
    : CIComposite(nullptr) {
  for (uint8_t& index : m_componentClassIndex) index = 0;
  m_creationFlags = creationFlags;
  // A resolution past the table counts as 1.
  m_resolution = resolution < COMPOSITE_RESOLUTIONS ? resolution : 1;
  m_appearance = appearance;

  // 1. The appearance word comes from the server: values past the tables count
  // as race 0 and profession 0 (the asset search then moves on).
  unsigned race = Decode(SLOT_RACE, appearance);
  unsigned sex = Decode(SLOT_SEX, appearance) & 1;
  unsigned profession = Decode(SLOT_PROFESSION, appearance);
  if (race >= CHAR_APPEARANCE_RACES || profession >= COMPOSITE_PROFESSIONS) {
    LOG_MSG_ONCE(2, u"Composite appearance %x: race %u, profession %u out of range; taken as 0",
                 appearance, race, profession);
    if (race >= CHAR_APPEARANCE_RACES) race = 0;
    if (profession >= COMPOSITE_PROFESSIONS) profession = 0;
  }

  // 2. The asset search: the next race, then the other sex, then the next profession.
  bool found = false, first = true;
  // The starting values are kept apart because the loops overwrite race, sex and profession with
  // each combination they try.
  const unsigned race0 = race, sex0 = sex, prof0 = profession;
  for (unsigned p = 0; p < COMPOSITE_PROFESSIONS && !found; ++p) {
    profession = (prof0 + p) % COMPOSITE_PROFESSIONS;
    for (unsigned s = 0; s < COMPOSITE_PLAYER_SEXES && !found; ++s) {
      // Pass 0 keeps the requested sex and pass 1 flips it.
      sex = sex0 ^ s;
      for (unsigned r = 0; r < CHAR_APPEARANCE_RACES && !found; ++r) {
        race = (race0 + r) % CHAR_APPEARANCE_RACES;
        // Only the first combination, the requested one, logs what it lacks; otherwise a long
        // search would log a line for each miss. A later hit logs what was substituted.
        found = HasAssets(creationFlags, race, sex, profession, first);
        if (found && !first) LogAssets(kSubstituting, race, sex, profession);
        first = false;
      }
    }
  }
  ASSERTMSG(found, "Failed to find any composite assets");
  // These hold the combination that was found, which can differ from the one in m_appearance.
  // Later choices use the members; SetAppearance compares words with m_appearance.
  m_race = race;
  m_sex = sex;
  m_profession = profession;

  // 3. The skeleton.
  const unsigned skeletonList =
      (creationFlags & COMPOSITE_CREATE_ALT_SKELETON) ? LIST_SKELETON_ALT : LIST_SKELETON;
  const uint32_t skeleton = GeometryFor(EntryOf(FirstOf(skeletonList, race, profession)), sex);
  wchar path[FILE_ID_MAX_PATH] = {};
  PathOf(skeleton, path);

  // 4. The model with its blank blit textures and the environment cube map.
  HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
  // The textures start blank and are painted later through the model, by Update for the components
  // and by SetTeamColor for the emblem.
  for (unsigned blit : {COMPOSITE_BLIT_ARMOR, COMPOSITE_BLIT_EMBLEM, COMPOSITE_BLIT_SKIN})
    blits[blit] = CompositeTextureCreateBlank(blit, m_resolution, COMPOSITE_BLIT_TEXTURE_FLAGS);
  blits[COMPOSITE_BLIT_CUBE] = MapGetCurrent() ? MapGetCubeMap(CUBE_MAP_KIND) : nullptr;
  if (!blits[COMPOSITE_BLIT_CUBE]) {
    wchar cube[FILE_ID_MAX_PATH];
    FileIdToPath(CUBE_MAP_FILE, cube);
    blits[COMPOSITE_BLIT_CUBE] = GrTextureCubeCreateFromFile(cube, 0);
  }
  const uint32_t modelFlags =
      PLAYER_MODEL_FLAGS |
      ((creationFlags & COMPOSITE_CREATE_FULL_DETAIL) ? uint32_t(MODEL_CREATE_FULL_DETAIL) : 0u);
  m_model = ModelCreateComposite(path, position, modelFlags, blits);
  ASSERTMSG(m_model, "*modelPtr");
  // The model has taken the textures, so the local handles are given back. Empty slots are null,
  // hence the variant that accepts null.
  for (HGrTexture texture : blits) HandleCloseSafe(texture);
  // The caller gets a handle of its own and has to close it apart from the composite.
  if (model) *model = HandleDuplicate(m_model);

  // 5. The scale.
  const float s = ComputeScale(appearance, sex, profession);
  // Uses the sex and profession that were found, so a substituted body gets its own range.
  ModelSetScale(m_model, s);
  if (scale) *scale = s;

  // 6.
  RebuildBase();
  // RebuildBase has only filled the components; composing geometry and painting are left to
  // Update.
  CompositeAddDirty(this);
}

CICompositePlayer::~CICompositePlayer() {
  // The test comes before the decrement, so the unsigned index runs from the last component to 0
  // without wrapping.
  for (unsigned c = COMPOSITE_PLAYER_COMPONENTS; c-- > 0;) m_componentItem[c].Clear();
  for (unsigned c = COMPOSITE_PLAYER_COMPONENTS; c-- > 0;) m_componentBase[c].Clear();
}

// ------------------------------------------------------------------ appearance

void CICompositePlayer::ChooseAppearance(Choices* out) const {
  const unsigned prof = m_profession, sex = m_sex;
  // Face: the counts of the three chapters pick the race of the list.
  uint32_t v = Decode(SLOT_FACE, m_appearance);
  // The face value counts through chapters 0, 1 and 2 in turn. With counts 5, 4 and 6, value 7 is
  // past the first 5 and below 9, so it becomes race 1, index 2. A value past all three keeps the
  // composite's own race and is wrapped by PickFromList.
  unsigned faceRace = m_race;
  const unsigned c0 = ConstCharGetAppearanceCount(SLOT_FACE, 0, prof, sex);
  const unsigned c1 = ConstCharGetAppearanceCount(SLOT_FACE, 1, prof, sex);
  const unsigned c2 = ConstCharGetAppearanceCount(SLOT_FACE, 2, prof, sex);
  if (v < c0) {
    faceRace = 0;
  } else if (v < c0 + c1) {
    faceRace = 1;
    v -= c0;
  } else if (v < c0 + c1 + c2) {
    faceRace = 2;
    v -= c0 + c1;
  }
  // The fallback race is the one the asset search accepted, so its face list has at least one id.
  // The same holds for the hair below.
  out->face = PickFromList(sex ? LIST_FACE_SEX1 : LIST_FACE_SEX0, faceRace, m_race, prof, v);

  unsigned index = 0, chapter = m_race;
  ConstCharHairStyleChapter(Decode(SLOT_HAIR_STYLE, m_appearance), prof, &index, &chapter, sex);
  out->hair = PickFromList(sex ? LIST_HAIR_SEX1 : LIST_HAIR_SEX0, chapter, m_race, prof, index);

  // Reset before each lookup, since the one before may have moved the chapter to another race.
  chapter = m_race;
  ConstCharHairColorChapter(Decode(SLOT_HAIR_COLOR, m_appearance), prof, &index, &chapter);
  // When the chapter has no choices the composite's own race is used, for which HasAssets required
  // at least one hair and one skin colour.
  out->hairColor = PickColor(ConstColorHairGetChoices, chapter, m_race, sex, prof, index);

  chapter = m_race;
  ConstCharSkinColorChapter(Decode(SLOT_SKIN_COLOR, m_appearance), prof, &index, &chapter);
  out->skinColor = PickColor(ConstColorSkinGetChoices, chapter, m_race, sex, prof, index);
}

// Fills the bare pieces: face in component 0, hair in 2 and the body in 3 to 6. Component 1 gets
// no bare piece here, and 7 belongs to the emblem, which SetTeamColor sets.
void CICompositePlayer::RebuildBase() {
  Choices choices{};
  ChooseAppearance(&choices);
  bool pending = false;
  auto set = [&](unsigned c, uint32_t id) {
    // Id 0 leaves the component as it was.
    if (!id) return;
    // A texture still on its way marks the component, and Update then asks for it again through
    // ReloadPending.
    m_componentBase[c].Set(id, m_sex, m_resolution, &pending);
    if (pending) m_texturePending |= 1u << c;
  };
  set(0, choices.face);
  // The face is painted with both colours, hair in blit 1 and skin in blit 0; the hair piece takes
  // just the hair colour and the body pieces just the skin colour.
  m_componentBase[0].SetBlit1Color(choices.hairColor);
  m_componentBase[0].SetBlit0Color(choices.skinColor);
  set(2, choices.hair);
  m_componentBase[2].SetBlit1Color(choices.hairColor);
  // Pairs of list type and component. They do not run in parallel: list 5 fills component 4, list
  // 6 fills 5 and list 4 fills 6.
  static constexpr unsigned s_bareLists[][2] = {{3, 3}, {5, 4}, {6, 5}, {4, 6}};
  for (const auto& [type, c] : s_bareLists) {
    set(c, FirstOf(type, m_race, m_profession));
    m_componentBase[c].SetBlit0Color(choices.skinColor);
  }
}

// Applies a new appearance word in place where possible. False means that profession, race or sex
// differ and a new composite is needed; nothing has been changed by then, not even m_appearance.
bool CICompositePlayer::SetAppearance(uint32_t appearance, float* scale) {
  ASSERTMSG(m_model, "m_model");
  uint32_t changed = 0;
  for (unsigned slot = 0; slot < CHAR_APPEARANCES; ++slot)
    if (Decode(slot, appearance) != Decode(slot, m_appearance)) changed |= 1u << slot;
  // Set before the early returns, so the caller gets the current scale on those paths too.
  if (scale) *scale = ModelGetScale(m_model);
  if (!changed) return true;
  if (changed & CHANGED_NEW_COMPOSITE) return false;
  m_appearance = appearance;
  if (changed & CHANGED_HEIGHT) {
    const float s = ComputeScale(appearance, m_sex, m_profession);
    ModelSetScale(m_model, s);
    if (scale) *scale = s;
  }
  // Must follow the assignment of m_appearance, which ChooseAppearance decodes.
  Choices choices{};
  ChooseAppearance(&choices);
  if (changed & CHANGED_SKIN) {
    // The pieces that carry skin: face and body. Hair has no skin colour.
    for (unsigned c : {0u, 3u, 4u, 5u, 6u}) m_componentBase[c].SetBlit0Color(choices.skinColor);
    m_textureDirty = 0xFFFF;
  }
  // 0x83 covers face, hair colour and skin colour, since the face shows both colours. A colour
  // change only repaints; a change of the face slot also brings new geometry.
  if (changed & CHANGED_FACE) {
    if (choices.face) m_componentBase[0].Set(choices.face, m_sex, m_resolution, nullptr);
    m_componentBase[0].SetBlit1Color(choices.hairColor);
    m_componentBase[0].SetBlit0Color(choices.skinColor);
    m_textureDirty |= 1u << 0;
    if (changed & (1u << SLOT_FACE)) m_geometryDirty |= 1u << 0;
  }
  // 0x06 is hair colour plus hair style, and again only the style changes geometry.
  if (changed & CHANGED_HAIR) {
    if (choices.hair) m_componentBase[2].Set(choices.hair, m_sex, m_resolution, nullptr);
    m_componentBase[2].SetBlit1Color(choices.hairColor);
    m_textureDirty |= 1u << 2;
    if (changed & (1u << SLOT_HAIR_STYLE)) m_geometryDirty |= 1u << 2;
  }
  // A change of height alone sets no bit here, because the scale has already been given to the
  // model.
  if (m_textureDirty) CompositeAddDirty(this);
  return true;
}

// ------------------------------------------------------------------ items

void CICompositePlayer::ChangeVisibility(uint32_t baseVisible, uint32_t itemVisible) {
  // Only components whose bit flipped in either mask are marked: going from 0x7 to 0x6 marks
  // component 0. Both dirty masks get the bit, because hiding one piece can change which geometry
  // and which paint is seen.
  const uint32_t changed = (baseVisible ^ m_baseVisible) | (itemVisible ^ m_itemVisible);
  m_baseVisible = baseVisible;
  m_itemVisible = itemVisible;
  m_geometryDirty |= changed;
  m_textureDirty |= changed;
  CompositeAddDirty(this);
}

void CICompositePlayer::SetVisibility(uint32_t baseSet, uint32_t baseClear, uint32_t itemSet,
                                      uint32_t itemClear) {
  // Bits are cleared before others are set, so a bit named in both arguments ends up set.
  ChangeVisibility((m_baseVisible & ~baseClear) | baseSet, (m_itemVisible & ~itemClear) | itemSet);
}

// Marks the component but does not queue the composite; callers must reach CompositeAddDirty
// afterwards, directly or through ChangeVisibility.
void CICompositePlayer::ClearItem(unsigned c) {
  m_componentItem[c].Clear();
  m_geometryDirty |= 1u << c;
  m_textureDirty |= 1u << c;
}

void CICompositePlayer::ClearItems() {
  // Worn pieces go, while bare pieces, slot data and the visibility masks stay, so a head hidden
  // by a costume remains hidden.
  for (unsigned c = 0; c < COMPOSITE_PLAYER_COMPONENTS; ++c) m_componentItem[c].Clear();
  m_geometryDirty = m_textureDirty = 0xFFFF;
  CompositeAddDirty(this);
}

// Puts an item's piece on the component its class names, replacing what was worn there. An unknown
// id, another profession's item, a DEV entry or a class without a component is logged and dropped
// before any state changes.
void CICompositePlayer::SetItem(uint32_t id, uint32_t color, uint32_t flags, uint32_t material) {
  // Ids come from item data, costume records and the server.
  const CompositeEntry* entry = CompositeDataFindEntry(id);
  if (!entry) {
    LOG_MSG_ONCE(2, u"Composite item %u is not in the composite data", id);
    return;
  }
  // 1..3.
  if (CompositeEntryProfession(*entry) != m_profession) {
    LogMsg(2, u"Composite item %u is not compatible with character profession %u", id,
           m_profession);
    return;
  }
  if (entry->header & COMPOSITE_HEADER_DEV) {
    LogMsg(2, u"Composite::ValidateComposite(): Composite item %u marked with DEV flag used in "
              u"LIVE build",
           id);
    return;
  }
  const unsigned c = ComponentOfClass(CompositeEntryClass(*entry));
  if (c >= COMPOSITE_PLAYER_COMPONENTS) {
    LogMsg(2, u"CICompositePlayer::SetItem(): Undefined component for composite item %u.", id);
    return;
  }
  // 4, 5.
  CICompositeComponent& item = m_componentItem[c];
  // The same id again skips the reload and the geometry, so a refresh that only brings a new
  // colour costs a repaint.
  if (item.Id() != id) {
    bool pending = false;
    item.Set(id, m_sex, m_resolution, &pending);
    if (pending) m_texturePending |= 1u << c;
    m_geometryDirty |= 1u << c;
  }
  // The colour is this item's alone: an undyed one drops the transforms a
  // dyed item before it (another one, or this one under a dye preview) left.
  if (ConstItemColorIsIdentity(color, flags)) {
    item.ClearColor();
  } else {
    ConstColorShift shift{};
    ShiftOf(color, flags, material, &shift);
    item.SetItemColor(shift);
  }
  // 6. Costume sets that hide the head or the face.
  if (CompositeCostumeBodySet(id) == COSTUME_BODY_SET_HIDING)
    SetVisibility(0, HIDE_HEAD, 0, HIDE_HEAD);
  // Starts from the current masks, so a head hidden by the body set just above stays hidden.
  if (Contains(s_hatSetsHidingFace, std::size(s_hatSetsHidingFace), CompositeCostumeHatSet(id)))
    ChangeVisibility(m_baseVisible & ~HIDE_FACE, m_itemVisible & ~HIDE_FACE);
  // 7.
  m_textureDirty |= 1u << c;
  // The repaint is asked for even with an unchanged id, since the colour may be new.
  CompositeAddDirty(this);
}

// Reads the slot data, not what is drawn, so the answer follows whatever the hat slot holds at the
// time of the call.
bool CICompositePlayer::FaceHidingHat() const {
  return Contains(s_faceHidingHats, std::size(s_faceHidingHats),
                  m_slotItemData[COMPOSITE_SLOT_COSTUME_HAT].fileId);
}

unsigned CICompositePlayer::ComponentOfSlot(unsigned slot) const {
  const CompositeEntry* entry = CompositeDataFindEntry(m_slotItemData[slot].fileId);
  // An unknown id gives the same out-of-range value as a class without a component, so callers
  // need one comparison.
  return entry ? ComponentOfClass(CompositeEntryClass(*entry)) : COMPOSITE_PLAYER_COMPONENTS;
}

// For the two costume slots this only settles what is visible and returns without calling SetItem.
// Other slots go to SetItem when the item is a composite and to the base class otherwise.
void CICompositePlayer::OnItemSet(unsigned slot) {
  const CompositeSlotData& data = m_slotItemData[slot];
  if (slot == COMPOSITE_SLOT_COSTUME_HAT) {
    // A costume hat displaces the worn pieces on both head components, 1 and 2. The visibility
    // change that follows queues the composite on either branch.
    ClearItem(1);
    ClearItem(2);
    // The hiding body outranks the hat, here and in the body case below, so the outcome does not
    // depend on which was put on first.
    if (m_slotItemData[COMPOSITE_SLOT_COSTUME_BODY].fileId == COSTUME_BODY_HIDING) {
      ChangeVisibility(m_baseVisible & ~HIDE_HEAD, m_itemVisible & ~HIDE_HEAD);
    } else {
      // The whole head is shown first and the face then hidden if needed. Without the first step a
      // face hidden by an earlier hat would stay hidden under one that leaves it open.
      ChangeVisibility(m_baseVisible | HIDE_HEAD, m_itemVisible | HIDE_HEAD);
      if (FaceHidingHat()) ChangeVisibility(m_baseVisible & ~HIDE_FACE, m_itemVisible & ~HIDE_FACE);
    }
    return;
  }
  if (slot == COMPOSITE_SLOT_COSTUME_BODY) {
    if (data.fileId == COSTUME_BODY_HIDING) {
      SetVisibility(0, HIDE_HEAD, 0, HIDE_HEAD);
    } else {
      SetVisibility(HIDE_HEAD, 0, HIDE_HEAD, 0);
      if (FaceHidingHat()) SetVisibility(0, HIDE_FACE, 0, HIDE_FACE);
    }
    return;
  }
  if (data.flags & COMPOSITE_ITEM_FLAG_COMPOSITE)
    SetItem(data.fileId, data.color, data.flags, data.material);
  else
    CIComposite::OnItemSet(slot);
}

void CICompositePlayer::OnItemRefresh(unsigned slot) {
  const CompositeSlotData& data = m_slotItemData[slot];
  // There is no costume branch here: a costume slot whose item has the composite flag goes to
  // SetItem as well.
  if (data.flags & COMPOSITE_ITEM_FLAG_COMPOSITE)
    SetItem(data.fileId, data.color, data.flags, data.material);
  else
    CIComposite::OnItemRefresh(slot);
}

// Must run while the slot still describes the item being removed, because the costume checks and
// the component are read from the slot data.
void CICompositePlayer::RemoveItem(unsigned slot) {
  const CompositeSlotData& data = m_slotItemData[slot];
  if (slot == COMPOSITE_SLOT_COSTUME_BODY) {
    if (data.fileId == COSTUME_BODY_HIDING)
      ChangeVisibility(m_baseVisible | HIDE_HEAD, m_itemVisible | HIDE_HEAD);
    // Comes after the head is shown again, so a hat still worn keeps its face hidden.
    if (FaceHidingHat()) ChangeVisibility(m_baseVisible & ~HIDE_FACE, m_itemVisible & ~HIDE_FACE);
    return;
  }
  if (slot == COMPOSITE_SLOT_COSTUME_HAT) {
    // Undoes only what the hat hid. If the hiding body is still worn, the check below clears all
    // three head bits again, including the face bit just set.
    if (FaceHidingHat()) ChangeVisibility(m_baseVisible | HIDE_FACE, m_itemVisible | HIDE_FACE);
    if (m_slotItemData[COMPOSITE_SLOT_COSTUME_BODY].fileId == COSTUME_BODY_HIDING)
      ChangeVisibility(m_baseVisible & ~HIDE_HEAD, m_itemVisible & ~HIDE_HEAD);
    return;
  }
  if (!(data.flags & COMPOSITE_ITEM_FLAG_COMPOSITE)) {
    CIComposite::RemoveItem(slot);
    return;
  }
  const unsigned c = ComponentOfSlot(slot);
  if (c >= COMPOSITE_PLAYER_COMPONENTS) {
    LogMsg(2, u"CICompositePlayer::RemoveItem(): Undefined component for composite item %u.",
           data.fileId);
    return;
  }
  ClearItem(c);
  // Components 1 and 2 are emptied together, whichever of them the item used, as when a costume
  // hat is put on.
  if (c == 2) ClearItem(1);
  if (c == 1) ClearItem(2);
  CompositeAddDirty(this);
}

uint32_t CICompositePlayer::GetItemClassFlags(unsigned slot) {
  ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_slotItemData)");
  if (slot >= COMPOSITE_EQUIP_SLOTS || !m_slotItemId[slot]) return 0;
  const CompositeSlotData& data = m_slotItemData[slot];
  if (!(data.flags & COMPOSITE_ITEM_FLAG_COMPOSITE)) return CIComposite::GetItemClassFlags(slot);
  const unsigned c = ComponentOfSlot(slot);
  if (c >= COMPOSITE_PLAYER_COMPONENTS) {
    LogMsg(2, u"CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.",
           data.fileId);
    return 0;
  }
  // Update records where each worn piece sits in the geometry list, and m_geometryFlags is filled
  // in that order by the model. The answer therefore describes the last composed state; a piece
  // hidden or without geometry has no position and gives 0.
  const uint8_t index = m_componentClassIndex[c];
  return index == COMPOSITE_NO_CLASS_INDEX ? 0 : m_geometryFlags[index];
}

bool CICompositePlayer::AcceptLinkModel(HModel model) {
  // Without the creation flag any link model is accepted; with it, one that has not loaded is
  // refused.
  return !(m_creationFlags & COMPOSITE_CREATE_LOADED_LINKS) || ModelIsLoaded(model);
}

// The profession the asset search settled on, which may differ from the one in the appearance
// word.
unsigned CICompositePlayer::GetProfession() { return m_profession; }

// ------------------------------------------------------------------ team colours

void CICompositePlayer::SetTeamColor(uint32_t teamColorId, const CompositeTabard* tabard) {
  ASSERTMSG(teamColorId || tabard, "teamColorId || tabard");
  if (!teamColorId && !tabard) return;
  unsigned count = 0;
  const uint16_t* emblems = CompositeDataGetList(LIST_EMBLEM, m_race, m_profession, &count);
  if (!count) {
    LogMsg(2, u"Composite: no emblems found for profession %u", m_profession);
    return;
  }
  HGrTexture texture = nullptr;
  // The emblem texture is borrowed from the model and composed in place; the handle is closed once
  // the drawing is done.
  ModelGetTexture(m_model, COMPOSITE_BLIT_EMBLEM, &texture, nullptr);
  if (!texture) {
    LogMsg(2, u"Composite: emblem texture not found in model for profession %u", m_profession);
    return;
  }
  CompositeComposeTeamTexture(texture, m_resolution, tabard, teamColorId);
  HandleClose(texture);
  if (teamColorId) {
    const uint32_t argb = ConstColorGetTeamColor(teamColorId);
    // Splits the packed colour into red, green and blue from 0 to 1: 0xFF8000 gives 1.0, about
    // 0.502 and 0. The top byte is ignored and the fourth value is 0.
    const float rgba[4] = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f,
                           (argb & 0xFF) / 255.0f, 0.0f};
    uint32_t words[4];
    // The parameter is passed as 32-bit words, so the floats' bit patterns are handed over, not
    // rounded integers.
    for (int i = 0; i < 4; ++i) words[i] = std::bit_cast<uint32_t>(rgba[i]);
    ModelSetParam(m_model, TINT_PARAM_SLOT, words);
  }
  CICompositeComponent& emblem = m_componentBase[7];
  // A new colour on the same emblem repaints it without loading or composing it again.
  if (emblem.Id() != emblems[0]) {
    m_geometryDirty |= 1u << 7;
    bool pending = false;
    emblem.Set(emblems[0], m_sex, m_resolution, &pending);
    if (pending) m_texturePending |= 1u << 7;
  }
  m_textureDirty |= 1u << 7;
  CompositeAddDirty(this);
}

void CICompositePlayer::RemoveEmblem() {
  // Drops the emblem piece only; the composed texture and the tint parameter stay in the model.
  m_componentBase[7].Clear();
  m_geometryDirty |= 1u << 7;
  m_textureDirty |= 1u << 7;
  CompositeAddDirty(this);
}

// ------------------------------------------------------------------ update

bool CICompositePlayer::Update() {
  // 1. Face, component 1 and hair paint over each other: all three together.
  if (m_textureDirty & 0x7) m_textureDirty |= 0x7;
  // 2.
  const bool rv = UpdateLinkModels();
  // Link models are updated ahead of the early return below, so they get their turn even when no
  // component is dirty.
  ASSERT(rv);
  // 3. Substitutes whose full textures arrived repaint.
  for (unsigned c = 0; c < COMPOSITE_PLAYER_COMPONENTS; ++c) {
    if (!(m_texturePending & (1u << c))) continue;
    bool basePending = false, itemPending = false;
    m_componentBase[c].ReloadPending(&basePending);
    m_componentItem[c].ReloadPending(&itemPending);
    // Both the bare and the worn piece must have their full textures before the bit goes. The
    // component is then marked dirty, so this same pass paints the full textures.
    if (!basePending && !itemPending) {
      m_texturePending &= ~(1u << c);
      m_geometryDirty |= 1u << c;
      m_textureDirty |= 1u << c;
    }
  }
  // 4.
  if (!m_geometryDirty && !m_textureDirty) return m_texturePending == 0;
  // 5.
  for (uint8_t& index : m_componentClassIndex) index = COMPOSITE_NO_CLASS_INDEX;
  // The list is rebuilt from nothing even for a repaint, because the class positions were reset
  // just above and are derived from it.
  m_geometryCount = 0;
  for (unsigned c = 0; c < COMPOSITE_PLAYER_COMPONENTS; ++c) {
    const uint32_t bit = 1u << c;
    CICompositeComponent& bare = m_componentBase[c];
    CICompositeComponent& item = m_componentItem[c];
    const bool baseShown = (m_baseVisible & bit) && bare.Id();
    const bool itemShown = (m_itemVisible & bit) && item.Id();
    bool overlay = false;
    const uint32_t itemGeometry = itemShown ? item.GetGeometry(&overlay) : 0;
    // The bare piece is drawn when nothing is worn, when the worn item has no geometry and merely
    // paints, or when the item is an overlay lying on top of the body.
    if (baseShown && (!itemShown || !itemGeometry || overlay)) {
      bool bareOverlay = false;
      if (const uint32_t geometry = bare.GetGeometry(&bareOverlay))
        m_geometries[m_geometryCount++] = geometry;
      // Painted before the item, so the item's texture covers the bare one in the shared blit
      // textures.
      if (m_textureDirty & bit) bare.Blit(m_model, m_profession, m_sex, c, m_resolution);
    }
    if (itemShown) {
      if (itemGeometry) {
        // Taken before the count goes up, so it is the item's own position: with two geometries
        // already listed the item gets 2.
        m_componentClassIndex[c] = uint8_t(m_geometryCount);
        m_geometries[m_geometryCount++] = itemGeometry;
      }
      // Outside the geometry test, so an item that only paints still shows on the bare piece.
      if (m_textureDirty & bit) item.Blit(m_model, m_profession, m_sex, c, m_resolution);
    }
  }
  // 6. A skeleton file not meant for composing takes no geometry.
  if (m_geometryCount && m_geometryDirty) {
    if (ModelIsComposite(m_model))
      ModelSetCompositeGeometryIds(m_model, m_geometryCount, m_geometries, m_geometryFlags);
    else
      LOG_MSG_ONCE(2, u"Player composite: its skeleton takes no composite geometry.");
  }
  // 7.
  m_geometryDirty = m_textureDirty = 0;
  // False while any component still waits for full textures, even though all dirty work has been
  // done.
  return m_texturePending == 0;
}

// ------------------------------------------------------------------ queries

void CICompositePlayer::GetSummary(CompositeSummary* summary) const {
  *summary = CompositeSummary{};
  // Layout: word 0 is the appearance, word 1 the item count, then five file ids from word 2, five
  // colours from word 7 and five dye materials from word 12.
  summary->words[0] = m_appearance;
  unsigned n = 0;
  for (unsigned slot : s_summarySlots) {
    const CompositeSlotData& data = m_slotItemData[slot];
    // Empty slots and items that are not composites are skipped without leaving a gap, so the
    // third item reported fills words 4, 9 and 14.
    if (!m_slotItemId[slot] || !(data.flags & COMPOSITE_ITEM_FLAG_COMPOSITE) || !data.fileId)
      continue;
    summary->words[2 + n] = data.fileId;
    summary->words[2 + SUMMARY_ITEMS + n] = data.color;
    // 0 means undyed, so a dyed item with material 0 is reported as 43 to keep the two apart.
    summary->words[2 + 2 * SUMMARY_ITEMS + n] =
        (data.flags & COMPOSITE_ITEM_FLAG_DYE) ? (data.material ? data.material : MATERIAL_DYE_DEFAULT)
                                               : 0;
    ++n;
  }
  summary->words[1] = n;
}

uint32_t CICompositePlayer::GetCompositeGeometry(uint32_t id, const CICompositePlayer* player) {
  const CompositeEntry* entry = CompositeDataFindEntry(id);
  if (!entry || CompositeEntryClass(*entry) < COMPOSITE_CLASS_FIRST_ITEM) {
    LogMsg(2, u"CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", id);
    return 0;
  }
  uint32_t file = entry->file[COMPOSITE_FILE_MODEL];
  // An item's separate model file comes first; the geometry for the player's sex is used when
  // there is none. Without a player, sex 0 is assumed.
  if (!file) file = GeometryFor(entry, player ? player->m_sex : 0);
  // GeometryFor already drops reserved ids, so this catches one in the model file.
  if (file & FILE_ID_RESERVED_BIT) file = 0;
  if (!file)
    LogMsg(2,
           u"CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry "
           u"file.",
           id);
  return file;
}

// Builds a model of a single item on its own, with no wearer. The player supplies just the sex and
// may be null. Failures after the item data is read return an empty model, and the caller owns the
// returned handle.
HModel CICompositePlayer::CreateItemModel(const CICompositePlayer* player, uint32_t item,
                                          const float* position) {
  // 1.
  ASSERT(item);
  const ItemData* data = ItemCliGetData(item);
  ASSERTMSG(data->flags & COMPOSITE_ITEM_FLAG_COMPOSITE, "data.flags & ITEM_FLAG_COMPOSITE");
  const uint32_t id = data->fileId;
  const CompositeEntry* entry = CompositeDataFindEntry(id);
  // 2.
  if (!entry || CompositeEntryClass(*entry) < COMPOSITE_CLASS_FIRST_ITEM) {
    LogMsg(2, u"CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
    return FallbackModel(position);
  }
  wchar path[FILE_ID_MAX_PATH];
  // 3.
  if (PathOf(entry->file[COMPOSITE_FILE_MODEL], path)) return ModelCreateBasic(path, position);
  // 4.
  unsigned sex = player ? player->m_sex : 0;
  uint32_t geometry = GeometryFor(entry, sex);
  // If only the other sex has geometry, sex is flipped along with it, so that skeleton, textures
  // and paint below match the geometry used.
  if (!geometry && (geometry = GeometryFor(entry, sex ^ 1))) sex ^= 1;
  if (!geometry) {
    LogMsg(2, u"CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.",
           id);
    return FallbackModel(position);
  }
  // 5. The entry's profession is 4 bits of a downloaded file.
  const unsigned profession = CompositeEntryProfession(*entry);
  const unsigned component = ComponentOfClass(CompositeEntryClass(*entry));
  uint32_t skeleton = 0;
  // Both values are checked before use as table indexes. Out of range leaves the skeleton at 0,
  // which ends in the fallback at the path check.
  if (profession < COMPOSITE_PROFESSIONS && component < COMPOSITE_PLAYER_COMPONENTS) {
    const uint32_t chapter = CompositeProfessionChapter(profession);
    // Chapters count from 1 and races from 0, so chapter 3 means race 2. Chapter 0 takes race 0,
    // and a chapter past the races takes the last one.
    const unsigned race = chapter ? std::min(chapter - 1, CHAR_APPEARANCE_RACES - 1) : 0;
    skeleton = GeometryFor(EntryOf(FirstOf(LIST_SKELETON, race, profession)), sex);
  }
  if (!PathOf(skeleton, path)) {
    LogMsg(2, u"Composite: Failed to find skeleton for composite item %u", id);
    return FallbackModel(position);
  }
  // 6. The skeleton with only an armour texture at half size; the item paints itself.
  HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
  blits[COMPOSITE_BLIT_ARMOR] =
      CompositeTextureCreateBlank(COMPOSITE_BLIT_ARMOR, 1, COMPOSITE_BLIT_TEXTURE_FLAGS);
  HModel model = ModelCreateComposite(path, position, ITEM_MODEL_FLAGS, blits);
  HandleCloseSafe(blits[COMPOSITE_BLIT_ARMOR]);
  if (!ModelIsComposite(model)) {
    LOG_MSG_ONCE(2, u"Composite: skeleton of composite item %u takes no composite geometry", id);
    HandleClose(model);
    return FallbackModel(position);
  }
  ModelSetCompositeGeometryIds(model, 1, &geometry, nullptr);
  CICompositeComponent temporary;
  // No pending flag is asked for, as nothing would call ReloadPending on this short-lived
  // component.
  temporary.Set(id, sex, 1, nullptr);
  if (!ConstItemColorIsIdentity(data->color, data->flags)) {
    ConstColorShift shift{};
    ShiftOf(data->color, data->flags, data->material, &shift);
    temporary.SetItemColor(shift);
  }
  // Update does not run for this model, so the paint is applied here once, before the component is
  // cleared.
  temporary.Blit(model, profession, sex, component, 1);
  temporary.Clear();
  return model;
}

CICompositePlayer* CompositePlayerFromHandle(HComposite composite) {
  // A handle of another kind of composite casts to null, which the assertion reports.
  CICompositePlayer* player = dynamic_cast<CICompositePlayer*>(CompositeFromHandle(composite));
  ASSERTMSG(player, "player composite");
  return player;
}

CICompositePlayer* CompositeControlledPlayerObject() {
  HComposite controlled = CompositeControlledPlayer();
  // Null both without a controlled player and when its composite is of another kind; the item
  // queries above accept that and assume sex 0.
  return controlled ? dynamic_cast<CICompositePlayer*>(CompositeFromHandle(controlled)) : nullptr;
}
