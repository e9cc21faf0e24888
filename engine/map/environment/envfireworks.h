// The fireworks show a server message can start: sky flashes, rockets that
// burst into rings and balls, drawn as camera-facing quads in four particle
// rows of one model; the newest burst lights the world. Draws come from the
// thread's generators (RandomCrt and RandomFloat), so a seeded show repeats.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "base/rtl/types.h"

struct Environment;
struct HandleRec;
struct EnvFireworks;

struct EnvFireworkParticle {
  Vec3 position, velocity, acceleration;
  float age, lifetime;
  float startSize, endSize;
  uint32_t color;
  uint32_t light;
  float fadeIn, hold;
};
static_assert(sizeof(EnvFireworkParticle) == 17 * 4);

constexpr uint32_t ENV_FIREWORK_ROWS = 4;
constexpr uint32_t ENV_FIREWORK_MAX_LAUNCHERS = 19;

// textures: four particle texture names; sound may be null.
EnvFireworks* EnvFireworksCreate(const wchar* const textures[4], const wchar* sound,
                                 uint32_t launchKind);
void EnvFireworksDestroy(EnvFireworks* show);
void EnvFireworksStep(EnvFireworks* show, float seconds, const Vec3& viewDir);

Vec3 EnvRandomDirection();
Vec3 EnvFireworksLaunchPoint();
// The corner alpha of a particle of colour alpha `alpha` at age and lifetime.
uint32_t EnvFireworksFadeAlpha(const EnvFireworkParticle& p);

// Tests.
struct EnvFireworksInfo {
  uint32_t launchers;      // this show's live launchers
  uint32_t rows[ENV_FIREWORK_ROWS];
  bool lightInUse;
  HandleRec* sound;
  HandleRec* model;
  HandleRec* light;
};
EnvFireworksInfo EnvFireworksGetInfo(const EnvFireworks* show);
const EnvFireworkParticle* EnvFireworksRow(const EnvFireworks* show, uint32_t row,
                                           uint32_t* count);
uint32_t EnvFireworksLiveLaunchers();
// Adds a launcher of kind 0 flash, 1 ring rocket, 2 ball rocket as a launch
// would; false when it was destroyed at once (too many live).
bool EnvFireworksLaunch(EnvFireworks* show, uint32_t kind);
// The show the environment runs, or null.
EnvFireworks* EnvGetFireworks(const Environment* environment);
