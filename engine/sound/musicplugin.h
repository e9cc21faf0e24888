// The music plug-in: an optional outside library whose folder the registry
// names ("MusicPath" under "Software\ArtistryMusic"). Loaded at decode
// start-up, unloaded at decode shutdown (artistry/musicplugin.cpp). A plug-in
// music's context is a number that grows by one per started music; the decode
// thread asks the current one for its format and data, so the context and
// the status are atomics.
#pragma once

#include <cstdint>

#include "engine/sound/snddevice.h"

// One music stream of the plug-in (opaque: the context number).
struct MusicPluginContext;

// Plug-in status.
enum : uint32_t {
  MUSIC_PLUGIN_NONE = 0,     // no folder configured
  MUSIC_PLUGIN_FAILED = 1,   // configured, not loaded or refused
  MUSIC_PLUGIN_LOADED = 2,
  MUSIC_PLUGIN_STARTED = 3,  // a plug-in music was started
};

// True when the plug-in was found and started.
bool MusicPluginLoad();
void MusicPluginUnload();
uint32_t MusicPluginGetStatus();
// A context for the request record (six values), or null when the plug-in
// declines or is not loaded.
MusicPluginContext* MusicPluginStart(const uint32_t request[6]);
// The PCM format of the context's stream; false when it has none.
bool MusicPluginGetFormat(MusicPluginContext* context, SndWaveFormat* format);
// Up to bytes bytes of PCM into dest; the bytes written (0: no more for now).
// Never more than asked for, whatever the plug-in answers.
uint32_t MusicPluginGetData(MusicPluginContext* context, void* dest, uint32_t bytes);
// The plug-in's volume offset (hundredths of a decibel); 0 for a stale context.
int32_t MusicPluginGetVolume(MusicPluginContext* context);
// Ends the context's stream (only the current context's).
void MusicPluginStop(MusicPluginContext* context);
