// Sound scripts as the sample cache sees them: a chunk file of type 8 compiled
// once into code that each sound playing it runs. The least form
// (sndscript_least.cpp, in krz_sound_least) compiles nothing, until the
// script machine replaces it.
#pragma once

#include "base/rtl/types.h"

struct HandleRec;
using HSndScriptCode = HandleRec*;
using HSndScriptContext = HandleRec*;
using HRiff = HandleRec*;

// The file's chunk type of a sound script.
constexpr uint32_t SND_SCRIPT_RIFF_TYPE = 8;
// The compiled code of the open chunk file, or null.
HSndScriptCode SndScriptCodeLoad(const wchar* path, HRiff riff);
