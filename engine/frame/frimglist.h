// Frame image lists: numbered images of one size kept in page textures, each
// with one or two layers (a layer has its own pages; an image's material
// combines the pages of every layer at its page index). A list is made empty,
// with pages made on demand and images written into them, or over one art file
// whose images are cut from the file's texture. Interactive thread only;
// misuse is a fatal assertion.
#pragma once

#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"

struct HandleRec;
using HFrameImageList = HandleRec*;
using HGrMaterial = HandleRec*;
using HGrTexture = HandleRec*;

constexpr uint32_t FRAME_IMAGE_LIST_LAYERS = 2;
constexpr uint32_t FRAME_IMAGE_LIST_PAGE_MAX = 512;
constexpr uint32_t FRAME_IMAGE_LIST_TEXTURE_FLAGS = 112;  // single level, changeable

// An empty list of images of imgDims (each side 1..512); pages are the dims
// rounded up to powers of two. unused is ignored.
HFrameImageList FrameImageListCreate(uint32_t format, uint32_t texOp, uint32_t layerValue,
                                     ImgDims imgDims, uint32_t unused);
// A list over an art file whose page 0 is the file's texture, with imageCount
// indices handed out already.
HFrameImageList FrameImageListCreateFromArt(uint32_t format, uint32_t texOp, uint32_t layerValue,
                                            ImgDims imgDims, ImgDims artDims, const wchar* artFile,
                                            uint32_t imageCount);
void FrameImageListAddLayer(HFrameImageList list, uint32_t format, uint32_t texOp,
                            uint32_t layerValue);
void FrameImageListSetMaterialFlags(HFrameImageList list, uint32_t flags, uint32_t sortOrder);
// The most recently freed index, else the next new one.
uint32_t FrameImageListAllocIndex(HFrameImageList list);
void FrameImageListFreeIndex(HFrameImageList list, uint32_t index);
Vec2 FrameImageListGetDims(HFrameImageList list);
// A new reference on the image's page material; texDims and texPos in texture
// coordinates of the page.
HGrMaterial FrameImageListGetImage(HFrameImageList list, uint32_t index, Vec2* texDims,
                                   Vec2* texPos);
// The image as a new ARGB 8888 texture (sides rounded up to powers of two),
// every layer that has its page blended in; texDims and texPos as above.
HGrTexture FrameImageListGetImageBits(HFrameImageList list, uint32_t index, Vec2* texDims,
                                      Vec2* texPos);
// Flags bit 0x1 is passed on to the blit, bit 0x2 chooses layer 1.
void FrameImageListSetImage(HFrameImageList list, uint32_t index, HGrTexture source,
                            ImgPoint sourcePos, uint32_t bltValue, uint32_t flags);
void FrameImageListSetImageRect(HFrameImageList list, uint32_t index, ImgPoint offset,
                                HGrTexture source, const ImgRect& sourceRect, uint32_t bltValue,
                                uint32_t flags);
void FrameImageListCopyImage(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList,
                             uint32_t srcIndex, uint32_t flags);
