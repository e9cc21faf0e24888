// What the sounds and the sound scripts ask of the music system. Until the
// music system lands, the least form (sndapi_least.cpp in krz_sound_least)
// makes no music: MusicCreate gives null, nothing is active, the rest does
// nothing.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/sound/snddevice.h"

struct HandleRec;
using HMusic = HandleRec*;

// A music stream of the file with the play record; null when none is made.
HMusic MusicCreate(const wchar* path, const SndPlayInfo* info);
// True when the handle refers to a music stream.
bool MusicIsActive(HMusic music);
// The music's volume 0..1.
void MusicSetVolume(HMusic music, float volume);
// Every music but the current one destroyed, the current one stopped with its fade.
void MusicFadeAll();
// As MusicFadeAll with the fade (capped at 3500 ms).
void MusicStopAll(uint32_t fadeMs);
// Destroys every music stream at once.
void MusicDestroyAll();
// The three request values of a script's music.
void MusicSetScriptRequest(uint32_t a, uint32_t b, uint32_t c);
