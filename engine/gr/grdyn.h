// Dynamic geometry: geometry its owner rewrites whenever it likes (dynasets,
// cloth, particle clouds, lightning, streaks). The common base carries a bound and
// the vertex-group data a model's combiner reads, and answers the driver, which
// copies the content out through callback slots 10 to 13 when it draws. The
// dynaset is the general form: the caller locks its 16-bit indices and its
// vertex bytes, writes them and unlocks them, giving the bound of what it wrote.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/gr/grbound.h"
#include "engine/gr/grid.h"

struct GrMatrix;

using HGrDynaset = HandleRec*;
constexpr uint32_t GR_DYNASET_TAG = MakeTag("grgm");

// Render-flag bits the fills of derived geometry read (dynasets and cloth ignore
// the flags): colours written at half intensity, and particles sorted back to
// front.
enum : uint32_t {
  GR_DYN_RENDER_HALF_COLOUR = 0x2000,
  GR_DYN_RENDER_SORT_MASK = 0x20000 | 0x40000 | 0x80000,
};

// Bounds beyond this in any coordinate are not built (the bound becomes empty).
constexpr float GR_DYN_BOUND_LIMIT = 1000000.0f;

// The base of caller-written geometry: a reference-counted id object of driver
// type 2.
class CGrDynamicGeometry : public CGrIdObject {
 public:
  // One group of one transform, whose index is transformIndex.
  explicit CGrDynamicGeometry(uint32_t transformIndex);
  // groupCount groups (at least 1) with the given transform counts (each
  // non-zero; null for 1 each) and transformIndexCount transform indices (raised
  // to the group count; null for zeros). The bound is the zero box.
  CGrDynamicGeometry(uint32_t groupCount, const uint32_t* groupTransformCounts,
                     uint32_t transformIndexCount, const uint32_t* transformIndices);
  ~CGrDynamicGeometry() override;

  // The tag the driver prints in its diagnostics (0 unless a derived class has one).
  virtual uint32_t GetDebugTag() const { return 0; }
  virtual uint32_t GetVertexFormat() const = 0;
  // Writes vertexCount vertices of vertexFvf and indexCount indices (indices
  // null when the count is 0). groupTransforms: object to world, one record per
  // vertex group; view: world to view of the item's snapshot. *transformed
  // becomes 1 when the vertices written are already in world space, 0 when the
  // driver must still apply the group transforms. renderFlags: the item's draw
  // flags (GR_DYN_RENDER_...).
  virtual void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                              uint32_t indexCount, uint16_t* indices,
                              const GrMatrix* groupTransforms, const GrMatrix& view,
                              uint32_t* transformed, uint32_t renderFlags) = 0;
  virtual uint32_t GetIndexCount() const { return 0; }
  virtual uint32_t GetVertexCount() const = 0;

  // The bound of min..max, or the empty bound unless every coordinate lies
  // within +-GR_DYN_BOUND_LIMIT (a NaN corner gives the empty bound too).
  void SetBound(const Vec3& min, const Vec3& max);
  void ClearBound();
  const CGrBound& GetBound() const { return m_bound; }
  // Copies the bound into each of the group count entries.
  void GetGroupBounds(CGrBound* bounds) const;
  void GetGroupTransforms(const uint32_t** groupTransformCounts,
                          const uint32_t** transformIndices) const;
  uint32_t GetGroupCount() const { return m_groupCount; }
  // The largest transform index + 1: the world slots the groups need.
  uint32_t GetTransformCount() const { return m_transformCount; }
  uint32_t GetTransformIndexCount() const { return m_transformIndices.Count(); }

 protected:
  CGrBound m_bound;
  TArray<uint32_t> m_groupTransformCount{16};
  TArray<uint32_t> m_transformIndices{16};
  uint32_t m_transformCount = 0;
  uint32_t m_groupCount = 1;
};

// The dynaset: caller-written indices and vertices of one format, copied out
// unchanged when the driver draws.
class CGrDynaset final : public CGrDynamicGeometry {
 public:
  CGrDynaset(uint32_t vertexFvf, uint32_t transformIndex);

  uint32_t GetVertexFormat() const override { return m_vertexFvf; }
  void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                      uint32_t indexCount, uint16_t* indices, const GrMatrix* groupTransforms,
                      const GrMatrix& view, uint32_t* transformed,
                      uint32_t renderFlags) override;
  uint32_t GetIndexCount() const override { return m_index.Count(); }
  uint32_t GetVertexCount() const override { return m_vertexCount; }

  uint16_t* LockIndices(uint32_t count);
  void UnlockIndices();
  void SetIndices(uint32_t count, const uint16_t* indices);
  void* LockVertices(uint32_t count);
  void UnlockVertices(const Vec3& min, const Vec3& max);

  uint32_t GetVertexSize() const { return m_vertexSize; }
  // Allocated room, for tests and diagnostics: indices and vertex bytes.
  uint32_t GetIndexAlloc() const { return m_index.Alloc(); }
  uint32_t GetVertexByteAlloc() const { return m_vertexBytes.Alloc(); }

 private:
  uint32_t m_indicesLocked = 0;
  uint32_t m_verticesLocked = 0;
  TArray<uint16_t> m_index{128};
  TArray<uint8_t> m_vertexBytes{256};
  uint32_t m_vertexCount = 0;
  uint32_t m_vertexFvf;
  uint32_t m_vertexSize;
};

// Bytes per dynaset vertex: the sizes of the component bits and 8 per texture
// set up to the highest set bit.
uint32_t GrDynasetVertexSize(uint32_t vertexFvf);

// The handle operations (handle "HGrDynaset", tag "grgm"; close with HandleClose).
HGrDynaset GrDynasetCreate(uint32_t vertexFvf, uint32_t transformIndex);
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// Copies count indices (count 0 frees the array); the locks are not touched.
void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices);
// Room for count vertices of the dynaset's vertex size.
void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count);
// Ends the vertex lock; min..max becomes the bound (SetBound).
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3& min, const Vec3& max);
// The object behind the handle (no reference added), for the models.
CGrDynaset* GrDynasetFromHandle(HGrDynaset dynaset);
// Any dynamic geometry behind a handle of tag "grgm" and id type 2 (dynasets,
// cloth, clouds, lightning, streaks), for the models.
CGrDynamicGeometry* GrDynamicGeometryFromHandle(HandleRec* handle);

// Callback slots 10 to 13, over the dynamic geometry with the driver id (type 2).
uint32_t IGrDynasetGetVertexFormat(uint32_t dynasetId);
uint32_t IGrDynasetGetIndexCount(uint32_t dynasetId);
uint32_t IGrDynasetGetVertexCount(uint32_t dynasetId);
// Runs the object's OutputVertices with the view matrix of the snapshot (id type
// 3); the last word is the item's draw flags.
void IGrDynasetOutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                              uint32_t indexCount, uint16_t* indices, uint32_t dynasetId,
                              uint32_t snapshotId, const GrMatrix* groupTransforms,
                              uint32_t* transformed, uint32_t renderFlags);
