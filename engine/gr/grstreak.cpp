/*
 * Ages, drops and draws the cross-sections of streak emitters, reached through handles that
 * Resolve turns into objects. UpdateEmitter runs Step on one emitter's ring and keeps
 * m_totalSegments equal to the sum of the ring counts. That sum gives the vertex count, so no
 * update may come between asking for the counts and calling OutputVertices. The object's own bound
 * changes only in UpdateBounds, which has to follow the updates.
 */
#include "engine/gr/grstreak.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"

namespace {

inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Gives null both when the handle yields no object and when the object is not a CGrStreak; only
// the second case trips the assert.
CGrStreak* Resolve(HGrStreak handle) {
  CGrIdObject* object = GrIdResolveHandle(handle, GR_DYNASET_TAG, DDI_ID_DYNASET);
  auto* streak = dynamic_cast<CGrStreak*>(object);
  ASSERTMSG(!object || streak, "dynamic geometry is a streak");
  return streak;
}

// The curve through the edge two updates ago (t = -1), at the last update
// (t = 0) and now (t = 1).
Vec3 Curve(const Vec3& p0, const Vec3& p1, const Vec3& p2, float t) {
  // The three weights sum to 1 for any t. At t = 0 only p1 remains and at t = 1 only p2; at t =
  // 0.5 the weights are -0.09375, 0.6875 and 0.40625, so p0 merely bends the path between the
  // other two.
  const float q = -0.25f * t * t * t + 0.75f * t * t;
  return Add(Add(Mul(p0, q - 0.5f * t), Mul(p1, 1 - 2 * q)), Mul(p2, q + 0.5f * t));
}

void Extend(GrStreakEmitter& e, const Vec3& p) {
  e.boundMin = {std::fmin(e.boundMin.x, p.x), std::fmin(e.boundMin.y, p.y),
                std::fmin(e.boundMin.z, p.z)};
  e.boundMax = {std::fmax(e.boundMax.x, p.x), std::fmax(e.boundMax.y, p.y),
                std::fmax(e.boundMax.z, p.z)};
}

// The next free ring entry. A full ring (reachable only through float
// rounding at the edges of the capacity) gives up its oldest segment rather
// than writing over live entries out of order.
GrStreakSegment& Append(GrStreakEmitter& e) {
  if (e.count == e.capacity) {
    e.head = (e.head + 1) % e.capacity;
    --e.count;
  }
  GrStreakSegment& s = e.ring[(e.head + e.count) % e.capacity];
  ++e.count;
  return s;
}

}  // namespace

CGrStreak::~CGrStreak() {
  for (GrStreakEmitter* e : m_emitters) {
    MemFree(e->ring);
    delete e;
  }
  m_emitters.Free();
}

uint32_t CGrStreak::AddEmitter(float life, float period, float textureScale, uint32_t flags) {
  auto* e = new GrStreakEmitter{};
  e->color = 0xFFFFFFFFu;
  e->period = period;
  e->first = true;
  e->flags = flags;
  e->life = life;
  const float inf = std::numeric_limits<float>::infinity();
  e->boundMax = {-inf, -inf, -inf};
  e->boundMin = {inf, inf, inf};
  // Beyond the drops of one life the ring also holds the faded tail and the live head: life 1 and
  // period 0.3 give 4 + 3 = 7 entries.
  e->capacity = uint32_t(std::ceil(life / period)) + 3;
  e->ring = static_cast<GrStreakSegment*>(ALLOCZERO(size_t(e->capacity) * sizeof(GrStreakSegment)));
  e->textureScale = textureScale;
  m_emitters.Push(e);
  return m_emitters.Count() - 1;
}

void CGrStreak::SetEmitterColor(uint32_t index, uint32_t color) {
  ASSERTMSG(index < m_emitters.Count(), "emitter < m_emitters.Count()");
  if (index < m_emitters.Count()) m_emitters[index]->color = color;
}

void CGrStreak::UpdateEmitter(uint32_t index, float dt, const Vec3& a, const Vec3& va,
                              const Vec3& b, const Vec3& vb) {
  ASSERTMSG(index < m_emitters.Count(), "emitter < m_emitters.Count()");
  if (index >= m_emitters.Count()) return;
  GrStreakEmitter& e = *m_emitters[index];
  m_totalSegments -= e.count;
  Step(e, dt, a, va, b, vb);
  m_totalSegments += e.count;
}

void CGrStreak::Step(GrStreakEmitter& e, float dt, const Vec3& a, const Vec3& va, const Vec3& b,
                     const Vec3& vb) {
  const float inf = std::numeric_limits<float>::infinity();
  e.boundMax = {-inf, -inf, -inf};
  e.boundMin = {inf, inf, inf};
  // With no history yet, both earlier points take the current edges, so Curve stays on one point
  // and the distance moved is 0.
  if (e.first) {
    e.first = false;
    e.olderA = e.lastA = a;
    e.olderB = e.lastB = b;
  }
  // A lone segment stays, so the first live head becomes an ordinary segment on the second step.
  if (e.count > 1) --e.count;  // the live head of the last step

  float h = dt;
  // By distance, dt is ignored, and life, period and velocities count per unit moved by edge a.
  if (e.flags & STREAK_BY_DISTANCE) {
    const Vec3 moved = Sub(a, e.lastA);
    h = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
  }
  const float r = h / e.life;

  uint32_t visited = e.head;
  for (uint32_t g = e.count; g >= 1; --g) {
    const uint32_t next = (visited + 1) % e.capacity;
    // A segment goes only when the next newer one fades out too, so the ribbon's end stays at
    // alpha 0. With r = 0.25 and alphas 0.2, 0.25 and 0.6, the first is removed, the second drops
    // to 0 and the third to 0.35. Alphas rise from the oldest on, so removals happen only at the
    // head.
    if (g != 1 && r >= e.ring[next].alpha) {
      --e.count;
      e.head = (e.head + 1) % e.capacity;
    } else {
      GrStreakSegment& s = e.ring[visited];
      s.alpha = s.alpha - r > 0 ? s.alpha - r : 0;
      s.a = Add(s.a, Mul(s.velocityA, h));
      s.b = Add(s.b, Mul(s.velocityB, h));
      Extend(e, s.a);
      Extend(e, s.b);
    }
    visited = next;
  }

  e.timer += h;
  // The drops that would already have faded are skipped. The count is taken in
  // float (ties to even): a long step or a far teleport must not end the client.
  if (e.timer > e.life) e.timer -= e.period * std::nearbyint((e.timer - e.life) / e.period);
  // The timer left after each drop is that drop's age at the end of the step. From timer 0 with h
  // 0.6, period 0.25 and life 1, the ages are 0.35 and 0.1, so t is about 0.42 and 0.83 and alpha
  // 0.65 and 0.9. With h = 0 the timer is still below the period, so the loop and its division by
  // h are not reached.
  while (e.period <= e.timer) {
    e.time += e.period;
    e.timer -= e.period;
    const float t = (h - e.timer) / h;
    GrStreakSegment& s = Append(e);
    s.a = Add(Curve(e.olderA, e.lastA, a, t), Mul(va, e.timer));
    s.b = Add(Curve(e.olderB, e.lastB, b, t), Mul(vb, e.timer));
    s.velocityA = va;
    s.velocityB = vb;
    s.alpha = 1 - e.timer / e.life;
    s.time = e.time;
  }
  e.olderA = e.lastA;
  e.olderB = e.lastB;
  e.lastA = a;
  e.lastB = b;

  // Its time equals "now" in OutputVertices, which puts its u at 1 unless the texture is fixed.
  GrStreakSegment& live = Append(e);
  live = {a, b, va, vb, 1, e.time + e.timer};
  Extend(e, a);
  Extend(e, b);
}

void CGrStreak::UpdateBounds() {
  if (m_emitters.Empty()) {
    SetBound({0, 0, 0}, {0, 0, 0});
    return;
  }
  // An emitter not yet stepped holds an inverted infinite box, which leaves the merged box
  // unchanged.
  Vec3 min = m_emitters[0]->boundMin, max = m_emitters[0]->boundMax;
  for (const GrStreakEmitter* e : m_emitters) {
    min = {std::fmin(min.x, e->boundMin.x), std::fmin(min.y, e->boundMin.y),
           std::fmin(min.z, e->boundMin.z)};
    max = {std::fmax(max.x, e->boundMax.x), std::fmax(max.y, e->boundMax.y),
           std::fmax(max.z, e->boundMax.z)};
  }
  SetBound(min, max);
}

uint32_t CGrStreak::GetIndexCount() const {
  uint32_t count = 0;
  // n cross-sections make n - 1 quads; the test for empty keeps the unsigned subtraction from
  // wrapping.
  for (const GrStreakEmitter* e : m_emitters)
    if (e->count) count += 6 * (e->count - 1);
  return count;
}

void CGrStreak::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                               uint32_t indexCount, uint16_t* indices, const GrMatrix*,
                               const GrMatrix&, uint32_t* transformed, uint32_t renderFlags) {
  ASSERTMSG(vertexCount == m_totalSegments * 2, "vertexCount == m_totalSegments * 2");
  ASSERTMSG(vertexFvf == CloudVertex::Fvf, "vertexFvf == Vertex::Fvf");
  ASSERTMSG(indexCount == GetIndexCount(), "indexCount == the announced count");
  *transformed = 0;
  auto* pv = static_cast<CloudVertex*>(vertices);
  for (const GrStreakEmitter* e : m_emitters) {
    const uint32_t colorAlpha = e->color >> 24;
    const float now = e->time + e->timer;
    for (uint32_t j = 0; j < e->count; ++j) {
      const GrStreakSegment& s = e->ring[(e->head + j) % e->capacity];
      const uint32_t alpha =
          (e->flags & STREAK_OPAQUE) ? 255u : MathFloorUnsigned(s.alpha * float(colorAlpha));
      uint32_t color = (e->color & 0x00FFFFFFu) | (alpha << 24);
      // The shift moves each byte's low bit into the byte below, and the mask clears it:
      // 0xFF030101 becomes 0x7F010000.
      if (renderFlags & GR_DYN_RENDER_HALF_COLOUR) color = (color >> 1) & 0x7F7F7F7Fu;
      // A fixed texture takes u from the drop time alone, so it stays put on the segment;
      // otherwise u is measured back from now and slides with age.
      const float u = (e->flags & STREAK_TEXTURE_FIXED)
                          ? e->textureScale * (s.time / e->life)
                          : e->textureScale * ((s.time - now) / e->life) + 1;
      *pv++ = {s.a, color, u, 0};
      *pv++ = {s.b, color, u, 1};
    }
  }
  ASSERTMSG(pv == static_cast<CloudVertex*>(vertices) + vertexCount, "pv == pvTerm");

  uint16_t* pi = indices;
  uint32_t k = 0;
  for (const GrStreakEmitter* e : m_emitters) {
    if (!e->count) continue;
    for (uint32_t j = 0; j + 1 < e->count; ++j, k += 2) {
      const uint16_t quad[6] = {uint16_t(k),     uint16_t(k + 2), uint16_t(k + 3),
                                uint16_t(k),     uint16_t(k + 3), uint16_t(k + 1)};
      memcpy(pi, quad, sizeof(quad));
      pi += 6;
    }
    // Steps over the emitter's last cross-section so that strips do not join: after 3
    // cross-sections the next strip starts at vertex 6.
    k += 2;
  }
  ASSERTMSG(pi == indices + indexCount, "pi == piTerm");
}

// ---------------------------------------------------------------------------
// Handle operations

CGrStreak* GrStreakFromHandle(HGrStreak streak) { return Resolve(streak); }

HGrStreak GrStreakCreate(int32_t transformIndex) {
  ASSERT(PropIsInteractive());
  return HandleCreate(new CGrStreak(uint32_t(transformIndex)), "HGrStreak", GR_DYNASET_TAG,
                      nullptr, nullptr);
}

int32_t GrStreakAddEmitter(HGrStreak streak, float life, float period, float textureScale,
                           uint32_t flags) {
  CGrStreak* object = Resolve(streak);
  const bool periodOk = period > 0;
  ASSERTMSG(periodOk, "period > 0");
  const bool lifeOk = life > 0;
  ASSERTMSG(lifeOk, "lifeTime > 0");
  // A zero period would keep the drop loop in Step from ending, and life is a divisor there. NaN
  // fails both comparisons and is refused too.
  if (!periodOk || !lifeOk) return -1;
  return int32_t(object->AddEmitter(life, period, textureScale, flags));
}

void GrStreakUpdateEmitter(HGrStreak streak, uint32_t emitter, float dt, const Vec3& a,
                           const Vec3& velocityA, const Vec3& b, const Vec3& velocityB) {
  Resolve(streak)->UpdateEmitter(emitter, dt, a, velocityA, b, velocityB);
}

void GrStreakSetEmitterColor(HGrStreak streak, uint32_t emitter, uint32_t color) {
  Resolve(streak)->SetEmitterColor(emitter, color);
}

void GrStreakUpdateBounds(HGrStreak streak) { Resolve(streak)->UpdateBounds(); }
