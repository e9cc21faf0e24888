/*
 * Checks the decoders in three ways: hand-written bytes with known results, random data packed by
 * the test library's encoders and decoded again, and rotation keys compared with a second
 * computation in double precision. Failure cases run under a log capture, because the logged level
 * tells which byte of a code was at fault. Several output buffers carry one extra element with a
 * marker value, which must survive the call.
 */
#include "engine/model/mdlcodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/model/testlib/mdltestlib.h"
#include "testing/logcapture.h"

namespace {

// Widens char by char, which is enough for the ASCII log texts compared here.
std::u16string Utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One row of the signed delta table. Rows that succeed use value and carry level −1; rows that
// fail use level, and their value is not looked at.
struct WordCase {
  std::vector<uint8_t> bytes;
  uint16_t previous;
  bool ok;
  uint16_t value;
  int level;  // logged level on failure
};

}  // namespace

// The rows cover one to three bytes in both directions. 0x80 0x80 0x07 is the largest third byte,
// 7 << 13 = 0xE000; 0x08 there would need a seventeenth bit and fails with level 3. 0x41 against 0
// wraps to 0xFFFF, and the truncated rows fail at the level of the absent byte.
TEST(MdlCodes, SignedDeltaWordTable) {
  WordCase cases[] = {
      {{0x05}, 10, true, 15, -1},
      {{0x45}, 10, true, 5, -1},
      {{0x81, 0x01}, 0, true, 65, -1},
      {{0xC1, 0x01}, 100, true, 35, -1},
      {{0x80, 0x80, 0x07}, 0, true, 0xE000, -1},
      {{0x41}, 0, true, 0xFFFF, -1},
      {{0x80, 0x80, 0x08}, 0, false, 0, 3},
      {{}, 0, false, 0, 0},
      {{0x80}, 0, false, 0, 1},
      {{0x80, 0x80}, 0, false, 0, 2},
  };
  for (const WordCase& c : cases) {
    // A fresh capture per row, so that a message from one row cannot satisfy or spoil the next.
    TestLogCapture log;
    MdlCursor cursor(c.bytes.data(), c.bytes.size());
    uint16_t value = 0;
    EXPECT_EQ(ExpandSignedDeltaVLEToWord(&cursor, &value, c.previous), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
      EXPECT_TRUE(log.Messages().empty());
      // The code must end on its last byte: a decoder that stopped early could still produce a
      // right value by chance.
      EXPECT_TRUE(cursor.AtEnd());
    } else {
      std::string text =
          "ExpandSignedDeltaVLEToWord() parse error lvl(" + std::to_string(c.level) + ")";
      EXPECT_TRUE(log.Contains(Utf16(text))) << text;
    }
  }
}

// The decomp error row decodes 10 and 20, predicts 2 × 20 − 10 = 30 and subtracts 15. The result
// 15 lies below 20, so it is logged as value, last, the one before and delta, followed by level 5.
// A single 0x0F passes although it wraps below 0, because the first value is compared with 0.
TEST(MdlCodes, DeltaDeltaDwordTable) {
  struct Case {
    std::vector<uint8_t> bytes;
    size_t count;
    bool ok;
    // For a failing row, the list ends before the code that failed.
    std::vector<uint32_t> values;  // written before the failure, or all
    std::vector<std::string> messages;
  } cases[] = {
      {{0x45, 0x40}, 2, true, {5, 10}, {}},
      {{0x0F}, 1, true, {4294967281u}, {}},
      {{0x4A, 0x40, 0x0F}, 3, false, {10, 20},
       {"ExpandUnsignedDeltaDeltaVLEToDword() decomp error 15 20 10 15",
        "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(5)"}},
      {{0xC1, 0x81, 0x81, 0x81, 0x1F}, 1, true, {1u + 64 + 8192 + (1u << 20) + (31u << 27)}, {}},
      {{0xC0, 0x80, 0x80, 0x80, 0x20}, 1, false, {},
       {"ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(4)"}},
      {{}, 1, false, {}, {}},
      {{0x80}, 1, false, {}, {"ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(0)"}},
      {{0x80, 0x80}, 1, false, {}, {"ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(1)"}},
      {{0x80, 0x80, 0x80}, 1, false, {},
       {"ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(2)"}},
      {{0x80, 0x80, 0x80, 0x80}, 1, false, {},
       {"ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(3)"}},
      {{}, 0, true, {}, {}},
  };
  for (const Case& c : cases) {
    TestLogCapture log;
    MdlCursor cursor(c.bytes.data(), c.bytes.size());
    // Sized one past count, which also gives the row with count 0 an element to check.
    std::vector<uint32_t> out(c.count + 1, 0xDEADBEEF);
    EXPECT_EQ(ExpandUnsignedDeltaDeltaVLEToDword(out.data(), &cursor, c.count), c.ok);
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(out[i], c.values[i]) << i;
    EXPECT_EQ(out[c.count], 0xDEADBEEFu);  // nothing past the reserved values
    const auto& logged = log.Messages();
    // The exact count matters: an absent first byte must log nothing. ASSERT stops here on a
    // mismatch, so the loop below cannot index past c.messages.
    ASSERT_EQ(logged.size(), c.messages.size());
    for (size_t i = 0; i < logged.size(); ++i) EXPECT_EQ(logged[i], Utf16(c.messages[i]));
  }
}

TEST(MdlCodes, AngleWords) {
  const double pi = 3.14159265358979;
  EXPECT_NEAR(MdlAngleFromWord(0), -pi, 1e-6);
  // No word gives exactly 0. The middle of the range is 32767.5, so 32767 lies half a step, about
  // 4.8e-5, below it, hence the wider tolerance.
  EXPECT_NEAR(MdlAngleFromWord(32767), 0.0, 1e-4);
  EXPECT_NEAR(MdlAngleFromWord(65535), pi, 1e-6);
}

namespace {

// The quaternion of Rx(a) × Ry(b) × Rz(c) (row-major, as the decoder composes
// them), in double precision, by an independent route: the rotation matrix and
// the largest-component extraction.
void OracleQuaternion(double a, double b, double c, double q[4]) {
  // Same sign layout as the decoder's matrices, with the sines of rx and rz above the diagonal;
  // transposing one side alone would yield the conjugate quaternion.
  double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  double cc = std::cos(c), sc = std::sin(c);
  double rx[3][3] = {{1, 0, 0}, {0, ca, sa}, {0, -sa, ca}};
  double ry[3][3] = {{cb, 0, -sb}, {0, 1, 0}, {sb, 0, cb}};
  double rz[3][3] = {{cc, sc, 0}, {-sc, cc, 0}, {0, 0, 1}};
  double t[3][3] = {}, m[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) t[i][j] += rx[i][k] * ry[k][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += t[i][k] * rz[k][j];
  // |w| from the trace, |x|, |y|, |z| from the diagonal; signs from the off-diagonal.
  double w2 = (1 + m[0][0] + m[1][1] + m[2][2]) / 4, x2 = (1 + m[0][0] - m[1][1] - m[2][2]) / 4;
  double y2 = (1 - m[0][0] + m[1][1] - m[2][2]) / 4, z2 = (1 - m[0][0] - m[1][1] + m[2][2]) / 4;
  // The four squares add up to 1, so the largest is at least 1/4 and its root at least 1/2. The
  // divisions by four times that root therefore stay well conditioned for any angles.
  double big = std::max(std::max(w2, x2), std::max(y2, z2));
  // Exact comparison works because big is a copy of one of the four values. The chosen component
  // comes out positive, so the overall sign may differ from the decoder's.
  if (big == w2) {
    double w = std::sqrt(w2);
    q[3] = w;
    q[0] = (m[1][2] - m[2][1]) / (4 * w);
    q[1] = (m[2][0] - m[0][2]) / (4 * w);
    q[2] = (m[0][1] - m[1][0]) / (4 * w);
  } else if (big == x2) {
    double x = std::sqrt(x2);
    q[0] = x;
    q[3] = (m[1][2] - m[2][1]) / (4 * x);
    q[1] = (m[0][1] + m[1][0]) / (4 * x);
    q[2] = (m[0][2] + m[2][0]) / (4 * x);
  } else if (big == y2) {
    double y = std::sqrt(y2);
    q[1] = y;
    q[3] = (m[2][0] - m[0][2]) / (4 * y);
    q[0] = (m[0][1] + m[1][0]) / (4 * y);
    q[2] = (m[1][2] + m[2][1]) / (4 * y);
  } else {
    double z = std::sqrt(z2);
    q[2] = z;
    q[3] = (m[0][1] - m[1][0]) / (4 * z);
    q[0] = (m[0][2] + m[2][0]) / (4 * z);
    q[1] = (m[1][2] + m[2][1]) / (4 * z);
  }
}

// The decoder's formula without the rounding to f32; the test's tolerance of 1e-5 has to absorb
// that difference.
double AngleOfWord(uint16_t w) { return w * 9.587526437826455e-05 - 3.1415927410125732; }

}  // namespace

TEST(MdlCodes, RotationKeysMatchTheDoubleOracle) {
  // The fixed seed gives the same sequence on each run, so a failing round can be reproduced.
  std::mt19937 random(65);
  for (int round = 0; round < 20; ++round) {
    const size_t count = 1 + random() % 12;
    std::vector<uint32_t> times(count);
    std::vector<std::array<uint16_t, 3>> words(count);
    uint32_t time = 0;
    for (size_t i = 0; i < count; ++i) {
      // Steps are never negative, since the decoder rejects a time below its predecessor. A step
      // of 0, two keys at the same time, is allowed.
      time += random() % 5000;
      times[i] = time;
      for (uint16_t& w : words[i]) w = uint16_t(random());
    }
    if (round == 0) words[0] = {0, 32767, 65535};  // the edges of the angle range
    MdlBytes bytes;
    MdlTestEncodeRotationKeys(&bytes, times.data(), words.data(), count);
    MdlCursor cursor(bytes.data(), bytes.size());
    std::vector<uint32_t> outTimes(count);
    // One float more than the keys need; it must still hold 12345 after decoding.
    std::vector<float> quats(4 * count + 1, 12345.0f);
    ASSERT_TRUE(MdlDecodeRotationKeys(&cursor, outTimes.data(), quats.data(), count));
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_EQ(quats[4 * count], 12345.0f);
    EXPECT_EQ(outTimes, times);
    // Only the first key is bound to w ≥ 0. Later keys follow their predecessor and may have a
    // negative w.
    EXPECT_GE(quats[3], 0.0f);
    for (size_t i = 0; i < count; ++i) {
      double q[4];
      OracleQuaternion(AngleOfWord(words[i][0]), AngleOfWord(words[i][1]),
                       AngleOfWord(words[i][2]), q);
      // The oracle knows nothing of the hemisphere rule, so its quaternion is first turned to the
      // decoder's side. The rule itself is checked separately through the dot product of
      // neighbours.
      double dot = 0;
      for (int k = 0; k < 4; ++k) dot += q[k] * quats[4 * i + k];
      double sign = dot < 0 ? -1 : 1;
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(quats[4 * i + k], sign * q[k], 1e-5) << i << " " << k;
      if (i) {
        float d = 0;
        for (int k = 0; k < 4; ++k) d += quats[4 * (i - 1) + k] * quats[4 * i + k];
        EXPECT_GE(d, 0.0f);
      }
    }
  }
}

// Dropping the last byte cuts the final angle word of key 1. Its delta, 6 − 3 = 3, fits one byte,
// so the word loses its first byte and the error has level 0. The times and key 0 are still intact
// at that point.
TEST(MdlCodes, RotationKeysStopAtACodeError) {
  uint32_t times[2] = {0, 10};
  std::array<uint16_t, 3> words[2] = {{1, 2, 3}, {4, 5, 6}};
  MdlBytes bytes;
  MdlTestEncodeRotationKeys(&bytes, times, words, 2);
  bytes.pop_back();
  TestLogCapture log;
  MdlCursor cursor(bytes.data(), bytes.size());
  uint32_t outTimes[2];
  float quats[9];
  quats[8] = 7.0f;
  EXPECT_FALSE(MdlDecodeRotationKeys(&cursor, outTimes, quats, 2));
  EXPECT_EQ(quats[8], 7.0f);
  EXPECT_TRUE(log.Contains(u"ExpandSignedDeltaVLEToWord() parse error lvl(0)"));
}

// No code hits 0 exactly: p 32768 gives 1/65535 and q 16384 gives 1/32767, hence the tolerance of
// 1e-4. The second vector differs in bit 15 alone, which must flip z and leave y as it was.
TEST(MdlCodes, UnitVectors) {
  const uint8_t packed[] = {0x00, 0x80, 0x00, 0x40,   // p 32768, q 16384
                            0x00, 0x80, 0x00, 0xC0};  // q 49152: bit 15 set
  float out[6];
  MdlDecodeUnitVectors(2, packed, out);
  EXPECT_NEAR(out[0], 0, 1e-4);
  EXPECT_NEAR(out[1], 0, 1e-4);
  EXPECT_NEAR(out[2], 1, 1e-6);
  EXPECT_NEAR(out[3], 0, 1e-4);
  EXPECT_NEAR(out[5], -1, 1e-6);
  // x and y are taken as coded, z from them with the exact root.
  const uint8_t tilted[] = {0xFF, 0xFF, 0xFF, 0x7F};
  MdlDecodeUnitVectors(1, tilted, out);
  // Compared exactly: the expected value uses the same double arithmetic and the same final
  // rounding to f32.
  EXPECT_EQ(out[0], float(65535 * 3.051804378628731e-05 - 1.0));
  EXPECT_EQ(out[1], float(32767 * 6.103701889514923e-05 - 1.0));
  EXPECT_EQ(out[2], 0.0f);  // x² + y² clamped to 1
}

TEST(MdlCodes, UnitVectorRoundTrip) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
  for (int i = 0; i < 200; ++i) {
    // Halving phi limits it to ±π/2, so the vectors have unit length and both signs of z occur.
    float theta = angle(random), phi = angle(random) / 2;
    float v[3] = {std::cos(phi) * std::cos(theta), std::cos(phi) * std::sin(theta), std::sin(phi)};
    MdlBytes packed;
    MdlTestPackUnitVector(&packed, v[0], v[1], v[2]);
    float out[3];
    MdlDecodeUnitVectors(1, packed.data(), out);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(out[k], v[k], 1e-4);
    EXPECT_NEAR(out[2], v[2], 0.02);  // z near 0 is steep in x and y
    // Close to the equator, rounding in x and y can outweigh z itself, so its sign is compared
    // only at a clear distance from 0.
    if (std::fabs(v[2]) > 0.01f) {
      EXPECT_EQ(out[2] < 0, v[2] < 0);
    }
  }
}

TEST(MdlCodes, TexCoordRuns) {
  // Three pairs; u runs {1 of base 2, 0 of base 5}: the zero-length run is never
  // completed, so it covers the rest.
  const uint8_t fractions[] = {0, 0, 0, 0, 0xFF, 0xFF, 0, 0x80, 0, 0, 0, 0};
  // The v run of length 3 completes exactly with the third pair, which must still count as
  // success. The u run changes after one pair, so the expected bases are 2, 5, 5.
  const std::vector<uint16_t> uLengths{1, 0}, vLengths{3};
  const std::vector<int16_t> uBases{2, 5}, vBases{-1};
  MdlBytes ul = MdlTestU16Bytes(uLengths), vl = MdlTestU16Bytes(vLengths);
  MdlBytes ub = MdlTestI16Bytes(uBases), vb = MdlTestI16Bytes(vBases);
  float out[7];
  out[6] = 99;
  ASSERT_TRUE(MdlDecodeTexCoords(3, fractions, ul.data(), ub.data(), 2, vl.data(), vb.data(), 1, out));
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(out[1], -1.0f);
  // The largest fraction stands for a whole 1, so this is 1 + 5 = 6 and not a value just below it.
  EXPECT_EQ(out[2], float(65535 * 1.5259021893143654e-05 + 5));
  EXPECT_EQ(out[3], float(32768 * 1.5259021893143654e-05 - 1));
  EXPECT_EQ(out[4], 5.0f);
  EXPECT_EQ(out[6], 99.0f);
  // Runs that stop short: three pairs, u runs covering two.
  const std::vector<uint16_t> shortLengths{2};
  MdlBytes sl = MdlTestU16Bytes(shortLengths);
  // The u run is used up after two pairs, so the third finds run 1 of 1 and fails.
  EXPECT_FALSE(MdlDecodeTexCoords(3, fractions, sl.data(), ub.data(), 1, vl.data(), vb.data(), 1, out));
  EXPECT_EQ(out[6], 99.0f);
  // Pairs and no run at all.
  EXPECT_FALSE(MdlDecodeTexCoords(1, fractions, nullptr, nullptr, 0, vl.data(), vb.data(), 1, out));
  // No pairs and no runs.
  EXPECT_TRUE(MdlDecodeTexCoords(0, fractions, nullptr, nullptr, 0, nullptr, nullptr, 0, out));
}

TEST(MdlCodes, TexCoordRoundTrip) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  std::vector<float> uv(2 * 300);
  for (float& f : uv) f = value(random);
  MdlTestTexRuns runs = MdlTestEncodeTexCoords(uv.data(), 300);
  MdlBytes ul = MdlTestU16Bytes(runs.uLengths), vl = MdlTestU16Bytes(runs.vLengths);
  MdlBytes ub = MdlTestI16Bytes(runs.uBases), vb = MdlTestI16Bytes(runs.vBases);
  std::vector<float> out(uv.size());
  // The byte arrays hold two bytes per run, hence size / 2 as the run count.
  ASSERT_TRUE(MdlDecodeTexCoords(300, runs.fractions.data(), ul.data(), ub.data(), ul.size() / 2,
                                 vl.data(), vb.data(), vl.size() / 2, out.data()));
  // One fraction step is about 1.526e-5; the tolerance allows slightly more than that.
  for (size_t i = 0; i < uv.size(); ++i) EXPECT_NEAR(out[i], uv[i], 1.6e-5) << i;
}

TEST(MdlCodes, DeltaRoundTrips) {
  std::mt19937 random(3);
  // 16-bit codes over every delta size, both directions.
  for (int i = 0; i < 2000; ++i) {
    uint16_t previous = uint16_t(random()), value = uint16_t(random() >> (random() % 16));
    MdlBytes bytes;
    // Arithmetic modulo 65536 makes any value reachable in both directions: from 10 to 5 is either
    // minus 5 or plus 65531.
    MdlTestEncodeSignedDelta(&bytes, previous, value, i & 1);
    MdlCursor cursor(bytes.data(), bytes.size());
    uint16_t out = 0;
    ASSERT_TRUE(ExpandSignedDeltaVLEToWord(&cursor, &out, previous));
    EXPECT_EQ(out, value);
    EXPECT_TRUE(cursor.AtEnd());
  }
  // Second-order codes over non-decreasing series with steps of every size.
  for (int round = 0; round < 50; ++round) {
    std::vector<uint32_t> values(1 + random() % 40);
    uint32_t v = 0;
    for (uint32_t& x : values) {
      uint32_t step = uint32_t(random()) >> (random() % 32);
      // A step that would overflow is dropped and the value repeated, because a wrapped value
      // would fall below its predecessor and be rejected.
      v = UINT32_MAX - v < step ? v : v + step;
      x = v;
    }
    MdlBytes bytes;
    MdlTestEncodeDeltaDelta(&bytes, values.data(), values.size());
    MdlCursor cursor(bytes.data(), bytes.size());
    std::vector<uint32_t> out(values.size());
    ASSERT_TRUE(ExpandUnsignedDeltaDeltaVLEToDword(out.data(), &cursor, out.size()));
    EXPECT_EQ(out, values);
    EXPECT_TRUE(cursor.AtEnd());
  }
}
