// Model placement, the placement matrix, the world transform and the view
// stack.
#include "engine/model/mdlplace.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlmodel.h"

namespace {

// Stores a model's position, forward and up, turns them into a transform on the world stack, and
// keeps a stack of views with ready-made billboard matrices. The three position setters differ in
// how they treat the axes and meet in ModelStorePlacement, which also moves the impostor. They
// leave the matrix stack alone: ModelLoadWorldTransform reads the stored fields later, through
// ModelApplyPlacement. ModelSetView overwrites the top view in place, so code that must keep the
// outer view pushes first and pops afterwards.
constexpr float kDefaultForward[3] = {0, 1, 0};
// With this pair the placement rows are the identity: f × u is (-1, 0, 0), which the sign flips in
// PlacementRows turn into (1, 0, 0).
constexpr float kDefaultUp[3] = {0, 0, -1};

// The view stack: a fixed array, one entry outside push/pop pairs. Module
// state, interactive thread only.
struct ViewStack {
  MdlView entries[MODEL_VIEW_ABUSE];
  // Starts at 1 so that count - 1 is a valid index before the first push.
  unsigned count = 1;
};
ViewStack s_views;

float LengthSquared(const float* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// Judges the squared length, so a length of 1.004 passes (1.008) and 1.005 does not (1.010025).
// The negated comparison makes NaN count as off unit.
bool OffUnit(float lengthSquared) { return !(std::fabs(lengthSquared - 1.0f) < 0.01f); }

}  // namespace

void ModelStorePlacement(CModel* model, const float* position, const float* forward,
                         const float* up, uint32_t flags) {
  memcpy(model->m_position, position, sizeof(model->m_position));
  memcpy(model->m_forward, forward, sizeof(model->m_forward));
  memcpy(model->m_up, up, sizeof(model->m_up));
  // The oriented bit is cleared first, so it survives only if the caller passes it in flags.
  // ModelSetPositionOnly does not, and ModelApplyPlacement then just translates.
  model->m_flags = (model->m_flags & ~uint32_t(MODEL_FLAG_ORIENTED)) | flags;
  if (model->m_impostor)
    ModelImpostorMove(model->m_impostor, model->m_position, model->m_forward, model->m_up);
}

int ModelSetPosition(HModel model, const float* position, const float* forward, const float* up) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(position && forward && up, "position");
  const float f2 = LengthSquared(forward);
  const float u2 = LengthSquared(up);
  // One bad axis replaces both, so a default axis is never paired with a caller's axis that might
  // be parallel to it.
  if (OffUnit(f2) || OffUnit(u2)) {
    LogMsgA(2, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f",
            double(forward[0]), double(forward[1]), double(forward[2]), double(f2), double(up[0]),
            double(up[1]), double(up[2]), double(u2));
    forward = kDefaultForward;
    up = kDefaultUp;
  }
  ModelStorePlacement(m, position, forward, up, MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED);
  return 0;
}

int ModelSetPositionForward(HModel model, const float* position, const float* forward) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(position && forward, "position");
  if (OffUnit(LengthSquared(forward)))
    LogMsgA(2, "ModelSetPosition: Invalid forward(%f,%f,%f)", double(forward[0]),
            double(forward[1]), double(forward[2]));
  ModelStorePlacement(m, position, forward, kDefaultUp,
                      MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED);
  return 0;
}

int ModelSetPositionOnly(HModel model, const float* position) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(position, "position");
  ModelStorePlacement(m, position, kDefaultForward, kDefaultUp, MODEL_FLAG_POSE_DIRTY);
  return 0;
}

void ModelSetScale(HModel model, float scale) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(scale > 0, "scale>0");
  ASSERTMSG(scale < 10000.0f, "scale<10000.0f");
  m->m_scale = scale;
  m->m_flags |= MODEL_FLAG_POSE_DIRTY;
}

float ModelGetScale(HModel model) { return ModelFromHandle(model)->m_scale; }

void ModelSetView(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ) {
  MdlView& view = s_views.entries[s_views.count - 1];
  view.eye[0] = eyeX;
  view.eye[1] = eyeY;
  view.eye[2] = eyeZ;
  // n points back toward the eye. The eye is already stored, so the return below still moves it,
  // and that return keeps a zero horizontal length out of the division for h2.
  float n[3] = {-dirX, -dirY, -dirZ};
  // Looking straight up or down: the billboards keep their previous turn.
  if (n[0] == 0 && n[1] == 0) return;
  const float h2 = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1]);
  const float h[2] = {n[1] * h2, -n[0] * h2};
  const float n3 = 1.0f / std::sqrt(LengthSquared(n));
  for (float& c : n) c *= n3;
  // The columns are h, n and h × n. The z of the last is the horizontal length of the unit n, so
  // the billboard's local z never tips below the horizon.
  const float spherical[3][4] = {{h[0], n[0], n[2] * h[1], 0},
                                 {h[1], n[1], -h[0] * n[2], 0},
                                 {0, n[2], h[0] * n[1] - h[1] * n[0], 0}};
  // Column 1 is (-h.y, h.x), the horizontal part of n at unit length, so this matrix turns about z
  // alone.
  const float cylindrical[3][4] = {{h[0], -h[1], 0, 0}, {h[1], h[0], 0, 0}, {0, 0, 1, 0}};
  memcpy(view.spherical, spherical, sizeof(spherical));
  memcpy(view.cylindrical, cylindrical, sizeof(cylindrical));
}

void ModelPushView() {
  ASSERTMSG(s_views.count < MODEL_VIEW_ABUSE, "s_modelView.Count()<MODEL_VIEW_ABUSE");
  // The new entry starts as a copy of the current view, so a push alone changes nothing for
  // readers.
  s_views.entries[s_views.count] = s_views.entries[s_views.count - 1];
  ++s_views.count;
}

void ModelPopView() {
  ASSERTMSG(s_views.count > 1, "s_modelView.Count()");
  --s_views.count;
}

// Points into the array: a later ModelSetView at the same depth shows through it, while a push or
// pop makes another entry current.
const MdlView* ModelGetView() { return &s_views.entries[s_views.count - 1]; }

unsigned ModelGetViewDepth() { return s_views.count; }

namespace {

// The unscaled rows: c = f × u; r0 = (−c.x, c.y, −c.z, p.x),
// r1 = (−f.x, f.y, −f.z, p.y), r2 = (−u.x, u.y, −u.z, p.z).
void PlacementRows(const float* p, const float* f, const float* u, float row0[4], float row1[4],
                   float row2[4]) {
  const float c[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2],
                      f[0] * u[1] - f[1] * u[0]};
  const float* axes[3] = {c, f, u};
  float* rows[3] = {row0, row1, row2};
  for (unsigned r = 0; r < 3; ++r) {
    // For f = (1, 0, 0) and u = (0, 0, -1), c is (0, 1, 0), giving row 0 = (0, 1, 0, p.x) and row
    // 1 = (-1, 0, 0, p.y).
    rows[r][0] = -axes[r][0];
    rows[r][1] = axes[r][1];
    rows[r][2] = -axes[r][2];
    rows[r][3] = p[r];
  }
}

}  // namespace

void ModelBuildPlacementMatrix(const float* position, const float* forward, const float* up,
                               float scale, float row0[4], float row1[4], float row2[4]) {
  PlacementRows(position, forward, up, row0, row1, row2);
  float* rows[3] = {row0, row1, row2};
  // Stops before column 3, so the position is not scaled.
  for (float* row : rows)
    for (unsigned k = 0; k < 3; ++k) row[k] *= scale;
}

void ModelApplyPlacement(const CModel* model) {
  if (model->m_flags & MODEL_FLAG_ORIENTED) {
    float rows[3][4];
    PlacementRows(model->m_position, model->m_forward, model->m_up, rows[0], rows[1], rows[2]);
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
  } else {
    GrTransformTranslate(GR_TRANSFORM_WORLD,
                         Vec3{model->m_position[0], model->m_position[1], model->m_position[2]});
  }
  // Applied after the placement, so it scales local coordinates and leaves the position alone,
  // matching ModelBuildPlacementMatrix.
  if (model->m_scale != 1.0f) GrTransformScaleUniform(GR_TRANSFORM_WORLD, model->m_scale);
}

void ModelLoadWorldTransform(CModel* model, bool store) {
  // Overwrites the top entry without a push; the result stays there for the caller.
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  ModelApplyPlacement(model);
  if (!store) return;
  if (model->m_grModel) GrModelSetWorldTransform(model->m_grModel, 0);
  if (model->m_grEffectModel) GrModelSetWorldTransform(model->m_grEffectModel, 0);
}
