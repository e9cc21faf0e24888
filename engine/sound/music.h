// Music streams (HMusic, "amus"), started by the scripts' play-music command.
// At most one plays at a time: the music list's first entry is the current
// music, and a newer one stops it (with its fade) and takes its place once it
// has ended. A stream plays an MP3 file through a stream task, or, when the
// music plug-in is loaded and accepts the request, the plug-in's PCM. All on
// the interactive thread.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/sound/sndimp.h"

struct HandleRec;
using HMusic = HandleRec*;
constexpr uint32_t MUSIC_HANDLE_KEY = 0x616D7573;  // "amus"

// Music states.
enum : uint32_t {
  MUSIC_OPEN = 0,
  MUSIC_LOADING = 1,
  MUSIC_PLAYING = 2,
  MUSIC_STOPPING = 3,
  MUSIC_DONE = 4,
};
// The fade of a stopped music at its creation (ms) and MusicStopAll's cap.
constexpr uint32_t MUSIC_FADE_MS = 1000;
constexpr uint32_t MUSIC_MAX_FADE_MS = 3500;
// Queued streams kept behind the current one; beyond, the oldest queued one
// (which could never have played) is destroyed.
constexpr unsigned MUSIC_MAX_QUEUED = 16;

// A music stream of the file with the play record (the record's volume
// envelope is copied). While sound is off the handle refers to nothing.
HMusic MusicCreate(const wchar* path, const SndPlayRecord* info);
// True when the handle refers to a music stream.
bool MusicIsActive(HMusic music);
// The music's own volume 0..1.
void MusicSetVolume(HMusic music, float volume);
// A type's volume changed: for type 3 the current music's volume is set again.
void MusicOnTypeVolume(uint32_t type);
// Every music but the current one destroyed, the current one stopped with its fade.
void MusicFadeAll();
// As MusicFadeAll with the fade (capped at 3500 ms).
void MusicStopAll(uint32_t fadeMs);
// Destroys every music stream at once.
void MusicDestroyAll();
// The sound update's music step: the current music advances; a finished one is
// destroyed and the newest queued one becomes current.
void MusicUpdate();
// The second music parameter (SND_PARAM_MUSIC_MAP).
uint32_t MusicGetStateParam();
// The request's music state and map id (null: unchanged).
void MusicSetRequest(const uint32_t* state, const uint32_t* mapId);
// The three request values of a script's music.
void MusicSetScriptRequest(uint32_t a, uint32_t b, uint32_t c);
// The request record handed to the plug-in: {1, state, map id, a, b, c}.
void MusicGetRequest(uint32_t request[6]);

// Tests: the streams in the list, and the current one's state (MUSIC_DONE
// without one).
unsigned MusicCount();
uint32_t MusicCurrentState();
// The handle's stream's fade time (0 without one).
uint32_t MusicGetFadeMs(HMusic music);
// True when the handle's stream is the current music.
bool MusicIsCurrent(HMusic music);
