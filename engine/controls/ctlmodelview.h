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
