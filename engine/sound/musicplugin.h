// The music plug-in's side of the decode thread: loading and unloading the
// optional plug-in, and the three calls a plug-in music stream makes on its
// context. The least form (musicplugin_least.cpp, in krz_sound_least) has no
// plug-in: loading fails, no context gives a format or data, stopping does
// nothing. The music system replaces it.
#pragma once

#include <cstdint>

#include "engine/sound/snddevice.h"

// One music stream of the plug-in (opaque).
struct MusicPluginContext;

// True when the plug-in was found and started.
bool MusicPluginLoad();
void MusicPluginUnload();
// The PCM format of the context's stream; false when it has none.
bool MusicPluginGetFormat(MusicPluginContext* context, SndWaveFormat* format);
// Up to bytes bytes of PCM into dest; the bytes written (0: no more for now).
uint32_t MusicPluginGetData(MusicPluginContext* context, void* dest, uint32_t bytes);
// Ends the context's stream.
void MusicPluginStop(MusicPluginContext* context);
