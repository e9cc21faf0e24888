// Particle clouds: dynamic geometry whose vertices are rebuilt every frame from
// point particles. Emitters drop particles at a fixed period along the path they
// travelled during the step; each particle flies under its own velocity, a
// mass-scaled force, a plain acceleration and linear drag, may hit planar
// obstacles and dies at the end of its lifetime. Colour and size ramps, the
// flipbook and the drawn quads or triangles live in grcloudgeo.cpp. Random draws
// come from RandomCrt, so a seeded thread repeats a cloud exactly. Interactive
// thread only; no lock.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grtransform.h"

class CGrModel;
using HGrCloud = HandleRec*;
using HGrModel = HandleRec*;

// A value range stored as {min, span}; the interface takes {min, max}.
struct GrRange {
  float min;
  float span;
};
// {min, max - min}, asserting "range.min <= range.max".
GrRange GrRangeFromMinMax(float min, float max);
inline bool GrRangeIsZero(const GrRange& range) { return range.min == 0 && range.span == 0; }
// min when span is 0, else RandomCrt() * span / 32767 + min.
float GrRangeRandomValue(const GrRange& range);
// A random vector: zero for a zero range; inside the ball of radius span for
// min 0; otherwise a random direction times a random value in the range.
Vec3 GrRangeRandom(const GrRange& range);
// GrRangeRandom turned into the direction's half-space.
Vec3 GrRangeRandomToward(const GrRange& range, const Vec3& direction);

enum : uint32_t {
  GR_CLOUD_QUAD_GEOMETRY = 1,
  GR_CLOUD_GROUND_ALIGNED = 2,  // setting it also sets GR_CLOUD_QUAD_GEOMETRY
};

enum : uint32_t {
  GR_CLOUD_EMITTER_RING = 0,
  GR_CLOUD_EMITTER_LINE = 1,
  GR_CLOUD_EMITTER_MODEL_SURFACE = 2,
  GR_CLOUD_EMITTER_RECTANGLE = 3,
  GR_CLOUD_EMITTER_SPHERE = 4,
};

enum : uint32_t {
  GR_CLOUD_OBSTACLE_REFLECT = 0,
  GR_CLOUD_OBSTACLE_SLIDE = 1,
  GR_CLOUD_OBSTACLE_STOP = 2,
  GR_CLOUD_OBSTACLE_REMOVE = 3,
};

// The engine counter the clouds add their particle count to each update.
constexpr uint32_t GR_COUNTER_PARTICLES = 9;
// Ramp tables hold at most this many entries (60 per second of the longest life).
constexpr uint32_t GR_CLOUD_RAMP_MAX = 256;

// Thirteen words: in-memory only.
struct GrCloudParticle {
  Vec3 position;
  Vec3 velocity;
  Vec3 acceleration;
  float inverseMass;
  float age;
  float lifetime;
  uint32_t variant;  // 0..15: the rotation of a ground-aligned quad
};
static_assert(sizeof(GrCloudParticle) == 13 * 4);

struct GrCloudObstacle {
  MathPlane plane;  // n . p + d; the free side is positive
  uint32_t type;
  float damping;
};

struct GrCloudEmitter {
  uint32_t shape;
  float timer;  // time since the last drop
  float period;
  GrRange placement;
  Vec3 velocity;
  GrRange inherit;
  GrRange spread;
  GrRange jitter;
  GrRange mass;
  Vec3 previousPosition;
  Vec3 previousVelocity;
  CGrModel* model;          // one reference held
  uint32_t* submodels;      // MemAlloc block
  uint32_t submodelCount;
  GrMatrix transform;
};

struct GrCloudFlipbook {
  uint32_t cellsX;
  uint32_t cellsY;
  uint32_t first;
  uint32_t count;
  float rate;
  TArray<Vec2> cells{4};  // count x 4 corners
};

// The vertex the cloud writes (position, colour, one texture set).
struct CloudVertex {
  static constexpr uint32_t Fvf = 0x109;
  Vec3 position;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(CloudVertex) == 24);

class CGrCloud final : public CGrDynamicGeometry {
 public:
  CGrCloud(uint32_t transformIndex, float scale, const Vec3& force, const Vec3& acceleration,
           float drag, const GrRange& lifetime, uint32_t rebirthThreshold, CGrCloud* rebirth,
           uint32_t flags);
  ~CGrCloud() override;

  // Dynamic geometry (grcloudgeo.cpp).
  uint32_t GetVertexFormat() const override { return CloudVertex::Fvf; }
  void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                      uint32_t indexCount, uint16_t* indices, const GrMatrix* groupTransforms,
                      const GrMatrix& view, uint32_t* transformed,
                      uint32_t renderFlags) override;
  uint32_t GetIndexCount() const override;
  uint32_t GetVertexCount() const override;

  uint32_t AddEmitter(uint32_t shape, float period, const GrRange& placement,
                      const Vec3& velocity, const GrRange& inherit, const GrRange& spread,
                      const GrRange& jitter, const GrRange& mass);
  void AttachEmitterToModel(uint32_t emitter, CGrModel* model, uint32_t count,
                            const uint32_t* submodels);
  void SetEmitterTransform(uint32_t emitter, const GrMatrix& transform);
  void SetObstacles(uint32_t count, const MathPlane* planes, const uint32_t* types,
                    const float* dampings);
  bool Update(float dt, uint32_t emitterCount, const uint32_t* active);
  float ClearEmitters();

  void SetColorRamp(uint32_t count, const float* times, const uint32_t* colors);
  void SetScaleRamp(uint32_t count, const float* times, const float* scales);
  void SetFlipbook(uint32_t cellsX, uint32_t cellsY, uint32_t first, uint32_t count, float rate);

  // Read access for tests, diagnostics and the model system.
  TArray<GrCloudParticle>& Particles() { return m_particles; }
  const TArray<GrCloudEmitter>& Emitters() const { return m_emitters; }
  const TArray<uint32_t>& ColorTable() const { return m_colors; }
  const TArray<float>& ScaleTable() const { return m_scales; }
  float GetScale() const { return m_scale; }
  float GetRampRate() const { return m_rampRate; }
  uint32_t GetFlags() const { return m_flags; }
  const GrCloudFlipbook* GetFlipbook() const { return m_flipbook; }
  uint32_t GetRebirthThreshold() const { return m_rebirthThreshold; }

 private:
  void EmitterStep(GrCloudEmitter& emitter, float dt);
  void StepParticles(uint32_t first, float h);
  bool ObstacleTest(GrCloudParticle& particle, Vec3 oldPosition, Vec3 oldVelocity, float h);
  void Extend(const Vec3& p);
  // n = floor(longest life * 60) + 1, at most 256; sets the ramp rate.
  uint32_t StepCount();

  Vec3 m_force;
  Vec3 m_acceleration;
  float m_drag;
  GrRange m_lifetime;
  uint32_t m_rebirthThreshold;
  CGrCloud* m_rebirth;  // held, never read
  uint32_t m_flags;
  GrCloudFlipbook* m_flipbook = nullptr;
  TArray<GrCloudEmitter> m_emitters{1};
  TArray<GrCloudParticle> m_particles{4};  // swapped with m_sortScratch by the sort
  TArray<GrCloudObstacle> m_obstacles{1};
  TArray<uint32_t> m_colors{1};
  TArray<float> m_scales{1};
  float m_scale;
  float m_rampRate = 0;
  bool m_updated = false;
  // The depth sort's scratch arrays, kept between fills.
  struct SortKey {
    float key;
    uint32_t index;
  };
  TArray<SortKey> m_sortKeys{64};
  TArray<GrCloudParticle> m_sortScratch{4};
  // The bounds accumulator of the step in progress.
  Vec3 m_boundMin{};
  Vec3 m_boundMax{};
};

// The handle operations (handle "HGrCloud", tag "grgm", id type 2; close with
// HandleClose). Creation returns null when its assertions fail.
HGrCloud GrCloudCreate(int32_t transformIndex, float scale, const Vec3& force,
                       const Vec3& acceleration, float drag, float lifetimeMin,
                       float lifetimeMax, float rebirthProbability, HGrCloud rebirthCloud,
                       uint32_t flags);
// The emitter's index, or -1 when the period or the minimum mass is not positive.
int32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float period, const Vec2& placement,
                          const Vec3& velocity, const Vec2& inherit, const Vec2& spread,
                          const Vec2& jitter, const Vec2& mass);
// Ranges above are {min, max}. model may be null; an emitter past the end is ignored.
uint32_t GrCloudAttachEmitterToModel(HGrCloud cloud, uint32_t emitter, HGrModel model,
                                     uint32_t submodelCount, const uint32_t* submodels);
// The current world matrix (top of transform stack 2) becomes the emitter's.
void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter);
void GrCloudSetObstacles(HGrCloud cloud, uint32_t count, const MathPlane* planes,
                         const uint32_t* types, const float* dampings);
// Steps the cloud by dt seconds; the point is not read. Returns whether any
// particle is alive.
bool GrCloudUpdate(HGrCloud cloud, float dt, const Vec3* point, uint32_t emitterCount,
                   const uint32_t* active);
// Removes every emitter; the particles live on. Returns the longest remaining life.
float GrCloudClearEmitters(HGrCloud cloud);
void GrCloudSetColorRamp(HGrCloud cloud, uint32_t count, const float* times,
                         const uint32_t* colors);
void GrCloudSetScaleRamp(HGrCloud cloud, uint32_t count, const float* times,
                         const float* scales);
void GrCloudSetFlipbook(HGrCloud cloud, uint32_t cellsX, uint32_t cellsY, uint32_t first,
                        uint32_t count, float rate);
// The object behind a handle (no reference added).
CGrCloud* GrCloudFromHandle(HGrCloud cloud);

// Samples k keys (times ascending) at n ages 0, 1/rate, 2/rate ...: held at the
// end keys, each 8-bit channel linear between keys and truncated. Shared with
// lightning.
void GrRampSampleColors(uint32_t* out, uint32_t n, float rate, uint32_t k, const float* times,
                        const uint32_t* colors);
