// Composite models: every character, monster, weapon and shield is composed
// of parts the composite data file names. Interactive thread only.
#pragma once

#include <cstdint>

// Loads the composite data file; false when it is missing or corrupt (logged;
// a corrupt file is deleted so the next start fetches it again).
bool CompositeInitialize();
void CompositeShutdown();
// The composite models' per-frame step (the agent view's render gathering).
void CompositeUpdate();

// A composite object (a character's model made of parts), handed out as a
// handle with the access key "comp".
struct HandleRec;
using HComposite = HandleRec*;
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
// composite base builds them): the NPC geometry of the agent's class, the
// player composite's emblem, the guild cape with a team colour (0 none), and
// a team colour alone.
void CompositeBuildNpcGeometry(HComposite composite, uint32_t agent);
void CompositeRemoveEmblem(HComposite composite);
void CompositeSetTeamTabard(HComposite composite, uint32_t guild, uint32_t teamColor);
void CompositeSetTeamColor(HComposite composite, uint32_t teamColor);
