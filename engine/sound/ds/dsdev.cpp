// The DirectSound device: plays through the DirectSound stand-in
// (platform/audio/dsound.h), with hardware 3-D buffers where the card has them
// and the reverb extensions (versions 2 and 3) through property sets. It keeps
// no lock of its own: the stand-in locks inside itself, and the state both
// threads change (the hardware sound count, the error flag) is atomic.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/os/exe/errdump/err.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/sound/ds/dsdev.h"
#include "engine/sound/ds/dseax.h"
#include "engine/sound/sndneutral.h"
#include "engine/sound/sndreport.h"
#include "engine/sound/sndstate.h"

// Plays sounds through DirectSound buffers, with the reverb extensions where the card offers them.
// Init builds the object, the primary buffer and the listener, counts the voices and then detects
// the reverb level; the other calls depend on what it found. CreateSound and DuplicateSound hand
// out buffers as opaque sounds, which Play, the setters and Release cast back. 3-D positions are
// sent deferred and take hold together when UpdateListener commits them. Room reverb goes through
// a small probe buffer that is kept alive for this purpose.
const DsGuid DSPROPSETID_EAX20_ListenerProperties = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
const DsGuid DSPROPSETID_EAX20_BufferProperties = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
const DsGuid DSPROPSETID_EAX30_ListenerProperties = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const DsGuid DSPROPSETID_EAX30_BufferProperties = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
// Versions 4 and 5: ids of our own, {6B5E4A4v-1C2D-4E3F-8A9B-0C1D2E3F40nn}.
#define KRZ_EAX_ID(v, n) {0x6B5E4A40u + (v), 0x1C2D, 0x4E3F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x40, (n)}}
const DsGuid EAX40_CONTEXT = KRZ_EAX_ID(4, 0);
// The last byte tells the ids of one version apart: 0 is the context, 1 to 4 the slots and 5 the
// source.
const DsGuid EAX40_FX_SLOT[4] = {KRZ_EAX_ID(4, 1), KRZ_EAX_ID(4, 2), KRZ_EAX_ID(4, 3), KRZ_EAX_ID(4, 4)};
const DsGuid EAX40_SOURCE = KRZ_EAX_ID(4, 5);
const DsGuid EAX50_CONTEXT = KRZ_EAX_ID(5, 0);
const DsGuid EAX50_FX_SLOT[4] = {KRZ_EAX_ID(5, 1), KRZ_EAX_ID(5, 2), KRZ_EAX_ID(5, 3), KRZ_EAX_ID(5, 4)};
const DsGuid EAX50_SOURCE = KRZ_EAX_ID(5, 5);
#undef KRZ_EAX_ID

namespace {

// A sound is the buffer pointer itself, with no wrapper, so the buffer's reference count is the
// sound's lifetime.
IDirectSoundBuffer8* Dsb(SndDeviceSound* sound) { return reinterpret_cast<IDirectSoundBuffer8*>(sound); }
SndDeviceSound* Sound(IDirectSoundBuffer8* dsb) { return reinterpret_cast<SndDeviceSound*>(dsb); }

// The 3-D algorithm of hardware streams and of software 3-D at the two
// highest quality levels: all zero but byte 11.
constexpr DsGuid kAlgorithmC0 = {0, 0, 0, {0, 0, 0, 0xC0, 0, 0, 0, 0}};

// Mono 16-bit PCM: 44100 samples of 2 bytes make 88200 bytes a second. The 16-byte test buffers
// hold 8 samples of it.
constexpr WAVEFORMATEX kProbeFormat = {1, 1, 44100, 88200, 2, 16, 0};

// Truncation that saturates at the range's ends and takes NaN as 0: pans and
// frequency ratios come from play records that downloaded scripts fill.
int64_t Truncate(float v, int64_t lo, int64_t hi) {
  // Only NaN differs from itself. It has to go first, since every comparison below would be false
  // for it and the cast would be undefined.
  if (!(v == v)) return 0;
  // The bounds are tested before the cast, because casting a float outside the integer's range is
  // undefined. A pan of 2.5 scaled to 25000 returns 10000.
  if (v <= float(lo)) return lo;
  if (v >= float(hi)) return hi;
  return int64_t(v);
}
constexpr int64_t kPanMax = 10000;         // hundredths of a decibel
constexpr int64_t kFrequencyMax = 200000;  // Hz; 0 is the buffer's own rate

WAVEFORMATEX ToDs(const SndWaveFormat& f) {
  return WAVEFORMATEX{f.formatTag,  f.channels,      f.samplesPerSec, f.avgBytesPerSec,
                      f.blockAlign, f.bitsPerSample, f.extraSize};
}

// The device object. Apart from the two atomics its fields are plain, so Init, Shutdown and the
// settings must not run while another thread is using the device.
class DsDevice final : public SndNeutralDevice {
 public:
  constexpr DsDevice() = default;

  // Leaves the hardware count alone: that counts buffers, not references, and Release lowers it
  // only with the last reference.
  void AddRef(SndDeviceSound* sound) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    dsb->AddRef();
  }
  SndDeviceSound* CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                              const void* data) override;
  void Shutdown() override;
  SndDeviceSound* DuplicateSound(SndDeviceSound* sound) override;
  // The flag stays set until ClearError; Init does not reset it. It is raised when a call reports
  // that the driver is gone, or when listener commits have failed twice.
  int CheckError() override { return m_error.load(std::memory_order_acquire); }
  void ClearError() override { m_error.store(0, std::memory_order_release); }
  int GetHardwareSoundCount() override { return m_hardwareSounds.load(); }
  const char* GetName() override { return m_name; }
  const char* GetVendor() override { return m_vendor; }
  // The level the card was found to support, up to 5. The level used for effects is m_levelInUse,
  // which stops at 3.
  int GetEaxLevel() override { return m_detectedLevel; }
  int Get2dVoices() override { return m_voices2d; }
  int Get3dVoices() override { return m_voices3d; }
  int GetSpeakerConfig() override { return m_speakerCode; }

  bool GetPosition(SndDeviceSound* sound, uint32_t* bytes) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    return dsb->GetCurrentPosition(bytes, nullptr) == DS_OK;
  }

  bool Init() override;

  // A range that passes the buffer's end comes back in two parts, the second one starting at the
  // buffer's beginning. Both parts must go back through Unlock.
  bool Lock(SndDeviceSound* sound, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
            void** part2, uint32_t* bytes2) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    DsResult r = dsb->Lock(offset, bytes, part1, bytes1, part2, bytes2, 0);
    // A lost buffer has no memory to lock until it is restored, so restore it and try once more; a
    // second failure is returned to the caller.
    if (r == DSERR_BUFFERLOST) {
      dsb->Restore();
      r = dsb->Lock(offset, bytes, part1, bytes1, part2, bytes2, 0);
    }
    return r == DS_OK;
  }

  void Unlock(SndDeviceSound* sound, void* part1, uint32_t bytes1, void* part2,
              uint32_t bytes2) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    dsb->Unlock(part1, bytes1, part2, bytes2);
  }

  void Play(const SndPlayInfo* info, const SndWaveFormat* format, SndDeviceSound* sound) override;

  bool IsPlaying(SndDeviceSound* sound) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    uint32_t status = 0;
    DsResult r = dsb->GetStatus(&status);
    // A missing driver is reported through the error flag as well, so the caller can tell it from
    // a sound that simply ended.
    if (r == DSERR_NODRIVER) {
      m_error.store(1, std::memory_order_release);
      return false;
    }
    return r == DS_OK && (status & DSBSTATUS_PLAYING);
  }

  void Release(SndDeviceSound* sound) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    DSBCAPS caps{};
    // The flags must be read while the buffer still exists; after the last Release it can't be
    // asked.
    bool known = dsb->GetCaps(&caps) == DS_OK;
    // Release stands first in the condition so that it runs for software buffers too; the tests
    // after it only decide about the count.
    if (dsb->Release() == 0 && known && (caps.dwFlags & DSBCAPS_LOCHARDWARE))
      m_hardwareSounds.fetch_sub(1);
  }

  // Takes effect at the next Init, which is where the level is detected and chosen.
  void SetMaxEaxLevel(int level) override { m_maxLevel = level; }
  // Read at each DuplicateSound, so a new limit holds for the next copy. Hardware sounds that
  // already exist are kept.
  void SetMaxHardwareSounds(int count) override { m_maxHardwareSounds = count; }
  void SetOptimizeStereo(bool optimize) override { m_optimizeStereo = optimize; }

  // The rolloff changes at once if there is a listener; otherwise CreatePrimary applies the stored
  // value. The scales and the range are read by Play, so sounds already started keep their
  // distances.
  void Set3dParams(float rolloff, float minScale, float maxScale, float range) override {
    m_rolloff = rolloff;
    m_minScale = minScale;
    m_maxScale = maxScale;
    m_range = range;
    if (m_listener) m_listener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
  }

  void StopLooping(SndDeviceSound* sound) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    // Playing again without the looping flag replaces the flags of a running buffer: it finishes
    // the current pass and then stops.
    dsb->Play(0, 0, 0);
  }

  void SetFrequency(SndDeviceSound* sound, uint32_t hz) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    dsb->SetFrequency(hz);
  }

  void UpdateListener(const float* position, const float* forward) override;
  void SetRoomEffect(const SndRoomEffect* effect) override;

  void SetPan(SndDeviceSound* sound, float pan) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    // The factors come to 10000, the same scale as in Play: a pan of 0.25 gives 2500, and anything
    // beyond 1 or -1 stops at the limit.
    dsb->SetPan(int32_t(Truncate(pan * 20000.0f * 0.5f, -kPanMax, kPanMax)));
  }

  void SetPosition(SndDeviceSound* sound, const float* position) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    if (!m_listener) return;
    IDirectSound3DBuffer8* b3d = nullptr;
    // A buffer made without 3-D control has no such interface, so the call does nothing for it.
    if (dsb->Query3dBuffer(&b3d) != DS_OK) return;
    // Deferred: the sound moves when UpdateListener next commits.
    b3d->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
    b3d->Release();
  }

  void SetSourceEffect(SndDeviceSound* sound, const SndSourceEffect* effect) override;

  void SetVolume(SndDeviceSound* sound, int32_t volume) override {
    IDirectSoundBuffer8* dsb = Dsb(sound);
    ASSERT(dsb);
    ASSERTMSG(volume <= SND_DEVICE_VOLUME_MAX, "volume <= DSBVOLUME_MAX");
    // Only the lower end is clamped; a volume above the maximum is a caller's error and is
    // asserted.
    dsb->SetVolume(std::max(volume, SND_DEVICE_VOLUME_MIN));
  }

  // Test access.
  const char* Report() const { return m_report; }
  IDirectSound8* Object() const { return m_ds; }
  int LevelInUse() const { return m_levelInUse; }
  // Lets the next Init enumerate the devices again, which otherwise happens only once.
  void ResetEnumeration() { m_enumerated = false; }

 private:
  bool CreatePrimary(uint32_t flags);
  int CountHardwareVoices(bool check3D, bool check2D);
  void ProbeEax();
  void DetectEax();
  void Enumerate();
  bool Supports(const DsGuid& set, uint32_t id);
  void ReleaseAll();
  void ReleaseProbe();
  static bool EnumCallback(const DsGuid* guid, const char* description, const char* module,
                           void* context);

  // Null until Init succeeds and after Shutdown; CreateSound and DuplicateSound then return null.
  IDirectSound8* m_ds = nullptr;
  IDirectSoundBuffer8* m_primary = nullptr;
  // Null when the primary buffer has no 3-D control. CreateSound then makes no 3-D buffers and the
  // position calls do nothing.
  IDirectSound3DListener8* m_listener = nullptr;
  // Never played. It exists to carry m_probeSet, through which the reverb is detected and the room
  // effect is set.
  IDirectSoundBuffer8* m_probe = nullptr;
  IKsPropertySet* m_probeSet = nullptr;
  // The description size this DirectSound accepts, found by CreatePrimary and used for every later
  // buffer.
  uint32_t m_descSize = DSBUFFERDESC_SIZE;
  std::atomic<int> m_error{0};
  std::atomic<int> m_hardwareSounds{0};
  int m_voices2d = 0;
  int m_voices3d = 0;
  int m_detectedLevel = 0;
  int m_levelInUse = 0;
  int m_speakerCode = 0;
  char m_name[SND_DEVICE_NAME_CHARS] = "Unknown Device";
  char m_vendor[SND_DEVICE_NAME_CHARS] = "Unknown Vendor";
  int m_deviceCount = 0;
  // Failed commits so far. Neither a good commit nor a new Init sets it back.
  int m_exceptions = 0;
  bool m_enumerated = false;  // once per process
  DsGuid m_defaultId{};
  char m_report[1024] = {};
  // Settings.
  int m_maxLevel = 5;
  int m_maxHardwareSounds = 256;
  bool m_optimizeStereo = false;
  float m_rolloff = 1.0f;
  float m_minScale = 0.15f;
  float m_maxScale = 15.0f;
  float m_range = 600.0f;
};

// Tries the full description first and then the older, shorter one, remembering the size that
// worked. On failure m_primary is null, so Init can call again with fewer flags.
bool DsDevice::CreatePrimary(uint32_t flags) {
  DSBUFFERDESC desc{m_descSize, flags, 0, 0, nullptr, {}};
  DsResult r = m_ds->CreateSoundBuffer(&desc, &m_primary, nullptr);
  if (r != DS_OK) {
    desc.dwSize = DSBUFFERDESC1_SIZE;
    r = m_ds->CreateSoundBuffer(&desc, &m_primary, nullptr);
    if (r == DS_OK) m_descSize = DSBUFFERDESC1_SIZE;
  }
  if (r != DS_OK) {
    m_primary = nullptr;
    return false;
  }
  if (flags & DSBCAPS_CTRL3D) {
    if (m_primary->QueryListener(&m_listener) == DS_OK) {
      // Tells DirectSound how many metres one world unit is. Like the rolloff it waits for the
      // first commit.
      m_listener->SetDistanceFactor(SND_WORLD_UNIT_METRES, DS3D_DEFERRED);
      m_listener->SetRolloffFactor(m_rolloff, DS3D_DEFERRED);
    } else {
      m_listener = nullptr;
    }
  }
  return true;
}

// Counts voices by using them up: it creates tiny hardware buffers until the card refuses one or
// 256 of a kind exist. With both kinds asked for they take turns and the result is their sum.
int DsDevice::CountHardwareVoices(bool check3D, bool check2D) {
  ASSERT(check3D || check2D);
  constexpr int kMax = 256;
  // Room for both kinds at their limit, 512 buffers.
  IDirectSoundBuffer8* made[2 * kMax];
  int count = 0, count3d = 0, count2d = 0;
  bool more3d = check3D, more2d = check2D;
  while (more3d || more2d) {
    for (int kind = 0; kind < 2; ++kind) {
      bool& more = kind == 0 ? more3d : more2d;
      int& counted = kind == 0 ? count3d : count2d;
      if (!more) continue;
      // Kind 0 is the 3-D buffer, kind 1 the 2-D one.
      DSBUFFERDESC desc{m_descSize, kind == 0 ? 0x100B4u : 0x100E4u, 16, 0, &kProbeFormat, {}};
      IDirectSoundBuffer8* b = nullptr;
      if (m_ds->CreateSoundBuffer(&desc, &b, nullptr) != DS_OK) {
        more = false;
        continue;
      }
      made[count++] = b;
      if (++counted >= kMax) more = false;
    }
  }
  // Released only after the counting: a buffer freed earlier would give its voice back and be
  // counted again.
  for (int i = 0; i < count; ++i) made[i]->Release();
  return count;
}

// Leaves m_probe and m_probeSet either both set or both null. A card without hardware 3-D buffers
// ends here with no reverb.
void DsDevice::ProbeEax() {
  DSBUFFERDESC desc{m_descSize, DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D, 16, 0, &kProbeFormat, {}};
  if (m_ds->CreateSoundBuffer(&desc, &m_probe, nullptr) != DS_OK) {
    m_probe = nullptr;
    return;
  }
  if (m_probe->QueryPropertySet(&m_probeSet) != DS_OK) {
    m_probeSet = nullptr;
    m_probe->Release();
    m_probe = nullptr;
  }
}

// True only if the property can be both read and written. Needs m_probeSet, which DetectEax checks
// first.
bool DsDevice::Supports(const DsGuid& set, uint32_t id) {
  uint32_t support = 0;
  return m_probeSet->QuerySupport(set, id, &support) == DS_OK &&
         (support & (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET)) ==
             (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
}

// Tests from the newest version down and keeps the first that is complete. Versions above
// m_maxLevel are not asked for: with a limit of 3 the first test is for version 3.
void DsDevice::DetectEax() {
  m_detectedLevel = 0;
  if (!m_probeSet) return;
  // Versions 4 and 5 count only if the context, all four effect slots and the source answer.
  auto newer = [this](const DsGuid& context, const DsGuid* slots, const DsGuid& source) {
    if (!Supports(context, EAX_PROPERTY_ALL)) return false;
    for (int i = 0; i < 4; ++i)
      if (!Supports(slots[i], EAX_FXSLOT_PROPERTY)) return false;
    return Supports(source, EAX_PROPERTY_ALL);
  };
  if (m_maxLevel > 4 && newer(EAX50_CONTEXT, EAX50_FX_SLOT, EAX50_SOURCE)) {
    m_detectedLevel = 5;
  } else if (m_maxLevel > 3 && newer(EAX40_CONTEXT, EAX40_FX_SLOT, EAX40_SOURCE)) {
    m_detectedLevel = 4;
  } else if (m_maxLevel > 2 && Supports(DSPROPSETID_EAX30_ListenerProperties, EAX_PROPERTY_ALL) &&
             Supports(DSPROPSETID_EAX30_BufferProperties, EAX_PROPERTY_ALL)) {
    m_detectedLevel = 3;
  } else if (m_maxLevel > 1 && Supports(DSPROPSETID_EAX20_ListenerProperties, EAX_PROPERTY_ALL) &&
             Supports(DSPROPSETID_EAX20_BufferProperties, EAX_PROPERTY_ALL)) {
    m_detectedLevel = 2;
  }
}

// Called once per device. Each one is counted, but only the default device adds its description to
// the report and gives its name; returning true asks for the next.
bool DsDevice::EnumCallback(const DsGuid* guid, const char* description, const char* module,
                            void* context) {
  auto* self = static_cast<DsDevice*>(context);
  ++self->m_deviceCount;
  if (guid && *guid == self->m_defaultId) {
    // Our platform has no driver version block: the words are 0 and no
    // company is found.
    size_t used = std::strlen(self->m_report);
    // Written behind the text already there; the size passed is what remains of the 1024 bytes, so
    // a long description is cut off.
    std::snprintf(self->m_report + used, sizeof(self->m_report) - used,
                  "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion (LS) = 0x%08x\r\n",
                  description ? description : "", module ? module : "", 0u, 0u);
    SndCopyName(self->m_name, sizeof(self->m_name), description ? description : "");
  }
  return true;
}

// Builds the device report. The voice counts and the detected level go into it, so it must run
// after they are known.
void DsDevice::Enumerate() {
  // The fallback names go in first, since the callback replaces the device name only if it meets
  // the default device.
  SndCopyName(m_name, sizeof(m_name), "Unknown Device");
  SndCopyName(m_vendor, sizeof(m_vendor), "Unknown Vendor");
  m_report[0] = 0;
  if (GetDeviceID(&DSDEVID_DefaultPlayback, &m_defaultId) != DS_OK) m_defaultId = DsGuid{};
  if (DirectSoundEnumerateA(EnumCallback, this) != DS_OK) return;
  size_t used = std::strlen(m_report);
  SndFormatDeviceCounts(m_report + used, uint32_t(sizeof(m_report) - used), m_voices3d, m_voices2d,
                        m_detectedLevel, m_deviceCount);
  ErrAddSection("DirectSound Device Info", m_report);
}

// Setting both pointers to null makes a second call harmless and tells SetRoomEffect that there is
// no reverb.
void DsDevice::ReleaseProbe() {
  if (m_probe) m_probe->Release();
  if (m_probeSet) m_probeSet->Release();
  m_probeSet = nullptr;
  m_probe = nullptr;
}

// Releases what was made from the object before the object itself. Every pointer may be null, so
// Init also uses it to clean up halfway.
void DsDevice::ReleaseAll() {
  ReleaseProbe();
  if (m_listener) m_listener->Release();
  if (m_primary) m_primary->Release();
  if (m_ds) m_ds->Release();
  m_listener = nullptr;
  m_primary = nullptr;
  m_ds = nullptr;
}

bool DsDevice::Init() {
  m_hardwareSounds.store(0);
  m_deviceCount = 0;
  // The cooperative level below is set for this window.
  if (!g_snd.window) return false;
  ReleaseAll();  // an Init without Shutdown starts over
  if (DirectSoundCreate8(nullptr, &m_ds, nullptr) != DS_OK) {
    m_ds = nullptr;
    return false;
  }
  // An earlier Init may have settled on the shorter size, so start again with the full one.
  m_descSize = DSBUFFERDESC_SIZE;
  DSCAPS caps{};
  m_ds->GetCaps(&caps);
  uint32_t speakers = 0;
  if (m_ds->GetSpeakerConfig(&speakers) != DS_OK) speakers = 0;
  // Read before stereo may be forced below, so the code describes the speakers as they were
  // configured.
  m_speakerCode = SndSpeakerCodeFromDs(speakers);
  if (m_optimizeStereo) m_ds->SetSpeakerConfig(DSSPEAKER_STEREO);
  // DirectSound lets only the priority level change the primary buffer's format; at the normal
  // level the format is left as it is.
  bool priority = m_ds->SetCooperativeLevel(g_snd.window, DSSCL_PRIORITY) == DS_OK;
  if (!priority) m_ds->SetCooperativeLevel(g_snd.window, DSSCL_NORMAL);
  // Without 3-D control the device still works, but with no listener.
  if (!CreatePrimary(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D) && !CreatePrimary(DSBCAPS_PRIMARYBUFFER)) {
    LogMsgA(2, "DsDevice::Init(): no primary buffer");
    ReleaseAll();
    return false;
  }
  if (priority) {
    // Two channels of 2 bytes make 4 bytes a frame, and 44100 frames make 176400 bytes a second.
    const WAVEFORMATEX primaryFormat = {1, 2, 44100, 176400, 4, 16, 0};
    m_primary->SetFormat(&primaryFormat);
  }
  // A primary buffer that keeps playing keeps the mixer running through the gaps between sounds.
  m_primary->Play(0, 0, DSBPLAY_LOOPING);
  // The two counts are taken one after the other, each with the other kind's buffers released.
  // Both may draw on the same voices, so they must not be added up.
  m_voices3d = CountHardwareVoices(true, false);
  m_voices2d = CountHardwareVoices(false, true);
  ProbeEax();
  DetectEax();
  if (!m_enumerated) {
    m_enumerated = true;
    Enumerate();
  }
  // Only the property records of versions 2 and 3 are written here, so a card detected at 5 is
  // driven at 3.
  m_levelInUse = std::min({m_detectedLevel, m_maxLevel, 3});
  return true;
}

void DsDevice::Shutdown() { ReleaseAll(); }

// Makes a buffer and fills it if data is given; with null data the caller writes it later through
// Lock. Returns null on failure, with nothing left allocated.
SndDeviceSound* DsDevice::CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                      const void* data) {
  if (!m_ds) return nullptr;
  const WAVEFORMATEX wfx = ToDs(*format);
  DSBUFFERDESC desc{m_descSize, DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS, bytes, 0, &wfx, {}};
  // Only streams in full hardware mode go to the card here. Other sounds are made in software, and
  // DuplicateSound tries to place their copies in hardware.
  bool software = true;
  if (flags & SND_FLAG_STREAMING) {
    desc.dwFlags |= DSBCAPS_GETCURRENTPOSITION2;
    if (g_snd.mode3d.load() == SND_3D_HARDWARE) {
      software = false;
      desc.dwFlags |= DSBCAPS_LOCHARDWARE;
      desc.guid3DAlgorithm = kAlgorithmC0;
    }
  }
  if (software) desc.dwFlags |= DSBCAPS_LOCSOFTWARE;
  if (flags & SND_FLAG_FREQUENCY) desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
  // 3-D goes before pan because DirectSound refuses a buffer with both controls. Without a
  // listener a 3-D sound becomes a plain one, with pan if that was asked for.
  if ((flags & SND_FLAG_3D) && m_listener) {
    desc.dwFlags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
    if (software) desc.guid3DAlgorithm = g_snd.quality.load() >= 3 ? kAlgorithmC0 : DS3DALG_NO_VIRTUALIZATION;
  } else if (flags & SND_FLAG_PAN) {
    desc.dwFlags |= DSBCAPS_CTRLPAN;
  }
  IDirectSoundBuffer8* first = nullptr;
  DsResult r = m_ds->CreateSoundBuffer(&desc, &first, nullptr);
  if (r != DS_OK) {
    LogMsgA(2, "DsDevice::CreateSound() failed %#x", unsigned(r));
    if (r == DSERR_NODRIVER) m_error.store(1, std::memory_order_release);
    return nullptr;
  }
  IDirectSoundBuffer8* dsb = nullptr;
  r = first->QueryBuffer8(&dsb);
  // The queried interface holds its own reference. Dropping the first one before the check covers
  // both outcomes: on failure it frees the buffer.
  first->Release();
  if (r != DS_OK) {
    LogMsgA(2, "DsDevice::CreateSound() failed %#x", unsigned(r));
    return nullptr;
  }
  if (data) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    r = dsb->Lock(0, bytes, &p1, &b1, &p2, &b2, 0);
    if (r != DS_OK) {
      LogMsgA(2, "DsDev::CreateSound() lock failed %#x", unsigned(r));
      dsb->Release();
      return nullptr;
    }
    std::memcpy(p1, data, b1);
    // The second part, if there is one, continues in the data where the first stopped.
    if (b2) std::memcpy(p2, static_cast<const uint8_t*>(data) + b1, b2);
    r = dsb->Unlock(p1, b1, p2, b2);
    if (r != DS_OK) LogMsgA(0, "DsDev::CreateSound() unlock failed %#x", unsigned(r));
  }
  // Counted last, so the failure paths above have nothing to take back.
  if (!software) m_hardwareSounds.fetch_add(1);
  return Sound(dsb);
}

// Tries a separate hardware buffer with the sound copied into it, and otherwise asks DirectSound
// for a duplicate. A failed hardware attempt, at creation or at a lock, goes on to the duplicate
// unless the mode demands hardware.
SndDeviceSound* DsDevice::DuplicateSound(SndDeviceSound* sound) {
  IDirectSoundBuffer8* old_dsb = Dsb(sound);
  ASSERT(old_dsb);
  if (!m_ds) return nullptr;
  DSBCAPS caps{};
  old_dsb->GetCaps(&caps);
  const uint32_t mode = g_snd.mode3d.load();
  // No hardware attempt in software mode, for a sound without 3-D in the few-hardware mode, or
  // once the limit is reached: with a limit of 256, the count must be 255 or less.
  const bool tryHardware = !(mode == SND_3D_SOFTWARE ||
                             (mode == SND_3D_HARDWARE_FEW && !(caps.dwFlags & DSBCAPS_CTRL3D)) ||
                             m_hardwareSounds.load() >= m_maxHardwareSounds);
  if (tryHardware) {
    WAVEFORMATEX wfx{};
    old_dsb->GetFormat(&wfx);
    // The same controls and size as the original, with only the location changed from software to
    // hardware.
    DSBUFFERDESC desc{m_descSize, (caps.dwFlags & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE,
                      caps.dwBufferBytes, 0, &wfx, {}};
    IDirectSoundBuffer8* copy = nullptr;
    if (m_ds->CreateSoundBuffer(&desc, &copy, nullptr) == DS_OK) {
      void *c1 = nullptr, *c2 = nullptr, *o1 = nullptr, *o2 = nullptr;
      uint32_t cb1 = 0, cb2 = 0, ob1 = 0, ob2 = 0;
      DsResult r = copy->Lock(0, caps.dwBufferBytes, &c1, &cb1, &c2, &cb2, 0);
      if (r == DS_OK) {
        r = old_dsb->Lock(0, caps.dwBufferBytes, &o1, &ob1, &o2, &ob2, 0);
        if (r != DS_OK) {
          LogMsgA(0, "DsDev::DsLock() failed %#x", unsigned(r));
          // Zero lengths say that nothing was written to the copy.
          copy->Unlock(c1, 0, c2, 0);
          copy->Release();
        } else {
          // The two buffers may split their ranges differently, so no more is copied than the
          // smaller part holds.
          std::memcpy(c1, o1, std::min(cb1, ob1));
          if (cb2 && ob2) std::memcpy(c2, o2, std::min(cb2, ob2));
          DsResult u1 = copy->Unlock(c1, cb1, c2, cb2);
          DsResult u2 = old_dsb->Unlock(o1, ob1, o2, ob2);
          if (u1 != DS_OK) LogMsgA(0, "DsUnlock failed %#x", unsigned(u1));
          if (u2 != DS_OK) LogMsgA(0, "DsUnlock failed %#x", unsigned(u2));
          m_hardwareSounds.fetch_add(1);
          return Sound(copy);
        }
      } else {
        LogMsgA(0, "DsDev::DsLock() failed %#x", unsigned(r));
        copy->Release();
      }
    }
  }
  if (mode == SND_3D_HARDWARE) return nullptr;
  IDirectSoundBuffer8* dup = nullptr;
  // A DirectSound duplicate shares the original's sample memory, so writing into one changes the
  // other.
  DsResult r = m_ds->DuplicateSoundBuffer(old_dsb, &dup);
  if (r != DS_OK) {
    if (r == DSERR_NODRIVER) m_error.store(1, std::memory_order_release);
    return nullptr;
  }
  return Sound(dup);
}

// Applies the record's volume and the settings its flags name, then starts the buffer. Settings
// whose flag is missing keep the buffer's present values.
void DsDevice::Play(const SndPlayInfo* info, const SndWaveFormat* format, SndDeviceSound* sound) {
  IDirectSoundBuffer8* dsb = Dsb(sound);
  ASSERT(dsb);
  SetVolume(sound, info->finalVolume);
  if (info->flags & SND_FLAG_PAN)
    dsb->SetPan(int32_t(Truncate(info->pan * 10000.0f, -kPanMax, kPanMax)));
  // The record holds a ratio to the sound's own rate: 22050 Hz at 1.5 gives 33075 Hz, and the
  // result stops at 200000.
  if (info->flags & SND_FLAG_FREQUENCY)
    dsb->SetFrequency(
        uint32_t(Truncate(float(format->samplesPerSec) * info->frequency, 0, kFrequencyMax)));
  if ((info->flags & SND_FLAG_3D) && !m_error.load() && m_listener) {
    IDirectSound3DBuffer8* b3d = nullptr;
    if (dsb->Query3dBuffer(&b3d) == DS_OK) {
      float range = (info->flags & SND_FLAG_RANGE) ? info->range : m_range;
      // With the default scales a range of 600 gives a minimum distance of 90 and a maximum of
      // 9000.
      b3d->SetMinDistance(range * m_minScale, DS3D_DEFERRED);
      b3d->SetMaxDistance(range * m_maxScale, DS3D_DEFERRED);
      b3d->SetPosition(info->position[0], info->position[1], info->position[2], DS3D_DEFERRED);
      b3d->Release();
    }
  }
  // From the start (a new buffer's cursor is at its start).
  DsResult r = dsb->Play(0, 0, (info->flags & SND_DEVICE_LOOP_FLAGS) ? uint32_t(DSBPLAY_LOOPING) : 0u);
  if (r == DSERR_NODRIVER) m_error.store(1, std::memory_order_release);
}

// Moves the listener and commits all deferred 3-D settings, including those from SetPosition and
// Play. It must therefore be called even when only the sounds have moved.
void DsDevice::UpdateListener(const float* position, const float* forward) {
  if (!m_listener) return;
  m_listener->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
  m_listener->SetOrientation(forward[0], forward[1], forward[2], SND_LISTENER_UP[0],
                             SND_LISTENER_UP[1], SND_LISTENER_UP[2], DS3D_DEFERRED);
  if (m_listener->CommitDeferredSettings() == DS_OK) return;
  LogMsgA(2, "DirectSound initialization exception caught");
  // One failed commit is only logged; the second, however much later, raises the error flag.
  if (++m_exceptions >= 2) {
    m_error.store(1, std::memory_order_release);
    LogMsgA(2, "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
  }
}

void DsDevice::SetRoomEffect(const SndRoomEffect* e) {
  // The room belongs to the listener, not to one sound, so it is set through the probe's property
  // set and needs no playing buffer.
  if (!m_listener || !m_probeSet || m_levelInUse < 2) return;
  DsResult r;
  if (m_levelInUse >= 3) {
    Eax3Listener p{};
    p.environment = 0;
    p.environmentSize = 7.5f;
    p.environmentDiffusion = e->environmentDiffusion;
    p.room = e->room;
    p.roomHF = e->roomHF;
    p.roomLF = e->roomLF;
    p.decayTime = e->decayTime;
    p.decayHFRatio = e->decayHFRatio;
    p.decayLFRatio = e->decayLFRatio;
    p.reflections = e->reflections;
    p.reflectionsDelay = e->reflectionsDelay;
    std::memcpy(p.reflectionsPan, e->reflectionsPan, sizeof(p.reflectionsPan));
    p.reverb = e->reverb;
    p.reverbDelay = e->reverbDelay;
    std::memcpy(p.reverbPan, e->reverbPan, sizeof(p.reverbPan));
    p.echoTime = e->echoTime;
    p.echoDepth = e->echoDepth;
    p.modulationTime = e->modulationTime;
    p.modulationDepth = e->modulationDepth;
    p.airAbsorptionHF = e->airAbsorptionHF;
    p.hfReference = 5000.0f;
    p.lfReference = 250.0f;
    p.roomRolloffFactor = e->roomRolloffFactor;
    p.flags = EAX_LISTENER_FLAGS;
    r = m_probeSet->Set(DSPROPSETID_EAX30_ListenerProperties, EAX_PROPERTY_ALL, nullptr, 0, &p,
                        sizeof(p));
  } else {
    // The version 2 record takes fewer of the effect's values: low-frequency, pan, echo and
    // modulation settings are not sent.
    Eax2Listener p{};
    p.room = e->room;
    p.roomHF = e->roomHF;
    p.roomRolloffFactor = e->roomRolloffFactor;
    p.decayTime = e->decayTime;
    p.decayHFRatio = e->decayHFRatio;
    p.reflections = e->reflections;
    p.reflectionsDelay = e->reflectionsDelay;
    p.reverb = e->reverb;
    p.reverbDelay = e->reverbDelay;
    p.environment = 0;
    p.environmentSize = 7.5f;
    p.environmentDiffusion = e->environmentDiffusion;
    p.airAbsorptionHF = e->airAbsorptionHF;
    p.flags = EAX_LISTENER_FLAGS;
    r = m_probeSet->Set(DSPROPSETID_EAX20_ListenerProperties, EAX_PROPERTY_ALL, nullptr, 0, &p,
                        sizeof(p));
  }
  if (r != DS_OK) {
    // The reverb stays off for the rest of the device's life.
    ReleaseProbe();
    // Level 0 also makes SetSourceEffect return early, so no sound sends effects to a reverb that
    // is off.
    m_levelInUse = 0;
  }
}

void DsDevice::SetSourceEffect(SndDeviceSound* sound, const SndSourceEffect* e) {
  IDirectSoundBuffer8* dsb = Dsb(sound);
  ASSERT(dsb);
  if (m_levelInUse < 2) return;
  DSBCAPS caps{};
  if (dsb->GetCaps(&caps) != DS_OK) return;
  // Both bits are needed: software buffers and hardware buffers without 3-D are left as they are.
  if ((caps.dwFlags & (DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE)) != (DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE))
    return;
  IKsPropertySet* set = nullptr;
  if (dsb->QueryPropertySet(&set) != DS_OK) return;
  if (m_levelInUse >= 3) {
    Eax3Buffer p{};
    p.direct = e->direct;
    p.directHF = e->directHF;
    p.room = e->room;
    p.roomHF = e->roomHF;
    p.obstruction = e->obstruction;
    p.obstructionLFRatio = e->obstructionLFRatio;
    p.occlusion = e->occlusion;
    p.occlusionLFRatio = e->occlusionLFRatio;
    p.occlusionRoomRatio = 1.5f;
    p.occlusionDirectRatio = 1.0f;
    p.exclusion = e->exclusion;
    p.exclusionLFRatio = e->exclusionLFRatio;
    p.outsideVolumeHF = 0;
    p.dopplerFactor = 0.0f;
    p.rolloffFactor = 0.0f;
    p.roomRolloffFactor = 0.0f;
    p.airAbsorptionFactor = 1.0f;
    p.flags = EAX_BUFFER_FLAGS;
    // The result is not looked at: a refusal concerns this sound alone and leaves the reverb on
    // for the others.
    set->Set(DSPROPSETID_EAX30_BufferProperties, EAX_PROPERTY_ALL, nullptr, 0, &p, sizeof(p));
  } else {
    Eax2Buffer p{};
    p.direct = e->direct;
    p.directHF = e->directHF;
    p.room = e->room;
    p.roomHF = e->roomHF;
    // Taken from the effect here, while the version 3 record sends 0.
    p.roomRolloffFactor = e->roomRolloffFactor;
    p.obstruction = e->obstruction;
    p.obstructionLFRatio = e->obstructionLFRatio;
    p.occlusion = e->occlusion;
    p.occlusionLFRatio = e->occlusionLFRatio;
    p.occlusionRoomRatio = 0.5f;
    p.outsideVolumeHF = 0;
    p.airAbsorptionFactor = 0.0f;
    p.flags = EAX_BUFFER_FLAGS;
    set->Set(DSPROPSETID_EAX20_BufferProperties, EAX_PROPERTY_ALL, nullptr, 0, &p, sizeof(p));
  }
  // Gives back the reference that the query added; the buffer keeps the settings.
  set->Release();
}

// Built at compile time, so it is ready before any other static object is constructed. It has no
// clean-up of its own: Shutdown must release the DirectSound objects.
constinit DsDevice s_dsDevice;

}  // namespace

SndDevice* SndDsDevice() { return &s_dsDevice; }

const char* SndDsTestReport() { return s_dsDevice.Report(); }
// The device's own pointer with no reference added: the caller must not release it, and it is gone
// after Shutdown.
IDirectSound8* SndDsTestObject() { return s_dsDevice.Object(); }
IDirectSoundBuffer8* SndDsTestBuffer(SndDeviceSound* sound) { return Dsb(sound); }
int SndDsTestLevelInUse() { return s_dsDevice.LevelInUse(); }
void SndDsTestResetEnumeration() { s_dsDevice.ResetEnumeration(); }
