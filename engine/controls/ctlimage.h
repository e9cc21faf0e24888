// The image controls: the image-list image CtlImageListProc (one image of an
// HFrameImageList) and the image control CtlImgProc (a material drawn with a
// texture position and size, cropped or fitted to the control keeping the
// image's aspect, with texture transforms and point mapping between control
// and image coordinates). Both are transparent to the mouse until their
// creator sets mouse flags; then they tell their parent 7 (button down, the
// mouse record), 6 (mouse over changed, 1 or 0) and 8 (drop, the drop record).
#pragma once

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/frame/frame.h"

using HFrameImageList = HandleRec*;
using HGrMaterial = HandleRec*;

enum : uint32_t {
  CTL_IMG_NOTIFY_OVER = 6,    // value: 1 entered, 0 left
  CTL_IMG_NOTIFY_MOUSE = 7,   // data: the FrameMsgMouse of the button down
  CTL_IMG_NOTIFY_DROP = 8,    // data: the FrameMsgDrag of the drop
};

// ---------------------------------------------------------------------------
// Image-list image

enum : uint32_t {
  CTL_IMAGELIST_MSG_GET_IMAGE = 70,        // reply CtlImageListImage (a new list reference)
  CTL_IMAGELIST_MSG_GET_IMAGE_INDEX = 71,  // reply uint32_t
  CTL_IMAGELIST_MSG_SET_IMAGE_INDEX = 72,  // value
  CTL_IMAGELIST_MSG_SET_IMAGE = 73,        // const CtlImageListImage*
};

// Message 73's parameter, message 70's reply and the create parameter.
struct CtlImageListImage {
  HFrameImageList imageList;
  uint32_t imageIndex;  // 0xFFFFFFFF: none
};

uintptr_t CtlImageListProc(const FrameMsgHeader* hdr, void* param, void* reply);

// A new reference to the list (the caller closes it) or null, and the index.
inline void CtlImageListGetImage(FrameId frameId, HFrameImageList* list, uint32_t* index) {
  ASSERT(frameId);
  CtlImageListImage image{nullptr, 0xFFFFFFFF};
  FrameSendMessage(frameId, CTL_IMAGELIST_MSG_GET_IMAGE, nullptr, &image);
  if (list) *list = image.imageList;
  if (index) *index = image.imageIndex;
}
inline uint32_t CtlImageListGetImageIndex(FrameId frameId) {
  ASSERT(frameId);
  uint32_t index = 0xFFFFFFFF;
  FrameSendMessage(frameId, CTL_IMAGELIST_MSG_GET_IMAGE_INDEX, nullptr, &index);
  return index;
}
inline void CtlImageListSetImageIndex(FrameId frameId, uint32_t index) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_IMAGELIST_MSG_SET_IMAGE_INDEX,
                   reinterpret_cast<void*>(uintptr_t(index)), nullptr);
}
inline void CtlImageListSetImage(FrameId frameId, HFrameImageList list, uint32_t index) {
  ASSERT(frameId);
  CtlImageListImage image{list, index};
  FrameSendMessage(frameId, CTL_IMAGELIST_MSG_SET_IMAGE, &image, nullptr);
}

// ---------------------------------------------------------------------------
// Image control

enum : uint32_t {
  CTL_IMG_STYLE_CROP = 0x2000,         // covers the control, the excess cut on both sides
  CTL_IMG_STYLE_CROP_ORIGIN = 0x4000,  // covers it keeping the texture position
  CTL_IMG_STYLE_FIT = 0x8000,          // the whole image inside the control, centred
};

enum : uint32_t {
  CTL_IMG_MSG_IMAGE_TO_CONTROL = 70,  // CtlImgPointMap
  CTL_IMG_MSG_CONTROL_TO_IMAGE = 71,  // CtlImgPointMap
  CTL_IMG_MSG_SET_IMAGE = 72,         // const CtlImgImage*
  CTL_IMG_MSG_SET_TRANSFORMS = 73,    // const CtlImgTransforms*
};

// Message 72's parameter and the create parameter.
struct CtlImgImage {
  HGrMaterial material;  // the control takes its own reference
  Vec2 texSize;          // the image's extent in texture coordinates
  Vec2 texPos;           // texture coordinates of the image's origin
  Vec2 dims;             // the image's natural size
};

// Messages 70 and 71: a point in, the mapped point out.
struct CtlImgPointMap {
  const Vec2* in;
  uintptr_t unused;
  Vec2* out;
};

// A texture transform: the model's slot and a 3 x 4 matrix by rows.
struct CtlImgTransform {
  uint32_t slot;
  float rows[3][4];
};
struct CtlImgTransforms {
  uint32_t count;
  const CtlImgTransform* transforms;
};

uintptr_t CtlImgProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The name other parts of the program use.
inline uintptr_t CtlImageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlImgProc(hdr, param, reply);
}

inline void CtlImgSetImage(FrameId frameId, HGrMaterial material, const Vec2& dims,
                           const Vec2& texSize, const Vec2& texPos) {
  ASSERT(frameId);
  CtlImgImage image{material, texSize, texPos, dims};
  FrameSendMessage(frameId, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
}
inline void CtlImgSetTransforms(FrameId frameId, uint32_t count,
                                const CtlImgTransform* transforms) {
  ASSERT(frameId);
  CtlImgTransforms list{count, transforms};
  FrameSendMessage(frameId, CTL_IMG_MSG_SET_TRANSFORMS, &list, nullptr);
}
inline Vec2 CtlImgImageToControl(FrameId frameId, const Vec2& imagePoint) {
  ASSERT(frameId);
  Vec2 out{};
  CtlImgPointMap map{&imagePoint, 0, &out};
  FrameSendMessage(frameId, CTL_IMG_MSG_IMAGE_TO_CONTROL, &map, nullptr);
  return out;
}
inline Vec2 CtlImgControlToImage(FrameId frameId, const Vec2& controlPoint) {
  ASSERT(frameId);
  Vec2 out{};
  CtlImgPointMap map{&controlPoint, 0, &out};
  FrameSendMessage(frameId, CTL_IMG_MSG_CONTROL_TO_IMAGE, &map, nullptr);
  return out;
}
