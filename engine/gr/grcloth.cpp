// Cloth (see grcloth.h).
#include "engine/gr/grcloth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grvtxwriter.h"

namespace {

// The process-wide switch, and the fill's scratch arrays: both interactive
// thread only (the driver runs the fill inside a flush on that thread).
uint32_t s_enabled = 1;
// Shared by all cloths and resized for the one being filled, so what they hold means nothing once
// OutputVertices returns.
TArray<Vec3> s_outPositions{64};
TArray<Vec3> s_outNormals{64};
TArray<Vec3> s_outSkinned{64};

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// t = 0 gives a and t = 1 gives b; t is not clamped.
Vec3 Lerp(const Vec3& a, const Vec3& b, float t) { return Add(a, Mul(Sub(b, a), t)); }

// Matrices have three rows and four columns, with the translation in the last column. XformVector
// leaves that column out, as directions need.
Vec3 XformPoint(const GrMatrix& m, const Vec3& p) {
  return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
          m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
          m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}
Vec3 XformVector(const GrMatrix& m, const Vec3& v) {
  return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
          m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
          m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}
Vec3 Translation(const GrMatrix& m) { return {m.m[0][3], m.m[1][3], m.m[2][3]}; }

// A null object also fails the cast and so ends in the same assertion as a handle to other dynamic
// geometry.
CGrCloth* Resolve(HGrCloth handle) {
  CGrIdObject* object = GrIdResolveHandle(handle, GR_CLOTH_TAG, DDI_ID_DYNASET);
  // Dynasets and other dynamic geometry share the tag and the id type.
  auto* cloth = dynamic_cast<CGrCloth*>(object);
  ASSERTMSG(cloth, "Dynamic geometry handle is not a cloth");
  return cloth;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and set-up

CGrCloth::CGrCloth(uint32_t texCoordSets, uint32_t vertexCount, const float* vertices,
                   uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount,
                   const uint32_t* vertGroups, uint32_t groupCount,
                   const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                   const uint32_t* transformIndices, uint32_t flags)
    : CGrDynamicGeometry(groupCount, groupTransformCounts, transformIndexCount, transformIndices) {
  ASSERT(texCoordSets >= 1 && texCoordSets <= 4);
  ASSERT(lockedCount <= vertexCount);
  ASSERT(vertices || !vertexCount);
  m_flags = flags;
  m_doubleSided = flags & GR_CLOTH_DOUBLE_SIDED;
  // The back side's indices are offset by the vertex count in 16 bits.
  ASSERT(vertexCount <= (m_doubleSided ? 0x8000u : 0x10000u));
  m_texCoordSets = texCoordSets;
  // Bits 0 and 2 are the position and the normal, and each texture set adds a bit from bit 8 up:
  // one set gives 0x105, two give 0x305.
  m_fvf = (((1u << texCoordSets) - 1) << 8) | 5;
  m_vertexSize = GrDynasetVertexSize(m_fvf);
  // The locked vertices are the first ones in every array. The loops that touch only free
  // particles start at this index.
  m_numLockedVerts = lockedCount;

  // The input has no normals: three floats of position, then two a texture set, so 7 floats a
  // vertex for two sets.
  const uint32_t stride = 3 + 2 * texCoordSets;  // floats
  m_restPositions.SetCountExact(vertexCount);
  m_texCoords.SetCountExact(vertexCount * 2 * texCoordSets);
  for (uint32_t i = 0; i < vertexCount; ++i) {
    const float* v = vertices + size_t(i) * stride;
    m_restPositions[i] = {v[0], v[1], v[2]};
    std::memcpy(&m_texCoords[i * 2 * texCoordSets], v + 3, sizeof(float) * 2 * texCoordSets);
  }
  // With a soft lock every vertex is blended towards its skinned place and so needs a group;
  // otherwise only the locked ones do.
  const uint32_t groupEntries = (flags & GR_CLOTH_SOFT_LOCK) ? vertexCount : lockedCount;
  // The first entry names the root: a cloth without one cannot step.
  ASSERTMSG(groupEntries, "m_vertGroups.Count()");
  m_vertGroups.SetCountExact(groupEntries);
  for (uint32_t i = 0; i < groupEntries; ++i) {
    // Without a table every entry falls to group 0.
    m_vertGroups[i] = vertGroups ? vertGroups[i] : 0;
    // The fill indexes one matrix per group with it.
    ASSERTMSG(m_vertGroups[i] < GetGroupCount(), "m_vertGroups[i] < groupCount");
  }
  m_normals.SetCountExact(vertexCount);
  m_normalsPrev.SetCountExact(vertexCount);
  std::fill(m_normals.begin(), m_normals.end(), Vec3{0, 0, 0});
  std::fill(m_normalsPrev.begin(), m_normalsPrev.end(), Vec3{0, 0, 0});
  // Must follow the assignments above: it reads m_doubleSided and m_numLockedVerts.
  SetUpLevel(0, vertexCount, stride, vertices, indexCount, indices);
  GrMatrixIdentity(&m_root);
  GrMatrixIdentity(&m_prevRoot);
  // The particles still hold the rest pose. The first step that runs sees this, moves them into
  // the world and scales the constraint lengths.
  m_reset = 1;
  m_numLodLevels = 1;
}

// Used for both levels of detail. Only the first three floats of each stride are read, so it
// accepts full input vertices as well as plain positions.
void CGrCloth::SetUpLevel(uint32_t level, uint32_t vertexCount, uint32_t stride,
                          const float* positions, uint32_t indexCount, const uint16_t* indices) {
  ASSERTMSG(indexCount % 3 == 0, "indexCount % 3 == 0");
  ASSERT(indices || !indexCount);
  GrClothParticles& cp = m_cps[level];
  m_vertexCount[level] = vertexCount;
  for (TArray<Vec3>& buffer : cp.m_buffer) {
    buffer.SetCountExact(vertexCount);
    std::fill(buffer.begin(), buffer.end(), Vec3{0, 0, 0});
  }
  cp.m_current = 0;
  TArray<uint16_t>& ib = m_ib[level];
  ib.SetCount(m_doubleSided ? indexCount * 2 : indexCount);
  for (uint32_t i = 0; i < indexCount; ++i) {
    // The normal pass and the fill index the particles with them.
    ASSERTMSG(indices[i] < vertexCount, "index < vertexCount");
    ib[i] = indices[i];
  }
  if (m_doubleSided) {
    // At most 0x8000 when double-sided, so the highest back index is 0x7FFF + 0x8000 = 0xFFFF.
    const uint16_t v = uint16_t(vertexCount);
    for (uint32_t t = 0; t < indexCount; t += 3) {
      uint16_t* back = &ib[indexCount + t];
      // The back side repeats each triangle in reverse, so that it faces the other way, and
      // shifted to the second set of vertices: with 4 vertices, 0, 1, 2 becomes 6, 5, 4.
      back[0] = uint16_t(indices[t + 2] + v);
      back[1] = uint16_t(indices[t + 1] + v);
      back[2] = uint16_t(indices[t] + v);
    }
  }
  Vec3* current = cp.Current();
  for (uint32_t i = 0; i < vertexCount; ++i) {
    const float* p = positions + size_t(i) * stride;
    current[i] = {p[0], p[1], p[2]};
  }
  const uint32_t locked = std::min(m_numLockedVerts, vertexCount);
  // The simulation overwrites the particles, so the rest positions of the locked ones are kept
  // apart for Step to transform anew each time.
  cp.m_lockedRest.SetCountExact(locked);
  for (uint32_t i = 0; i < locked; ++i) cp.m_lockedRest[i] = current[i];
  cp.m_lockedWorld.SetCountExact(locked);
  // Velocity is the difference between the two buffers, so equal buffers mean a cloth at rest.
  std::copy(current, current + vertexCount, cp.Previous());
}

// Replaces the whole list of one level. The lengths belong to the rest pose; the first step
// multiplies them by the root's scale.
void CGrCloth::SetConstraints(uint32_t level, uint32_t count, const uint16_t* pairs,
                              const float* lengths) {
  ASSERTMSG(level < m_numLodLevels, "level < m_numLodLevels");
  GrClothParticles& cp = m_cps[level];
  const uint32_t positions = cp.GetPositionCount();
  cp.m_constraints.SetCountExact(count);
  for (uint32_t i = 0; i < count; ++i) {
    GrClothConstraint* curr = &cp.m_constraints[i];
    *curr = {{pairs[2 * i], pairs[2 * i + 1]}, lengths[i]};
    // Relax indexes the particles with both ends and makes no check of its own.
    ASSERTMSG(curr->index[0] < positions, "curr->index[0] < m_count");
    ASSERTMSG(curr->index[1] < positions, "curr->index[1] < m_count");
  }
  // Relaxation runs in array order: a stable sort keeps equal pairs as given.
  std::stable_sort(cp.m_constraints.begin(), cp.m_constraints.end(),
                   [](const GrClothConstraint& a, const GrClothConstraint& b) {
                     return a.index[0] != b.index[0] ? a.index[0] < b.index[0]
                                                     : a.index[1] < b.index[1];
                   });
}

// point and axis are given in the space of the model's world transform number slot, and Collide
// moves them into the world at each pass. The axis need not have unit length.
void CGrCloth::AddCollider(uint32_t type, uint32_t slot, const Vec3& point, const Vec3& axis,
                           float radius) {
  ASSERTMSG(type <= GR_CLOTH_SPHERE, "No valid case for switch variable 'curr->type'");
  m_colliders.Add({type, slot, point, axis, radius});
}

// Expects one weight for each free vertex of the fine level: 0 leaves the simulated position, 1
// gives the skinned one. The fill then needs a group for every vertex, and the constructor stores
// those only when GR_CLOTH_SOFT_LOCK is among its flags.
void CGrCloth::SetSoftLock(uint32_t count, const float* weights) {
  ASSERTMSG(count == m_cps[0].GetPositionCount() - m_numLockedVerts,
            "count == m_cps[0].GetPositionCount() - m_numLockedVerts");
  m_softLock.SetCountExact(count);
  if (count) std::memcpy(m_softLock.Data(), weights, sizeof(float) * count);
  m_flags |= GR_CLOTH_SOFT_LOCK;
}

// The coarse vertices are the first vertexCount fine ones under the same indices, so both levels
// share rest positions, texture coordinates and groups. Each remaining fine vertex gets three
// weights and three coarse indices.
void CGrCloth::SetCoarseLod(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                            const float* weights, const uint16_t* rebuildIndices) {
  ASSERTMSG(vertexCount >= m_numLockedVerts, "vertexCount >= m_numLockedVerts");
  ASSERTMSG(vertexCount <= m_cps[0].GetPositionCount(),
            "vertexCount <= m_cps[0].GetPositionCount()");
  ASSERTMSG(m_numLodLevels == 1, "m_numLodLevels == 1");
  // Takes the fine level's current particles as the coarse rest pose. They are that only until the
  // first step has moved them into the world, so this has to come before it.
  SetUpLevel(1, vertexCount, 3, &m_cps[0].Current()->x, indexCount, indices);
  const uint32_t extra = m_cps[0].GetPositionCount() - vertexCount;
  m_rebuild.SetCountExact(extra);
  for (uint32_t i = 0; i < extra; ++i) {
    GrClothRebuild& r = m_rebuild[i];
    for (int k = 0; k < 3; ++k) {
      r.weight[k] = weights[3 * i + k];
      r.index[k] = rebuildIndices[3 * i + k];
      ASSERTMSG(r.index[k] < vertexCount, "index < coarse vertexCount");
    }
  }
  m_numLodLevels = 2;
}

void CGrCloth::SetLod(uint32_t level) {
  // A level beyond the last becomes the last: 5 with two levels gives 1.
  level = std::min(level, m_numLodLevels - 1);
  if (level == m_lodLevel) return;
  // At zero the fill shows the newest state alone (t = 1), and the next step with a positive dt
  // runs at once.
  m_accumulator = 0;
  GrClothParticles& from = m_cps[m_lodLevel];
  GrClothParticles& to = m_cps[level];
  const uint32_t oldCount = from.GetPositionCount();
  const uint32_t newCount = to.GetPositionCount();
  for (TArray<Vec3>* normals : {&m_normals, &m_normalsPrev}) {
    // The fill asserts one normal a particle. Added entries stay zero until the next BuildNormals.
    normals->SetCount(newCount);
    for (uint32_t i = oldCount; i < newCount; ++i) (*normals)[i] = {0, 0, 0};
  }
  const uint32_t common = std::min(oldCount, newCount);
  // Both buffers are carried over, so the shared particles keep their velocity across the change.
  std::copy(from.Current(), from.Current() + common, to.Current());
  std::copy(from.Previous(), from.Previous() + common, to.Previous());
  if (newCount > oldCount) {
    ASSERTMSG(level == 0 && m_lodLevel == 1, "newLod == 0 && m_lodLevel == 1");
    const Vec3* coarse = from.Current();
    for (uint32_t i = oldCount; i < newCount; ++i) {
      const GrClothRebuild& r = m_rebuild[i - oldCount];
      // Places the vertex among three coarse particles: weights 0.5, 0.5 and 0 put it midway
      // between the first two.
      Vec3 p = Add(Add(Mul(coarse[r.index[0]], r.weight[0]), Mul(coarse[r.index[1]], r.weight[1])),
                   Mul(coarse[r.index[2]], r.weight[2]));
      to.Current()[i] = p;
      // Equal in both buffers, so a rebuilt vertex starts without velocity.
      to.Previous()[i] = p;
    }
  }
  m_lodLevel = level;
}

uint32_t CGrCloth::GetIndexCount() const { return s_enabled ? m_ib[m_lodLevel].Count() : 0; }

uint32_t CGrCloth::GetVertexCount() const {
  if (!s_enabled) return 0;
  // The back side has its own copies of the vertices, as its normals differ.
  return m_vertexCount[m_lodLevel] * (m_doubleSided ? 2 : 1);
}

// ---------------------------------------------------------------------------
// Simulation

void CGrCloth::ScaleConstraints(float factor) {
  // Changes the lengths in place, so the factor is relative to the present scale: going from 2 to
  // 3 takes 1.5. Both levels are scaled, so SetLod finds the other one up to date.
  for (uint32_t level = 0; level < m_numLodLevels; ++level)
    for (GrClothConstraint& c : m_cps[level].m_constraints) c.length *= factor;
}

// Moves both ends of each constraint by the same amount towards its length. Results are written
// back at once, so later constraints see earlier corrections. Locked ends move too, until Step
// puts them back.
void CGrCloth::Relax(GrClothParticles& cp) {
  Vec3* p = cp.Current();
  for (const GrClothConstraint& curr : cp.m_constraints) {
    const uint32_t i0 = curr.index[0], i1 = curr.index[1];
    const Vec3 p0 = p[i0], p1 = p[i1];
    const Vec3 d = Sub(p1, p0);
    const float dd = Dot(d, d);
    const float len = curr.length;
    float c;
    if (len == 0) {
      // Welded in the rest pose: the limit of the estimate (meet halfway)
      // instead of 0 x infinity.
      c = dd > 0 ? 0.5f : 0.0f;
    } else {
      // The first-order length estimate (L^2 + |d|^2) / 2L with the table
      // reciprocal, the step damped where that estimate is poor.
      const float s = len * len + dd;
      // For a length of 1 and a distance of 2, s = 5, a = 2.5 and b = 0.4, so c = 0.3 and the
      // distance falls to about 0.8. Squeezed to 0.5 it has a = 0.625 and b = 1, so c is negative
      // and the distance grows to about 0.69.
      float inv2L = 2 * len;
      MathInv(inv2L);
      const float a = s * inv2L;
      float invS = s;
      MathInv(invS);
      const float b = std::min(1.0f, 2 * len * invS);
      c = b * (a - len) * 0.5f;
    }
    const Vec3 move = Mul(d, c);
    p[i0] = Add(p0, move);
    p[i1] = Sub(p1, move);
  }
}

// Pushes free particles out of the colliders in the order they were added; a later collider can
// move a particle back into an earlier one.
void CGrCloth::Collide(GrClothParticles& cp, CGrModel* model) {
  Vec3* p = cp.Current();
  const uint32_t count = cp.GetPositionCount();
  for (const GrClothCollider* curr = m_colliders.begin(); curr != m_colliders.end(); ++curr) {
    const GrMatrix& m = *IGrModelGetWorldTransform(model, curr->slot);
    const Vec3 centre = XformPoint(m, curr->point);
    Vec3 axis = XformVector(m, curr->axis);
    float inv = Dot(axis, axis);
    // A zero axis, which a sphere does not use, is left alone rather than divided by its length.
    if (inv > 0) {
      MathInvSqrt(inv);
      axis = Mul(axis, inv);
    }
    // The largest scale of the transform is taken, so an unevenly scaled bone gets a round
    // collider that is wide enough on its widest axis.
    const float r = GrMatrixGetMaxScale(m) * curr->radius;
    const float rr = r * r;
    switch (curr->type) {
      case GR_CLOTH_CYLINDER:
        for (uint32_t i = m_numLockedVerts; i < count; ++i) {
          const Vec3 w = Sub(p[i], centre);
          const float t = Dot(w, axis);
          // The cylinder starts at its point and runs on along the axis without an end; particles
          // behind the point are not touched.
          if (t < 0) continue;
          const Vec3 e = Sub(w, Mul(axis, t));
          const float ee = Dot(e, e);
          // (ee + rr) / (2r) estimates the distance without a square root. It is exact at the
          // surface and otherwise too large, so a particle is never thrown past the radius: with r
          // = 1, one at 0.5 goes to 0.5 / 0.625 = 0.8, and further passes bring it closer. One
          // exactly on the axis stays there.
          if (ee < rr)
            p[i] = Add(Add(centre, Mul(axis, t)), Mul(e, r / ((ee + rr) / (2 * r) + 0.00000001f)));
        }
        break;
      case GR_CLOTH_PLANE: {
        const float plane = Dot(centre, axis);
        for (uint32_t i = m_numLockedVerts; i < count; ++i) {
          const float side = Dot(p[i], axis);
          // Moves the particle along the axis by just what it lacks: at 1.5 before a plane at 2,
          // by 0.5. This counts on the unit axis made above.
          if (side < plane) p[i] = Add(p[i], Mul(axis, plane - side));
        }
        break;
      }
      case GR_CLOTH_SPHERE:
        for (uint32_t i = m_numLockedVerts; i < count; ++i) {
          const Vec3 w = Sub(p[i], centre);
          const float ww = Dot(w, w);
          // The same distance estimate as for the cylinder, measured from the centre; a particle
          // exactly there has no direction and stays.
          if (ww < rr) p[i] = Add(centre, Mul(w, r / ((ww + rr) / (2 * r) + 0.00000001f)));
        }
        break;
      default:
        ASSERTMSG(false, "No valid case for switch variable 'curr->type'");
    }
  }
}

// Must run after m_root is updated, since the box is expressed in that root's space.
void CGrCloth::UpdateBound(const GrClothParticles& cp) {
  const uint32_t count = cp.GetPositionCount();
  if (!count) {
    ClearBound();
    return;
  }
  const Vec3* p = cp.Current();
  Vec3 lo = p[0], hi = p[0];
  for (uint32_t i = 1; i < count; ++i) {
    lo = {std::min(lo.x, p[i].x), std::min(lo.y, p[i].y), std::min(lo.z, p[i].z)};
    hi = {std::max(hi.x, p[i].x), std::max(hi.y, p[i].y), std::max(hi.z, p[i].z)};
  }
  // The box in the root's space: all eight corners, so that a rotated root
  // still gives a box holding every particle. The quick inverse refuses
  // non-uniform scale, which world slots allow: such a root is inverted fully.
  GrMatrix inverse;
  const bool uneven = m_root.flags & GR_MATRIX_NON_UNIFORM_SCALE;
  if (uneven) {
    inverse = m_root;
    GrMatrixInverse(&inverse);
  }
  Vec3 bmin{}, bmax{};
  for (int corner = 0; corner < 8; ++corner) {
    // Each bit of corner picks high or low for one axis: corner 5 is high x, low y, high z.
    const Vec3 c = {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
    const Vec3 q = uneven ? XformPoint(inverse, c) : GrMatrixInvTransformPoint(m_root, c);
    if (corner == 0) {
      bmin = bmax = q;
      continue;
    }
    bmin = {std::min(bmin.x, q.x), std::min(bmin.y, q.y), std::min(bmin.z, q.z)};
    bmax = {std::max(bmax.x, q.x), std::max(bmax.y, q.y), std::max(bmax.z, q.z)};
  }
  SetBound(bmin, bmax);
}

void CGrCloth::BuildNormals() {
  ASSERTMSG(m_normals.Count() == m_normalsPrev.Count(), "a.Count() == b.Count()");
  // Keeps the normals of the step before for the fill to interpolate from, so this runs once for
  // each swap of the particles.
  std::swap(m_normals, m_normalsPrev);
  std::fill(m_normals.begin(), m_normals.end(), Vec3{0, 0, 0});
  const GrClothParticles& cp = m_cps[m_lodLevel];
  const Vec3* p = cp.Current();
  const TArray<uint16_t>& ib = m_ib[m_lodLevel];
  // The back half of the list points past the particles, so only the front triangles count.
  const uint32_t indices = m_doubleSided ? ib.Count() / 2 : ib.Count();
  for (uint32_t t = 0; t + 2 < indices; t += 3) {
    const uint16_t i0 = ib[t], i1 = ib[t + 1], i2 = ib[t + 2];
    // Left at its full length, twice the triangle's area, so larger triangles weigh more in the
    // sum at a shared vertex.
    const Vec3 n = Cross(Sub(p[i1], p[i0]), Sub(p[i2], p[i0]));
    m_normals[i0] = Add(m_normals[i0], n);
    m_normals[i1] = Add(m_normals[i1], n);
    m_normals[i2] = Add(m_normals[i2], n);
  }
  if (m_flags & GR_CLOTH_NORMALIZE) {
    for (Vec3& n : m_normals) {
      // Bit-level inverse square root with one refinement step.
      const float nn = Dot(n, n);
      // Halves and negates the exponent through the bits. For nn = 4 this gives 0.5, which the
      // next line leaves as it is. For nn = 0 the result is large but finite, so a zero normal
      // stays zero.
      const float y0 = std::bit_cast<float>((0xBE800000u - std::bit_cast<uint32_t>(nn)) >> 1);
      const float y = y0 * (1.47f - 0.47f * nn * y0 * y0);
      n = Mul(n, y);
    }
  }
}

void CGrCloth::Step(float dt, uint32_t iterations, CGrModel* model, uint32_t submodel, Vec3 force,
                    float inertia) {
  if (!s_enabled) return;
  // A step without time does nothing, unless the cloth still has to be placed in the world.
  if (dt < 0.00000001f && !m_reset) return;
  // At most one fixed step per call, the accumulator ending in 0 .. 1/30.
  m_accumulator -= dt;
  // The accumulator holds the time left until the next step is due. In between, the particles stay
  // as they are and only the fill's interpolation advances.
  if (m_accumulator > 0) return;
  m_accumulator += GR_CLOTH_STEP;
  // A call longer than a step loses the excess: after 0.1 s the cloth runs one step and does not
  // catch up on the rest.
  if (m_accumulator < 0) m_accumulator = 0;

  // Inertia is a divisor below, so zero becomes a tiny value.
  if (inertia == 0) inertia = 0.00000001f;
  m_debugTag = GrModelObjectGetTag(model);
  uint32_t transformCount = 0;
  const GrMatrix* transforms = IGrModelGetSubmodelTransforms(model, submodel, &transformCount);
  // The vertex groups were checked against the cloth's group count.
  ASSERTMSG(transformCount >= GetGroupCount(), "transformCount >= groupCount");
  // The group of the first vertex stands for the whole cloth: its motion drags the particles, and
  // its scale sizes the constraints.
  const GrMatrix& root = transforms[m_vertGroups[0]];
  GrClothParticles& cp = m_cps[m_lodLevel];
  const uint32_t count = cp.GetPositionCount();
  bool teleported = false;

  if (m_reset) {
    m_root = m_prevRoot = root;
    m_scale = GrMatrixGetMaxScale(root);
    if (m_scale != 1) ScaleConstraints(m_scale);
    Vec3* cur = cp.Current();
    Vec3* prev = cp.Previous();
    // Until now prev holds the rest pose. Writing both buffers places the cloth without giving it
    // velocity.
    for (uint32_t i = 0; i < count; ++i) cur[i] = prev[i] = XformPoint(root, prev[i]);
    teleported = true;
    m_reset = 0;
  }

  const Vec3 jump = Sub(Translation(root), Translation(m_root));
  // Compares squared distances. On the step of a reset the jump is zero, as m_root was set just
  // above.
  if (Dot(jump, jump) > GR_CLOTH_TELEPORT_SQ) {
    // Moved with the root, creating no velocity.
    for (TArray<Vec3>& buffer : cp.m_buffer)
      for (Vec3& p : buffer) p = Add(p, jump);
    teleported = true;
  }
  // After a jump both roots are the same, so the fill does not sweep the cloth across the gap and
  // no drag arises.
  m_prevRoot = teleported ? root : m_root;
  m_root = root;

  const float scale = GrMatrixGetMaxScale(root);
  if (std::fabs(scale - m_scale) > 0.00000001f) {
    // The lengths already include m_scale, so only the ratio is applied.
    ScaleConstraints(scale / m_scale);
    m_scale = scale;
  }

  // The root's velocity, reversed and divided by the inertia, drags the cloth.
  const Vec3 v = Sub(Translation(m_root), Translation(m_prevRoot));
  float speed = Dot(v, v);
  if (speed > 0) MathSqrt(speed);
  // v is the root's move within one step: 0.1 in 1/30 s is a speed of 3, and with an inertia of 2
  // the cloth gets a force of 1.5 the other way.
  if (speed > 0.00000001f && !teleported)
    force = Add(force, Mul(Mul(v, -1.0f / speed), (speed / GR_CLOTH_STEP) / inertia));

  ASSERTMSG(m_vertGroups.Count() >= m_numLockedVerts, "m_vertGroups.Count() >= m_numLockedVerts");
  // Force times the step squared is a displacement, which is what the integration below adds.
  const Vec3 push = Mul(force, GR_CLOTH_STEP_SQUARED);
  {
    const Vec3* cur = cp.Current();
    Vec3* prev = cp.Previous();
    // Verlet integration: a particle now at 5 and before at 4 goes on to 6, plus the push. The
    // result replaces the older position, and Swap then makes that buffer the current one.
    for (uint32_t i = 0; i < count; ++i) prev[i] = Add(Sub(Mul(cur[i], 2), prev[i]), push);
    cp.Swap();
  }
  const uint32_t locked = cp.m_lockedRest.Count();
  for (uint32_t j = 0; j < locked; ++j)
    cp.m_lockedWorld[j] = XformPoint(transforms[m_vertGroups[j]], cp.m_lockedRest[j]);

  for (uint32_t it = 0; it < iterations; ++it) {
    Relax(cp);
    Collide(cp, model);
    // Relax moves locked particles as well, so they are put back after each pass and the next one
    // pulls the free ones towards the right places. Pinning happens only here and so takes at
    // least one iteration.
    std::copy(cp.m_lockedWorld.begin(), cp.m_lockedWorld.end(), cp.Current());
  }
  // Without this the corrections made while settling after a jump would count as velocity in the
  // next step.
  if (teleported) std::copy(cp.Current(), cp.Current() + count, cp.Previous());
  UpdateBound(cp);
  BuildNormals();
}

// ---------------------------------------------------------------------------
// The driver's fill

void CGrCloth::OutputVertices(uint32_t, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                              uint16_t* indices, const GrMatrix* groupTransforms, const GrMatrix&,
                              uint32_t* transformed, uint32_t) {
  const GrClothParticles& cp = m_cps[m_lodLevel];
  const uint32_t verts = cp.GetPositionCount();
  // The caller's buffers follow from the format and counts it asked for. A change of level between
  // the question and the fill would make them wrong, which these checks catch.
  ASSERTMSG(vertexFvf == m_fvf, "vertexFvf == m_fvf");
  ASSERTMSG(indexCount == m_ib[m_lodLevel].Count(), "indexCount == m_ib[m_lodLevel].Count()");
  ASSERTMSG(verts <= m_restPositions.Count(), "verts <= m_restPositions.Count()");
  ASSERTMSG(verts == m_normals.Count() && verts == m_normalsPrev.Count(),
            "verts == m_normals.Count() && verts == m_normalsPrev.Count()");
  *transformed = 1;

  // Between the last two steps: t = 1 at the newest, and the particles carried
  // from the interpolated root to where the model's root is now.
  const float t = 1 - m_accumulator / GR_CLOTH_STEP;
  GrMatrix between;
  // The blended matrix takes the flags of both roots, so that the inverse reckons with the scaling
  // of either.
  between.flags = m_root.flags | m_prevRoot.flags;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      between.m[r][c] = m_prevRoot.m[r][c] + t * (m_root.m[r][c] - m_prevRoot.m[r][c]);
  GrMatrixInverse(&between);
  GrMatrix T;
  // Takes a world-space particle back through the interpolated root and then out through the
  // transform of this fill.
  GrMatrixMultiply(&T, groupTransforms[0], between);

  s_outPositions.SetCount(verts);
  s_outNormals.SetCount(verts);
  s_outSkinned.SetCount(verts);
  // Fetched only after SetCount, which may move the storage.
  Vec3* pos = s_outPositions.Data();
  Vec3* nrm = s_outNormals.Data();

  ASSERTMSG(m_vertGroups.Count() >= m_numLockedVerts, "m_vertGroups.Count() >= m_numLockedVerts");
  // Locked vertices are skinned straight from the rest pose with this fill's transforms, so they
  // follow the model without the lag of the fixed step.
  const uint32_t locked = std::min(m_numLockedVerts, verts);
  for (uint32_t i = 0; i < locked; ++i)
    pos[i] = XformPoint(groupTransforms[m_vertGroups[i]], m_restPositions[i]);
  const Vec3* cur = cp.Current();
  const Vec3* prev = cp.Previous();
  if (!(m_flags & GR_CLOTH_SOFT_LOCK)) {
    for (uint32_t i = locked; i < verts; ++i) pos[i] = XformPoint(T, Lerp(prev[i], cur[i], t));
  } else {
    ASSERTMSG(m_vertGroups.Count() >= verts, "m_vertGroups.Count() >= verts");
    ASSERTMSG(m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts,
              "m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts");
    Vec3* skinned = s_outSkinned.Data();
    for (uint32_t i = locked; i < verts; ++i) {
      const Vec3 s = XformPoint(T, Lerp(prev[i], cur[i], t));
      skinned[i] = XformPoint(groupTransforms[m_vertGroups[i]], m_restPositions[i]);
      // The weights begin at the first free vertex, hence the shifted index. A weight of 0.25
      // moves the vertex a quarter of the way to its skinned place.
      pos[i] = Lerp(s, skinned[i], m_softLock[i - m_numLockedVerts]);
    }
  }
  for (uint32_t i = 0; i < verts; ++i) {
    // Only the fine level blends the normals of the last two steps; the coarse one uses the
    // newest.
    const Vec3 n = m_lodLevel == 0 ? Lerp(m_normalsPrev[i], m_normals[i], t) : m_normals[i];
    nrm[i] = XformVector(T, n);
  }

  const CGrVertexWriter* front = GrVertexWriterFind(m_texCoordSets, 0);
  ASSERTMSG(front, "output");
  front->Write(vertices, &pos->x, &nrm->x, m_texCoords.Data(), verts);
  if (m_doubleSided) {
    const CGrVertexWriter* back = GrVertexWriterFind(m_texCoordSets, 1);
    ASSERTMSG(back, "output");
    // The back vertices follow directly after the front ones, where the back indices, offset by
    // the vertex count, expect them.
    back->Write(static_cast<uint8_t*>(vertices) + size_t(m_vertexSize) * verts, &pos->x, &nrm->x,
                m_texCoords.Data(), verts);
  }
  // Copies front and back triangles together; the stored list already holds both.
  if (indexCount) std::memcpy(indices, m_ib[m_lodLevel].Data(), sizeof(uint16_t) * indexCount);
}

// ---------------------------------------------------------------------------
// Handle operations

HGrCloth GrClothCreate(uint32_t texCoordSets, uint32_t vertexCount, const float* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount,
                       const uint32_t* vertGroups, uint32_t groupCount,
                       const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                       const uint32_t* transformIndices, uint32_t flags) {
  ASSERT(PropIsInteractive());
  auto* cloth = new CGrCloth(texCoordSets, vertexCount, vertices, indexCount, indices, lockedCount,
                             vertGroups, groupCount, groupTransformCounts, transformIndexCount,
                             transformIndices, flags);
  // The tag has to be the one Resolve asks for, since all other operations reach the object
  // through it.
  return HandleCreate(cloth, "HGrCloth", GR_CLOTH_TAG, nullptr, nullptr);
}

void GrClothSetConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* lengths) {
  Resolve(cloth)->SetConstraints(level, count, pairs, lengths);
}

void GrClothAddCollider(HGrCloth cloth, uint32_t type, uint32_t slot, const Vec3& point,
                        const Vec3& axis, float radius) {
  Resolve(cloth)->AddCollider(type, slot, point, axis, radius);
}

void GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights) {
  Resolve(cloth)->SetSoftLock(count, weights);
}

void GrClothSetCoarseLod(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount,
                         const uint16_t* indices, const float* weights,
                         const uint16_t* rebuildIndices) {
  Resolve(cloth)->SetCoarseLod(vertexCount, indexCount, indices, weights, rebuildIndices);
}

void GrClothSetLod(HGrCloth cloth, uint32_t level) { Resolve(cloth)->SetLod(level); }

void GrClothStep(HGrCloth cloth, float dt, uint32_t iterations, HGrModel model, uint32_t submodel,
                 const Vec3& force, float inertia) {
  CGrCloth* object = Resolve(cloth);
  object->Step(dt, iterations, GrModelFromHandle(model), submodel, force, inertia);
}

// Acts on all cloths at once. While off, they report no vertices or indices and their particles
// stand still; a root that has moved far by the time they are enabled again counts as a jump.
void GrClothEnable(uint32_t on) {
  ASSERT(PropIsInteractive());
  s_enabled = on ? 1 : 0;
}

uint32_t GrClothIsEnabled() { return s_enabled; }

CGrCloth* GrClothFromHandle(HGrCloth cloth) { return Resolve(cloth); }
