// The neighbours the cinematic client drives: the map, the agent view, sound,
// screen effects and the download layer. The client calls them through this
// table so that tests can record them (CinematicCliSetCallsForTest; null
// restores the real ones). Calls that need a current map are made only with
// one (the client checks MapIsCreated first).
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/sound/sound.h"

struct CinematicCalls {
  // the map
  bool (*mapIsCreated)();
  int32_t (*mapGetId)();
  float* (*mapGetRect)(float rect[4]);
  float (*mapGetTerrainAltitude)(float x, float y);
  void (*mapCinematicBegin)();
  void (*mapCinematicEnd)();
  void (*mapEnvFade)(uint32_t fromTag, uint32_t toTag, float seconds);
  uint32_t (*mapEnableTerrainUpdates)(bool enable);
  // the agent view
  void (*avCinematicBegin)();
  void (*avCinematicEnd)();
  bool (*avValidate)(uint32_t agent);
  void (*avGetAgentPos)(float out[3], uint32_t agent);
  float (*avGetAgentHeight)(uint32_t agent);
  void (*avSetAgentAlpha)(uint32_t agent, float opacity, uint32_t ms);
  void (*avCharAttachSound)(uint32_t agent, HSound sound);
  void (*avCharDetachSounds)(uint32_t agent);
  void (*avCharCinematicAction)(uint32_t agent, bool clear);
  void (*avCharAnimate)(uint32_t agent, uint32_t sequence, bool loop, uint32_t variant);
  void (*avCharStopAnimation)(uint32_t agent);
  void (*avModelPlaySequence)(uint32_t agent, uint32_t sequence, bool once);
  void (*avModelStopSequence)(uint32_t agent, uint32_t sequence);
  void (*avModelSetSequenceParam)(uint32_t agent, uint32_t sequence, float value);
  // sound
  HSound (*sndPlay)(const wchar* path, uint32_t flags);
  HSound (*sndPlay3d)(const wchar* path, uint32_t flags, const float* position, float range);
  void (*sndStop)(HSound sound, uint32_t fadeMs);
  void (*sndClose)(HSound sound);
  void (*sndSetSoundVolume)(HSound sound, float volume);
  float (*sndGetVolume)(unsigned type);
  void (*sndSetVolume)(unsigned type, float volume);
  void (*sndFadeType)(uint32_t type, float scale, uint32_t ms);
  int32_t (*sndSetParam)(uint32_t param, int32_t value);
  void (*sndRegisterFile)(SndCallback callback, uint32_t key, void* argument);
  void (*sndUnregisterFile)(uint32_t key);
  // screen effects
  void (*postProcEffectsFadeIn)(float seconds);
  void (*postProcEffectsFadeOut)(float seconds);
  void (*postProcSetStrength)(float strength);
  void (*postProcSetZoomBlend)(float strength, float zoom);
  void (*postProcSetColorFilter)(float strength, uint32_t colour, float amount);
  // downloads held back while a cinematic plays
  void (*downloadSuspend)(bool suspend);
};

const CinematicCalls& CinematicCli();
void CinematicCliSetCallsForTest(const CinematicCalls* calls);
