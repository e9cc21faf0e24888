// The transform snapshot object, for the graphics modules that hold snapshots
// (queued drawing, models): a holder adds its own reference with AddRef and
// gives it back with GrTransformReleaseSnapshot.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "engine/gr/grid.h"
#include "engine/gr/grtransform.h"

// The projection and view frozen together with the view volume, an id object of
// type 3 while it is current or held. A snapshot is current (the cache holds
// its one reference), held (no longer current, still referenced by queued
// drawing) or spare (recycled: no id, no occluders, reference count 1).
class CGrTransformSnapshot : public CGrIdObject {
 public:
  CGrTransformSnapshot() : CGrIdObject(DDI_IDS) {}
  ~CGrTransformSnapshot() override;

  // World distance from the centre of the near plane to the centre of the far
  // corners.
  float m_depthSpan = 0;
  GrMatrix m_view = {};
  GrMatrix m_projection = {};
  // World space, normals outward: the sides through far corners 1 and 4, 2 and
  // 1, 3 and 2, 4 and 3, then the far plane.
  MathPlane m_planes[5] = {};
  // 0 the apex (the eye, or the centre of the eye plane of an orthographic
  // projection), 1 to 4 the far corners at clip (-1, -1), (1, -1), (1, 1), (-1, 1).
  Vec3 m_points[5] = {};
  // Five planes per occluder; the array never shrinks.
  TArray<MathPlane> m_occluders{16};
  uint32_t m_occluderCount = 0;
  TLink<CGrTransformSnapshot> m_spareLink;
};

// For the snapshot cache: the top of the inverse projection stack, and the drop
// of the current snapshot after a change of the projection or the view.
const GrMatrix* GrTransformGetInverseTop();
void GrTransformDropSnapshot();
