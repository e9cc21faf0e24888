// Test support of the sounds and scripts: a script assembler that writes
// chunk files of type 8, and a recording device whose voices the test ends.
// Test builds, fuzz targets and the benchmark only, never Krz.
#pragma once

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
};

class SndTestDevice final : public SndNeutralDevice {
 public:
  std::vector<std::unique_ptr<SndTestSound>> sounds;
  bool failDuplicate = false;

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
