// The level filter.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/sound/sndfilter.h"
#include "engine/sound/sndstate.h"
#include "testing/testdir.h"

namespace {

SndWaveFormat Mono(uint32_t rate) {
  SndWaveFormat f{};
  f.formatTag = SND_FORMAT_PCM;
  f.channels = 1;
  f.samplesPerSec = rate;
  f.blockAlign = 2;
  f.avgBytesPerSec = rate * 2;
  f.bitsPerSample = 16;
  return f;
}

std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

struct LevelFilter : testing::Test {
  SndLevelFilter* f = nullptr;
  void SetUp() override {
    f = static_cast<SndLevelFilter*>(SndFilterCreate(SND_FILTER_LEVEL));
    SndWaveFormat wfx = Mono(44100);  // 44 samples a window
    f->Prepare(&wfx, 100000);
  }
  void TearDown() override { SndFilterRelease(f); }
  struct Step {
    float level;
    float slope;
  };
  // Feeds the samples one window at a time and records the level and the
  // slope after each window end.
  std::vector<Step> Windows(int16_t (*sample)(uint32_t), uint32_t windows) {
    std::vector<Step> steps;
    size_t written = f->m_write;
    for (uint32_t w = 0; w < windows; ++w) {
      std::vector<int16_t> block(44);
      for (uint32_t i = 0; i < 44; ++i) block[i] = sample(w * 44 + i);
      std::vector<uint8_t> bytes = Pcm16(block);
      f->Process(bytes.data(), uint32_t(bytes.size()));
      if (f->m_write != written) {
        written = f->m_write;
        steps.push_back({f->m_level, f->m_slope});
      }
    }
    return steps;
  }
};

int16_t Square(uint32_t i) { return (i / 22) % 2 ? int16_t(-32768) : int16_t(32767); }
int16_t Silence(uint32_t) { return 0; }

TEST_F(LevelFilter, AFullScaleSquareRisesByAtMostTheSlopeLimitAndStaysBelowTheCeiling) {
  std::vector<Step> steps = Windows(Square, 3000);
  ASSERT_GT(steps.size(), 2000u);
  float slope = 0.0f;
  for (const Step& s : steps) {
    EXPECT_LE(s.slope - slope, 0.00009f * 1.0001f);
    EXPECT_LE(s.level, 0.4f);
    EXPECT_GE(s.level, 0.0f);
    slope = s.slope;
  }
  EXPECT_EQ(0.4f, steps.back().level);  // it got there
}

TEST_F(LevelFilter, SilenceBringsTheLevelDownByAtMostTheFallLimit) {
  Windows(Square, 3000);
  ASSERT_EQ(0.4f, f->m_level);
  std::vector<Step> steps = Windows(Silence, 3000);
  float slope = f->m_slope, level = 0.4f;
  for (const Step& s : steps) {
    EXPECT_GE(s.slope - slope, -0.00004f * 1.0001f);
    EXPECT_LE(s.level, level);  // never rises on silence
    EXPECT_GE(s.level, 0.0f);
    slope = s.slope;
    level = s.level;
  }
  EXPECT_EQ(0.0f, steps.back().level);
}

TEST_F(LevelFilter, GetLevelWalksAdvanceEntriesAndStopsAtTheWriteIndex) {
  // 205 windows end: the ring holds 205 levels, entries 200..204 readable.
  std::vector<int16_t> loud(205 * 44 + 1, 16384);
  std::vector<uint8_t> bytes = Pcm16(loud);
  f->Process(bytes.data(), uint32_t(bytes.size()));
  ASSERT_EQ(205u, f->m_write);
  SndFilterSetAdvance(f, 3);
  float level = -1;
  f->GetLevel(&level);
  EXPECT_EQ(f->m_levels[200], level);
  EXPECT_EQ(203u, f->m_read);
  f->GetLevel(&level);
  EXPECT_EQ(f->m_levels[203], level);
  EXPECT_EQ(205u, f->m_read);  // stopped at the write index after two
  f->GetLevel(&level);
  EXPECT_EQ(0.0f, level);
  SndFilterResetChain(f);
  EXPECT_EQ(200u, f->m_read);
  // Without an advance count: the current level.
  SndFilterSetAdvance(f, 0);
  f->GetLevel(&level);
  EXPECT_EQ(f->m_level, level);
  EXPECT_GT(level, 0.0f);
}

TEST(SndFilter, NothingProcessedGivesTheCurrentLevel) {
  SndFilter* f = SndFilterCreate(SND_FILTER_LEVEL);
  SndWaveFormat wfx = Mono(22050);
  f->Prepare(&wfx, 1000);
  SndFilterSetAdvance(f, 5);
  float level = -1;
  f->GetLevel(&level);
  EXPECT_EQ(0.0f, level);
  SndFilterRelease(f);
}

TEST(SndFilter, PrepareTakesTheUpdatesElapsedTimeAsTheAdvance) {
  g_snd.elapsedMs = 33;
  SndFilter* f = SndFilterCreate(SND_FILTER_LEVEL);
  SndWaveFormat wfx = Mono(22050);
  f->Prepare(&wfx, 100);
  EXPECT_EQ(33u, f->m_advance);
  EXPECT_EQ(22050u, f->m_format.samplesPerSec);
  g_snd.elapsedMs = 0;
  SndFilterRelease(f);
}

// A whole-sample task may prepare for fewer bytes than the read index: the
// ring still holds it (ASan reports a read outside the array otherwise).
TEST(SndFilter, ASmallPrepareKeepsEveryReadInsideTheRing) {
  auto* f = static_cast<SndLevelFilter*>(SndFilterCreate(SND_FILTER_LEVEL));
  SndWaveFormat wfx = Mono(8000);  // 8 samples a window
  f->Prepare(&wfx, 100);
  EXPECT_GE(f->m_capacity, 201u);
  std::vector<uint8_t> loud = Pcm16(std::vector<int16_t>(8 * 300, 30000));
  f->Process(loud.data(), uint32_t(loud.size()));
  SndFilterSetAdvance(f, 7);
  float level;
  for (int i = 0; i < 400; ++i) f->GetLevel(&level);
  // A stream task prepares the same filter again: after a larger ring whose
  // write index went past 201, a smaller ring keeps both indices inside it.
  f->Prepare(&wfx, 1000);
  f->Process(loud.data(), uint32_t(loud.size()));
  ASSERT_GT(f->m_write, 201u);
  f->Prepare(&wfx, 10);
  f->Process(loud.data(), uint32_t(loud.size()));
  SndFilterSetAdvance(f, 7);
  for (int i = 0; i < 400; ++i) f->GetLevel(&level);
  SndFilterRelease(f);
}

// An odd byte count ends with half a sample: read from its one byte, never the
// byte after the data (ASan checks the exact-size copy).
TEST(SndFilter, AnOddByteCountReadsNoBytePastTheData) {
  auto* f = static_cast<SndLevelFilter*>(SndFilterCreate(SND_FILTER_LEVEL));
  SndWaveFormat wfx = Mono(1000);  // one sample a window
  f->Prepare(&wfx, 1000);
  std::vector<uint8_t> data = {0x00, 0x00, 0xFF};
  auto* exact = static_cast<uint8_t*>(malloc(data.size()));
  memcpy(exact, data.data(), data.size());
  f->Process(exact, 3);
  free(exact);
  // The half sample 0x00FF counts with peak 255: the next window end sees it.
  EXPECT_EQ(255u, f->m_peak);
  SndFilterRelease(f);
}

TEST(SndFilter, AChainCountsReferencesOnItsLastFilter) {
  SndFilter* first = SndFilterCreate(SND_FILTER_LEVEL);
  SndFilter* second = SndFilterCreate(SND_FILTER_LEVEL);
  SndFilterChainAppend(first, second);
  EXPECT_EQ(1, second->m_refs.load());
  SndFilterAddRef(first);
  EXPECT_EQ(2, second->m_refs.load());
  SndFilterSetAdvance(first, 4);
  EXPECT_EQ(4u, second->m_advance);
  SndWaveFormat wfx = Mono(44100);
  first->Prepare(&wfx, 500);
  second->Prepare(&wfx, 500);
  std::vector<uint8_t> bytes = Pcm16(std::vector<int16_t>(441, 1000));
  SndFilterProcessChain(first, bytes.data(), uint32_t(bytes.size()));
  EXPECT_EQ(10u, static_cast<SndLevelFilter*>(second)->m_write);
  SndFilterRelease(first);
  SndFilterRelease(first);  // frees both (LeakSanitizer checks)
}

// The decode thread prepares and processes while the interactive thread reads
// the level, resets and sets the advance: clean under the sanitizers (without
// the filter's lock a read follows a ring that Prepare has freed).
TEST(SndFilter, ReadingWhileTheDecodeThreadPreparesAndProcesses) {
  auto* f = static_cast<SndLevelFilter*>(SndFilterCreate(SND_FILTER_LEVEL));
  SndWaveFormat wfx = Mono(8000);
  f->Prepare(&wfx, 300);
  std::vector<uint8_t> loud = Pcm16(std::vector<int16_t>(8 * 400, 25000));
  std::atomic<bool> done{false};
  std::thread decode([&] {
    for (uint32_t i = 0; i < 3000; ++i) {
      f->Prepare(&wfx, 100 + (i % 3) * 700);
      f->Process(loud.data(), uint32_t(loud.size()));
    }
    done = true;
  });
  float level = 0.0f;
  for (uint32_t i = 0; !done; ++i) {
    SndFilterSetAdvance(f, 1 + i % 9);
    f->GetLevel(&level);
    if (i % 7 == 0) SndFilterResetChain(f);
  }
  decode.join();
  EXPECT_GE(level, 0.0f);
  EXPECT_LE(level, 0.4f);
  SndFilterRelease(f);
}

TEST(SndFilterDeathTest, OnlyTypeZeroExists) {
  EXPECT_ASSERTS(SndFilterCreate(1), "0");
  EXPECT_ASSERTS(SndFilterCreate(0)->Prepare(nullptr, 10), "wfx");
}

}  // namespace
