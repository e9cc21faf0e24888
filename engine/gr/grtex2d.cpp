/*
 * Keeps the memory copy of a 2D texture's pixels and reports when the device's copy is out of
 * date. New pixels enter through StoreBits and reread ones through RestoreBits; both hand them to
 * FillBits, while SetPlaceholder covers textures without data. Invalidate asks for a whole
 * rebuild, whereas AddDirtyRect collects a region in a shared list that GrTexture2dFlushRegions
 * reports and empties.
 */
#include "engine/gr/grtex2d.h"

#include <algorithm>

#include "base/os/exe/mem.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "engine/gr/grid.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"

const uint8_t g_grTexturePlaceholder[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace {

uint32_t s_textureCount = 0;
// Textures with a pending dirty rectangle, in the order they were changed.
TArray<CIGrTexture2dData*> s_dirtyList{64};

void Unlist(CIGrTexture2dData* data) {
  if (!data->m_dirtyListed) return;
  for (unsigned i = 0; i < s_dirtyList.Count(); ++i)
    if (s_dirtyList[i] == data) {
      s_dirtyList.RemoveAt(i);
      break;
    }
  data->m_dirtyListed = false;
}

}  // namespace

uint32_t GrTextureNormaliseFlags(uint32_t flags) {
  flags &= ~GR_TEXTURE_TRANSFER_OWNERSHIP;
  // The order matters: a cursor or render target first gains the single-level flag, which then
  // brings in its hint.
  if (flags & (DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_CURSOR)) flags |= GR_TEXTURE_SINGLE_LEVEL;
  if (flags & GR_TEXTURE_SINGLE_LEVEL) flags |= GR_TEXTURE_SINGLE_LEVEL_HINT;
  if (flags & GR_TEXTURE_ENABLE_MODIFICATION) flags |= GR_TEXTURE_BLIT_SOURCE;
  return flags;
}

int GrTextureCheckDimsError(ImgDims dims) {
  // Size is tested before shape: 2 x 6 gives 1, 6 x 8 gives 2 and 4 x 256 gives 0.
  if (dims.x < 4 || dims.y < 4) return 1;
  if (!MathIsPow2(dims.x) || !MathIsPow2(dims.y)) return 2;
  return 0;
}

bool GrTextureCubeCheckDims(ImgDims dims) {
  return dims.x == dims.y && !GrTextureCheckDimsError(dims);
}

uint32_t GrTexture2dGetLiveCount() { return s_textureCount; }

void GrTexture2dFlushRegions() {
  for (unsigned i = 0; i < s_dirtyList.Count(); ++i) {
    CIGrTexture2dData* data = s_dirtyList[i];
    const uint32_t rect[4] = {data->m_dirty.x0, data->m_dirty.y0, data->m_dirty.x1,
                              data->m_dirty.y1};
    // Cleared so that the next AddDirtyRect starts a new rectangle instead of growing the one sent
    // here.
    data->m_dirtyListed = false;
    GrIdRecords().RegionNotice(data->GetId(), rect);
  }
  s_dirtyList.Cut(0);
}

CIGrTexture2dData::CIGrTexture2dData(uint32_t flags) : m_flags(GrTextureNormaliseFlags(flags)) {
  ++s_textureCount;
}

CIGrTexture2dData::~CIGrTexture2dData() {
  GrTextureFreeModifications(this);
  // The dirty list holds plain pointers, so a texture must leave it before it dies.
  Unlist(this);
  if (m_file) GrTextureFileEntryDestroy(m_file);
  if (m_bits) MemFree(m_bits);
  ASSERTMSG(s_textureCount, "s_textureCount");
  --s_textureCount;
}

void CIGrTexture2dData::RegisterOwner(CGrTextureRef* owner, bool readOnly) {
  ASSERTMSG(!m_ownerCount || (m_flags & GR_TEXTURE_ENABLE_MODIFICATION), "!m_ownerCount");
  if (readOnly) {
    ASSERTMSG(!m_readOnlyTexture, "!m_readOnlyTexture");
    m_readOnlyTexture = owner;
  }
  ++m_ownerCount;
}

void CIGrTexture2dData::UnregisterOwner(CGrTextureRef* owner) {
  ASSERT(m_ownerCount > 0);
  if (m_readOnlyTexture == owner) m_readOnlyTexture = nullptr;
  --m_ownerCount;
}

CIGrTextureData* CIGrTexture2dData::Clone(uint32_t flags) {
  auto* copy = new CIGrTexture2dData(flags);
  copy->AddRef();
  GrTextureQueueCopy(copy, this);
  return copy;
}

void CIGrTexture2dData::Prepare() {
  if (m_file) GrTextureFilePoll(m_file, true);
  GrTextureProcessModifications(this, true);
}

// Frees the memory copy of a texture whose file can supply it again. m_dropped keeps the real size
// and format in the descriptions until EnsureBits rereads the file.
void CIGrTexture2dData::DropBits() {
  ASSERT(m_flags & DDI_TEXTURE_TRANSFER_DEVICE);
  ASSERT(!(m_flags & GR_TEXTURE_BLIT_SOURCE));
  ASSERT(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION));
  ASSERTMSG(m_file, "m_file");
  if (!m_bits) return;
  MemFree(m_bits);
  m_bits = nullptr;
  m_dropped = true;
}

void CIGrTexture2dData::EnsureBits() {
  if (!m_dropped) return;
  m_dropped = false;
  if (!m_file || !GrTextureFileReread(m_file)) {
    // The file is gone: the placeholder from now on.
    m_hasData = false;
    Invalidate();
  }
}

void CIGrTexture2dData::TakeFlags(uint32_t normalised) {
  uint32_t merged = m_flags | normalised;
  // A blit source or modifiable texture must keep its bits in memory, so either flag removes the
  // transfer flag, and bits dropped earlier are reread below.
  if (merged & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))
    merged &= ~DDI_TEXTURE_TRANSFER_DEVICE;
  m_flags = merged;
  if (!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE)) EnsureBits();
}

void CIGrTexture2dData::ChangeInPlace() {
  ASSERT(m_ownerCount == 1);
  if (m_file) GrTextureFileUncache(m_file);
}

void CIGrTexture2dData::GetDescription(ImgDims* dims, unsigned* levels, uint32_t* flags) const {
  // Without bits a texture reports the placeholder's shape, unless the bits were only dropped or
  // it is a render target, which never holds any. GetFormat must use the same test, or size and
  // format would disagree.
  if (!m_bits && !m_dropped && !IsRenderTarget()) {
    *dims = {4, 4};
    *levels = 1;
  } else {
    *dims = m_dims;
    *levels = m_levels;
  }
  *flags = m_flags;
}

uint32_t CIGrTexture2dData::GetFormat() const {
  return (!m_bits && !m_dropped && !IsRenderTarget()) ? GR_FORMAT_DXT1 : m_format;
}

// Bits handed over with transfer are consumed on every path: kept as m_bits when valid for the
// wanted levels, otherwise copied and then freed, or just freed for a render target. With
// givenLevels 1 and levels 5, one level is copied and the other four are generated.
void CIGrTexture2dData::FillBits(void* const* bits, uint32_t format, ImgDims dims,
                                 unsigned givenLevels, unsigned levels, bool transfer) {
  ASSERTMSG(!m_bits, "!m_bits");
  const bool takeOver = transfer && bits && !IsRenderTarget() &&
                        ImgMemIsValid(bits, format, dims, levels, false);
  if (takeOver) {
    m_bits = const_cast<void**>(bits);
  } else if (!IsRenderTarget() && bits) {
    m_bits = ImgMemAlloc(format, dims, levels, nullptr);
    ImgBlt(m_bits, nullptr, format, nullptr, bits, nullptr, format, nullptr, dims,
           std::min(levels, givenLevels), 0, nullptr);
  }
  if (transfer && bits && !takeOver) MemFree(const_cast<void**>(bits));
  if (m_bits && givenLevels < levels)
    ImgMipGenerate(m_bits, format, dims, nullptr, givenLevels, levels);
}

void CIGrTexture2dData::StoreBits(void* const* bits, uint32_t format, ImgDims dims,
                                  unsigned givenLevels, unsigned wantedLevels, bool transfer) {
  ASSERTMSG(!m_bits, "!m_bits");
  if ((m_flags & GR_TEXTURE_CURSOR) && (dims.x != GR_CURSOR_SIDE || dims.y != GR_CURSOR_SIDE)) {
    LogMsgA(2, "Cursor dimensions must be %ux%u", GR_CURSOR_SIDE, GR_CURSOR_SIDE);
    if (transfer && bits) MemFree(const_cast<void**>(bits));
    SetPlaceholder();
    return;
  }
  unsigned levels;
  // A forced level count wins over the single-level flag; without the force flag wantedLevels is
  // ignored. The limit below cuts a request for too many levels to what the size allows.
  if (wantedLevels && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS))
    levels = wantedLevels;
  else if (m_flags & GR_TEXTURE_SINGLE_LEVEL)
    levels = 1;
  else
    levels = ImgCalcLevelCount(dims);
  levels = std::min(levels, ImgCalcLevelCount(dims));
  m_format = format;
  m_dims = dims;
  m_levels = levels;
  FillBits(bits, format, dims, givenLevels, levels, transfer);
  m_hasData = true;
  m_ready = true;
  // Comes before the queued changes, so a rectangle added while they run is skipped: the whole
  // copy is due for rebuilding anyway.
  Invalidate();
  GrTextureProcessModifications(this, false);
}

void CIGrTexture2dData::RestoreBits(void** bits, uint32_t format, ImgDims dims,
                                    unsigned givenLevels) {
  if (format != m_format || dims != m_dims) {
    // The file changed under the device's copy: its description no longer
    // holds, so the copy is rebuilt from the placeholder.
    GrImageFree(bits);
    m_hasData = false;
    Invalidate();
    return;
  }
  FillBits(bits, format, dims, givenLevels, m_levels, true);
}

void CIGrTexture2dData::SetPlaceholder() {
  if (m_bits) MemFree(m_bits);
  m_bits = nullptr;
  m_format = GR_FORMAT_DXT1;
  m_dims = {4, 4};
  m_levels = 1;
  m_hasData = false;
  m_dropped = false;
  m_ready = true;
  Invalidate();
  // Queued changes find no data and go.
  GrTextureProcessModifications(this, false);
}

void CIGrTexture2dData::Invalidate() {
  // While the flag is set a release notice has already gone out, so repeated calls send no second
  // one.
  if (m_invalidated) return;
  Unlist(this);
  m_invalidated = true;
  GrIdRecords().ReleaseNotice(DDI_ID_TEXTURE, GetId());
}

void CIGrTexture2dData::AddDirtyRect(const ImgRect& rect) {
  // A copy about to be rebuilt whole needs no region.
  if (m_invalidated) return;
  if (!m_dirtyListed) {
    m_dirty = rect;
    m_dirtyListed = true;
    s_dirtyList.Push(this);
    return;
  }
  // Grows one enclosing box, so a texture is listed once however often it changes: (0, 0)-(4, 4)
  // and (8, 8)-(12, 16) become (0, 0)-(12, 16), including the untouched part between them.
  m_dirty.x0 = std::min(m_dirty.x0, rect.x0);
  m_dirty.y0 = std::min(m_dirty.y0, rect.y0);
  m_dirty.x1 = std::max(m_dirty.x1, rect.x1);
  m_dirty.y1 = std::max(m_dirty.y1, rect.y1);
}
