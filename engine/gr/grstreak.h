// Streaks: ribbons trailing behind pairs of moving points (two edges of a band,
// such as two points of a weapon). Each emitter is fed both edges every step and
// drops a cross-section at a fixed period into a ring that never grows;
// cross-sections fade over a fixed life, drift with the velocity they were
// dropped with, and are drawn as a strip of quads with the emitter's colour, each
// cross-section's alpha and a texture along the band. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grcloud.h"

using HGrStreak = HandleRec*;

enum : uint32_t {
  STREAK_OPAQUE = 0x1,         // alpha always 255
  STREAK_TEXTURE_FIXED = 0x2,  // the texture runs with the segments, not their age
  STREAK_BY_DISTANCE = 0x4,    // time is the distance the first edge moved
};

// Fourteen words: in-memory only.
struct GrStreakSegment {
  Vec3 a, b;
  Vec3 velocityA, velocityB;
  float alpha;
  float time;
};
static_assert(sizeof(GrStreakSegment) == 14 * 4);

struct GrStreakEmitter {
  uint32_t color;
  float timer;
  float period;
  bool first;
  uint32_t flags;
  Vec3 olderA, olderB;  // two updates ago
  Vec3 lastA, lastB;    // at the last update
  float life;
  Vec3 boundMax, boundMin;
  uint32_t capacity;
  uint32_t count;
  GrStreakSegment* ring;  // MemAlloc block of capacity records
  uint32_t head;          // the oldest segment
  float textureScale;
  float time;
};

class CGrStreak final : public CGrDynamicGeometry {
 public:
  explicit CGrStreak(uint32_t transformIndex) : CGrDynamicGeometry(transformIndex) {}
  ~CGrStreak() override;

  uint32_t GetVertexFormat() const override { return CloudVertex::Fvf; }
  void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                      uint32_t indexCount, uint16_t* indices, const GrMatrix* groupTransforms,
                      const GrMatrix& view, uint32_t* transformed,
                      uint32_t renderFlags) override;
  uint32_t GetIndexCount() const override;
  uint32_t GetVertexCount() const override { return 2 * m_totalSegments; }

  uint32_t AddEmitter(float life, float period, float textureScale, uint32_t flags);
  void UpdateEmitter(uint32_t index, float dt, const Vec3& a, const Vec3& velocityA,
                     const Vec3& b, const Vec3& velocityB);
  void SetEmitterColor(uint32_t index, uint32_t color);
  void UpdateBounds();

  const GrStreakEmitter& Emitter(uint32_t index) const { return *m_emitters[index]; }
  uint32_t GetTotalSegments() const { return m_totalSegments; }

 private:
  void Step(GrStreakEmitter& e, float dt, const Vec3& a, const Vec3& va, const Vec3& b,
            const Vec3& vb);

  TArray<GrStreakEmitter*> m_emitters{64};
  uint32_t m_totalSegments = 0;
};

// The handle operations (handle "HGrStreak", tag "grgm", id type 2).
HGrStreak GrStreakCreate(int32_t transformIndex);
// The emitter's index, or -1 when life or period is not positive.
int32_t GrStreakAddEmitter(HGrStreak streak, float life, float period, float textureScale,
                           uint32_t flags);
void GrStreakUpdateEmitter(HGrStreak streak, uint32_t emitter, float dt, const Vec3& a,
                           const Vec3& velocityA, const Vec3& b, const Vec3& velocityB);
void GrStreakSetEmitterColor(HGrStreak streak, uint32_t emitter, uint32_t color);
// The streak's bounds: the box around every emitter's (the origin with none).
void GrStreakUpdateBounds(HGrStreak streak);
CGrStreak* GrStreakFromHandle(HGrStreak streak);
