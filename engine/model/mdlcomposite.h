// Composite models: a player character assembled from equipment. The model
// has a private copy of a file's skeleton (and of its lineage) and a geometry
// of its own, combined from several geometry files (mdlcombine.h) each time
// the gear changes. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/model/mdlobject.h"

// A composite model of the skeleton file; its geometry starts empty, so it
// draws the placeholder until ModelSetCompositeGeometry. Flag 0x2 (no
// impostor) is forced. blitTextures: 6 handles or null (duplicated).
HModel ModelCreateComposite(const wchar* skelFileName, const float* position, uint32_t flags,
                            const HGrTexture* blitTextures);
// Replaces the model's geometry by the combination of the named files and
// rebuilds it; children stay linked at the keys the skeleton still has.
// results (optional, geomCount words): each file's geometry class flags, 0 for
// a file left out, written when the files were combined.
void ModelSetCompositeGeometry(HModel model, uint32_t geomCount, const wchar* const* geomFileNames,
                               uint32_t* results);
// Whether ModelSetCompositeGeometry may be called: the model was made by
// ModelCreateComposite and its skeleton file is meant for composing (file
// flag 0x1) or did not load. A file's skeleton is downloaded data: callers ask
// first.
bool ModelIsComposite(HModel model);
// The same with file ids.
void ModelSetCompositeGeometryIds(HModel model, uint32_t count, const uint32_t* fileIds,
                                  uint32_t* results);
