// The neutral answers of every device operation: none, false, 0, "Unknown
// Device", "Unknown Vendor", and nothing done. The null device is exactly
// this; other devices start from it and replace what they do.
#pragma once

#include "engine/sound/snddevice.h"

// Answers device operations with constants, so a derived device overrides just the operations it
// supports. No method here reads its arguments or keeps state, so the calls may come in any order.
// A caller has to accept a null sound from CreateSound and false from Init as ordinary answers.
class SndNeutralDevice : public SndDevice {
 public:
  constexpr SndNeutralDevice() = default;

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
  // The false answer leaves the caller's position unwritten, so the result must be tested before
  // that value is used.
  bool GetPosition(SndDeviceSound*, uint32_t*) override { return false; }
  int GetSpeakerConfig() override { return 0; }
  const char* GetVendor() override { return "Unknown Vendor"; }
  bool Init() override { return false; }
  // As with GetPosition, none of the output pointers or sizes are filled in; on false there is no
  // memory to write samples to.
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

 protected:
  // Being protected, it keeps outside code from declaring a plain object of this class or deleting
  // one through a pointer to it; a derived class is needed.
  ~SndNeutralDevice() = default;
};
