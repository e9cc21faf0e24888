// Test support of the sounds and scripts (sndtestlib.h).
#include "engine/sound/testlib/sndtestlib.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/sound/sndscript.h"

// Turns script text into byte code and chunk files, and records what the sound code asks of a
// device. A mnemonic's place in this table is its opcode, so inserting or reordering names changes
// the assembled code. SndAsmFile wraps the bytes from SndAsmCode in a chunk image. The device
// keeps a record of each sound for its own lifetime, which the tests read through Playing and
// Played.
const std::vector<std::string>& SndAsmMnemonics() {
  static const std::vector<std::string> names = {
      "load",        "store",        "push",        "pop",       "add",         "sub",
      "lt",          "jz",           "jnz",         "jmp",       "end",         "wait",
      "random",      "play",         "pan",         "volume",    "freq",        "mode3d",
      "discard",     "duration",     "volkey",      "pankey",    "freqkey",     "voldb",
      "category",    "musicstate",   "music",       "waitchild", "eq",          "room",
      "musicactive", "musicfade",    "setmusic",    "priority",  "musicmap",    "musicbit",
      "level",       "callback",     "musicstop",   "randomnot", "ne",          "fadetype",
      "roomlevel",   "range",        "setlocal",    "getlocal",  "setparam",    "getparam"};
  return names;
}

// Assembles in one pass and patches label operands at the end, so jumps may go forward. For
// "loop:", "push 50", "wait", "jmp loop" the push takes bytes 0 to 4, wait byte 5, jmp byte 6 and
// its target 0 bytes 7 and 8.
std::vector<uint8_t> SndAsmCode(const std::string& source) {
  std::map<std::string, uint8_t> opcodes;
  for (size_t i = 0; i < SndAsmMnemonics().size(); ++i) opcodes[SndAsmMnemonics()[i]] = uint8_t(i);
  std::vector<uint8_t> code;
  std::map<std::string, uint16_t> labels;
  std::vector<std::pair<size_t, std::string>> fixups;
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    if (size_t semi = line.find(';'); semi != std::string::npos) line.resize(semi);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    // A label takes the offset of the next byte emitted; the rest of its line is ignored, and a
    // repeated name keeps the last offset.
    if (word.back() == ':') {
      labels[word.substr(0, word.size() - 1)] = uint16_t(code.size());
      continue;
    }
    std::string operand;
    words >> operand;
    // Handled before the opcode lookup, so it can emit values that no mnemonic has.
    if (word == "byte") {
      code.push_back(uint8_t(std::stoi(operand)));
      continue;
    }
    auto it = opcodes.find(word);
    if (it == opcodes.end()) throw std::runtime_error("unknown mnemonic " + word);
    const uint8_t op = it->second;
    code.push_back(op);
    if (op <= 1) {
      code.push_back(uint8_t(std::stoi(operand)));
    } else if (op == 2) {
      // Base 0 also accepts 0x and octal forms, and the wide parse lets both -5 and 0xFFFFFFFF
      // through. -5 becomes FB FF FF FF.
      const uint32_t v = uint32_t(std::stoll(operand, nullptr, 0));
      for (int i = 0; i < 4; ++i) code.push_back(uint8_t(v >> (8 * i)));
    } else if (op >= 7 && op <= 9) {
      // A leading digit means an absolute offset, so a label starting with one cannot be a jump
      // target. 300 is written as 2C 01.
      if (!operand.empty() && (isdigit(uint8_t(operand[0])))) {
        const uint16_t v = uint16_t(std::stoi(operand));
        code.push_back(uint8_t(v));
        code.push_back(uint8_t(v >> 8));
      } else {
        // Remembers where the operand sits; the two zero bytes hold its place so that later
        // offsets are already right.
        fixups.emplace_back(code.size(), operand);
        code.push_back(0);
        code.push_back(0);
      }
    }
  }
  for (const auto& [at, name] : fixups) {
    auto it = labels.find(name);
    if (it == labels.end()) throw std::runtime_error("unknown label " + name);
    code[at] = uint8_t(it->second);
    code[at + 1] = uint8_t(it->second >> 8);
  }
  return code;
}

// Without code the source is not assembled at all, so even invalid text does not throw.
std::string SndAsmFile(const std::string& source, const std::vector<std::u16string>& strings,
                       bool withCode) {
  HRiff riff = RiffCreate(SND_SCRIPT_RIFF_TYPE);
  if (!strings.empty()) {
    TArray<uint8_t>* out = RiffChunkWriteBegin(riff, SND_SCRIPT_CHUNK_STRINGS);
    for (const std::u16string& s : strings) {
      // Writes UTF-16 units low byte first with a two-byte zero after each string: "Ab" gives 41
      // 00 62 00 00 00.
      for (char16_t c : s) {
        out->Push(uint8_t(c));
        out->Push(uint8_t(c >> 8));
      }
      out->Push(0);
      out->Push(0);
    }
    RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_STRINGS);
  }
  if (withCode) {
    const std::vector<uint8_t> code = SndAsmCode(source);
    TArray<uint8_t>* out = RiffChunkWriteBegin(riff, SND_SCRIPT_CHUNK_CODE);
    for (uint8_t b : code) out->Push(b);
    RiffChunkWriteEnd(riff, SND_SCRIPT_CHUNK_CODE);
  }
  TArray<uint8_t> image;
  RiffSave(riff, &image);
  HandleClose(riff);
  return std::string(image.begin(), image.end());
}

// The device owns the record, and the unique_ptr keeps its address stable while the vector grows.
// The sample data passed in is not copied.
SndDeviceSound* SndTestDevice::CreateSound(uint32_t, const SndWaveFormat* format, uint32_t bytes,
                                           const void*) {
  sounds.push_back(std::make_unique<SndTestSound>());
  sounds.back()->channels = format ? format->channels : 0;
  if (lockable) sounds.back()->data.resize(bytes);
  return sounds.back().get();
}

// Treats the buffer as a ring: with 100 bytes, offset 80 and a request of 50, the first part is 20
// bytes and the second 30 from the start. Without wrapping the second part is null and 0. On
// failure the outputs stay untouched.
bool SndTestDevice::Lock(SndDeviceSound* s, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1,
                         void** p2, uint32_t* b2) {
  std::vector<uint8_t>& data = Rec(s)->data;
  if (!lockable || offset >= data.size() || bytes > data.size()) return false;
  *p1 = data.data() + offset;
  *b1 = std::min<uint32_t>(bytes, uint32_t(data.size()) - offset);
  *p2 = *b1 < bytes ? data.data() : nullptr;
  *b2 = bytes - *b1;
  return true;
}

// The copy starts with its own single reference and an empty history; it gets no buffer, so Lock
// fails on it.
SndDeviceSound* SndTestDevice::DuplicateSound(SndDeviceSound* s) {
  if (failDuplicate) return nullptr;
  sounds.push_back(std::make_unique<SndTestSound>());
  sounds.back()->channels = Rec(s)->channels;
  return sounds.back().get();
}

void SndTestDevice::Play(const SndPlayInfo* info, const SndWaveFormat*, SndDeviceSound* s) {
  SndTestSound* r = Rec(s);
  r->playing = true;
  // Holds a position in the play order, not a count: playing a sound again moves it to the end.
  r->plays = int(++m_playOrder);
  r->info = *info;
}

// The last release only stops the voice; the record stays in sounds, so tests can still inspect
// it.
void SndTestDevice::Release(SndDeviceSound* s) {
  SndTestSound* r = Rec(s);
  if (--r->refs <= 0) r->playing = false;
}

unsigned SndTestDevice::Playing() const {
  unsigned n = 0;
  for (const auto& s : sounds) n += s->playing && s->refs > 0;
  return n;
}

void SndTestDevice::EndAll() {
  // References are left alone, so the holder sees IsPlaying turn false and still has its release
  // to make.
  for (const auto& s : sounds) s->playing = false;
}

// The order starts at 1, so plays == 0 marks a sound that was never played. The pointers stay
// owned by the device.
std::vector<SndTestSound*> SndTestDevice::Played() const {
  std::vector<SndTestSound*> out;
  for (const auto& s : sounds)
    if (s->plays) out.push_back(s.get());
  std::sort(out.begin(), out.end(),
            [](const SndTestSound* a, const SndTestSound* b) { return a->plays < b->plays; });
  return out;
}
