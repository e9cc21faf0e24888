// Downloaded sound scripts on the mute device: the input as a script file (when
// it is a chunk file of type 8) and as raw code with the strings "f.scr" (the
// script itself) and "c.mp3" (a sample), each played with and without a handle
// and in 3-D, and run by the update steps for 25 updates of 148 ms (the 3.7 s
// a hundred 37 ms frames cover). Nothing may crash, hang or assert, no run may
// exceed 499 instructions and no more sounds than the cap may exist. The cap is
// lowered to 64 sounds, so that a script starting itself reaches it within an
// update and each input stays short (thousands run a minute).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/os/ospath.h"
#include "base/services/riff.h"
#include "engine/sound/mp3/mp3api.h"
#include "engine/sound/mp3/testlib/mp3writer.h"
#include "engine/sound/sndcache.h"
#include "engine/sound/sndimp.h"
#include "engine/sound/sndscript.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/testlib/sndtestlib.h"

namespace {

uint32_t s_clock;
uint32_t Clock() { return s_clock; }

std::string s_dir;

void WriteFile(const std::string& name, const void* data, size_t size) {
  FILE* f = fopen((s_dir + "/" + name).c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

std::u16string Wide(const std::string& name) {
  wchar buffer[OS_PATH_BYTES];
  if (!PathFromOs(buffer, OS_PATH_BYTES, (s_dir + "/" + name).c_str())) abort();
  return buffer;
}

void Setup() {
  if (!s_dir.empty()) return;
  char tmpl[] = "/tmp/snd_script_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  s_dir = tmpl;
  Mp3GenOptions o;
  o.mode = 3;
  const std::vector<uint8_t> mp3 = Mp3GenStream(7, o, 4);
  WriteFile("c.mp3", mp3.data(), mp3.size());
}

constexpr int kUpdates = 25;
constexpr uint32_t kStepMs = 148;
constexpr unsigned kMaxSounds = 64;

void Update() {
  s_clock += kStepMs;
  SndDecodeRunTasks();
  SndUpdateCheckList();
  SndCacheUpdatePending();
  SndUpdateScripts();
  if (SndScriptMostSteps() > SND_SCRIPT_MAX_STEPS) abort();
  if (SndSoundCount() > kMaxSounds) abort();
  SndVoicePass();
  SndUpdateEnvelopes();
  SndUpdateSourceEffects();
  SndUpdateCategoryLimits();
}

void Run(const std::string& file) {
  WriteFile("f.scr", file.data(), file.size());
  const std::u16string path = Wide("f.scr");
  const float position[3] = {100.0f, 50.0f, 0.0f};
  HSound plain = SndPlay(path.c_str(), 0);
  SndPlay(path.c_str(), SND_FLAG_NO_HANDLE);
  HSound placed = SndPlay3d(path.c_str(), SND_FLAG_MOVING, position, 0.0f);
  for (int i = 0; i < kUpdates; ++i) {
    Update();
    const float moved[3] = {100.0f + float(i) * 160.0f, 0.0f, 0.0f};
    SndSetSoundPosition(placed, moved);
    if (i == kUpdates / 2) SndSetSoundVolume(plain, 0.5f);
    if (i == kUpdates * 7 / 10) SndStop(plain, 100);
  }
  HandleClose(plain);
  HandleClose(placed);
  SndDestroyAllSounds();
  SndCacheShutdown();  // the next input rewrites the file
  if (SndSoundCount()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 16384) return 0;
  Setup();
  Mp3Startup();
  SndSetCurrentDevice(SndMuteDevice());
  SndSetMaxSounds(kMaxSounds);
  SndSetTimeSource(Clock);
  g_snd.maxDistanceScaleSq = 100.0f * 100.0f;
  g_snd.rangeSq = (100.0f * 1080.0f) * (100.0f * 1080.0f);
  SndScriptRandom().Seed(1);
  SndScriptResetSteps();

  const std::string data(reinterpret_cast<const char*>(input), size);
  if (RiffGetType(unsigned(size), input) == SND_SCRIPT_RIFF_TYPE) Run(data);
  // The bytes as code, with the script's own name and a sample as strings.
  std::string source;
  for (uint8_t b : data) source += "byte " + std::to_string(b) + "\n";
  Run(SndAsmFile(source, {u"f.scr", u"c.mp3"}));

  SndDecodeShutdown();
  SndCategoryDestroyAll();
  SndSetTimeSource(nullptr);
  SndSetCurrentDevice(nullptr);
  return 0;
}
