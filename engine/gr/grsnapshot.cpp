// Transform snapshots and the driver's transform reads. The cache holds the
// current snapshot (built on first request after the projection or the view
// changed) and the spare ones whose last holder let go, kept for reuse.
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_internal.h"
#include "engine/gr/grtransform_test_seams.h"

namespace {

using SpareList = LIST_DECLARE(CGrTransformSnapshot, m_spareLink);

// The cache owns one reference to this snapshot. It is null after a drop, until
// GrTransformGetSnapshot builds the next one.
constinit CGrTransformSnapshot* s_current = nullptr;

// Made on first use and kept to the end of the process: a snapshot released from
// a static destructor still finds it.
SpareList& Spares() {
  static auto* s_spareList = new SpareList;
  return *s_spareList;
}

// The driver reads' result buffers, one per operation, reused by its next call.
// Constant-initialised, so usable from any static initialiser.
constinit TArray<float> s_submodelViewBuffer{64};
constinit TArray<float> s_matricesBuffer{256};
constinit TArray<float> s_matrices3x4Buffer{192};
constinit TArray<float> s_bumpBuffer{64};
constinit TArray<float> s_texCoordBuffer{256};

void Negate(MathPlane* plane) {
  plane->nx = -plane->nx;
  plane->ny = -plane->ny;
  plane->nz = -plane->nz;
  plane->distance = -plane->distance;
}

Vec3 TransformPoint(const GrMatrix& matrix, const Vec3& p) {
  const float(*m)[4] = matrix.m;
  return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
          m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
          m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

// Fills a snapshot that has no id yet from the tops of the stacks. Corners start in projection
// space, where x and y run from -1 to 1 and z is 1 at the far plane; the inverse projection takes
// them to camera space and the inverse view to the world. View and projection are copied, so a
// held snapshot keeps its contents when the stacks move on.
void Build(CGrTransformSnapshot* snapshot) {
  ASSERTMSG(snapshot->m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
  ASSERTMSG(snapshot->m_type == DDI_IDS, "m_type == DDI_IDS");
  snapshot->AssignId(DDI_ID_SNAPSHOT);
  snapshot->m_view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
  snapshot->m_projection = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
  const GrMatrix& inverse = *GrTransformGetInverseTop();
  const GrMatrix& view = snapshot->m_view;
  auto toWorld = [&](float x, float y, float z) {
    return GrMatrixInvTransformPoint(view, TransformPoint(inverse, {x, y, z}));
  };
  Vec3* p = snapshot->m_points;
  // Point 0 is the eye, or the centre of the depth 0 plane when orthographic. Points 1 to 4 are
  // the far corners: left bottom, right bottom, right top, left top.
  p[0] = toWorld(0, 0, 0);
  p[1] = toWorld(-1, -1, 1);
  p[2] = toWorld(1, -1, 1);
  p[3] = toWorld(1, 1, 1);
  p[4] = toWorld(-1, 1, 1);
  MathPlane* planes = snapshot->m_planes;
  // The order of the points matters: it makes each normal point out of the volume. The planes are
  // left, bottom, right, top and far. In perspective the four sides meet in the eye, so p[0] is
  // their third point.
  if (!(snapshot->m_projection.flags & GR_MATRIX_ORTHO)) {
    MathPlaneFromPoints(&planes[0], p[1], p[4], p[0]);
    MathPlaneFromPoints(&planes[1], p[2], p[1], p[0]);
    MathPlaneFromPoints(&planes[2], p[3], p[2], p[0]);
    MathPlaneFromPoints(&planes[3], p[4], p[3], p[0]);
    MathPlaneFromPoints(&planes[4], p[1], p[2], p[3]);
  } else {
    // Parallel sides do not pass through p[0], so each takes its third point from a corner at
    // depth 0.
    Vec3 n[4] = {toWorld(-1, -1, 0), toWorld(1, -1, 0), toWorld(1, 1, 0), toWorld(-1, 1, 0)};
    MathPlaneFromPoints(&planes[0], p[1], p[4], n[3]);
    MathPlaneFromPoints(&planes[1], p[2], p[1], n[0]);
    MathPlaneFromPoints(&planes[2], p[3], p[2], n[1]);
    MathPlaneFromPoints(&planes[3], p[4], p[3], n[2]);
    MathPlaneFromPoints(&planes[4], p[3], p[4], p[1]);
  }
  // The span runs from 1/1024 of the depth, not from the eye, to the mean of the far corners. With
  // the far centre at (0.5, 0, 10) in camera space it is about 10.0027.
  Vec3 nearCentre = toWorld(0, 0, 1.0f / 1024.0f);
  Vec3 farCentre = {(p[1].x + p[2].x + p[3].x + p[4].x) * 0.25f,
                    (p[1].y + p[2].y + p[3].y + p[4].y) * 0.25f,
                    (p[1].z + p[2].z + p[3].z + p[4].z) * 0.25f};
  Vec3 span;
  MathVec3Sub(&span, farCentre, nearCentre);
  snapshot->m_depthSpan = std::sqrt(MathVec3Dot(span, span));
}

// A model's list entry k for list entry i, with the index checks of slots 42
// and 43; null for a skipped entry.
const GrMatrix* ListEntry(const GrMatrix* list, uint32_t listCount, uint32_t index) {
  // The invalid id must be tested before the mask, which would hide it. Only the low byte selects:
  // 0x101 reads entry 1.
  if (index == DDI_INVALID_ID) return nullptr;
  uint32_t k = index & 0xFF;
  ASSERTMSG(k < listCount, "index < transformCount");
  return &list[k];
}

// The buffer grown to n floats (new floats zero, old ones kept).
float* GrowBuffer(TArray<float>* buffer, uint32_t n) {
  // The buffer never shrinks, so entries that a caller skips keep what an earlier call wrote
  // there. Take the data pointer after growing, not before.
  unsigned old = buffer->Count();
  if (n > old) {
    buffer->SetCount(n);
    memset(buffer->Data() + old, 0, (n - old) * sizeof(float));
  }
  return buffer->Data();
}

CGrModelBase* Model(uint32_t modelId) { return GrIdGet<CGrModelBase>(DDI_ID_MODEL, modelId); }

}  // namespace

CGrTransformSnapshot::~CGrTransformSnapshot() {
  m_spareLink.Unlink();
  m_occluders.Free();
  m_occluderCount = 0;
}

// ---------------------------------------------------------------------------
// The cache

CGrTransformSnapshot* GrTransformGetSnapshot() {
  // The result carries no reference of its own for the caller: whoever keeps it past the next
  // change of view or projection must AddRef it.
  if (s_current) return s_current;
  ASSERTMSG(IGrDeviceGetCount(), "IGrDeviceGetCount()");
  CGrTransformSnapshot* snapshot = Spares().PopHead();
  if (!snapshot) {
    snapshot = new CGrTransformSnapshot;
    // This is the cache's reference. A spare still carries the one it was recycled with, so both
    // paths reach the check below with a count of 1.
    snapshot->AddRef();
  }
  s_current = snapshot;
  ASSERTMSG(snapshot->RefCount() == 1, "m_current->GetRefCount() == 1");
  Build(snapshot);
  return snapshot;
}

// Gives up one reference. The last one is not counted down to zero but goes with the snapshot into
// the spare list. The id is given up there, so an old id no longer resolves and Build finds the
// snapshot without one. The occluder storage stays for reuse and only its count is cleared.
void GrTransformReleaseSnapshot(CGrTransformSnapshot* snapshot) {
  ASSERT(snapshot);
  if (snapshot->RefCount() != 1) {
    snapshot->Release();
    return;
  }
  // The last holder: recycle it. Never leave a spare snapshot current.
  if (snapshot == s_current) s_current = nullptr;
  snapshot->ReleaseId();
  snapshot->m_occluderCount = 0;
  Spares().InsertHead(snapshot);
}

void GrTransformDropSnapshot() {
  if (!s_current) return;
  CGrTransformSnapshot* snapshot = s_current;
  // Cleared here because the release below returns early, without touching s_current, when
  // somebody else still holds the snapshot.
  s_current = nullptr;
  GrTransformReleaseSnapshot(snapshot);
}

// The occluders belong to the current snapshot, so they must be set again after a change of view
// or projection. Each quad of four points becomes five planes: its face, then one plane through
// the eye for each edge. m_occluderCount counts planes, so 2 quads give 10.
void GrTransformSetOccluders(uint32_t count, const Vec3* quads) {
  CGrTransformSnapshot* snapshot = GrTransformGetSnapshot();
  Vec3 eye = GrMatrixInvTransformPoint(snapshot->m_view, {0, 0, 0});
  uint32_t planeCount = count * 5;
  if (snapshot->m_occluders.Count() < planeCount) snapshot->m_occluders.SetCount(planeCount);
  snapshot->m_occluderCount = planeCount;
  for (uint32_t i = 0; i < count; ++i) {
    const Vec3* p = quads + i * 4;
    MathPlane* planes = snapshot->m_occluders.Data() + i * 5;
    MathPlaneFromPoints(&planes[0], p[0], p[1], p[2]);
    Vec3 toEye;
    MathVec3Sub(&toEye, eye, p[0]);
    const Vec3 normal = {planes[0].nx, planes[0].ny, planes[0].nz};
    // The face must look at the eye. A quad wound the other way has all five planes reversed, so
    // this one test decides for its edges too.
    bool flipped = MathVec3Dot(normal, toEye) < 0;
    if (flipped) Negate(&planes[0]);
    for (uint32_t k = 0; k < 4; ++k) {
      // n = (p[k+1] - p[k]) x (eye - p[k]), d = -n . eye.
      MathPlaneFromPoints(&planes[k + 1], eye, p[k], p[(k + 1) % 4]);
      if (flipped) Negate(&planes[k + 1]);
    }
  }
}

void GrSnapshotGetFrustum(const CGrTransformSnapshot* snapshot, const MathPlane** planes,
                          const Vec3** points) {
  *planes = snapshot->m_planes;
  *points = snapshot->m_points;
}

void GrSnapshotGetCullInfo(const CGrTransformSnapshot* snapshot, uint32_t* id,
                           const MathPlane** planes, float* depthSpan,
                           uint32_t* occluderCount, const MathPlane** occluders) {
  *id = snapshot->m_id;
  *planes = snapshot->m_planes;
  *depthSpan = snapshot->m_depthSpan;
  *occluderCount = snapshot->m_occluderCount;
  *occluders = snapshot->m_occluders.Data();
}

const GrMatrix* GrSnapshotGetView(const CGrTransformSnapshot* snapshot) {
  return &snapshot->m_view;
}

void GrTransformShutdown() {
  // Forget the current snapshot before releasing it: the spare clean-up below
  // may delete it, and the next device must build a new one.
  GrTransformDropSnapshot();
  // Each release drops the last reference, and the destructor unlinks the snapshot, which moves
  // the head on. Without the unlink this loop would not end.
  while (CGrTransformSnapshot* curr = Spares().Head()) {
    ASSERTMSG(curr->GetId() == DDI_INVALID_ID, "curr->GetId() == DDI_INVALID_ID");
    ASSERTMSG(curr->GetType() == DDI_IDS, "curr->GetType() == DDI_IDS");
    ASSERTMSG(curr->RefCount() == 1, "curr->GetRefCount() == 1");
    curr->Release();
    ASSERTMSG(curr != Spares().Head(), "curr != m_spareList.Head()");
  }
}

uint32_t GrTransformGetSpareCountForTest() { return Spares().Count(); }

// ---------------------------------------------------------------------------
// Driver reads

void IGrTransformGetSnapshot(uint32_t snapshotId, float* view, float* projection, float* eye) {
  auto* snapshot = GrIdGet<CGrTransformSnapshot>(DDI_ID_SNAPSHOT, snapshotId);
  // The view maps the eye to the origin, so taking the origin back through it gives the eye in the
  // world.
  Vec3 position = GrMatrixInvTransformPoint(snapshot->m_view, {0, 0, 0});
  eye[0] = position.x;
  eye[1] = position.y;
  eye[2] = position.z;
  GrMatrixTo4x4(snapshot->m_view, view);
  if (snapshot->m_projection.flags & GR_MATRIX_ORTHO)
    GrMatrixTo4x4(snapshot->m_projection, projection);
  else
    GrMatrixProjectionTo4x4(snapshot->m_projection, projection);
}

void IGrTransformGetSubmodelView(uint32_t snapshotId, uint32_t modelId, uint32_t submodel,
                                 const float** planes) {
  auto* snapshot = GrIdGet<CGrTransformSnapshot>(DDI_ID_SNAPSHOT, snapshotId);
  CGrModelBase* model = Model(modelId);
  // Row 2 of projection * view: the world-space depth plane.
  const float(*p)[4] = snapshot->m_projection.m;
  const float(*v)[4] = snapshot->m_view.m;
  float plane[4];
  for (int c = 0; c < 4; ++c)
    plane[c] = p[2][0] * v[0][c] + p[2][1] * v[1][c] + p[2][2] * v[2][c];
  // The view's implied last row is (0, 0, 0, 1), so only the fourth column takes the projection's
  // offset. The world transforms below are handled the same way.
  plane[3] += p[2][3];
  uint32_t count = 0;
  const GrMatrix* transforms = IGrModelGetSubmodelTransforms(model, submodel, &count);
  float* out = GrowBuffer(&s_submodelViewBuffer, count * 4);
  for (uint32_t i = 0; i < count; ++i) {
    const float(*w)[4] = transforms[i].m;
    for (int c = 0; c < 4; ++c)
      out[i * 4 + c] = plane[0] * w[0][c] + plane[1] * w[1][c] + plane[2] * w[2][c];
    out[i * 4 + 3] += plane[3];
  }
  *planes = out;
}

void IGrModelGetSubmodelTransforms(uint32_t modelId, uint32_t submodel,
                                   const GrMatrix** transforms) {
  uint32_t count = 0;
  *transforms = IGrModelGetSubmodelTransforms(Model(modelId), submodel, &count);
}

void IGrModelGetSubmodelMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                 const float** matrices) {
  const GrMatrix* transforms = IGrModelGetSubmodelTransforms(Model(modelId), submodel, count);
  float* out = GrowBuffer(&s_matricesBuffer, *count * 16);
  for (uint32_t i = 0; i < *count; ++i) GrMatrixTo4x4(transforms[i], out + i * 16);
  *matrices = out;
}

void IGrModelGetSubmodelMatrices3x4(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                    const float** matrices) {
  const GrMatrix* transforms = IGrModelGetSubmodelTransforms(Model(modelId), submodel, count);
  float* out = GrowBuffer(&s_matrices3x4Buffer, *count * 12);
  // Row by row, 12 floats a matrix, with the flags left behind.
  for (uint32_t i = 0; i < *count; ++i) memcpy(out + i * 12, transforms[i].m, 12 * sizeof(float));
  *matrices = out;
}

void IGrModelGetBumpMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                             const float** out) {
  uint32_t listCount = 0;
  const GrMatrix* list = IGrModelGetSecondTextureTransforms(Model(modelId), &listCount);
  float* buffer = GrowBuffer(&s_bumpBuffer, count * 4);
  for (uint32_t i = 0; i < count; ++i) {
    const GrMatrix* transform = ListEntry(list, listCount, indices[i]);
    if (!transform) continue;
    float* entry = buffer + i * 4;
    entry[0] = transform->m[0][0];
    entry[1] = transform->m[1][0];
    entry[2] = transform->m[0][1];
    entry[3] = transform->m[1][1];
  }
  *out = buffer;
}

void IGrModelGetTexCoordMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                                 const uint32_t* flags3d, const float** out) {
  uint32_t listCount = 0;
  const GrMatrix* list = IGrModelGetTextureTransforms(Model(modelId), &listCount);
  float* buffer = GrowBuffer(&s_texCoordBuffer, count * 16);
  for (uint32_t i = 0; i < count; ++i) {
    const GrMatrix* transform = ListEntry(list, listCount, indices[i]);
    if (!transform) continue;
    float* entry = buffer + i * 16;
    if (flags3d[i]) {
      GrMatrixTo4x4(*transform, entry);
      continue;
    }
    const float(*m)[4] = transform->m;
    // The offset goes into the third row, so (u, v, 1, 0) taken as a row vector gives u * m00 + v
    // * m01 + m03 as its first coordinate.
    const float form[16] = {m[0][0], m[1][0], 0, 0, m[0][1], m[1][1], 0, 0,
                            m[0][3], m[1][3], 1, 0, 0,       0,       0, 1};
    memcpy(entry, form, sizeof(form));
  }
  *out = buffer;
}
