// 2-D texture data: pixels in one of the image library's formats with a chain
// of mip levels, kept in memory and copied into the driver's own texture when
// the driver asks through the callback slots. A change invalidates the
// driver's copy (release notice) or, when small, widens a dirty rectangle that
// the next flush hands to the devices as a region update.
#pragma once

#include <cstdint>

#include "engine/gr/grtexref.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"

// Texture flags (GR_TEXTURE_ENABLE_MODIFICATION is in grtexref.h).
enum : uint32_t {
  GR_TEXTURE_TRANSFER_OWNERSHIP = 0x1,  // the caller hands its block over; never stored
  GR_TEXTURE_BLIT_SOURCE = 0x2,         // keeps its pixels to serve as a blit source
  GR_TEXTURE_CURSOR = 0x4,              // a hardware cursor: 32 x 32
  GR_TEXTURE_SINGLE_LEVEL_HINT = 0x10,  // set whenever 0x20 is
  GR_TEXTURE_SINGLE_LEVEL = 0x20,       // one level, no mip chain
  GR_TEXTURE_FORCE_MIP_LEVELS = 0x100,  // the given level count is kept
  GR_TEXTURE_RT_VARIANT = 0x200,        // passed through to the driver
  DDI_TEXTURE_RENDER_TARGET = 0x10000,  // no pixels in memory
  DDI_TEXTURE_TRANSFER_DEVICE = 0x20000,  // pixels dropped once the device has them
};
constexpr uint32_t DDI_TEXTURE_2D = GR_TEXTURE_TYPE_2D;
constexpr uint32_t DDI_TEXTURE_CUBE = GR_TEXTURE_TYPE_CUBE;
constexpr uint32_t GR_CURSOR_SIDE = 32;

// Normalises creation flags: transfer never stored; a render target or cursor
// is single-level; single-level adds 0x10; modification adds blit source.
uint32_t GrTextureNormaliseFlags(uint32_t flags);

struct CGrTextureMod;

class CIGrTexture2dData final : public CIGrTextureData {
 public:
  explicit CIGrTexture2dData(uint32_t flags);
  ~CIGrTexture2dData() override;

  // CIGrTextureData.
  void RegisterOwner(CGrTextureRef* owner, bool readOnly) override;
  void UnregisterOwner(CGrTextureRef* owner) override;
  // A copy with the given flags; queued as a modification while this
  // texture is not ready or has modifications pending.
  CIGrTextureData* Clone(uint32_t flags) override;
  // Finishes: the file load now, then every pending modification.
  void Prepare() override;
  uint32_t GetFlags() const override { return m_flags; }
  uint32_t GetType() const override { return DDI_TEXTURE_2D; }
  bool IsReady() const override { return m_ready && !m_modHead; }
  bool HasSingleOwner() const override { return m_ownerCount == 1; }

  // Drops the pixels of a texture the device holds (slot 30); they are read
  // from the file again when needed.
  void DropBits();
  // Reads dropped pixels again. A file that is gone or no longer matches
  // leaves the texture without data (the placeholder).
  void EnsureBits();
  // Description as the driver sees it: a texture without pixels that is not a
  // render target is one 4 x 4 DXT1 level (the placeholder).
  void GetDescription(ImgDims* dims, unsigned* levels, uint32_t* flags) const;
  uint32_t GetFormat() const;
  bool IsRenderTarget() const { return m_flags & DDI_TEXTURE_RENDER_TARGET; }
  // A shared file entry's data take a new creation's (normalised) flags: a
  // texture that now needs its pixels in memory reads its file again and is
  // no longer handed to the device.
  void TakeFlags(uint32_t normalised);
  // About to be changed in place (the caller holds the one owner): a texture
  // from a file leaves the file cache, so a later creation reads the file.
  void ChangeInPlace();

  // Stores pixels (creation, file load): see grtex2d.cpp.
  void StoreBits(void* const* bits, uint32_t format, ImgDims dims, unsigned givenLevels,
                 unsigned wantedLevels, bool transfer);
  // The file's pixels again after DropBits (a transferred image block).
  void RestoreBits(void** bits, uint32_t format, ImgDims dims, unsigned givenLevels);
  // The failed-load state: the placeholder, no data.
  void SetPlaceholder();
  // Invalidation of the driver's copy, once per change.
  void Invalidate();
  // A small change: widens the dirty rectangle (level-0 texels).
  void AddDirtyRect(const ImgRect& rect);
  // The driver has (re)built its copy from the description.
  void DriverRead() { m_invalidated = false; }

  void** m_bits = nullptr;
  ImgDims m_dims{0, 0};
  uint32_t m_format = GR_FORMATS;
  unsigned m_levels = 0;
  uint32_t m_flags;
  bool m_ready = false;
  bool m_hasData = true;
  bool m_dropped = false;  // pixels handed to the device, to be read again
  ImgRect m_dirty{0, 0, 0, 0};
  bool m_dirtyListed = false;
  bool m_invalidated = false;
  int m_ownerCount = 0;
  CGrTextureRef* m_readOnlyTexture = nullptr;
  // The modifications that concern it, in the order asked (grtexmod.cpp).
  CGrTextureMod* m_modHead = nullptr;
  CGrTextureMod* m_modTail = nullptr;
  bool m_modListed = false;

 private:
  // Fills m_bits (none yet) with levels of the given block: taken over when
  // transfer allows, else copied (a transferred block is then freed); the
  // levels the block lacks are generated.
  void FillBits(void* const* bits, uint32_t format, ImgDims dims, unsigned givenLevels,
                unsigned levels, bool transfer);
};

// The placeholder's one DXT1 block: transparent black.
extern const uint8_t g_grTexturePlaceholder[8];
// Copies one level of a driver upload: `source` in `sourceFormat` with the
// level's `dims`, or the placeholder's level `level` when `source` is null.
// `label` names the caller when the conversion takes the slow path.
void GrTextureBltLevel(const void* source, uint32_t sourceFormat, ImgDims dims, uint32_t level,
                       void* destBits, uint32_t destFormat, uint32_t destPitch,
                       const wchar* label);
// The file cache (grtexfile.cpp). A blocking or non-blocking poll of the
// entry's file load; the end of its data removes the entry.
void GrTextureFilePoll(struct CGrTextureFileEntry* entry, bool blocking);
// Reads the entry's file again for its data's RestoreBits; false when it
// cannot be opened.
bool GrTextureFileReread(struct CGrTextureFileEntry* entry);
// The entry leaves the cache table; its load goes on.
void GrTextureFileUncache(struct CGrTextureFileEntry* entry);
void GrTextureFileEntryDestroy(struct CGrTextureFileEntry* entry);
// The per-frame load step.
void GrTextureFileFrameStep();
// A texture from an image file (a path or an archive file-id path), shared by
// name and key (0 with GR_TEXTURE_SINGLE_LEVEL, else 1) and loaded a bounded
// amount per frame.
HGrTexture GrTextureCreateFromFile(const wchar* filename, uint32_t flags);
// Pending file loads, for tests and diagnostics.
unsigned GrTextureFilePendingCount();

// The modification queue (grtexmod.cpp). Applies the texture's queue in
// order, within the frame's budget unless blocking; a blocking call first
// finishes the other texture of a blit or copy.
void GrTextureProcessModifications(CIGrTexture2dData* data, bool blocking);
// Unlinks and frees the texture's queued modifications (at its end).
void GrTextureFreeModifications(CIGrTexture2dData* data);
// Queues or makes at once the copy of source into target (a new texture).
void GrTextureQueueCopy(CIGrTexture2dData* target, CIGrTexture2dData* source);
// Copies source's pixels into target, which has none yet.
void GrTextureCopyData(CIGrTexture2dData* target, CIGrTexture2dData* source);
// A new budget for the frame, and the per-frame walk over the textures with
// pending modifications.
void GrTextureModFrameBegin();
void GrTextureModFrameStep();
// Work units spent this frame, and textures with pending modifications.
unsigned GrTextureModGetUnits();
unsigned GrTextureModPendingCount();

// Live 2-D texture data ("s_textureCount").
uint32_t GrTexture2dGetLiveCount();
// The flush's step: each dirty rectangle goes to the id module's region notice.
void GrTexture2dFlushRegions();
// Whether the dims suit a texture from bits: both sides at least 4 and powers
// of two. 0 when they do, else a reason (1 too small, 2 not a power of two).
int GrTextureCheckDimsError(ImgDims dims);
// Whether cube faces of these dims can be stored: square, a power of two and
// at least 4. The driver makes a cube by edge length alone, so a caller holding
// downloaded cube data checks first and takes its own fallback.
bool GrTextureCubeCheckDims(ImgDims dims);
