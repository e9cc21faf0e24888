/*
 * Keeps geometry that its owner rewrites at will and copies it out when the driver draws. A caller
 * reaches an object through its handle, locks the indices or vertices, writes them and unlocks
 * them. The driver reaches the same object by id: it asks for the format and the two counts, sizes
 * its buffers from them, and then has OutputVertices fill those buffers. The format and counts
 * passed to a dynaset's copy must still be the object's own, so its content must not be resized
 * between the questions and the copy.
 */
#include "engine/gr/grdyn.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_internal.h"

namespace {

// A dynaset behind a handle: tag "grgm", id type 2 (a wrong type logs before
// its assertion).
CGrDynaset* Resolve(HGrDynaset handle) {
  return static_cast<CGrDynaset*>(GrIdResolveHandle(handle, GR_DYNASET_TAG, DDI_ID_DYNASET));
}

// Yields the base type, so the callbacks work through the virtual methods and need not know which
// kind of geometry owns the id.
CGrDynamicGeometry* Dynamic(uint32_t id) {
  return GrIdGet<CGrDynamicGeometry>(DDI_ID_DYNASET, id);
}

}  // namespace

// ---------------------------------------------------------------------------
// The base

CGrDynamicGeometry::CGrDynamicGeometry(uint32_t transformIndex)
    : CGrIdObject(DDI_ID_DYNASET) {
  ASSERT(PropIsInteractive());
  // Empty until the first SetBound or vertex unlock supplies a box.
  m_bound.Clear();
  m_groupTransformCount.SetCountExact(1);
  m_groupTransformCount[0] = 1;
  m_transformIndices.SetCountExact(1);
  m_transformIndices[0] = transformIndex;
  // Slots are counted from 0, so transform index 6 needs 7 of them.
  m_transformCount = transformIndex + 1;
  m_groupCount = 1;
}

CGrDynamicGeometry::CGrDynamicGeometry(uint32_t groupCount, const uint32_t* groupTransformCounts,
                                       uint32_t transformIndexCount,
                                       const uint32_t* transformIndices)
    : CGrIdObject(DDI_ID_DYNASET) {
  ASSERT(PropIsInteractive());
  // Zero groups become one, which keeps at least one entry in both arrays.
  m_groupCount = groupCount ? groupCount : 1;
  m_groupTransformCount.SetCountExact(m_groupCount);
  for (uint32_t g = 0; g < m_groupCount; ++g) {
    m_groupTransformCount[g] = groupTransformCounts ? groupTransformCounts[g] : 1;
    ASSERTMSG(m_groupTransformCount[g], "m_groupTransformCount[group]");
  }
  // The given indices are copied; entries past them (the count raised to the
  // group count) are 0.
  const uint32_t count = transformIndexCount > m_groupCount ? transformIndexCount : m_groupCount;
  // With 3 groups and the indices {5, 1} the array becomes {5, 1, 0}.
  m_transformIndices.SetCountExact(count);
  uint32_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t index = (transformIndices && i < transformIndexCount) ? transformIndices[i] : 0;
    m_transformIndices[i] = index;
    if (index > largest) largest = index;
  }
  // Taken from the largest index, not from how many there are: {4, 9, 2} needs 10 world slots.
  m_transformCount = largest + 1;
  m_bound.FromMinMax(Vec3{0, 0, 0}, Vec3{0, 0, 0});
}

CGrDynamicGeometry::~CGrDynamicGeometry() = default;

// The limit itself is accepted: a corner at 1000000 builds a bound, one at 1000001 does not. A
// rejected box also discards the previous bound, so stale extents do not outlive the content they
// described.
void CGrDynamicGeometry::SetBound(const Vec3& min, const Vec3& max) {
  // Written positively so that a NaN coordinate (a simulation gone wrong) fails
  // the test and gives the empty bound rather than a bound that breaks its
  // invariant.
  const float limit = GR_DYN_BOUND_LIMIT;
  const bool inRange = min.x >= -limit && min.y >= -limit && min.z >= -limit &&
                       max.x <= limit && max.y <= limit && max.z <= limit;
  if (!inRange) {
    m_bound.Clear();
    return;
  }
  m_bound.FromMinMax(min, max);
}

void CGrDynamicGeometry::ClearBound() { m_bound.Clear(); }

// No bound is kept per group, so each entry gets the bound of the whole object. The caller
// supplies room for GetGroupCount() entries.
void CGrDynamicGeometry::GetGroupBounds(CGrBound* bounds) const {
  for (uint32_t g = 0; g < m_groupCount; ++g) bounds[g] = m_bound;
}

// Hands out the object's own arrays without copying, so the pointers must not be used after the
// object is gone. The first holds GetGroupCount() entries, the second GetTransformIndexCount().
void CGrDynamicGeometry::GetGroupTransforms(const uint32_t** groupTransformCounts,
                                            const uint32_t** transformIndices) const {
  *groupTransformCounts = m_groupTransformCount.Data();
  *transformIndices = m_transformIndices.Data();
}

// ---------------------------------------------------------------------------
// Dynasets

uint32_t GrDynasetVertexSize(uint32_t vertexFvf) {
  // The component bits as the vertex format sizes them, then 8 bytes per texture
  // set up to the highest set bit.
  return GrFvfGetVertexSize(vertexFvf & 0xFF) + 8 * GR_FVF_TEXCOORD_COUNT(vertexFvf);
}

// The vertex size is worked out once here and then used by the vertex lock and the copy. Format
// 0x105 gives 24 bytes of components and 8 for its one texture set, 32 in all.
CGrDynaset::CGrDynaset(uint32_t vertexFvf, uint32_t transformIndex)
    : CGrDynamicGeometry(transformIndex),
      m_vertexFvf(vertexFvf),
      m_vertexSize(GrDynasetVertexSize(vertexFvf)) {
  // The driver sizes its buffer with the vertex format's rule, this class with
  // its own: they agree only for contiguous texture sets.
  ASSERTMSG(GrFvfTexCoordsContiguous(vertexFvf),
            "GR_FVF_TEXCOORDS(GR_FVF_TEXCOORD_COUNT(fvf)) == (fvf & 0xFF00)");
}

// The new count takes effect at the lock, not at the unlock, so GetIndexCount already reports it
// while the caller is still writing.
uint16_t* CGrDynaset::LockIndices(uint32_t count) {
  ASSERTMSG(!m_indicesLocked, "!m_indicesLocked");
  m_indicesLocked = 1;
  m_index.GrowSetCount(count, count);
  return m_index.Data();
}

void CGrDynaset::UnlockIndices() {
  ASSERTMSG(m_indicesLocked, "m_indicesLocked");
  m_indicesLocked = 0;
}

// Works whether or not the indices are locked and leaves the flag alone. Count 0 gives back the
// storage too, and the source pointer is then not read.
void CGrDynaset::SetIndices(uint32_t count, const uint16_t* indices) {
  if (!count) {
    m_index.Free();
    return;
  }
  m_index.GrowSetCount(count, count);
  // memmove: the caller may hand back the array of its own index lock.
  memmove(m_index.Data(), indices, size_t(count) * sizeof(uint16_t));
}

void* CGrDynaset::LockVertices(uint32_t count) {
  ASSERTMSG(!m_verticesLocked, "!m_verticesLocked");
  // Widened before multiplying so that, with a 64-bit size_t, a product beyond 32 bits reaches the
  // check below instead of wrapping. The array takes its size as unsigned, which is why the limit
  // is there.
  const size_t bytes = size_t(count) * m_vertexSize;
  ASSERTMSG(bytes <= 0xFFFFFFFFu, "vertexCount * vertexSize fits");
  m_verticesLocked = 1;
  m_vertexCount = count;
  m_vertexBytes.GrowSetCount(unsigned(bytes), unsigned(bytes));
  return m_vertexBytes.Data();
}

// The box is taken on the caller's word and is not compared with the vertices, so it has to
// enclose what was written.
void CGrDynaset::UnlockVertices(const Vec3& min, const Vec3& max) {
  ASSERTMSG(m_verticesLocked, "m_verticesLocked");
  m_verticesLocked = 0;
  SetBound(min, max);
}

// The transforms, the view and the flags go unused because the vertices leave exactly as the
// caller wrote them. Setting *transformed to 0 is what makes the driver apply the group transforms
// itself.
void CGrDynaset::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                                uint32_t indexCount, uint16_t* indices, const GrMatrix*,
                                const GrMatrix&, uint32_t* transformed, uint32_t) {
  ASSERTMSG(vertexFvf == m_vertexFvf, "vertexFvf == m_vertexFvf");
  ASSERTMSG(indexCount == m_index.Count(), "indexCount == m_index.Count()");
  ASSERTMSG(vertexCount == m_vertexCount, "vertexCount == m_vertexCount");
  if (vertexCount) memcpy(vertices, m_vertexBytes.Data(), size_t(vertexCount) * m_vertexSize);
  if (indexCount) {
    // The driver trusts indices: one past the vertices would read outside its buffer.
    const uint16_t* source = m_index.Data();
    // Checked here because the two arrays are locked separately: a later vertex lock with a
    // smaller count can leave old indices out of range. With 4 vertices, index 3 passes and index
    // 4 fails. The whole array is checked before any index is copied.
    for (uint32_t i = 0; i < indexCount; ++i)
      ASSERTMSG(source[i] < m_vertexCount, "index < m_vertexCount");
    memcpy(indices, source, size_t(indexCount) * sizeof(uint16_t));
  }
  *transformed = 0;
}

// ---------------------------------------------------------------------------
// Handle operations

HGrDynaset GrDynasetCreate(uint32_t vertexFvf, uint32_t transformIndex) {
  ASSERT(PropIsInteractive());
  // The handle owns the new object, so it is ended by closing handles and not by delete.
  return HandleCreate(new CGrDynaset(vertexFvf, transformIndex), "HGrDynaset", GR_DYNASET_TAG,
                      nullptr, nullptr);
}

uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count) {
  return Resolve(dynaset)->LockIndices(count);
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) { Resolve(dynaset)->UnlockIndices(); }

void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices) {
  Resolve(dynaset)->SetIndices(count, indices);
}

void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count) {
  return Resolve(dynaset)->LockVertices(count);
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3& min, const Vec3& max) {
  Resolve(dynaset)->UnlockVertices(min, max);
}

CGrDynaset* GrDynasetFromHandle(HGrDynaset dynaset) { return Resolve(dynaset); }

CGrDynamicGeometry* GrDynamicGeometryFromHandle(HandleRec* handle) {
  return static_cast<CGrDynamicGeometry*>(
      GrIdResolveHandle(handle, GR_DYNASET_TAG, DDI_ID_DYNASET));
}

// ---------------------------------------------------------------------------
// Callback slots 10 to 13

uint32_t IGrDynasetGetVertexFormat(uint32_t dynasetId) { return Dynamic(dynasetId)->GetVertexFormat(); }
uint32_t IGrDynasetGetIndexCount(uint32_t dynasetId) { return Dynamic(dynasetId)->GetIndexCount(); }
uint32_t IGrDynasetGetVertexCount(uint32_t dynasetId) { return Dynamic(dynasetId)->GetVertexCount(); }

void IGrDynasetOutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                              uint32_t indexCount, uint16_t* indices, uint32_t dynasetId,
                              uint32_t snapshotId, const GrMatrix* groupTransforms,
                              uint32_t* transformed, uint32_t renderFlags) {
  CGrDynamicGeometry* geometry = Dynamic(dynasetId);
  // Both ids are resolved before the geometry runs, so a dead snapshot id stops here and
  // OutputVertices can take the view by reference.
  const auto* snapshot = GrIdGet<CGrTransformSnapshot>(DDI_ID_SNAPSHOT, snapshotId);
  geometry->OutputVertices(vertexCount, vertices, vertexFvf, indexCount, indices, groupTransforms,
                           *GrSnapshotGetView(snapshot), transformed, renderFlags);
}
