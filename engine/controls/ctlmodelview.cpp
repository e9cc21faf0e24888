// The drag-model control.
#include "engine/controls/ctlmodelview.h"

#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"

namespace {

struct DragModelState {
  HGrModel model = nullptr;
};

void SetDragModel(FrameId id, DragModelState* s, HGrModel model) {
  HGrModel old = s->model;
  s->model = model ? HandleDuplicate(model) : nullptr;
  if (old) HandleClose(old);
  FrameInvalidate(id);
}

}  // namespace

uintptr_t CtlDragModelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  (void)reply;
  FrameId id = hdr->frameId;
  auto* s = hdr->param ? reinterpret_cast<DragModelState*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* model = reinterpret_cast<const HGrModel*>(*static_cast<uintptr_t*>(param));
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      s = new DragModelState{};
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      FrameSetMouseFlags(id, 0, ~0u);
      if (model) SetDragModel(id, s, *model);
      break;
    }
    case FRAME_MSG_DESTROY:
      if (s) {
        if (s->model) HandleClose(s->model);
        delete s;
      }
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (s && s->model && (paint->invalid & (1u << CTL_DRAGMODEL_LAYER)))
        FrameContentAddModels(id, 1, &s->model, CTL_DRAGMODEL_LAYER);
      break;
    }
    case CTL_DRAGMODEL_MSG_SET_MODEL:
      ASSERTMSG(param, "param");
      if (s) SetDragModel(id, s, *static_cast<const HGrModel*>(param));
      break;
    default:
      break;
  }
  return 0;
}
