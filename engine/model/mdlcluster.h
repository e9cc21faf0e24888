// Cluster models: ground cover that the zones batch themselves. Of each model
// file only its one geoset, its one texture (shared between files naming the
// same texture in the same folder) and two flags are taken; the model data is
// loaded through the data cache and released again. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/model/mdldata.h"

struct HandleRec;

// Cluster flags of a file.
enum : uint32_t {
  MDL_CLUSTER_FLAG_CLASS = 0x1,      // the geometry has internal flag 0x20
  MDL_CLUSTER_FLAG_TEXCOORDS = 0x2,  // the geoset's vertex format has texture set bits 8 or 9
};

// Opens every file first, then loads each opened file's geometry and takes an
// instance of it; geometries[i] is null for a file that did not open or whose
// geometry has no submodel.
void ModelLoadClusterGeometries(uint32_t fileCount, const wchar* const* fileNames, CModelGeometry** geometries);
// Per file: a new handle of its geoset (untouched for a model that does not
// qualify, null when it did not load), its texture index, its cluster flags;
// the unique textures (slots from the count on cleared) and their count.
void ModelGetClusterInfo(uint32_t fileCount, const wchar* const* fileNames, HandleRec** geosets,
                         uint32_t* textureCount, uint32_t* textureIndices, HandleRec** textures,
                         uint32_t* clusterFlags);
