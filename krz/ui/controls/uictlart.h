// What the product skins share: UI art named by content file id and drawn
// with the UI's art settings, the image lists cut from art, the close box of
// the dialog and tip frames, and the tint word of both. Interactive thread
// only; the drawing helpers run while a frame rebuilds its layers.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "engine/gr/img/imgfmt.h"

struct HandleRec;
using HGrModel = HandleRec*;
using HFrameImageList = HandleRec*;

// The texture operation and layer value of UI art, and the image lists'
// creation settings (format, texture operation, layer value).
constexpr uint32_t UI_CTL_ART_TEX_OP = 7;
constexpr uint32_t UI_CTL_ART_LAYER_VALUE = 0;
constexpr uint32_t UI_CTL_IMAGE_LIST_FORMAT = 2;

// Nine-slice art (corners of one third of the art) over rect.
HGrModel UiCtlAddArtBorder(FrameId frameId, const FrameRect& rect, uint32_t fileId,
                           ImgDims artDims, uint32_t layer, HGrModel* outModel = nullptr,
                           uint32_t texOp = UI_CTL_ART_TEX_OP);
// The whole art stretched over rect.
HGrModel UiCtlAddArtStretched(FrameId frameId, const FrameRect& rect, uint32_t fileId,
                              ImgDims artDims, uint32_t layer, HGrModel* outModel = nullptr);
// An image list of imgDims images cut from the art, as many as fit.
HFrameImageList UiCtlImageListFromArt(uint32_t fileId, ImgDims imgDims, ImgDims artDims);

// The close box of the dialog and tip frames: four 16 x 16 images over art
// 134733 (64 x 16). The image is 2 while the close box is pressed and the
// pointer is on it, 1 while only the pointer is on it, else 0.
constexpr uint32_t UI_CTL_ART_CLOSE_BOX = 134733;
constexpr ImgDims UI_CTL_CLOSE_BOX_ART{64, 16};
constexpr ImgDims UI_CTL_CLOSE_BOX_IMAGE{16, 16};
constexpr float UI_CTL_CLOSE_BOX_SIDE = 16;
uint32_t UiCtlCloseBoxImage(FrameId frameId);
// A new image list of the close box's images (the caller owns it).
HFrameImageList UiCtlCloseBoxImageList();
// Whether the point lies in the rect (left and bottom edges in, right and top
// out), as a hit test reads it.
inline bool UiCtlRectContains(const FrameRect& r, float x, float y) {
  return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

// The tint class message of the dialog and tip frames: parameter a pointer to
// the ARGB colour (alpha 0: no tint). The class keeps it in its per-frame word.
constexpr uint32_t UI_CTL_MSG_SET_TINT = 0x7fffffff;
inline bool UiCtlTinted(uint32_t argb) { return (argb >> 24) != 0; }
// Sends the tint to the frame's top class.
void UiCtlSetTint(FrameId frameId, uint32_t argb);
// A tint class's answer to UI_CTL_MSG_SET_TINT: stores a changed colour in
// the per-frame word and invalidates the frame.
void UiCtlStoreTint(const FrameMsgHeader* hdr, const void* param);
inline uint32_t UiCtlTintOf(const FrameMsgHeader* hdr) {
  return hdr->param ? uint32_t(*hdr->param) : 0;
}

// The non-client state message (41) of a frame with a close box: content
// layer 2 is drawn again when the close box's click or track state changed.
void UiCtlOnNonClientState(FrameId frameId, const void* param);
