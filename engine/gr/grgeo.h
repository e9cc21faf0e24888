// Geosets: a model's static vertices and triangle indices, with vertex groups
// that blend world transforms, and the ray, cylinder and cone queries that mouse
// picks and collision run against them. The device driver reads them through
// callback slots 16 and 17.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/gr/grbound.h"
#include "engine/gr/grid.h"

struct GrMatrix;

using HGrGeoset = HandleRec*;
constexpr uint32_t GR_GEOSET_TAG = MakeTag("grgm");

// Creation flags: take over the caller's MemAlloc block instead of copying it.
enum : uint32_t {
  GR_GEOSET_ADOPT_INDICES = 0x1,
  GR_GEOSET_ADOPT_VERTICES = 0x2,
};

// The data of one geoset: reference counted, owned by its geoset object.
struct GrGeosetData {
  uint16_t* indices = nullptr;
  uint32_t indexCount = 0;
  uint32_t indexAlloc = 0;  // capacity in indices
  uint32_t groupCount = 1;
  uint32_t activeVertexCount = 0;
  uint8_t* vertices = nullptr;
  size_t vertexAlloc = 0;  // capacity in bytes
  TArray<uint32_t> groupVertexCount;
  TArray<uint32_t> groupTransformCount;
  TArray<uint32_t> transformIndices;
  uint32_t vertexFvf = 0;
  uint32_t vertexCount = 0;
  uint32_t stride = 0;
  uint32_t transformCount = 0;

  GrGeosetData() = default;
  ~GrGeosetData();
  GrGeosetData(const GrGeosetData&) = delete;
  GrGeosetData& operator=(const GrGeosetData&) = delete;
  void AddRef() { ++m_refCount; }
  void Release();
  int32_t GetRefCount() const { return m_refCount; }
  // Copies every field of src but the reference count (the vertices always copied).
  void CopyFrom(const GrGeosetData& src);
  const Vec3& Position(uint32_t vertex) const {
    return *reinterpret_cast<const Vec3*>(vertices + size_t(vertex) * stride);
  }

 private:
  int32_t m_refCount = 0;
};

// The geoset object (id type 4) behind an HGrGeoset.
class CGrGeoset final : public CGrIdObject {
 public:
  CGrGeoset();
  ~CGrGeoset() override;
  GrGeosetData* m_data = nullptr;
};

// Rises whenever a geoset's index count or active vertex count may change (its
// indices replaced) and whenever a geoset is destroyed (its address may come back
// as another geoset). A reader that keeps a geoset's counts beside the geoset's
// address and this value may use them again while both are unchanged: the render
// gathering does, so it need not reach into every visible geoset's data.
extern std::atomic<uint64_t> g_grGeosetGeneration;
inline uint64_t GrGeosetGeneration() {
  return g_grGeosetGeneration.load(std::memory_order_relaxed);
}

HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices, uint32_t flags);
// groupTransformCounts: one per group, or null for 1 each. transformIndices:
// transformIndexCount entries (raised to the group count), or null for zeros.
HGrGeoset GrGeosetCreateGrouped(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                                uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                                const uint32_t* groupTransformCounts,
                                uint32_t transformIndexCount, const uint32_t* transformIndices,
                                uint32_t flags);
// A new geoset with a copy of the source's data and the given indices (flags bit 0 only).
HGrGeoset GrGeosetCreateWithIndices(HGrGeoset source, uint32_t indexCount,
                                    const uint16_t* indices, uint32_t flags);
// Replaces the indices and the active vertex count; the driver reads the geoset again.
void GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices,
                        uint32_t activeVertexCount, uint32_t flags);

// Queries in the current world transform (top of stack 2). *dist is lowered to
// the nearest hit closer than it; true when it was. A spread or radius of 0 is
// the ray test.
bool GrGeosetIntersectCone(HGrGeoset geoset, const Vec3& origin, const Vec3& direction,
                           float spread, float* dist);
bool GrGeosetIntersectCylinder(HGrGeoset geoset, const Vec3& origin, const Vec3& direction,
                               float radius, float* dist);
// Appends the stored positions of every triangle the ray or cylinder touches,
// three per triangle, in index order.
void GrGeosetCollectTriangles(HGrGeoset geoset, const Vec3& origin, const Vec3& direction,
                              float radius, TArray<Vec3>* out);

// --- object-level operations for the models

CGrGeoset* GrGeosetCreateObject(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                                uint32_t indexCount, const uint16_t* indices, uint32_t flags);
CGrGeoset* GrGeosetFromHandle(HGrGeoset geoset);
uint32_t IGrGeosetGetGroupCount(const CGrGeoset* geoset);
uint32_t IGrGeosetGetId(const CGrGeoset* geoset);
uint32_t IGrGeosetGetIndexCount(const CGrGeoset* geoset);
uint32_t IGrGeosetGetTransformCount(const CGrGeoset* geoset);
uint32_t IGrGeosetGetVertexCount(const CGrGeoset* geoset);  // the active count
void IGrGeosetGetGroupTransforms(const CGrGeoset* geoset, const uint32_t** groupTransformCounts,
                                 const uint32_t** transformIndices);
// One bound per group, from the group's vertex positions.
void GrGeosetGetGroupBounds(const CGrGeoset* geoset, CGrBound* bounds);
// The cone (spread > 0) or ray test with one transform per group.
bool GrGeosetIntersect(const CGrGeoset* geoset, const Vec3& origin, const Vec3& direction,
                       float spread, const GrMatrix* groupTransforms, float* dist);
