// Cube textures: six square faces with a mip chain, for environment
// reflections. They share the handle tag and the driver id type of 2-D
// textures but never change: the data have one owner, their read-only handle
// object. Files (DDS cube maps) are cached by name and key and loaded a
// bounded amount per frame, like 2-D textures, with their own cache, pending
// list and frame counter.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/img/imgfmt.h"

using HGrTextureCube = HandleRec*;

class CIGrTextureCubeData final : public CIGrTextureData {
 public:
  explicit CIGrTextureCubeData(uint32_t flags);
  ~CIGrTextureCubeData() override;

  // CIGrTextureData.
  void RegisterOwner(CGrTextureRef* owner, bool readOnly) override;
  void UnregisterOwner(CGrTextureRef* owner) override;
  CIGrTextureData* Clone(uint32_t flags) override;
  void Prepare() override {}
  uint32_t GetFlags() const override { return m_flags; }
  uint32_t GetType() const override { return GR_TEXTURE_TYPE_CUBE; }
  bool IsReady() const override { return m_ready; }
  bool HasSingleOwner() const override { return m_ownerCount == 1; }

  // The description as the driver sees it; waits for a file being read. A
  // cube without pixels is 4 x 4 with one level in DXT1.
  void GetDescription(ImgDims* dims, unsigned* levels, uint32_t* flags);
  uint32_t GetFormat() const;
  // Stores a cube block (see grtexcube.cpp); false when a transferred block
  // was refused (copied and freed instead).
  bool StoreBits(void* const* bits, uint32_t format, ImgDims dims, unsigned givenLevels,
                 unsigned wantedLevels, bool transfer);
  // The failed-load state: six transparent 4 x 4 DXT1 faces.
  void SetPlaceholder();
  void Invalidate();

  void** m_bits = nullptr;  // cube block: face f's level table at ((void***)m_bits)[f]
  ImgDims m_dims{0, 0};
  uint32_t m_flags;
  uint32_t m_format = GR_FORMATS;
  unsigned m_levels = 0;
  int m_ownerCount = 0;
  CGrTextureRef* m_readOnlyTexture = nullptr;
  bool m_ready = false;
  bool m_invalidated = false;
  bool m_hasData = true;
};

// From a cube block of the format (both sides at least 4, powers of two and
// equal; not paletted, not changeable).
HGrTextureCube GrTextureCubeCreate(void* const* bits, uint32_t format, ImgDims dims,
                                   unsigned levels, uint32_t flags);
// From a DDS cube map file (a path or an archive file-id path), shared by name
// and key (0 with GR_TEXTURE_SINGLE_LEVEL, else 1).
HGrTextureCube GrTextureCubeCreateFromFile(const wchar* filename, uint32_t flags);
// The per-frame load step.
void GrTextureCubeFileFrameStep();
unsigned GrTextureCubeFilePendingCount();
// Live cube texture data ("s_textureCubeCount").
uint32_t GrTextureCubeGetLiveCount();
// Slot 33: one face level into the driver's buffer.
void GrTextureCubeBltFace(CIGrTextureCubeData* data, uint32_t face, void* destBits,
                          uint32_t destFormat, uint32_t destPitch, uint32_t level);
