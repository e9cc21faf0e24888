// Sound scripts: a sound file may be a chunk file of type 8 holding a small
// stack-machine program instead of a sample. The sample cache compiles it once
// into code (HSndScriptCode, "scod"); every sound that plays it runs its own
// context (HSndScriptContext, "sctx") from the script scheduler of the sound
// update. Scripts are downloaded: every index they carry stays inside its
// array, every loop ends within 499 instructions per run, and what they can
// grow is capped.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/random.h"
#include "base/rtl/types.h"

using HSndScriptCode = HandleRec*;
using HSndScriptContext = HandleRec*;
using HRiff = HandleRec*;

// The file's chunk type of a sound script; chunk 1 holds the strings (UTF-16,
// each ending in a zero), chunk 2 the code.
constexpr uint32_t SND_SCRIPT_RIFF_TYPE = 8;
constexpr uint32_t SND_SCRIPT_CHUNK_STRINGS = 1;
constexpr uint32_t SND_SCRIPT_CHUNK_CODE = 2;
constexpr uint32_t SND_SCRIPT_CODE_KEY = 0x73636F64;     // "scod"
constexpr uint32_t SND_SCRIPT_CONTEXT_KEY = 0x73637478;  // "sctx"
// Instructions one run executes at most.
constexpr unsigned SND_SCRIPT_MAX_STEPS = 499;
constexpr unsigned SND_SCRIPT_STACK = 32;
constexpr unsigned SND_SCRIPT_VARIABLES = 32;
constexpr unsigned SND_SCRIPT_OPCODES = 48;
// Local parameters of one context, and global parameters scripts may add.
constexpr unsigned SND_SCRIPT_MAX_LOCALS = 256;
constexpr unsigned SND_SCRIPT_MAX_GLOBALS = 4096;

// The compiled code of the open chunk file (strings and code copied), or null.
HSndScriptCode SndScriptCodeLoad(const wchar* path, HRiff riff);
// A context for a sound playing the code: its children take the sound's flags
// & 0x8001A000 with type 1, its position and range.
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const float* position, float range,
                                         uint32_t flags);
// Runs the script: the delay in ms until its next run, 0 when it has finished.
uint32_t SndScriptRun(HSndScriptContext context);
// Ends the script; the children stop with the fade, the music ends.
void SndScriptStop(HSndScriptContext context, uint32_t fadeMs);
// Children and music closed; the script starts again from its first
// instruction with cleared stack and variables.
void SndScriptReset(HSndScriptContext context);
// Every child's volume and the music's follow the sound's (0..1).
void SndScriptSetVolume(HSndScriptContext context, float volume);
// The children's template takes the position; every child moves.
void SndScriptSetPosition(HSndScriptContext context, const float* position);
// The first level among the children that is not 0.
float SndScriptGetLevel(HSndScriptContext context);
// True once after the script raised its room-effect signal.
bool SndScriptTakeSignal(HSndScriptContext context);
int32_t SndScriptGetSignalValue(HSndScriptContext context);
// A local parameter (opcodes 44 and 45).
void SndScriptSetParam(HSndScriptContext context, uint32_t key, uint32_t value);
// The sound system's generator the scripts draw from.
CRandom& SndScriptRandom();
// Instructions the latest run executed, and the most any run executed since
// the last reset (tests and fuzzing).
uint32_t SndScriptLastSteps();
uint32_t SndScriptMostSteps();
void SndScriptResetSteps();
