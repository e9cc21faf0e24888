// The player composite: the composed model of a player character (and of any
// character built like one: mannequins, heroes, the creation and selection
// scenes). A packed appearance word chooses the skeleton, face, hair style,
// bare body parts, colours and height; worn composite items replace or
// overlay body parts and are painted into the body's blit textures; other
// items hang on the base's link models. Every change only marks components
// dirty: the update pass recomposes the geometry and repaints what changed.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "krz/composite/cpsbase.h"
#include "krz/composite/cpscomponent.h"

struct CompositeTabard;

constexpr unsigned CHAR_APPEARANCE_RACES = 3;
constexpr unsigned COMPOSITE_PLAYER_SEXES = 2;
constexpr unsigned COMPOSITE_PLAYER_COMPONENTS = 8;
constexpr unsigned COMPOSITE_PLAYER_GEOMETRIES = 16;
constexpr uint8_t COMPOSITE_NO_CLASS_INDEX = 255;
// Creation flags.
enum : uint32_t {
  COMPOSITE_CREATE_ALT_SKELETON = 0x1,
  COMPOSITE_CREATE_FULL_DETAIL = 0x2,
  COMPOSITE_CREATE_LOADED_LINKS = 0x4,  // accept link models only when loaded
};

class CICompositePlayer : public CIComposite {
 public:
  // Builds the model (model and scale receive a new handle and the scale;
  // either may be null). No assets for any race, sex and profession is fatal.
  CICompositePlayer(uint32_t creationFlags, unsigned resolution, uint32_t appearance,
                    const float* position, HModel* model, float* scale);
  ~CICompositePlayer() override;

  uint32_t GetItemClassFlags(unsigned slot) override;
  void OnItemSet(unsigned slot) override;
  void OnItemRefresh(unsigned slot) override;
  void RemoveItem(unsigned slot) override;
  bool Update() override;
  bool AcceptLinkModel(HModel model) override;
  unsigned GetProfession() override;

  // False when the profession, race or sex changed (a new composite is needed).
  bool SetAppearance(uint32_t appearance, float* scale);
  // Wears composite item id (from item data, costumes or the server).
  void SetItem(uint32_t id, uint32_t color, uint32_t flags, uint32_t material);
  // Empties the eight item components (slot items stay).
  void ClearItems();
  void SetVisibility(uint32_t baseSet, uint32_t baseClear, uint32_t itemSet, uint32_t itemClear);
  // Paints the team colour (id 0 none) and cape (null none) into the emblem texture.
  void SetTeamColor(uint32_t teamColorId, const CompositeTabard* tabard);
  void RemoveEmblem();
  void GetSummary(CompositeSummary* summary) const;

  // The item's model shown alone, drawn for the player's sex (none: sex 0).
  static HModel CreateItemModel(const CICompositePlayer* player, uint32_t item,
                                const float* position);
  // The geometry file of a composite item for the player's sex; 0 for none.
  static uint32_t GetCompositeGeometry(uint32_t id, const CICompositePlayer* player);
  // The scale of an appearance word's height for a sex and profession 0..10.
  static float ComputeScale(uint32_t appearance, unsigned sex, unsigned profession);

  // --- tests
  unsigned Race() const { return m_race; }
  unsigned Sex() const { return m_sex; }
  const CICompositeComponent& Base(unsigned c) const { return m_componentBase[c]; }
  const CICompositeComponent& Item(unsigned c) const { return m_componentItem[c]; }
  uint8_t ClassIndex(unsigned c) const { return m_componentClassIndex[c]; }
  uint32_t BaseVisible() const { return m_baseVisible; }
  uint32_t ItemVisible() const { return m_itemVisible; }
  uint32_t TextureDirty() const { return m_textureDirty; }
  uint32_t GeometryDirty() const { return m_geometryDirty; }
  uint32_t TexturePending() const { return m_texturePending; }
  // The geometry files of the last recomposition.
  const uint32_t* Geometries(unsigned* count) const {
    *count = m_geometryCount;
    return m_geometries;
  }

 private:
  struct Choices;
  void ChooseAppearance(Choices* out) const;
  void RebuildBase();
  void SetFaceAndHair(const Choices& choices, bool face, bool hair, uint32_t changed);
  void ChangeVisibility(uint32_t baseVisible, uint32_t itemVisible);
  void ClearItem(unsigned c);
  unsigned ComponentOfSlot(unsigned slot) const;
  bool FaceHidingHat() const;

  uint32_t m_appearance = 0;
  CICompositeComponent m_componentBase[COMPOSITE_PLAYER_COMPONENTS];
  uint32_t m_geometryFlags[COMPOSITE_PLAYER_GEOMETRIES] = {};
  uint8_t m_componentClassIndex[COMPOSITE_PLAYER_COMPONENTS] = {};
  CICompositeComponent m_componentItem[COMPOSITE_PLAYER_COMPONENTS];
  uint32_t m_geometryDirty = 0xFFFF;
  uint32_t m_textureDirty = 0xFFFF;
  uint32_t m_texturePending = 0;
  uint32_t m_baseVisible = 0xFFFF;
  uint32_t m_itemVisible = 0xFFFF;
  uint32_t m_creationFlags = 0;
  uint32_t m_profession = 0;
  uint32_t m_resolution = 0;
  uint32_t m_race = 0;
  uint32_t m_sex = 0;
  uint32_t m_geometries[COMPOSITE_PLAYER_GEOMETRIES] = {};
  unsigned m_geometryCount = 0;
};

// The constant tables the player composite reads (kept apart from the model
// headers, which name the blit count too): the component 0..7 of a composite
// class (8 none, also for classes past the table), the costume sets of a
// composite id (0 none) and the chapter of a profession 0..10.
unsigned CompositeComponentOfClass(unsigned compositeClass);
uint32_t CompositeCostumeBodySet(uint32_t id);
uint32_t CompositeCostumeHatSet(uint32_t id);
uint32_t CompositeProfessionChapter(unsigned profession);

// The controlled player's composite handle (the module's own), or null.
HComposite CompositeControlledPlayer();
// The controlled player's composite when it is a player composite, or null.
CICompositePlayer* CompositeControlledPlayerObject();
// The player composite of a handle (asserts that it is one).
CICompositePlayer* CompositePlayerFromHandle(HComposite composite);
