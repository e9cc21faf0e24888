// Test support of the sounds and scripts: a script assembler that writes
// chunk files of type 8, and a recording device whose voices the test ends.
// Test builds, fuzz targets and the benchmark only, never Krz.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/sndneutral.h"

// Assembles a script. One instruction per line (";" starts a comment):
//   name:            a label (a jump target)
//   push -5          opcode 2 with its immediate
//   load 3 / store 3 opcodes 0 and 1 with a variable index 0..255
//   jz name / jnz name / jmp name (or a number: an absolute offset)
//   byte 200         one raw byte (bad code)
//   any other mnemonic of SndAsmMnemonics() without operand.
// Unknown mnemonics and labels throw std::runtime_error.
std::vector<uint8_t> SndAsmCode(const std::string& source);
// The chunk file: strings (chunk 1, each ending with a zero) unless there are
// none, and the code (chunk 2) unless withCode is false.
std::string SndAsmFile(const std::string& source, const std::vector<std::u16string>& strings = {},
                       bool withCode = true);
// The 48 mnemonics by opcode.
const std::vector<std::string>& SndAsmMnemonics();

// One sound of the recording device.
struct SndTestSound : SndDeviceSound {
  int refs = 1;
  bool playing = false;
  int plays = 0;
  SndPlayInfo info{};
  uint16_t channels = 0;
  std::vector<int32_t> volumes;
  std::vector<uint32_t> frequencies;
  std::vector<float> pans;
  int sourceEffects = 0;
  std::vector<uint8_t> data;  // with SndTestDevice::lockable
};

class SndTestDevice final : public SndNeutralDevice {
 public:
  std::vector<std::unique_ptr<SndTestSound>> sounds;
  bool failDuplicate = false;
  // Sounds get a buffer that Lock hands out (streams can fill it); off, Lock
  // fails as on the neutral device.
  bool lockable = false;
  bool Lock(SndDeviceSound* s, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2,
            uint32_t* b2) override;

  void AddRef(SndDeviceSound* s) override { ++Rec(s)->refs; }
  SndDeviceSound* CreateSound(uint32_t, const SndWaveFormat* format, uint32_t,
                              const void*) override;
  SndDeviceSound* DuplicateSound(SndDeviceSound* s) override;
  bool Init() override { return true; }
  void Play(const SndPlayInfo* info, const SndWaveFormat*, SndDeviceSound* s) override;
  bool IsPlaying(SndDeviceSound* s) override { return Rec(s)->playing; }
  void Release(SndDeviceSound* s) override;
  bool GetPosition(SndDeviceSound*, uint32_t* bytes) override {
    *bytes = 0;
    return true;
  }
  void SetFrequency(SndDeviceSound* s, uint32_t hz) override { Rec(s)->frequencies.push_back(hz); }
  void SetPan(SndDeviceSound* s, float pan) override { Rec(s)->pans.push_back(pan); }
  void SetSourceEffect(SndDeviceSound* s, const SndSourceEffect*) override {
    ++Rec(s)->sourceEffects;
  }
  void SetVolume(SndDeviceSound* s, int32_t volume) override { Rec(s)->volumes.push_back(volume); }

  // Voices playing now (played, not released, not ended by the test).
  unsigned Playing() const;
  // Ends every voice (one-shots reach their end).
  void EndAll();
  // The sounds that were played, in play order.
  std::vector<SndTestSound*> Played() const;

  static SndTestSound* Rec(SndDeviceSound* s) { return static_cast<SndTestSound*>(s); }

 private:
  uint32_t m_playOrder = 0;
};

// A device that forwards every operation to an inner device (the mute device
// by default, safe from both threads) and lets a test set what it reports,
// make Init fail or raise a serious error, and count the calls the sound API
// makes: the API's tests choose it through SndSetTestDevice.
class SndWrapDevice final : public SndDevice {
 public:
  explicit SndWrapDevice(SndDevice* inner = SndMuteDevice()) : m_inner(inner) {}
  const char* name = "Wrap Device";
  const char* vendor = "Wrap Vendor";
  int voices2d = 0;
  int voices3d = 0;
  int eaxLevel = 0;
  int speakers = 0;
  bool initResult = true;
  std::atomic<int> error{0};
  std::atomic<int> inits{0}, shutdowns{0}, commits{0}, updates{0}, roomEffects{0}, clearErrors{0};
  SndRoomEffect lastRoomEffect{};
  float lastListener[3] = {};

  void AddRef(SndDeviceSound* s) override { m_inner->AddRef(s); }
  SndDeviceSound* CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                              const void* data) override {
    return m_inner->CreateSound(flags, format, bytes, data);
  }
  void Shutdown() override {
    ++shutdowns;
    m_inner->Shutdown();
  }
  SndDeviceSound* DuplicateSound(SndDeviceSound* s) override { return m_inner->DuplicateSound(s); }
  int CheckError() override { return error.load(); }
  int GetHardwareSoundCount() override { return 0; }
  const char* GetName() override { return name; }
  int GetEaxLevel() override { return eaxLevel; }
  int Get2dVoices() override { return voices2d; }
  int Get3dVoices() override { return voices3d; }
  bool GetPosition(SndDeviceSound* s, uint32_t* bytes) override { return m_inner->GetPosition(s, bytes); }
  int GetSpeakerConfig() override { return speakers; }
  const char* GetVendor() override { return vendor; }
  bool Init() override {
    ++inits;
    return initResult && m_inner->Init();
  }
  bool Lock(SndDeviceSound* s, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2,
            uint32_t* b2) override {
    return m_inner->Lock(s, offset, bytes, p1, b1, p2, b2);
  }
  void Play(const SndPlayInfo* info, const SndWaveFormat* f, SndDeviceSound* s) override {
    m_inner->Play(info, f, s);
  }
  bool IsPlaying(SndDeviceSound* s) override { return m_inner->IsPlaying(s); }
  void Release(SndDeviceSound* s) override { m_inner->Release(s); }
  void SetMaxEaxLevel(int) override {}
  void SetMaxHardwareSounds(int) override {}
  void SetOptimizeStereo(bool optimize) override { m_inner->SetOptimizeStereo(optimize); }
  void Set3dParams(float r, float mn, float mx, float range) override { m_inner->Set3dParams(r, mn, mx, range); }
  void ClearError() override {
    ++clearErrors;
    error = 0;
  }
  void StopLooping(SndDeviceSound* s) override { m_inner->StopLooping(s); }
  void Update() override {
    ++updates;
    m_inner->Update();
  }
  void SetFrequency(SndDeviceSound* s, uint32_t hz) override { m_inner->SetFrequency(s, hz); }
  void UpdateListener(const float* position, const float* forward) override {
    ++commits;
    for (int i = 0; i < 3; ++i) lastListener[i] = position[i];
    m_inner->UpdateListener(position, forward);
  }
  void SetRoomEffect(const SndRoomEffect* effect) override {
    ++roomEffects;
    lastRoomEffect = *effect;
  }
  void SetPan(SndDeviceSound* s, float pan) override { m_inner->SetPan(s, pan); }
  void SetPosition(SndDeviceSound* s, const float* p) override { m_inner->SetPosition(s, p); }
  void SetSourceEffect(SndDeviceSound* s, const SndSourceEffect* e) override { m_inner->SetSourceEffect(s, e); }
  void SetVolume(SndDeviceSound* s, int32_t volume) override { m_inner->SetVolume(s, volume); }
  void Unlock(SndDeviceSound* s, void* p1, uint32_t b1, void* p2, uint32_t b2) override {
    m_inner->Unlock(s, p1, b1, p2, b2);
  }

 private:
  SndDevice* m_inner;
};
