// Projectiles (avproj.h): the arc solved at launch and the flight frame by
// frame.
#include "krz/agentview/avproj.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avstreak.h"

namespace {

constexpr uint32_t kModelFlags = 2;
constexpr uint32_t kFlightSequence = 0xF60D3909;
constexpr uint32_t kFlightPlayFlags = 6;
constexpr float kMaxDistanceSq = 25000000.0f;  // 5000 units
constexpr float kMinDistanceSq = 144.0f;       // 12 units
// Only flights longer than this are checked against the terrain.
constexpr float kTerrainCheckTime = 0.25f;
// A projectile landing later than this after its flight time lands silently.
constexpr float kLateLanding = 1.0f;
// The model's sound of event 0.
constexpr uint32_t kLandingSound = 0;

// A record sits in exactly one list between calls: active records own an open model, free ones
// have a null model and wait for reuse.
struct Projectiles {
  LIST_DECLARE(Projectile, link) active;
  LIST_DECLARE(Projectile, link) free;
  TArray<Vec3> samples;  // scratch of one solve
  TBlockPool<Projectile> pool;
};
Projectiles s_projectiles;
ProjectileSoundProc s_playSound = AvPlayModelSound;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The arc through the terrain between start and end; false when there is none
// within the limits.
bool SolveArc(Projectile* p) {
  ASSERTMSG(p->end.x != p->start.x || p->end.y != p->start.y || p->end.z != p->start.z,
            "proj->end != proj->start");
  // The scratch must be empty on entry. Early returns leave samples in it, and ProjectileLaunch
  // clears them on its failure path.
  TArray<Vec3>& samples = s_projectiles.samples;
  // 1. The terrain profile as (distance from start, height above start).
  MapQueryTerrainLine(p->start, p->end, &samples);
  const unsigned count = samples.Count();
  if (!count) return false;
  for (Vec3& s : samples) {
    const float dx = s.x - p->start.x, dy = s.y - p->start.y;
    s = {std::sqrt(dx * dx + dy * dy), s.z - p->start.z, 0};
  }
  // 2.
  const float T = p->flightTime;
  const float h = p->end.z - p->start.z;
  Vec3& last = samples[count - 1];
  // Smaller z is higher, so the arc ends at the higher of the end point and the terrain there.
  // With h = 0 and ground at -30, hEnd is -30.
  last.y = std::min(last.y, h);
  const float hEnd = last.y;
  const float v = last.x / T;
  // A zero speed would divide by zero in the terrain loop.
  if (v == 0) return false;
  // 3.
  float g = PROJECTILE_GRAVITY;
  // Solves T * (vz + g * T) = hEnd for vz. With T = 1, hEnd = 0 and g = 720, vz is -720 and the
  // arc peaks 180 above the start at half time.
  float vz = hEnd / T - g * T;
  // 4. Raise the arc over every sample it would pass below (z points down).
  if (T > kTerrainCheckTime) {
    // The first and last samples are skipped because the arc already meets both ends. Raising g
    // lifts every point between them, so samples cleared earlier stay cleared.
    for (unsigned i = 1; i + 1 < count; ++i) {
      const float e = samples[i].x, d = samples[i].y;
      const float t = e / v;
      if (t * (t * g + vz) <= d) continue;
      // Solves for the g whose arc passes exactly through this sample. With v = 1000, T = 1, hEnd
      // = 0 and a hill of d = -200 at e = 500, that is -2e8 / -250000 = 800. The vertical speed
      // must then be derived again so that the arc still ends at hEnd.
      const float denominator = (e - v * T) * e * T;
      if (denominator == 0) continue;
      g = std::min(v * (T * v * d - e * hEnd) / denominator, PROJECTILE_GRAVITY_MAX);
      vz = hEnd / T - g * T;
    }
  }
  samples.Clear();
  // 5.
  const float a = std::atan2(p->end.y - p->start.y, p->end.x - p->start.x);
  p->velocity = {std::cos(a) * v, std::sin(a) * v, vz};
  p->gravity = g;
  // 6.
  return (p->velocity.x != 0 || p->velocity.y != 0) && std::fabs(g) <= PROJECTILE_GRAVITY_MAX &&
         std::fabs(vz) <= PROJECTILE_VZ_MAX;
}

// The record is reused by a later launch, so a pointer got from ProjectileLaunch must not be used
// once the projectile has landed.
void Retire(Projectile* p) {
  HandleCloseSafe(p->model);
  p->model = nullptr;
  p->link.Unlink();
  s_projectiles.free.InsertTail(p);
}

void Step(Projectile* p, float dt, TArray<HandleRec*>* models) {
  // 1.
  const float previous = p->elapsed;
  p->elapsed += dt;
  const float T = p->flightTime;
  // 2.
  if (p->elapsed > T) {
    // The sound plays at the arc's end point, not at the overshot time, and before Retire closes
    // the model it needs.
    if (p->elapsed - T < kLateLanding)
      HandleCloseSafe(s_playSound(p->model, kLandingSound, ProjectileGetPosition(p, T), false));
    Retire(p);
    return;
  }
  // 3.
  const float t = p->elapsed;
  const Vec3 position = ProjectileGetPosition(p, t);
  // The derivative of ProjectileGetPosition. Its height term is g * t * t without a half, hence
  // the factor 2; with vz = -720 and g = 720 the flight is level at t = 0.5.
  Vec3 f = {p->velocity.x, p->velocity.y, p->velocity.z + 2 * p->gravity * t};
  const float length = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
  if (length > 0) f = {f.x / length, f.y / length, f.z / length};
  if (p->flags & PROJECTILE_FLAG_BACKWARDS) f = {-f.x, -f.y, -f.z};
  ASSERTMSG(std::fabs(f.x) < float(HUGE_VAL), "(float)fabs(forward.x) < (float)HUGE_VAL");
  ASSERTMSG(std::fabs(f.y) < float(HUGE_VAL), "(float)fabs(forward.y) < (float)HUGE_VAL");
  ASSERTMSG(std::fabs(f.z) < float(HUGE_VAL), "(float)fabs(forward.z) < (float)HUGE_VAL");
  // A zero direction cannot be normalized, so a fixed diagonal of unit length stands in for it.
  if (f.x == 0 && f.y == 0 && f.z == 0) {
    LogMsg(2, u"Projectile forward: (%g,%g,%g)", double(f.x), double(f.y), double(f.z));
    f = {0.57735f, 0.57735f, 0.57735f};
  }
  // Up: perpendicular to f in the vertical plane through it, on the upper side.
  Vec3 up = {f.x * f.z, f.y * f.z, -(f.x * f.x + f.y * f.y)};
  // A level flight along x, f = (1, 0, 0), gives up = (0, 0, -1), which points upward because z
  // points down.
  const float upLength = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
  up = upLength > 0 ? Vec3{up.x / upLength, up.y / upLength, up.z / upLength} : Vec3{0, 0, -1};
  const float at[3] = {position.x, position.y, position.z};
  const float forward[3] = {f.x, f.y, f.z}, upward[3] = {up.x, up.y, up.z};
  ModelSetPosition(p->model, at, forward, upward);
  ModelRender(p->model, dt, models, 0);
  // 4. The trailing streak lays its segments over the remaining flight.
  if (previous == 0 && p->streakClass)
    AvStreakCreate(p->streakClass, p->model, std::max(T - p->elapsed, 0.0f),
                   STREAK_FLAG_LIST_ONLY);
}

}  // namespace

// Time is not clamped to the flight time; callers pass a t within the flight. SolveArc and the
// direction in Step are derived from this formula, so all three must change together.
Vec3 ProjectileGetPosition(const Projectile* p, float t) {
  return {p->start.x + p->velocity.x * t, p->start.y + p->velocity.y * t,
          p->start.z + t * (p->velocity.z + p->gravity * t)};
}

// On success the record joins the active list and stays there until Step retires it; the caller
// gets a pointer but must not free it.
Projectile* ProjectileLaunch(uint32_t fileId, const Vec3& start, const Vec3& end, float flightTime,
                             uint32_t flags) {
  // 1. Flight times and points come from the server: anything not finite is
  // refused here, before the arc or the frame step could meet it.
  if (flightTime == 0 || !std::isfinite(flightTime) || !Finite(start) || !Finite(end))
    return nullptr;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  if (!ModelPreload(path)) return nullptr;
  const float dx = end.x - start.x, dy = end.y - start.y;
  const float distanceSq = dx * dx + dy * dy;
  // Only the horizontal distance counts, compared squared to avoid a root. Exactly 12 or 5000
  // units is accepted.
  if (distanceSq > kMaxDistanceSq || distanceSq < kMinDistanceSq) return nullptr;
  // 2.
  Projectiles& s = s_projectiles;
  // Landed records are reused before the pool grows, which is why every field is set again below.
  Projectile* p = s.free.Head();
  if (p) s.free.Unlink(p);
  else p = s.pool.New();
  const float at[3] = {start.x, start.y, start.z};
  p->model = ModelCreate(path, at, kModelFlags, nullptr);
  p->start = start;
  p->end = end;
  p->flightTime = flightTime;
  p->flags = flags;
  p->elapsed = 0;
  p->streakClass = 0;
  p->velocity = {0, 0, 0};
  p->gravity = 0;
  // 3.
  if (!p->model || !SolveArc(p)) {
    // Undoes a partial launch: the model may be open and the scratch filled, and the record must
    // go back without a model.
    s.samples.Clear();
    HandleCloseSafe(p->model);
    p->model = nullptr;
    s.free.InsertTail(p);
    return nullptr;
  }
  ModelPlaySequence(p->model, kFlightSequence, kFlightPlayFlags);
  s.active.InsertTail(p);
  return p;
}

// Must be called before the projectile's first update that advances time, since Step creates the
// streak only while the elapsed time was still 0.
void ProjectileSetStreakClass(Projectile* projectile, uint32_t streakClass) {
  ASSERTMSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
  projectile->streakClass = streakClass;
}

bool ProjectilesUpdate(float dt, TArray<HandleRec*>* models) {
  Projectiles& s = s_projectiles;
  for (Projectile* p = s.active.Head(); p;) {
    // Step may move the record to the free list, so its successor is fetched first.
    Projectile* next = s.active.Next(p);
    Step(p, dt, models);
    p = next;
  }
  return true;
}

// Active records are retired into the free list first, so the second loop deletes every record
// before the pool itself is destroyed.
void ProjectilesShutdown() {
  Projectiles& s = s_projectiles;
  while (Projectile* p = s.active.Head()) Retire(p);
  while (Projectile* p = s.free.Head()) {
    s.free.Unlink(p);
    s.pool.Delete(p);
  }
  s.pool.Destroy();
  s.samples.Free();
}

unsigned ProjectilesGetActiveCount() { return s_projectiles.active.Count(); }

// Passing null restores the normal sound call.
void ProjectileSetSoundForTest(ProjectileSoundProc play) {
  s_playSound = play ? play : AvPlayModelSound;
}
