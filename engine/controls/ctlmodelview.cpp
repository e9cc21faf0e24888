// The drag-model control and the 3D model view.
#include "engine/controls/ctlmodelview.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"

namespace {

// One state per frame, allocated at FRAME_MSG_CREATE and stored as a pointer in the frame's
// *hdr->param word; model is an owned duplicate, or null for none.
struct DragModelState {
  HGrModel model = nullptr;
};

// Duplicates the new handle before closing the old one, so the object stays referenced even when
// both refer to the same model. Setting the same handle twice therefore leaves the reference count
// where it was. A null model just releases the old duplicate.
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
      // The create parameter is reached through two steps: param points to a word, and that word
      // holds the address of the caller's handle, or 0 for no model.
      const auto* model = reinterpret_cast<const HGrModel*>(*static_cast<uintptr_t*>(param));
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      s = new DragModelState{};
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      // Sets no mouse flag and clears all of them, so the control takes no mouse input.
      FrameSetMouseFlags(id, 0, ~0u);
      if (model) SetDragModel(id, s, *model);
      break;
    }
    case FRAME_MSG_DESTROY:
      if (s) {
        if (s->model) HandleClose(s->model);
        delete s;
      }
      // With the word zeroed, a later message finds s null and skips the freed state.
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // invalid is a bit mask of layers, so layer 4 is tested as 1 << 4 = 0x10; the model is added
      // again only when that layer is being rebuilt.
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

// ---------------------------------------------------------------------------
// 3D model view

namespace {

// These continue the header's message numbers, which end at 75, so a new public message must not
// take 76 or 77.
constexpr uint32_t CTL_3DMODEL_MSG_GET_MODEL_FOR_TEST = 76;
constexpr uint32_t CTL_3DMODEL_MSG_SET_RENDER_FLAGS_FOR_TEST = 77;

class Ctl3dModel : public CtlInstance {
 public:
  ~Ctl3dModel() override { Release(); }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply, (void)result;
    switch (hdr->msgId) {
      case CTL_3DMODEL_MSG_SET_EYE:
        ASSERTMSG(param, "param");
        m_eye = *static_cast<const Vec3*>(param);
        break;
      case CTL_3DMODEL_MSG_SET_TARGET:
        ASSERTMSG(param, "param");
        m_target = *static_cast<const Vec3*>(param);
        break;
      case CTL_3DMODEL_MSG_SET_LIGHT:
        ASSERTMSG(param, "param");
        SetLight(*static_cast<const Ctl3dModelLight*>(param));
        break;
      case CTL_3DMODEL_MSG_SET_MODEL:
        ASSERTMSG(param, "fileName");
        SetModel(static_cast<const wchar*>(param));
        break;
      case CTL_3DMODEL_MSG_PLAY_SEQUENCE: {
        ASSERTMSG(param, "param");
        const auto* play = static_cast<const Ctl3dModelPlay*>(param);
        // A request that comes before any model is dropped, not kept for the next one.
        if (m_model) ModelPlaySequence(m_model, play->sequenceId, play->playFlags);
        break;
      }
      case CTL_3DMODEL_MSG_GET_MODEL_FOR_TEST:
        *static_cast<HandleRec**>(param) = m_model;
        break;
      case CTL_3DMODEL_MSG_SET_RENDER_FLAGS_FOR_TEST:
        m_renderFlagsForTest = *static_cast<const uint32_t*>(param);
        break;
      case FRAME_MSG_DRAW:
        Render(*static_cast<const FrameMsgDraw*>(param));
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Release() {
    if (m_light) HandleClose(m_light);
    if (m_zone) HandleClose(m_zone);
    if (m_model) HandleClose(m_model);
    m_light = m_zone = m_model = nullptr;
    m_list.Clear();
  }

  void SetLight(const Ctl3dModelLight& rec) {
    if (m_light) HandleClose(m_light);
    if (m_zone) HandleClose(m_zone);
    m_light = m_zone = nullptr;
    // One nonzero intensity is enough for a light: 0 and 1 still create both handles, while 0 and
    // 0 leave both null and Render then draws nothing.
    if (rec.intensity == 0 && rec.secondIntensity == 0) return;
    m_zone = GrLightZoneCreate(1);
    if (!m_zone) return;
    m_light = GrLightCreateInZone(m_zone, 0, rec.color, rec.intensity);
    // The zone stays held here; the next SetLight or Release closes it.
    if (!m_light) return;
    GrLightSetDirection(m_light, rec.direction, 0);
    GrLightSetSecondaryColor(m_light, rec.secondColor, rec.secondIntensity);
    // The light rests disabled; Render switches it on only around its own device call.
    GrLightDisable(m_light);
  }

  void SetModel(const wchar* fileName) {
    if (m_model) HandleClose(m_model);
    // The entries came from the old model's renders, so they must go along with it.
    m_list.Clear();
    const float position[3] = {0, 0, 0};
    m_model = ModelCreate(fileName, position, CTL_3DMODEL_CREATE_FLAGS, nullptr);
    m_needIdentity = m_model != nullptr;
    if (!m_model) return;
    // One render at time 0 under an identity world transform places the model.
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Keeps the caller's world transform out of the model: with a translation of (3, 4, 5) on top,
    // the new model still ends up at the identity.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    ModelRender(m_model, 0, &m_list, m_renderFlagsForTest);
    GiveIdentity();
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
  }

  // The first graphics model of a new model takes the identity as its world
  // transform, once a render has yielded one.
  void GiveIdentity() {
    // An empty list leaves the flag set, so Render tries again after each later render until one
    // yields a model. After that the flag is false and animation poses are left alone.
    if (!m_needIdentity || !m_list.Count()) return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(m_list[0], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    m_needIdentity = false;
  }

  // Advances the animation by msg.elapsed, then draws the resulting list with the view's own
  // camera, light and fog state. The only early return comes before the first push, so each push
  // below meets its pop.
  void Render(const FrameMsgDraw& msg) {
    if (!m_model || !m_light) return;
    // Without this, handles from the previous render would remain in the list beside the new ones.
    m_list.Clear();
    ModelRender(m_model, msg.elapsed, &m_list, m_renderFlagsForTest);
    GiveIdentity();
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    // The up vector is negative z, so smaller z values appear higher in the view.
    GrTransformLookAt(GR_TRANSFORM_VIEW, m_eye, m_target, {0, 0, -1});
    // The field of view is pi/6, or 30 degrees, and the aspect ratio follows the frame: 96 by 48
    // gives 2.
    FrameSetPerspective(m_frameId, CTL_3DMODEL_FOV, CTL_3DMODEL_FAR, 0);
    // Stores the current projection and view with the listed models, so it has to run after the
    // camera is set and before the pops.
    GrModelsCaptureTransforms(m_list.Count(), m_list.Data());
    GrModelsSetLightZone(m_list.Count(), m_list.Data(), m_zone);
    // Flag 2 clears depth only, leaving the colours already drawn behind the view.
    GrDeviceClear(nullptr, 2, nullptr);
    GrLightEnable(m_light);
    // The matching pop brings back the earlier fog and haze, so turning both off here affects only
    // this view's models.
    GrDevicePushFog(nullptr);
    const uint32_t noColor = 0;
    GrDeviceSetFog(nullptr, &noColor, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    GrDeviceRenderModels(nullptr, m_list.Count(), m_list.Data(), 0);
    GrLightDisable(m_light);
    GrDevicePopFog(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
  }

  Vec3 m_eye{0, 0, 0};
  Vec3 m_target{0, 0, 0};
  HandleRec* m_light = nullptr;
  HandleRec* m_zone = nullptr;
  HandleRec* m_model = nullptr;
  // ModelRender's handles: the list does not own them, so it is only emptied.
  ModelRenderList m_list{64};
  // True from a successful SetModel until GiveIdentity has placed the model.
  bool m_needIdentity = false;
  uint32_t m_renderFlagsForTest = 0;
};

}  // namespace

// The style bit is or-ed in before the template handles the message, which keeps style bits that
// are already set.
uintptr_t Ctl3dModelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The draw callback goes only to 3D-view frames.
  if (hdr->msgId == FRAME_MSG_CLASS_INFO)
    *static_cast<FrameClassInfo*>(param)->styles |= FRAME_STYLE_3D_VIEW;
  return CtlInstanceProc<Ctl3dModel>(hdr, param, reply);
}

// The result is the view's own handle, not a duplicate, so the caller must not close it.
HandleRec* Ctl3dModelGetModelForTest(FrameId ctl) {
  HandleRec* model = nullptr;
  CtlSendPtr(ctl, CTL_3DMODEL_MSG_GET_MODEL_FOR_TEST, &model);
  return model;
}

// The flags apply from the next ModelRender call, including the one inside SetModel, so set them
// before the model to affect its first render.
void Ctl3dModelSetRenderFlagsForTest(FrameId ctl, uint32_t renderFlags) {
  CtlSendPtr(ctl, CTL_3DMODEL_MSG_SET_RENDER_FLAGS_FOR_TEST, &renderFlags);
}
