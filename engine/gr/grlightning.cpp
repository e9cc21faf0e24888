/*
 * Handle operations resolve their handle and forward to the object, which keeps sources and
 * targets as fixed ends and bolts as short-lived records referring to them by index. Update drives
 * the state: it ages and retires bolts, re-shapes the survivors when the jitter timer runs out,
 * then steps the source timers, each elapsed period calling Fire. Fire picks a target and both end
 * points and has Shape and Displace fill the bolt's offset buffer, reused from a retired bolt when
 * there is one. OutputVertices turns the bolts into ribbons, so the caller must size its arrays
 * with the count getters after the last Update before the fill.
 */
#include "engine/gr/grlightning.h"

#include <bit>
#include <cmath>
#include <limits>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"

namespace {

constexpr float kPi = 3.1415927f;

inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A handle that resolves to no object passes the assert and gives null; only an object of another
// class trips it. The handle operations below use the result directly, so they need a live
// lightning handle.
CGrLightning* Resolve(HGrLightning handle) {
  CGrIdObject* object = GrIdResolveHandle(handle, GR_DYNASET_TAG, DDI_ID_DYNASET);
  auto* lightning = dynamic_cast<CGrLightning*>(object);
  ASSERTMSG(!object || lightning, "dynamic geometry is lightning");
  return lightning;
}

// A point of the end point's shape, turned towards direction for the half ball.
Vec3 EndPosition(const GrLightningEnd& e, const Vec3& direction) {
  // The disc lies in the xy plane, so z stays that of the end point. The shape value is first
  // checked here, when a bolt is fired: adding or setting an end stores it as given. An unknown
  // value asserts and falls back on the centre.
  switch (e.shape) {
    case GR_LIGHTNING_END_DISC: {
      const float angle = RandomCrtUnit() * 2 * kPi;
      const float r = GrRangeRandomValue(e.range);
      return Add(e.position, Vec3{std::cos(angle) * r, std::sin(angle) * r, 0});
    }
    case GR_LIGHTNING_END_HALF_BALL:
      return Add(e.position, GrRangeRandomToward(e.range, direction));
    case GR_LIGHTNING_END_BALL:
      return Add(e.position, GrRangeRandom(e.range));
    default:
      ASSERTMSG(false, "No valid case for switch variable 'ep.shape'");
      return e.position;
  }
}

// The low count bits (all 32 from 32 on).
inline uint32_t LowBits(uint32_t count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1; }

}  // namespace

// A jitter rate of 0 makes the timer infinite, so it does not run out; Update also tests the rate
// before re-shaping.
CGrLightning::CGrLightning(uint32_t transformIndex, float lifetimeMin, float lifetimeMax,
                           float jitterRate, uint32_t segments, float scrollRate,
                           float textureLength, float halfWidth, float amplitude, uint32_t flags)
    : CGrDynamicGeometry(transformIndex),
      m_lifetimeMin(lifetimeMin),
      m_lifetimeMax(lifetimeMax),
      m_flags(flags),
      m_jitterRate(jitterRate),
      m_segments(segments),
      m_scrollRate(scrollRate),
      m_textureLength(textureLength),
      m_halfWidth(halfWidth),
      m_amplitude(amplitude),
      m_jitterTimer(1 / jitterRate) {
  // One white entry with ramp rate 0 lets bolts be drawn before any ramp is set. The table must
  // not be empty, because the fill clamps its index to Count() - 1.
  m_colors.Push(0xFFFFFFFFu);
}

// Each offset buffer belongs to one place at a time, either a living bolt or the spare list, so
// freeing both lists releases each buffer once.
CGrLightning::~CGrLightning() {
  for (GrLightningBolt& bolt : m_bolts) MemFree(bolt.offsets);
  for (float* buffer : m_spare) MemFree(buffer);
  m_bolts.Free();
  m_spare.Free();
  m_sources.Free();
  m_targets.Free();
  m_colors.Free();
}

// The timer starts at a random point of the period, so sources added together do not fire in step.
// The period floor also bounds the firing loop in Update, which would not end with a period of 0.
// More than 32 sources can be stored, but Update's mask reaches only indices 0 to 31.
uint32_t CGrLightning::AddSource(uint32_t shape, float period, const GrRange& range,
                                 const Vec3& position, uint32_t targetMask) {
  const float p = period > 0.01f ? period : 0.01f;
  GrLightningSource* s = m_sources.New();
  *s = {{position, shape, range}, RandomCrtUnit() * p, p, targetMask};
  return m_sources.Count() - 1;
}

void CGrLightning::AddTarget(uint32_t shape, const GrRange& range, const Vec3& position) {
  ASSERTMSG(m_targets.Count() < GR_LIGHTNING_MAX_TARGETS, "m_targets.Count() < 32");
  // A target is named by one bit of a 32-bit mask, so a 33rd could not be chosen. The test stands
  // apart from the assert so that the limit also holds if execution continues past it.
  if (m_targets.Count() >= GR_LIGHTNING_MAX_TARGETS) return;
  m_targetBits |= 1u << m_targets.Count();
  m_targets.Add({position, shape, range});
}

// The source's timer is left alone, so a change does not restart its period.
void CGrLightning::SetSource(uint32_t index, uint32_t shape, float period, const GrRange& range,
                             const Vec3& position, uint32_t targetMask) {
  ASSERTMSG(index < m_sources.Count(), "index < m_sources.Count()");
  if (index >= m_sources.Count()) return;
  GrLightningSource& s = m_sources[index];
  s.period = period > 0.01f ? period : 0.01f;
  s.end.shape = shape;
  s.end.range = range;
  s.targetMask = targetMask;
  // The shift has to be taken before the old position is overwritten. Living bolts get the same
  // shift, which keeps each one's random place relative to the centre: moving the source from z 0
  // to z -3 lowers every start by 3.
  const Vec3 moved = Sub(position, s.end.position);
  s.end.position = position;
  for (GrLightningBolt& bolt : m_bolts)
    if (bolt.source == index) bolt.start = Add(bolt.start, moved);
}

void CGrLightning::SetTarget(uint32_t index, uint32_t shape, const GrRange& range,
                             const Vec3& position) {
  ASSERTMSG(index < m_targets.Count(), "index < m_targets.Count()");
  if (index >= m_targets.Count()) return;
  GrLightningEnd& t = m_targets[index];
  t.shape = shape;
  t.range = range;
  const Vec3 moved = Sub(position, t.position);
  t.position = position;
  // Comparing indices is enough to find the bolts, as targets are only ever appended and an index
  // keeps its meaning.
  for (GrLightningBolt& bolt : m_bolts)
    if (bolt.target == index) bolt.end = Add(bolt.end, moved);
}

void CGrLightning::SetColorRamp(uint32_t count, const float* times, const uint32_t* colors) {
  ASSERTMSG(count && times && colors, "rampKeyCount && rampTime && rampColor");
  if (!count || !times || !colors) return;
  // With a single key the rate of 0 makes every age look up entry 0.
  if (count <= 1) {
    m_colors.SetCountExact(1);
    m_colors[0] = colors[0];
    m_rampRate = 0;
    return;
  }
  // The floor in float, then the caps: at least one step, so a lifetime
  // maximum of 0 gives ramp rate 0 rather than 0 / 0.
  const float steps = std::floor(m_lifetimeMax * 60) + 1;
  // The comparison is made in float before the conversion, so a huge, negative or NaN step count
  // does not reach the integer cast. A maximum of 0.1 s gives 7 entries at rate 6 / 0.1 = 60 per
  // second; 1 s gives 61, capped to 16, at rate 15.
  const uint32_t b = steps >= float(GR_LIGHTNING_RAMP_MAX) ? GR_LIGHTNING_RAMP_MAX
                     : steps >= 1                          ? uint32_t(steps)
                                                           : 1u;
  m_rampRate = b > 1 ? float(b - 1) / m_lifetimeMax : 0.0f;
  m_colors.SetCountExact(b);
  GrRampSampleColors(m_colors.Data(), b, m_rampRate, count, times, colors);
}

bool CGrLightning::Update(float dt, uint32_t sourceMask, uint32_t targetMask) {
  // The cap limits ageing and firing alike. With the shortest period of 0.01 s a source fires
  // about 100 bolts at most in one step, however long the frame took.
  if (dt > 1) dt = 1;
  const uint32_t sourceCount = m_sources.Count();
  const uint32_t targetCount = m_targets.Count();

  // Ageing comes before firing, so a new bolt is first drawn at age 0. A dead bolt hands its
  // buffer to the spare list before the last bolt overwrites its slot; the other way round the
  // pointer would be lost.
  for (uint32_t i = 0; i < m_bolts.Count();) {
    GrLightningBolt& bolt = m_bolts[i];
    bolt.age += dt;
    if (bolt.age > bolt.lifetime) {
      m_spare.Push(bolt.offsets);
      const uint32_t last = m_bolts.Count() - 1;
      if (i != last) m_bolts[i] = m_bolts[last];
      m_bolts.Cut(last);
      continue;  // the moved bolt is aged in turn
    }
    ++i;
  }
  // With no bolts the box would stay at its inverted infinities, so the previous bound is kept.
  if (m_bolts.Count()) {
    const float inf = std::numeric_limits<float>::infinity();
    Vec3 min{inf, inf, inf}, max{-inf, -inf, -inf};
    for (const GrLightningBolt& bolt : m_bolts) {
      for (const Vec3& p : {bolt.start, bolt.end}) {
        ASSERTMSG(p.x != HUGE_VALF, "position.x != (float)HUGE_VAL");
        min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z)};
        max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z)};
      }
    }
    SetBound(min, max);
  }

  m_jitterTimer -= dt;
  // The timer restarts at a full interval instead of carrying the remainder, so a long step
  // re-shapes once, not several times. Bolts fired later in this step are shaped by Fire itself.
  if (m_jitterTimer <= 0 && m_jitterRate > 0) {
    m_sharedRandom = RandomCrtSigned();
    m_jitterTimer = 1 / m_jitterRate;
    for (GrLightningBolt& bolt : m_bolts) Shape(bolt);
  }

  // Sources from the highest index down; those past index 31 have no bit.
  uint32_t mask = sourceMask & LowBits(sourceCount);
  // Cutting both masks to the existing entries keeps every index taken from them in range.
  const uint32_t allowed = targetMask & LowBits(targetCount);
  while (mask) {
    const uint32_t i = 31 - uint32_t(std::countl_zero(mask));
    mask &= ~(1u << i);
    GrLightningSource& s = m_sources[i];
    // Only sources in the mask advance, so one that is switched off does not save up shots for
    // later.
    s.timer += dt;
    // The comparison is strict: a timer of 1 with period 0.25 fires at 1, 0.75 and 0.5, and the
    // 0.25 left over waits for the next step.
    while (s.period < s.timer) {
      s.timer -= s.period;
      Fire(i, allowed);
    }
  }
  return m_bolts.Count() != 0;
}

// Without an allowed target the call does nothing, yet Update has already taken the period off the
// timer, so that shot is dropped and not postponed.
void CGrLightning::Fire(uint32_t sourceIndex, uint32_t allowed) {
  if (!allowed) return;
  const GrLightningSource source = m_sources[sourceIndex];
  uint32_t bits = allowed & source.targetMask;
  if (!bits) return;
  const uint32_t original = bits;
  // Clearing the lowest set bit k times leaves the chosen target lowest. For bits 0b10110 there
  // are three candidates; k = 1 leaves 0b10100, which is target 2.
  const uint32_t k = RandomCrt() % uint32_t(std::popcount(bits));
  for (uint32_t j = 0; j < k; ++j) bits &= bits - 1;
  const uint32_t index = uint32_t(std::countr_zero(bits));
  ASSERTMSG((1u << index) & original, "(1 << index) & origBits");
  const GrLightningEnd& target = m_targets[index];

  GrLightningBolt bolt{};
  bolt.age = 0;
  bolt.target = index;
  bolt.source = sourceIndex;
  // The directions passed for the two ends are opposite, so half balls face each other. End,
  // lifetime, start and shape draw from the same random sequence, so reordering these lines
  // changes the result for a given seed.
  bolt.end = EndPosition(target, Sub(source.end.position, target.position));
  bolt.lifetime = GrRangeRandomValue(GrRangeFromMinMax(m_lifetimeMin, m_lifetimeMax));
  bolt.start = EndPosition(source.end, Sub(target.position, source.end.position));
  if (m_spare.Count()) {
    bolt.offsets = m_spare[m_spare.Count() - 1];
    m_spare.Cut(m_spare.Count() - 1);
  } else {
    // The size is n + 2 pairs of 4-byte floats: 48 bytes for 4 segments. The segment count is
    // fixed at construction, so any spare buffer fits any bolt of this object.
    bolt.offsets = static_cast<float*>(ALLOC(size_t(m_segments) * 8 + 16));
  }
  Shape(bolt);
  m_bolts.Add(bolt);
}

// Fills the pairs strictly between lo and hi, which must already be set, as each midpoint starts
// from their mean. The random part shrinks with the span: for 4 segments the first span is 5,
// giving up to 1.25 times the amplitude, and a span of 2 gives up to half of it.
void CGrLightning::Displace(float* o, uint32_t lo, uint32_t hi) {
  const uint32_t m = hi - lo;
  if (m < 2) return;
  const uint32_t mid = lo + m / 2;
  const float g = float(m) / float(m_segments);
  const float r1 = float(RandomCrt());
  const float r2 = float(RandomCrt());
  const float max = float(RANDOM_CRT_MAX);
  o[2 * mid] = (o[2 * lo] + o[2 * hi]) / 2 + (r2 * 2 / max - 1) * g * m_amplitude;
  o[2 * mid + 1] = (o[2 * lo + 1] + o[2 * hi + 1]) / 2 + m_amplitude * ((r1 * 2 / max - 1) * g);
  Displace(o, lo, mid);
  Displace(o, mid, hi);
}

void CGrLightning::Shape(GrLightningBolt& bolt) {
  float* o = bolt.offsets;
  const uint32_t n = m_segments;
  // Both end pairs are zeroed first because Displace reads them, and so that the bolt meets its
  // end points exactly.
  o[0] = o[1] = 0;
  o[2 * (n + 1)] = o[2 * (n + 1) + 1] = 0;
  Displace(o, 0, n + 1);
  bolt.random = RandomCrtUnit();
}

void CGrLightning::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                                  uint32_t indexCount, uint16_t* indices,
                                  const GrMatrix* groupTransforms, const GrMatrix& view,
                                  uint32_t* transformed, uint32_t renderFlags) {
  // A bolt takes one vertex at its start, a pair at each of n inner points and one at its end.
  // That is 2n + 2 vertices and 2n triangles, or 10 vertices and 24 indices for n = 4.
  const uint32_t n = m_segments;
  ASSERTMSG(vertexFvf == CloudVertex::Fvf, "vertexFvf == Vertex::Fvf");
  ASSERTMSG(vertexCount == m_bolts.Count() * (n * 2 + 2),
            "vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2)");
  ASSERTMSG(indexCount == m_bolts.Count() * ((n - 1) * 6 + 6),
            "indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6)");
  *transformed = 0;

  // The viewer in the object's space. A non-uniformly scaled object cannot take
  // the shortcut inverse; it goes through the full inverse.
  const GrMatrix& m = groupTransforms[0];
  // The inverse view maps the origin to the camera's place in the world. Bolt ends are stored in
  // object space, so the eye has to follow them there.
  const Vec3 eyeWorld = GrMatrixInvTransformPoint(view, {0, 0, 0});
  Vec3 eye;
  if (m.flags & GR_MATRIX_NON_UNIFORM_SCALE) {
    GrMatrix inverse = m;
    GrMatrixInverse(&inverse);
    const auto& r = inverse.m;
    eye = {r[0][0] * eyeWorld.x + r[0][1] * eyeWorld.y + r[0][2] * eyeWorld.z + r[0][3],
           r[1][0] * eyeWorld.x + r[1][1] * eyeWorld.y + r[1][2] * eyeWorld.z + r[1][3],
           r[2][0] * eyeWorld.x + r[2][1] * eyeWorld.y + r[2][2] * eyeWorld.z + r[2][3]};
  } else {
    eye = GrMatrixInvTransformPoint(m, eyeWorld);
  }

  auto* pv = static_cast<CloudVertex*>(vertices);
  const float inverseCount = 1 / float(n + 1);
  for (const GrLightningBolt& bolt : m_bolts) {
    const Vec3 dir = Sub(bolt.end, bolt.start);
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    const Vec3 d = Mul(dir, 1 / len);
    // The side is perpendicular to both the bolt and the line from its start to the eye, which
    // turns the ribbon's flat face to the viewer. It is scaled to length 1 before the half width
    // is applied.
    Vec3 side = Cross(Sub(eye, bolt.start), d);
    float inv = side.x * side.x + side.y * side.y + side.z * side.z;
    MathInvSqrt(inv);
    side = Mul(side, inv);
    const Vec3 u = {d.y, -d.x, 0};
    const Vec3 v = Cross(d, u);

    uint32_t index = MathRoundUnsigned(bolt.age * m_rampRate);
    ASSERTMSG(index < m_colors.Count(), "index < m_colorTable.Count()");
    if (index >= m_colors.Count()) index = m_colors.Count() - 1;
    uint32_t color = m_colors[index];
    // Halves all four bytes at once; the mask drops the bit each byte would pass to its lower
    // neighbour. 0xFF0000F0 becomes 0x7F000078.
    if (renderFlags & GR_DYN_RENDER_HALF_COLOUR) color = (color >> 1) & 0x7F7F7F7Fu;

    float u0 = 0;
    // Wrapping keeps the scroll between -1 and 0 however old the bolt is: at rate 2 and age 0.7,
    // fmod gives -0.2 and the offset is -0.4. Rate 0 is skipped because it would divide by zero.
    if (m_scrollRate != 0) u0 = std::fmod(-bolt.age, 1 / m_scrollRate) * m_scrollRate;
    u0 += m_sharedRandom;
    if (m_flags & GR_LIGHTNING_BOLT_RANDOM_U) u0 += bolt.random;
    const float step = inverseCount * len / m_textureLength;

    *pv++ = {bolt.start, color, u0, 0.5f};
    float t = 0;
    const Vec3 sideOffset = Mul(side, m_halfWidth);
    for (uint32_t i = 1; i <= n; ++i) {
      t += inverseCount;
      const Vec3 base = Add(bolt.start, Mul(d, t * len));
      // Offsets are fractions of the bolt's length, so longer bolts stray further. The same
      // displacement goes to both edges, which keeps the ribbon's width constant.
      const Vec3 disp = Mul(Add(Mul(v, bolt.offsets[2 * i]), Mul(u, bolt.offsets[2 * i + 1])), len);
      const float ui = u0 + float(i) * step;
      *pv++ = {Add(Add(base, sideOffset), disp), color, ui, 0};
      *pv++ = {Add(Sub(base, sideOffset), disp), color, ui, 1};
    }
    *pv++ = {bolt.end, color, u0 + float(n + 1) * step, 0.5f};
  }
  ASSERTMSG(pv == static_cast<CloudVertex*>(vertices) + vertexCount,
            "pv == (Vertex *)vertices + vertexCount");

  uint16_t* pi = indices;
  const uint32_t perBolt = 2 * n + 2;
  for (uint32_t q = 0; q < m_bolts.Count(); ++q) {
    const uint32_t b = q * perBolt;
    // The winding runs from the start point to the first pair, through a quad between neighbouring
    // pairs, and from the last pair to the end point. With one segment the quad loop is skipped
    // and the indices are 0 2 1, 1 2 3.
    auto put = [&pi](uint32_t a, uint32_t c, uint32_t e) {
      *pi++ = uint16_t(a);
      *pi++ = uint16_t(c);
      *pi++ = uint16_t(e);
    };
    put(b, b + 2, b + 1);
    for (uint32_t j = 0; j + 1 < n; ++j) {
      put(b + 2 * j + 1, b + 2 * j + 2, b + 2 * j + 3);
      put(b + 2 * j + 2, b + 2 * j + 4, b + 2 * j + 3);
    }
    put(b + 2 * n - 1, b + 2 * n, b + 2 * n + 1);
  }
  ASSERTMSG(pi == indices + indexCount, "pi == indices + indexCount");
}

// ---------------------------------------------------------------------------
// Handle operations

CGrLightning* GrLightningFromHandle(HGrLightning lightning) { return Resolve(lightning); }

HGrLightning GrLightningCreate(int32_t transformIndex, float lifetimeMin, float lifetimeMax,
                               float jitterRate, uint32_t segments, float scrollRate,
                               float textureLength, float halfWidth, float amplitude,
                               uint32_t flags) {
  // No segments would divide by zero in the shaping and write outside the
  // announced indices in the fill.
  ASSERTMSG(segments >= 1, "numSegments >= 1");
  if (!segments) return nullptr;
  ASSERT(PropIsInteractive());
  auto* object = new CGrLightning(uint32_t(transformIndex), lifetimeMin, lifetimeMax, jitterRate,
                                  segments, scrollRate, textureLength, halfWidth, amplitude,
                                  flags);
  return HandleCreate(object, "HGrLightning", GR_DYNASET_TAG, nullptr, nullptr);
}

uint32_t GrLightningAddSource(HGrLightning lightning, uint32_t shape, float period,
                              const Vec2& range, const Vec3& position, uint32_t targetMask) {
  return Resolve(lightning)->AddSource(shape, period, GrRangeFromMinMax(range.x, range.y),
                                       position, targetMask);
}

void GrLightningAddTarget(HGrLightning lightning, uint32_t shape, const Vec2& range,
                          const Vec3& position) {
  Resolve(lightning)->AddTarget(shape, GrRangeFromMinMax(range.x, range.y), position);
}

void GrLightningSetSource(HGrLightning lightning, uint32_t index, uint32_t shape, float period,
                          const Vec2& range, const Vec3& position, uint32_t targetMask) {
  Resolve(lightning)->SetSource(index, shape, period, GrRangeFromMinMax(range.x, range.y),
                                position, targetMask);
}

void GrLightningSetTarget(HGrLightning lightning, uint32_t index, uint32_t shape,
                          const Vec2& range, const Vec3& position) {
  Resolve(lightning)->SetTarget(index, shape, GrRangeFromMinMax(range.x, range.y), position);
}

void GrLightningSetColorRamp(HGrLightning lightning, uint32_t count, const float* times,
                             const uint32_t* colors) {
  Resolve(lightning)->SetColorRamp(count, times, colors);
}

bool GrLightningUpdate(HGrLightning lightning, float dt, uint32_t sourceMask,
                       uint32_t targetMask) {
  return Resolve(lightning)->Update(dt, sourceMask, targetMask);
}
