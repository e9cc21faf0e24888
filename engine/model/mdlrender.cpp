// Level of detail and the render of a model: the impostor decision, the
// animation pass over the model and its linked models, the texture fade-in and
// the queueing of graphics models.
#include "engine/model/mdlrender.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/rtl/assert.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpose.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltracks.h"
#include "engine/model/model.h"

namespace {

std::atomic<int32_t> s_fullDetail{0};
std::atomic<int32_t> s_noImpostors{0};

void Count(std::atomic<int32_t>* counter, uint32_t on) {
  if (on) {
    ++*counter;
    return;
  }
  int32_t v = counter->load();
  while (v > 0 && !counter->compare_exchange_weak(v, v - 1)) {
  }
}

uint32_t LevelIndex(uint32_t level) { return level == 4 ? 2 : level == 2 ? 1 : 0; }

void Queue(ModelRenderList* list, HGrModel model) {
  if (model) list->Push(model);
}

// Graphics model 1 when the model shows at all, then graphics model 2.
void QueueOwn(CModel* m, ModelRenderList* list) {
  if (m->m_appliedOpacity) Queue(list, m->m_grModel);
  Queue(list, m->m_grEffectModel);
}

void QueueWithoutAnimation(CModel* m, ModelRenderList* list, unsigned depth) {
  QueueOwn(m, list);
  if (!(m->m_flags & MODEL_FLAG_BUILT) || !m->m_linkCount || depth >= MODEL_MAX_LINK_DEPTH)
    return;
  for (MdlActionPointState& point : m->m_actionPoints) {
    if (!point.enabled) continue;
    for (CModel* child : point.children) QueueWithoutAnimation(child, list, depth + 1);
  }
}

void ApplyRequestedOpacity(CModel* m) {
  if (m->m_opacity != m->m_appliedOpacity) ModelMarkOpacity(m, m->m_opacity, false);
}

// The impostor's part of the render: true when the impostor replaces the
// model this frame.
bool ImpostorReplaces(CModel* m, ModelRenderList* list, uint32_t flags) {
  const MdlView* view = ModelGetView();
  uint32_t considered = 0;
  const uint32_t ready = ModelImpostorDecide(m->m_impostor, view, m->m_impostorDistance,
                                             ModelGetClock(), flags, &considered);
  const int32_t w = ModelImpostorTransition(m->m_impostor);
  if (considered && w == 0) {
    ApplyRequestedOpacity(m);
    return false;
  }
  if (!ready || !ModelAreTexturesReady(m)) {
    // No impostor is drawn: the model shows at its requested opacity, not at
    // the share a cross-fade left it (its picture may have gone mid-fade).
    ApplyRequestedOpacity(m);
    return false;
  }
  if (!list) return true;
  HandleRec* quad = ModelImpostorQuad(m->m_impostor);
  ASSERTMSG(quad, "impostor");
  list->Push(quad);
  float dir[2] = {m->m_position[0] - view->eye[0], m->m_position[1] - view->eye[1]};
  const float len2 = dir[0] * dir[0] + dir[1] * dir[1];
  if (len2 > 0) {
    const float inv = 1.0f / std::sqrt(len2);
    dir[0] *= inv;
    dir[1] *= inv;
  }
  ModelImpostorPlace(m->m_impostor, view->spherical, dir, m->m_scale);
  if (flags & MODEL_RENDER_IMPOSTOR_ALONE) return true;
  uint32_t modelOpacity = m->m_opacity;
  if (ModelImpostorOpacity(m->m_impostor, m->m_opacity, &modelOpacity)) return true;
  if (modelOpacity != m->m_appliedOpacity) ModelMarkOpacity(m, modelOpacity, false);
  return false;
}

// Textures and opacity of a model in a pass with a list: the readiness, the
// fade-in and the requested opacity; queues the model once it may be drawn.
void TexturesAndOpacity(CModel* m, ModelRenderList* list, uint32_t flags) {
  if (!(m->m_detailState & MODEL_DETAIL_TEXTURES_READY)) {
    m->m_flags |= MODEL_CREATE_NO_TEXTURE_WAIT;
    if (ModelAreTexturesReady(m)) {
      m->m_fadeStartClock = ModelGetClock();
      m->m_detailState |= MODEL_DETAIL_TEXTURES_READY;
    } else {
      m->m_detailState |= MODEL_DETAIL_FADING;
    }
  }
  const bool ready = (m->m_detailState & MODEL_DETAIL_TEXTURES_READY) != 0;
  if (ready && (m->m_detailState & MODEL_DETAIL_FADING)) {
    // The fade runs on the 64-bit clock from the moment the textures were
    // found ready.
    const int64_t clock = ModelGetClock();
    float x = float(m->m_opacity) / 255.0f;
    const int64_t elapsed = clock - m->m_fadeStartClock;
    if (elapsed < MODEL_FADE_IN_UNITS)
      x = x * float(std::max<int64_t>(elapsed, 0)) / float(MODEL_FADE_IN_UNITS);
    else
      m->m_detailState &= ~MODEL_DETAIL_FADING;
    ModelMarkOpacity(m, uint32_t(int32_t(255.0f * x)), false);
  } else if (m->m_opacity != m->m_appliedOpacity &&
             (!m->m_impostor || ModelImpostorTransition(m->m_impostor) == -1)) {
    ModelMarkOpacity(m, m->m_opacity, false);
  }
  if (!(flags & MODEL_RENDER_NO_QUEUE) && ready) QueueOwn(m, list);
  // A model waiting for its textures or fading in stays in the animation
  // pass: queued without animation it would be drawn before its textures
  // arrived, or stop half faded.
  if (!ready || (m->m_detailState & MODEL_DETAIL_FADING)) m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

uint32_t AnimationPass(CModel* m, int32_t dt, ModelRenderList* list, uint32_t flags,
                       unsigned depth);

void LinkedModels(CModel* m, int32_t dt, ModelRenderList* list, uint32_t flags, unsigned depth) {
  uint32_t ored = 0;
  for (MdlActionPointState& point : m->m_actionPoints) {
    for (size_t c = 0; c < point.children.size();) {
      CModel* child = point.children[c];
      const uint32_t skelFlags = child->m_skel ? child->m_skel->m_skeletonFlags : 0;
      if (!(point.enabled || (child->m_flags & MODEL_FLAG_DRAW_DISABLED) ||
            (skelFlags & MODEL_SKELETON_FLAG_COMPOSITED)) ||
          (child->m_flags & MODEL_FLAG_WORLD_PLACED)) {
        ++c;
        continue;
      }
      uint32_t childFlags = flags;
      if ((flags & MODEL_RENDER_HIDE_CLOUDS) && (skelFlags & 0xF2)) childFlags |= MODEL_RENDER_NO_QUEUE;
      if (child->m_grModel) GrModelLoadWorldTransform(child->m_grModel, 0);
      if (child->m_scale != 1.0f) GrTransformScaleUniform(GR_TRANSFORM_WORLD, child->m_scale);
      std::copy(m->m_position, m->m_position + 3, child->m_position);
      if (skelFlags & 0xC0) {
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        if (skelFlags & 0x40)
          GrTransformTranslate(GR_TRANSFORM_WORLD,
                               Vec3{m->m_position[0], m->m_position[1], m->m_position[2]});
        else
          ModelApplyPlacement(m);
        if (child->m_grModel) GrModelSetWorldTransform(child->m_grModel, 0);
      }
      ModelApplyLevelOfDetail(child, childFlags);
      const unsigned before = list->Count();
      const uint32_t result = AnimationPass(child, dt, list, childFlags, depth + 1);
      if ((child->m_flags & MODEL_FLAG_ONE_SHOT) && !(child->m_flags & MODEL_FLAG_POSE_DIRTY)) {
        ASSERTMSG(before == list->Count(), "oldQueueCount==grModels->Count()");
        // Unlinked from this point: another point may share its key.
        const size_t count = point.children.size();
        ModelUnlinkChildAt(m, &point, child);  // may release the child
        if (point.children.size() == count) ++c;
        continue;
      }
      ored |= result;
      ++c;
    }
  }
  if (ored & MODEL_FLAGS_ANIMATING) m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

uint32_t AnimationPass(CModel* m, int32_t dt, ModelRenderList* list, uint32_t flags,
                       unsigned depth) {
  // a.
  if (m->m_flags & MODEL_FLAG_SOUNDS) ModelMoveSounds(m);
  // b.
  if (!(m->m_flags & MODEL_FLAG_BUILT) ||
      !(m->m_flags & (MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ANIMATED))) {
    if (list) {
      if (m->m_grModel) GrModelSetWorldTransform(m->m_grModel, 0);
      QueueOwn(m, list);
    }
    return m->m_flags;
  }
  // c, d.
  if (list) m->m_flags &= ~MODEL_FLAG_POSE_DIRTY;
  const float weight = ModelAdvanceSequences(m, dt);
  // e. A one-shot model whose sequence has ended stops emitting; it lives on
  // while its particles do.
  if ((m->m_flags & MODEL_FLAG_ONE_SHOT) && !(m->m_flags & MODEL_FLAG_POSE_DIRTY)) {
    if (ModelStopParticlesObject(m, 1) == 0) return m->m_flags;
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
  }
  // f.
  if (!list) return m->m_flags;
  // g.
  TexturesAndOpacity(m, list, flags);
  // h.
  MdlPose(m, weight);
  m->m_flags |= MODEL_FLAG_POSED;
  MdlSubmodelColours(m);
  MdlMaterialConstants(m);
  MdlVisibility(m);
  ModelUpdateEffects(m, dt, flags);
  // i.
  if (depth < MODEL_MAX_LINK_DEPTH) LinkedModels(m, dt, list, flags, depth);
  // j.
  return m->m_flags;
}

void ShowGeosets(CModel* m, bool hidden) {
  const CModelGeometry* g = m->m_geom;
  const uint32_t level = m->m_detailState & MODEL_DETAIL_LEVEL_MASK;
  for (uint32_t k = 0; k < g->m_geosets.size(); ++k) {
    const bool detailHidden = (g->m_geosets[k].flags & 0x1) && level == 4;
    GrModelSetSubmodelVisible(m->m_grModel, k, !hidden && !detailHidden);
  }
}

}  // namespace

// ------------------------------------------------------------------ counters

void ModelSetFullDetailForced(uint32_t on) { Count(&s_fullDetail, on); }
bool ModelIsFullDetailForced() { return s_fullDetail > 0; }
void ModelSetImpostorsSuppressed(uint32_t on) { Count(&s_noImpostors, on); }
bool ModelAreImpostorsSuppressed() { return s_noImpostors > 0; }

// ------------------------------------------------------------------ level of detail

uint32_t ModelLevelForDistance(float distance2, float size) {
  // A skeleton without bounds counts as the default cylinder's height.
  if (!(size > 0)) size = MODEL_DEFAULT_CYLINDER_TOP;
  const float m = distance2 * (72.0f / size);
  if (m < MODEL_LOD_LEVEL1) return 1;
  if (m < MODEL_LOD_LEVEL2) return 2;
  return 4;
}

void ModelApplyLevelOfDetail(CModel* m, uint32_t flags) {
  if (!(m->m_flags & MODEL_FLAG_BUILT) || !m->m_grModel) return;
  CModelGeometry* g = m->m_geom;
  const uint32_t n = uint32_t(g->m_geosets.size());
  // 1, 2.
  if (!(flags & MODEL_RENDER_KEEP_DETAIL)) {
    uint32_t level = 1;
    if (!ModelIsFullDetailForced() && !(m->m_flags & MODEL_FLAG_FULL_DETAIL)) {
      const float* eye = ModelGetView()->eye;
      const float dx = m->m_position[0] - eye[0], dy = m->m_position[1] - eye[1],
                  dz = m->m_position[2] - eye[2];
      const MdlCylinder& c = m->m_skel->m_cylinders[0];
      const float size = std::max(c.top - c.bottom, 2.0f * c.radius);
      level = ModelLevelForDistance(dx * dx + dy * dy + dz * dz, size);
    }
    // 3.
    if (level != (m->m_detailState & MODEL_DETAIL_LEVEL_MASK)) {
      m->m_detailState = (m->m_detailState & ~MODEL_DETAIL_LEVEL_MASK) | level;
      if (n && g->m_grGeosets.size() >= 3 * size_t(n)) {
        ShowGeosets(m, (m->m_detailState & MODEL_DETAIL_GEOSETS_HIDDEN) != 0);
        GrModelSetGeosets(m->m_grModel, n, g->m_grGeosets.data() + LevelIndex(level) * n);
      }
      m->m_flags |= MODEL_FLAG_POSE_DIRTY;
    }
  }
  // 4.
  if (m->m_flags & MODEL_FLAG_PARTICLES_STOPPED) flags |= MODEL_RENDER_HIDE_GEOSETS;
  // 5. The cloud submodels follow the geosets.
  const bool hideClouds = (flags & MODEL_RENDER_HIDE_CLOUDS) != 0;
  if (hideClouds != ((m->m_detailState & MODEL_DETAIL_CLOUDS_HIDDEN) != 0)) {
    for (uint32_t i = 0; i < g->m_cloudCount; ++i)
      GrModelSetSubmodelVisible(m->m_grModel, n + i, !hideClouds);
    m->m_detailState ^= MODEL_DETAIL_CLOUDS_HIDDEN;
  }
  // 6. Shown again, the geosets of the least detail stay hidden at level 4.
  const bool hideGeosets = (flags & MODEL_RENDER_HIDE_GEOSETS) != 0;
  if (hideGeosets != ((m->m_detailState & MODEL_DETAIL_GEOSETS_HIDDEN) != 0)) {
    m->m_detailState ^= MODEL_DETAIL_GEOSETS_HIDDEN;
    ShowGeosets(m, hideGeosets);
  }
}

// ------------------------------------------------------------------ render

uint32_t ModelRenderObject(CModel* m, float seconds, ModelRenderList* list, uint32_t flags) {
  // 1.
  const int32_t dt = ModelSecondsToUnits(seconds);
  // 2.
  if (m->m_impostor && ModelImpostorsRunning()) {
    if (!ModelAreImpostorsSuppressed()) {
      if (ImpostorReplaces(m, list, flags)) return m->m_flags;
    } else {
      ApplyRequestedOpacity(m);
    }
  }
  // 3.
  ModelApplyLevelOfDetail(m, flags);
  // 4.
  if (!(m->m_flags & MODEL_FLAGS_ANIMATING)) {
    if (list) QueueWithoutAnimation(m, list, 0);
    return m->m_flags;
  }
  // 5.
  if (list) ModelLoadWorldTransform(m, true);
  // 6.
  return AnimationPass(m, dt, list, flags, 0);
}

uint32_t ModelRender(HModel model, float seconds, ModelRenderList* list, uint32_t flags) {
  return ModelRenderObject(ModelFromHandle(model), seconds, list, flags);
}
