#include "krz/ui/controls/uictlanimselection.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmodel.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "krz/ui/controls/uictlart.h"

namespace {

constexpr uint32_t LAYER = 9;
constexpr uint32_t TIMER_CODE = 0;
constexpr float TIMER_PERIOD = 0.01666f;
constexpr float INSET_WIDE = 0.1299f;
constexpr float INSET_THIN = 0.0519f;
constexpr float SPEED_WIDE = 0.5f;
constexpr float SPEED_THIN = 0.2f;
// The materials as the frame's art: the texture's layer value with the art
// bits, the frame models' material flags (no culling among them).
constexpr uint32_t ART_TEX_FLAGS = 0x192;
constexpr uint32_t MATERIAL_FLAGS = 992;
// The art is read back by no one: single level.
constexpr uint32_t TEXTURE_FLAGS = FRAME_ART_TEXTURE_FLAGS;

struct State {
  HGrModel model = nullptr;
  float offset = 0;
  uint32_t lastMs = 0;  // the clock at the last scroll (or the creation)
};

State* StateOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<State*>(*hdr->param) : nullptr;
}

// Two submodels over one ring: the texture's lower half (v 0.5..1) standing,
// its upper half (v 0..0.5) with the texture transform, so it scrolls.
HGrModel BuildBand(uint32_t styles) {
  const float inset = UiCtlAnimSelectionInset(styles);
  UiCtlAnimSelectionVertex vertices[2][UI_CTL_ANIM_SELECTION_VERTICES];
  uint16_t indices[UI_CTL_ANIM_SELECTION_INDICES];
  UiCtlAnimSelectionBuildRing(inset, 0.5f, 1.0f, vertices[0], indices);
  UiCtlAnimSelectionBuildRing(inset, 0.0f, 0.5f, vertices[1], indices);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(UI_CTL_ANIM_SELECTION_ART, path);
  HGrTexture texture = GrTextureCreateFromFile(path, TEXTURE_FLAGS);
  ASSERTMSG(texture, "texture");
  const uint32_t texOp = UI_CTL_ART_TEX_OP;
  const uint32_t texFlags[2] = {ART_TEX_FLAGS, ART_TEX_FLAGS | GR_TEXFLAG_TRANSFORM};
  const int32_t zero = 0;
  HGrGeoset geosets[2];
  HGrMaterial materials[2];
  for (uint32_t i = 0; i < 2; ++i) {
    geosets[i] = GrGeosetCreate(UI_CTL_ANIM_SELECTION_VERTICES, FRAME_MODEL_FVF, vertices[i],
                                UI_CTL_ANIM_SELECTION_INDICES, indices, 0);
    materials[i] = GrMaterialCreate(1, &texture, &texOp, &texFlags[i], &zero, &zero,
                                    MATERIAL_FLAGS, 0);
  }
  const HandleRec* geometry[2] = {geosets[0], geosets[1]};
  const HandleRec* mats[2] = {materials[0], materials[1]};
  HGrModel model = GrModelCreate(2, geometry, mats, nullptr, nullptr);
  ASSERTMSG(model, "model");
  for (uint32_t i = 0; i < 2; ++i) {
    HandleClose(geosets[i]);
    HandleClose(materials[i]);
  }
  HandleClose(texture);
  GrModelSetDebugTag(model, FRAME_MODEL_TAG);
  GrModelSetLayer(model, FRAME_MODEL_LAYER);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  GrTransformPush(GR_TRANSFORM_TEXTURE);
  GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
  GrModelSetTextureTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
  return model;
}

// The band over the frame's rect: the unit square scaled to its size and
// moved to its corner.
void Paint(FrameId id, const State& s, const FrameMsgPaint& paint) {
  if (!s.model || !(paint.invalid & 1u << LAYER)) return;
  const FrameRect& r = paint.frameRect;
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {r.x1 - r.x0, r.y1 - r.y0, 1}, {r.x0, r.y0, 0});
  GrModelSetWorldTransform(s.model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  FrameContentAddModels(id, 1, &s.model, LAYER);
}

// The time since the last scroll comes from the clock, not from the timer:
// a timer set again while the frame timers advance is credited with that
// whole advance as well, so the timer's elapsed time of every firing after
// the first holds a frame's time twice and the band would run at double
// speed.
void Scroll(FrameId id, State* s, uint32_t styles) {
  const uint32_t now = TimeGetMs();
  const int32_t ms = TimeDiff(now, s->lastMs);
  s->lastMs = now;
  const float elapsed = ms > 0 ? float(ms) / 1000 : 0.0f;
  s->offset = UiCtlAnimSelectionAdvance(s->offset, UiCtlAnimSelectionSpeed(styles), elapsed);
  GrTransformPush(GR_TRANSFORM_TEXTURE);
  GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
  GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-s->offset, 0, 0});
  GrModelSetTextureTransform(s->model, 0);
  GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
  FrameInvalidateLayers(id, 1u << LAYER);
}

}  // namespace

void UiCtlAnimSelectionBuildRing(float inset, float vOuter, float vInner,
                                 UiCtlAnimSelectionVertex vertices[UI_CTL_ANIM_SELECTION_VERTICES],
                                 uint16_t indices[UI_CTL_ANIM_SELECTION_INDICES]) {
  // The corners from the bottom left round, the first again at the end.
  static constexpr float kCorners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  for (uint32_t i = 0; i < 5; ++i) {
    const float cx = kCorners[i][0], cy = kCorners[i][1];
    const float u = 0.25f * float(i);
    // The inner corner lies inset towards the centre on both axes.
    const float ix = cx == 0 ? inset : 1 - inset, iy = cy == 0 ? inset : 1 - inset;
    vertices[2 * i] = {cx, cy, 0, u, vOuter};
    vertices[2 * i + 1] = {ix, iy, 0, u, vInner};
  }
  for (uint16_t side = 0; side < 4; ++side) {
    const uint16_t o0 = uint16_t(2 * side), i0 = uint16_t(o0 + 1), o1 = uint16_t(o0 + 2),
                   i1 = uint16_t(o0 + 3);
    uint16_t* out = indices + 6 * side;
    out[0] = o0, out[1] = o1, out[2] = i0;
    out[3] = i0, out[4] = o1, out[5] = i1;
  }
}

float UiCtlAnimSelectionInset(uint32_t styles) {
  return (styles & UI_CTL_ANIM_SELECTION_STYLE_THIN) ? INSET_THIN : INSET_WIDE;
}

float UiCtlAnimSelectionSpeed(uint32_t styles) {
  return (styles & UI_CTL_ANIM_SELECTION_STYLE_THIN) ? SPEED_THIN : SPEED_WIDE;
}

float UiCtlAnimSelectionAdvance(float offset, float speed, float elapsed) {
  const float next = offset + speed * elapsed;
  const float wrapped = next - std::floor(next);
  // A sum a hair under a whole number may round up to 1 itself.
  return wrapped >= 1.0f || !std::isfinite(wrapped) ? 0.0f : wrapped;
}

uintptr_t UiCtlAnimSelectionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  State* s = StateOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      ASSERTMSG(hdr->param && !*hdr->param, "!obj");
      s = new State{};
      s->model = BuildBand(hdr->styles);
      s->lastMs = TimeGetMs();
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      FrameSetTimer(id, TIMER_CODE, TIMER_PERIOD);
      break;
    case FRAME_MSG_DESTROY:
      if (s) {
        HandleCloseSafe(s->model);
        delete s;
        *hdr->param = 0;
      }
      break;
    case FRAME_MSG_PAINT:
      if (s) Paint(id, *s, *static_cast<const FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_TIMER: {
      const auto* timer = static_cast<const FrameMsgTimer*>(param);
      if (!s || timer->code != TIMER_CODE) break;
      FrameSetTimer(id, TIMER_CODE, TIMER_PERIOD);
      Scroll(id, s, hdr->styles);
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
