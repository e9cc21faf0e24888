/*
 * Runs a timed particle show: timers create launcher objects, launchers emit particles into
 * per-row vectors, and each step turns those vectors into quads in dynamic vertex and index
 * buffers. EnvFireworksStep fixes the order: launch, move and expire particles, update launchers,
 * then build quads. The launcher count is shared by all shows, while within a show one particle at
 * a time may hold the light, until it expires. Start saves the environment's base settings in the
 * show before overwriting them, and Stop puts them back.
 */
#include "engine/map/environment/envfireworks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/random.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "engine/map/environment/envint.h"
#include "engine/map/environment/envsky.h"
#include "engine/map/services/msintern.h"
#include "engine/sound/sound.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kRiseTime = 1.0f;
constexpr float kTrailPerSecond = 40;
// Scales both the horizontal distance of a launch point from the origin and its height.
constexpr float kShell = 14036.0f;
constexpr float kLightFactor = 2.0f;
constexpr uint32_t kColors[2][6] = {
    {0xFF10F7FF, 0xFF0096E9, 0xFF00D3FF, 0xFFEE4500, 0xFFC82900, 0xFFF79E00},
    {0xFF21875A, 0xFF07FFE6, 0xFF4CC83F, 0xFF298906, 0xFF2CB983, 0xFFA36990},
};
// Indexed by launch kind: the two ends between which EnvFireworksStep draws an interval.
constexpr float kIntervals[3][2] = {{5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};

uint32_t s_liveLaunchers = 0;  // all shows, interactive thread only

Vec3 Normalised(const Vec3& v) {
  // A zero vector comes back unchanged instead of being divided by zero.
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}

EnvFireworkParticle Particle(const Vec3& at, float lifetime, float startSize, float endSize,
                             uint32_t color, float fadeIn, float hold) {
  EnvFireworkParticle p{};
  p.position = at;
  p.lifetime = lifetime;
  p.startSize = startSize;
  p.endSize = endSize;
  p.color = color;
  p.fadeIn = fadeIn;
  p.hold = hold;
  return p;
}

}  // namespace

struct EnvFireworkLauncher {
  // Counting in the constructor and destructor means that a launcher which EnvFireworksLaunch
  // refuses is counted too, until it is deleted.
  explicit EnvFireworkLauncher(EnvFireworks* owner) : show(owner) { ++s_liveLaunchers; }
  virtual ~EnvFireworkLauncher() { --s_liveLaunchers; }
  EnvFireworkLauncher(const EnvFireworkLauncher&) = delete;
  EnvFireworkLauncher& operator=(const EnvFireworkLauncher&) = delete;
  // False: the launcher is done and is removed.
  virtual bool Update(float seconds) = 0;
  // Not owned: the show deletes its launchers before it goes itself.
  EnvFireworks* show;
};

struct EnvFireworks {
  HandleRec* rows[ENV_FIREWORK_ROWS] = {};
  std::vector<EnvFireworkLauncher*> launchers;  // creation order
  HandleRec* light = nullptr;
  // True while a particle in one of the rows has light set; AddParticle claims it and ReleaseLight
  // gives it back.
  bool lightInUse = false;
  HandleRec* model = nullptr;
  // Seconds to the next launch of each kind. They start at 0, so the first step launches all
  // three.
  float timers[3] = {};
  // Order within a row is not stable, because expiry moves the last element into the gap.
  std::vector<EnvFireworkParticle> particles[ENV_FIREWORK_ROWS];
  HandleRec* sound = nullptr;
  uint32_t launchKind = 0;
  // The base block saved by the start, with its own name references.
  EnvData saved{};
};

namespace {

void AddParticle(EnvFireworks* show, uint32_t row, const EnvFireworkParticle& p, bool wantsLight) {
  EnvFireworkParticle copy = p;
  copy.light = 0;
  // First come, first served: a later burst does not take the light over, and its particle simply
  // goes without while another holds it.
  if (wantsLight && !show->lightInUse) {
    show->lightInUse = true;
    copy.light = 1;
  }
  show->particles[row].push_back(copy);
}

// Only the lowest bit of launchKind counts, so even values use the first palette and odd ones the
// second.
uint32_t BurstColor(const EnvFireworks* show) { return kColors[show->launchKind & 1][RandomCrt() % 6]; }

struct Flash final : EnvFireworkLauncher {
  using EnvFireworkLauncher::EnvFireworkLauncher;
  // Emits its one particle on the first update and is then removed, whatever the time step.
  bool Update(float) override {
    AddParticle(show, 0, Particle(EnvFireworksLaunchPoint(), 0.6f, 250, 5000, 0xFFFFFFFFu, 0.1f, 0),
                true);
    return false;
  }
};

struct Rocket : EnvFireworkLauncher {
  explicit Rocket(EnvFireworks* owner) : EnvFireworkLauncher(owner) {
    burst = EnvFireworksLaunchPoint();
    // Only z differs from the burst point, so the climb is vertical, from 0 to a negative z, which
    // is up here.
    start = Vec3{burst.x, burst.y, 0};
  }
  bool Update(float dt) override {
    elapsed += dt;
    const float f = std::min(elapsed / kRiseTime, 1.0f);
    const Vec3 at{start.x + (burst.x - start.x) * f, start.y + (burst.y - start.y) * f,
                  start.z + (burst.z - start.z) * f};
    trail += dt;
    // The threshold is 1 / 40 = 0.025 s, and the remainder is dropped, so an update adds at most
    // one puff. With steps of 0.02 s a puff comes every second update.
    if (trail > kRiseTime / kTrailPerSecond) {
      trail = 0;
      AddParticle(show, 2, Particle(at, 2.0f, 100, 2000, 0x30FFFFFFu, 0.1f, 0.4f), false);
    }
    // Both tests are strict: two steps of 0.5 reach exactly 1.0 and end the rocket without a
    // burst. Past 1.0 it bursts once, as the same call returns false and the launcher is deleted.
    if (elapsed > kRiseTime) Burst();
    return elapsed < kRiseTime;
  }
  virtual void Burst() = 0;
  Vec3 start{}, burst{};
  float elapsed = 0, trail = 0;
};

struct RingRocket final : Rocket {
  using Rocket::Rocket;
  void Burst() override {
    const float r = RandomFloat();
    // The same draw sets ring speed and flash size, so faster rings get bigger flashes: 0 gives
    // 1200 and 4000, 1 gives 2500 and 7500.
    const float speed = 1200 + (2500 - 1200) * r;
    const Vec3 axis = Normalised(EnvRandomDirection());
    AddParticle(show, 0,
                Particle(burst, 0.6f, 250, 4000 + 3500 * r, 0xFFFFFFFFu,
                         RandomFloatRange(0.05f, 0.15f), RandomFloatRange(0, 0.6f)),
                false);
    const uint32_t color = BurstColor(show);
    for (int i = 0; i < 60; ++i) {
      EnvFireworkParticle p = Particle(burst, 2.0f, 100, 500, color, 0.1f, 0.3f);
      // The last particle asks for the light. With no size and no velocity it stays unseen at the
      // burst point, so the light direction holds still while its fade drives the brightness.
      if (i == 59) {
        p.startSize = p.endSize = 0;
        AddParticle(show, 0, p, true);
        break;
      }
      Vec3 d = Normalised(EnvRandomDirection());
      float along = d.x * axis.x + d.y * axis.y + d.z * axis.z;
      // A direction close to the axis leaves little once its axial part is removed, about 0.31 of
      // its length at 0.95, so it is drawn once more. The second draw is not tested again.
      if (along >= 0.95f) {
        d = Normalised(EnvRandomDirection());
        along = d.x * axis.x + d.y * axis.y + d.z * axis.z;
      }
      // Removing the part along the axis puts the direction in the plane across it, which makes
      // the burst a flat ring.
      const Vec3 ring = Normalised(Vec3{d.x - along * axis.x, d.y - along * axis.y, d.z - along * axis.z});
      p.velocity = Vec3{ring.x * speed, ring.y * speed, ring.z * speed};
      AddParticle(show, 0, p, false);
    }
  }
};

struct BallRocket final : Rocket {
  using Rocket::Rocket;
  void Burst() override {
    const uint32_t color = BurstColor(show);
    for (int i = 0; i < 100; ++i) {
      EnvFireworkParticle p = Particle(burst, 2.0f, 100, 1000, color, 0.1f, 0.3f);
      if (i == 99) {
        p.startSize = p.endSize = 0;
        AddParticle(show, 1, p, true);
        break;
      }
      // One speed and no acceleration keep the 99 visible particles on a growing sphere, 2000
      // units from the burst after one second.
      const Vec3 d = Normalised(EnvRandomDirection());
      p.velocity = Vec3{d.x * 2000, d.y * 2000, d.z * 2000};
      AddParticle(show, 1, p, false);
    }
  }
};

void ReleaseLight(EnvFireworks* show) {
  const uint8_t black[3] = {0, 0, 0};
  // The light object lives on with the show, so it is turned dark here until another particle
  // claims it.
  GrLightSetColor(show->light, black, 0);
  show->lightInUse = false;
}

void BuildRows(EnvFireworks* show, const Vec3& right, const Vec3& up, const Vec3& lo, const Vec3& hi) {
  for (uint32_t row = 0; row < ENV_FIREWORK_ROWS; ++row) {
    const std::vector<EnvFireworkParticle>& ps = show->particles[row];
    // 16383 quads need 65532 vertices, so the largest index is 65531. Particles past the cap still
    // age but are not drawn.
    const uint32_t n = uint32_t(std::min<size_t>(ps.size(), 16383));  // 16-bit indices
    auto* v = static_cast<float*>(GrDynasetLockVertices(show->rows[row], n * 4));
    uint16_t* idx = GrDynasetLockIndices(show->rows[row], n * 6);
    for (uint32_t k = 0; k < n; ++k) {
      const EnvFireworkParticle& p = ps[k];
      const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
      const float size = p.startSize + t * (p.endSize - p.startSize);
      const uint32_t alpha = EnvFireworksFadeAlpha(p);
      const uint32_t color = (alpha << 24) | (p.color & 0xFFFFFFu);
      // Top left, top right, bottom right, bottom left, matching the uv table below. The axes are
      // already halved, so size is the full edge length.
      const Vec3 corners[4] = {{up.x - right.x, up.y - right.y, up.z - right.z},
                               {right.x + up.x, right.y + up.y, right.z + up.z},
                               {right.x - up.x, right.y - up.y, right.z - up.z},
                               {-right.x - up.x, -right.y - up.y, -right.z - up.z}};
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int c = 0; c < 4; ++c) {
        // Six 4-byte slots per vertex: three for position, one for the packed colour, two for uv.
        // The colour is copied as raw bits, since a float conversion would change it.
        float* out = v + (size_t(k) * 4 + c) * 6;
        out[0] = p.position.x + size * corners[c].x;
        out[1] = p.position.y + size * corners[c].y;
        out[2] = p.position.z + size * corners[c].z;
        std::memcpy(&out[3], &color, 4);
        out[4] = uv[c][0];
        out[5] = uv[c][1];
      }
      const uint16_t b = uint16_t(k * 4);
      const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 3), uint16_t(b + 1),
                               uint16_t(b + 2)};
      std::memcpy(idx + size_t(k) * 6, tri, sizeof(tri));
      if (p.light) {
        // The alpha already includes the fade, so the light dims with its particle: alpha 127
        // gives an intensity of about 2 * 0.5 = 1.
        const float a = p.lifetime > 0 ? float(alpha) / 255.0f : 0;
        GrLightSetDirection(show->light, Normalised(Vec3{-p.position.x, -p.position.y, -p.position.z}),
                            0);
        const uint8_t rgb[3] = {uint8_t(p.color), uint8_t(p.color >> 8), uint8_t(p.color >> 16)};
        GrLightSetColor(show->light, rgb, kLightFactor * a);
      }
    }
    GrDynasetUnlockIndices(show->rows[row]);
    GrDynasetUnlockVertices(show->rows[row], lo, hi);
  }
}

EnvFireworkLauncher* NewLauncher(EnvFireworks* show, uint32_t kind) {
  if (kind == 0) return new Flash(show);
  if (kind == 1) return new RingRocket(show);
  // Any kind other than 0 and 1 ends up here.
  return new BallRocket(show);
}

}  // namespace

Vec3 EnvRandomDirection() {
  Vec3 d;
  d.x = float(RandomCrt()) * 2 / 32767.0f - 1;
  d.y = float(RandomCrt()) * 2 / 32767.0f - 1;
  d.z = float(RandomCrt()) * 2 / 32767.0f - 1;
  // Too short to normalise well, so a fixed upward direction is used. Other results are not unit
  // length, and callers normalise them.
  if (d.x * d.x + d.y * d.y + d.z * d.z < 0.010000001f) return Vec3{0, 0, -1};
  return d;
}

Vec3 EnvFireworksLaunchPoint() {
  // This range keeps y at or below 0, so launches stay in one half of the horizontal circle. The
  // height is not traded against the radius: x and y always lie kShell from the axis.
  const float a = RandomFloatRange(-kPi, 0);
  const float e = RandomFloatRange(kPi / 16, 2 * kPi / 5);
  return Vec3{std::cos(a) * kShell, std::sin(a) * kShell, -std::sin(e) * kShell};
}

uint32_t EnvFireworksFadeAlpha(const EnvFireworkParticle& p) {
  const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
  float a;
  if (p.fadeIn != 0 && t < p.fadeIn) {
    a = t / p.fadeIn;
  } else {
    // Full until h, then linear down to 0 at the end of life. With fadeIn 0.1, hold 0.3 and t 0.7,
    // a is 1 - 0.3 / 0.6 = 0.5, which gives level 127.
    const float h = p.fadeIn + p.hold;
    a = t < h ? 1 : 1 - (t - h) / (1 - h);
  }
  const float scaled = std::floor(a * 255.0f);
  // The comparison also fails for NaN, which 0 / 0 yields when h and t are both 1, so the cast to
  // an integer never sees it.
  const uint32_t level = scaled > 0 ? uint32_t(std::min(scaled, 255.0f)) : 0;
  return (p.color >> 24) * level / 255;
}

EnvFireworks* EnvFireworksCreate(const wchar* const textures[4], const wchar* sound,
                                 uint32_t launchKind) {
  auto* show = new EnvFireworks;
  show->launchKind = launchKind;
  const uint8_t black[3] = {0, 0, 0};
  show->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, black, 0);
  GrLightSetDirection(show->light, Vec3{0, 0, 1}, 0);
  HandleRec* materials[ENV_FIREWORK_ROWS];
  const uint32_t ops[ENV_FIREWORK_ROWS] = {4, 4, 7, 4};
  for (uint32_t i = 0; i < ENV_FIREWORK_ROWS; ++i) {
    show->rows[i] = GrDynasetCreate(0x109, 0);
    HandleRec* texture = GrTextureCreateFromFile(textures[i], 0);
    const uint32_t value = 0x1E2;
    materials[i] = GrMaterialCreate(1, &texture, &ops[i], &value, nullptr, nullptr, 0x1C0,
                                    ops[i] == 7 ? 9 : 10);
    HandleClose(texture);
  }
  show->model = GrModelCreate(ENV_FIREWORK_ROWS, show->rows, materials, nullptr, nullptr);
  // The show keeps handles only to the rows, the model and the light; textures and materials are
  // closed here once they have been passed on.
  for (HandleRec* m : materials) HandleClose(m);
  // BuildRows writes positions untransformed, hence the identity; push and pop bracket it to keep
  // the caller's world transform.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(show->model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  if (sound) show->sound = SndPlay(sound, 1);
  return show;
}

// Accepts null. The name references in saved are not released here, because EnvFireworksStop hands
// them back to the base block first.
void EnvFireworksDestroy(EnvFireworks* show) {
  if (!show) return;
  for (EnvFireworkLauncher* l : show->launchers) delete l;
  HandleCloseSafe(show->model);
  for (HandleRec* row : show->rows) HandleCloseSafe(row);
  HandleCloseSafe(show->light);
  if (show->sound) {
    SndStop(show->sound, 0);
    HandleClose(show->sound);
  }
  delete show;
}

bool EnvFireworksLaunch(EnvFireworks* show, uint32_t kind) {
  // Created before the limit is tested, so a refused rocket has still drawn its launch point from
  // the random generator, and a seeded run depends on that.
  EnvFireworkLauncher* l = NewLauncher(show, kind);
  if (s_liveLaunchers <= ENV_FIREWORK_MAX_LAUNCHERS) {  // counting the new one
    show->launchers.push_back(l);
    return true;
  }
  delete l;
  return false;
}

void EnvFireworksStep(EnvFireworks* show, float dt, const Vec3& v) {
  // 1. Launches, in kind order.
  for (uint32_t kind = 0; kind < 3; ++kind) {
    show->timers[kind] -= dt;
    if (show->timers[kind] <= 0) {
      const float a = kIntervals[kind][0], b = kIntervals[kind][1];
      const float interval = a + (b - a) * RandomFloat();
      // Two draws are multiplied: with both at 0.5, kind 0 gets 0.5 * 3 = 1.5 s. The timer is
      // reset even if the launch is refused, so there is no retry until it runs out again.
      show->timers[kind] = RandomFloat() * interval;
      EnvFireworksLaunch(show, kind);
    }
  }
  // 2. Billboard axes, halved.
  Vec3 right = Normalised(Vec3{v.y, -v.x, 0});
  Vec3 up{v.y * right.z - v.z * right.y, v.z * right.x - v.x * right.z, v.x * right.y - v.y * right.x};
  right = Vec3{right.x * 0.5f, right.y * 0.5f, right.z * 0.5f};
  up = Vec3{up.x * 0.5f, up.y * 0.5f, up.z * 0.5f};
  // 3. Step the particles, newest first.
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (std::vector<EnvFireworkParticle>& row : show->particles) {
    // Going backwards makes the swap removal sound: the element moved into slot k has already been
    // stepped, so none is skipped or stepped twice.
    for (size_t k = row.size(); k-- > 0;) {
      EnvFireworkParticle& p = row[k];
      p.age += dt;
      if (p.age > p.lifetime) {
        if (p.light) ReleaseLight(show);
        p = row.back();
        row.pop_back();
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        float& pos = (&p.position.x)[c];
        float& vel = (&p.velocity.x)[c];
        const float acc = (&p.acceleration.x)[c];
        // Position uses the velocity from before this step plus half the acceleration term, which
        // is exact for constant acceleration; updating vel first would count it too much.
        pos += (vel + 0.5f * acc * dt) * dt;
        vel += acc * dt;
        (&lo.x)[c] = std::min((&lo.x)[c], pos);
        (&hi.x)[c] = std::max((&hi.x)[c], pos);
      }
    }
  }
  // No particle survived, so the bounds are still infinite and inverted; a zero box replaces them.
  if (lo.x > hi.x) lo = hi = Vec3{0, 0, 0};
  // 4. Launchers.
  auto& ls = show->launchers;
  for (size_t i = 0; i < ls.size();) {
    if (ls[i]->Update(dt)) {
      ++i;
    } else {
      // The erase shifts the next launcher into slot i, which is why i stays put on this branch.
      delete ls[i];
      ls.erase(ls.begin() + ptrdiff_t(i));
    }
  }
  // 5. The quads.
  BuildRows(show, right, up, lo, hi);
}

EnvFireworksInfo EnvFireworksGetInfo(const EnvFireworks* show) {
  EnvFireworksInfo info{};
  info.launchers = uint32_t(show->launchers.size());
  for (uint32_t i = 0; i < ENV_FIREWORK_ROWS; ++i) info.rows[i] = uint32_t(show->particles[i].size());
  info.lightInUse = show->lightInUse;
  info.sound = show->sound;
  info.model = show->model;
  info.light = show->light;
  return info;
}

const EnvFireworkParticle* EnvFireworksRow(const EnvFireworks* show, uint32_t row, uint32_t* count) {
  *count = uint32_t(show->particles[row].size());
  // Borrowed storage: adding to or removing from the row, as a step does, can invalidate the
  // pointer.
  return show->particles[row].data();
}

uint32_t EnvFireworksLiveLaunchers() { return s_liveLaunchers; }

EnvFireworks* EnvGetFireworks(const Environment* env) {
  return static_cast<EnvFireworks*>(env->fireworks);
}

// The environment's side.

void EnvFireworksUpdate(Environment* env, float seconds, const Vec3&, const Vec3& viewDir) {
  if (env->fireworks) EnvFireworksStep(EnvGetFireworks(env), seconds, viewDir);
}

uint32_t EnvFireworksRender(Environment* env, uint32_t count, HandleRec** models) {
  // Writes at models[count] without a bound, so the caller's array needs room for one more entry.
  if (env->fireworks) models[count++] = EnvGetFireworks(env)->model;
  return count;
}

void EnvFireworksStart(Environment* env, const wchar* const textures[4], const wchar* skyTexture,
                       const wchar* sound, uint32_t launchKind) {
  // A second start must not save the night settings over the originals.
  if (env->fireworks) return;
  EnvFireworks* show = EnvFireworksCreate(textures, sound, launchKind);
  env->fireworks = show;
  show->saved = env->base.data;
  // The copy needs references of its own, since two sky layer names are released from the base
  // below and must still be there for the restore.
  EnvAcquireStrings(&show->saved.s);
  EnvSettings& s = env->base.data.s;
  // Colours are stored blue, green, red, so this sun is mostly blue: red 0x76, green 0x7F, blue
  // 0xFF.
  const uint8_t ambient[3] = {0x76, 0x74, 0x69}, sun[3] = {0xFF, 0x7F, 0x76};
  std::memcpy(s.light.ambient, ambient, 3);
  s.light.ambientIntensity = 0.2f;
  std::memcpy(s.light.sun, sun, 3);
  s.light.sunIntensity = std::bit_cast<float>(0x3F65666Bu);
  s.sky[2] = 1.0f;
  s.sunSize = 0;
  std::memset(s.fogColor, 0, 3);
  s.bloom = 0.6f;
  for (int i = 1; i < 3; ++i) {
    EnvStrings().Release(s.skyLayer[i]);
    // Cleared so that the release in EnvFireworksStop does not give up the same name twice.
    s.skyLayer[i] = nullptr;
  }
  env->sky.signature = -2;
  EnvSkyRequestTexture(env, skyTexture);
}

void EnvFireworksStop(Environment* env) {
  if (EnvFireworks* show = EnvGetFireworks(env)) {
    EnvReleaseStrings(env->base.data.s);
    // The saved block brings its own name references, so ownership moves to the base with no
    // further acquire. This must come before the show is destroyed.
    env->base.data = show->saved;
    EnvFireworksDestroy(show);
    env->fireworks = nullptr;
  }
  env->sky.signature = -2;
}
