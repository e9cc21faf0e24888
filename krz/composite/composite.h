// Composite models (the character composer's data) used by the client's start
// and shutdown.
#pragma once

void CompositeInitialize();
void CompositeShutdown();
// The composite models' per-frame step (the agent view's render gathering).
void CompositeUpdate();

#include <cstdint>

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
