// Downloaded sound data through the decode tasks on a recording device: the
// AMP header, the stream decision, a whole-file task run to its end and a
// looping stream refilled 8 times, each with and without a level filter.
// Nothing may crash, hang or assert, and no buffer may pass the caps.
// Each input's work is bounded so that thousands run a minute: the stream
// ring holds 4 frames (not 152), the play cursor moves a third of it per
// refill (so 8 refills wrap it more than twice, as 50 small steps wrapped the
// large one), and a whole file decodes to at most 64 steps of PCM (beyond
// that the task ends without a sound, as it does past the real cap).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/sound/mp3/mp3api.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/snddecode_testdev.h"
#include "engine/sound/sndfilter.h"
#include "engine/sound/sndstate.h"

namespace {

constexpr uint32_t kStreamUnits = 4;
constexpr uint64_t kMaxPcm = 64 * SND_DECODE_STEP_BYTES;

void RunWhole(const std::vector<uint8_t>& data, SndFilter* filter) {
  HDecodeTask task = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), 0, filter);
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  SndWaveFormat wfx{};
  // Every decode call consumes input or ends the data: a bounded number of passes.
  for (size_t pass = 0;; ++pass) {
    if (pass > data.size() + 16) abort();  // a hang
    SndDecodeRunTasks();
    if (SndDecodeGetResult(&task, &sound, &bytes, &wfx)) break;
  }
  if (sound) {
    if (!bytes || bytes > kMaxPcm) abort();
    SndCurrentDevice()->Release(sound);
  }
}

void RunStream(const std::vector<uint8_t>& data, SndFilter* filter, RecDevice* dev) {
  HDecodeTask task = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()),
                                     SND_FLAG_STREAMING | SND_FLAG_LOOPING, filter);
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  SndWaveFormat wfx{};
  SndDecodeRunTasks();
  if (!SndDecodeGetResult(&task, &sound, &bytes, &wfx)) abort();  // the first pass opens
  if (sound) {
    if (bytes > kStreamUnits * MP3_MAX_FRAME_PCM_BYTES) abort();  // the ring the fuzz build makes
    RecSound* rec = RecDevice::Rec(sound);
    for (int refill = 0; refill < 8; ++refill) {
      rec->position = (rec->position + bytes / 3 + 1) % bytes;
      SndDecodeRunTasks();
    }
    dev->Release(sound);
  }
  if (task) HandleClose(task);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (1u << 20)) return 0;
  Mp3Startup();
  SndDecodeSetStreamUnits(kStreamUnits);
  SndDecodeSetMaxPcm(kMaxPcm);
  RecDevice dev;
  SndSetCurrentDevice(&dev);
  const std::vector<uint8_t> data(input, input + size);

  const uint8_t* p = data.data();
  uint32_t n = uint32_t(data.size());
  SndAmpHeader header;
  if (SndParseAmpHeader(&p, &n, &header) && (n + 11 != data.size() || p != data.data() + 11)) abort();
  SndDecodeShouldStream(data.data(), uint32_t(data.size()), 0);
  SndDecodeShouldStream(data.data(), uint32_t(data.size()), SND_FLAG_LOOPING);

  if (!data.empty()) {
    for (bool withFilter : {false, true}) {
      SndFilter* filter = withFilter ? SndFilterCreate(SND_FILTER_LEVEL) : nullptr;
      RunWhole(data, filter);
      RunStream(data, filter, &dev);
      if (filter) SndFilterRelease(filter);
    }
  }
  SndDecodeShutdown();
  SndSetCurrentDevice(nullptr);
  return 0;
}
