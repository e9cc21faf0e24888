// No music plug-in until the music system brings one.
#include "engine/sound/musicplugin.h"

bool MusicPluginLoad() { return false; }
void MusicPluginUnload() {}
bool MusicPluginGetFormat(MusicPluginContext*, SndWaveFormat*) { return false; }
uint32_t MusicPluginGetData(MusicPluginContext*, void*, uint32_t) { return 0; }
void MusicPluginStop(MusicPluginContext*) {}
