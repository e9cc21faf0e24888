// The frame API's own operations: state, styles, user data, the interface
// counter, the text style, the draw-element request and the base class
// procedure, the content operations and invalidation, and the input state.
#include "engine/frame/frapi.h"

#include "base/rtl/handle.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grbuild.h"

namespace {

// The colours of the base class's element rects, by content layer.
constexpr uint32_t s_layerColor[FRAME_CONTENT_LAYERS] = {
    0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
    0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000,
};
constexpr uint32_t COLOR_MATERIAL_FLAGS = 0x3E0;

void AssertLayer(uint32_t layer) {
  ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
}

// Flips a state bit to match `on`; returns the message reply, or the
// unchanged state.
int32_t SetStateBitClear(FrameId frameId, uint32_t bit, int32_t on, uint32_t msgId) {
  IFrame* frame = FrameLookup(frameId);
  // The bit stands for the negative state (hidden, disabled), so a clear bit means on. With bit
  // 0x200 set, now is false; a call with on = 1 differs and goes on to flip the bit.
  const bool now = !(frame->state & bit);
  // Any nonzero value of on counts as 1 here, and a call that changes nothing sends no message.
  if (now == (on != 0)) return now;
  // A toggle is enough, as the check above has shown that the bit has the wrong value.
  FrameStateChange(frame, 0, 0, bit);
  // Sent after the state change, so the handler already sees the new state. The value travels in
  // the pointer argument itself, so the handler must not dereference it.
  return int32_t(frame->msg.Send(msgId, reinterpret_cast<void*>(uintptr_t(on)), nullptr));
}

void SetState(FrameId frameId, uint32_t bit, bool on) {
  IFrame* frame = FrameLookup(frameId);
  // Exactly one of set and clear holds the bit and the other is 0. Unlike SetStateBitClear, this
  // calls the state change even when the bit already has the wanted value, and sends no message
  // itself.
  FrameStateChange(frame, on ? bit : 0, on ? 0 : bit, 0);
}

// Adds one model: the layer takes it over, or with an out pointer takes its
// own reference and the caller gets the model's first one.
HGrModel AddOne(IFrame* frame, HGrModel model, uint32_t layer, HGrModel* outModel) {
  FrContentAddModels(frame, 1, &model, layer, outModel == nullptr);
  if (outModel) *outModel = model;
  // Without an out pointer the layer owns the only reference handed over here, so the returned
  // handle is for use and not for the caller to close.
  return model;
}

FrameRect Snapped(const FrameRect& rect) {
  // Works on a copy, so the caller's rect keeps its unsnapped edges.
  FrameRect snapped = rect;
  FrameSnapRectUp(&snapped);
  return snapped;
}

void AssertArt(ImgDims artDims, const wchar* artFile) {
  ASSERTMSG(MathIsPow2(artDims.x), "MathIsPow2(artDims.x)");
  ASSERTMSG(MathIsPow2(artDims.y), "MathIsPow2(artDims.y)");
  // Art must be at least as wide as it is high: 256 by 128 passes, 128 by 256 does not.
  ASSERTMSG(artDims.x >= artDims.y, "artDims.x >= artDims.y");
  ASSERTMSG(artFile, "artFilename");
}

}  // namespace

// ---------------------------------------------------------------------------
// State

bool FrameIsShown(FrameId frameId) { return !(FrameLookup(frameId)->state & FRAME_STATE_HIDDEN); }
bool FrameIsEnabled(FrameId frameId) {
  // Tests the frame's own bit; a disabled ancestor does not show here. FrameIsEnabledInTree is the
  // query that takes the ancestors into account.
  return !(FrameLookup(frameId)->state & FRAME_STATE_DISABLED);
}
bool FrameHasFocus(FrameId frameId) { return FrameLookup(frameId)->state & FRAME_STATE_FOCUS; }
bool FrameIsMouseOver(FrameId frameId) {
  return FrameLookup(frameId)->state & FRAME_STATE_MOUSE_OVER;
}

int32_t FrameShow(FrameId frameId, int32_t show) {
  return SetStateBitClear(frameId, FRAME_STATE_HIDDEN, show, FRAME_MSG_SHOW);
}

int32_t FrameEnable(FrameId frameId, int32_t enable) {
  return SetStateBitClear(frameId, FRAME_STATE_DISABLED, enable, FRAME_MSG_ENABLE);
}

uint32_t FrameTestStyles(FrameId frameId, uint32_t mask) {
  // Returns the matching bits, not 0 or 1: styles 0x5 with mask 0x6 give 0x4. With several bits in
  // the mask, a nonzero result means that at least one is set.
  return FrameLookup(frameId)->styles & mask;
}

void FrameSetUserData(FrameId frameId, uintptr_t value) { FrameLookup(frameId)->userData = value; }
uintptr_t FrameGetUserData(FrameId frameId) { return FrameLookup(frameId)->userData; }

void FrameSetHideWithInterface(FrameId frameId, int32_t flag) {
  IFrame* frame = FrameLookup(frameId);
  // Saved before the change so that the XOR below finds a real flip; setting the flag to the value
  // it already has does not invalidate the draw order.
  const uint32_t before = frame->state;
  SetState(frameId, FRAME_STATE_HIDE_WITH_INTERFACE, flag != 0);
  // While the interface is hidden the bit decides whether the frame is drawn.
  if ((before ^ frame->state) & FRAME_STATE_HIDE_WITH_INTERFACE && !FrameIsInterfaceShown())
    FrCacheInvalidateOrder();
}

void FrameShowInterface(int32_t show) {
  // A counter and not a flag, so hides nest: from 0, two hides give -2, one show gives -1 and the
  // interface stays hidden until the second show brings it back to 0.
  FrCacheSetInterfaceCount(FrCacheGetInterfaceCount() + (show ? 1 : -1));
}

// Zero counts as shown. Extra shows also add up: at 1, a single hide gives 0 and hides nothing.
bool FrameIsInterfaceShown() { return FrCacheGetInterfaceCount() >= 0; }

void FrameSetOpacityByMessage(FrameId frameId, int32_t flag) {
  SetState(frameId, FRAME_STATE_OPACITY_BY_MESSAGE, flag != 0);
}

void FrameEnableDrawMessage(FrameId frameId, int32_t enable) {
  // The state bit has the opposite sense to the argument, so enable = 0 sets it.
  SetState(frameId, FRAME_STATE_NO_DRAW_MESSAGE, enable == 0);
}

uintptr_t FrameSetTextStyle(FrameId frameId, int32_t style) {
  IFrame* frame = FrameLookup(frameId);
  // Stored before the message, which carries no parameter: a handler has to read the new style
  // from the frame. The message goes out even when the style is the same as before.
  frame->textStyle = style;
  return frame->msg.Send(FRAME_MSG_TEXT_STYLE, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Draw element and the base class

uintptr_t FrameDrawElement(FrameId frameId, uint32_t element, uintptr_t value,
                           const FrameRect& rect, uint32_t layer, HGrModel* outModel) {
  IFrame* frame = FrameLookup(frameId);
  // The record lives on this stack frame and is valid only during Send; a handler that needs its
  // contents later must copy them.
  FrameDrawElementRecord record{element, value, rect, layer, outModel};
  return frame->msg.Send(FRAME_MSG_DRAW_ELEMENT, &record, nullptr);
}

uintptr_t FrameBaseProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Draw-element requests are handled here and everything else goes on to the default procedure.
  if (hdr->msgId != FRAME_MSG_DRAW_ELEMENT) return FrameDefProc(hdr, param, reply);
  const auto* add = static_cast<const FrameDrawElementRecord*>(param);
  // Checked before the layer is used as an index into the colour table.
  ASSERTMSG(add->layer < FRAME_CONTENT_LAYERS, "add.layer < arrsize(s_layerColor)");
  IFrame* frame = FrameLookup(hdr->frameId);
  HGrMaterial material = GrBuildColorMaterial(&s_layerColor[add->layer], COLOR_MATERIAL_FLAGS, 0);
  HGrModel model = FrModelCreateRect(Snapped(add->rect), {0, 0}, {1, 1}, material);
  // add->model is the outModel given to FrameDrawElement, so a null there lets the layer take the
  // model over, and otherwise the requester receives a reference of its own.
  AddOne(frame, model, add->layer, add->model);
  // Drops this function's reference to the material, which must last until the model has been
  // built from it.
  HandleClose(material);
  // The model is not the result; a requester gets it only through the record's out pointer.
  return 0;
}

// ---------------------------------------------------------------------------
// Input state

void FrameLockMouse(uint32_t button) { EventLockCursor(button); }
void FrameReleaseCursorLocks() { EventReleaseCursorLocks(); }
bool FrameIsMouseButtonDown(uint32_t button) { return EventIsButtonDown(button); }
bool FrameIsKeyDown(uint32_t key) { return EventIsKeyDown(key); }
bool FrameIsKeyDownNow(uint32_t key) { return EventIsKeyDownAsync(key); }

// ---------------------------------------------------------------------------
// Content

HGrModel FrameContentAddImage(FrameId frameId, const FrameRect& rect, HFrameImageList list,
                              uint32_t index, uint32_t layer, HGrModel* outModel) {
  IFrame* frame = FrameLookup(frameId);
  AssertLayer(layer);
  ASSERTMSG(list, "ptr");
  Vec2 texDims, texPos;
  HGrMaterial material = FrameImageListGetImage(list, index, &texDims, &texPos);
  ASSERTMSG(material, "material");
  // The model wants two texture corners while the list gives a position and a size, so the second
  // corner is their sum: position (0.25, 0.5) and size (0.25, 0.25) end at (0.5, 0.75).
  HGrModel model = FrModelCreateRect(Snapped(rect), texPos,
                                     {texPos.x + texDims.x, texPos.y + texDims.y}, material);
  // The image list's handle is closed here once the model exists, on the early side of adding it
  // to the layer.
  HandleClose(material);
  return AddOne(frame, model, layer, outModel);
}

HGrModel FrameContentAddMaterial(FrameId frameId, const FrameRect& rect, HGrMaterial material,
                                 const Vec2& texPos, const Vec2& texSize, uint32_t layer,
                                 HGrModel* outModel) {
  IFrame* frame = FrameLookup(frameId);
  AssertLayer(layer);
  // texSize is an extent, not a corner: texPos (0.5, 0) with texSize (0.5, 1) covers the texture
  // up to (1, 1).
  HGrModel model = FrModelCreateRect(Snapped(rect), texPos,
                                     {texPos.x + texSize.x, texPos.y + texSize.y}, material);
  // The material stays the caller's; unlike FrameContentAddImage, this does not close it.
  return AddOne(frame, model, layer, outModel);
}

HGrModel FrameContentAddArt(FrameId frameId, const FrameRect& rect, const wchar* artFile,
                            ImgDims artDims, ImgPoint piecePos, ImgDims pieceSize, uint32_t texOp,
                            uint32_t layerValue, uint32_t layer, HGrModel* outModel) {
  IFrame* frame = FrameLookup(frameId);
  AssertLayer(layer);
  AssertArt(artDims, artFile);
  const FrameRect snapped = Snapped(rect);
  // Tested on the snapped edges, since those are what would be drawn. A caller that passes
  // outModel should set its handle to null first, because it stays untouched on this path.
  if (snapped.x0 >= snapped.x1 || snapped.y0 >= snapped.y1) {
    // Nothing to show: no model, and nothing stored through outModel.
    return nullptr;
  }
  HGrModel model =
      FrModelCreateArt(snapped, artFile, artDims, piecePos, pieceSize, texOp, layerValue);
  ASSERTMSG(model, "grModel");
  return AddOne(frame, model, layer, outModel);
}

HGrModel FrameContentAddArtBorder(FrameId frameId, const FrameRect& rect,
                                  const FrameBorderCorners& corners, const wchar* artFile,
                                  ImgDims artDims, uint32_t texOp, uint32_t layerValue,
                                  uint32_t layer, HGrModel* outModel) {
  IFrame* frame = FrameLookup(frameId);
  AssertLayer(layer);
  AssertArt(artDims, artFile);
  HGrModel model =
      FrModelCreateArtBorder(Snapped(rect), corners, artFile, artDims, texOp, layerValue);
  ASSERTMSG(model, "grModel");
  return AddOne(frame, model, layer, outModel);
}

HGrModel FrameContentAddArtBorderThirds(FrameId frameId, const FrameRect& rect,
                                        const wchar* artFile, ImgDims artDims, uint32_t texOp,
                                        uint32_t layerValue, uint32_t layer, HGrModel* outModel) {
  // Divides as floats so that no fraction is lost: art of 64 by 32 gives corners of about 21.33 by
  // 10.67, where integers would give 21 by 10. The art checks happen in FrameContentAddArtBorder.
  const float w = float(artDims.x) / 3, h = float(artDims.y) / 3;
  return FrameContentAddArtBorder(frameId, rect, {w, h, w, h}, artFile, artDims, texOp, layerValue,
                                  layer, outModel);
}

HGrModel FrameContentAddOutline(FrameId frameId, const FrameRect& rect, uint32_t argb,
                                uint32_t mask, uint32_t layer, HGrModel* outModel) {
  ASSERTMSG(frameId, "frame");
  IFrame* frame = FrameLookup(frameId);
  AssertLayer(layer);
  // The rect goes in as given, without the snapping that the other single-model operations apply.
  return AddOne(frame, FrModelCreateOutline(rect, argb, mask), layer, outModel);
}

void FrameContentAddModels(FrameId frameId, uint32_t count, const HGrModel* models,
                           uint32_t layer) {
  // A null array is accepted only together with a count of 0.
  ASSERTMSG(!count || models, "!modelCount || models");
  IFrame* frame = FrameLookup(frameId);
  AssertLayer(layer);
  // The content part requires at least one model.
  if (!count) return;
  // The final false leaves the caller's references alone, the same choice AddOne makes when it has
  // an out pointer.
  FrContentAddModels(frame, count, models, layer, false);
}

void FrameInvalidate(FrameId frameId) {
  FrContentInvalidate(FrameLookup(frameId), FRAME_CONTENT_LAYERS_MASK, FRAME_LAYERS_ALL);
}

uint32_t FrameInvalidateLayers(FrameId frameId, uint32_t layerMask) {
  // An empty mask is treated as a caller's mistake, not as a request to do nothing.
  ASSERTMSG(layerMask, "flags");
  FrContentInvalidate(FrameLookup(frameId), FRAME_CONTENT_LAYERS_MASK, layerMask);
  return 0;
}
