/*
 * Packs rectangles into one texture, made on first use, and hands each out as a handle object on
 * that texture's data. Alloc takes a node from the packer, copies pixels if given, and links a
 * record whose address becomes the object's release context. When the object is destroyed, its
 * procedure passes the record to FreeAlloc, which returns the node to the packer. A destroyed
 * sheet detaches its live records, so handle objects may outlive it. The free functions at the end
 * wrap this with handles or with plain reference counts.
 */
#include "engine/gr/grtexsheet.h"

#include <algorithm>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmem.h"

namespace {

void ReleaseProc(void* context) { CIGrTextureSheet::FreeAlloc(static_cast<CIGrSheetAlloc*>(context)); }

CIGrTextureSheet* Resolve(HGrTextureSheet handle) {
  auto* sheet = HandleGet<CIGrTextureSheet>(handle, GR_TEXTURE_SHEET_TAG);
  ASSERTMSG(sheet, "ptr");
  return sheet;
}

}  // namespace

CIGrTextureSheet::CIGrTextureSheet(ImgDims size, uint32_t format, uint32_t flags)
    : m_flags(flags), m_format(format), m_packer(size.x, size.y) {
  ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
}

CIGrTextureSheet::~CIGrTextureSheet() {
  // Drops just the sheet's own reference; live allocations keep the texture data through theirs.
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  for (unsigned i = 0; i < m_freeRecords.Count(); ++i) delete m_freeRecords[i];
  m_freeRecords.Cut(0);
  // Live allocations outlive the sheet: their later release deletes only the
  // record.
  for (CIGrSheetAlloc* record = m_head; record;) {
    CIGrSheetAlloc* next = record->next;
    record->sheet = nullptr;
    record->prev = record->next = nullptr;
    record->node = nullptr;
    record = next;
  }
  m_head = m_tail = nullptr;
}

unsigned CIGrTextureSheet::LiveAllocations() const {
  unsigned n = 0;
  for (CIGrSheetAlloc* record = m_head; record; record = record->next) ++n;
  return n;
}

CGrTextureRef* CIGrTextureSheet::Texture() {
  if (!m_texture) {
    const ImgDims dims{m_packer.Root()->x1, m_packer.Root()->y1};
    // The changeable flag is forced whatever the caller passed, because each allocation registers
    // as a further owner of these data, and data without the flag refuse a second owner.
    auto* data = new CIGrTexture2dData(m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
    data->StoreBits(nullptr, m_format, dims, 0, 0, false);
    m_texture = GrTextureRefCreate(data, false);
    m_texture->AddRef();
  }
  return m_texture;
}

void CIGrTextureSheet::CopyPixels(const uint32_t rect[4], void* const* bits, uint32_t bitsFormat,
                                  ImgDims bitsDims, unsigned levelCount) {
  auto* data = static_cast<CIGrTexture2dData*>(Texture()->Data());
  ASSERTMSG(data->m_ready, "m_ready");
  // No pixel storage exists until the first copy. It is cleared at all levels so that texels
  // outside the copied rectangle read as zero, and the whole texture is then invalidated; later
  // copies mark just their rectangle dirty.
  const bool fresh = !data->m_bits;
  if (fresh) {
    data->m_bits = ImgMemAlloc(data->m_format, data->m_dims, data->m_levels, nullptr);
    for (unsigned l = 0; l < data->m_levels; ++l)
      memset(data->m_bits[l], 0, ImgCalcFormatLevelSize(data->m_format, data->m_dims, l));
  }
  // The source starts at the top-left corner of the bits: a rect of (0, 8, 4, 12) reads (0, 0, 4,
  // 4) and writes at (0, 8).
  const ImgRect source{0, 0, rect[2] - rect[0], rect[3] - rect[1]};
  unsigned passes = 1;
  ImgBltRect(data->m_bits, nullptr, data->m_format, {rect[0], rect[1]}, data->m_dims, nullptr,
             bits, nullptr, bitsFormat, source, bitsDims, nullptr,
             std::min(data->m_levels, levelCount), 0, &passes);
  if (passes > 1)
    GrImageReportSlowBlit(__FILE__, __LINE__, u"ProcessBlt()", data->m_format, bitsFormat, 0);
  if (fresh)
    data->Invalidate();
  else
    data->AddDirtyRect({rect[0], rect[1], rect[2], rect[3]});
}

CGrTextureRef* CIGrTextureSheet::Alloc(ImgDims size, uint32_t rect[4], void* const* bits,
                                       uint32_t bitsFormat, ImgDims bitsDims,
                                       unsigned levelCount) {
  ASSERTMSG(rect, "rect");
  CIGrRectangleSheet::Node* node = m_packer.Alloc(size.x, size.y, rect);
  // A failed fit leaves before a texture or record is made, so there is nothing to undo.
  if (!node) return nullptr;
  CGrTextureRef* texture = Texture();
  if (bits) CopyPixels(rect, bits, bitsFormat, bitsDims, levelCount);
  CIGrSheetAlloc* record;
  if (m_freeRecords.Count())
    record = m_freeRecords.Pop();
  else
    record = new CIGrSheetAlloc{};
  record->node = node;
  record->sheet = this;
  record->next = nullptr;
  record->prev = m_tail;
  if (m_tail)
    m_tail->next = record;
  else
    m_head = record;
  // New records go at the tail, where LastAlloc finds the latest one for IGrTextureSheetAlloc.
  m_tail = record;
  record->ref = GrTextureRefCreate(texture->Data(), false);
  record->ref->SetReleaseProc(ReleaseProc, record);
  return record->ref;
}

void CIGrTextureSheet::FreeAlloc(CIGrSheetAlloc* record) {
  CIGrTextureSheet* sheet = record->sheet;
  // The sheet is gone, and with it the packer and the free list, so the record can only be
  // deleted.
  if (!sheet) {
    delete record;
    return;
  }
  if (record->prev)
    record->prev->next = record->next;
  else
    sheet->m_head = record->next;
  if (record->next)
    record->next->prev = record->prev;
  else
    sheet->m_tail = record->prev;
  sheet->m_packer.Free(record->node);
  *record = CIGrSheetAlloc{};
  // The wiped record is kept for reuse by Alloc; the sheet's destructor deletes those still
  // waiting.
  sheet->m_freeRecords.Push(record);
}

HGrTextureSheet GrTextureSheetCreate(ImgDims size) {
  ASSERT(PropIsInteractive());
  auto* sheet = new CIGrTextureSheet(
      size, GR_FORMAT_ARGB8888,
      DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_SINGLE_LEVEL_HINT);
  return HandleCreate(sheet, "HGrTextureSheet", GR_TEXTURE_SHEET_TAG, nullptr, nullptr);
}

HGrTexture GrTextureSheetAlloc(HGrTextureSheet handle, ImgDims size, uint32_t rect[4]) {
  CIGrTextureSheet* sheet = Resolve(handle);
  ASSERT(PropIsInteractive());
  // Null bits skip the copy, so GR_FORMATS, which lies outside the valid formats, is not used as
  // one.
  CGrTextureRef* ref = sheet->Alloc(size, rect, nullptr, GR_FORMATS, {0, 0}, 0);
  return ref ? GrTextureRefCreateHandle(ref) : nullptr;
}

bool GrTextureSheetCanFit(HGrTextureSheet handle, ImgDims size) {
  return Resolve(handle)->CanFit(size);
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet handle) {
  CIGrTextureSheet* sheet = Resolve(handle);
  ASSERT(PropIsInteractive());
  return GrTextureRefCreateHandle(sheet->Texture());
}

bool GrTextureSheetIsFull(HGrTextureSheet handle) { return Resolve(handle)->IsFull(); }

CIGrTextureSheet* IGrTextureSheetCreate(ImgDims size, uint32_t format, uint32_t flags) {
  auto* sheet = new CIGrTextureSheet(size, format, flags);
  // No handle holds this sheet, so this reference keeps it alive until IGrTextureSheetDestroy.
  sheet->AddRef();
  return sheet;
}

void IGrTextureSheetDestroy(CIGrTextureSheet* sheet) {
  if (sheet) sheet->Release();
}

CGrTextureRef* IGrTextureSheetAlloc(CIGrTextureSheet* sheet, ImgDims size, void* const* bits,
                                    uint32_t format, ImgDims bitsDims, unsigned levelCount,
                                    uint32_t rect[4], CIGrSheetAlloc** record) {
  ASSERT(sheet);
  ASSERTMSG(bits, "bits");
  // The copy reads a source area of the requested size: {16, 8} on {8, 8} bits fails here, since
  // 16 > 8.
  ASSERTMSG(size.x <= bitsDims.x && size.y <= bitsDims.y,
            "dataDims.x <= dims.x && dataDims.y <= dims.y");
  // A one-level sheet takes one level.
  ASSERTMSG(!(sheet->Texture()->Data()->GetFlags() & GR_TEXTURE_SINGLE_LEVEL) || levelCount <= 1,
            "!mipLevels || levels == 1");
  CGrTextureRef* ref = sheet->Alloc(size, rect, bits, format, bitsDims, levelCount);
  if (!ref) return nullptr;
  ref->AddRef();
  if (record) *record = sheet->LastAlloc();
  return ref;
}

void IGrTextureSheetFree(CIGrSheetAlloc* record) {
  ASSERT(record);
  // Clearing the procedure first keeps the handle object's later release from freeing the same
  // record again. The handle object must still exist at this point.
  if (record->ref) record->ref->SetReleaseProc(nullptr, nullptr);
  CIGrTextureSheet::FreeAlloc(record);
}
