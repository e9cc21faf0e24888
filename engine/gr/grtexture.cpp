// The textures' callback slots, creation and per-frame and per-flush steps.
#include "engine/gr/grtexture.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grid.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexcube.h"
#include "engine/gr/grtexfilecache.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/img/imgblt.h"

namespace {

// Turns pixels or a bare size into 2-D texture objects and answers the driver's questions about
// textures by id. The creation functions assert their arguments, build a CIGrTexture2dData, fill
// it through StoreBits and wrap it in a handle object. The driver's callbacks go the other way:
// they resolve an id to its data, tell 2-D from cube textures by GetType, and copy or describe
// what is there, with a placeholder image where pixels are missing. The frame and flush functions
// just pass the call on.
CIGrTextureData* Resolve(uint32_t textureId) {
  return static_cast<CIGrTextureData*>(GrIdResolve(DDI_ID_TEXTURE, textureId));
}

// The cast from the base class is unchecked, so the assertion is what keeps a cube texture's id
// from being read as 2-D data.
CIGrTexture2dData* Resolve2d(uint32_t textureId) {
  CIGrTextureData* data = Resolve(textureId);
  ASSERTMSG(data->GetType() == DDI_TEXTURE_2D, "data.GetType() == DDI_TEXTURE_2D");
  return static_cast<CIGrTexture2dData*>(data);
}

// Shared by the two creations from pixels. A level count of 0 is refused here, while
// GrTextureCreateBlank accepts it and makes its own checks.
void CheckCreateArgs(void* const* bits, uint32_t format, ImgDims dims, unsigned levels) {
  ASSERTMSG(bits, "bits");
  ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
  ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
            "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
  ASSERTMSG(!GrTextureCheckDimsError(dims), "!CIGrTexture2dData::CheckDimsError(dims)");
  ASSERTMSG(levels, "levels");
}

CGrTextureRef* NewRef(CIGrTexture2dData* data) {
  return GrTextureRefCreate(data, !(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION));
}

HGrTexture NewHandle(CIGrTexture2dData* data) {
  ASSERT(PropIsInteractive());
  return GrTextureRefCreateHandle(NewRef(data));
}

}  // namespace

void GrTextureFrameBegin() { GrTextureModFrameBegin(); }
// Files step before the change queue, because a queued change has to wait until its textures are
// loaded.
void GrTextureFrameUpkeep() {
  GrTextureFileFrameStep();
  GrTextureModFrameStep();
}
void GrTextureCubeFrameUpkeep() { GrTextureCubeFileFrameStep(); }
void GrTextureFlushRegions() { GrTexture2dFlushRegions(); }

CGrTextureRef* IGrTextureCreate(void* const* bits, uint32_t format, ImgDims dims,
                                unsigned levels, uint32_t flags) {
  ASSERT(PropIsInteractive());
  CheckCreateArgs(bits, format, dims, levels);
  auto* data = new CIGrTexture2dData(flags);
  // Both level counts are the same here; the creations without pixels pass 0 as the first. The
  // last argument decides whether the caller's block is taken over.
  data->StoreBits(bits, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP);
  CGrTextureRef* ref = NewRef(data);
  // No handle holds the object on this path, so the caller gets a reference of its own and has to
  // give it back.
  ref->AddRef();
  return ref;
}

HGrTexture GrTextureCreate(void* const* bits, uint32_t format, ImgDims dims, unsigned levels,
                           uint32_t flags) {
  ASSERT(PropIsInteractive());
  CheckCreateArgs(bits, format, dims, levels);
  auto* data = new CIGrTexture2dData(flags);
  data->StoreBits(bits, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP);
  return NewHandle(data);
}

HGrTexture GrTextureCreateBlank(uint32_t format, ImgDims dims, unsigned levels, uint32_t flags) {
  ASSERT(PropIsInteractive());
  ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
  ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
            "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
  ASSERTMSG(!GrTextureCheckDimsError(dims), "!CIGrTexture2dData::CheckDimsError(dims)");
  // A given number of levels needs GR_TEXTURE_FORCE_MIP_LEVELS: a count of 1 without the flag
  // stops here, and 0 passes with or without it.
  ASSERTMSG(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS),
            "!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS)");
  // There is no block to take over, so the ownership flag is cleared whatever the caller gave;
  // modification is switched on so that the texture can be filled afterwards.
  auto* data = new CIGrTexture2dData((flags | GR_TEXTURE_ENABLE_MODIFICATION) &
                                     ~GR_TEXTURE_TRANSFER_OWNERSHIP);
  data->StoreBits(nullptr, format, dims, 0, levels, false);
  return NewHandle(data);
}

// The size needs only to be non-zero: the power-of-two check of the other creations isn't made, so
// 1920 x 1080 is accepted.
HGrTexture GrTextureCreateRenderTargetFormat(ImgDims dims, uint32_t format, bool variant) {
  ASSERT(PropIsInteractive());
  ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
  ASSERT(dims.x && dims.y);
  uint32_t flags = DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS |
                   GR_TEXTURE_SINGLE_LEVEL_HINT;
  if (variant) flags |= GR_TEXTURE_RT_VARIANT;
  auto* data = new CIGrTexture2dData(flags);
  data->StoreBits(nullptr, format, dims, 0, 1, false);
  return NewHandle(data);
}

HGrTexture GrTextureCreateRenderTarget(ImgDims dims, bool alpha) {
  return GrTextureCreateRenderTargetFormat(
      dims, alpha ? GR_FORMAT_ARGB8888 : GR_FORMAT_XRGB8888, false);
}

// Changes the existing data object in place, so the handle stays good and whatever shares this
// data gets the new size and format too.
void GrTextureSetRenderTargetSize(HGrTexture texture, ImgDims dims, uint32_t format) {
  CGrTextureRef* ref = GrTextureRefFromHandle(texture);
  ASSERT(ref->Data()->GetType() == DDI_TEXTURE_2D);
  auto* data = static_cast<CIGrTexture2dData*>(ref->Data());
  ASSERTMSG(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET,
            "data->GetFlags() & DDI_TEXTURE_RENDER_TARGET");
  ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
  data->m_dims = dims;
  data->m_format = format;
  // Comes after both fields are written, so that nothing it sets off can meet a mix of old and new
  // values.
  data->Invalidate();
}

// Slot 30: a texture the device now holds drops its pixels, which only a file
// texture can read again.
void IGrTextureReleaseBits(uint32_t textureId) {
  // A dead id is passed over quietly; the test has to come before Resolve, whose result is used at
  // once.
  if (!IGrTextureIsValid(textureId)) return;
  CIGrTextureData* data = Resolve(textureId);
  if (data->GetType() != DDI_TEXTURE_2D) return;
  auto* data2d = static_cast<CIGrTexture2dData*>(data);
  const uint32_t flags = data2d->GetFlags();
  // Blit sources and changeable textures keep their pixels, since later blits and changes read
  // them from memory.
  if (!(flags & DDI_TEXTURE_TRANSFER_DEVICE) ||
      (flags & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION)))
    return;
  // Only a loaded file texture can read its pixels again; one with queued
  // changes keeps them for those.
  if (!data2d->m_file || data2d->m_file->m_pending || !data2d->m_hasData ||
      data2d->m_modHead)
    return;
  // From here on m_bits can't be relied on; the 2-D blit callbacks call EnsureBits before they
  // look at it.
  data2d->DropBits();
}

void GrTextureBltLevel(const void* source, uint32_t sourceFormat, ImgDims dims, uint32_t level,
                       void* destBits, uint32_t destFormat, uint32_t destPitch,
                       const wchar* label) {
  // The caller's format and size are replaced along with the pointer, so callers without pixels
  // may pass 0 and an empty size. One 4 x 4 DXT1 image serves whatever level is asked for; the
  // level only sets the size copied.
  if (!source) {
    source = g_grTexturePlaceholder;
    sourceFormat = GR_FORMAT_DXT1;
    dims = ImgCalcLevelDims({4, 4}, level);
  }
  const size_t pitch = destPitch;
  unsigned passes = 1;
  // ImgBlt takes arrays with an entry per level, so the single level is wrapped in arrays of one.
  void* const dest[1] = {destBits};
  const void* const src[1] = {source};
  ImgBlt(dest, nullptr, destFormat, &pitch, src, nullptr, sourceFormat, nullptr, dims, 1, 0,
         &passes);
  if (passes > 1) GrImageReportSlowBlit(__FILE__, __LINE__, label, destFormat, sourceFormat, 0);
}

// Slot 31: one level into the driver's buffer; the placeholder where the
// texture has no pixels.
void DdiTextureBlt(uint32_t textureId, void* destBits, uint32_t destFormat, uint32_t destPitch,
                   uint32_t level) {
  CIGrTexture2dData* data = Resolve2d(textureId);
  data->EnsureBits();
  // A level past the chain gets the placeholder too: level 3 of a texture with 3 levels does.
  if (data->m_bits && level < data->m_levels)
    GrTextureBltLevel(data->m_bits[level], data->m_format, ImgCalcLevelDims(data->m_dims, level),
                      level, destBits, destFormat, destPitch, u"DdiTextureBlt()");
  else
    GrTextureBltLevel(nullptr, 0, {}, level, destBits, destFormat, destPitch, u"DdiTextureBlt()");
}

// Slot 32: a rectangle over the given levels; nothing for a dead id or a
// texture without pixels.
void DdiTextureBltRect(uint32_t textureId, void* const* destBits, uint32_t destFormat,
                       const uint32_t* destPoint, const uint32_t* destSize,
                       const uint32_t* destPitches, const uint32_t* sourceRect, uint32_t levels) {
  if (!IGrTextureIsValid(textureId)) return;
  CIGrTexture2dData* data = Resolve2d(textureId);
  ASSERTMSG(!(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET),
            "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
  data->EnsureBits();
  if (!data->m_bits) return;
  // The smallest of the three wins: 10 levels asked of a texture with 3 copies 3 and leaves the
  // other destinations untouched. MAX_LEVEL_COUNT keeps the loop inside the pitches array.
  levels = std::min({levels, data->m_levels, MAX_LEVEL_COUNT});
  size_t pitches[MAX_LEVEL_COUNT];
  for (uint32_t i = 0; i < levels; ++i) pitches[i] = destPitches[i];
  const ImgRect rect{sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]};
  unsigned passes = 1;
  ImgBltRect(destBits, nullptr, destFormat, {destPoint[0], destPoint[1]},
             {destSize[0], destSize[1]}, pitches, data->m_bits, nullptr, data->m_format, rect,
             data->m_dims, nullptr, levels, 0, &passes);
  if (passes > 1)
    GrImageReportSlowBlit(__FILE__, __LINE__, u"DdiTextureBlt()", destFormat, data->m_format, 0);
}

// Slot 33: one face level of a cube texture; the placeholder while it has no
// pixels.
void DdiTextureCubeBlt(uint32_t textureId, uint32_t face, void* destBits, uint32_t destFormat,
                       uint32_t destPitch, uint32_t level) {
  CIGrTextureData* data = Resolve(textureId);
  ASSERTMSG(data->GetType() == DDI_TEXTURE_CUBE, "data.GetType() == DDI_TEXTURE_CUBE");
  GrTextureCubeBltFace(static_cast<CIGrTextureCubeData*>(data), face, destBits, destFormat,
                       destPitch, level);
}

// Slot 34: the description; the driver builds its copy from it.
void IGrTextureGetInfo(uint32_t textureId, uint32_t* dims, uint32_t* levels, uint32_t* flags) {
  CIGrTextureData* data = Resolve(textureId);
  ImgDims d;
  unsigned l;
  if (data->GetType() == DDI_TEXTURE_CUBE) {
    static_cast<CIGrTextureCubeData*>(data)->GetDescription(&d, &l, flags);
  } else {
    auto* data2d = static_cast<CIGrTexture2dData*>(data);
    // Pending changes first, as far as they can run without waiting: a
    // texture still loading is described as its placeholder.
    GrTextureProcessModifications(data2d, false);
    data2d->GetDescription(&d, &l, flags);
    data2d->DriverRead();
  }
  dims[0] = d.x;
  dims[1] = d.y;
  *levels = l;
}

// Slot 35: the texture's own format, then XRGB 8888 for a format without
// alpha (else ARGB 8888), then ARGB 8888 when not yet given.
bool IGrTextureGetUploadFormat(uint32_t textureId, uint32_t n, uint32_t* format,
                               uint32_t* bitsPerPixel) {
  CIGrTextureData* data = Resolve(textureId);
  const uint32_t own = data->GetType() == DDI_TEXTURE_CUBE
                           ? static_cast<CIGrTextureCubeData*>(data)->GetFormat()
                           : static_cast<CIGrTexture2dData*>(data)->GetFormat();
  uint32_t list[3];
  unsigned count = 0;
  list[count++] = own;
  const uint32_t second =
      (ImgFmtClassify(own) & IMG_FMT_ALPHA) ? GR_FORMAT_ARGB8888 : GR_FORMAT_XRGB8888;
  // Added even when it equals the first entry: a texture in ARGB 8888 offers that format twice and
  // ends with a count of 2.
  list[count++] = second;
  if (own != GR_FORMAT_ARGB8888 && second != GR_FORMAT_ARGB8888)
    list[count++] = GR_FORMAT_ARGB8888;
  // Past the end of the list both outputs still get defined values, with GR_FORMATS standing for
  // no format.
  if (n >= count) {
    *format = GR_FORMATS;
    *bitsPerPixel = 0;
    return false;
  }
  *format = list[n];
  *bitsPerPixel = ImgFmtGetBitCount(list[n]);
  return true;
}

uint32_t IGrTextureGetType(uint32_t textureId) { return Resolve(textureId)->GetType(); }

// Asks the id manager alone and resolves nothing, so the callbacks can use it on an id whose
// texture is gone.
bool IGrTextureIsValid(uint32_t textureId) { return GrIdMgr(DDI_ID_TEXTURE).IsValid(textureId); }
