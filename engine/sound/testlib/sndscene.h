// The scene of the sound update's benchmark (bench/sound_bench.cpp) and of its
// pin test (engine/sound/sndupdate_test.cpp), built by both from here so they
// cannot drift apart: live sounds of which 64 loop in 3-D in two categories,
// 64 loop in 2-D and the rest are long one-shots (every other one following a
// volume envelope); then two room effect presets with 8 room scripts; then
// line-of-sight checks against a map stand-in. The caller writes the files
// (a folder of its own) and owns the device and the clock. Test builds and
// the benchmark only, never Krz.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/sound/sound.h"

constexpr unsigned SND_SCENE_LOOPS_3D = 64;

// Writes one file of the scene and gives its path.
using SndSceneWriteFn = std::function<std::u16string(const std::string& name, const std::string& bytes)>;

struct SndScene {
  std::vector<HSound> sounds;  // every sound started, in order
  std::vector<HSound> loops;   // the looping 3-D ones
};

// Until every started sound's file is in: the files are read on the file
// layer's threads, so a loaded machine gets time (30 s at most), not a number
// of turns.
void SndSceneSettle();
// The mute device and the scene's distance scale and range.
void SndSceneUseMuteDevice();
// The sample and the category profile ("amb" holds 40 voices), then `live`
// sounds (the first SND_SCENE_LOOPS_3D looping in 3-D, odd ones in "amb"),
// each settled, then a voice pass. False when a sound did not start.
bool SndSceneAddSounds(unsigned live, const SndSceneWriteFn& write, SndScene* scene);
// Room effects "a" (-500) and "b" (-900) and 8 scripts that select them in
// turn and wait in a loop. False when the effects or a script did not load.
bool SndSceneAddRoomScripts(const SndSceneWriteFn& write, SndScene* scene);
// The map stand-in (every other line-of-sight query occluded half way along
// the line), EAX on and quality 4.
void SndSceneUseSightAndQuality();
// The stand-in's queries so far (a test may set it back to 0).
int& SndSceneSightQueries();
