// Controls that put 3D content into the frame tree.
//
// The drag-model control (CtlDragModelProc) shows one ready-made graphics
// model in its frame, for example the picture of what the mouse carries. It
// keeps its own duplicate of the handle, takes no mouse input, and is the
// bottom class of its frame (it names no base and passes nothing on).
#pragma once

#include "engine/controls/ctlshared.h"
#include "engine/frame/frame.h"

using HGrModel = HandleRec*;

enum : uint32_t {
  CTL_DRAGMODEL_MSG_SET_MODEL = 70,  // const HGrModel* (pointing at null: none)
};

// The content layer that shows the model.
constexpr uint32_t CTL_DRAGMODEL_LAYER = 4;

// Create parameter: a pointer to the model handle, or null.
uintptr_t CtlDragModelProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Releases the current model and keeps a duplicate of model (null: none).
inline void CtlDragModelSetModel(FrameId ctl, HGrModel model) {
  CtlSendPtr(ctl, CTL_DRAGMODEL_MSG_SET_MODEL, &model);
}

// The 3D model view (Ctl3dModelProc, no base, on the CtlInstance template)
// loads one animated model and renders it in its frame with its own camera
// and one directional light, animated by the elapsed time of each of the
// frame system's draw callbacks (message 49, sent to frames with style 0x40,
// which the view adds to its styles). A view without a model or a light draws
// nothing.
#include "base/rtl/math.h"

enum : uint32_t {
  CTL_3DMODEL_MSG_SET_EYE = 70,        // const Vec3*
  CTL_3DMODEL_MSG_SET_LIGHT = 71,      // const Ctl3dModelLight*
  CTL_3DMODEL_MSG_SET_MODEL = 73,      // const wchar* model file name
  CTL_3DMODEL_MSG_PLAY_SEQUENCE = 74,  // const Ctl3dModelPlay*
  CTL_3DMODEL_MSG_SET_TARGET = 75,     // const Vec3*
};

// The camera's up vector, field of view and far distance, and the model's
// creation flags (no impostor, full detail, draw without waiting for textures).
constexpr float CTL_3DMODEL_FOV = 0.5235988f;
constexpr float CTL_3DMODEL_FAR = 1000.0f;
constexpr uint32_t CTL_3DMODEL_CREATE_FLAGS = 0x32;

// Message 71. Both intensities 0: no light.
struct Ctl3dModelLight {
  uint8_t secondColor[3];
  float secondIntensity;
  Vec3 direction;
  uint8_t color[3];
  float intensity;
};
struct Ctl3dModelPlay {  // 74
  uint32_t playFlags;
  uint32_t sequenceId;
};

uintptr_t Ctl3dModelProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline void Ctl3dModelSetEye(FrameId ctl, const Vec3& eye) {
  CtlSendPtr(ctl, CTL_3DMODEL_MSG_SET_EYE, &eye);
}
inline void Ctl3dModelSetTarget(FrameId ctl, const Vec3& target) {
  CtlSendPtr(ctl, CTL_3DMODEL_MSG_SET_TARGET, &target);
}
inline void Ctl3dModelSetLight(FrameId ctl, const Vec3& direction, const uint8_t color[3],
                               float intensity, const uint8_t secondColor[3],
                               float secondIntensity) {
  Ctl3dModelLight rec{{secondColor[0], secondColor[1], secondColor[2]},
                      secondIntensity,
                      direction,
                      {color[0], color[1], color[2]},
                      intensity};
  CtlSendPtr(ctl, CTL_3DMODEL_MSG_SET_LIGHT, &rec);
}
inline void Ctl3dModelSetModel(FrameId ctl, const wchar* fileName) {
  CTL_ASSERT_ARG(fileName);
  CtlSendPtr(ctl, CTL_3DMODEL_MSG_SET_MODEL, fileName);
}
inline void Ctl3dModelPlaySequence(FrameId ctl, uint32_t sequenceId, uint32_t playFlags) {
  Ctl3dModelPlay rec{playFlags, sequenceId};
  CtlSendPtr(ctl, CTL_3DMODEL_MSG_PLAY_SEQUENCE, &rec);
}

// Tests: the view's model (null: none).
HandleRec* Ctl3dModelGetModelForTest(FrameId ctl);
// Tests: render flags the view adds to its ModelRender calls, so a test can
// make a render yield no graphics model (MODEL_RENDER_NO_QUEUE).
void Ctl3dModelSetRenderFlagsForTest(FrameId ctl, uint32_t renderFlags);
