// Cloth: dynamic geometry whose vertices are particles of a model's cape, banner
// or robe. Particles are integrated with position Verlet at a fixed 30 steps per
// second (at most one step per call; drawing interpolates between the last two),
// held together by distance constraints, pinned to the model's bones where they
// are locked, blended toward the skinned pose by soft-lock weights, and pushed out
// of cylinders, planes and spheres attached to the model's world slots. No exact
// square root is taken per particle: the table reciprocal and first-order length
// estimates stand in for it. A fine and an optional coarse level of detail.
//
// Indices, vertex groups and reconstruction indices come from model files; the
// model-file reader checks them before creating a cloth, and every call that
// takes them asserts them. A process-wide switch turns all cloth off. Everything
// here, including the driver's fill (run inside a flush on the same thread), is
// interactive-thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grtransform.h"

struct HandleRec;
using HGrCloth = HandleRec*;
using HGrModel = HandleRec*;
constexpr uint32_t GR_CLOTH_TAG = MakeTag("grgm");

// Creation flags.
enum : uint32_t {
  GR_CLOTH_DOUBLE_SIDED = 0x1,  // a back side with mirrored indices and negated normals
  GR_CLOTH_NORMALIZE = 0x2,     // normals scaled to unit length
  GR_CLOTH_SOFT_LOCK = 0x4,     // every vertex skinned; soft-lock weights used
};

// Collider types.
enum : uint32_t {
  GR_CLOTH_CYLINDER = 0,  // half-infinite, from the point along the axis
  GR_CLOTH_PLANE = 1,     // through the point, normal = axis; particles kept on the positive side
  GR_CLOTH_SPHERE = 2,    // centre = point
};

// The fixed step and its square (force scale) in seconds.
constexpr float GR_CLOTH_STEP = 0.033333335f;
constexpr float GR_CLOTH_STEP_SQUARED = 0.0011111113f;
// A root jump beyond this squared distance moves the cloth rigidly.
constexpr float GR_CLOTH_TELEPORT_SQ = 1600.0f;

struct GrClothConstraint {
  uint32_t index[2];
  float length;
};
struct GrClothCollider {
  uint32_t type;
  uint32_t slot;  // world transform slot of the model
  Vec3 point;
  Vec3 axis;
  float radius;
};
static_assert(sizeof(GrClothCollider) == 36);
// A fine vertex beyond the coarse count: the weighted sum of three coarse ones.
struct GrClothRebuild {
  float weight[3];
  uint16_t index[3];
};

// The particles of one level of detail.
struct GrClothParticles {
  TArray<Vec3> m_buffer[2]{TArray<Vec3>(64), TArray<Vec3>(64)};
  uint32_t m_current = 0;  // which buffer holds the current positions
  TArray<GrClothConstraint> m_constraints{64};
  TArray<Vec3> m_lockedRest{16};
  TArray<Vec3> m_lockedWorld{16};

  uint32_t GetPositionCount() const { return m_buffer[0].Count(); }
  Vec3* Current() { return m_buffer[m_current].Data(); }
  Vec3* Previous() { return m_buffer[m_current ^ 1].Data(); }
  const Vec3* Current() const { return m_buffer[m_current].Data(); }
  const Vec3* Previous() const { return m_buffer[m_current ^ 1].Data(); }
  void Swap() { m_current ^= 1; }
};

class CGrModel;

class CGrCloth final : public CGrDynamicGeometry {
 public:
  CGrCloth(uint32_t texCoordSets, uint32_t vertexCount, const float* vertices, uint32_t indexCount,
           const uint16_t* indices, uint32_t lockedCount, const uint32_t* vertGroups,
           uint32_t groupCount, const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
           const uint32_t* transformIndices, uint32_t flags);

  uint32_t GetDebugTag() const override { return m_debugTag; }
  uint32_t GetVertexFormat() const override { return m_fvf; }
  void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                      uint16_t* indices, const GrMatrix* groupTransforms, const GrMatrix& view,
                      uint32_t* transformed, uint32_t renderFlags) override;
  uint32_t GetIndexCount() const override;
  uint32_t GetVertexCount() const override;

  void SetConstraints(uint32_t level, uint32_t count, const uint16_t* pairs, const float* lengths);
  void AddCollider(uint32_t type, uint32_t slot, const Vec3& point, const Vec3& axis, float radius);
  void SetSoftLock(uint32_t count, const float* weights);
  void SetCoarseLod(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                    const float* weights, const uint16_t* rebuildIndices);
  void SetLod(uint32_t level);
  void Step(float dt, uint32_t iterations, CGrModel* model, uint32_t submodel, Vec3 force,
            float inertia);

  // For tests and diagnostics.
  uint32_t GetLod() const { return m_lodLevel; }
  float GetAccumulator() const { return m_accumulator; }
  const GrClothParticles& GetParticles(uint32_t level) const { return m_cps[level]; }
  const TArray<Vec3>& GetNormals() const { return m_normals; }
  uint32_t GetFlags() const { return m_flags; }

 private:
  void SetUpLevel(uint32_t level, uint32_t vertexCount, uint32_t stride, const float* positions,
                  uint32_t indexCount, const uint16_t* indices);
  void ScaleConstraints(float factor);
  void Relax(GrClothParticles& cp);
  void Collide(GrClothParticles& cp, CGrModel* model);
  void UpdateBound(const GrClothParticles& cp);
  void BuildNormals();

  uint32_t m_debugTag = 0;
  uint32_t m_doubleSided = 0;
  uint32_t m_reset = 1;
  uint32_t m_flags = 0;
  uint32_t m_fvf = 0;
  TArray<uint16_t> m_ib[2]{TArray<uint16_t>(128), TArray<uint16_t>(128)};
  GrMatrix m_root;
  GrMatrix m_prevRoot;
  float m_scale = 1;
  uint32_t m_lodLevel = 0;
  float m_accumulator = 0;
  TArray<Vec3> m_normals{64};
  TArray<Vec3> m_normalsPrev{64};
  uint32_t m_numLockedVerts = 0;
  uint32_t m_numLodLevels = 1;
  TArray<GrClothCollider> m_colliders{7};
  uint32_t m_vertexSize = 0;
  TArray<float> m_texCoords{64};
  uint32_t m_texCoordSets = 0;
  TArray<GrClothRebuild> m_rebuild{64};
  uint32_t m_vertexCount[2] = {0, 0};
  TArray<uint32_t> m_vertGroups{16};
  TArray<Vec3> m_restPositions{64};
  TArray<float> m_softLock{64};
  GrClothParticles m_cps[2];
};

// The handle operations (handle "HGrCloth", tag "grgm", id type 2; close with
// HandleClose). vertices: per vertex 3 floats of position, then texCoordSets
// (1..4) pairs. vertGroups: lockedCount entries (vertexCount with
// GR_CLOTH_SOFT_LOCK), each below the group count; null for group 0. The group
// arguments are those of the dynamic geometry's groups constructor.
HGrCloth GrClothCreate(uint32_t texCoordSets, uint32_t vertexCount, const float* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount,
                       const uint32_t* vertGroups, uint32_t groupCount,
                       const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                       const uint32_t* transformIndices, uint32_t flags);
// count pairs of vertex indices of the level and their rest lengths; kept sorted
// by the first index, then the second (equal pairs in their given order).
void GrClothSetConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* lengths);
void GrClothAddCollider(HGrCloth cloth, uint32_t type, uint32_t slot, const Vec3& point,
                        const Vec3& axis, float radius);
// One weight per unlocked vertex: 0 simulated, 1 fully skinned.
void GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights);
// The coarse level: the first vertexCount fine vertices with their own indices;
// every further fine vertex is rebuilt from three coarse ones when the cloth
// returns to the fine level.
void GrClothSetCoarseLod(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount,
                         const uint16_t* indices, const float* weights,
                         const uint16_t* rebuildIndices);
// 0 fine, 1 coarse (clamped to the levels the cloth has).
void GrClothSetLod(HGrCloth cloth, uint32_t level);
// At most one simulation step toward the elapsed time, driven by the model's
// combined transforms of the submodel; force in units per second squared,
// inertia divides the root's reversed velocity added to it.
void GrClothStep(HGrCloth cloth, float dt, uint32_t iterations, HGrModel model, uint32_t submodel,
                 const Vec3& force, float inertia);
// The process-wide switch (starts on): off, no steps, vertices or indices.
void GrClothEnable(uint32_t on);
uint32_t GrClothIsEnabled();

CGrCloth* GrClothFromHandle(HGrCloth cloth);
