// The room effect and the occlusion. The room effect is the reverb of the
// listener's surroundings, blended from the presets of the loudest room
// sounds (sounds whose script raised its signal with a preset index). The
// source effect is each sound's reverb send and occlusion, from a line of
// sight through the current map (the map's calls installed with
// SndSetMapCalls, sound.h).
#pragma once

#include <cstdint>

#include "engine/sound/snddevice.h"
#include "engine/sound/sound.h"

class CSndSound;

// The bounds and the default of the two records.
extern const SndRoomEffect SND_ROOM_EFFECT_MIN;
extern const SndRoomEffect SND_ROOM_EFFECT_MAX;
extern const SndRoomEffect SND_ROOM_EFFECT_DEFAULT;
extern const SndSourceEffect SND_SOURCE_EFFECT_MIN;
extern const SndSourceEffect SND_SOURCE_EFFECT_MAX;
extern const SndSourceEffect SND_SOURCE_EFFECT_DEFAULT;

// Room sounds blended at most.
constexpr unsigned SND_ROOM_MAX_SOUNDS = 4;
// Line-of-sight checks per update beyond the first checks of new sounds.
constexpr uint32_t SND_OCCLUSION_CHECKS = 3;

// The room sound list gets the sound (a script raised its signal).
void SndRoomEffectAddSound(CSndSound* sound);
// A sound leaves the room sound list (it is destroyed).
void SndRoomEffectRemoveSound(CSndSound* sound);
// At each listener commit: the blend of the first four room sounds' presets,
// handed to the device when it changed and the room effect is on.
void SndRoomEffectUpdate();
// The room effect switched off (the default record with the room at -10000).
void SndRoomEffectOff();
// Frees the presets (shutdown).
void SndRoomEffectFree();
// The presets loaded, the current room effect, and one preset added (the
// profile loader and tests).
unsigned SndRoomEffectPresetCount();
const SndRoomEffect* SndRoomEffectPreset(unsigned index);
const SndRoomEffect* SndRoomEffectCurrent();
void SndRoomEffectAddPreset(const SndRoomEffect& preset);
// The blend of up to four presets with their weights (the update's work).
void SndRoomEffectBlend(const SndRoomEffect* const* presets, const float* weights, unsigned count,
                        SndRoomEffect* result);

// A sound's last conversions between its occlusion in hundredths of a decibel
// and its gain (a sound that reached its target converts the same values at
// every update), and the last step from its occlusion to the next: the step
// depends only on the inputs kept here, so the same inputs give the kept
// results without computing them again.
struct SndOcclusionMemo {
  int32_t db = 0;        // occlusion read ...
  float gain = 1.0f;     // ... as this gain
  float newGain = 1.0f;  // gain written ...
  int32_t newDb = 0;     // ... as this occlusion
  // The record was clamped whole once: from then on only the room, its high
  // frequencies and the occlusion change.
  bool clamped = false;
  // The last step's inputs (its results stay in the effect record, which
  // only the step writes).
  bool valid = false;
  bool first = false;
  bool eax = false;
  int32_t occlusionIn = 0;
  int32_t roomLevel = 0;
  int32_t floor = 0;
  float target = 0.0f;
  float step = 0.0f;
};

// What every sound of one pass of source effects shares: the time in seconds,
// the step a gain moves by, the occlusion floor, whether the room effect is on,
// the map's calls and whether line-of-sight checks may be made at all.
struct SndOcclusionPass {
  float now;
  float step;
  int32_t floor;
  bool eax;
  bool mayCheck;
  SndMapIsCreatedFn isCreated;
  SndMapQuerySightFn querySight;
};
void SndOcclusionPassBegin(SndOcclusionPass* pass);

// The default source-effect record.
void SndSourceEffectDefault(SndSourceEffect* effect);
// The sound's source effect from its position, the room level (its category's
// Effects) and its occlusion state (target gain, next check time in seconds).
void SndComputeOcclusion(const float* position, int32_t roomLevel, SndSourceEffect* effect,
                         float* occlusionTarget, float* nextCheck, SndOcclusionMemo* memo = nullptr);
// The same within a pass (the memo, when given, belongs to the effect record).
void SndComputeOcclusionStep(const SndOcclusionPass& pass, const float* position,
                             int32_t roomLevel, SndSourceEffect* effect, float* occlusionTarget,
                             float* nextCheck, SndOcclusionMemo* memo);
// SndComputeOcclusionStep, with the common case inline: no line-of-sight
// check due (or none possible) and the inputs of the memo's last step.
inline void SndComputeOcclusionIn(const SndOcclusionPass& pass, const float* position,
                                  int32_t roomLevel, SndSourceEffect* effect,
                                  float* occlusionTarget, float* nextCheck,
                                  SndOcclusionMemo* memo) {
  const bool due = pass.now > *nextCheck;
  if (memo->valid && !(due && pass.mayCheck) && memo->occlusionIn == effect->occlusion &&
      memo->roomLevel == roomLevel && memo->first == (*nextCheck == 0.0f) &&
      memo->target == (due ? 1.0f : *occlusionTarget) && memo->step == pass.step &&
      memo->floor == pass.floor && memo->eax == pass.eax) {
    if (due) *occlusionTarget = 1.0f;
    return;
  }
  SndComputeOcclusionStep(pass, position, roomLevel, effect, occlusionTarget, nextCheck, memo);
}
// Once per sound update before the sounds: the floor's fade advances and the
// check count restarts.
void SndOcclusionBeginUpdate();
// The room-effect level (the occlusion floor) fades to volume 0..1 over ms.
void SndOcclusionFloorStart(float volume, uint32_t ms);
// Checks made in this update (tests).
uint32_t SndOcclusionCheckCount();
