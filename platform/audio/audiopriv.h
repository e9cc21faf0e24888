// The mixer's records, shared by the mixer and its output.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/os/exe/mem.h"
#include "platform/audio/audio.h"

struct AudioMixer {
  CritSect lock;  // guards the voices, the buffers' samples and the listener
  std::vector<AudioVoice*> voices;
  float listenerPosition[3] = {0.0f, 0.0f, 0.0f};
  float listenerForward[3] = {0.0f, 1.0f, 0.0f};
  float listenerUp[3] = {0.0f, 0.0f, -1.0f};
  AudioCaptureSink sink = nullptr;
  void* sinkContext = nullptr;
};

struct AudioBuffer {
  std::atomic<int32_t> refs{1};
  AudioMixer* mixer = nullptr;
  uint32_t channels = 0;
  uint32_t rate = 0;
  uint32_t bytes = 0;
  uint32_t frames = 0;
  int16_t* samples = nullptr;  // written only under the mixer's lock once created
};

struct AudioVoice {
  AudioMixer* mixer = nullptr;
  AudioBuffer* buffer = nullptr;
  bool playing = false;
  bool looping = false;
  uint64_t position = 0;  // frames, 32.32 fixed point
  uint32_t rate = 0;      // Hz
  int32_t volume = 0;     // hundredths of a decibel
  float gain = 1.0f;      // 10^(volume / 2000)
  float balanceLeft = 1.0f;
  float balanceRight = 1.0f;
  bool has3d = false;
  Audio3d settings3d{};
};
