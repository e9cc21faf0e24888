// The recording fake of the 3-D sound calls (mdlsndfake.h).
#include "engine/model/testlib/mdlsndfake.h"

#include "base/rtl/handle.h"
#include "engine/sound/sound.h"

namespace {

constexpr uint32_t kFakeSoundKey = 0x736E6466;  // "sndf"

// The sounds and started lists grow together, one entry for each SndPlay3d call, so one index
// serves both.
struct FakeLog {
  std::vector<MdlFakeSound> sounds;
  std::vector<bool> started;
  uint64_t epoch = 0;
  bool failing = false;
  size_t open = 0;
};

// The log is allocated once and never destroyed, so a handle closed during process exit can still
// update it.
FakeLog& Log() {
  static FakeLog* log = new FakeLog;
  return *log;
}

// One started sound: its entry in the log of its epoch.
class CFakeSound final : public CHandleObject {
 public:
  CFakeSound(uint64_t epoch, size_t index) : m_epoch(epoch), m_index(index) { ++Log().open; }
  ~CFakeSound() override {
    --Log().open;
    if (MdlFakeSound* s = Entry()) s->closed = true;
  }
  // Gives null once a reset has raised the epoch, so an old handle cannot touch a newer entry with
  // the same index. The pointer holds only until the list grows.
  MdlFakeSound* Entry() const {
    FakeLog& log = Log();
    return log.epoch == m_epoch && m_index < log.sounds.size() ? &log.sounds[m_index] : nullptr;
  }

 private:
  uint64_t m_epoch;
  size_t m_index;
};

MdlFakeSound* Resolve(HSound sound) {
  if (!sound) return nullptr;
  return HandleGet<CFakeSound>(sound, kFakeSoundKey)->Entry();
}

}  // namespace

std::vector<MdlFakeSound>& MdlSndFakeSounds() { return Log().sounds; }

// The open count is kept, because handles started before the reset still lower it when they close.
void MdlSndFakeReset() {
  FakeLog& log = Log();
  log.sounds.clear();
  log.started.clear();
  log.failing = false;
  ++log.epoch;
}

void MdlSndFakeSetFailing(bool failing) { Log().failing = failing; }

bool MdlSndFakeStarted(size_t index) {
  const FakeLog& log = Log();
  return index < log.started.size() && log.started[index];
}

void MdlSndFakeEnd(size_t index) {
  FakeLog& log = Log();
  if (index < log.sounds.size()) log.sounds[index].ended = true;
}

size_t MdlSndFakeOpenCount() { return Log().open; }

HSound SndPlay3d(const wchar* path, uint32_t flags, const float* position, float rangeScale) {
  FakeLog& log = Log();
  MdlFakeSound s;
  s.path = path;
  s.flags = flags;
  s.position = {position[0], position[1], position[2]};
  s.range = rangeScale;
  log.sounds.push_back(std::move(s));
  // A failing call is logged too, with false here, which keeps both lists the same length.
  log.started.push_back(!log.failing);
  if (log.failing) return nullptr;
  return HandleCreate(new CFakeSound(log.epoch, log.sounds.size() - 1), "HSound", kFakeSoundKey,
                      nullptr, nullptr);
}

void SndSetScriptParam(HSound sound, uint32_t key, uint32_t value) {
  if (MdlFakeSound* s = Resolve(sound)) s->params.push_back({key, value});
}

uint32_t SndSetSoundPosition(HSound sound, const float* position) {
  if (!sound) return 0;
  // Null here can only mean an entry lost to a reset, since a null handle has already been
  // answered with 0.
  MdlFakeSound* s = Resolve(sound);
  if (!s) return 1;  // a sound from before the last reset plays on
  if (s->ended) return 0;
  s->moves.push_back({position[0], position[1], position[2]});
  return 1;
}
