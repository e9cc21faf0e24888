// The mixer's output over SDL2 audio: a thread of our own renders periods and
// queues them (SDL_QueueAudio); SDL's own audio thread pulls from the queue, so
// a slow render shows as an underrun, never as our lock held in SDL's thread.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

#include "base/os/event.h"
#include "base/os/exe/mem.h"
#include "base/os/thread.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "platform/audio/audio.h"
#include "platform/audio/audiopriv.h"

struct AudioOutput {
  AudioMixer* mixer = nullptr;
  SDL_AudioDeviceID device = 0;
  uint32_t periodFrames = 0;
  uint32_t targetBytes = 0;
  unsigned waitMs = 1;
  int16_t* period = nullptr;  // the render thread's block
  ThreadHandle* thread = nullptr;
  Event wake{Event::AUTO_RESET};
  std::atomic<bool> stop{false};
  std::string deviceName;
  std::string driverName;
};

namespace {

constexpr uint32_t kFrameBytes = AUDIO_CHANNELS * sizeof(int16_t);
constexpr uint32_t kMaxPeriodFrames = 65536;
constexpr uint32_t kMaxPeriods = 64;

uint32_t OutputThread(uintptr_t argument) {
  auto* out = reinterpret_cast<AudioOutput*>(argument);
  const uint32_t periodBytes = out->periodFrames * kFrameBytes;
  while (!out->stop.load(std::memory_order_acquire)) {
    if (SDL_GetQueuedAudioSize(out->device) >= out->targetBytes) {
      out->wake.Wait(out->waitMs);
      continue;
    }
    AudioMixerRender(out->mixer, out->period, out->periodFrames);  // the lock is released here
    if (SDL_QueueAudio(out->device, out->period, periodBytes) != 0) {
      LOG_MSG_ONCE_A(2, "Audio output: queueing failed: %s", SDL_GetError());
      out->wake.Wait(out->waitMs);
    }
  }
  return 0;
}

}  // namespace

AudioOutput* AudioOutputOpen(AudioMixer* mixer, uint32_t periodFrames, uint32_t periods) {
  ASSERT(mixer);
  periodFrames = std::clamp<uint32_t>(periodFrames, 64, kMaxPeriodFrames);
  periods = std::clamp<uint32_t>(periods, 1, kMaxPeriods);
  // A start of our own: SDL counts the starts of each subsystem, and the window
  // layer gives back only its own video share.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    LogMsgA(2, "Audio output: SDL audio failed to start: %s", SDL_GetError());
    return nullptr;
  }
  SDL_AudioSpec want{};
  want.freq = int(AUDIO_RATE);
  want.format = AUDIO_S16SYS;
  want.channels = uint8_t(AUDIO_CHANNELS);
  want.samples = uint16_t(std::min<uint32_t>(periodFrames, 32768));
  want.callback = nullptr;  // queued: SDL converts to what the hardware takes
  SDL_AudioSpec have{};
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device) {
    LogMsgA(2, "Audio output: no audio device: %s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  auto* out = new (ALLOC(sizeof(AudioOutput))) AudioOutput;
  out->mixer = mixer;
  out->device = device;
  out->periodFrames = periodFrames;
  out->targetBytes = periodFrames * periods * kFrameBytes;
  out->waitMs = std::max<unsigned>(1, periodFrames * 1000 / AUDIO_RATE / 2);
  out->period = static_cast<int16_t*>(ALLOCZERO(size_t(periodFrames) * kFrameBytes));
  const char* name = SDL_GetAudioDeviceName(0, 0);
  out->deviceName = name ? name : "";
  const char* driver = SDL_GetCurrentAudioDriver();
  out->driverName = driver ? driver : "";
  SDL_PauseAudioDevice(device, 0);
  out->thread = ThreadCreate(OutputThread, reinterpret_cast<uintptr_t>(out), u"AudioOutput");
  return out;
}

void AudioOutputClose(AudioOutput* out) {
  if (!out) return;
  out->stop.store(true, std::memory_order_release);
  out->wake.Set();
  ThreadWaitClose(out->thread);
  SDL_CloseAudioDevice(out->device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  FREE(out->period);
  out->~AudioOutput();
  FREE(out);
}

const char* AudioOutputDeviceName(const AudioOutput* out) { return out->deviceName.c_str(); }
const char* AudioOutputDriverName(const AudioOutput* out) { return out->driverName.c_str(); }
