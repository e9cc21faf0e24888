// Lightning: dynamic geometry of electric bolts between sources and targets.
// Each source fires bolts at a fixed period towards a random allowed target;
// a bolt lives a random time, its path is a jagged line made by midpoint
// displacement, and it is drawn as a flat ribbon turned towards the viewer with
// a scrolling texture and a colour ramp over its age. Every so often all living
// bolts are re-shaped at once, which makes them flicker. Random draws come from
// RandomCrt. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grcloud.h"

using HGrLightning = HandleRec*;

// Bit 0 of the flags: each bolt's own random value adds to its texture offset.
constexpr uint32_t GR_LIGHTNING_BOLT_RANDOM_U = 0x1;
constexpr uint32_t GR_LIGHTNING_MAX_TARGETS = 32;
constexpr uint32_t GR_LIGHTNING_RAMP_MAX = 16;

enum : uint32_t {
  GR_LIGHTNING_END_DISC = 0,
  GR_LIGHTNING_END_HALF_BALL = 1,
  GR_LIGHTNING_END_BALL = 2,
};

struct GrLightningEnd {
  Vec3 position;
  uint32_t shape;
  GrRange range;
};

struct GrLightningSource {
  GrLightningEnd end;
  float timer;
  float period;  // at least 0.01 s
  uint32_t targetMask;
};

struct GrLightningBolt {
  Vec3 start;
  Vec3 end;
  float age;
  float lifetime;
  float* offsets;  // n + 2 pairs; a MemAlloc block, recycled
  float random;
  uint32_t source;
  uint32_t target;
};

class CGrLightning final : public CGrDynamicGeometry {
 public:
  CGrLightning(uint32_t transformIndex, float lifetimeMin, float lifetimeMax, float jitterRate,
               uint32_t segments, float scrollRate, float textureLength, float halfWidth,
               float amplitude, uint32_t flags);
  ~CGrLightning() override;

  uint32_t GetVertexFormat() const override { return CloudVertex::Fvf; }
  void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                      uint32_t indexCount, uint16_t* indices, const GrMatrix* groupTransforms,
                      const GrMatrix& view, uint32_t* transformed,
                      uint32_t renderFlags) override;
  uint32_t GetIndexCount() const override { return m_segments * m_bolts.Count() * 6; }
  uint32_t GetVertexCount() const override { return (m_segments + 1) * m_bolts.Count() * 2; }

  uint32_t AddSource(uint32_t shape, float period, const GrRange& range, const Vec3& position,
                     uint32_t targetMask);
  void AddTarget(uint32_t shape, const GrRange& range, const Vec3& position);
  void SetSource(uint32_t index, uint32_t shape, float period, const GrRange& range,
                 const Vec3& position, uint32_t targetMask);
  void SetTarget(uint32_t index, uint32_t shape, const GrRange& range, const Vec3& position);
  void SetColorRamp(uint32_t count, const float* times, const uint32_t* colors);
  bool Update(float dt, uint32_t sourceMask, uint32_t targetMask);

  // Read access for tests and diagnostics.
  TArray<GrLightningBolt>& Bolts() { return m_bolts; }
  TArray<GrLightningSource>& Sources() { return m_sources; }
  const TArray<uint32_t>& ColorTable() const { return m_colors; }
  float GetRampRate() const { return m_rampRate; }
  uint32_t GetTargetBits() const { return m_targetBits; }
  uint32_t GetSpareCount() const { return m_spare.Count(); }

 private:
  void Fire(uint32_t sourceIndex, uint32_t allowed);
  void Shape(GrLightningBolt& bolt);
  void Displace(float* o, uint32_t lo, uint32_t hi);

  float m_lifetimeMin, m_lifetimeMax;
  uint32_t m_flags;
  float m_jitterRate;
  uint32_t m_segments;
  float m_scrollRate;
  float m_textureLength;
  float m_halfWidth;
  float m_amplitude;
  TArray<uint32_t> m_colors{1};
  float m_rampRate = 0;
  TArray<GrLightningSource> m_sources{7};
  TArray<GrLightningEnd> m_targets{10};
  uint32_t m_targetBits = 0;
  TArray<GrLightningBolt> m_bolts{5};
  TArray<float*> m_spare{64};
  float m_jitterTimer;
  float m_sharedRandom = 0;
};

// The handle operations (handle "HGrLightning", tag "grgm", id type 2). Ranges
// are {min, max}. segments must be at least 1.
HGrLightning GrLightningCreate(int32_t transformIndex, float lifetimeMin, float lifetimeMax,
                               float jitterRate, uint32_t segments, float scrollRate,
                               float textureLength, float halfWidth, float amplitude,
                               uint32_t flags);
uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float period,
                              const Vec2& range, const Vec3& position, uint32_t targetMask);
void GrLightningAddTarget(HGrLightning lightning, uint32_t shape, const Vec2& range,
                          const Vec3& position);
void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t shape, float period,
                          const Vec2& range, const Vec3& position, uint32_t targetMask);
void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t shape,
                          const Vec2& range, const Vec3& position);
void GrLightningSetColorRamp(HGrLightning lightning, uint32_t count, const float* times,
                             const uint32_t* colors);
// Steps bolts (dt capped at 1 s) and sources; returns whether any bolt is alive.
bool GrLightningUpdate(HGrLightning lightning, float dt, uint32_t sourceMask,
                       uint32_t targetMask);
CGrLightning* GrLightningFromHandle(HGrLightning lightning);
