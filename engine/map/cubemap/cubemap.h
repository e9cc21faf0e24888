// The map's environment cube textures (chunk kind 19): samples placed at points
// of the map, each a cube texture of the surroundings there. Drawing code asks
// for the sample nearest to a point, or for the map's global cube texture (the
// first sample, when its flag bit 0 marks it so).
//
// Payload: u32 "CUBE", u32 version 2, then sections in the Stripped form (a tag
// byte, no length) whatever the chunk's stage: tag 0 holds a u16 count and that
// many samples {u32 data size, floats x, y, z, u32 flags, data size bytes of a
// DDS cube map}; tag 255 ends. A sample whose data is no cube the device can
// store (not a DDS cube, or faces not square powers of two of at least 4) gets
// a white cube and a message; the load goes on.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"

struct HandleRec;
using HGrTextureCube = HandleRec*;

constexpr uint32_t CUBEMAP_SIGNATURE = 0x45425543;  // the bytes "CUBE"
constexpr uint32_t CUBEMAP_VERSION = 2;
// Sample flag: the map's global cube texture (read on the first sample only).
constexpr uint32_t CUBEMAP_FLAG_GLOBAL = 1;
// CubeMapGetGlobal's kind that asks for the global texture.
constexpr uint32_t CUBEMAP_KIND_GLOBAL = 1;
constexpr uint32_t CUBEMAP_DEFAULT_ARGB = 0xff808080u;
constexpr uint32_t CUBEMAP_FAILED_ARGB = 0xffffffffu;

struct CubeMapSample {
  Vec3 position;
  HGrTextureCube texture;
  uint32_t flags;
};

struct CCubeMaps {
  TArray<CubeMapSample> samples{12};
  // The grey cube of a set without samples, made on first need.
  HGrTextureCube defaultTexture = nullptr;
};

CCubeMaps* CubeMapCreate();
// Null when the payload is refused (signature, version, a truncated sample, a
// missing end tag). The dependency names are not used.
CCubeMaps* CubeMapLoad(unsigned bytes, const void* data, const wchar* fileNames);
// Releases every texture; ignores null.
void CubeMapDestroy(CCubeMaps* cubeMaps);
// The texture of the sample nearest to the point (the earlier on a tie), or
// the grey default without samples; no new reference.
HGrTextureCube CubeMapFindNearest(CCubeMaps* cubeMaps, const Vec3& point);
// For kind 1, a new reference to the first sample's texture when that sample
// is flagged global; otherwise (or without a set) null. The caller releases it.
HGrTextureCube CubeMapGetGlobal(CCubeMaps* cubeMaps, uint32_t kind);
