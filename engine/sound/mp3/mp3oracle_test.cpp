// The decoder against libmpg123 on encoder fixtures (made at test time from
// the test signals) and on writer streams: the same sample count, every
// sample within 2 LSB, and on loud fixtures a signal-to-difference ratio above
// 90 dB. The portable and SSE windows agree within 1 LSB on every stream.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/sound/mp3/mp3internal.h"
#include "engine/sound/mp3/mp3testutil.h"
#include "engine/sound/mp3/testlib/mp3signal.h"
#include "engine/sound/mp3/testlib/mp3writer.h"
#include "testing/testdir.h"

namespace {

// libmpg123's output: 16-bit at the stream's own rate and channels, gapless
// trimming off, and full scale at 32767 as ours (its own is 32768).
std::vector<int16_t> OracleDecode(const std::vector<uint8_t>& bytes, int rate, int channels) {
  std::vector<int16_t> out;
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return out;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_OUTSCALE, 0, 32767.0 / 32768.0);
  mpg123_format_none(mh);
  mpg123_format(mh, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(mh);
  mpg123_feed(mh, bytes.data(), bytes.size());
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(mh, buffer.data(), buffer.size(), &done);
    const size_t at = out.size();
    out.resize(at + done / 2);
    if (done > 0) memcpy(out.data() + at, buffer.data(), done / 2 * 2);
    if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done > 0)) continue;
    if (r != MPG123_OK) break;
  }
  mpg123_delete(mh);
  return out;
}

struct Comparison {
  size_t samples = 0, oracleSamples = 0;
  int maxDiff = 0;
  double snrDb = 0;
  double rmsDb = -200;
  int maxSample = 0, minSample = 0;
  int oracleMax = 0, oracleMin = 0;
  size_t firstBad = 0;
};

Comparison Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& oracle) {
  Comparison c;
  c.samples = ours.size();
  c.oracleSamples = oracle.size();
  double signal = 0, noise = 0;
  const size_t n = std::min(ours.size(), oracle.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = std::abs(int(ours[i]) - int(oracle[i]));
    if (d > c.maxDiff) {
      c.maxDiff = d;
      c.firstBad = i;
    }
    signal += double(oracle[i]) * oracle[i];
    noise += double(d) * d;
    c.maxSample = std::max(c.maxSample, int(ours[i]));
    c.minSample = std::min(c.minSample, int(ours[i]));
    c.oracleMax = std::max(c.oracleMax, int(oracle[i]));
    c.oracleMin = std::min(c.oracleMin, int(oracle[i]));
  }
  c.snrDb = noise > 0 ? 10 * std::log10(signal / noise) : 200;
  if (n > 0 && signal > 0) c.rmsDb = 10 * std::log10(signal / double(n) / (32768.0 * 32768.0));
  return c;
}

std::vector<int16_t> DecodeWith(const std::vector<uint8_t>& bytes, bool sse, int* rate, int* channels) {
  const int previous = Mp3SetSseWindow(sse);
  const Mp3TestDecoded d = Mp3TestDecodeAll(bytes);
  Mp3SetSseWindow(previous);
  *rate = d.rate;
  *channels = d.channels;
  return d.pcm;
}

// Checks one stream against the oracle and the two windows against each other.
void CheckStream(const std::string& name, const std::vector<uint8_t>& bytes, bool fullScale = false) {
  SCOPED_TRACE(name);
  Mp3Startup();
  int rate = 0, channels = 0;
  const std::vector<int16_t> sse = DecodeWith(bytes, true, &rate, &channels);
  const std::vector<int16_t> portable = DecodeWith(bytes, false, &rate, &channels);
  ASSERT_GT(portable.size(), 0u);
  const std::vector<int16_t> oracle = OracleDecode(bytes, rate, channels);
  const Comparison c = Compare(portable, oracle);
  EXPECT_EQ(c.samples, c.oracleSamples);
  EXPECT_LE(c.maxDiff, 2) << "first at sample " << c.firstBad << " of " << c.samples;
  if (c.rmsDb >= -12 && c.rmsDb <= -6) {
    EXPECT_GT(c.snrDb, 90.0) << "rms " << c.rmsDb;
  }
  const Comparison windows = Compare(sse, portable);
  if (g_mp3.cpuFeatures & MP3_CPU_SSE) {
    EXPECT_LE(windows.maxDiff, 1);
  }
  EXPECT_EQ(windows.samples, windows.oracleSamples);
  if (fullScale) {
    EXPECT_EQ(c.maxSample, 32767);
    EXPECT_EQ(c.minSample, -32768);
    EXPECT_EQ(c.oracleMax, 32767);
    EXPECT_EQ(c.oracleMin, -32768);
  }
}

class Mp3OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Mp3Startup();
    if (!Mp3EncoderPresent()) GTEST_SKIP() << "the encoder (lame) is not installed";
  }
};

struct EncoderCase {
  const char* name;
  Mp3Signal signal;
  int rate;
  int channels;
  double levelDb;
  const char* args;
};

TEST_F(Mp3OracleTest, EncoderFixtures) {
  const std::string folder = TestDataDir();
  std::vector<EncoderCase> cases = {
      {"tone 44100 joint", Mp3Signal::Tone, 44100, 2, -4, "-m j -b 128"},
      {"chirp 44100 stereo", Mp3Signal::Chirp, 44100, 2, -4, "-m s -b 192"},
      {"music 44100 dual", Mp3Signal::Music, 44100, 2, -3, "-m d -b 160"},
      {"noise 44100 mono", Mp3Signal::Noise, 44100, 1, -1, "-b 96"},
      {"music 44100 vbr", Mp3Signal::Music, 44100, 2, -3, "-V 2"},
      {"music 44100 crc", Mp3Signal::Music, 44100, 2, -3, "-p -b 128"},
      {"music 44100 nores", Mp3Signal::Music, 44100, 2, -3, "--nores -b 128"},
      {"silence 44100", Mp3Signal::Silence, 44100, 2, 0, "-b 128"},
      {"square full scale", Mp3Signal::Square, 44100, 2, 0, "-b 320"},
      {"music 48000 joint", Mp3Signal::Music, 48000, 2, -3, "-m j -b 192"},
      {"chirp 32000 joint", Mp3Signal::Chirp, 32000, 2, -4, "-m j -b 96"},
      {"music 22050 joint", Mp3Signal::Music, 22050, 2, -3, "-m j -b 64"},
      {"chirp 24000 stereo", Mp3Signal::Chirp, 24000, 2, -4, "-m s -b 80"},
      {"music 16000 mono vbr", Mp3Signal::Music, 16000, 1, -3, "-V 4"},
      {"music 11025 joint", Mp3Signal::Music, 11025, 2, -3, "-m j -b 32"},
      {"chirp 12000 mono", Mp3Signal::Chirp, 12000, 1, -4, "-b 32"},
      {"music 8000 stereo", Mp3Signal::Music, 8000, 2, -3, "-m s -b 24"},
      {"noise 8000 mono crc", Mp3Signal::Noise, 8000, 1, -1, "-p -b 16"},
  };
  for (const EncoderCase& e : cases) {
    const std::vector<int16_t> pcm = Mp3MakeSignal(e.signal, e.rate, e.channels, 1.5, e.levelDb, 1234);
    const std::vector<uint8_t> bytes = Mp3Encode(pcm, e.rate, e.channels, e.args, folder);
    ASSERT_FALSE(bytes.empty()) << e.name;
    CheckStream(e.name, bytes, e.signal == Mp3Signal::Square);
  }
}

struct WriterCase {
  const char* name;
  int rate;
  int mode;           // -1 any
  bool intensity;
  bool crc;
};

TEST_F(Mp3OracleTest, WriterStreams) {
  const int rates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
  uint32_t seed = 100;
  for (int rate : rates)
    for (int mode : {0, 1, 2, 3}) {
      Mp3GenOptions o;
      o.sampleRate = rate;
      o.mode = mode;
      o.crc = mode == 2;
      o.silentEvery = 5;
      const std::string name = "writer " + std::to_string(rate) + " mode " + std::to_string(mode);
      CheckStream(name, Mp3GenStream(seed++, o, 12));
    }
}

// 24000 Hz: long bands 17 and 18 with different scale factors show the
// boundary between them (332 here) agrees with the oracle.
TEST_F(Mp3OracleTest, Boundary18At24000) {
  Mp3Writer writer;
  for (int i = 0; i < 4; ++i) {
    Mp3WriterFrame f;
    Mp3WriterSetRate(&f, 24000);
    f.mode = 3;
    f.bitRateIndex = 14;
    Mp3WriterChannel& c = f.gr[0][0];
    c.info.global_gain = 170;
    c.info.scalefac_compress = 3;  // 3 bits for bands 16..20
    c.longSf[17] = i;
    c.longSf[18] = 7 - i;
    for (int k = 300; k < 360; ++k) c.values[k] = 3 - k % 7;
    ASSERT_TRUE(writer.Write(f));
  }
  CheckStream("bands 17 and 18 at 24000", writer.Bytes());
}

TEST_F(Mp3OracleTest, WriterBitRates) {
  for (int rate : {44100, 22050, 8000}) {
    Mp3GenOptions o;
    o.sampleRate = rate;
    o.mode = 1;
    o.cycleBitRates = true;
    CheckStream("bit rates " + std::to_string(rate), Mp3GenStream(uint32_t(rate), o, 28));
  }
}

// The stream of one table slot holding every code of the table, linbits
// escapes included, and all 16 quadruples of tables A and B.
std::vector<uint8_t> SweepStream(int slot, int codeSlot) {
  Mp3Writer writer;
  {
    const int axis = Mp3WriterSlotMax(codeSlot) >= 15 ? 16 : Mp3WriterSlotMax(codeSlot) + 1;
    const int linbits = kMp3HuffSlots[slot].linbits;
    std::vector<int> values;
    for (int x = 0; x < axis; ++x)
      for (int y = 0; y < axis; ++y) {
        // 15 with linbits: an escape of rising size.
        const int ex = x == 15 && linbits > 0 ? 15 + (y * 37) % (1 << linbits) : x;
        const int ey = y == 15 && linbits > 0 ? 15 + (x * 53 + 1) % (1 << linbits) : y;
        values.push_back((x + y) % 2 ? -ex : ex);
        values.push_back(y % 3 == 1 ? -ey : ey);
      }
    // Pairs by granule of up to 288 pairs (MPEG-1 mono at 320 kbit/s).
    for (size_t at = 0; at < values.size(); at += 288 * 2) {
      Mp3WriterFrame f;
      f.mode = 3;
      f.bitRateIndex = 14;
      for (int g = 0; g < 2; ++g) {
        Mp3WriterChannel& c = f.gr[g][0];
        c.info.global_gain = linbits >= 8 ? 100 : 160;
        for (int r = 0; r < 3; ++r) {
          c.tableChoice[r] = -2;
          c.info.table_select[r] = slot;
        }
        c.info.region0_count = 15;
        c.info.region1_count = 7;
        c.info.count1table_select = g;
        c.bigValues = 144;
        // The quadruple tables: all 16 values after the big values.
        for (int q = 0; q < 16; ++q)
          for (int b = 0; b < 4; ++b) c.values[288 + 4 * q + b] = (q >> (3 - b)) & 1 ? (b % 2 ? -1 : 1) : 0;
      }
      // The pairs of this frame: 2 granules of 144 pairs.
      for (int g = 0; g < 2; ++g) {
        const size_t from = at + size_t(g) * 288;
        for (size_t k = 0; k < 288; ++k) f.gr[g][0].values[k] = from + k < values.size() ? values[from + k] : 0;
      }
      for (int tries = 0; !writer.Write(f) && tries < 4; ++tries) {
        // Too large for one frame: an empty frame before it fills the reservoir.
        Mp3WriterFrame empty;
        empty.mode = 3;
        empty.bitRateIndex = 14;
        EXPECT_TRUE(writer.Write(empty));
      }
    }
    // Two empty frames after: the oracle decodes a frame once it sees the next header.
    for (int i = 0; i < 2; ++i) {
      Mp3WriterFrame empty;
      empty.mode = 3;
      empty.bitRateIndex = 14;
      EXPECT_TRUE(writer.Write(empty));
    }
  }
  return writer.Bytes();
}

// Every code of every table in a compared stream. Slots 4 and 14, which the
// standard leaves unused, take the codes of tables 5 and 15 here; the oracle
// does not decode them, so they are compared with the same stream written
// through slots 5 and 15.
TEST_F(Mp3OracleTest, EveryCodeOfEveryTable) {
  for (int slot = 1; slot < 32; ++slot) {
    if (slot == 4 || slot == 14) {
      const std::vector<uint8_t> unused = SweepStream(slot, slot + 1);
      const std::vector<uint8_t> used = SweepStream(slot + 1, slot + 1);
      ASSERT_NE(unused, used);
      EXPECT_EQ(Mp3TestDecodeAll(unused).pcm, Mp3TestDecodeAll(used).pcm) << slot;
      continue;
    }
    CheckStream("table " + std::to_string(slot), SweepStream(slot, slot));
  }
}

}  // namespace
