// The state record's initial values, the volume units and the clock seam.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/sound/sndstate.h"
#include "testing/testdir.h"

namespace {

// The tests here share the one g_snd, so these checks hold only while nothing earlier in the
// process has changed it. The later tests put back the quality, window, device, volume and clock
// they set.
TEST(SndState, StartsWithTheDefaults) {
  // The stored pointer starts null; SndCurrentDevice turns that into the null device.
  EXPECT_EQ(SndNullDevice(), SndCurrentDevice());
  for (int32_t v : g_snd.volume) EXPECT_EQ(-193, v);
  for (const SndTypeFade& f : g_snd.fades) {
    EXPECT_EQ(0, f.level);
    EXPECT_EQ(1.0f, f.masterScale);
    EXPECT_EQ(0u, f.active);
  }
  EXPECT_EQ(2u, g_snd.quality.load());
  EXPECT_EQ(10u, g_snd.preset.decodes);
  EXPECT_EQ(10u, g_snd.presetDecodes.load());
  EXPECT_EQ(8u, g_snd.presetDecodeSteps.load());
  EXPECT_EQ(2u, g_snd.mode3d.load());
  EXPECT_EQ(1u, g_snd.active);
  EXPECT_EQ(32u, g_snd.voiceLimit);
  EXPECT_EQ(1.0f, g_snd.listenerForward[1]);
  EXPECT_EQ(nullptr, g_snd.window);
}

TEST(SndState, QualityClampsAndCopiesTheCountsTheDecodeThreadReads) {
  // 7 is past the last of the five levels, so row 4 is copied: 14 decodes, 12 steps.
  SndApplyQuality(7);
  EXPECT_EQ(4u, g_snd.quality.load());
  EXPECT_EQ(14u, g_snd.presetDecodes.load());
  EXPECT_EQ(12u, g_snd.presetDecodeSteps.load());
  EXPECT_EQ(92u, g_snd.preset.voiceLimit);
  SndApplyQuality(0);
  EXPECT_EQ(6u, g_snd.presetDecodes.load());
  EXPECT_EQ(1296.0f, g_snd.preset.moveThreshold);
  SndApplyQuality(SND_QUALITY_DEFAULT);
}

TEST(SndState, WindowAndDevice) {
  // A made-up handle is enough, since SndSetWindow only stores it.
  auto* window = reinterpret_cast<HWindow>(uintptr_t(0x40));
  SndSetWindow(window);
  EXPECT_EQ(window, g_snd.window);
  SndSetWindow(nullptr);
  SndSetCurrentDevice(SndMuteDevice());
  EXPECT_EQ(SndMuteDevice(), SndCurrentDevice());
  SndSetCurrentDevice(SndNullDevice());
  EXPECT_EQ(SndNullDevice(), SndCurrentDevice());
}

TEST(SndUnits, VolumeToDb) {
  struct Case {
    float volume;
    int32_t db;
  };
  // Results truncate toward zero: 2000 log10(0.8) is about -193.8 and gives -193. Below 0.01 no
  // logarithm is taken, so 0.0099 is already silent.
  for (Case c : {Case{0.8f, -193}, Case{0.0099f, -10000}, Case{1.0f, 0}, Case{0.5f, -602},
                 Case{0.0f, -10000}, Case{0.01f, -4000}}) {
    EXPECT_EQ(c.db, SndVolumeToDb(c.volume)) << c.volume;
  }
  // The fraction lost to truncation makes -193 read back as about 0.8007, hence the wider
  // tolerance.
  EXPECT_NEAR(0.8f, SndDbToVolume(-193), 1e-3);
  EXPECT_NEAR(1.0f, SndDbToVolume(0), 1e-6);
}

// The table behind SndVolumeToDb gives the logarithm's result for every float
// from 0.01 to 1.
TEST(SndUnits, VolumeToDbMatchesTheLogarithmForEveryVolume) {
  uint32_t bits, last;
  const float low = 0.005f, high = 1.0f;
  std::memcpy(&bits, &low, 4);
  std::memcpy(&last, &high, 4);
  uint32_t wrong = 0;
  // Bit patterns of positive floats rise with their values, so adding one visits each float in
  // turn. Those below 0.01 check the silent cut-off.
  for (; bits <= last; ++bits) {
    float v;
    std::memcpy(&v, &bits, 4);
    // Every mismatch is counted, but only the first nine are printed.
    if (SndVolumeToDb(v) != SndVolumeToDbCall(v) && ++wrong < 10)
      ADD_FAILURE() << v << ": " << SndVolumeToDb(v) << " != " << SndVolumeToDbCall(v);
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(SndUnitsDeathTest, VolumeOutsideTheRangeIsFatal) {
  EXPECT_ASSERTS(SndVolumeToDb(-0.1f), "volume >= 0.0f");
  EXPECT_ASSERTS(SndVolumeToDb(1.5f), "volume <= 1.0f");
  EXPECT_ASSERTS(SndGetVolume(5), "(unsigned)type < arrsize(s_volume)");
}

TEST(SndUnits, GetVolumeClamps) {
  EXPECT_NEAR(0.8f, SndGetVolume(1), 1e-3);
  int32_t saved = g_snd.volume[3];
  g_snd.volume[3] = -10000;
  EXPECT_NEAR(0.0f, SndGetVolume(3), 1e-4);
  // Positive levels bypass the table: 100 converts to about 1.122 before the clamp.
  g_snd.volume[3] = 100;  // above full: clamped to 1
  EXPECT_EQ(1.0f, SndGetVolume(3));
  g_snd.volume[3] = saved;
}

// SndTimeSource is a plain function pointer and can't carry state, so the fake's time is a global.
uint32_t g_fakeMs = 0;
uint32_t FakeMs() { return g_fakeMs; }

TEST(SndClock, ATestInstallsAFake) {
  g_fakeMs = 12345;
  SndSetTimeSource(FakeMs);
  EXPECT_EQ(12345u, SndTimeGetMs());
  SndSetTimeSource(nullptr);
  EXPECT_NE(12345u, SndTimeGetMs());
}

}  // namespace
