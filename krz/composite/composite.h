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
// Fills the summary; false when the composite has none.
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

// Character view services (least forms in krz_composite_least until the
// composite base builds them): the player composite's emblem, the guild cape
// with a team colour (0 none), and a team colour alone.
void CompositeRemoveEmblem(HComposite composite);
void CompositeSetTeamTabard(HComposite composite, uint32_t guild, uint32_t teamColor);
void CompositeSetTeamColor(HComposite composite, uint32_t teamColor);

// --- Item pictures (icons, unlock panels, tool tips)
// The picture of a model file's model or of a composite item, coloured like
// the item through the model's colour mask. Each answers a new texture the
// caller closes: the picture at its own size, a coloured picture at 64 x 64,
// the fallback picture when the model has none, a white 4 x 4 when a
// composite has no geometry for the controlled player.
struct HandleRec;
using HGrTexture = HandleRec*;
// The item's picture with its file id, flags, colour and material.
HGrTexture CompositeLoadItemUiTexture(uint32_t itemId);
// A model file (or composite id, with the composite item flag) uncoloured.
HGrTexture CompositeLoadUiTextureFlags(uint32_t fileId, uint32_t itemFlags);
// The same with a dye colour and material.
HGrTexture CompositeLoadUiTextureColored(uint32_t fileId, uint32_t itemFlags, uint16_t color,
                                         uint8_t material);
// A model file's picture uncoloured.
HGrTexture CompositeLoadUiTextureFile(uint32_t fileId);
// The picture (stream 1) and mask (stream 12) of a model file path, unpacking
// them from the model file on first use; for an ordinary path the picture of
// its chunk 4003 (a picture that does not decode gives a 4 x 4 placeholder).
// Either out may be null; each receives null when there is none.
void LoadUiImpostor(const char16_t* path, HGrTexture* picture, uint32_t pictureFlags,
                    HGrTexture* mask, uint32_t maskFlags);
