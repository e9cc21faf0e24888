/*
 * Stores indexed triangle meshes behind reference-counted objects and handles, and answers pick
 * queries against them. Creation copies or adopts the caller's buffers into a data block that the
 * geoset object refers to; replacing the indices swaps in a new block instead of editing the old
 * one. A query moves the vertices into a frame whose z is depth along the ray, gives each an
 * outcode, drops triangles that cannot touch, and tests the rest as ray, cylinder or cone.
 * Distance queries lower the caller's value, which must hold the search limit beforehand. The
 * scratch arrays are process-wide, so two queries must not run at once.
 */
#include "engine/gr/grgeo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// How far a contact may lie in front of the triangle's nearest vertex.
constexpr float TOLERANCE = 0.1f;

// Takes over or copies a buffer of count elements of size bytes each.
template <class T>
T* TakeBuffer(const void* data, uint32_t count, bool adopt, uint32_t* allocOut) {
  // An adopted block changes owner: it is later released with FREE and measured here with MemSize,
  // so it must come from the same allocator and the caller must not free it. A null block has
  // capacity 0 and passes the check only with a count of 0.
  if (adopt) {
    T* block = static_cast<T*>(const_cast<void*>(data));
    size_t alloc = block ? MemSize(block) / sizeof(T) : 0;
    ASSERTMSG(alloc >= count, "m_alloc >= m_count");
    *allocOut = uint32_t(alloc);
    return block;
  }
  *allocOut = count;
  // An empty buffer is held as null, so no zero-sized allocation is made.
  if (!count) return nullptr;
  return static_cast<T*>(MemAllocCopy(data, size_t(count) * sizeof(T), 0, __FILE__, __LINE__));
}

void CheckIndices(const uint16_t* indices, uint32_t indexCount, uint32_t vertexCount) {
  // The queries index their scratch arrays and the driver its buffers with these.
  for (uint32_t i = 0; i < indexCount; ++i)
    ASSERTMSG(indices[i] < vertexCount, "index < vertexCount");
}

void CheckFormat(uint32_t fvf) {
  ASSERTMSG(GrFvfTexCoordsContiguous(fvf),
            "GR_FVF_TEXCOORDS(GR_FVF_TEXCOORD_COUNT(fvf)) == (fvf & 0xFF00)");
}

HGrGeoset NewHandle(CGrGeoset* geoset) {
  ASSERT(PropIsInteractive());
  HGrGeoset handle = HandleCreate(geoset, "HGrGeoset", GR_GEOSET_TAG, nullptr, nullptr);
  return handle;
}

// The geoset behind a handle.
CGrGeoset* Resolve(HGrGeoset handle) {
  return static_cast<CGrGeoset*>(GrIdResolveHandle(handle, GR_GEOSET_TAG, DDI_ID_GEOSET));
}

}  // namespace

// ---------------------------------------------------------------------------
// Data

GrGeosetData::~GrGeosetData() {
  // Deletion has to come through Release; deleting a block that still has references would leave
  // other holders with freed buffers.
  ASSERTMSG(!m_refCount, "!m_refCount");
  FREE(indices);
  FREE(vertices);
}

// The last reference deletes the block, so a caller must not touch it after giving up its own.
void GrGeosetData::Release() {
  ASSERT(m_refCount > 0);
  if (--m_refCount == 0) delete this;
}

// Makes a deep copy, so the two blocks share no buffers. The destination must not be referenced
// yet, because its buffers are freed and replaced in place.
void GrGeosetData::CopyFrom(const GrGeosetData& src) {
  // The destination's buffers are freed first, so copying a block onto itself would read freed
  // memory.
  ASSERTMSG(this != &src, "dst != &src");
  ASSERTMSG(GetRefCount() == 0, "dst->GetRefCount() == 0");
  FREE(indices);
  FREE(vertices);
  indexCount = src.indexCount;
  // The copy is sized to the elements in use, not to the source's capacity, which may be larger
  // for an adopted buffer. This capacity counts indices, while vertexAlloc counts bytes.
  indexAlloc = src.indexCount;
  indices = indexCount ? static_cast<uint16_t*>(MemAllocCopy(src.indices, size_t(indexCount) * 2,
                                                             0, __FILE__, __LINE__))
                       : nullptr;
  const size_t bytes = size_t(src.vertexCount) * src.stride;
  vertexAlloc = bytes;
  vertices = bytes ? static_cast<uint8_t*>(MemAllocCopy(src.vertices, bytes, 0, __FILE__, __LINE__))
                   : nullptr;
  groupCount = src.groupCount;
  activeVertexCount = src.activeVertexCount;
  groupVertexCount.SetCountExact(src.groupVertexCount.Count());
  for (unsigned i = 0; i < src.groupVertexCount.Count(); ++i)
    groupVertexCount[i] = src.groupVertexCount[i];
  groupTransformCount.SetCountExact(src.groupTransformCount.Count());
  for (unsigned i = 0; i < src.groupTransformCount.Count(); ++i)
    groupTransformCount[i] = src.groupTransformCount[i];
  transformIndices.SetCountExact(src.transformIndices.Count());
  for (unsigned i = 0; i < src.transformIndices.Count(); ++i)
    transformIndices[i] = src.transformIndices[i];
  vertexFvf = src.vertexFvf;
  vertexCount = src.vertexCount;
  stride = src.stride;
  transformCount = src.transformCount;
}

CGrGeoset::CGrGeoset() : CGrIdObject(DDI_ID_GEOSET) {}

// Rises whenever a geoset is destroyed or has its indices replaced, so a remembered value that
// differs shows that something changed since. Relaxed order is enough for the count itself but
// orders no other memory.
std::atomic<uint64_t> g_grGeosetGeneration{1};

CGrGeoset::~CGrGeoset() {
  g_grGeosetGeneration.fetch_add(1, std::memory_order_relaxed);
  if (m_data) m_data->Release();
}

// ---------------------------------------------------------------------------
// Creation

namespace {

// Builds the data block and returns the object with one reference, which belongs to the caller.
// The group tables are derived from the vertices themselves, so the vertex buffer has to be in
// place before the counting loop.
CGrGeoset* CreateObject(uint32_t vertexCount, uint32_t vertexFvf, const void* vertexData,
                        uint32_t indexCount, const uint16_t* indexData, uint32_t groupCount,
                        const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                        const uint32_t* transformIndexData, uint32_t flags) {
  CGrGeoset* geo = new CGrGeoset();
  ASSERTMSG((groupCount <= 1) || (vertexFvf & GR_FVF_GROUP),
            "(groupCount <= 1) || (vertexFvf & GR_FVF_GROUP)");
  ASSERTMSG(vertexFvf & GR_FVF_POSITION, "vertexFvf & GR_FVF_POSITION");
  CheckFormat(vertexFvf);

  GrGeosetData* data = new GrGeosetData();
  data->vertexFvf = vertexFvf;
  data->vertexCount = vertexCount;
  data->activeVertexCount = vertexCount;
  data->stride = GrFvfGetVertexSize(vertexFvf);
  const size_t vertexBytes = size_t(vertexCount) * data->stride;
  if (flags & GR_GEOSET_ADOPT_VERTICES) {
    data->vertices = static_cast<uint8_t*>(const_cast<void*>(vertexData));
    // The allocator's size may exceed what the vertices need; only a smaller block is refused.
    data->vertexAlloc = data->vertices ? MemSize(data->vertices) : 0;
    ASSERTMSG(data->vertexAlloc >= vertexBytes, "m_alloc >= m_count");
  } else {
    data->vertexAlloc = vertexBytes;
    data->vertices = vertexBytes ? static_cast<uint8_t*>(
                                       MemAllocCopy(vertexData, vertexBytes, 0, __FILE__, __LINE__))
                                 : nullptr;
  }
  data->indices = TakeBuffer<uint16_t>(indexData, indexCount, flags & GR_GEOSET_ADOPT_INDICES,
                                       &data->indexAlloc);
  data->indexCount = indexCount;
  CheckIndices(data->indices, indexCount, vertexCount);

  // Zero groups means an ungrouped mesh, which is stored as one group so that the loops over
  // groups need no special case.
  if (!groupCount) groupCount = 1;
  data->groupCount = groupCount;
  data->groupVertexCount.SetCountExact(groupCount);
  for (uint32_t g = 0; g < groupCount; ++g) data->groupVertexCount[g] = 0;
  if (vertexCount && (vertexFvf & GR_FVF_GROUP)) {
    for (uint32_t v = 0; v < vertexCount; ++v) {
      uint32_t group;
      // The group number is read 12 bytes into the vertex, right after the three position floats.
      // Copying it out avoids assuming that the address is aligned for a uint32_t.
      memcpy(&group, data->vertices + size_t(v) * data->stride + 12, 4);
      ASSERTMSG(group < groupCount, "group < groupCount");
      // Only the totals are kept, not which vertex belongs where. Queries and bounds walk the
      // vertices in order and take each group as one run, so vertices must be stored sorted by
      // group.
      ++data->groupVertexCount[group];
    }
  } else {
    ASSERTMSG(groupCount == 1, "groupCount == 1");
    data->groupVertexCount[0] = vertexCount;
  }
  data->groupTransformCount.SetCountExact(groupCount);
  for (uint32_t g = 0; g < groupCount; ++g) {
    // Without a table each group uses one transform; a count of 0 is refused.
    data->groupTransformCount[g] = groupTransformCounts ? groupTransformCounts[g] : 1;
    ASSERTMSG(data->groupTransformCount[g], "geo->groupTransformCount[group]");
  }
  if (transformIndexCount < groupCount) transformIndexCount = groupCount;
  data->transformIndices.SetCountExact(transformIndexCount);
  data->transformCount = 0;
  for (uint32_t i = 0; i < transformIndexCount; ++i) {
    data->transformIndices[i] = transformIndexData ? transformIndexData[i] : 0;
    // The transform count is the highest index plus one, not the number of entries: indices 0, 3,
    // 1 give 4. With no index data every entry is 0 and the count is 1.
    if (data->transformIndices[i] + 1 > data->transformCount)
      data->transformCount = data->transformIndices[i] + 1;
  }
  // The block starts without references; this one belongs to the geoset and is dropped in its
  // destructor.
  data->AddRef();
  geo->m_data = data;
  geo->AddRef();
  return geo;
}

// Trades the creator's reference for a handle. The handle must be made before the release, or the
// object would lose its last reference and be gone.
HGrGeoset HandleFor(CGrGeoset* geo) {
  HGrGeoset handle = NewHandle(geo);
  geo->Release();  // the handle holds its own reference now
  return handle;
}

}  // namespace

// Gives the bare object without a handle; the caller owns the returned reference and has to
// release it.
CGrGeoset* GrGeosetCreateObject(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                                uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
  return CreateObject(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr, 0,
                      nullptr, flags);
}

HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
  return HandleFor(GrGeosetCreateObject(vertexCount, vertexFvf, vertices, indexCount, indices,
                                        flags));
}

HGrGeoset GrGeosetCreateGrouped(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                                uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                                const uint32_t* groupTransformCounts,
                                uint32_t transformIndexCount, const uint32_t* transformIndices,
                                uint32_t flags) {
  return HandleFor(CreateObject(vertexCount, vertexFvf, vertices, indexCount, indices, groupCount,
                                groupTransformCounts, transformIndexCount, transformIndices,
                                flags));
}

// Makes a separate geoset with the source's vertices and groups but other indices. The vertices
// are copied, so either geoset can go away or change without affecting the other.
HGrGeoset GrGeosetCreateWithIndices(HGrGeoset source, uint32_t indexCount,
                                    const uint16_t* indices, uint32_t flags) {
  CGrGeoset* sourcePtr = HandleGet<CGrGeoset>(source, GR_GEOSET_TAG);
  ASSERT(sourcePtr);
  const GrGeosetData& src = *sourcePtr->m_data;
  CheckIndices(indices, indexCount, src.vertexCount);
  CGrGeoset* geo = new CGrGeoset();
  GrGeosetData* data = new GrGeosetData();
  data->CopyFrom(src);
  // CopyFrom also duplicated the source's indices, which would leak if the pointer were simply
  // overwritten.
  FREE(data->indices);
  data->indices = TakeBuffer<uint16_t>(indices, indexCount, flags & GR_GEOSET_ADOPT_INDICES,
                                       &data->indexAlloc);
  data->indexCount = indexCount;
  data->AddRef();
  geo->m_data = data;
  geo->AddRef();
  return HandleFor(geo);
}

// Replaces the indices behind an existing handle, so the object and its id stay the same for
// everyone who holds them. The whole vertex buffer is copied on each call, which makes this costly
// for large meshes.
void GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices,
                        uint32_t activeVertexCount, uint32_t flags) {
  CGrGeoset* ptr = HandleGet<CGrGeoset>(geoset, GR_GEOSET_TAG);
  ASSERT(ptr);
  GrGeosetData* old = ptr->m_data;
  // The limit is the full vertex count, not the previous active count, so a later call may raise
  // the active count again.
  ASSERTMSG(activeVertexCount <= old->vertexCount, "activeVertexCount <= vertexCount");
  // Indices are held to the active count because queries fill their scratch arrays only that far;
  // a higher index would read stale positions.
  CheckIndices(indices, indexCount, activeVertexCount);
  GrGeosetData* data = new GrGeosetData();
  data->CopyFrom(*old);
  FREE(data->indices);
  data->indices = TakeBuffer<uint16_t>(indices, indexCount, flags & GR_GEOSET_ADOPT_INDICES,
                                       &data->indexAlloc);
  data->indexCount = indexCount;
  data->activeVertexCount = activeVertexCount;
  // The groups that start at or below the active count stay.
  uint32_t groups = 0, start = 0;
  // With groups of 4, 4 and 4 vertices and 5 active, start goes 0, 4, 8 and two groups stay. With
  // 4 active the second group also stays, since it starts exactly at the limit.
  while (groups < old->groupCount && start <= activeVertexCount) {
    start += old->groupVertexCount[groups];
    ++groups;
  }
  data->groupCount = groups;
  data->AddRef();
  ptr->m_data = data;
  g_grGeosetGeneration.fetch_add(1, std::memory_order_relaxed);
  // The old block is released only after the new one is in place, so the geoset never points at a
  // freed block.
  old->Release();
  // The driver holds the old indices: it reads the geoset again on next use.
  GrIdRecords().ReleaseNotice(DDI_ID_GEOSET, ptr->GetId());
}

// ---------------------------------------------------------------------------
// Object-level reads

CGrGeoset* GrGeosetFromHandle(HGrGeoset geoset) { return Resolve(geoset); }
uint32_t IGrGeosetGetGroupCount(const CGrGeoset* g) { return g->m_data->groupCount; }
uint32_t IGrGeosetGetId(const CGrGeoset* g) { return g->GetId(); }
uint32_t IGrGeosetGetIndexCount(const CGrGeoset* g) { return g->m_data->indexCount; }
uint32_t IGrGeosetGetTransformCount(const CGrGeoset* g) { return g->m_data->transformCount; }
// This is the active count, which can be lower than the number of stored vertices after the
// indices have been replaced.
uint32_t IGrGeosetGetVertexCount(const CGrGeoset* g) { return g->m_data->activeVertexCount; }
// Lends pointers into the geoset's own tables; they go stale once its data block is replaced or
// freed.
void IGrGeosetGetGroupTransforms(const CGrGeoset* g, const uint32_t** groupTransformCounts,
                                 const uint32_t** transformIndices) {
  *groupTransformCounts = g->m_data->groupTransformCount.Data();
  *transformIndices = g->m_data->transformIndices.Data();
}

// Writes one bound per group, so the array needs room for the group count. The bounds are in the
// mesh's stored space, with no transform applied.
void GrGeosetGetGroupBounds(const CGrGeoset* geoset, CGrBound* bounds) {
  const GrGeosetData& d = *geoset->m_data;
  uint32_t first = 0;
  for (uint32_t g = 0; g < d.groupCount; ++g) {
    const uint32_t count = d.groupVertexCount[g];
    bounds[g].FromPoints(count, d.vertices + size_t(first) * d.stride, d.stride);
    first += count;
  }
}

// Callback slots 16 and 17.
void IGrGeosetGetIndices(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                         uint32_t* vertexCount) {
  // The pointer handed out is the geoset's own buffer, not a copy. The vertex count here is the
  // active one, whereas IGrGeosetGetVertices reports all stored vertices.
  const GrGeosetData& d = *GrIdGet<CGrGeoset>(DDI_ID_GEOSET, geosetId)->m_data;
  *indexCount = d.indexCount;
  *indices = d.indices;
  *vertexCount = d.activeVertexCount;
}

void IGrGeosetGetVertices(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                          uint32_t* vertexFormat) {
  const GrGeosetData& d = *GrIdGet<CGrGeoset>(DDI_ID_GEOSET, geosetId)->m_data;
  *vertexCount = d.vertexCount;
  *vertices = d.vertices;
  *vertexFormat = d.vertexFvf;
}

// ---------------------------------------------------------------------------
// Queries

namespace {

enum class Shape { Ray, Cylinder, Cone };

// The process-wide scratch space: ray-space positions and outcodes. Grown to
// the largest geoset queried, never shrunk; queries do not nest.
TArray<Vec3> s_positions;
// One byte per vertex, using the six low bits described by Outcode.
TArray<uint8_t> s_codes;

float Cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// Whether point (px, py) lies inside or on the projected triangle.
bool InsideProjection(const Vec3* p[3], float px, float py) {
  for (int e = 0; e < 3; ++e) {
    const Vec3& a = *p[e];
    const Vec3& b = *p[(e + 1) % 3];
    if (Cross2(b.x - a.x, b.y - a.y, px - a.x, py - a.y) > 0) return false;
  }
  return true;
}

// In ray space the ray is the z axis, so a hit means that the origin of the x/y plane lies in the
// projected triangle. The hit depth is where the triangle's plane meets that axis.
void RayTriangle(const Vec3* p[3], float* dist) {
  for (int e = 0; e < 3; ++e) {
    const Vec3& a = *p[e];
    const Vec3& b = *p[(e + 1) % 3];
    // This is the cross product of InsideProjection with the point fixed at (0, 0).
    if ((b.x - a.x) * (-a.y) - (b.y - a.y) * (-a.x) > 0) return;
  }
  Vec3 e1, e0;
  MathVec3Sub(&e1, *p[2], *p[1]);
  MathVec3Sub(&e0, *p[0], *p[1]);
  Vec3 n = MathVec3Cross(e1, e0);
  float scale = MathVec3Dot(n, n);
  MathInvSqrt(scale);
  n = {n.x * scale, n.y * scale, n.z * scale};
  ASSERTMSG(!std::isnan(n.z), "!isnan(normal.z)");
  const float minZ = MathMinFloat(MathMinFloat(p[0]->z, p[1]->z), p[2]->z);
  const float maxZ = MathMaxFloat(MathMaxFloat(p[0]->z, p[1]->z), p[2]->z);
  float z;
  if (n.z != 0) {
    // Points on the axis have only a z part, so the plane equation reduces to z = n·p0 / n.z. The
    // normal's length cancels out.
    z = MathVec3Dot(n, *p[0]) / n.z;
    ASSERTMSG(!std::isnan(z), "!isnan(z)");
    // A nearly edge-on triangle has a tiny n.z, and rounding can push the quotient beyond the
    // triangle. With vertex depths 4, 6 and 9, a result of 9.3 becomes 9.
    if (z < minZ) z = minZ;
    if (z > maxZ) z = maxZ;
  } else {
    // An edge-on triangle contains a stretch of the axis instead of one point, so its nearest
    // vertex depth stands in for the hit.
    z = minZ;
  }
  if (z < *dist) *dist = z;
}

// The least depth of the part of segment S + tE (t in 0..1) inside the shape.
void EdgeTest(Shape shape, float r, const Vec3& s, const Vec3& e, float* dist) {
  float a, b, c;
  if (shape == Shape::Cylinder) {
    // Putting S + tE into x² + y² = r² gives a quadratic in t whose roots are where the edge's
    // line crosses the cylinder wall.
    a = e.x * e.x + e.y * e.y;
    b = 2 * (s.x * e.x + s.y * e.y);
    c = s.x * s.x + s.y * s.y - r * r;
  } else {
    // For a cone r is the radius per unit of depth, so the wall is x² + y² = (r·z)² and the z
    // terms enter the quadratic.
    const float r2 = r * r;
    a = e.x * e.x + e.y * e.y - r2 * e.z * e.z;
    b = 2 * (s.x * e.x + s.y * e.y - r2 * s.z * e.z);
    c = s.x * s.x + s.y * s.y - r2 * s.z * s.z;
  }
  const float disc = b * b - 4 * a * c;
  // No real root means that the edge's line never meets the wall.
  if (disc < 0) return;
  float t1, t2;
  if (a == 0) {
    if (shape == Shape::Cylinder) {
      const float z = e.z <= 0 ? s.z + e.z : s.z;
      if (z < *dist) *dist = z;
      return;
    }
    t1 = t2 = -c / b;
  } else {
    const float root = std::sqrt(disc);
    t1 = (-b - root) / (2 * a);
    t2 = (-b + root) / (2 * a);
    // With a negative a the division reverses the roots, and the cases below need t1 to be the
    // smaller.
    if (t2 < t1) std::swap(t1, t2);
  }
  const bool in1 = t1 >= 0 && t1 <= 1;
  const bool in2 = t2 >= 0 && t2 <= 1;
  float z;
  if (!in1 && !in2) return;
  if (in1 && in2) {
    z = s.z + (e.z <= 0 ? t2 : t1) * e.z;
  } else if (e.z < 0) {
    // Cylinder example: r = 1, S = (-3, 0, 5), E = (3, 0, -3) gives a = 9, b = -18, c = 8 and
    // roots 0.67 and 1.33. Only t1 is on the edge, so it ends inside, and as it runs nearer its
    // end depth, 5 - 3 = 2, is the least.
    z = in1 ? s.z + e.z : s.z + t2 * e.z;
  } else {
    z = in1 ? s.z + t1 * e.z : s.z;
  }
  if (z < *dist) *dist = z;
}

// Looks for the least depth in three steps: the nearest vertex if all three are inside, then the
// nearest point of the triangle's plane within the shape, then the edges.
void ShapeTriangle(Shape shape, float r, const Vec3* p[3], float* dist) {
  const float minZ = MathMinFloat(MathMinFloat(p[0]->z, p[1]->z), p[2]->z);
  // No point of a triangle is nearer than its nearest vertex, so this one cannot improve the
  // result. It also means that storing minZ below always lowers the distance.
  if (minZ >= *dist) return;
  bool allInside = true;
  for (int i = 0; i < 3 && allInside; ++i) {
    const float limit = shape == Shape::Cylinder ? r : r * p[i]->z;
    allInside = p[i]->x * p[i]->x + p[i]->y * p[i]->y <= limit * limit;
  }
  if (allInside) {
    *dist = minZ;
    return;
  }
  Vec3 e1, e0;
  MathVec3Sub(&e1, *p[2], *p[1]);
  MathVec3Sub(&e0, *p[0], *p[1]);
  Vec3 n = MathVec3Cross(e1, e0);
  const float length = std::sqrt(MathVec3Dot(n, n));
  n = {n.x / length, n.y / length, n.z / length};
  const float d = -MathVec3Dot(n, *p[0]);
  if (n.z != 0) {
    float px = 0, py = 0, t;
    const float u2 = n.x * n.x + n.y * n.y;
    if (u2 == 0) {
      // The plane faces straight along the axis, so n.z is 1 or -1 and multiplying by it equals
      // dividing by it. Its depth is the same everywhere, and the point on the axis will do.
      t = -n.z * d;
    } else {
      const float u = std::sqrt(u2);
      if (shape == Shape::Cylinder) {
        // Query leaves only normals with n.z at or below zero, so the plane comes nearest on the
        // side opposite to the normal's x/y part, at the full radius.
        px = -r * n.x / u;
        py = -r * n.y / u;
        t = -(n.x * px + n.y * py + d) / n.z;
      } else {
        const float t0 = -d / n.z;
        const float slope = u / n.z;
        // The contact radius must equal r times the contact depth, while that depth is t0 + slope
        // · radius; solving both gives this quotient. With r = 0.5, t0 = 10 and slope = -1 the
        // radius is 5 / 1.5 = 3.33 and the depth 6.67, and 0.5 · 6.67 is 3.33 again.
        const float bRadius = r * t0 / (1 - slope * r);
        t = t0 + slope * bRadius;
        px = -bRadius * n.x / u;
        py = -bRadius * n.y / u;
      }
    }
    if (t >= *dist) return;
    if (InsideProjection(p, px, py)) {
      *dist = t;
      ASSERTMSG(minZ <= *dist + TOLERANCE, "minDist <= *dist + TOLERANCE");
      return;
    }
  }
  // Reached when the plane's nearest point misses the triangle or the triangle is edge-on; contact
  // can then only start along an edge.
  for (int i = 0; i < 3; ++i) {
    Vec3 edge;
    MathVec3Sub(&edge, *p[(i + 1) % 3], *p[i]);
    EdgeTest(shape, r, *p[i], edge, dist);
  }
  ASSERTMSG(minZ <= *dist + TOLERANCE, "minDist <= *dist + TOLERANCE");
}

// Marks on which sides of the shape a point lies: 1 and 2 for x, 4 and 8 for y, 16 for behind the
// start, 32 for beyond far. If all corners share a bit, the triangle lies wholly on that side. For
// a cylinder with r = 2 and far = 10, the point (3, 0, 12) gets 2 + 32 = 34.
uint8_t Outcode(Shape shape, float r, const Vec3& p, float far) {
  uint8_t code = 0;
  switch (shape) {
    case Shape::Ray:
      // A ray has no width, so every point gets one x bit and one y bit, with zero counted as
      // positive. Only triangles with corners on both sides of each axis get past the test.
      code = (p.x < 0 ? 1 : 2) | (p.y < 0 ? 4 : 8);
      if (p.z < 0) code |= 16;
      if (p.z > far) code |= 32;
      break;
    case Shape::Cylinder:
      if (p.x < -r) code |= 1;
      // The sides form a square around the circle, so a triangle near a corner can pass here and
      // still miss in ShapeTriangle.
      if (p.x > r) code |= 2;
      if (p.y < -r) code |= 4;
      if (p.y > r) code |= 8;
      if (p.z < 0) code |= 16;
      if (p.z > far) code |= 32;
      break;
    case Shape::Cone:
      if (p.z > 0) {
        const float w = r * p.z;
        if (p.x < -w) code |= 1;
        if (p.x > w) code |= 2;
        if (p.y < -w) code |= 4;
        if (p.y > w) code |= 8;
        if (p.z > far) code |= 32;
      } else {
        // At or behind the apex the cone has no width to compare with, so the sides are told apart
        // by sign as for a ray.
        code = (p.x < 0 ? 1 : 2) | (p.y < 0 ? 4 : 8) | 16;
      }
      break;
  }
  return code;
}

// The query core. transform is the one transform of the whole geoset, or null
// for groupTransforms (one per group). With collect, every touched triangle's
// stored positions are appended and dist is not used.
bool Query(const GrGeosetData& d, const Vec3& origin, const Vec3& direction, Shape shape, float r,
           const GrMatrix* transform, const GrMatrix* groupTransforms, float* dist,
           TArray<Vec3>* collect) {
  if (shape != Shape::Ray) ASSERT(r);
  // The up vector must not be parallel to the direction, or the frame would collapse. A mostly
  // vertical direction such as (0, -1, 0) takes the x axis instead.
  const Vec3 up = std::fabs(direction.y) > std::fabs(direction.x) ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  GrMatrix rayFrame;
  GrMatrixLookAlong(&rayFrame, origin, direction, up);
  const uint32_t active = d.activeVertexCount;
  if (s_positions.Count() < active) s_positions.SetCount(active);
  if (s_codes.Count() < active) s_codes.SetCount(active);
  // Vertices beyond the distance already found are marked as too far. Collecting has no limit, so
  // infinity keeps that bit clear.
  const float far = collect ? kInfinity : *dist;
  uint8_t all = 0xFF;
  uint32_t vertex = 0;
  for (uint32_t g = 0; g < d.groupCount && vertex < active; ++g) {
    GrMatrix m;
    // The object transform is applied first and the ray frame second, so one multiplication per
    // vertex does both. Group transforms are indexed by group number, not through the geoset's
    // transform indices.
    GrMatrixMultiply(&m, rayFrame, transform ? *transform : groupTransforms[g]);
    // The last group may reach past the active vertices, and the scratch arrays are only sure to
    // hold that many.
    const uint32_t end = std::min(vertex + d.groupVertexCount[g], active);
    for (; vertex < end; ++vertex) {
      const Vec3& p = d.Position(vertex);
      Vec3& q = s_positions[vertex];
      q.x = m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3];
      q.y = m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3];
      q.z = m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3];
      s_codes[vertex] = Outcode(shape, r, q, far);
      all &= s_codes[vertex];
    }
  }
  // A bit left in every code puts the whole mesh on one side. With no active vertices the initial
  // 0xFF remains and the query ends here too.
  if (all) return false;
  const float before = collect ? kInfinity : *dist;
  // One or two indices left over after the last full triangle are ignored.
  for (uint32_t i = 0; i + 3 <= d.indexCount; i += 3) {
    const uint16_t i0 = d.indices[i], i1 = d.indices[i + 1], i2 = d.indices[i + 2];
    if (s_codes[i0] & s_codes[i1] & s_codes[i2] & 0x3F) continue;
    const Vec3* p[3] = {&s_positions[i0], &s_positions[i1], &s_positions[i2]};
    // This is the z part of (p2 - p1) × (p0 - p1). Corners (0,0), (1,0), (0,1) give 1 and are
    // skipped; the reverse order gives -1 and is tested. Edge-on triangles give 0 and pass.
    if ((p[0]->y - p[1]->y) * (p[2]->x - p[1]->x) - (p[2]->y - p[1]->y) * (p[0]->x - p[1]->x) > 0)
      continue;  // facing away
    // When collecting, each triangle starts from infinity, so a near hit does not hide the ones
    // behind it.
    float local = kInfinity;
    float* target = collect ? &local : dist;
    if (shape == Shape::Ray)
      RayTriangle(p, target);
    else
      ShapeTriangle(shape, r, p, target);
    if (collect && local < kInfinity) {
      collect->Add(d.Position(i0));
      collect->Add(d.Position(i1));
      collect->Add(d.Position(i2));
    }
  }
  // The tests only ever lower the distance, so a changed value means a hit nearer than the limit
  // passed in.
  return collect ? false : *dist != before;
}

// The mesh is placed by whatever world transform is on top of the stack at the time of the call.
const GrMatrix* WorldTransform() { return GrTransformGetTop(GR_TRANSFORM_WORLD); }

}  // namespace

bool GrGeosetIntersectCone(HGrGeoset geoset, const Vec3& origin, const Vec3& direction,
                           float spread, float* dist) {
  const GrGeosetData& d = *Resolve(geoset)->m_data;
  // A spread of 0 has to become a ray, since Query asserts a nonzero size for the other shapes.
  return Query(d, origin, direction, spread ? Shape::Cone : Shape::Ray, spread, WorldTransform(),
               nullptr, dist, nullptr);
}

bool GrGeosetIntersectCylinder(HGrGeoset geoset, const Vec3& origin, const Vec3& direction,
                               float radius, float* dist) {
  const GrGeosetData& d = *Resolve(geoset)->m_data;
  return Query(d, origin, direction, radius ? Shape::Cylinder : Shape::Ray, radius,
               WorldTransform(), nullptr, dist, nullptr);
}

// Appends three positions per touched triangle, in the mesh's stored space, and does not clear the
// list first. Triangles facing away are left out, as in the distance queries.
void GrGeosetCollectTriangles(HGrGeoset geoset, const Vec3& origin, const Vec3& direction,
                              float radius, TArray<Vec3>* out) {
  const GrGeosetData& d = *Resolve(geoset)->m_data;
  float unused = kInfinity;
  Query(d, origin, direction, radius ? Shape::Cylinder : Shape::Ray, radius, WorldTransform(),
        nullptr, &unused, out);
}

// Ignores the world transform stack; groupTransforms must hold a matrix for each group, already
// including any placement in the space of the ray.
bool GrGeosetIntersect(const CGrGeoset* geoset, const Vec3& origin, const Vec3& direction,
                       float spread, const GrMatrix* groupTransforms, float* dist) {
  return Query(*geoset->m_data, origin, direction, spread ? Shape::Cone : Shape::Ray, spread,
               nullptr, groupTransforms, dist, nullptr);
}
