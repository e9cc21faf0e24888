// The software mixer: buffers, voices, the listener and the render.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "platform/audio/audio.h"
#include "platform/audio/audiopriv.h"

static_assert(std::endian::native == std::endian::little,
              "buffers keep little-endian PCM as native 16-bit samples");

namespace {

constexpr uint32_t kMaxRate = AUDIO_RATE * 100;  // the fastest a voice may read its buffer
constexpr uint32_t kChunkFrames = 1024;           // frames mixed per pass over the voices
constexpr uint64_t kUnitStep = uint64_t(1) << 32;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The balance law shared by pans and 3-D sources.
void Balance(float p, float* left, float* right) {
  *left = std::min(1.0f, 1.0f - p);
  *right = std::min(1.0f, 1.0f + p);
}

// 1.0 becomes 65536 and 0.5 becomes 32768. The clamp matters to Scale: a 16-bit sample times at
// most 65536, plus the rounding term, still fits 32 bits.
int32_t Q16(float gain) { return int32_t(Clamp01(gain) * 65536.0f + 0.5f); }

// s x gain (Q16), rounded to nearest.
inline int32_t Scale(int32_t s, int32_t gain) { return (s * gain + 0x8000) >> 16; }

}  // namespace

// --- the mixer

AudioMixer* AudioMixerCreate() { return new (ALLOC(sizeof(AudioMixer))) AudioMixer; }

void AudioMixerDestroy(AudioMixer* mixer) {
  if (!mixer) return;
  std::vector<AudioVoice*> voices;
  {
    // The list is taken out under the lock and the voices are freed after it is released. Each
    // gives back its buffer reference, and its handle is dead afterwards.
    CritSectLock hold(&mixer->lock);
    voices.swap(mixer->voices);
  }
  for (AudioVoice* v : voices) {
    AudioBufferRelease(v->buffer);
    v->~AudioVoice();
    FREE(v);
  }
  mixer->~AudioMixer();
  FREE(mixer);
}

// Function and context change together under the lock, and a render copies both under it, so they
// match. A render that has copied the old pair may still call it after this returns.
void AudioMixerSetCaptureSink(AudioMixer* mixer, AudioCaptureSink sink, void* context) {
  CritSectLock hold(&mixer->lock);
  mixer->sink = sink;
  mixer->sinkContext = context;
}

void AudioMixerSetListener(AudioMixer* mixer, const float* position, const float* forward,
                           const float* up) {
  CritSectLock hold(&mixer->lock);
  if (position) memcpy(mixer->listenerPosition, position, sizeof(mixer->listenerPosition));
  if (forward) memcpy(mixer->listenerForward, forward, sizeof(mixer->listenerForward));
  if (up) memcpy(mixer->listenerUp, up, sizeof(mixer->listenerUp));
}

// With distances 1 to 10 and rolloff 1, a source at 4 gets 1 / (1 + 3) = 0.25; at 50 it gets 0
// when muted, else the 0.1 of distance 10.
float Audio3dGain(float distance, float minDistance, float maxDistance, float rolloff,
                  bool muteBeyondMax) {
  if (!(distance > minDistance)) return 1.0f;  // NaN too
  if (distance > maxDistance) {
    if (muteBeyondMax) return 0.0f;
    // Keeps a maximum below the minimum from making the difference negative: minimum 5 and maximum
    // 2 use 5, which gives gain 1.
    distance = std::max(maxDistance, minDistance);
  }
  float denominator = minDistance + rolloff * (distance - minDistance);
  // Reached, for one, when minimum and rolloff are both 0, where the division would be 0 / 0.
  if (!(denominator > 0.0f)) return minDistance > 0.0f ? 1.0f : 0.0f;
  return Clamp01(minDistance / denominator);
}

namespace {

// The voice's left and right gains in Q16 for this render (under the lock).
void VoiceGains(const AudioMixer* mixer, const AudioVoice* v, int32_t* left, int32_t* right) {
  float l = v->gain * v->balanceLeft;
  float r = v->gain * v->balanceRight;
  if (v->has3d) {
    const Audio3d& s = v->settings3d;
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = s.position[i] - mixer->listenerPosition[i];
    float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float gain = Audio3dGain(distance, s.minDistance, s.maxDistance, s.rolloff, s.muteBeyondMax);
    // Up (0, 0, -1) and forward (0, 1, 0) give right = (1, 0, 0), so a source 3 units along x from
    // the listener has p = 1: left silent, right at the full distance gain.
    const float* u = mixer->listenerUp;
    const float* f = mixer->listenerForward;
    // The listener's right: up x forward.
    float rightAxis[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2],
                          u[0] * f[1] - u[1] * f[0]};
    float p = 0.0f;
    if (distance > 0.0f && std::isfinite(distance))
      p = (d[0] * rightAxis[0] + d[1] * rightAxis[1] + d[2] * rightAxis[2]) / distance;
    if (!std::isfinite(p)) p = 0.0f;
    p = std::clamp(p, -1.0f, 1.0f);
    float bl, br;
    Balance(p, &bl, &br);
    l *= gain * bl;
    r *= gain * br;
  }
  *left = Q16(l);
  *right = Q16(r);
}

// Mixes up to count output frames of one voice into acc (stereo int32) from
// output frame 0; returns when the voice stops or the frames are done.
void MixVoice(AudioVoice* v, int32_t* acc, uint32_t count, int32_t gl, int32_t gr) {
  const AudioBuffer* b = v->buffer;
  const uint32_t frames = b->frames;
  const int16_t* src = b->samples;
  const bool stereo = b->channels == 2;
  const uint64_t end = uint64_t(frames) << 32;
  // Stopped even when looping: with no frames the wrap would divide by zero and frames - 1 would
  // wrap around.
  if (!frames) {
    v->playing = false;
    v->position = 0;
    return;
  }
  // Source frames per output frame in 32.32: a rate of 22050 gives 0x80000000, half a frame. The
  // lowest rate, 1, still gives 97391, so the division by step below never sees zero.
  const uint64_t step = (uint64_t(v->rate) << 32) / AUDIO_RATE;
  uint64_t pos = v->position;
  uint32_t done = 0;
  while (done < count) {
    if (pos >= end) {
      // The position is pinned to the end however far the step overshot. A voice that gets there
      // on the block's last frame counts as playing until the next pass comes here.
      if (!v->looping) {
        v->playing = false;
        pos = end;
        break;
      }
      // The modulo keeps the overshoot, so the loop stays in phase: 100.5 in a buffer of 100
      // frames goes on at 0.5.
      pos %= end;
    }
    // After a rate change the position can have a fraction even at unit rate; it then has to take
    // the interpolating path.
    if (step == kUnitStep && !(pos & 0xFFFFFFFF)) {
      // Unit rate on a whole frame: the samples as they stand.
      uint32_t i = uint32_t(pos >> 32);
      uint32_t run = std::min(count - done, frames - i);
      int32_t* a = acc + 2 * size_t(done);
      if (stereo) {
        const int16_t* s = src + 2 * size_t(i);
        for (uint32_t k = 0; k < run; ++k) {
          a[2 * k] += Scale(s[2 * k], gl);
          a[2 * k + 1] += Scale(s[2 * k + 1], gr);
        }
      } else {
        const int16_t* s = src + i;
        for (uint32_t k = 0; k < run; ++k) {
          a[2 * k] += Scale(s[k], gl);
          a[2 * k + 1] += Scale(s[k], gr);
        }
      }
      done += run;
      pos += uint64_t(run) << 32;
      continue;
    }
    // Frames whose next neighbour lies inside the buffer: no wrap to check.
    uint64_t safeEnd = uint64_t(frames - 1) << 32;
    uint32_t run = 0;
    if (pos < safeEnd) {
      // Rounded up, since every start below safeEnd counts: 4 frames at step 0.5 from 0 give 3 /
      // 0.5 = 6 outputs, at 0 to 2.5.
      uint64_t n = (safeEnd - pos + step - 1) / step;
      run = uint32_t(std::min<uint64_t>(n, count - done));
    }
    int32_t* a = acc + 2 * size_t(done);
    if (stereo) {
      for (uint32_t k = 0; k < run; ++k, pos += step) {
        size_t i = size_t(pos >> 32);
        // Fifteen bits of fraction, because the largest difference of two samples, 65535, times
        // 32767 still fits a signed 32-bit integer.
        int32_t frac = int32_t((pos >> 17) & 0x7FFF);
        int32_t l0 = src[2 * i], r0 = src[2 * i + 1];
        int32_t l = l0 + (((src[2 * i + 2] - l0) * frac) >> 15);
        int32_t r = r0 + (((src[2 * i + 3] - r0) * frac) >> 15);
        a[2 * k] += Scale(l, gl);
        a[2 * k + 1] += Scale(r, gr);
      }
    } else {
      for (uint32_t k = 0; k < run; ++k, pos += step) {
        size_t i = size_t(pos >> 32);
        int32_t frac = int32_t((pos >> 17) & 0x7FFF);
        int32_t s0 = src[i];
        int32_t s = s0 + (((src[i + 1] - s0) * frac) >> 15);
        a[2 * k] += Scale(s, gl);
        a[2 * k + 1] += Scale(s, gr);
      }
    }
    done += run;
    if (done >= count || run) continue;
    // One frame on the last sample: its neighbour is frame 0 when looping, else
    // the last sample held.
    if (pos >= end) continue;
    size_t i = size_t(pos >> 32);
    size_t next = i + 1 < frames ? i + 1 : (v->looping ? 0 : i);
    int32_t frac = int32_t((pos >> 17) & 0x7FFF);
    int32_t l0 = stereo ? src[2 * i] : src[i];
    int32_t l1 = stereo ? src[2 * next] : src[next];
    int32_t r0 = stereo ? src[2 * i + 1] : l0;
    int32_t r1 = stereo ? src[2 * next + 1] : l1;
    a = acc + 2 * size_t(done);
    a[0] += Scale(l0 + (((l1 - l0) * frac) >> 15), gl);
    a[1] += Scale(r0 + (((r1 - r0) * frac) >> 15), gr);
    ++done;
    pos += step;
  }
  // The fraction is kept, so the next chunk or render goes on exactly where this one stopped.
  v->position = pos;
}

}  // namespace

void AudioMixerRender(AudioMixer* mixer, int16_t* out, uint32_t frames) {
  ASSERT(mixer && (out || !frames));
  AudioCaptureSink sink;
  void* sinkContext;
  {
    CritSectLock hold(&mixer->lock);
    int32_t acc[2 * kChunkFrames];
    for (uint32_t at = 0; at < frames; at += kChunkFrames) {
      uint32_t n = std::min(kChunkFrames, frames - at);
      memset(acc, 0, 2 * size_t(n) * sizeof(int32_t));
      for (AudioVoice* v : mixer->voices) {
        if (!v->playing) continue;
        int32_t gl, gr;
        VoiceGains(mixer, v, &gl, &gr);
        MixVoice(v, acc, n, gl, gr);
      }
      int16_t* o = out + 2 * size_t(at);
      // Saturated only after all voices are added: 30000 + 20000 becomes 32767, but with a third
      // voice at -25000 the sum of 25000 is kept exactly.
      for (uint32_t k = 0; k < 2 * n; ++k)
        o[k] = int16_t(std::clamp<int32_t>(acc[k], INT16_MIN, INT16_MAX));
    }
    sink = mixer->sink;
    sinkContext = mixer->sinkContext;
  }
  // Outside the lock, so the sink may call the mixer itself.
  if (sink) sink(sinkContext, out, frames);
}

// --- buffers

AudioBuffer* AudioBufferCreate(AudioMixer* mixer, uint32_t channels, uint32_t rate,
                               uint32_t bytes, const void* data) {
  ASSERT(mixer);
  if ((channels != 1 && channels != 2) || !rate || bytes > MAX_ALLOC - 2) return nullptr;
  auto* b = new (ALLOC(sizeof(AudioBuffer))) AudioBuffer;
  b->mixer = mixer;
  b->channels = channels;
  b->rate = rate;
  b->bytes = bytes;
  // Bytes of a partial frame are stored but not played: 7 bytes of stereo give 1 frame in 8 bytes
  // of storage.
  b->frames = bytes / (2 * channels);
  // Whole samples, so an odd byte count still has room for its last byte.
  size_t storage = (size_t(bytes) + 1) / 2 * sizeof(int16_t);
  b->samples = static_cast<int16_t*>(ALLOCZERO(storage ? storage : sizeof(int16_t)));
  if (data) memcpy(b->samples, data, bytes);  // before any voice can see it
  return b;
}

void AudioBufferAddRef(AudioBuffer* buffer) { buffer->refs.fetch_add(1); }

void AudioBufferRelease(AudioBuffer* buffer) {
  if (!buffer) return;
  // The old value decides: only the caller that took the count from 1 to 0 frees. A voice holds a
  // reference, so its buffer cannot go away during a render.
  int32_t previous = buffer->refs.fetch_sub(1);
  ASSERT(previous > 0);
  if (previous != 1) return;
  FREE(buffer->samples);
  buffer->~AudioBuffer();
  FREE(buffer);
}

uint32_t AudioBufferBytes(const AudioBuffer* buffer) { return buffer->bytes; }
uint32_t AudioBufferChannels(const AudioBuffer* buffer) { return buffer->channels; }
uint32_t AudioBufferRate(const AudioBuffer* buffer) { return buffer->rate; }

bool AudioMixerWrite(AudioBuffer* buffer, uint32_t offset, uint32_t bytes, const void* data) {
  ASSERT(buffer);
  // Summed in 64 bits: in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and could pass.
  if (uint64_t(offset) + bytes > buffer->bytes) return false;
  if (!bytes) return true;
  ASSERT(data);
  CritSectLock hold(&buffer->mixer->lock);
  memcpy(reinterpret_cast<uint8_t*>(buffer->samples) + offset, data, bytes);
  return true;
}

// --- voices

AudioVoice* AudioVoiceCreate(AudioMixer* mixer, AudioBuffer* buffer) {
  ASSERT(mixer && buffer);
  AudioBufferAddRef(buffer);
  auto* v = new (ALLOC(sizeof(AudioVoice))) AudioVoice;
  v->mixer = mixer;
  v->buffer = buffer;
  v->rate = buffer->rate;
  // The voice joins the list only when its fields are set, as a render may pick it up once the
  // lock is free.
  CritSectLock hold(&mixer->lock);
  mixer->voices.push_back(v);
  return v;
}

void AudioVoiceDestroy(AudioVoice* voice) {
  if (!voice) return;
  AudioMixer* mixer = voice->mixer;
  {
    CritSectLock hold(&mixer->lock);
    // The last voice fills the gap; mixing is a sum, so the order of the list does not matter.
    auto it = std::find(mixer->voices.begin(), mixer->voices.end(), voice);
    ASSERT(it != mixer->voices.end());
    *it = mixer->voices.back();
    mixer->voices.pop_back();
  }
  // The voice is off the list and a render holds the lock throughout, so none can still be reading
  // it.
  AudioBufferRelease(voice->buffer);
  voice->~AudioVoice();
  FREE(voice);
}

AudioBuffer* AudioVoiceBuffer(const AudioVoice* voice) { return voice->buffer; }

// Also restarts a playing voice. In stereo, offset 10 is frame 2. An offset past the end sets the
// end, from which the next render wraps a looping voice to 0 and stops a one-shot.
void AudioVoicePlay(AudioVoice* voice, uint32_t offset, bool looping) {
  CritSectLock hold(&voice->mixer->lock);
  uint32_t frame = offset / (2 * voice->buffer->channels);
  voice->position = uint64_t(std::min(frame, voice->buffer->frames)) << 32;
  voice->looping = looping;
  voice->playing = true;
}

void AudioVoiceStop(AudioVoice* voice) {
  CritSectLock hold(&voice->mixer->lock);
  voice->playing = false;
}

void AudioVoiceSetLooping(AudioVoice* voice, bool looping) {
  CritSectLock hold(&voice->mixer->lock);
  voice->looping = looping;
}

bool AudioVoiceIsPlaying(AudioVoice* voice) {
  CritSectLock hold(&voice->mixer->lock);
  return voice->playing;
}

bool AudioVoiceIsLooping(AudioVoice* voice) {
  CritSectLock hold(&voice->mixer->lock);
  return voice->looping;
}

uint32_t AudioVoiceGetCursor(AudioVoice* voice) {
  CritSectLock hold(&voice->mixer->lock);
  // The fraction is dropped: frame 2.5 in stereo is byte 8.
  return uint32_t(voice->position >> 32) * 2 * voice->buffer->channels;
}

void AudioVoiceSetCursor(AudioVoice* voice, uint32_t offset) {
  CritSectLock hold(&voice->mixer->lock);
  uint32_t frame = offset / (2 * voice->buffer->channels);
  voice->position = uint64_t(std::min(frame, voice->buffer->frames)) << 32;
}

void AudioVoiceSetRate(AudioVoice* voice, uint32_t hz) {
  CritSectLock hold(&voice->mixer->lock);
  // The lower bound keeps the step in MixVoice above zero.
  voice->rate = std::clamp<uint32_t>(hz, 1, kMaxRate);
}

uint32_t AudioVoiceGetRate(AudioVoice* voice) {
  CritSectLock hold(&voice->mixer->lock);
  return voice->rate;
}

void AudioVoiceSetVolume(AudioVoice* voice, int32_t volume) {
  volume = std::clamp(volume, AUDIO_VOLUME_MIN, AUDIO_VOLUME_MAX);
  // -2000 gives 0.1. The minimum gives 0.00001, which Q16 turns into 1, and Scale with a gain of 1
  // rounds any 16-bit sample to 0.
  float gain = std::pow(10.0f, float(volume) / 2000.0f);
  CritSectLock hold(&voice->mixer->lock);
  voice->volume = volume;
  voice->gain = gain;
}

void AudioVoiceSetBalance(AudioVoice* voice, float left, float right) {
  CritSectLock hold(&voice->mixer->lock);
  voice->balanceLeft = Clamp01(left);
  voice->balanceRight = Clamp01(right);
}

void AudioVoiceSetPan(AudioVoice* voice, float pan) {
  if (!(pan >= -1.0f)) pan = -1.0f;  // NaN too
  if (pan > 1.0f) pan = 1.0f;
  float left, right;
  Balance(pan, &left, &right);
  // A pan of 0.25 gives 0.75 and 1. Pan and balance share the same two fields, so the later call
  // wins.
  AudioVoiceSetBalance(voice, left, right);
}

void AudioVoiceSet3d(AudioVoice* voice, const Audio3d* settings) {
  CritSectLock hold(&voice->mixer->lock);
  // Null only clears the flag. Given settings are copied, so the caller's struct need not outlive
  // the call.
  voice->has3d = settings != nullptr;
  if (settings) voice->settings3d = *settings;
}
