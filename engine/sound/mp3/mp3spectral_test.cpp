// Spectral decoding through the test frame writer: the Huffman values, scale
// factors, stereo processing and reorder of a granule, seen through the
// decoder's granule seam.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/sound/mp3/mp3internal.h"
#include "engine/sound/mp3/mp3testutil.h"
#include "engine/sound/mp3/testlib/mp3writer.h"

namespace {

struct Granule {
  int values[2][576];
  float spectrum[2][576];
  Mp3GranuleInfo info[2];
  Mp3ScaleFactors sf[2];
  int lineCount[2];
};

std::vector<Granule>* s_captured = nullptr;

void Capture(const Mp3Decoder* mp, int gr, const uint16_t huff[2][MP3_HUFF_OUT], const float spectrum[2][576]) {
  Granule g;
  memset(&g, 0, sizeof(g));
  for (int ch = 0; ch < mp->channels; ++ch) {
    for (int i = 0; i < 576; ++i) {
      const int magnitude = i < mp->lineCount[ch] ? huff[ch][i] & 0x3FFF : 0;
      g.values[ch][i] = i < mp->lineCount[ch] && (huff[ch][i] & MP3_NEG) ? -magnitude : magnitude;
      g.spectrum[ch][i] = spectrum[ch][i];
    }
    g.info[ch] = mp->gr[gr][ch];
    g.sf[ch] = mp->sf[gr][ch];
    g.lineCount[ch] = mp->lineCount[ch];
  }
  s_captured->push_back(g);
}

// Every granule of a stream, as the decoder sees it.
std::vector<Granule> Decode(const std::vector<uint8_t>& bytes) {
  std::vector<Granule> granules;
  s_captured = &granules;
  Mp3SetGranuleHook(Capture);
  Mp3TestDecodeAll(bytes);
  Mp3SetGranuleHook(nullptr);
  s_captured = nullptr;
  return granules;
}

// One frame followed by an empty one.
std::vector<uint8_t> Stream(const Mp3WriterFrame& frame) {
  Mp3Writer writer;
  EXPECT_TRUE(writer.Write(frame));
  return writer.Bytes();
}

Mp3WriterFrame MonoFrame() {
  Mp3WriterFrame f;
  f.mode = 3;
  f.bitRateIndex = 14;
  for (auto& granule : f.gr)
    for (auto& channel : granule) channel.info.global_gain = 150;
  return f;
}

class Mp3SpectralTest : public ::testing::Test {
 protected:
  void SetUp() override { Mp3Startup(); }
};

void ExpectValues(const Granule& g, int ch, const int* values) {
  for (int i = 0; i < 576; ++i) ASSERT_EQ(g.values[ch][i], values[i]) << "line " << i;
}

TEST_F(Mp3SpectralTest, TableSelectZeroReadsNoBits) {
  Mp3WriterFrame f = MonoFrame();
  Mp3WriterChannel& c = f.gr[0][0];
  c.info.region0_count = 5;  // region 0: lines 0..23 at 44100 Hz, all zero
  c.info.region1_count = 3;
  for (int i = 24; i < 200; ++i) c.values[i] = (i % 7) - 3;
  const std::vector<Granule> g = Decode(Stream(f));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].info[0].table_select[0], 0);
  EXPECT_NE(g[0].info[0].table_select[1], 0);
  ExpectValues(g[0], 0, c.values);
}

TEST_F(Mp3SpectralTest, FifteenWithoutLinbits) {
  for (int slot : {13, 15}) {
    Mp3WriterFrame f = MonoFrame();
    Mp3WriterChannel& c = f.gr[0][0];
    for (int r = 0; r < 3; ++r) {
      c.tableChoice[r] = -2;
      c.info.table_select[r] = slot;
    }
    const int values[8] = {15, -15, 15, 0, 0, -15, 14, 15};
    for (int i = 0; i < 8; ++i) c.values[i] = values[i];
    const std::vector<Granule> g = Decode(Stream(f));
    ASSERT_EQ(g.size(), 2u);
    ExpectValues(g[0], 0, c.values);
  }
}

TEST_F(Mp3SpectralTest, QuadruplesFromLineZero) {
  Mp3WriterFrame f = MonoFrame();
  Mp3WriterChannel& c = f.gr[0][0];
  for (int i = 0; i < 40; ++i) c.values[i] = (i * 5) % 3 - 1;
  c.bigValues = 0;
  c.info.count1table_select = 1;
  const std::vector<Granule> g = Decode(Stream(f));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].info[0].big_values, 0);
  EXPECT_EQ(g[0].lineCount[0], 40);
  ExpectValues(g[0], 0, c.values);
}

TEST_F(Mp3SpectralTest, LongerPart23LeavesNextGranuleAligned) {
  Mp3WriterFrame f = MonoFrame();
  for (int i = 0; i < 100; ++i) {
    f.gr[0][0].values[i] = i % 5 - 2;
    f.gr[1][0].values[i] = 2 - i % 4;
  }
  // Stuffing after the values (read as quadruples, as any bits up to the
  // granule's end are).
  f.gr[0][0].extraBits = 37;
  const std::vector<Granule> g = Decode(Stream(f));
  ASSERT_EQ(g.size(), 2u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(g[0].values[0][i], f.gr[0][0].values[i]) << i;
  EXPECT_GT(g[0].lineCount[0], 100);
  ExpectValues(g[1], 0, f.gr[1][0].values);
}

TEST_F(Mp3SpectralTest, ScfsiReusesGranuleZero) {
  Mp3WriterFrame f = MonoFrame();
  for (int g = 0; g < 2; ++g) {
    f.gr[g][0].info.scalefac_compress = 15;  // 4 and 3 bits
    for (int i = 0; i < 576; ++i) f.gr[g][0].values[i] = 1 + i % 2;
  }
  for (int b = 0; b < 21; ++b) {
    f.gr[0][0].longSf[b] = b < 11 ? b : b % 8;
    f.gr[1][0].longSf[b] = b < 6 ? 15 - b : 0;  // group 0 read; groups 1..3 reused
  }
  f.scfsi[0][1] = f.scfsi[0][2] = f.scfsi[0][3] = 1;
  const std::vector<Granule> g = Decode(Stream(f));
  ASSERT_EQ(g.size(), 2u);
  for (int b = 0; b < 21; ++b) EXPECT_EQ(g[1].sf[0].longSf[b], b < 6 ? 15 - b : f.gr[0][0].longSf[b]) << b;
  // Same values and scale factors above band 6: the same spectrum there.
  for (int i = 24; i < 576; ++i) ASSERT_EQ(g[1].spectrum[0][i], g[0].spectrum[0][i]) << i;
}

// Region counts of 15 and 7 put region 2 at long band 24, past the 23
// boundaries: it starts at line 576, so region 1 runs to the big values' end.
TEST_F(Mp3SpectralTest, RegionCountsBeyondBandTable) {
  Mp3WriterFrame f = MonoFrame();
  for (int g = 0; g < 2; ++g) {
    Mp3WriterChannel& c = f.gr[g][0];
    c.info.region0_count = 15;  // region 1 from line 162 at 44100 Hz
    c.info.region1_count = 7;
    for (int k = 0; k < 400; ++k) c.values[k] = k < 162 ? k % 2 : (k * 13) % 31 - 15;
  }
  const std::vector<Granule> g = Decode(Stream(f));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].info[0].table_select[0], 1);
  EXPECT_EQ(g[0].info[0].table_select[2], 0);
  ExpectValues(g[0], 0, f.gr[0][0].values);
  ExpectValues(g[1], 0, f.gr[1][0].values);
}

// The left channel as a mono frame would decode it.
std::vector<float> MonoSpectrum(const Mp3WriterChannel& left) {
  Mp3WriterFrame f = MonoFrame();
  f.gr[0][0] = left;
  f.gr[1][0] = left;
  const std::vector<Granule> g = Decode(Stream(f));
  return std::vector<float>(g.at(0).spectrum[0], g.at(0).spectrum[0] + 576);
}

TEST_F(Mp3SpectralTest, IntensityWithSilentRightChannelFromBandZero) {
  Mp3WriterFrame f = MonoFrame();
  f.mode = 1;
  f.modeExtension = 1;
  for (int g = 0; g < 2; ++g) {
    f.gr[g][0].info.global_gain = 150;
    f.gr[g][1].info.global_gain = 150;
    f.gr[g][1].info.scalefac_compress = 4;  // slen1 3: positions 0..7 in bands 0..10
    for (int i = 0; i < 576; ++i) f.gr[g][0].values[i] = 1 + i % 3;
    for (int b = 0; b < 11; ++b) f.gr[g][1].longSf[b] = b % 8;
  }
  const std::vector<float> left = MonoSpectrum(f.gr[0][0]);
  const std::vector<Granule> g = Decode(Stream(f));
  ASSERT_EQ(g.size(), 2u);
  const uint16_t* bands = kMp3SfbLong[0];
  for (int b = 0; b < 22; ++b) {
    // Bands 11..20 have position 0 (slen2 is 0); band 21 takes band 20's.
    const int pos = b < 11 ? b % 8 : 0;
    for (int i = bands[b]; i < bands[b + 1]; ++i) {
      if (pos == 7) {
        ASSERT_EQ(g[0].spectrum[0][i], left[size_t(i)]) << i;
        ASSERT_EQ(g[0].spectrum[1][i], 0.0f) << i;
      } else {
        ASSERT_EQ(g[0].spectrum[0][i], left[size_t(i)] * g_mp3.isRatioLeft[pos]) << i;
        ASSERT_EQ(g[0].spectrum[1][i], left[size_t(i)] * g_mp3.isRatioRight[pos]) << i;
      }
    }
  }
  EXPECT_FLOAT_EQ(g_mp3.isRatioLeft[0], 0.0f);
  EXPECT_FLOAT_EQ(g_mp3.isRatioRight[0], 1.0f);
  EXPECT_FLOAT_EQ(g_mp3.isRatioLeft[3], 0.5f);
}

TEST_F(Mp3SpectralTest, MonoMixedBlockReorderedLikeStereoLeft) {
  Mp3WriterChannel c;
  c.info.global_gain = 150;
  c.info.window_switching_flag = 1;
  c.info.block_type = 2;
  c.info.mixed_block_flag = 1;
  c.info.scalefac_compress = 7;
  c.info.subblock_gain[1] = 2;
  for (int i = 0; i < 576; ++i) c.values[i] = (i * 7) % 5 - 2;
  for (int b = 0; b < 8; ++b) c.longSf[b] = b % 2;
  for (int b = 3; b < 12; ++b)
    for (int w = 0; w < 3; ++w) c.shortSf[b][w] = (b + w) % (b < 6 ? 2 : 8);
  Mp3WriterFrame mono = MonoFrame();
  mono.gr[0][0] = mono.gr[1][0] = c;
  Mp3WriterFrame stereo = mono;
  stereo.mode = 0;
  stereo.gr[0][1] = stereo.gr[1][1] = MonoFrame().gr[0][0];
  const std::vector<Granule> a = Decode(Stream(mono)), b = Decode(Stream(stereo));
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  for (int i = 0; i < 576; ++i) ASSERT_EQ(a[0].spectrum[0][i], b[0].spectrum[0][i]) << i;
  // Lines 0..35 stay in order; line 0 of short band 3 (lines 12..15 of each
  // window) in window 1, decoded at 36 + 4, goes to subband 2's window 1.
  Mp3WriterFrame single = mono;
  for (int g = 0; g < 2; ++g) {
    memset(single.gr[g][0].values, 0, sizeof(single.gr[g][0].values));
    single.gr[g][0].values[5] = 3;
    single.gr[g][0].values[40] = -2;
  }
  const std::vector<Granule> s = Decode(Stream(single));
  ASSERT_EQ(s.size(), 2u);
  for (int i = 0; i < 576; ++i) {
    if (i == 5 || i == 42) {
      EXPECT_NE(s[0].spectrum[0][i], 0.0f) << i;
    } else {
      ASSERT_EQ(s[0].spectrum[0][i], 0.0f) << i;
    }
  }
  EXPECT_LT(s[0].spectrum[0][42], 0.0f);
}

// MPEG-2 intensity: a band's largest position (2^width - 1) means no
// intensity; position 7 in a 4-bit band is an ordinary position.
TEST_F(Mp3SpectralTest, Mpeg2IntensityLargestPositionMeansNone) {
  Mp3WriterFrame f;
  Mp3WriterSetRate(&f, 22050);
  f.mode = 1;
  f.modeExtension = 1;
  f.bitRateIndex = 14;
  Mp3WriterChannel& left = f.gr[0][0];
  Mp3WriterChannel& right = f.gr[0][1];
  left.info.global_gain = right.info.global_gain = 150;
  // Widths 2, 4, 4 over bands 0..6, 7..13, 14..20 (isc 100, intensity scale 0).
  right.info.scalefac_compress = 200;
  for (int i = 0; i < 576; ++i) left.values[i] = 1 + i % 2;
  right.longSf[0] = 3;   // largest of 2 bits: none
  right.longSf[1] = 2;   // even: right factor io^1
  right.longSf[7] = 7;   // ordinary in a 4-bit band: left factor io^4
  right.longSf[8] = 15;  // largest of 4 bits: none
  Mp3WriterFrame monoFrame = f;
  monoFrame.mode = 3;
  monoFrame.modeExtension = 0;
  const std::vector<Granule> mono = Decode(Stream(monoFrame));
  const std::vector<Granule> g = Decode(Stream(f));
  ASSERT_EQ(g.size(), 1u);
  ASSERT_EQ(mono.size(), 1u);
  EXPECT_EQ(g[0].sf[1].intensityScale, 0);
  EXPECT_EQ(g[0].sf[1].longMax[0], 3);
  EXPECT_EQ(g[0].sf[1].longMax[8], 15);
  const uint16_t* bands = kMp3SfbLong[3];
  const float io = g_mp3.isLsf[0][1];
  EXPECT_FLOAT_EQ(io, std::pow(2.0f, -0.25f));
  auto check = [&](int band, float leftFactor, float rightFactor, bool intensity) {
    for (int i = bands[band]; i < bands[band + 1]; ++i) {
      const float x = mono[0].spectrum[0][i];
      if (!intensity) {
        ASSERT_EQ(g[0].spectrum[0][i], x) << band;
        ASSERT_EQ(g[0].spectrum[1][i], 0.0f) << band;
      } else {
        ASSERT_EQ(g[0].spectrum[0][i], x * leftFactor) << band;
        ASSERT_EQ(g[0].spectrum[1][i], x * rightFactor) << band;
      }
    }
  };
  check(0, 1, 1, false);
  check(1, 1, io, true);
  check(7, g_mp3.isLsf[0][4], 1, true);
  check(8, 1, 1, false);
  check(2, 1, 1, true);  // position 0: both factors 1
}

// The MPEG 2.5 band rows (those encoders write), not the MPEG-2 rows of the
// same rate index: a band's scale factor scales exactly that band's lines.
TEST_F(Mp3SpectralTest, Mpeg25BandRows) {
  struct Case {
    int rate;
    bool shortBlock;
    int band;
    int first, end;  // the band's lines (per window for short blocks)
  };
  const Case cases[] = {
      {12000, false, 12, 116, 140},  // the 24000 Hz row has 114..136
      {8000, false, 10, 160, 192},   // the 16000 Hz row has 80..96
      {8000, false, 8, 108, 132},
      {11025, true, 5, 26, 36},      // the 22050 Hz short row has 24..32
      {12000, true, 8, 62, 80},
      {8000, true, 4, 36, 52},
      {24000, false, 18, 332, 394},  // boundary 18 at 24000 Hz is 332
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rate * 100 + k.band);
    Mp3WriterFrame f;
    Mp3WriterSetRate(&f, k.rate);
    f.mode = 3;
    f.bitRateIndex = 14;
    Mp3WriterChannel& c = f.gr[0][0];
    c.info.global_gain = 150;
    for (int i = 0; i < 576; ++i) c.values[i] = 1;
    std::vector<bool> inBand(576, false);
    if (k.shortBlock) {
      c.info.window_switching_flag = 1;
      c.info.block_type = 2;
      // Widths 0, 2, 2, 0 over short bands 0..2, 3..5, 6..8, 9..11.
      c.info.scalefac_compress = 32 + 8;
      c.shortSf[k.band][1] = 3;
      for (int freq = k.first; freq < k.end; ++freq) inBand[size_t(18 * (freq / 6) + 6 + freq % 6)] = true;
    } else {
      // Widths 0, 2, 2, 2 over long bands 0..5, 6..10, 11..15, 16..20.
      c.info.scalefac_compress = 32 + 8 + 2;
      c.longSf[k.band] = 3;
      for (int i = k.first; i < k.end; ++i) inBand[size_t(i)] = true;
    }
    const std::vector<Granule> g = Decode(Stream(f));
    ASSERT_EQ(g.size(), 1u);
    const float plain = g[0].spectrum[0][0];
    const float scaled = plain * g_mp3.gainHalf[3];
    for (int i = 0; i < 576; ++i) ASSERT_EQ(g[0].spectrum[0][i], inBand[size_t(i)] ? scaled : plain) << i;
  }
}

}  // namespace
