// Composite models: every character, monster, weapon and shield is composed
// of parts the composite data file names. Interactive thread only.
#pragma once

#include <cstdint>

// Loads the composite data file; false when it is missing or corrupt (logged;
// a corrupt file is deleted so the next start fetches it again).
bool CompositeInitialize();
// Empties the texture cache and drops the controlled player's composite.
void CompositeShutdown();
// The per-frame update: rebuilds what changed on every composite with pending
// work (the agent view's render gathering and the pregame scenes call it).
void CompositeUpdate();

// A composite object (a character's model made of parts), handed out as a
// handle with the access key "comp". A player composite's handle is also a
// composite handle.
struct HandleRec;
using HComposite = HandleRec*;
using HCompositePlayer = HandleRec*;
using HModel = HandleRec*;

// A monster drawn from a model file, with the geometry file when not 0. model
// (may be null) receives a new handle of the main model, scale 1.
HComposite CompositeCreateMonster(uint32_t modelFileId, uint32_t geometryFileId,
                                  const float* position, HModel* model, float* scale);
// A monster drawn as the agent's character class says (model, skin, hue,
// composite geometry, scale from the agent's look word).
HComposite CompositeCreateMonsterForAgent(uint32_t agent, uint32_t classId, const float* position,
                                          HModel* model, float* scale);
// The composite of the character the player controls (null for none): the
// module keeps a handle of its own.
void CompositeSetControlledPlayer(HComposite composite);
// Equips (item ≠ 0) or unequips an equipment slot 0..8; colour override 0
// for none. An item the item client does not know counts as none.
void CompositeSetSlotItem(HComposite composite, unsigned slot, uint32_t item,
                          uint16_t colorOverride);
// Gives the main model the geometry of the agent's class composite ids (at
// most 8) when its class is a composite class.
void CompositeBuildNpcGeometry(HComposite composite, uint32_t agent);
// A new handle of the main model.
HModel CompositeGetModel(HComposite composite);
// A new handle of the link model showing the equipment slot's item, or null.
HModel CompositeGetSlotLinkModel(HComposite composite, unsigned equipSlot);
uint32_t CompositeGetSlotItemId(HComposite composite, unsigned slot);
// The geometry flags of the slot's link model; 0 without one.
uint32_t CompositeGetItemClassFlags(HComposite composite, unsigned equipSlot);
// The 68-byte summary of a composite.
struct CompositeSummary {
  uint32_t words[17];
};
static_assert(sizeof(CompositeSummary) == 68);
// Fills the summary (none = controlled player); without any composite the
// summary is zeroed and false.
bool CompositeGetSummary(HComposite composite, CompositeSummary* summary);

template <class T>
class TArray;
// An item's data changed: every composite holding it refreshes that slot.
void CompositeItemDataChanged(uint32_t item);
// Appends the content file ids the listed composites need to files. The ids
// come from the server: an unknown id adds no files.
void CompositeGetManifestFiles(unsigned count, const uint32_t* ids, TArray<uint32_t>* files);
// Appends every file of every composite but the development ones, the
// half-size copy (F + 1) in place of each texture file F.
void CompositeGetAllManifestFiles(TArray<uint32_t>* files);

// The class (composite type) of a composite id; 20 for 0 and for ids beyond
// the entries (ids come from servers).
uint32_t CompositeGetClass(uint32_t id);
// Whether the id is an item (class 14 and up); false for unknown ids.
bool CompositeIsItem(uint32_t id);
// Whether the entry's class and profession are the given ones.
bool CompositeIsItemFor(uint32_t id, unsigned profession, unsigned compositeClass);
// The ids listed for (type, race, profession) (see CompositeDataGetList).
const uint16_t* CompositeGetList(unsigned type, unsigned race, unsigned profession,
                                 unsigned* count);

// --- Player composites (a player composite's handle is also a composite
// handle; the operations marked "none = controlled player" use the controlled
// player's composite when given no handle, and do nothing without either).
struct CompositeTabard;
// A player composite from a packed appearance word (creation flags: 1 the
// alternative skeleton, 2 full detail, 4 link models only when loaded;
// resolution 0 full, 1 half). model (may be null) receives a new handle of
// the main model, scale the height scale. Values of the word out of range
// count as race and profession 0 (logged); a race, sex or profession without
// assets is substituted by the next one that has them ("Substituting").
HCompositePlayer CompositeCreatePlayer(uint32_t creationFlags, unsigned resolution,
                                       uint32_t appearance, const float* position, HModel* model,
                                       float* scale);
// Wears composite item id ≠ 0 with a colour; material ≠ 0 marks the colour
// dye-based (none = controlled player).
void CompositeSetItem(HCompositePlayer composite, uint32_t id, uint32_t color, uint32_t material);
// Empties the worn composite items (slot items stay; none = controlled player).
void CompositeClearItems(HCompositePlayer composite);
// A new appearance word; false when the profession, race or sex changed (a
// new composite is needed). scale receives the height scale (none =
// controlled player).
bool CompositeSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale);
// Shows and hides bare parts and items by component bit.
void CompositeSetVisibility(HCompositePlayer composite, uint32_t baseSet, uint32_t baseClear,
                            uint32_t itemSet, uint32_t itemClear);
// The team colour id ≠ 0 on the player's emblem and tint.
void CompositeSetTeamColor(HComposite composite, uint32_t teamColor);
// The guild cape with a team colour id (0 none).
void CompositeSetTeamTabard(HComposite composite, const CompositeTabard* tabard,
                            uint32_t teamColor);
void CompositeRemoveEmblem(HComposite composite);
// The geometry file of a composite item for the controlled player's sex; 0
// (logged) for an id that is no item or has no geometry.
uint32_t CompositeGetItemGeometry(uint32_t id);
// The model of a composite item shown alone (item ≠ 0); null for an item
// that is not a composite or that the item client does not know.
HModel CompositeCreateItemModel(uint32_t item, const float* position);

// --- Item pictures (icons, unlock panels, tool tips)
// The picture of a model file's model or of a composite item, coloured like
// the item through the model's colour mask. Each answers a new texture the
// caller closes: the picture at its own size, a coloured picture at 64 x 64,
// the fallback picture when the model has none, a white 4 x 4 when a
// composite has no geometry for the controlled player.
struct HandleRec;
using HGrTexture = HandleRec*;
// When waitFile is given it gets the model file whose absence made the picture
// the fallback (the file not downloaded yet: its picture comes once the file
// is in the archive), else 0.
// The item's picture with its file id, flags, colour and material.
HGrTexture CompositeLoadItemUiTexture(uint32_t itemId, uint32_t* waitFile = nullptr);
// A model file (or composite id, with the composite item flag) uncoloured.
HGrTexture CompositeLoadUiTextureFlags(uint32_t fileId, uint32_t itemFlags,
                                       uint32_t* waitFile = nullptr);
// The same with a dye colour and material.
HGrTexture CompositeLoadUiTextureColored(uint32_t fileId, uint32_t itemFlags, uint16_t color,
                                         uint8_t material, uint32_t* waitFile = nullptr);
// A model file's picture uncoloured.
HGrTexture CompositeLoadUiTextureFile(uint32_t fileId);
// The picture (stream 1) and mask (stream 12) of a model file path, unpacking
// them from the model file on first use; for an ordinary path the picture of
// its chunk 4003 (a picture that does not decode gives a 4 x 4 placeholder).
// Either out may be null; each receives null when there is none.
void LoadUiImpostor(const char16_t* path, HGrTexture* picture, uint32_t pictureFlags,
                    HGrTexture* mask, uint32_t maskFlags);
