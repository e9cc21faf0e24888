// Texture sheets: one large 2-D texture into which many small images are
// packed as rectangles (grsheet.h). Each packed rectangle is handed out as its
// own changeable handle object on the sheet texture; releasing it frees the
// rectangle. The model impostors use sheets with handles (HGrTextureSheet,
// tag "grts"); the font module uses them without, copying pixels in at once.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "engine/gr/grsheet.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/img/imgfmt.h"

using HGrTextureSheet = HandleRec*;
constexpr uint32_t GR_TEXTURE_SHEET_TAG = MakeTag("grts");

class CIGrTextureSheet;

// One packed rectangle. Detached (sheet null) once its sheet is destroyed.
struct CIGrSheetAlloc {
  CIGrSheetAlloc* prev;
  CIGrSheetAlloc* next;
  CIGrRectangleSheet::Node* node;
  CIGrTextureSheet* sheet;
  CGrTextureRef* ref;
};

class CIGrTextureSheet final : public CHandleObject {
 public:
  CIGrTextureSheet(ImgDims size, uint32_t format, uint32_t flags);
  ~CIGrTextureSheet() override;

  // Packs a rectangle; with bits, copies their top-left part of the
  // rectangle's size into it. The new handle object (no reference added).
  CGrTextureRef* Alloc(ImgDims size, uint32_t rect[4], void* const* bits, uint32_t bitsFormat,
                       ImgDims bitsDims, unsigned levelCount);
  bool CanFit(ImgDims size) { return m_packer.CanFit(size.x, size.y); }
  bool IsFull() const { return m_packer.IsFull(); }
  // The sheet texture's handle object, made when first needed.
  CGrTextureRef* Texture();
  const CIGrRectangleSheet& Packer() const { return m_packer; }
  unsigned LiveAllocations() const;
  CIGrSheetAlloc* LastAlloc() const { return m_tail; }

  static void FreeAlloc(CIGrSheetAlloc* record);

 private:
  void CopyPixels(const uint32_t rect[4], void* const* bits, uint32_t bitsFormat,
                  ImgDims bitsDims, unsigned levelCount);

  CIGrSheetAlloc* m_head = nullptr;
  CIGrSheetAlloc* m_tail = nullptr;
  uint32_t m_flags;
  uint32_t m_format;
  CIGrRectangleSheet m_packer;
  TArray<CIGrSheetAlloc*> m_freeRecords{64};
  CGrTextureRef* m_texture = nullptr;  // one reference
};

// With handles: the sheet texture is a changeable ARGB 8888 render target.
HGrTextureSheet GrTextureSheetCreate(ImgDims size);
// A handle on a new handle object of the rectangle, written as (x0, y0, x1,
// y1); null when it does not fit.
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, ImgDims size, uint32_t rect[4]);
bool GrTextureSheetCanFit(HGrTextureSheet sheet, ImgDims size);
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
bool GrTextureSheetIsFull(HGrTextureSheet sheet);

// Without handles (the font module).
CIGrTextureSheet* IGrTextureSheetCreate(ImgDims size, uint32_t format, uint32_t flags);
void IGrTextureSheetDestroy(CIGrTextureSheet* sheet);
// Packs and copies at once; the handle object with one reference for the
// caller, and its record (for IGrTextureSheetFree) when asked.
CGrTextureRef* IGrTextureSheetAlloc(CIGrTextureSheet* sheet, ImgDims size, void* const* bits,
                                    uint32_t format, ImgDims bitsDims, unsigned levelCount,
                                    uint32_t rect[4], CIGrSheetAlloc** record = nullptr);
// Frees the rectangle at once; the handle object's release then frees nothing.
void IGrTextureSheetFree(CIGrSheetAlloc* record);
