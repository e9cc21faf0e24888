/*
 * Simulates particle clouds: emitters create particles, each step ages and moves them, and
 * obstacle planes remove, deflect or stop them. Update drives a step. It moves the existing
 * particles, then runs the active emitters, which push their new particles through the rest of the
 * step with the same StepParticles, and finally turns the position extremes gathered on the way
 * into the cloud's bound. Callers hold handles, which the functions at the end resolve to a cloud
 * before forwarding the call. An emitter's transform and model attachment must be set before the
 * Update that is to use them.
 */
#include "engine/gr/grcloud.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grperf.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr uint32_t kSurfaceFvf = GR_FVF_POSITION | GR_FVF_NORMAL;

struct SurfaceVertex {
  Vec3 position;
  Vec3 normal;
};
// ConvertFvf writes kSurfaceFvf vertices straight into an array of this struct, so it must be
// exactly two packed vectors of 12 bytes; padding or another field would shift every vertex after
// the first.
static_assert(sizeof(SurfaceVertex) == 24);

inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Row(const GrMatrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// x -= n * (n . x) * factor
inline void RemoveNormal(Vec3& x, const Vec3& n, float factor) {
  // With a unit n, factor 1 leaves just the part of x along the plane and factor 2 mirrors x: a
  // normal component of -4 becomes 0 or +4.
  const float d = Dot(n, x) * factor;
  x = Sub(x, Mul(n, d));
}

// A count of periods as a float with ties to even, without the bound of the
// integer rounding helper: a long step (a paused animation clock, an emitter
// moved far) must not end the client.
inline float RoundCount(float value) { return std::nearbyint(value); }

// Cubic Hermite path of an emitter over one step.
struct HermitePath {
  Vec3 c3, c2, c1, c0;
  HermitePath(const Vec3& p0, const Vec3& p1, const Vec3& t0, const Vec3& t1) {
    // The coefficients make the path start at p0 with tangent t0 and end at p1 with tangent t1 as
    // t runs from 0 to 1. The tangents are displacements per whole step, so the caller multiplies
    // velocities by dt first. With p0 = 0, p1 = 1 and both tangents 1, c3 and c2 vanish and the
    // path is a straight line.
    c3 = Add(Add(Sub(Mul(p0, 2), Mul(p1, 2)), t0), t1);
    c2 = Sub(Sub(Sub(Mul(p1, 3), Mul(p0, 3)), Mul(t0, 2)), t1);
    c1 = t0;
    c0 = p0;
  }
  Vec3 Position(float t) const {
    return {((c3.x * t + c2.x) * t + c1.x) * t + c0.x, ((c3.y * t + c2.y) * t + c1.y) * t + c0.y,
            ((c3.z * t + c2.z) * t + c1.z) * t + c0.z};
  }
  // The result is per unit of t, that is per step; dividing it by dt gives a velocity per unit of
  // time.
  Vec3 Derivative(float t) const {
    return {(3 * c3.x * t + 2 * c2.x) * t + c1.x, (3 * c3.y * t + 2 * c2.y) * t + c1.y,
            (3 * c3.z * t + 2 * c2.z) * t + c1.z};
  }
};

// A null object passes the assertion and comes back as null; an object of another kind fails it.
CGrCloud* Resolve(HGrCloud handle) {
  CGrIdObject* object = GrIdResolveHandle(handle, GR_DYNASET_TAG, DDI_ID_DYNASET);
  // Other dynamic geometry shares the tag and id type: a handle of another kind
  // must not be taken for a cloud.
  auto* cloud = dynamic_cast<CGrCloud*>(object);
  ASSERTMSG(!object || cloud, "dynamic geometry is a cloud");
  return cloud;
}

// Gives back what AttachEmitterToModel took, the model reference and the copied index list, and
// nulls the fields so that a second call does nothing. An emitter that was never attached passes
// through unchanged.
void ReleaseEmitter(GrCloudEmitter& emitter) {
  if (emitter.model) emitter.model->Release();
  emitter.model = nullptr;
  if (emitter.submodels) MemFree(emitter.submodels);
  emitter.submodels = nullptr;
  emitter.submodelCount = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ranges

GrRange GrRangeFromMinMax(float min, float max) {
  // Ranges are stored as minimum and span, so 1 to 3 becomes {1, 2}; the largest value is min +
  // span wherever it is needed.
  ASSERTMSG(min <= max, "range.min <= range.max");
  return {min, max - min};
}

float GrRangeRandomValue(const GrRange& range) {
  // A fixed value consumes no random number, so giving a range a span changes the sequence that
  // later draws see.
  if (range.span == 0) return range.min;
  return float(RandomCrt()) * range.span / float(RANDOM_CRT_MAX) + range.min;
}

Vec3 GrRangeRandom(const GrRange& range) {
  // A range from zero means a solid ball: points are drawn in the enclosing cube and redrawn until
  // one lies inside, which spreads them evenly through the volume. Scaling a unit direction by a
  // random length, as below, would crowd them towards the centre.
  if (range.min == 0) {
    if (range.span == 0) return {0, 0, 0};
    const float span = range.span;
    const float factor = 2 * span / float(RANDOM_CRT_MAX);
    Vec3 v;
    do {
      v.x = float(RandomCrt()) * factor - span;
      v.y = float(RandomCrt()) * factor - span;
      v.z = float(RandomCrt()) * factor - span;
    } while (Dot(v, v) > span * span);
    return v;
  }
  Vec3 d;
  float length2;
  // Picks a direction by drawing inside the unit ball. Points outside are rejected because the
  // cube's corners would favour the diagonals, and the zero vector because the division by its
  // length needs a direction. The length is then drawn separately from the range.
  do {
    d.x = RandomCrtSigned();
    d.y = RandomCrtSigned();
    d.z = RandomCrtSigned();
    length2 = Dot(d, d);
  } while (length2 == 0 || length2 > 1);
  float length = length2;
  MathSqrt(length);
  return Mul(d, GrRangeRandomValue(range) / length);
}

Vec3 GrRangeRandomToward(const GrRange& range, const Vec3& direction) {
  Vec3 v = GrRangeRandom(range);
  // Flipping a vector that points away keeps its length and folds the distribution onto the half
  // space around direction, with no need to draw again.
  if (Dot(v, direction) < 0) v = Mul(v, -1);
  return v;
}

// ---------------------------------------------------------------------------
// The cloud

CGrCloud::CGrCloud(uint32_t transformIndex, float scale, const Vec3& force,
                   const Vec3& acceleration, float drag, const GrRange& lifetime,
                   uint32_t rebirthThreshold, CGrCloud* rebirth, uint32_t flags)
    : CGrDynamicGeometry(transformIndex),
      m_force(force),
      m_acceleration(acceleration),
      m_drag(drag),
      m_lifetime(lifetime),
      m_rebirthThreshold(rebirthThreshold),
      m_rebirth(rebirth),
      m_flags((flags & GR_CLOUD_GROUND_ALIGNED) ? flags | GR_CLOUD_QUAD_GEOMETRY : flags),
      m_scale(scale) {
  // The cloud holds this reference for its whole life and releases it in the destructor.
  if (m_rebirth) m_rebirth->AddRef();
  m_colors.Push(0xFFFFFFFFu);
}

CGrCloud::~CGrCloud() {
  // Must come before the emitter array is freed, since the emitters hold model references and
  // allocated index lists that are released one by one.
  ClearEmitters();
  m_emitters.Free();
  if (m_rebirth) m_rebirth->Release();
  delete m_flipbook;
  m_obstacles.Free();
  m_particles.Free();
  m_colors.Free();
  m_scales.Free();
}

// Returns the emitter's index, which stays valid until ClearEmitters. The period must be above
// zero: it is a divisor here, and the emission loop in EmitterStep ends by subtracting it.
uint32_t CGrCloud::AddEmitter(uint32_t shape, float period, const GrRange& placement,
                              const Vec3& velocity, const GrRange& inherit,
                              const GrRange& spread, const GrRange& jitter,
                              const GrRange& mass) {
  GrCloudEmitter* e = m_emitters.New();
  // Zeroing leaves the model and the submodel list null, which ReleaseEmitter relies on for
  // emitters that are never attached.
  memset(e, 0, sizeof(*e));
  e->shape = shape;
  // Starting with a full period on the timer makes the first active step emit at once instead of
  // after one period.
  e->timer = period;
  e->period = period;
  e->placement = placement;
  e->velocity = velocity;
  e->inherit = inherit;
  e->spread = spread;
  e->jitter = jitter;
  e->mass = mass;
  GrMatrixIdentity(&e->transform);

  // Room for the particles the emitters keep alive in steady emission.
  const float longest = m_lifetime.min + m_lifetime.span;
  unsigned wanted = m_particles.Count();
  for (const GrCloudEmitter& emitter : m_emitters) {
    // A longest life of 2 with a period of 0.5 gives floor(4) + 1 = 5 particles alive at a time. A
    // period of 0.01 would give 201 and is cut to 128, so a tiny period cannot reserve a huge
    // array; comparing as a float also keeps the conversion to unsigned in range.
    const float perEmitter = std::floor(longest / emitter.period) + 1;
    wanted += perEmitter < 128 ? unsigned(perEmitter) : 128u;
  }
  if (wanted > m_particles.Alloc()) m_particles.GrowSetCount(wanted, m_particles.Count());
  return m_emitters.Count() - 1;
}

void CGrCloud::AttachEmitterToModel(uint32_t index, CGrModel* model, uint32_t count,
                                    const uint32_t* submodels) {
  // An unknown index, including the -1 of a failed GrCloudAddEmitter, is ignored.
  if (index >= m_emitters.Count()) return;
  GrCloudEmitter& e = m_emitters[index];
  ReleaseEmitter(e);
  e.model = model;
  if (model) model->AddRef();
  // The list is copied, so the caller's array need not outlive the call.
  e.submodels = static_cast<uint32_t*>(ALLOC(size_t(count) * sizeof(uint32_t)));
  memcpy(e.submodels, submodels, size_t(count) * sizeof(uint32_t));
  e.submodelCount = count;
}

void CGrCloud::SetEmitterTransform(uint32_t index, const GrMatrix& transform) {
  if (index >= m_emitters.Count()) return;
  GrCloudEmitter& e = m_emitters[index];
  e.transform = transform;
  // Before the first step the emitter must not seem to jump from the origin.
  if (!m_updated) e.previousPosition = {transform.m[0][3], transform.m[1][3], transform.m[2][3]};
}

void CGrCloud::SetObstacles(uint32_t count, const MathPlane* planes, const uint32_t* types,
                            const float* dampings) {
  // The new set replaces the old one; entry i of the three arrays describes one obstacle.
  m_obstacles.SetCountExact(count);
  for (uint32_t i = 0; i < count; ++i) m_obstacles[i] = {planes[i], types[i], dampings[i]};
}

// Particles already in flight stay and live out their time. The result is the longest remaining
// life, or 0 for an empty cloud, which tells the caller how long to go on updating before the
// cloud has run dry.
float CGrCloud::ClearEmitters() {
  for (GrCloudEmitter& e : m_emitters) ReleaseEmitter(e);
  m_emitters.Clear();
  float longest = 0;
  for (const GrCloudParticle& p : m_particles) {
    const float left = p.lifetime - p.age;
    if (left > longest) longest = left;
  }
  return longest;
}

void CGrCloud::Extend(const Vec3& p) {
  // The accumulator always starts from a particle's position (particle 0 when
  // a step from index 0 begins), so testing both ends is the same as testing
  // the maximum only when the minimum did not move.
  if (p.x < m_boundMin.x) m_boundMin.x = p.x;
  if (p.x > m_boundMax.x) m_boundMax.x = p.x;
  if (p.y < m_boundMin.y) m_boundMin.y = p.y;
  if (p.y > m_boundMax.y) m_boundMax.y = p.y;
  if (p.z < m_boundMin.z) m_boundMin.z = p.z;
  if (p.z > m_boundMax.z) m_boundMax.z = p.z;
}

bool CGrCloud::Update(float dt, uint32_t emitterCount, const uint32_t* active) {
  m_updated = true;
  GrPerfAddEngineCounter(GR_COUNTER_PARTICLES, m_particles.Count());
  // With no time passed there is nothing to move, and EmitterStep divides by dt. The bound keeps
  // its last value.
  if (dt == 0) return m_particles.Count() != 0;

  // The box starts inside out. It stays that way when the step neither finds nor emits a particle,
  // and the limit test below then fails and clears the bound.
  const float inf = std::numeric_limits<float>::infinity();
  m_boundMin = {inf, inf, inf};
  m_boundMax = {-inf, -inf, -inf};
  // Existing particles go first: those emitted below are stepped by EmitterStep for their own
  // share of dt and would otherwise move twice.
  StepParticles(0, dt);

  // The lower of the two counts keeps the loop inside both the emitter array and the caller's
  // active flags.
  const uint32_t n = emitterCount < m_emitters.Count() ? emitterCount : m_emitters.Count();
  for (uint32_t k = n; k-- > 0;)
    if (active[k]) EmitterStep(m_emitters[k], dt);

  const float limit = GR_DYN_BOUND_LIMIT;
  // Both corners are tested against both limits, so an infinite or NaN coordinate in either fails
  // and the bound is cleared rather than set to something unusable.
  const bool inside = m_boundMin.x > -limit && m_boundMin.y > -limit && m_boundMin.z > -limit &&
                      m_boundMax.x < limit && m_boundMax.y < limit && m_boundMax.z < limit &&
                      m_boundMin.x < limit && m_boundMin.y < limit && m_boundMin.z < limit &&
                      m_boundMax.x > -limit && m_boundMax.y > -limit && m_boundMax.z > -limit;
  if (inside) {
    // The box covers particle positions, not their drawn size, so it is widened on each side: a
    // scale of 2 adds 3 units.
    const float grow = 1.5f * m_scale;
    SetBound(Sub(m_boundMin, Vec3{grow, grow, grow}), Add(m_boundMax, Vec3{grow, grow, grow}));
  } else {
    ClearBound();
  }
  return m_particles.Count() != 0;
}

// Steps the particles from index first to the end by h and removes the dead ones. Update passes 0
// for the whole cloud; EmitterStep passes the index of the particle it has just appended, so the
// others stay put.
void CGrCloud::StepParticles(uint32_t first, float h) {
  if (first == 0 && m_particles.Count()) m_boundMin = m_boundMax = m_particles[0].position;
  const bool obstacles = m_obstacles.Count() != 0;
  // Going backwards makes removal cheap: the last particle, which fills the gap, has already been
  // stepped in this call, so none is skipped or moved twice. Particle order is not kept.
  for (uint32_t i = m_particles.Count(); i-- > first;) {
    GrCloudParticle& p = m_particles[i];
    p.age += h;
    bool alive = !(p.age > p.lifetime);
    if (alive) {
      const Vec3 oldPosition = p.position;
      const Vec3 oldVelocity = p.velocity;
      // The position advances with the velocity at mid-step, which is exact for constant
      // acceleration without drag: from rest with acceleration 10 and h = 0.5, dv is 5 and the
      // particle moves 2.5 * 0.5 = 1.25, the same as a * h * h / 2.
      const Vec3 dv = Mul(Sub(p.acceleration, Mul(p.velocity, m_drag)), h);
      p.position = Add(p.position, Mul(Add(p.velocity, Mul(dv, 0.5f)), h));
      p.velocity = Add(p.velocity, dv);
      if (obstacles) alive = ObstacleTest(p, oldPosition, oldVelocity, h);
    }
    if (!alive) {
      const uint32_t last = m_particles.Count() - 1;
      if (i != last) m_particles[i] = m_particles[last];
      m_particles.Cut(last);
      continue;
    }
    Extend(p.position);
  }
}

// Returns false when the particle must be removed. Otherwise it corrects the particle in place,
// one obstacle after the other, so a later plane sees the position and velocity an earlier one
// left. The old velocity is a local copy that is altered alongside.
bool CGrCloud::ObstacleTest(GrCloudParticle& p, Vec3 oldPosition, Vec3 oldVelocity, float h) {
  for (const GrCloudObstacle& o : m_obstacles) {
    const Vec3 n{o.plane.nx, o.plane.ny, o.plane.nz};
    // Signed distances from the plane after and before the move, positive on the free side.
    // Landing exactly on the plane counts as a hit, while starting on it or behind it does not.
    const float a = Dot(n, p.position) + o.plane.distance;
    const float c = Dot(n, oldPosition) + o.plane.distance;
    if (a > 0 || c <= 0) continue;  // only a crossing from the free side counts
    if (o.type == GR_CLOUD_OBSTACLE_REMOVE) return false;
    // The fraction of the step before contact: from distance 3 to -1 it is 3 / 4 = 0.75. The test
    // above guarantees c > 0 and a <= 0, so the divisor is positive. Position and velocity are
    // then taken back to that moment.
    const float f = c / (c - a);
    p.position = Add(Mul(oldPosition, 1 - f), Mul(p.position, f));
    p.velocity = Add(Mul(oldVelocity, 1 - f), Mul(p.velocity, f));
    if (Dot(n, Add(p.position, p.velocity)) + o.plane.distance > 0) {
      RemoveNormal(p.velocity, n, 1);
      RemoveNormal(p.acceleration, n, 1);
      RemoveNormal(oldVelocity, n, 1);
    }
    switch (o.type) {
      case GR_CLOUD_OBSTACLE_REFLECT:
        RemoveNormal(p.velocity, n, 2);
        RemoveNormal(oldVelocity, n, 2);
        break;
      case GR_CLOUD_OBSTACLE_SLIDE:
        break;
      case GR_CLOUD_OBSTACLE_STOP:
        p.velocity = p.acceleration = oldVelocity = {0, 0, 0};
        // Continues the obstacle loop, not just the switch: a stopped particle stays at the
        // contact point and skips the damping and remaining motion below.
        continue;
      default:
        ASSERTMSG(false, "No valid case for switch variable 'obstacle->type'");
        continue;
    }
    // Damping is the share of velocity lost: 0.25 keeps three quarters, 1 keeps nothing.
    p.velocity = Sub(p.velocity, Mul(p.velocity, o.damping));
    // Spends what is left of the step after contact; with f = 0.75 and h = 0.1 that is 0.025.
    p.position = Add(p.position, Mul(p.velocity, h * (1 - f)));
    // Kept in line with the particle's velocity, because a further obstacle in the list
    // interpolates between the two.
    oldVelocity = Sub(oldVelocity, Mul(oldVelocity, o.damping));
  }
  return true;
}

void CGrCloud::EmitterStep(GrCloudEmitter& e, float dt) {
  if (e.timer + dt < e.period) {
    e.timer += dt;
    return;
  }
  const Vec3 p1 = {e.transform.m[0][3], e.transform.m[1][3], e.transform.m[2][3]};
  const Vec3 v1 = Mul(Sub(p1, e.previousPosition), 1 / dt);

  // Model-surface emitters draw from the submodel's vertices in world space.
  // The forced conversion transforms ungrouped geosets too (by their single
  // group's world transform), so those do not fall back to model space.
  TArray<SurfaceVertex> surface{16};
  if (e.shape == GR_CLOUD_EMITTER_MODEL_SURFACE && e.model && e.submodelCount) {
    // One submodel is drawn per step, so all particles emitted in this step share it. If it has no
    // geoset or no vertices, surface stays empty and the particles start on the emitter's path
    // instead.
    const uint32_t m = e.submodels[RandomCrt() % e.submodelCount];
    uint32_t transformCount = 0;
    const GrMatrix* transforms = IGrModelGetSubmodelTransforms(e.model, m, &transformCount);
    CGrIdObject* geometry = IGrModelGetSubmodelGeometry(e.model, m);
    if (geometry && geometry->GetType() == DDI_ID_GEOSET) {
      uint32_t count = 0, fvf = 0;
      const void* source = nullptr;
      IGrGeosetGetVertices(geometry->GetId(), &count, &source, &fvf);
      if (count) {
        surface.SetCountExact(count);
        ConvertFvf(surface.Data(), 0, kSurfaceFvf, source, fvf, count, transforms, true);
      }
    }
  }

  const HermitePath path(e.previousPosition, p1, Mul(e.previousVelocity, dt), Mul(v1, dt));
  e.timer += dt;
  const float longest = m_lifetime.min + m_lifetime.span;
  // After a long step, drops whole periods whose particles would have outlived their life already,
  // which keeps the emission rhythm. With a period of 0.1, a longest life of 1 and the timer at
  // 10, 90 periods go and about ten particles remain to emit.
  if (e.timer > longest) e.timer -= e.period * RoundCount((e.timer - longest) / e.period);

  const Vec3 row0 = Row(e.transform, 0);
  const Vec3 row1 = Row(e.transform, 1);
  // The timer left after each subtraction is the new particle's age at the end of the step, and t
  // is its birth moment on the path. With a period of 0.1, dt of 0.25 and 0.1 already on the
  // timer, the timer starts at 0.35 and particles are born at t = 0, 0.4 and 0.8; the remaining
  // 0.05 carries over.
  while (e.timer >= e.period) {
    e.timer -= e.period;
    const float t = (dt - e.timer) / dt;
    // Taken before the append, so it is the new particle's own index for the StepParticles call at
    // the end of the loop. That call may remove the particle again, so p must not be used after
    // it.
    const uint32_t index = m_particles.Count();
    GrCloudParticle& p = *m_particles.New();
    Vec3 offset{0, 0, 0};
    const bool placed = !GrRangeIsZero(e.placement);
    switch (e.shape) {
      case GR_CLOUD_EMITTER_RING:
        p.position = path.Position(t);
        if (placed) {
          const float angle = RandomCrtUnit() * 2 * kPi;
          const float r = GrRangeRandomValue(e.placement);
          offset = Add(Mul(row0, r * std::cos(angle)), Mul(row1, r * std::sin(angle)));
        }
        break;
      case GR_CLOUD_EMITTER_LINE:
        p.position = path.Position(t);
        if (placed) offset = Mul(row0, GrRangeRandomValue(e.placement));
        break;
      case GR_CLOUD_EMITTER_MODEL_SURFACE:
        if (surface.Empty()) {
          p.position = path.Position(t);
        } else {
          const SurfaceVertex& v = surface[RandomCrt() % surface.Count()];
          p.position = v.position;
          if (placed) offset = GrRangeRandomToward(e.placement, v.normal);
        }
        break;
      case GR_CLOUD_EMITTER_RECTANGLE:
        p.position = path.Position(t);
        if (placed) {
          // Both factors run from -1 to 1. The range is read as two half sizes, not as an
          // interval: 1 to 3 reaches 3 units either way along row0 and 1 unit along row1.
          const float u1 = (RandomCrtUnit() - 0.5f) * 2;
          const float u2 = (RandomCrtUnit() - 0.5f) * 2;
          offset = Add(Mul(row0, (e.placement.min + e.placement.span) * u1),
                       Mul(row1, e.placement.min * u2));
        }
        break;
      case GR_CLOUD_EMITTER_SPHERE:
        p.position = path.Position(t);
        if (placed) offset = GrRangeRandom(e.placement);
        break;
      default:
        ASSERTMSG(false, "No valid case for switch variable 'emitter->shape'");
        p.position = path.Position(t);
        break;
    }
    p.position = Add(p.position, offset);

    p.velocity = e.velocity;
    if (!GrRangeIsZero(e.inherit)) {
      const float factor = GrRangeRandomValue(e.inherit);
      p.velocity = Add(p.velocity, Mul(path.Derivative(t), factor / dt));
    }
    // Spread scales the placement offset into a velocity, so particles fly apart faster the
    // further out they start; without an offset it adds nothing.
    if (!GrRangeIsZero(e.spread))
      p.velocity = Add(p.velocity, Mul(offset, GrRangeRandomValue(e.spread)));
    if (!GrRangeIsZero(e.jitter)) p.velocity = Add(p.velocity, GrRangeRandom(e.jitter));

    p.inverseMass = 1 / GrRangeRandomValue(e.mass);
    p.age = 0;
    p.lifetime = GrRangeRandomValue(m_lifetime);
    // The force is divided by the particle's mass while the acceleration acts on all alike: force
    // 6 on mass 2 with acceleration -9 gives -6. It is fixed at birth, so each particle carries
    // its own value.
    p.acceleration = Add(Mul(m_force, p.inverseMass), m_acceleration);
    p.variant = RandomCrt() & 15;
    // The new particle lives for the rest of the step.
    StepParticles(index, e.timer);
  }
  e.previousPosition = p1;
  e.previousVelocity = v1;
  surface.Free();
}

// ---------------------------------------------------------------------------
// Handle operations

CGrCloud* GrCloudFromHandle(HGrCloud cloud) { return Resolve(cloud); }

HGrCloud GrCloudCreate(int32_t transformIndex, float scale, const Vec3& force,
                       const Vec3& acceleration, float drag, float lifetimeMin,
                       float lifetimeMax, float rebirthProbability, HGrCloud rebirthCloud,
                       uint32_t flags) {
  CGrCloud* rebirth = rebirthCloud ? Resolve(rebirthCloud) : nullptr;
  // A rebirth probability needs a cloud to go with it; a cloud without a probability is accepted.
  const bool rebirthOk = rebirth || !rebirthProbability;
  ASSERTMSG(rebirthOk, "rebirthCloudPtr || !rebirthProbability");
  const bool lifetimeOk = lifetimeMin > 0;
  ASSERTMSG(lifetimeOk, "particleLifetime.min > 0");
  if (!rebirthOk || !lifetimeOk) return nullptr;
  const GrRange lifetime = GrRangeFromMinMax(lifetimeMin, lifetimeMax);
  // Scales the probability to an integer threshold, so 1 becomes 32767; without a rebirth cloud it
  // is 0.
  const uint32_t threshold = rebirth ? MathRoundUnsigned(rebirthProbability * 32767) : 0;
  ASSERT(PropIsInteractive());
  auto* cloud = new CGrCloud(uint32_t(transformIndex), scale, force, acceleration, drag, lifetime,
                             threshold, rebirth, flags);
  return HandleCreate(cloud, "HGrCloud", GR_DYNASET_TAG, nullptr, nullptr);
}

int32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float period, const Vec2& placement,
                          const Vec3& velocity, const Vec2& inherit, const Vec2& spread,
                          const Vec2& jitter, const Vec2& mass) {
  CGrCloud* object = Resolve(cloud);
  // A zero period would keep the emission loop from ending, and a zero mass would make the inverse
  // mass infinite. Either returns -1 instead of an index.
  const bool periodOk = period > 0;
  ASSERTMSG(periodOk, "period > 0");
  const bool massOk = mass.x > 0;
  ASSERTMSG(massOk, "particleMass.min > 0");
  if (!periodOk || !massOk) return -1;
  return int32_t(object->AddEmitter(
      shape, period, GrRangeFromMinMax(placement.x, placement.y), velocity,
      GrRangeFromMinMax(inherit.x, inherit.y), GrRangeFromMinMax(spread.x, spread.y),
      GrRangeFromMinMax(jitter.x, jitter.y), GrRangeFromMinMax(mass.x, mass.y)));
}

uint32_t GrCloudAttachEmitterToModel(HGrCloud cloud, uint32_t emitter, HGrModel model,
                                     uint32_t submodelCount, const uint32_t* submodels) {
  CGrCloud* object = Resolve(cloud);
  CGrModel* modelPtr = model ? GrModelFromHandle(model) : nullptr;
  ASSERTMSG(!model || modelPtr, "!model || modelPtr");
  ASSERTMSG(emitter != uint32_t(-1), "emitter != (unsigned)-1");
  ASSERTMSG(submodelCount && submodels, "submodelCount && submodel");
  // A null model is allowed and detaches the emitter from its old one, but a submodel list is
  // needed even then.
  if ((model && !modelPtr) || !submodelCount || !submodels) return 0;
  object->AttachEmitterToModel(emitter, modelPtr, submodelCount, submodels);
  return 0;
}

void GrCloudSetEmitterTransform(HGrCloud cloud, uint32_t emitter) {
  // Reads the top of the world transform stack at the time of the call and stores a copy, so a
  // moving emitter needs this call again before each update.
  Resolve(cloud)->SetEmitterTransform(emitter, *GrTransformGetTop(GR_TRANSFORM_WORLD));
}

void GrCloudSetObstacles(HGrCloud cloud, uint32_t count, const MathPlane* planes,
                         const uint32_t* types, const float* dampings) {
  Resolve(cloud)->SetObstacles(count, planes, types, dampings);
}

// The vector argument is ignored. The result is false once no particles are left after the step.
bool GrCloudUpdate(HGrCloud cloud, float dt, const Vec3*, uint32_t emitterCount,
                   const uint32_t* active) {
  return Resolve(cloud)->Update(dt, emitterCount, active);
}

// Indices handed out earlier are void after this; the next emitter added gets index 0 again.
float GrCloudClearEmitters(HGrCloud cloud) { return Resolve(cloud)->ClearEmitters(); }

void GrCloudSetColorRamp(HGrCloud cloud, uint32_t count, const float* times,
                         const uint32_t* colors) {
  Resolve(cloud)->SetColorRamp(count, times, colors);
}

void GrCloudSetScaleRamp(HGrCloud cloud, uint32_t count, const float* times,
                         const float* scales) {
  Resolve(cloud)->SetScaleRamp(count, times, scales);
}

void GrCloudSetFlipbook(HGrCloud cloud, uint32_t cellsX, uint32_t cellsY, uint32_t first,
                        uint32_t count, float rate) {
  Resolve(cloud)->SetFlipbook(cellsX, cellsY, first, count, rate);
}
