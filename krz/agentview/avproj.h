// Projectiles: arrows, spells and siege shots flying as a model on a
// ballistic arc from a start point to an end point in a given flight time,
// oriented along their path, optionally trailing a streak and sounding when
// they land. The arc is solved once at launch so that it clears the terrain
// between the two points. Records are pooled. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"

struct HandleRec;

enum : uint32_t {
  PROJECTILE_FLAG_BACKWARDS = 0x1,  // the model faces backwards along its path
};

struct Projectile {
  HandleRec* model = nullptr;
  Vec3 start = {0, 0, 0};
  Vec3 end = {0, 0, 0};
  float flightTime = 0;  // T
  Vec3 velocity = {0, 0, 0};  // horizontal vx, vy and the initial vertical vz
  uint32_t flags = 0;
  float elapsed = 0;
  float gravity = 0;  // g, units per second squared along +z (z points down)
  uint32_t streakClass = 0;  // 0 none
  TLink<Projectile> link;    // active or free list
};

// The default gravity and the arc's limits.
constexpr float PROJECTILE_GRAVITY = 720.0f;
constexpr float PROJECTILE_GRAVITY_MAX = 7200.0f;
constexpr float PROJECTILE_VZ_MAX = 5000.0f;

// A projectile of the model file from start to end over the flight time, or
// none: a flight time of 0 or not finite, a start or end not finite, a model
// file not preloaded, points closer than 12 or farther than 5000 units apart
// horizontally, no terrain between them, or no arc within the limits.
Projectile* ProjectileLaunch(uint32_t fileId, const Vec3& start, const Vec3& end, float flightTime,
                             uint32_t flags);
// The class (< 12) of the streak trailing the projectile; 0 none.
void ProjectileSetStreakClass(Projectile* projectile, uint32_t streakClass);
// Moves, orients and renders every projectile into models; those past their
// flight time land (with their landing sound when at most a second late).
bool ProjectilesUpdate(float dt, TArray<HandleRec*>* models);
// Closes every projectile's model and frees the records and the scratch.
void ProjectilesShutdown();
// The arc point at elapsed time t.
Vec3 ProjectileGetPosition(const Projectile* projectile, float t);

// Tests: the projectiles in flight, and the landing sound's call.
unsigned ProjectilesGetActiveCount();
using ProjectileSoundProc = HandleRec* (*)(HandleRec* model, uint32_t index, const Vec3& at,
                                           bool focus);
void ProjectileSetSoundForTest(ProjectileSoundProc play);
