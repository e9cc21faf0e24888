// The fuzz targets' frame environment for the controls that reach the UI
// shell: an empty content archive once per process, then a root frame per
// input; the shell's neighbours are its recording stand-ins
// (uigame_testfakes.h) and the wiki address is set once.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

namespace shellfuzz {
// Once per process.
void Start();
// A root frame for one input, and its end (every frame gone, ids released,
// the text buffers the input used handed back).
FrameId BeginInput();
void EndInput(FrameId root);
// The addresses the UI was asked to launch during the input.
unsigned LaunchCount();
const char* LastLaunch();
}  // namespace shellfuzz

// The mission client's district number (the stand-ins answer the rest).
extern int32_t g_districtNumber;
