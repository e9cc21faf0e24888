// The null device: current while sound is off. It answers every operation with
// its neutral value (none, false, 0, "Unknown Device", "Unknown Vendor") and
// calls nothing, so every creation fails and nothing ever plays.
#include "engine/sound/snddevice.h"

namespace {

class NullDevice final : public SndDevice {
 public:
  constexpr NullDevice() = default;

  void AddRef(SndDeviceSound*) override {}
  SndDeviceSound* CreateSound(uint32_t, const SndWaveFormat*, uint32_t, const void*) override {
    return nullptr;
  }
  void Shutdown() override {}
  SndDeviceSound* DuplicateSound(SndDeviceSound*) override { return nullptr; }
  int CheckError() override { return 0; }
  int GetHardwareSoundCount() override { return 0; }
  const char* GetName() override { return "Unknown Device"; }
  int GetEaxLevel() override { return 0; }
  int Get2dVoices() override { return 0; }
  int Get3dVoices() override { return 0; }
  bool GetPosition(SndDeviceSound*, uint32_t*) override { return false; }
  int GetSpeakerConfig() override { return 0; }
  const char* GetVendor() override { return "Unknown Vendor"; }
  // The core never initialises the null device; a preference it does not know
  // leaves it current, and its Init then fails.
  bool Init() override { return false; }
  bool Lock(SndDeviceSound*, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) override {
    return false;
  }
  void Play(const SndPlayInfo*, const SndWaveFormat*, SndDeviceSound*) override {}
  bool IsPlaying(SndDeviceSound*) override { return false; }
  void Release(SndDeviceSound*) override {}
  void SetMaxEaxLevel(int) override {}
  void SetMaxHardwareSounds(int) override {}
  void SetOptimizeStereo(bool) override {}
  void Set3dParams(float, float, float, float) override {}
  void ClearError() override {}
  void StopLooping(SndDeviceSound*) override {}
  void Update() override {}
  void SetFrequency(SndDeviceSound*, uint32_t) override {}
  void UpdateListener(const float*, const float*) override {}
  void SetRoomEffect(const SndRoomEffect*) override {}
  void SetPan(SndDeviceSound*, float) override {}
  void SetPosition(SndDeviceSound*, const float*) override {}
  void SetSourceEffect(SndDeviceSound*, const SndSourceEffect*) override {}
  void SetVolume(SndDeviceSound*, int32_t) override {}
  void Unlock(SndDeviceSound*, void*, uint32_t, void*, uint32_t) override {}
};

constinit NullDevice s_nullDevice;

}  // namespace

SndDevice* SndNullDevice() { return &s_nullDevice; }
