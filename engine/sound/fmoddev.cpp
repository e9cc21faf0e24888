// The sound-kit device: every sound mixed in software from 16-bit PCM in
// memory by the kit (platform/audio/soundkit.h), no room effect, no per-sound
// reverb. Every kit call runs under the kit lock, from the interactive thread
// or the decode thread; the lock is never held while calling anything but the
// kit.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/os/exe/errdump/err.h"
#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/sound/fmoddev.h"
#include "engine/sound/sndneutral.h"
#include "engine/sound/sndreport.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/sound.h"
#include "platform/audio/soundkit.h"

namespace {

// Eight seconds of 16-bit stereo at 44100 Hz: the initial data of a buffer
// created without data.
constexpr uint32_t kSilenceBytes = 1411200;
// One buffer serves every creation without data. CreateSound clears and reads it under the kit
// lock, so streams made from two threads at once cannot disturb each other.
uint8_t s_silence[kSilenceBytes];

constexpr int kSoftwareChannels = 128;
// Room for a driver name as the kit returns it; SndCopyName then cuts it to the size of m_name.
constexpr int kNameChars = 128;

// The kit sound shared by a sound and its duplicates.
struct FmodSample {
  // Counts the FmodSound records that point here, not the AddRef calls on them. It starts at 1 for
  // the record CreateSound makes.
  int32_t refs = 1;
  KitSound* sound = nullptr;
};

// A device sound: its references, the shared sample and the voice Play started.
struct FmodSound : SndDeviceSound {
  // Holders of this one record. The sample's own count moves only when a record is made or freed.
  int32_t refs = 1;
  FmodSample* sample = nullptr;
  // 0 until a Play succeeds. It is not cleared when the voice ends, so non-zero means started, not
  // still sounding.
  KitChannel channel = 0;
  KitSound* GetSound() const { return sample ? sample->sound : nullptr; }
  KitChannel GetChannel() const { return channel; }
};

// Takes over a sample reference the caller has already counted: CreateSound hands on the initial
// 1, DuplicateSound raises the count first. Both callers hold the kit lock.
FmodSound* NewSound(FmodSample* sample) {
  auto* s = new (ALLOC(sizeof(FmodSound))) FmodSound;
  s->sample = sample;
  return s;
}

// Init makes the kit system, CreateSound or DuplicateSound a record, and Play gives that record a
// voice; the calls that steer a voice assert that Play has done so. Records refer to a counted
// sample, so duplicates share PCM data but have voices of their own. The settings kept here are
// read later: the level cap and the stereo choice by Init, the distance scales and range by Play.
class FmodDevice final : public SndNeutralDevice {
 public:
  // Being constexpr, it lets s_fmodDevice be constinit, so the lock and the defaults are in place
  // before any dynamic initialiser runs.
  constexpr FmodDevice() = default;

  void AddRef(SndDeviceSound* sound) override {
    auto* fmodsound = static_cast<FmodSound*>(sound);
    ASSERT(fmodsound);
    CritSectLock hold(&m_kitLock);
    ++fmodsound->refs;
  }

  SndDeviceSound* CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                              const void* data) override {
    // The mode is fixed here for the life of the kit sound. The 3-D step below must add, not OR:
    // 0x1849 + 0x80008 = 0x81851, where an OR would leave the 2-D bit set and the 3-D bit clear.
    uint32_t mode = (flags & SND_DEVICE_LOOP_FLAGS) ? 0x184A : 0x1849;
    // Adding 0x80008 carries the 2-D bit into the 3-D bit and adds world-relative.
    if (flags & SND_FLAG_3D) mode += KIT_3D_WORLD_RELATIVE | KIT_2D;
    // Length, channel count and rate come from the caller, but the sample format is 16-bit
    // whatever format says.
    KitCreateInfo info{KIT_CREATE_INFO_SIZE, bytes, format->channels,
                       int(format->samplesPerSec), KIT_FORMAT_PCM16};
    CritSectLock hold(&m_kitLock);
    if (!data) {
      // Only a stream's ring is made without data, and its size is bounded
      // before it gets here.
      ASSERTMSG(sizeof(s_silence) >= bytes, "arrsize(buffer) >= bytes");
      std::memset(s_silence, 0, bytes);
      data = s_silence;
    }
    KitSound* kitSound = nullptr;
    // Fails before Init, after Shutdown or when the kit refuses. Nothing has been allocated by
    // then, so there is nothing to undo.
    if (!m_system || !KitSystemCreateSound(m_system, data, mode, &info, &kitSound)) return nullptr;
    auto* sample = new (ALLOC(sizeof(FmodSample))) FmodSample;
    sample->sound = kitSound;
    return NewSound(sample);
  }

  // Clearing the pointer makes a second call do nothing and lets Init create a new system.
  void Shutdown() override {
    CritSectLock hold(&m_kitLock);
    if (m_system) KitSystemRelease(m_system);
    m_system = nullptr;
  }

  // The new record starts with one reference and no voice, whatever the source is doing. The
  // sample's count goes up under the same lock that Release takes, so the sample cannot be freed
  // in between.
  SndDeviceSound* DuplicateSound(SndDeviceSound* sound) override {
    auto* fmodsound = static_cast<FmodSound*>(sound);
    ASSERT(fmodsound);
    CritSectLock hold(&m_kitLock);
    ++fmodsound->sample->refs;
    return NewSound(fmodsound->sample);
  }

  // An atomic instead of the kit lock, so polling for an error does not wait for a kit call on the
  // other thread.
  int CheckError() override { return m_error.load(std::memory_order_acquire); }
  void ClearError() override { m_error.store(0, std::memory_order_release); }
  const char* GetName() override { return m_name; }
  const char* GetVendor() override { return m_vendor; }
  int GetEaxLevel() override { return m_reportedLevel; }
  int Get2dVoices() override { return m_voices2d; }
  int Get3dVoices() override { return m_voices3d; }
  int GetSpeakerConfig() override { return m_speakerCode; }

  // Asked before Play, this returns false and leaves bytes unset, where the other voice calls
  // assert.
  bool GetPosition(SndDeviceSound* sound, uint32_t* bytes) override {
    auto* fmodsound = static_cast<FmodSound*>(sound);
    ASSERT(fmodsound);
    CritSectLock hold(&m_kitLock);
    if (!fmodsound->GetChannel()) return false;
    return KitChannelGetPosition(fmodsound->GetChannel(), bytes);
  }

  bool Init() override;

  // A region that runs past the end comes back as two parts. It belongs to the shared sample, so a
  // write reaches the duplicates too. The kit lock covers just this call, not the time until
  // Unlock. Note the argument order: the kit takes both pointers first, then both sizes.
  bool Lock(SndDeviceSound* sound, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
            void** part2, uint32_t* bytes2) override {
    auto* fmodsound = static_cast<FmodSound*>(sound);
    ASSERT(fmodsound && fmodsound->GetSound());
    CritSectLock hold(&m_kitLock);
    return KitSoundLock(fmodsound->GetSound(), offset, bytes, part1, part2, bytes1, bytes2);
  }

  void Unlock(SndDeviceSound* sound, void* part1, uint32_t bytes1, void* part2,
              uint32_t bytes2) override {
    auto* fmodsound = static_cast<FmodSound*>(sound);
    ASSERT(fmodsound && fmodsound->GetSound());
    CritSectLock hold(&m_kitLock);
    KitSoundUnlock(fmodsound->GetSound(), part1, part2, bytes1, bytes2);
  }

  void Play(const SndPlayInfo* info, const SndWaveFormat* format, SndDeviceSound* sound) override;

  bool IsPlaying(SndDeviceSound* sound) override {
    auto* fmodsound = static_cast<FmodSound*>(sound);
    ASSERT(fmodsound && fmodsound->GetChannel());
    CritSectLock hold(&m_kitLock);
    // Starts false so that a voice the kit can no longer answer for counts as stopped.
    bool playing = false;
    KitChannelIsPlaying(fmodsound->GetChannel(), &playing);
    return playing;
  }

  void Release(SndDeviceSound* sound) override;

  // Takes effect at the next Init, when Identify caps the detected level with it.
  void SetMaxEaxLevel(int level) override { m_maxLevel = level; }
  void SetOptimizeStereo(bool optimize) override { m_optimizeStereo = optimize; }

  // The rolloff reaches the kit at once; the scales and the range are stored for later Play calls,
  // so voices already started keep their distances.
  void Set3dParams(float rolloff, float minScale, float maxScale, float range) override {
    CritSectLock hold(&m_kitLock);
    ASSERTMSG(m_system, "s_system");
    m_rolloff = rolloff;
    m_minScale = minScale;
    m_maxScale = maxScale;
    m_range = range;
    KitSystemSet3dSettings(m_system, 1.0f, SND_WORLD_UNIT_METRES, rolloff);
  }

  // Does not cut the voice off: with loop count 0 it plays on to the end of the data and then
  // stops.
  void StopLooping(SndDeviceSound* sound) override {
    auto* fmodsound = static_cast<FmodSound*>(sound);
    ASSERT(fmodsound && fmodsound->GetChannel());
    CritSectLock hold(&m_kitLock);
    KitChannelSetLoopCount(fmodsound->GetChannel(), 0);
  }

  void Update() override {
    CritSectLock hold(&m_kitLock);
    ASSERTMSG(m_system, "s_system");
    KitSystemUpdate(m_system);
  }

  // Takes an absolute rate in hertz, unlike the frequency in SndPlayInfo, which is a factor on the
  // format's rate.
  void SetFrequency(SndDeviceSound* sound, uint32_t hz) override {
    auto* fmodsound = static_cast<FmodSound*>(sound);
    ASSERT(fmodsound && fmodsound->GetChannel());
    CritSectLock hold(&m_kitLock);
    KitChannelSetFrequency(fmodsound->GetChannel(), float(hz));
  }

  void UpdateListener(const float* position, const float* forward) override {
    static constexpr float kZero[3] = {0.0f, 0.0f, 0.0f};
    CritSectLock hold(&m_kitLock);
    ASSERTMSG(m_system, "s_system");
    KitSystemSetListener(m_system, 0, position, kZero, forward, SND_LISTENER_UP);
  }

  void SetPan(SndDeviceSound* sound, float pan) override {
    auto* fmodsound = static_cast<FmodSound*>(sound);
    ASSERT(fmodsound && fmodsound->GetChannel());
    CritSectLock hold(&m_kitLock);
    KitChannelSetPan(fmodsound->GetChannel(), pan);
  }

  void SetPosition(SndDeviceSound* sound, const float* position) override {
    static constexpr float kZero[3] = {0.0f, 0.0f, 0.0f};
    auto* fmodsound = static_cast<FmodSound*>(sound);
    CritSectLock hold(&m_kitLock);
    ASSERTMSG(m_system, "s_system");
    ASSERT(fmodsound && fmodsound->GetChannel());
    KitChannelSet3dAttributes(fmodsound->GetChannel(), position, kZero);
  }

  void SetVolume(SndDeviceSound* sound, int32_t volume) override {
    auto* fmodsound = static_cast<FmodSound*>(sound);
    ASSERT(fmodsound && fmodsound->GetChannel());
    CritSectLock hold(&m_kitLock);
    SetVolumeLocked(fmodsound, volume);
  }

  // Test access: the kit system (null outside Init .. Shutdown).
  KitSystem* System() { return m_system; }

 private:
  // Turns hundredths of a decibel into linear gain: 0 gives 1.0, and -602 gives 10^-0.301, about
  // 0.5. The caller must hold the kit lock and the sound must have a channel; Play and SetVolume
  // see to both.
  void SetVolumeLocked(FmodSound* fmodsound, int32_t volume) {
    volume = std::clamp(volume, SND_DEVICE_VOLUME_MIN, SND_DEVICE_VOLUME_MAX);
    KitChannelSetVolume(fmodsound->GetChannel(), std::pow(10.0f, float(volume) / 2000.0f));
  }
  // Init calls this with the kit lock held, straight after creating m_system.
  void Identify();

  CritSect m_kitLock;  // ready at program start: a static initialiser
  KitSystem* m_system = nullptr;
  char m_name[SND_DEVICE_NAME_CHARS] = "Unknown Device";
  char m_vendor[SND_DEVICE_NAME_CHARS] = "Unknown Vendor";
  // The level before the cap. It goes into the report, while GetEaxLevel answers with the capped
  // one.
  int m_detectedLevel = 0;
  int m_reportedLevel = 0;
  int m_voices2d = 0;
  int m_voices3d = 0;
  int m_speakerCode = 0;
  int m_deviceCount = 0;
  bool m_reportWritten = false;  // the report section, once per process
  std::atomic<int> m_error{0};
  bool m_optimizeStereo = false;
  int m_maxLevel = 3;
  float m_rolloff = 1.0f;
  // Factors on a sound's range: with the defaults, 600 gives a minimum distance of 90 and a
  // maximum of 9000.
  float m_minScale = 0.15f;
  float m_maxScale = 15.0f;
  float m_range = 600.0f;
};

// The device: the driver equal in caps to "Primary Sound Driver" that is not it.
void FmodDevice::Identify() {
  // Back to the defaults first, so a second Init that matches no driver does not keep the previous
  // device's name and level.
  SndCopyName(m_name, sizeof(m_name), "Unknown Device");
  SndCopyName(m_vendor, sizeof(m_vendor), "Unknown Vendor");
  m_detectedLevel = 0;
  m_reportedLevel = 0;
  int count = 0;
  if (!KitSystemGetNumDrivers(m_system, &count)) count = 0;
  m_deviceCount = count;
  // Stands until the primary driver is met, so drivers listed ahead of it, or a list without it,
  // are compared with these zeros.
  KitCaps reference{0, 0, 0, KIT_SPEAKER_STEREO};
  for (int i = 0; i < count; ++i) {
    char name[kNameChars] = {};
    KitCaps caps{};
    // A driver that cannot be queried is passed over but still counts in m_deviceCount.
    if (!KitSystemGetDriverName(m_system, i, name, kNameChars)) continue;
    if (!KitSystemGetDriverCaps(m_system, i, &caps)) continue;
    if (std::strcmp(name, "Primary Sound Driver") == 0) {
      reference = caps;
      continue;
    }
    if (caps.flags != reference.flags || caps.minFrequency != reference.minFrequency ||
        caps.maxFrequency != reference.maxFrequency || caps.speakerMode != reference.speakerMode)
      continue;
    SndCopyName(m_name, sizeof(m_name), name);
    // The highest bit wins: 0x500 gives 4 and 0x300 gives 3. With none of the three set the level
    // is 0; 1 is never produced.
    m_detectedLevel = (caps.flags & 0x400) ? 4 : (caps.flags & 0x200) ? 3 : (caps.flags & 0x100) ? 2 : 0;
    m_reportedLevel = std::min(m_detectedLevel, m_maxLevel);
    // The first match is taken, even when later drivers have the same caps.
    break;
  }
}

// Returns false without touching anything if there is no window or a system already exists, so
// call Shutdown before initialising again.
bool FmodDevice::Init() {
  bool ok = false;
  char report[256] = {};
  {
    CritSectLock hold(&m_kitLock);
    if (g_snd.window && !m_system && KitSystemCreate(&m_system)) {
      Identify();
      KitCaps caps{};
      // The speaker mode and the buffer flag come from driver 0, which need not be the driver
      // Identify named.
      ok = KitSystemSetSoftwareChannels(m_system, kSoftwareChannels) &&
           KitSystemGetDriverCaps(m_system, 0, &caps);
      if (ok) {
        m_speakerCode = SndSpeakerCodeFromKit(caps.speakerMode);
        KitSystemSetSpeakerMode(m_system, m_optimizeStereo ? KIT_SPEAKER_STEREO : caps.speakerMode);
        int buffers = 4;
        // This flag outranks the fast-buffer parameter, which in turn outranks the quality
        // setting.
        if (caps.flags & 0x2) {
          buffers = 10;
        } else if (SndGetParam(SND_PARAM_FAST_BUFFER)) {
          buffers = 4;
        } else {
          uint32_t quality = g_snd.quality.load();
          // Lower quality gets more buffers: 0 and 1 give 8, 2 gives 6, anything higher 4.
          buffers = quality <= 1 ? 8 : quality == 2 ? 6 : 4;
        }
        // WINMM is tested first, so it wins when both outputs are asked for, and it replaces
        // whatever count was chosen above. ASIO keeps that count.
        if (SndGetParam(SND_PARAM_WINMM)) {
          KitSystemSetOutput(m_system, KIT_OUTPUT_WINMM);
          buffers = 10;
        } else if (SndGetParam(SND_PARAM_ASIO)) {
          KitSystemSetOutput(m_system, KIT_OUTPUT_ASIO);
        }
        KitSystemSetMixBuffer(m_system, 1024, buffers);
        int total = 0;
        ok = KitSystemInit(m_system, kSoftwareChannels, 0) &&
             KitSystemGetHardwareChannels(m_system, &m_voices2d, &m_voices3d, &total);
      }
      if (ok && !m_reportWritten) {
        m_reportWritten = true;
        SndFormatDeviceCounts(report, sizeof(report), m_voices3d, m_voices2d, m_detectedLevel,
                              m_deviceCount);
      }
      if (!ok) {
        // A half-made system is dropped at once, so m_system stays null after a failure and Init
        // can be tried again.
        KitSystemRelease(m_system);
        m_system = nullptr;
      }
    }
  }
  // Still empty unless this very call formatted the report.
  if (report[0]) ErrAddSection("DirectSound Device Info", report);
  if (!ok) LogMsgA(2, "Unable to initialize FMod.");
  return ok;
}

void FmodDevice::Play(const SndPlayInfo* info, const SndWaveFormat* format, SndDeviceSound* sound) {
  auto* fmodsound = static_cast<FmodSound*>(sound);
  ASSERT(fmodsound && fmodsound->GetSound());
  CritSectLock hold(&m_kitLock);
  KitChannel channel = 0;
  // The voice starts paused, so nothing is heard until volume, pan, rate and position are set; the
  // unpause must stay last. On failure the record's channel is left as it was.
  if (!m_system || !KitSystemPlaySound(m_system, fmodsound->GetSound(), true, &channel)) return;
  fmodsound->channel = channel;
  SetVolumeLocked(fmodsound, info->finalVolume);
  // A sound with only SND_FLAG_DURATION gets no count here; the loop mode given by CreateSound
  // keeps it going.
  if (info->flags & (SND_FLAG_LOOPING | SND_FLAG_STREAMING)) KitChannelSetLoopCount(channel, -1);
  if (info->flags & SND_FLAG_PAN) KitChannelSetPan(channel, info->pan);
  if (info->flags & SND_FLAG_FREQUENCY)
    KitChannelSetFrequency(channel, float(format->samplesPerSec) * info->frequency);
  if (info->flags & SND_FLAG_3D) {
    static constexpr float kZero[3] = {0.0f, 0.0f, 0.0f};
    // The sound's own range beats the device default. A range of 100 with the default scales gives
    // distances of 15 and 1500.
    float range = (info->flags & SND_FLAG_RANGE) ? info->range : m_range;
    KitChannelSet3dMinMaxDistance(channel, range * m_minScale, range * m_maxScale);
    KitChannelSet3dAttributes(channel, info->position, kZero);
  }
  KitChannelSetPaused(channel, false);
}

// Works on two counts. While the record has other holders, only its own count drops. The last
// holder frees the record and gives up its share of the sample, and the last record takes the kit
// sound with it.
void FmodDevice::Release(SndDeviceSound* sound) {
  auto* fmodsound = static_cast<FmodSound*>(sound);
  ASSERT(fmodsound);
  CritSectLock hold(&m_kitLock);
  int32_t prevCount = fmodsound->refs;
  ASSERT(prevCount);
  if (prevCount > 1) {
    --fmodsound->refs;
    return;
  }
  FmodSample* sample = fmodsound->sample;
  prevCount = sample->refs;
  ASSERT(prevCount);
  if (prevCount == 1) {
    // Releasing the kit sound stops every channel playing it.
    if (sample->sound) KitSoundRelease(sample->sound);
    // The destructor is called by hand because the object was built with placement new in ALLOC
    // memory, which FREE must take back.
    sample->~FmodSample();
    FREE(sample);
  } else {
    --sample->refs;
    // Other records still use the kit sound, so only this record's voice may stop.
    if (fmodsound->channel) KitChannelStop(fmodsound->channel);
  }
  fmodsound->~FmodSound();
  FREE(fmodsound);
}

constinit FmodDevice s_fmodDevice;

}  // namespace

SndDevice* SndFmodDevice() { return &s_fmodDevice; }

KitSystem* SndFmodTestSystem() { return s_fmodDevice.System(); }

KitSound* SndFmodTestKitSound(SndDeviceSound* sound) {
  return static_cast<FmodSound*>(sound)->GetSound();
}
KitChannel SndFmodTestChannel(SndDeviceSound* sound) {
  return static_cast<FmodSound*>(sound)->GetChannel();
}
