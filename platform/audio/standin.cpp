// The stand-ins' shared start, names and manual mode.
#include "platform/audio/standin.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/rtl/log.h"

namespace {
std::atomic<bool> s_manual{false};
// Borrowed, not owned: it names the mixer of the latest manual-mode open, and AudioStandInClose
// clears it before that mixer is destroyed.
std::atomic<AudioMixer*> s_lastMixer{nullptr};
}  // namespace

void AudioStandInSetManual(bool manual) { s_manual.store(manual); }
bool AudioStandInIsManual() { return s_manual.load(); }
AudioMixer* AudioStandInMixer() { return s_lastMixer.load(); }

std::vector<int16_t> AudioStandInRender(uint32_t frames) {
  // The buffer starts zeroed, so with no manual mixer the caller gets full-length silence. 256
  // stereo frames make 512 samples.
  std::vector<int16_t> out(size_t(frames) * AUDIO_CHANNELS);
  if (AudioMixer* mixer = s_lastMixer.load()) AudioMixerRender(mixer, out.data(), frames);
  return out;
}

bool AudioStandInStart() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    LogMsgA(2, "Audio: SDL audio failed to start: %s", SDL_GetError());
    return false;
  }
  return true;
}

void AudioStandInStop() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

std::string AudioStandInDeviceName() {
  // A count of zero or below leads to the default name, as does a null or empty name.
  const char* name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
  return name && *name ? name : "Default Audio Device";
}

std::string AudioStandInDriverName() {
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver ? driver : "";
}

bool AudioStandInOpen(AudioStandInOutput* out, uint32_t periodFrames, uint32_t periods) {
  out->mixer = AudioMixerCreate();
  out->output = nullptr;
  if (s_manual.load()) {
    s_lastMixer.store(out->mixer);
    return true;
  }
  out->output = AudioOutputOpen(out->mixer, periodFrames, periods);
  // A failed open leaves both pointers null, so a later AudioStandInClose finds nothing to free.
  if (!out->output) {
    AudioMixerDestroy(out->mixer);
    out->mixer = nullptr;
    return false;
  }
  return true;
}

void AudioStandInClose(AudioStandInOutput* out) {
  if (out->output) AudioOutputClose(out->output);
  out->output = nullptr;
  if (out->mixer) {
    AudioMixer* expected = out->mixer;
    s_lastMixer.compare_exchange_strong(expected, nullptr);
    AudioMixerDestroy(out->mixer);
  }
  out->mixer = nullptr;
}

void AudioCopyName(char* dest, uint32_t size, const char* text) {
  if (!size) return;
  // One byte is kept for the terminator: size 8 takes at most 7 characters.
  size_t n = std::min<size_t>(std::strlen(text), size - 1);
  std::memcpy(dest, text, n);
  dest[n] = 0;
}
