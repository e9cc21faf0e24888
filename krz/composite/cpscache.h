// The composite texture cache: one texture per composite texture file and
// resolution, with a half-size file standing in (and marked pending) until the
// full one arrives; and the shared skin texture of each monster class.
// Interactive thread only.
#pragma once

#include <cstdint>

struct HandleRec;
using HGrTexture = HandleRec*;

enum : uint32_t {
  COMPOSITE_CACHE_HALF = 0x1,        // the half-size variant (key bit 31)
  COMPOSITE_CACHE_SUBSTITUTE = 0x2,  // a stand-in may be built
};

// A new handle of the file's texture (the caller closes it); pending (may be
// null) receives 1 when it is a substitute built from the half-size file.
HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t flags, uint32_t* pending);
// Empties both tables, closing every cached texture.
void CompositeCacheClear();
// The monster-skin table: a new handle of the class's skin, or null; adding
// keeps its own reference (pending 0).
HGrTexture CompositeCacheFindMonsterSkin(uint32_t classId);
void CompositeCacheAddMonsterSkin(uint32_t classId, HGrTexture texture);
// Entries in the texture table (tests).
unsigned CompositeCacheCountForTest();
