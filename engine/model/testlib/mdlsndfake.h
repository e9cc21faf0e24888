// A recording fake of the 3-D sound calls the model system makes (SndPlay3d,
// SndSetScriptParam, SndSetSoundPosition). A test or fuzz target that lists
// mdlsndfake.cpp among its sources gets these definitions instead of the sound
// system's. Every started sound is a real handle ("HSound") that the
// models close; the log keeps what each sound was given.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MdlFakeSound {
  std::u16string path;
  uint32_t flags = 0;
  std::array<float, 3> position = {};
  float range = 0;
  std::vector<std::array<uint32_t, 2>> params;  // SndSetScriptParam, in call order
  std::vector<std::array<float, 3>> moves;      // SndSetSoundPosition, in call order
  bool ended = false;                           // SndSetSoundPosition answers 0
  bool closed = false;                          // its handle was closed
};

// Every SndPlay3d since the last reset, in call order (also the calls that
// started nothing, see MdlSndFakeStarted).
std::vector<MdlFakeSound>& MdlSndFakeSounds();
// Forgets the log; sounds still open keep working but record nowhere.
void MdlSndFakeReset();
// While set, SndPlay3d logs the call and starts nothing (null).
void MdlSndFakeSetFailing(bool failing);
// Whether the logged call started a sound.
bool MdlSndFakeStarted(size_t index);
// The logged sound reports that it ended at its next SndSetSoundPosition.
void MdlSndFakeEnd(size_t index);
// Handles of started sounds that are still open.
size_t MdlSndFakeOpenCount();
