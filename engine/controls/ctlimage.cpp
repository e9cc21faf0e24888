/*
 * Implements two window procedures that show a picture in a frame: one draws an entry of an image
 * list, the other a material with texture coordinates. Each keeps a heap state whose pointer sits
 * in the frame's param slot, allocated on create and freed on destroy. Set messages swap the owned
 * handle and invalidate the frame, and the next paint message turns the state into frame content.
 * For the material control, painting also records where the whole image landed, and the point
 * mapping messages read that rectangle, so their answers reflect the last paint that had a
 * material.
 */
#include "engine/controls/ctlimage.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr uint32_t LAYER_IMAGE = 5;
// Bit 5, value 32: tested against a paint's invalid mask and passed when only this layer needs
// redrawing.
constexpr uint32_t MASK_IMAGE = 1u << LAYER_IMAGE;
constexpr uint32_t NO_INDEX = 0xFFFFFFFF;
// The texture transform stack.
constexpr uint32_t TEXTURE_STACK = 3;

// The mouse and drop notifications both image controls send; the record
// pointers pass through. Returns false when the notification destroyed the
// frame.
bool NotifyInput(FrameId frameId, uint32_t msgId, void* param) {
  switch (msgId) {
    case FRAME_MSG_MOUSE_DOWN:
      FrameNotifyParent(frameId, CTL_IMG_NOTIFY_MOUSE, 0, reinterpret_cast<uintptr_t>(param));
      break;
    case FRAME_MSG_MOUSE_OVER:
      FrameNotifyParent(frameId, CTL_IMG_NOTIFY_OVER, reinterpret_cast<uintptr_t>(param), 0);
      break;
    case FRAME_MSG_DRAG_END:  // the drag from this frame ended: the drop record
      FrameNotifyParent(frameId, CTL_IMG_NOTIFY_DROP, 0, reinterpret_cast<uintptr_t>(param));
      break;
    default:
      return true;
  }
  return FrameIsValid(frameId);
}

// ---------------------------------------------------------------------------
// Image-list image

struct ListState {
  FrameId frameId = 0;
  // An owned reference, closed on replacement and on destroy.
  HFrameImageList list = nullptr;
  uint32_t index = NO_INDEX;
};

// Duplicates the new list before closing the old one, so setting the list already held cannot drop
// its last reference in between.
void SetList(ListState* s, HFrameImageList list, uint32_t index) {
  HFrameImageList old = s->list;
  s->list = list ? HandleDuplicate(list) : nullptr;
  HandleCloseSafe(old);
  s->index = index;
  FrameInvalidateLayers(s->frameId, MASK_IMAGE);
}

// ---------------------------------------------------------------------------
// Image control

struct ImgState {
  Vec2 dims{};
  // The whole image's rectangle in control coordinates as of the last paint. When cropping it
  // extends past the control's edges.
  FrameRect drawn{};
  HGrMaterial material = nullptr;
  Vec2 texSize{};
  Vec2 texPos{};
  TArray<CtlImgTransform> transforms{4};
};

void SetImage(FrameId frameId, ImgState* s, const CtlImgImage& image) {
  HGrMaterial old = s->material;
  s->material = image.material ? HandleDuplicate(image.material) : nullptr;
  HandleCloseSafe(old);
  s->texSize = image.texSize;
  s->texPos = image.texPos;
  s->dims = image.dims;
  // The natural size may have changed along with the picture, and measuring depends on it, so a
  // size update follows the redraw.
  FrameInvalidate(frameId);
  FrameUpdateSize(frameId);
}

void PaintImage(const FrameMsgHeader* hdr, ImgState* s, const FrameMsgPaint& paint) {
  if (!(paint.invalid & MASK_IMAGE) || !s->material) return;
  FrameId id = hdr->frameId;
  FrameUpdateSize(id);
  float w = paint.clientWidth, h = paint.clientHeight;
  FrameRect rect{0, 0, w, h};
  Vec2 texSize = s->texSize, texPos = s->texPos;
  s->drawn = rect;
  // Guards the divisions below. With an empty control or image dimension, the styles are ignored
  // and the texture is stretched over the control.
  bool usable = w > 0 && h > 0 && s->dims.x > 0 && s->dims.y > 0;
  float a = usable ? s->dims.x / s->dims.y : 1.0f;
  float c = usable ? w / h : 1.0f;
  // Cropping takes precedence over fitting, and the origin variant over the centred one, when
  // several style bits are set.
  if (usable && (hdr->styles & (CTL_IMG_STYLE_CROP | CTL_IMG_STYLE_CROP_ORIGIN))) {
    float fx = 1, fy = 1;
    // The wider side is cut: fx and fy are the visible fractions of the image. A 200 by 100 image
    // in a 100 by 100 control has a = 2 and c = 1, so fx = 0.5, dw = 200, and the centred image
    // spans x from -50 to 150. The texture window then starts a quarter in and is half as wide.
    if (a >= c)
      fx = c / a;
    else
      fy = a / c;
    float dw = w / fx, dh = h / fy;
    if (hdr->styles & CTL_IMG_STYLE_CROP_ORIGIN) {
      s->drawn = {0, 0, dw, dh};
    } else {
      float x0 = (w - dw) / 2, y0 = (h - dh) / 2;
      s->drawn = {x0, y0, x0 + dw, y0 + dh};
      texPos.x += (1 - fx) * texSize.x / 2;
      texPos.y += (1 - fy) * texSize.y / 2;
    }
    texSize = {texSize.x * fx, texSize.y * fy};
  } else if (usable && (hdr->styles & CTL_IMG_STYLE_FIT)) {
    // Here the quad shrinks and the texture window stays whole. The same 200 by 100 image in a 100
    // by 100 control gets dh = 50 and y0 = 25.
    if (a >= c) {
      float dh = h * c / a, y0 = (h - dh) / 2;
      s->drawn = {0, y0, w, y0 + dh};
    } else {
      float dw = w * a / c, x0 = (w - dw) / 2;
      s->drawn = {x0, 0, x0 + dw, h};
    }
    rect = s->drawn;
  }
  HGrModel model = nullptr;
  FrameContentAddMaterial(id, rect, s->material, texPos, texSize, LAYER_IMAGE, &model);
  if (!model) return;
  for (const CtlImgTransform& t : s->transforms) {
    // Reloading identity keeps one transform from accumulating onto the previous one.
    GrTransformLoadIdentity(TEXTURE_STACK);
    GrTransformMultiply(TEXTURE_STACK, t.rows[0], t.rows[1], t.rows[2]);
    GrModelSetTextureTransform(model, t.slot);
  }
  HandleClose(model);
}

// Shrinks the natural size to the offered space, keeping its aspect, and does not enlarge it. The
// height test uses the width-limited size: 400 by 200 offered 100 by 40 becomes 100 by 50, then 80
// by 40.
Vec2 MeasureImage(const ImgState* s, float w, float h) {
  Vec2 size = s->dims;
  if (size.x > w && size.x > 0) size = {w, size.y * w / size.x};
  if (size.y > h && size.y > 0) size = {size.x * h / size.y, h};
  return size;
}

}  // namespace

uintptr_t CtlImageListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  auto* s = hdr->param ? reinterpret_cast<ListState*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
      auto* paint = static_cast<FrameMsgPaint*>(param);
      if (s && (paint->invalid & MASK_IMAGE) && s->list && s->index != NO_INDEX)
        FrameContentAddImage(id, {0, 0, paint->clientWidth, paint->clientHeight}, s->list,
                             s->index, LAYER_IMAGE, nullptr);
      break;
    }
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!s, "!obj");
      s = new ListState{};
      s->frameId = id;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      FrameSetMouseFlags(id, 0, ~0u);
      // The param points to a word holding the creator's pointer, which may be null; the control
      // then starts empty.
      auto* image = reinterpret_cast<const CtlImageListImage*>(*static_cast<uintptr_t*>(param));
      if (image && image->imageList) SetList(s, image->imageList, image->imageIndex);
      break;
    }
    case FRAME_MSG_DESTROY:
      ASSERTMSG(s, "obj");
      HandleCloseSafe(s->list);
      delete s;
      *hdr->param = 0;
      break;
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_OVER:
    case FRAME_MSG_DRAG_END:
      // A false result means the frame is gone and its state with it, so leave without reaching
      // the default procedure.
      if (!NotifyInput(id, hdr->msgId, param)) return 0;
      break;
    case FRAME_MSG_MEASURE: {
      auto* m = static_cast<FrameMsgMeasure*>(param);
      // The size comes from the list, not the particular index; without a list or index it is
      // zero.
      if (s && m->result)
        *m->result = s->list && s->index != NO_INDEX ? FrameImageListGetDims(s->list) : Vec2{0, 0};
      break;
    }
    case CTL_IMAGELIST_MSG_GET_IMAGE: {
      ASSERTMSG(reply, "image");
      auto* out = static_cast<CtlImageListImage*>(reply);
      out->imageList = s && s->list ? HandleDuplicate(s->list) : nullptr;
      out->imageIndex = s ? s->index : NO_INDEX;
      break;
    }
    case CTL_IMAGELIST_MSG_GET_IMAGE_INDEX:
      ASSERTMSG(reply, "imageIndex");
      *static_cast<uint32_t*>(reply) = s ? s->index : NO_INDEX;
      break;
    case CTL_IMAGELIST_MSG_SET_IMAGE_INDEX:
      ASSERTMSG(s && s->list, "m_imageList");
      // The index travels in the pointer value itself. NO_INDEX keeps the list but blanks the
      // image.
      s->index = uint32_t(reinterpret_cast<uintptr_t>(param));
      FrameInvalidateLayers(id, MASK_IMAGE);
      break;
    case CTL_IMAGELIST_MSG_SET_IMAGE: {
      auto* image = static_cast<const CtlImageListImage*>(param);
      ASSERTMSG(image && image->imageList, "image.imageList");
      if (s) SetList(s, image->imageList, image->imageIndex);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t CtlImgProc(const FrameMsgHeader* hdr, void* param, void* /*reply*/) {
  FrameId id = hdr->frameId;
  auto* s = hdr->param ? reinterpret_cast<ImgState*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
      if (s) PaintImage(hdr, s, *static_cast<FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_CREATE: {
      s = new ImgState{};
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      FrameSetMouseFlags(id, 0, ~0u);
      auto* image = reinterpret_cast<const CtlImgImage*>(*static_cast<uintptr_t*>(param));
      if (image) SetImage(id, s, *image);
      break;
    }
    case FRAME_MSG_DESTROY:
      if (s) {
        HandleCloseSafe(s->material);
        delete s;
        *hdr->param = 0;
      }
      break;
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_OVER:
    case FRAME_MSG_DRAG_END:
      // The result can be ignored because nothing after this touches the frame or its state.
      NotifyInput(id, hdr->msgId, param);
      break;
    case FRAME_MSG_MEASURE: {
      auto* m = static_cast<FrameMsgMeasure*>(param);
      if (s && m->result) *m->result = MeasureImage(s, m->width, m->height);
      break;
    }
    case CTL_IMG_MSG_IMAGE_TO_CONTROL: {
      auto* map = static_cast<CtlImgPointMap*>(param);
      // With a missing point the message leaves the output untouched.
      if (!s || !map || !map->in || !map->out) break;
      // Image coordinates run from 0 to 1 over the whole image, with y opposite to the control's.
      // With drawn at {0, 25, 100, 75}, image point (0.5, 0) maps to (50, 75).
      const FrameRect& d = s->drawn;
      *map->out = {map->in->x * (d.x1 - d.x0) + d.x0, (1 - map->in->y) * (d.y1 - d.y0) + d.y0};
      break;
    }
    case CTL_IMG_MSG_CONTROL_TO_IMAGE: {
      auto* map = static_cast<CtlImgPointMap*>(param);
      if (!s || !map || !map->in || !map->out) break;
      const FrameRect& d = s->drawn;
      float dw = d.x1 - d.x0, dh = d.y1 - d.y0;
      // An empty rectangle, as before the first paint, has no inverse, so the answer is the zero
      // point.
      if (dw == 0 || dh == 0)
        *map->out = {0, 0};
      else
        *map->out = {(map->in->x - d.x0) / dw, 1 - (map->in->y - d.y0) / dh};
      break;
    }
    case CTL_IMG_MSG_SET_IMAGE:
      ASSERTMSG(s, "prop");
      SetImage(id, s, *static_cast<const CtlImgImage*>(param));
      break;
    case CTL_IMG_MSG_SET_TRANSFORMS: {
      auto* list = static_cast<const CtlImgTransforms*>(param);
      ASSERTMSG(list && (!list->count || list->transforms), "transforms");
      if (!s) break;
      // Replaces the previous set with copies, so the sender's array need not outlive the message.
      // A count of zero clears the set and permits a null array.
      s->transforms.SetCount(list->count);
      for (uint32_t i = 0; i < list->count; ++i) s->transforms[i] = list->transforms[i];
      FrameInvalidate(id);
      break;
    }
    default:
      break;
  }
  return 0;
}
