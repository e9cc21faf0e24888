// The mute device: plays nothing, but behaves exactly as if it played, so the
// sound core (ranks, check list, streams, fades) runs as with sound on. Play
// positions advance with the real time since the device's previous advance
// (SndTimeGetMs), at every UpdateListener and at every Update: the menus set
// the listener only once, and without the advance at Update one-shot sounds
// would never end there.
//
// The list of sounds and the records are changed by CreateSound and Release on
// the decode thread while the interactive thread advances them: one lock of the
// device's own guards both. The scratch buffer that Lock hands out is shared by
// every sound, so only one lock may be open at a time in the whole process.
#include <atomic>
#include <cstring>
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "engine/sound/sndneutral.h"
#include "engine/sound/sndstate.h"

namespace {

struct MuteSound final : SndDeviceSound {
  uint32_t refs = 1;
  TLink<MuteSound> link;
  SndWaveFormat format{};
  uint32_t flags = 0;
  bool playing = false;
  bool looping = false;
  uint32_t size = 0;      // bytes
  uint32_t position = 0;  // bytes from the start
};

constexpr size_t kInitScratchBytes = 4410000;  // 25 s of 16-bit stereo at 44100 Hz
constexpr size_t kLockSlackBytes = 4096;

CritSect s_lock;  // guards s_sounds, the records, the scratch buffer and the clock
LIST_DECLARE(MuteSound, link) s_sounds;
uint8_t* s_scratch = nullptr;
size_t s_scratchBytes = 0;
std::atomic<bool> s_bufferLocked{false};
uint32_t s_lastAdvanceMs = 0;

MuteSound* AsMute(SndDeviceSound* sound) {
  ASSERT(sound);
  return static_cast<MuteSound*>(sound);
}

// Grows the scratch buffer to at least bytes (under s_lock).
void GrowScratch(size_t bytes) {
  if (s_scratchBytes >= bytes) return;
  FREE(s_scratch);
  s_scratch = static_cast<uint8_t*>(ALLOC(bytes));
  s_scratchBytes = bytes;
}

// Advances every playing sound by the real time since the previous advance.
void Advance() {
  CritSectLock hold(&s_lock);
  uint32_t now = SndTimeGetMs();
  uint32_t elapsed = now - s_lastAdvanceMs;  // the clock wraps: unsigned difference
  s_lastAdvanceMs = now;
  if (int32_t(elapsed) <= 0) return;
  for (MuteSound* s = s_sounds.Head(); s; s = s_sounds.Next(s)) {
    if (!s->playing) continue;
    uint64_t bytes = uint64_t(elapsed) * s->format.avgBytesPerSec / 1000;
    if (s->format.blockAlign) bytes -= bytes % s->format.blockAlign;
    uint64_t position = s->position + bytes;
    if (position < s->size) {
      s->position = uint32_t(position);
    } else if (s->looping && s->size) {
      s->position = uint32_t(position % s->size);
    } else {
      s->playing = false;
      s->position = s->size ? s->size - 1 : 0;
    }
  }
}

// The operations the mute device does not replace keep their neutral answers
// (no errors, no voices, "Unknown Device", "Unknown Vendor", setters ignored).
class MuteDevice final : public SndNeutralDevice {
 public:
  constexpr MuteDevice() = default;

  void AddRef(SndDeviceSound* sound) override {
    CritSectLock hold(&s_lock);
    ++AsMute(sound)->refs;
  }
  SndDeviceSound* CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                              const void*) override {
    ASSERT(format);
    auto* s = new (ALLOC(sizeof(MuteSound))) MuteSound;
    s->format = *format;
    s->flags = flags;
    s->looping = (flags & SND_DEVICE_LOOP_FLAGS) != 0;
    s->size = bytes;
    CritSectLock hold(&s_lock);
    s_sounds.InsertTail(s);
    return s;
  }
  void Shutdown() override {
    CritSectLock hold(&s_lock);
    FREE(s_scratch);
    s_scratch = nullptr;
    s_scratchBytes = 0;
  }
  SndDeviceSound* DuplicateSound(SndDeviceSound* sound) override {
    AddRef(sound);
    return sound;
  }
  bool GetPosition(SndDeviceSound* sound, uint32_t* bytes) override {
    ASSERT(bytes);
    CritSectLock hold(&s_lock);
    *bytes = AsMute(sound)->position;
    return true;
  }
  bool Init() override {
    CritSectLock hold(&s_lock);
    GrowScratch(kInitScratchBytes);
    s_lastAdvanceMs = SndTimeGetMs();
    return true;
  }
  bool Lock(SndDeviceSound*, uint32_t, uint32_t bytes, void** part1, uint32_t* bytes1,
            void** part2, uint32_t* bytes2) override {
    ASSERT(part1 && bytes1 && part2 && bytes2);
    ASSERTMSG(!s_bufferLocked.exchange(true), "!s_bufferLocked");
    size_t need = size_t(bytes) + kLockSlackBytes;
    if (need > MAX_ALLOC) {
      // A size taken from a damaged file: refuse it like a failed device lock.
      s_bufferLocked.store(false);
      LOG_MSG_ONCE_A(2, "MuteDevice::Lock: %u bytes refused", bytes);
      return false;
    }
    CritSectLock hold(&s_lock);
    GrowScratch(need);
    *part1 = s_scratch;
    *bytes1 = bytes;
    *part2 = nullptr;
    *bytes2 = 0;
    return true;
  }
  void Play(const SndPlayInfo*, const SndWaveFormat*, SndDeviceSound* sound) override {
    CritSectLock hold(&s_lock);
    MuteSound* s = AsMute(sound);
    s->position = 0;
    s->playing = true;
  }
  bool IsPlaying(SndDeviceSound* sound) override {
    CritSectLock hold(&s_lock);
    return AsMute(sound)->playing;
  }
  void Release(SndDeviceSound* sound) override {
    MuteSound* s = AsMute(sound);
    {
      CritSectLock hold(&s_lock);
      ASSERT(s->refs > 0);
      if (--s->refs) return;
      s_sounds.Unlink(s);
    }
    s->~MuteSound();
    FREE(s);
  }
  void StopLooping(SndDeviceSound* sound) override {
    CritSectLock hold(&s_lock);
    AsMute(sound)->looping = false;
  }
  void Update() override { Advance(); }
  void UpdateListener(const float*, const float*) override { Advance(); }
  void Unlock(SndDeviceSound*, void*, uint32_t, void*, uint32_t) override {
    ASSERTMSG(s_bufferLocked.exchange(false), "s_bufferLocked");
  }
};

constinit MuteDevice s_muteDevice;

}  // namespace

SndDevice* SndMuteDevice() { return &s_muteDevice; }
