// Frame image lists.
#include "engine/frame/frimglist.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"

namespace {

// Packs images of one size into grid pages and hands them out as materials with texture
// coordinates. An index is turned into a page and a cell by arithmetic alone, and each layer has
// its own texture for a page, made at the first write to it. A page's material combines the layers
// that have that page; it is built when first asked for, cached, and dropped when another layer
// gains the page. Apart from the images that come with an art file, an index must be allocated
// before it is written or read, and may not be used after it is freed until it is handed out
// again.
constexpr char TYPE_NAME[] = "HFrameImageList";
constexpr uint32_t LAYER_VALUE_ADD = 0x180;
constexpr uint32_t MATERIAL_FLAGS = 992;
constexpr uint32_t TEXTURE_SIDE_MIN = 4;

// Owns the page textures and one reference to each cached material, and closes them when it is
// destroyed.
class CFrameImageList final : public CHandleObject {
 public:
  struct Layer {
    uint32_t format = 0;
    uint32_t texOp = 0;
    uint32_t layerValue = 0;      // with 0x180 added
    // Can be shorter than the page number asked for, so read it through FindPage.
    TArray<HGrTexture> pages{4};  // by page index; null until made
  };

  ~CFrameImageList() override {
    for (uint32_t l = 0; l < m_layerCount; ++l)
      for (HGrTexture page : m_layers[l].pages) HandleCloseSafe(page);
    for (HGrMaterial material : m_materials) HandleCloseSafe(material);
  }

  // Whole images only: a page 256 wide with images 100 wide holds 2 per row and leaves 56 columns
  // unused. The creators make sure a page is no smaller than an image, or the divisions by these
  // counts would be by 0.
  uint32_t PerRow() const { return m_pageDims.x / m_imgDims.x; }
  uint32_t PerPage() const { return PerRow() * (m_pageDims.y / m_imgDims.y); }
  uint32_t PageOf(uint32_t index) const { return index / PerPage(); }
  // Cells run along the rows. With images of 20 x 10, 3 per row and 2 rows, index 5 is column 2 of
  // row 1, at (40, 10); index 7 is cell 1 of page 1, at (20, 0).
  ImgPoint PositionOf(uint32_t index) const {
    const uint32_t inPage = index % PerPage();
    ImgPoint pos{m_imgDims.x * (inPage % PerRow()), m_imgDims.y * (inPage / PerRow())};
    ASSERTMSG(pos.x < m_pageDims.x, "pos->x < m_pageDims.x");
    ASSERTMSG(pos.y < m_pageDims.y, "pos->y < m_pageDims.y");
    return pos;
  }

  // Requires an index that was handed out and is not free now, which also catches freeing one
  // twice. The free list is walked in full, so the cost grows with its length.
  void ValidateIndex(uint32_t index) const {
    ASSERTMSG(index < m_nextIndex, "index < m_nextIndex");
    for (uint32_t freeIndex : m_free) ASSERTMSG(index != freeIndex, "index != *ptr");
  }

  // The layer's page of the image, or null when it has none yet.
  HGrTexture FindPage(uint32_t layer, uint32_t page) const {
    const TArray<HGrTexture>& pages = m_layers[layer].pages;
    return page < pages.Count() ? pages[page] : nullptr;
  }

  // The layer's page of the image, made on demand; a new page drops the
  // page's material, which no longer shows every layer.
  HGrTexture MakePage(uint32_t layer, uint32_t page) {
    Layer& l = m_layers[layer];
    if (HGrTexture existing = FindPage(layer, page)) return existing;
    while (l.pages.Count() <= page) l.pages.Add(nullptr);
    // The array was first filled with nulls up to this page, so pages may be made in any order.
    l.pages[page] = GrTextureCreateBlank(l.format, m_pageDims, 0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
    // A caller still holding the old material has one without the new layer and must ask for the
    // image again.
    if (page < m_materials.Count() && m_materials[page]) {
      HandleClose(m_materials[page]);
      m_materials[page] = nullptr;
    }
    return l.pages[page];
  }

  // The page's material over every layer that has the page (made on demand),
  // or null when no layer has it.
  HGrMaterial Material(uint32_t page) {
    if (page < m_materials.Count() && m_materials[page]) return m_materials[page];
    HGrTexture textures[FRAME_IMAGE_LIST_LAYERS];
    uint32_t ops[FRAME_IMAGE_LIST_LAYERS], values[FRAME_IMAGE_LIST_LAYERS];
    const int32_t zeros[FRAME_IMAGE_LIST_LAYERS] = {};
    uint32_t count = 0;
    // Layers without the page are skipped and the rest packed together, so a page that only layer
    // 1 has puts that layer in slot 0.
    for (uint32_t l = 0; l < m_layerCount; ++l) {
      if (HGrTexture texture = FindPage(l, page)) {
        textures[count] = texture;
        ops[count] = m_layers[l].texOp;
        values[count] = m_layers[l].layerValue;
        ++count;
      }
    }
    // Nothing is cached for an empty page, so the first write to it needs no clean-up.
    if (!count) return nullptr;
    while (m_materials.Count() <= page) m_materials.Add(nullptr);
    m_materials[page] = GrMaterialCreate(count, textures, ops, values, zeros, zeros,
                                         m_materialFlags + MATERIAL_FLAGS, m_sortOrder);
    return m_materials[page];
  }

  Layer m_layers[FRAME_IMAGE_LIST_LAYERS];
  // Layers 0 up to this count are in use; it starts at 1 and only grows.
  uint32_t m_layerCount = 0;
  // By page index; null until asked for, and again after a layer gains the page.
  TArray<HGrMaterial> m_materials{4};
  ImgDims m_imgDims{0, 0};
  ImgDims m_pageDims{0, 0};
  // One past the highest index ever handed out. It never goes down, as freed indices go to m_free.
  uint32_t m_nextIndex = 0;
  TArray<uint32_t> m_free{8};
  uint32_t m_materialFlags = 0;
  uint32_t m_sortOrder = 0;
};

// The name is the assertion text, which lets a call with two lists say which one was wrong.
CFrameImageList* Get(HFrameImageList list, const char* name = "imgList") {
  ASSERTMSG(list, name);
  // The list's handles carry no access key: a live handle of any keyed type
  // fails the key check, and one without a key is told apart by its type name.
  CFrameImageList* object = HandleGet<CFrameImageList>(list, 0);
  // The pointer comparison settles the usual case; the text is compared only when the addresses
  // differ.
  ASSERTMSG(list->typeName == TYPE_NAME || !std::strcmp(list->typeName, TYPE_NAME), name);
  return object;
}

// Layer 0 always exists from here on. The dimensions are not checked here: callers must pass
// nonzero images that fit on the page.
HFrameImageList Create(uint32_t format, uint32_t texOp, uint32_t layerValue, ImgDims imgDims,
                       ImgDims pageDims) {
  auto* list = new CFrameImageList;
  list->m_imgDims = imgDims;
  list->m_pageDims = pageDims;
  list->m_layers[0].format = format;
  list->m_layers[0].texOp = texOp;
  list->m_layers[0].layerValue = layerValue + LAYER_VALUE_ADD;
  list->m_layerCount = 1;
  return HandleCreate(list, TYPE_NAME, 0, nullptr, nullptr);
}

// A power of two, at least the smallest texture side (4) and at most the page limit.
uint32_t PageSide(uint32_t side) {
  // A side of 3 gives 4 and a side of 100 gives 128, unless the page limit is lower.
  return std::clamp(std::bit_ceil(side), TEXTURE_SIDE_MIN, FRAME_IMAGE_LIST_PAGE_MAX);
}

}  // namespace

HFrameImageList FrameImageListCreate(uint32_t format, uint32_t texOp, uint32_t layerValue,
                                     ImgDims imgDims, uint32_t /*unused*/) {
  // A side of 0 or above the page limit would leave no image on a page.
  ASSERTMSG(imgDims.x && imgDims.x <= FRAME_IMAGE_LIST_PAGE_MAX, "imgDims.x");
  ASSERTMSG(imgDims.y && imgDims.y <= FRAME_IMAGE_LIST_PAGE_MAX, "imgDims.y");
  // The page is sized from a single image, so a row or column holds just one unless that side is 1
  // or 2: sides of 100 give a page of 128 with one image, while 1 x 1 images go 16 to a page of 4
  // x 4.
  return Create(format, texOp, layerValue, imgDims, {PageSide(imgDims.x), PageSide(imgDims.y)});
}

// The whole art file becomes page 0 of layer 0, cut into cells from its top left. Texture
// coordinates are divided by artDims, so it has to be the size of the art.
HFrameImageList FrameImageListCreateFromArt(uint32_t format, uint32_t texOp, uint32_t layerValue,
                                            ImgDims imgDims, ImgDims artDims, const wchar* artFile,
                                            uint32_t imageCount) {
  ASSERTMSG(imgDims.x, "imgDims.x");
  ASSERTMSG(imgDims.y, "imgDims.y");
  ASSERTMSG(artDims.x >= imgDims.x, "artDims.x >= imgDims.x");
  ASSERTMSG(artDims.y >= imgDims.y, "artDims.y >= imgDims.y");
  ASSERTMSG(artFile, "artFilename");
  HFrameImageList handle = Create(format, texOp, layerValue, imgDims, artDims);
  CFrameImageList* list = Get(handle);
  // The art's images count as allocated, so they can be used at once and FrameImageListAllocIndex
  // goes on from imageCount.
  list->m_nextIndex = imageCount;
  list->m_layers[0].pages.Add(GrTextureCreateFromFile(artFile, FRAME_IMAGE_LIST_TEXTURE_FLAGS));
  return handle;
}

// The new layer starts without pages. Cached materials stay correct until an image is written to
// it, which makes the page and drops that page's material.
void FrameImageListAddLayer(HFrameImageList handle, uint32_t format, uint32_t texOp,
                            uint32_t layerValue) {
  CFrameImageList* list = Get(handle);
  const uint32_t layer = list->m_layerCount;
  ASSERTMSG(layer < FRAME_IMAGE_LIST_LAYERS, "layer < LAYERS");
  list->m_layers[layer].format = format;
  list->m_layers[layer].texOp = texOp;
  list->m_layers[layer].layerValue = layerValue + LAYER_VALUE_ADD;
  list->m_layerCount = layer + 1;
}

// Used when a material is built. Ones already cached keep their old values, so set these before
// the first FrameImageListGetImage.
void FrameImageListSetMaterialFlags(HFrameImageList handle, uint32_t flags, uint32_t sortOrder) {
  CFrameImageList* list = Get(handle);
  list->m_materialFlags = flags;
  list->m_sortOrder = sortOrder;
}

// Freed indices are reused first, the latest one first: after freeing 3 and then 7, the next call
// returns 7. No page is made until the image is written.
uint32_t FrameImageListAllocIndex(HFrameImageList handle) {
  CFrameImageList* list = Get(handle);
  if (list->m_free.Count()) {
    uint32_t index = *list->m_free.Last();
    list->m_free.Cut(list->m_free.Count() - 1);
    return index;
  }
  return list->m_nextIndex++;
}

// The pixels stay in the page, so whoever gets the index next sees the old image until they write
// their own.
void FrameImageListFreeIndex(HFrameImageList handle, uint32_t index) {
  CFrameImageList* list = Get(handle);
  list->ValidateIndex(index);
  list->m_free.Add(index);
}

Vec2 FrameImageListGetDims(HFrameImageList handle) {
  CFrameImageList* list = Get(handle);
  return {float(list->m_imgDims.x), float(list->m_imgDims.y)};
}

// Returns a new reference that the caller must close, or null while no layer has the image's page.
// The coordinates are filled in either way.
HGrMaterial FrameImageListGetImage(HFrameImageList handle, uint32_t index, Vec2* texDims,
                                   Vec2* texPos) {
  CFrameImageList* list = Get(handle);
  ASSERTMSG(texDims, "texDims");
  ASSERTMSG(texPos, "texPos");
  list->ValidateIndex(index);
  const ImgPoint pos = list->PositionOf(index);
  // The coordinates run from the centre of the first pixel to the centre of the last, so that
  // filtering doesn't draw in the neighbours. For an image 16 wide at x 16 on a page of 64, they
  // start at 16.5 / 64 and extend 15 / 64, ending at 31.5 / 64.
  const float pw = float(list->m_pageDims.x), ph = float(list->m_pageDims.y);
  *texDims = {float(list->m_imgDims.x - 1) / pw, float(list->m_imgDims.y - 1) / ph};
  *texPos = {(float(pos.x) + 0.5f) / pw, (float(pos.y) + 0.5f) / ph};
  HGrMaterial material = list->Material(list->PageOf(index));
  return material ? HandleDuplicate(material) : nullptr;
}

// Flattens the layers of one image into a new texture of its own, which the caller must close. If
// no layer has the page, the texture is returned as it was created.
HGrTexture FrameImageListGetImageBits(HFrameImageList handle, uint32_t index, Vec2* texDims,
                                      Vec2* texPos) {
  CFrameImageList* list = Get(handle);
  ASSERTMSG(texDims, "texDims");
  ASSERTMSG(texPos, "texPos");
  list->ValidateIndex(index);
  const ImgDims img = list->m_imgDims;
  // Sides are rounded up to a power of two, at least 4: an image 20 wide gets a texture of 32 with
  // the image at its left.
  const ImgDims dims{std::max(std::bit_ceil(img.x), TEXTURE_SIDE_MIN),
                     std::max(std::bit_ceil(img.y), TEXTURE_SIDE_MIN)};
  HGrTexture result =
      GrTextureCreateBlank(GR_FORMAT_ARGB8888, dims, 0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
  const uint32_t page = list->PageOf(index);
  const ImgPoint pos = list->PositionOf(index);
  const ImgRect rect{pos.x, pos.y, pos.x + img.x, pos.y + img.y};
  bool first = true;
  for (uint32_t l = 0; l < list->m_layerCount; ++l) {
    HGrTexture source = list->FindPage(l, page);
    if (!source) continue;
    // The image alone in a texture of the page's kind, then over the result:
    // the first layer copied, later ones blended over it.
    HGrTexture scratch =
        GrTextureCreateBlank(list->m_layers[l].format, dims, 0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
    GrTextureBlt(scratch, {0, 0}, source, rect, 0, 0);
    GrTextureBltWhole(result, {0, 0}, scratch, first ? 0u : uint32_t(GR_BLT_BLEND));
    HandleClose(scratch);
    // Cleared only after a layer was really drawn, so when layer 0 lacks the page, layer 1 is
    // copied and not blended.
    first = false;
  }
  // These coordinates refer to the new texture, not to the page: 20 pixels in 32 start at 0.5 / 32
  // and extend 19 / 32.
  const float w = float(dims.x), h = float(dims.y);
  *texDims = {float(img.x - 1) / w, float(img.y - 1) / h};
  *texPos = {0.5f / w, 0.5f / h};
  return result;
}

// Copies sourceRect into the image's cell at offset. The offset plus the rectangle's size must
// stay within the image, as the cells next to it belong to other images.
void FrameImageListSetImageRect(HFrameImageList handle, uint32_t index, ImgPoint offset,
                                HGrTexture source, const ImgRect& sourceRect, uint32_t bltValue,
                                uint32_t flags) {
  CFrameImageList* list = Get(handle);
  list->ValidateIndex(index);
  // Bit 1 of flags picks the layer, so 2 writes to layer 1; bit 0 is passed on to the copy.
  const uint32_t layer = (flags >> 1) & 1;
  ASSERTMSG(layer < list->m_layerCount, "layer < m_layerCount");
  const ImgPoint pos = list->PositionOf(index);
  HGrTexture page = list->MakePage(layer, list->PageOf(index));
  GrTextureBlt(page, {pos.x + offset.x, pos.y + offset.y}, source, sourceRect, bltValue, flags & 1);
}

void FrameImageListSetImage(HFrameImageList handle, uint32_t index, HGrTexture source,
                            ImgPoint sourcePos, uint32_t bltValue, uint32_t flags) {
  const ImgDims img = Get(handle)->m_imgDims;
  FrameImageListSetImageRect(handle, index, {0, 0}, source,
                             {sourcePos.x, sourcePos.y, sourcePos.x + img.x, sourcePos.y + img.y},
                             bltValue, flags);
}

// Reads layer 0 of the source, whichever layer of the destination is chosen by bit 1 of flags; the
// other bits are dropped.
void FrameImageListCopyImage(HFrameImageList dstHandle, uint32_t dstIndex,
                             HFrameImageList srcHandle, uint32_t srcIndex, uint32_t flags) {
  CFrameImageList* dst = Get(dstHandle, "dstList");
  CFrameImageList* src = Get(srcHandle, "srcList");
  // One rectangle serves for both lists, so their images must be the same size.
  ASSERTMSG(dst->m_imgDims == src->m_imgDims, "m_imgDims == srcList.m_imgDims");
  dst->ValidateIndex(dstIndex);
  src->ValidateIndex(srcIndex);
  // An image never written has no page to copy from.
  HGrTexture source = src->FindPage(0, src->PageOf(srcIndex));
  // The destination then keeps whatever it held before.
  if (!source) return;
  const ImgPoint from = src->PositionOf(srcIndex);
  const ImgDims img = src->m_imgDims;
  FrameImageListSetImageRect(dstHandle, dstIndex, {0, 0}, source,
                             {from.x, from.y, from.x + img.x, from.y + img.y}, 0, flags & 2);
}
