// The frame API's operations on a frame's state, content and input: show and
// enable, state queries, styles, user data, the interface visibility counter,
// opacity, the text style, the draw-element request and the base class
// procedure, the content operations that add models to a frame's content
// layers, invalidation, and the input-state queries.
//
// Content is added only while the layer is rebuilt: from the frame's message 8
// (paint) or message 1 (draw element). Operations that add one model return
// it; with an out pointer the caller also receives its own reference.
#pragma once

#include "engine/frame/frame.h"
#include "engine/frame/frmodel.h"

struct IFrame;
using HFrameImageList = HandleRec*;

bool FrameIsShown(FrameId frameId);
bool FrameIsEnabled(FrameId frameId);
bool FrameHasFocus(FrameId frameId);
bool FrameIsMouseOver(FrameId frameId);
// Shown is state 0x200 clear; a change goes through the state hooks, then
// message 50 (12 for enable) whose reply is returned. No change: the state.
int32_t FrameShow(FrameId frameId, int32_t show);
int32_t FrameEnable(FrameId frameId, int32_t enable);
uint32_t FrameTestStyles(FrameId frameId, uint32_t mask);
void FrameSetUserData(FrameId frameId, uintptr_t value);
uintptr_t FrameGetUserData(FrameId frameId);
void FrameSetHideWithInterface(FrameId frameId, int32_t flag);
// Adds 1 or -1 to the interface counter; frames with state 0x4000 are not drawn
// while it is negative.
void FrameShowInterface(int32_t show);
bool FrameIsInterfaceShown();
void FrameSetOpacityByMessage(FrameId frameId, int32_t flag);
void FrameEnableDrawMessage(FrameId frameId, int32_t enable);
uintptr_t FrameSetTextStyle(FrameId frameId, int32_t style);

// Message 1's record.
uintptr_t FrameDrawElement(FrameId frameId, uint32_t element, uintptr_t value,
                           const FrameRect& rect, uint32_t layer, HGrModel* outModel);
// The base class of the controls: message 1 adds a rect of the layer's colour.
uintptr_t FrameBaseProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Input state.
void FrameLockMouse(uint32_t button);
bool FrameIsMouseButtonDown(uint32_t button);
bool FrameIsKeyDown(uint32_t key);
// Whether the engine key (a physical key, as FrameEnumKeys gives them for a
// bound action) is held now; any key a binding can hold answers, and a code
// out of range answers false.
bool FrameIsKeyDownNow(uint32_t key);

// Content operations.
HGrModel FrameContentAddImage(FrameId frameId, const FrameRect& rect, HFrameImageList list,
                              uint32_t index, uint32_t layer, HGrModel* outModel);
HGrModel FrameContentAddMaterial(FrameId frameId, const FrameRect& rect, HGrMaterial material,
                                 const Vec2& texPos, const Vec2& texSize, uint32_t layer,
                                 HGrModel* outModel);
HGrModel FrameContentAddArt(FrameId frameId, const FrameRect& rect, const wchar* artFile,
                            ImgDims artDims, ImgPoint piecePos, ImgDims pieceSize, uint32_t texOp,
                            uint32_t layerValue, uint32_t layer, HGrModel* outModel);
HGrModel FrameContentAddArtBorder(FrameId frameId, const FrameRect& rect,
                                  const FrameBorderCorners& corners, const wchar* artFile,
                                  ImgDims artDims, uint32_t texOp, uint32_t layerValue,
                                  uint32_t layer, HGrModel* outModel);
HGrModel FrameContentAddArtBorderThirds(FrameId frameId, const FrameRect& rect,
                                        const wchar* artFile, ImgDims artDims, uint32_t texOp,
                                        uint32_t layerValue, uint32_t layer, HGrModel* outModel);
HGrModel FrameContentAddOutline(FrameId frameId, const FrameRect& rect, uint32_t argb,
                                uint32_t mask, uint32_t layer, HGrModel* outModel);
// The caller's models, unchanged; the layer takes its own references. A count
// of 0 adds nothing.
void FrameContentAddModels(FrameId frameId, uint32_t count, const HGrModel* models, uint32_t layer);

// Every content layer is rebuilt before the next draw.
void FrameInvalidate(FrameId frameId);
// The layers of the mask (not 0); returns 0.
uint32_t FrameInvalidateLayers(FrameId frameId, uint32_t layerMask);

// Names other parts of the program use for the same operations.
inline uintptr_t FrameBaseElementProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameBaseProc(hdr, param, reply);
}
inline void FrameSetLive(FrameId frameId, int32_t enable) {
  FrameEnableDrawMessage(frameId, enable);
}
inline bool FrameIsEffectivelyEnabled(FrameId frameId) { return FrameIsEnabledInTree(frameId); }
inline bool FrameIsOsKeyDown(uint32_t key) { return FrameIsKeyDownNow(key); }
inline void FrameLockCursorForButton(uint32_t button) { FrameLockMouse(button); }
// Ends every cursor lock held for a mouse button.
void FrameReleaseCursorLocks();
