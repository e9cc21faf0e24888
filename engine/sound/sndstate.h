// The sound system's one global state: the current device, the options that
// choose it, the volumes and type fades, the quality preset, the listener and
// the clock. Everything here belongs to the interactive thread, except the
// fields the decode thread reads (the current device, the quality level, the
// preset's two counts it uses, the elapsed time and the 3-D mode): those are
// atomics, since the options dialog changes them while the decode thread runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/sound/snddevice.h"
#include "engine/sound/sound.h"
#include "platform/window/window.h"

// One row of the quality presets.
struct SndQualityPreset {
  uint32_t decodes;              // sample decodes in progress before a plain one-shot is skipped
  uint32_t envelopeStepMs;       // envelopes and type fades advance at most this often
  uint32_t commitSoftwareMs;     // listener commit interval with software 3-D
  uint32_t commitHardwareMs;     // ... with hardware 3-D
  uint32_t decodeStepsPerTurn;   // steps a decode task takes per turn of the decode thread
  float moveThreshold;           // squared length of a listener move that is ignored
  float turnThreshold;           // cosine of a listener turn that is ignored
  uint32_t voiceLimit;           // simultaneous plain sounds aimed at
};
constexpr unsigned SND_QUALITY_LEVELS = 5;
constexpr uint32_t SND_QUALITY_DEFAULT = 2;
inline constexpr SndQualityPreset SND_QUALITY_PRESETS[SND_QUALITY_LEVELS] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.9702957f, 28},  // turn threshold cos 14 degrees
    {8, 60, 150, 50, 6, 900.0f, 0.9743701f, 36},    // cos 13
    {10, 40, 100, 0, 8, 576.0f, 0.9781476f, 44},    // cos 12
    {12, 30, 50, 0, 10, 324.0f, 0.9816272f, 60},    // cos 11
    {14, 20, 25, 0, 12, 144.0f, 0.9848077f, 92},    // cos 10
};

// The fade of one sound type (the sixth holds the room-effect level).
struct SndTypeFade {
  float masterScale = 1.0f;
  float startValue = 1.0f;
  float target = 1.0f;
  uint32_t startMs = 0;
  uint32_t endMs = 0;
  int32_t level = 0;  // hundredths of a decibel
  uint32_t active = 0;
};
constexpr unsigned SND_TYPE_FADES = SND_NUM_TYPES + 1;
constexpr unsigned SND_FADE_ROOM_EFFECT = SND_NUM_TYPES;

// Device preferences.
enum : uint32_t {
  SND_DEVICE_AUTO = 0,
  SND_DEVICE_KIT = 1,
  SND_DEVICE_DSOUND = 2,
  SND_DEVICE_MUTE = 3,
  SND_DEVICE_NONE = 4,
};
// 3-D modes: hardware with enough hardware voices, hardware with fewer, software.
enum : uint32_t {
  SND_3D_HARDWARE = 0,
  SND_3D_HARDWARE_FEW = 1,
  SND_3D_SOFTWARE = 2,
};
// The volume 0.8, in hundredths of a decibel: every type's default.
constexpr int32_t SND_VOLUME_DEFAULT = -193;

struct SndState {
  // The device in use: the null device before SndInit, after SndShutdown and
  // whenever sound is off (null here stands for the null device, so the state
  // needs no dynamic initialisation). Changed only while the decode thread is
  // stopped.
  std::atomic<SndDevice*> device{nullptr};
  uint32_t devicePreference = SND_DEVICE_AUTO;
  HWindow window = nullptr;

  uint32_t hardware3d = 0;
  uint32_t optimizeStereo = 0;
  uint32_t eax = 0;
  uint32_t globalFocus = 0;
  uint32_t active = 1;  // the game window has the focus
  std::atomic<uint32_t> mode3d{SND_3D_SOFTWARE};

  // The quality level and a copy of its preset row; the decode thread reads
  // the level and the two counts it uses through the atomics.
  std::atomic<uint32_t> quality{SND_QUALITY_DEFAULT};
  SndQualityPreset preset = SND_QUALITY_PRESETS[SND_QUALITY_DEFAULT];
  std::atomic<uint32_t> presetDecodes{SND_QUALITY_PRESETS[SND_QUALITY_DEFAULT].decodes};
  std::atomic<uint32_t> presetDecodeSteps{
      SND_QUALITY_PRESETS[SND_QUALITY_DEFAULT].decodeStepsPerTurn};
  uint32_t voiceLimit = 32;
  float voiceHeadroom = 1.0f;

  int32_t volume[SND_NUM_TYPES] = {SND_VOLUME_DEFAULT, SND_VOLUME_DEFAULT, SND_VOLUME_DEFAULT,
                                   SND_VOLUME_DEFAULT, SND_VOLUME_DEFAULT};
  SndTypeFade fades[SND_TYPE_FADES];

  // The listener.
  float listenerPosition[3] = {0.0f, 0.0f, 0.0f};
  float listenerForward[3] = {0.0f, 1.0f, 0.0f};
  float maxDistanceScaleSq = 0.0f;
  float rangeSq = 0.0f;
  uint32_t changed3d = 0;
  uint32_t listenerSet = 0;
  uint32_t lastCommitMs = 0;

  // The clock: this update's time and its elapsed time (ms, at most 200),
  // filled by the update.
  uint32_t nowMs = 0;
  std::atomic<uint32_t> elapsedMs{0};
  uint32_t previousMs = 0;
  uint32_t lastFadeMs = 0;
};
extern constinit SndState g_snd;

// The device in use.
inline SndDevice* SndCurrentDevice() {
  SndDevice* device = g_snd.device.load(std::memory_order_acquire);
  return device ? device : SndNullDevice();
}
// Makes a device current (only while the decode thread is stopped).
void SndSetCurrentDevice(SndDevice* device);
// Copies a quality level's preset into the state (the level clamped to 0..4).
void SndApplyQuality(uint32_t level);

// A type fade starts from its current level towards value 0..1 over ms, and
// steps: the level follows the line in the volume domain (scaled by the
// master scale) and ends at the target, when the fade stops being active.
void SndTypeFadeStart(SndTypeFade* fade, float value, uint32_t ms);
void SndTypeFadeStep(SndTypeFade* fade);

// The sound system's millisecond clock: ExeTimeGetMs, unless a test installs
// a fake (null puts the real clock back).
using SndTimeSource = uint32_t (*)();
uint32_t SndTimeGetMs();
void SndSetTimeSource(SndTimeSource source);
// SndVolumeToDb computed with the logarithm itself (SndVolumeToDb gives its
// results from a table; tests compare the two).
int32_t SndVolumeToDbCall(float volume);
