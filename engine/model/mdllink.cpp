// Model linking, the action point queries and opacity inheritance.
#include "engine/model/mdllink.h"

#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlseq.h"

namespace {

// Links child models into the action point lists of a parent and undoes those links again. The
// handle functions resolve their arguments and pass them to the CModel versions. Linking runs its
// refusing checks before it changes anything, then sets the list entry, the link count, a
// reference on the child and the child's link flags; unlinking needs these to agree. Opacity
// travels down the same lists as two separate values, requested and applied. The queries at the
// end match keys in the skeleton to per-model states by index.
constexpr unsigned kChildListGrowth = 64;

CModel* LinkedFromHandle(HModel model) {
  CModel* object = HandleGet<CModel>(model, MODEL_HANDLE_KEY);
  ASSERTMSG(object, "iLink");
  return object;
}

// The state of the first action point of the skeleton with the key, or null.
MdlActionPointState* FindActionPoint(CModel* model, uint32_t key) {
  const CModelSkeleton* skel = model->m_skel;
  // Keys sit in the skeleton and states in the model, paired by index, so the shorter array ends
  // the search. With duplicate keys the lowest index wins, for linking and unlinking alike.
  for (size_t i = 0; i < skel->m_actionPoints.size() && i < model->m_actionPoints.size(); ++i)
    if (skel->m_actionPoints[i][0] == key) return &model->m_actionPoints[i];
  return nullptr;
}

bool IsBuilt(const CModel* model) { return (model->m_flags & MODEL_FLAG_BUILT) != 0; }

// Visits direct children only; going deeper is left to the visitor, as MarkOpacity does by calling
// itself.
template <typename Visit>
void ForInheritingChildren(CModel* model, Visit visit) {
  for (MdlActionPointState& state : model->m_actionPoints)
    for (CModel* child : state.children)
      if (child->m_flags & MODEL_FLAG_INHERIT_OPACITY) visit(child);
}

// Whether target is root or lies anywhere below it. Every model is linked to
// one parent at most and no link closes a loop, so the models below root form
// a tree; it is walked without recursion, however deep it is.
bool IsAtOrBelow(CModel* root, const CModel* target) {
  // Root is the first entry popped, so a model counts as at or below itself and linking it to
  // itself is refused.
  std::vector<CModel*> pending{root};
  while (!pending.empty()) {
    CModel* m = pending.back();
    pending.pop_back();
    if (m == target) return true;
    for (MdlActionPointState& state : m->m_actionPoints)
      pending.insert(pending.end(), state.children.begin(), state.children.end());
  }
  return false;
}

// The two modes stop differently. A requested value that is already set ends the walk here, with
// the children untouched, while an applied value that is already set still marks the model and
// goes on to its children.
void MarkOpacity(CModel* model, uint32_t value, bool requested, unsigned depth) {
  if (!IsBuilt(model)) return;
  if (requested) {
    // 1.
    if (value == model->m_opacity) return;
    model->m_opacity = value;
  } else if (value != model->m_appliedOpacity) {
    // 2.
    const uint32_t old = model->m_appliedOpacity;
    model->m_appliedOpacity = value;
    // The material set depends only on whether the opacity is 255. Going from 255 to 128 or back
    // applies the set again; going from 128 to 64 does not.
    if (old == 255 || value == 255) ModelApplyMaterialSet(model);
  }
  // 3.
  model->m_flags |= uint32_t(MODEL_FLAG_RECOLOR) | MODEL_FLAG_POSE_DIRTY;
  // Tested after the update: a model 64 levels below the start still takes the value, but its
  // children do not.
  if (depth >= MODEL_MAX_LINK_DEPTH) return;
  ForInheritingChildren(model, [value, requested, depth](CModel* child) {
    MarkOpacity(child, value, requested, depth + 1);
  });
}

}  // namespace

bool ModelLinkChild(CModel* parent, uint32_t key, CModel* child, uint32_t linkFlags) {
  // 1.
  if (child->m_flags & MODEL_FLAG_LINKED) {
    LogMsgA(2, "%s", MODEL_LINK_ALREADY_LINKED);
    return false;
  }
  // A model linked below itself, directly or through its children, would
  // make every walk down the links go round for ever.
  if (IsAtOrBelow(child, parent)) {
    LogMsgA(2, "%s", MODEL_LINK_CYCLE);
    return false;
  }
  // 2.
  MdlActionPointState* point = FindActionPoint(parent, key);
  // An unknown key is refused without a log line, unlike the other refusals.
  if (!point) return false;
  // 3.
  if ((linkFlags & MODEL_LINK_ONE_SHOT) && !IsBuilt(child)) {
    CFileDisplayName display(child->m_skel->Name());
    LogMsgA(2, MODEL_LINK_INVALID_FILE, display.Get());
    return false;
  }
  // 4.
  if (point->children.capacity() == point->children.size())
    point->children.reserve(point->children.size() + kChildListGrowth);
  // Nothing refuses the link from here on. A full list has just been given room for 64 more, so
  // one of 64 children grows to hold at least 128.
  point->children.push_back(child);
  child->m_flags |= MODEL_FLAG_LINKED;
  if (linkFlags & MODEL_LINK_ONE_SHOT) child->m_flags |= MODEL_FLAG_ONE_SHOT;
  // 5.
  ++parent->m_linkCount;
  // The link holds its own reference on the child, which ModelUnlinkChildAt releases.
  child->AddRef();
  // 6.
  if (linkFlags & MODEL_LINK_DRAW_DISABLED) child->m_flags |= MODEL_FLAG_DRAW_DISABLED;
  if (!(linkFlags & MODEL_LINK_OWN_OPACITY)) {
    child->m_flags |= MODEL_FLAG_INHERIT_OPACITY;
    // Hands over the parent's requested opacity, not the applied one, and through the child to its
    // own inheriting children.
    ModelMarkOpacity(child, parent->m_opacity, true);
  }
  if (!(linkFlags & MODEL_LINK_OWN_SEQUENCE)) {
    // The flag is set even when the parent plays nothing; in that case no sequence is started
    // here.
    child->m_flags |= MODEL_FLAG_FOLLOW_SEQUENCE;
    // The child's own record of the parent's sequence id: records belong to
    // one skeleton each.
    if (const MdlSequence* playing = parent->m_main.sequence)
      ModelStartSequence(child, ModelSelectSequence(child, playing->id),
                         (linkFlags & MODEL_LINK_ONE_SHOT)
                             ? MODEL_PLAY_NO_BLEND | MODEL_PLAY_ONCE
                             : MODEL_PLAY_NO_BLEND);
  }
  if (linkFlags & MODEL_LINK_WORLD) child->m_flags |= MODEL_FLAG_WORLD_PLACED;
  // 7.
  ModelAttachChildClouds(parent, child, true);
  // 8.
  parent->m_flags |= MODEL_FLAG_POSE_DIRTY;
  if (parent->m_flags & MODEL_CREATE_FULL_DETAIL) child->m_flags |= MODEL_CREATE_FULL_DETAIL;
  return true;
}

bool ModelLink(HModel parent, uint32_t key, HModel child, uint32_t linkFlags) {
  CModel* p = ModelFromHandle(parent);
  return ModelLinkChild(p, key, LinkedFromHandle(child), linkFlags);
}

void ModelUnlinkChild(CModel* parent, uint32_t key, CModel* child) {
  // 1.
  if (!(child->m_flags & MODEL_FLAG_LINKED)) return;
  // 2.
  MdlActionPointState* point = FindActionPoint(parent, key);
  // Linking also uses the first point with the key, so this finds the list the child was put in.
  if (point) ModelUnlinkChildAt(parent, point, child);
}

void ModelUnlinkChildAt(CModel* parent, MdlActionPointState* point, CModel* child) {
  if (!(child->m_flags & MODEL_FLAG_LINKED)) return;
  auto it = std::find(point->children.begin(), point->children.end(), child);
  // A child linked elsewhere is left as it is, with its flags, count and reference intact.
  if (it == point->children.end()) return;
  // 3.
  ModelAttachChildClouds(parent, child, false);
  point->children.erase(it);
  // 4.
  child->m_flags &= ~uint32_t(MODEL_FLAG_LINKED | MODEL_FLAG_ONE_SHOT | MODEL_FLAG_WORLD_PLACED |
                              MODEL_FLAG_FOLLOW_SEQUENCE | MODEL_FLAG_INHERIT_OPACITY);
  // With the linked flag cleared above, the child can be linked again. Its opacity values stay as
  // the parent last set them.
  child->m_flags |= MODEL_FLAG_POSE_DIRTY;
  // 5.
  ASSERT(parent->m_linkCount);
  --parent->m_linkCount;
  // Comes last because this may be the final reference; child must not be used after it.
  child->Release();
}

void ModelUnlink(HModel parent, uint32_t key, HModel child) {
  CModel* p = ModelFromHandle(parent);
  ModelUnlinkChild(p, key, LinkedFromHandle(child));
}

void ModelAttachChildClouds(CModel* parent, CModel* child, bool attach) {
  const CModelGeometry* parentGeom = parent->m_geom;
  if (parentGeom->m_geosets.empty()) return;
  const CModelGeometry* geom = child->m_geom;
  std::vector<uint32_t> submodels(parentGeom->m_geosets.size());
  // Lists every parent geoset by its own index: three geosets give 0, 1, 2.
  for (uint32_t i = 0; i < submodels.size(); ++i) submodels[i] = i;
  for (size_t e = 0; e < geom->m_cloudEmitters.size(); ++e) {
    if (geom->m_cloudEmitters[e][MDL_EMITTER_WORD_KIND] != MDL_EMITTER_KIND_SURFACE) continue;
    const uint32_t cloud = geom->m_emitterCloud[e];
    if (cloud >= child->m_clouds.size() || !child->m_clouds[cloud]) continue;
    // Without a drawable model on the parent, an attach takes the unbinding branch too.
    if (attach && parent->m_grModel)
      GrCloudAttachEmitterToModel(child->m_clouds[cloud], geom->m_emitterIndex[e],
                                  parent->m_grModel, uint32_t(submodels.size()), submodels.data());
    else
      GrCloudAttachEmitterToModel(child->m_clouds[cloud], geom->m_emitterIndex[e], nullptr, 0,
                                  nullptr);
  }
}

void ModelGetActionPoints(HModel model, uint32_t key, TArray<float>* positions,
                          TArray<float>* directions) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(positions, "positions");
  if (!IsBuilt(m)) return;
  const bool posed = (m->m_flags & MODEL_FLAG_POSED) != 0;
  const CModelSkeleton* skel = m->m_skel;
  for (size_t i = 0; i < skel->m_actionPoints.size() && i < m->m_actionPoints.size(); ++i) {
    if (skel->m_actionPoints[i][0] != key) continue;
    const MdlActionPointState& state = m->m_actionPoints[i];
    // Before the first pose, all matching points give the same model position.
    const float* position = posed ? state.position : m->m_position;
    const float* direction = posed ? state.direction : m->m_forward;
    // Values are added behind what the array already holds; two matching points add six floats.
    for (unsigned k = 0; k < 3; ++k) positions->Add(position[k]);
    if (directions)
      for (unsigned k = 0; k < 3; ++k) directions->Add(direction[k]);
  }
}

void ModelGetActionPointKeys(HModel model, TArray<uint32_t>* keys) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(keys, "keys");
  for (const auto& point : m->m_skel->m_actionPoints) keys->Add(point[0]);
}

void ModelSetOpacity(HModel model, uint32_t opacity) {
  CModel* m = ModelFromHandle(model);
  if (!IsBuilt(m)) return;
  // Higher bits are dropped, so 0x1FF becomes 255.
  const uint32_t value = opacity & 0xFF;
  if (value == m->m_opacity) return;
  m->m_opacity = value;
  m->m_flags |= uint32_t(MODEL_FLAG_RECOLOR) | MODEL_FLAG_POSE_DIRTY;
  // The children start at depth 1, since this model has taken the place of level 0.
  ForInheritingChildren(m, [value](CModel* child) { MarkOpacity(child, value, true, 1); });
}

void ModelMarkOpacity(CModel* model, uint32_t value, bool requested) {
  MarkOpacity(model, value, requested, 0);
}

uint32_t ModelGetBoundsSphere(HModel model, unsigned index, float* center, float* radius) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(radius, "radius");
  if (index != 2) return 0;
  unsigned found = 0;
  // Each comparison adds 0 or 1, so found is the number of points with the key.
  for (const auto& point : m->m_skel->m_actionPoints) found += point[0] == MODEL_BOUNDS_SPHERE_KEY;
  if (found != 1) return 0;
  TArray<float> positions;
  ModelGetActionPoints(model, MODEL_BOUNDS_SPHERE_KEY, &positions, nullptr);
  // An unbuilt model passes the count above but adds no position, and ends here before an output
  // is written.
  if (positions.Count() != 3) return 0;
  if (center)
    for (unsigned k = 0; k < 3; ++k) center[k] = positions[k];
  *radius = m->m_skel->m_cylinders[2].radius;
  return 1;
}
