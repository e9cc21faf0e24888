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
// The music state, the second music parameter (a bit set scripts test) and
// the map id; the three are also handed to the music system.
constexpr uint32_t SND_PARAM_MUSIC_STATE = 0x4DD95B92;
constexpr uint32_t SND_PARAM_MUSIC_MAP = 0x9735747C;
constexpr uint32_t SND_PARAM_MAP_ID = 0x9F0460BA;
// Cleared by SndInit.
constexpr uint32_t SND_PARAM_INIT = 0x30001F5E;
// Parameters: {u32 key, i32 value}; a key never set reads 0. Setting stores
// at any time, before SndInit and after SndShutdown included, and returns the
// value.
int32_t SndSetParam(uint32_t param, int32_t value);
uint32_t SndGetParam(uint32_t param);
// The number of parameters set, and whether one is set (scripts stop adding
// new ones at a cap).
uint32_t SndGetParamCount();
bool SndHasParam(uint32_t param);
// Sets the music state (a) and the second music parameter (b).
void SndSetMusicState(uint32_t a, uint32_t b);
// Sets the map id parameter (the client travels to a map).
void SndSetMapId(uint32_t mapId);
// Fades a sound type's master scale to scale 0..1 over ms.
void SndFadeType(uint32_t type, float scale, uint32_t ms);
// Callbacks by key: SndInvokeCallback calls the function registered under the
// key with its argument, if any (the function may unregister itself).
using SndCallback = void (*)(void* argument);
void SndRegisterFile(SndCallback callback, uint32_t key, void* argument);
void SndUnregisterFile(uint32_t key);
void SndInvokeCallback(uint32_t key);
// Content files by file-id path. SndLoadRoomEffects returns 1 when presets
// are loaded (those of an earlier call count).
void SndLoadCategories(const wchar* path);
uint32_t SndLoadRoomEffects(const wchar* path);
// Starts sound on the preferred device (seed: the scripts' random generator,
// 0 takes one from the context's generator). A device that fails leaves sound
// off for good; every call keeps working on the null device.
void SndInit(uint32_t seed);
// Re-opens the device with the current options (scripts are kept).
void SndReinit();
void SndShutdown();
// The per-frame step on the game's thread; the time of this update (ms).
uint32_t SndUpdate();
// The game window has the focus (1) or not (0).
void SndSetActive(uint32_t active);
uint32_t SndGetActive();
// Options of the options dialog.
void SndSetGlobalFocus(uint32_t flag);
uint32_t SndGetGlobalFocus();
void SndSetHardware3d(uint32_t flag);
uint32_t SndGetHardware3d();
void SndSetOptimizeStereo(uint32_t flag);
uint32_t SndGetOptimizeStereo();
void SndSetEax(uint32_t flag);
uint32_t SndGetEax();
// The quality level 0..4 (clamped).
void SndSetQuality(int32_t level);
uint32_t SndGetQuality();
// Every option back to its default (volumes 0.8).
void SndResetOptions();
// A type's volume 0..1 (clamped).
void SndSetVolume(unsigned type, float volume);
// The master scale of the five types, 0..1 (clamped).
void SndSetMasterVolume(float volume);
// The current device's speaker configuration, whether it has the room effect
// and whether it has more than 15 3-D hardware voices.
int SndDeviceGetSpeakerConfig();
uint32_t SndDeviceHasEax();
uint32_t SndDeviceHasHardware3d();
// The music plug-in's status: 0 none configured, 1 configured but not
// loaded, 2 loaded, 3 a plug-in music was started.
uint32_t SndGetPluginStatus();
// Statistics: 0 live sounds not streaming, 1 streaming sounds, 2 scripts
// scheduled, 3 bytes of the sample cache, 4 sample decodes; 0 beyond.
uint32_t SndGetStat(uint32_t index);
// Whether sound is off (the null device is current).
bool SndIsOff();

// The listener: rolloff 0..10, the minimum- and maximum-distance scales and
// the default range in world units.
void SndSetListenerParams(float rolloff, float minScale, float maxScale, float range);
// The listener's position and facing (3 floats each); small moves and turns
// below the quality preset's thresholds are ignored.
void SndSetListener(const float* position, const float* direction);

// The map's calls the occlusion makes, installed by the client's start (the
// map links the sound library, not the other way round). Without them there
// is no map.
using SndMapIsCreatedFn = bool (*)();
// Non-zero when the segment a..b is blocked; *hit receives the nearest hit as
// a fraction of the segment.
using SndMapQuerySightFn = bool (*)(const float* a, const float* b, uint32_t flags, float* hit,
                                    float radius);
void SndSetMapCalls(SndMapIsCreatedFn isCreated, SndMapQuerySightFn querySight);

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
