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
// The music state and the second music parameter (a bit set scripts test).
constexpr uint32_t SND_PARAM_MUSIC_STATE = 0x4DD95B92;
constexpr uint32_t SND_PARAM_MUSIC_MAP = 0x9735747C;
void SndSetParam(uint32_t param, uint32_t value);
uint32_t SndGetParam(uint32_t param);
// The number of parameters set, and whether one is set (scripts stop adding
// new ones at a cap).
uint32_t SndGetParamCount();
bool SndHasParam(uint32_t param);
// Sets the music state (a) and the second music parameter (b).
void SndSetMusicState(uint32_t a, uint32_t b);
// Fades a sound type's master scale to scale 0..1 over ms.
void SndFadeType(uint32_t type, float scale, uint32_t ms);
// Calls the function registered under the key, if any.
void SndInvokeCallback(uint32_t key);
// Content files by file-id path.
void SndLoadCategories(const wchar* path);
void SndLoadRoomEffects(const wchar* path);
void SndInit(uint32_t flags);
void SndSetActive(uint32_t active);
// The active flag (the game window has the focus).
uint32_t SndGetActive();
void SndShutdown();

// Sounds. A handle (HSound, "asnd") is returned by SndPlay and SndPlay3d unless
// the flags hold SND_FLAG_NO_HANDLE (0x40), with or without a sound: a sound
// that was refused or has ended leaves its handle valid and empty. Closing the
// handle releases the sound: a looping or scripted one ends at once, a plain
// one-shot plays to its end. Every call taking an HSound asserts that it
// resolves ("handle"). Flags: sndimp.h. SndPlay, SndStop and
// SndSetSoundVolume sit with SndStopAll in sound_map.cpp, an object file that
// nothing else references, so that a test may link fakes of the map's calls.
struct HandleRec;
using HSound = HandleRec*;
// The 3-D listener: its position and unit view direction; and the sound
// system's per-frame update (after the listener is placed).
struct Vec3;
void SndSetListener(const Vec3& position, const Vec3& direction);
void SndUpdate();
// path: a sample or script file.
HSound SndPlay(const wchar* path, uint32_t flags);
// Fades the sound out over fadeMs (0: at once) and ends it; a script's
// children stop with the same fade.
void SndStop(HSound sound, uint32_t fadeMs);
// The sound's own volume 0..1 (a script's children and music follow).
void SndSetSoundVolume(HSound sound, float volume);
// Whether the handle still has a sound.
uint32_t SndIsActive(HSound sound);
// The signal level of a sound played with SND_FLAG_LEVEL (a script's: its
// first child's that is not 0); 0 without sound.
float SndGetLevel(HSound sound);
// The sound plays on without the handle.
void SndDetach(HSound sound);
// Starts a sound created with its script parameters set: the script of a
// sound runs first at the sound update after SndPlay, so this only checks the
// handle.
void SndStart(HSound sound);

// Sounds placed in the world. In an object file of their own (sound3d.cpp) so
// a test may link a fake of the three instead.
// position: 3 floats; rangeScale: the sound's range in world units (0: the
// listener's default range).
HSound SndPlay3d(const wchar* path, uint32_t flags, const float* position, float rangeScale);
// Sets a local parameter of the sound's script (kept until the script starts
// while its file is still being read; nothing for a sample).
void SndSetScriptParam(HSound sound, uint32_t key, uint32_t value);
// 1, or 0 when the handle has no sound.
uint32_t SndSetSoundPosition(HSound sound, const float* position);

// Sounds of the map. In an object file of its own (sound_map.cpp) so a test
// may link a fake.
// Fades every voiced sound out over fadeMs milliseconds and ends every sound.
void SndStopAll(uint32_t fadeMs);
