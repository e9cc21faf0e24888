// The sound system's global state, its volume units and its clock.
#include "engine/sound/sndstate.h"

#include <cmath>
#include <cstring>

#include "base/os/ostime.h"
#include "base/rtl/assert.h"

constinit SndState g_snd;

namespace {
std::atomic<SndTimeSource> s_timeSource{nullptr};
}  // namespace

void SndSetCurrentDevice(SndDevice* device) {
  g_snd.device.store(device, std::memory_order_release);
}

void SndApplyQuality(uint32_t level) {
  if (level >= SND_QUALITY_LEVELS) level = SND_QUALITY_LEVELS - 1;
  g_snd.preset = SND_QUALITY_PRESETS[level];
  g_snd.presetDecodes.store(g_snd.preset.decodes, std::memory_order_relaxed);
  g_snd.presetDecodeSteps.store(g_snd.preset.decodeStepsPerTurn, std::memory_order_relaxed);
  g_snd.quality.store(level, std::memory_order_relaxed);
}

void SndSetWindow(HWindow window) { g_snd.window = window; }

namespace {

int32_t VolumeToDbCall(float volume) { return int32_t(2000.0f * std::log10(volume)); }

uint32_t FloatBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

// Hundredths of a decibel of every volume from 0.01 to 1 without a logarithm:
// the computation above only grows with the volume, so each result n in
// -4000..0 starts at a threshold, the smallest volume whose result is n (found
// with that same computation, so the table gives exactly its results). A
// short series for the logarithm lands on the result or next to it, and the
// thresholds around it decide.
class VolumeToDbTable {
 public:
  static constexpr int32_t kLowest = -4000;  // the result at 0.01

  VolumeToDbTable() {
    for (int32_t n = kLowest; n <= 0; ++n) m_threshold[n - kLowest] = Threshold(n);
    m_threshold[-kLowest + 1] = 2.0f;  // above every volume: 0 is the last result
  }
  // volume in 0.01..1.
  int32_t Get(float volume) const {
    int32_t n = Estimate(volume);
    while (n > kLowest && volume < m_threshold[n - kLowest]) --n;
    while (volume >= m_threshold[n + 1 - kLowest]) ++n;
    return n;
  }

 private:
  // 2000 log10(volume) within a small fraction of one, truncated and kept in
  // the results' range: the exponent, and ln(m) = 2 (t + t^3/3 + t^5/5 +
  // t^7/7) with t = (m - 1) / (m + 1) for the mantissa m in 1..2.
  static int32_t Estimate(float volume) {
    const uint32_t bits = FloatBits(volume);
    const int32_t exponent = int32_t(bits >> 23) - 127;
    const uint32_t mantissaBits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &mantissaBits, 4);
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    const float ln = 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (0.2f + t2 * (1.0f / 7.0f))));
    const float units = 868.588964f * (float(exponent) * 0.693147181f + ln);
    int32_t n = int32_t(units);
    return n < kLowest ? kLowest : n > 0 ? 0 : n;
  }

  // The smallest volume of 0.01..1 whose result is at least n.
  static float Threshold(int32_t n) {
    // Results truncate toward zero: n begins just above 10^((n - 1) / 2000).
    float v = std::pow(10.0f, float(n - 1) / 2000.0f);
    if (v < 0.01f) v = 0.01f;
    if (v > 1.0f) v = 1.0f;
    while (VolumeToDbCall(v) < n) v = std::nextafter(v, 2.0f);
    while (v > 0.01f) {
      const float below = std::nextafter(v, 0.0f);
      if (VolumeToDbCall(below) < n) break;
      v = below;
    }
    return v;
  }

  float m_threshold[-kLowest + 2];
};

// Made at first use, out of line so that the lookup stays small.
[[gnu::noinline]] const VolumeToDbTable& MakeVolumeToDbTable() {
  static const VolumeToDbTable table;
  return table;
}

}  // namespace

int32_t SndVolumeToDb(float volume) {
  ASSERTMSG(volume >= 0.0f, "volume >= 0.0f");
  ASSERTMSG(volume <= 1.0f, "volume <= 1.0f");
  if (volume < 0.01f) return SND_VOLUME_SILENT;
  static const VolumeToDbTable& table = MakeVolumeToDbTable();
  const int32_t result = table.Get(volume);
  ASSERTMSG(result <= 0, "result <= 0");
  return result;
}

int32_t SndVolumeToDbCall(float volume) {
  if (volume < 0.01f) return SND_VOLUME_SILENT;
  return VolumeToDbCall(volume);
}

namespace {
float DbToVolumeCall(int32_t db) { return std::pow(10.0f, float(db) / 2000.0f); }
}  // namespace

// Volumes of the whole decibel range from a table of the same computation,
// made at first use: the occlusion of every sound in transition converts each
// update.
float SndDbToVolume(int32_t db) {
  static const struct Table {
    float volume[-SND_VOLUME_SILENT + 1];
    Table() {
      for (int32_t i = 0; i <= -SND_VOLUME_SILENT; ++i) volume[i] = DbToVolumeCall(-i);
    }
  } table;
  if (db > 0 || db < SND_VOLUME_SILENT) return DbToVolumeCall(db);
  return table.volume[-db];
}

float SndGetVolume(unsigned type) {
  ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
  // Silence reads back as 0 (10 to the power -5 would show as a sliver).
  if (g_snd.volume[type] <= SND_VOLUME_SILENT) return SND_MIN_VOLUME;
  float volume = SndDbToVolume(g_snd.volume[type]);
  if (volume < SND_MIN_VOLUME) return SND_MIN_VOLUME;
  if (volume > SND_MAX_VOLUME) return SND_MAX_VOLUME;
  return volume;
}

uint32_t SndTimeGetMs() {
  SndTimeSource source = s_timeSource.load(std::memory_order_acquire);
  return source ? source() : ExeTimeGetMs();
}

void SndSetTimeSource(SndTimeSource source) {
  s_timeSource.store(source, std::memory_order_release);
}

void SndTypeFadeStart(SndTypeFade* fade, float value, uint32_t ms) {
  const uint32_t now = SndTimeGetMs();
  fade->startMs = now;
  fade->endMs = now + ms;
  fade->startValue = SndDbToVolume(fade->level);
  fade->target = value;
  fade->active = 1;
}

namespace {
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
}  // namespace

void SndTypeFadeStep(SndTypeFade* fade) {
  const uint32_t now = SndTimeGetMs();
  const uint32_t length = fade->endMs - fade->startMs;
  const uint32_t passed = now - fade->startMs;
  if (length > 0 && passed <= length) {
    const float t = float(passed) / float(length);
    const float v = Clamp01(fade->startValue + t * (fade->target - fade->startValue));
    fade->level = SndVolumeToDb(Clamp01(fade->masterScale * v));
  } else {
    fade->level = SndVolumeToDb(Clamp01(fade->masterScale * fade->target));
    fade->active = 0;
  }
}
