// The sound system's services used by the client's start and shutdown.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "platform/window/window.h"

// Sound types, each with a volume of its own: 0 background and ambience,
// 1 effects, 2 user interface, 3 music, 4 dialogue.
constexpr unsigned SND_NUM_TYPES = 5;
// Volumes cross the interface as floats 0..1 and are held as signed hundredths
// of a decibel (0 full, -10000 silent).
constexpr float SND_MIN_VOLUME = 0.0f;
constexpr float SND_MAX_VOLUME = 1.0f;
constexpr int32_t SND_VOLUME_SILENT = -10000;
// A volume 0..1 in hundredths of a decibel: below 0.01 silent (-10000), else
// 2000 x log10(v) truncated toward zero. A volume outside 0..1 is fatal.
int32_t SndVolumeToDb(float volume);
// Hundredths of a decibel as a volume: 10 to the power db / 2000.
float SndDbToVolume(int32_t db);
// The volume 0..1 of a sound type (fatal for a type of 5 or more).
float SndGetVolume(unsigned type);
// The window the sound device binds to (read by the device's Init).
void SndSetWindow(HWindow window);

// Device types: 0 automatic, 1 the low-latency device, 2 the mixing device,
// 3 muted, 4 none.
void SndSetDeviceType(uint32_t type);
uint32_t SndGetDeviceType();
// Sound parameters set by the command line: the output through the
// multimedia interface with large buffers ("sndwinmm"), the low-latency output
// ("sndasio") and small mixing buffers ("sndfastbuf").
constexpr uint32_t SND_PARAM_WINMM = 0x30311CD0;
constexpr uint32_t SND_PARAM_ASIO = 0x30027BEA;
constexpr uint32_t SND_PARAM_FAST_BUFFER = 0x636FFF0F;
void SndSetParam(uint32_t param, uint32_t value);
uint32_t SndGetParam(uint32_t param);
// Content files by file-id path.
void SndLoadCategories(const wchar* path);
void SndLoadRoomEffects(const wchar* path);
void SndInit(uint32_t flags);
void SndSetActive(uint32_t active);
uint32_t SndIsActive();
void SndShutdown();

// Sounds placed in the world. The least form plays nothing: SndPlay3d gives
// no sound (null), SndSetScriptParam does nothing and SndSetSoundPosition
// answers 0. They live in their own object file so a test may link a fake of
// the three instead.
struct HandleRec;
using HSound = HandleRec*;
// path: a sample or script file; position: 3 floats; rangeScale scales the
// sound's audible distances.
HSound SndPlay3d(const wchar* path, uint32_t flags, const float* position, float rangeScale);
// Sets a local parameter of the sound's script (nothing when it runs none).
void SndSetScriptParam(HSound sound, uint32_t key, uint32_t value);
// 1, or 0 when the handle has no sound.
uint32_t SndSetSoundPosition(HSound sound, const float* position);

// Sounds of the map. The least form stops nothing (nothing plays); it lives in
// an object file of its own (sound_map_least.cpp) so a test may link a fake.
// Stops every playing sound, fading it out over fadeMs milliseconds.
void SndStopAll(uint32_t fadeMs);
// Starts a sample or script file with the play flags; null when the sound
// cannot be started (the least form starts none).
HSound SndPlay(const wchar* path, uint32_t flags);
// Stops the sound, fading it out over fadeMs milliseconds (nothing without a
// sound); the handle stays open.
void SndStop(HSound sound, uint32_t fadeMs);
// The sound's own volume, 0..1 (a volume outside is fatal).
void SndSetSoundVolume(HSound sound, float volume);
