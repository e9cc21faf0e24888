// The decode thread "DsDecodeThread" and its tasks: whole MP3 samples decoded
// into one device buffer, MP3 and plug-in music streamed through device rings,
// and the fade-outs of stopped sounds. The interactive thread creates tasks,
// polls their results, sets end callbacks, closes their handles and reaps the
// finished ones; the decode thread runs them, each at its own interval.
//
// The data is downloaded content: a damaged file ends in "no sound", never in
// a hung thread or an assertion. Whole-file PCM is capped at 256 MiB.
#pragma once

#include <cstdint>

#include "base/rtl/file.h"
#include "engine/sound/musicplugin.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndfilter.h"

using HDecodeTask = HandleRec*;
using SndDecodeCallback = void (*)(void* data);

// Data above this many bytes streams (unless SndDecodeShouldStream says not).
constexpr uint32_t SND_DECODE_STREAM_BYTES = 0x40000;
// Whole-file PCM beyond this ends the task without a sound.
constexpr uint64_t SND_DECODE_MAX_PCM = 256ull << 20;
// One decode step's PCM window.
constexpr uint32_t SND_DECODE_STEP_BYTES = 4608;
// Intervals of the task kinds and of reaping, in ms.
constexpr uint32_t SND_FADE_INTERVAL_MS = 50;
constexpr uint32_t SND_SAMPLE_INTERVAL_MS = 1;
constexpr uint32_t SND_STREAM_INTERVAL_MS = 166;
constexpr uint32_t SND_REAP_INTERVAL_MS = 166;
// A stream ring holds this many MP3 frames.
constexpr uint32_t SND_STREAM_MP3_UNITS = 152;
// Bytes in front of a stream's play cursor that a refill never writes.
constexpr uint32_t SND_STREAM_GUARD_BYTES = 32;

// The AMP header: "AMP", then the samples to drop at the start and at the end
// (u32 little-endian each).
constexpr uint32_t SND_AMP_HEADER_BYTES = 11;
struct SndAmpHeader {
  uint32_t startCount;
  uint32_t endCount;
};
// True when the data holds a header: the pointer moves past it and the count
// drops by 11. Otherwise both counts are 0 and nothing moves.
bool SndParseAmpHeader(const uint8_t** srcPtr, uint32_t* srcBytes, SndAmpHeader* header);

// Builds the MP3 tables, loads the music plug-in and starts the thread. 1.
int SndDecodeStartup();
// Stops the thread and destroys every task (no end callback runs), then
// unloads the plug-in.
void SndDecodeShutdown();
// A whole-sample task, or a stream task when flags hold SND_FLAG_STREAMING.
// The task keeps a duplicate of file (when given) so the data stays locked,
// and one reference of filter (when given). Queued at once.
HDecodeTask SndDecodeCreate(HFile file, const void* fileDataPtr, uint32_t bytes, uint32_t flags,
                            SndFilter* filter);
// A plug-in stream over the context (flags SND_FLAG_STREAMING, no filter).
HDecodeTask SndDecodeCreatePluginStream(MusicPluginContext* context);
// False while the task runs. True when its result is known: sound (one
// reference for the caller, or null on failure), bytes and format. The handle
// is closed and set to null unless the task is a stream with a sound.
bool SndDecodeGetResult(HDecodeTask* task, SndDeviceSound** sound, uint32_t* bytes,
                        SndWaveFormat* wfx);
// The function runs with data when the task is destroyed while the thread
// runs; at once when the task is already gone. Setting it also ends a stream.
void SndDecodeSetCallback(HDecodeTask task, SndDecodeCallback callback, void* data);
// Fades the sound from startVolume to silence over fadeMs (0: silent at once),
// then releases it. Takes a reference of its own.
void SndDecodeFade(SndDeviceSound* sound, uint32_t fadeMs, int32_t startVolume);
// Whether data of bytes bytes played with flags streams.
bool SndDecodeShouldStream(const void* data, uint32_t bytes, uint32_t flags);
// Destroys finished tasks whose handle is closed or that have a callback; at
// most every 166 ms.
void SndDecodeReap();
// Sample decodes in progress (the "Cache Misses" statistic).
uint32_t SndDecodeGetDecodes();

// One pass over the pending tasks; the wait until the next (EVENT_INFINITE
// with nothing pending). The thread's own step; tests call it directly.
uint32_t SndDecodeRunTasks();
// Test seams: the plug-in calls a plug-in stream makes (null: the real ones).
struct SndPluginCalls {
  bool (*getFormat)(MusicPluginContext* context, SndWaveFormat* format);
  uint32_t (*getData)(MusicPluginContext* context, void* dest, uint32_t bytes);
  void (*stop)(MusicPluginContext* context);
};
void SndDecodeSetPluginCalls(const SndPluginCalls* calls);
// Tests that run the tasks by hand: end callbacks run as if the thread ran
// (SndDecodeShutdown clears it).
void SndDecodeSetManualRunning(bool running);
// The whole-file PCM cap (0: SND_DECODE_MAX_PCM).
void SndDecodeSetMaxPcm(uint64_t bytes);
// The MP3 frames the ring of a stream opened from now on holds (0:
// SND_STREAM_MP3_UNITS); a fuzz target keeps its rings small.
void SndDecodeSetStreamUnits(uint32_t units);
// True when the decode thread has ended within ms (or none was started).
bool SndDecodeThreadEnded(unsigned ms);
// Tasks on the pending and the finished list.
uint32_t SndDecodePendingCount();
uint32_t SndDecodeFinishedCount();
// The format a plug-in stream accepts: 16-bit PCM, 1 or 2 channels, 8000 to
// 48000 Hz, consistent block align and byte rate.
bool SndDecodeFormatAccepted(const SndWaveFormat* format);
