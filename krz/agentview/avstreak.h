// Streaks: fading ribbons drawn behind a moving part of a model (a weapon's
// swing, a flying projectile). The model marks the ribbon's two edges with two
// action points of STREAK_POINT_KEY; while a streak lives, segments are laid
// between the edge positions of successive frames and each fades out on its
// own. The module's list holds one reference of every streak; a caller may hold
// an HStreak handle besides. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct HandleRec;
using HStreak = HandleRec*;

constexpr uint32_t STREAK_CLASSES = 12;
// The action point key of the two edges.
constexpr uint32_t STREAK_POINT_KEY = 1568802404;
// Durations at or above this many seconds (or not finite) make no streak.
constexpr float STREAK_DURATION_LIMIT = 60.0f;

// Creation flags.
enum : uint32_t {
  STREAK_FLAG_LIST_ONLY = 0x1,  // no handle: the list alone owns the streak
};

// A streak of the class (< STREAK_CLASSES) on the model that lays its class's
// segments over the duration. None without a model, for a duration that is not
// above 0, at or above the limit or not finite (logged), or while the model
// lacks the two edge points or their pose; with STREAK_FLAG_LIST_ONLY none
// either way.
HStreak AvStreakCreate(uint32_t streakClass, HandleRec* model, float duration, uint32_t flags);
// Advances every streak by dt and appends the models of those still shown;
// finished streaks leave the list. True when any model was appended.
bool AvStreakRender(float dt, TArray<HandleRec*>* models);
// Drops the list's reference of every streak.
void AvStreakShutdown();

// Tests: the streaks in the list, and a streak's segment counts and the alpha
// of the newest segment's newer edge (-1 without segments).
unsigned AvStreakCount();
struct AvStreakState {
  uint32_t created;     // segments laid so far
  uint32_t slots;       // slots in the vertex buffer
  int32_t newestAlpha;  // -1 without a newest segment
  float age;
};
AvStreakState AvStreakGetState(HStreak streak);
// The graphics model (tests draw it) and the dynaset's vertex of a slot (0..5).
HandleRec* AvStreakGetModel(HStreak streak);
struct AvStreakVertex {
  float x, y, z;
  uint32_t color;  // ARGB; only the alpha is used
  float u, v;
};
AvStreakVertex AvStreakGetVertex(HStreak streak, uint32_t slot, uint32_t vertex);
