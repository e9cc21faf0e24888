/*
 * Unpacks key times, rotation keys, unit vectors and texture coordinates from their stored codes.
 * The two delta expanders pull bytes from a cursor: a set bit 7 asks for another byte, and bit 6
 * of the first gives the direction. Rotation decoding calls them in stream order, times first and
 * then the angle words, and turns each key's three angles into a matrix and that into a
 * quaternion. Unit vectors and texture coordinates come from plain byte arrays, whose sizes the
 * caller must vouch for.
 */
#include "engine/model/mdlcodes.h"

#include <cmath>

#include "base/rtl/log.h"

namespace {

// 65535 steps of this span 2π, so word 0 gives −π and word 65535 gives +π.
constexpr double kAngleFactor = 9.587526437826455e-05;
constexpr double kAngleOffset = 3.1415927410125732;
// 2/65535 for x but 2/32767 for y, since y has 15 bits and the sixteenth holds the sign of z.
constexpr double kUnitXFactor = 3.051804378628731e-05;
constexpr double kUnitYFactor = 6.103701889514923e-05;
constexpr double kFractionFactor = 1.5259021893143654e-05;

bool WordError(int level) {
  LogMsgA(2, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
  return false;
}

bool DwordError(int level) {
  LogMsgA(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
  return false;
}

}  // namespace

// On failure *value keeps its old content, but the cursor stays past the bytes already read.
// Example: 0xC1 0x01 against 100 gives delta 1 + (1 << 6) = 65, subtracted, so 35.
bool ExpandSignedDeltaVLEToWord(MdlCursor* cursor, uint16_t* value, uint16_t previous) {
  uint8_t b;
  if (!cursor->ReadByte(&b)) return WordError(0);
  bool subtract = b & 0x40;
  uint32_t delta = b & 0x3F;
  if (b & 0x80) {
    if (!cursor->ReadByte(&b)) return WordError(1);
    delta |= uint32_t(b & 0x7F) << 6;
    if (b & 0x80) {
      if (!cursor->ReadByte(&b)) return WordError(2);
      // 6 + 7 bits are used up, so 3 of 16 remain; a larger byte, or one with bit 7 set, does not
      // fit a word.
      if (b > 7) return WordError(3);
      delta |= uint32_t(b) << 13;
    }
  }
  *value = uint16_t(subtract ? previous - delta : previous + delta);
  return true;
}

bool ExpandUnsignedDeltaDeltaVLEToDword(uint32_t* out, MdlCursor* cursor, size_t count) {
  // Zero history makes the first prediction 0 and the second twice the first value: 0x45 0x40
  // gives 5, then 2 × 5 − 0 + 0 = 10.
  uint32_t last1 = 0, last2 = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b;
    if (!cursor->ReadByte(&b)) return false;
    bool add = b & 0x40;
    uint32_t delta = b & 0x3F;
    unsigned shift = 6;
    for (int level = 0; level < 3 && (b & 0x80); ++level) {
      if (!cursor->ReadByte(&b)) return DwordError(level);
      delta |= uint32_t(b & 0x7F) << shift;
      shift += 7;
    }
    if (b & 0x80) {
      if (!cursor->ReadByte(&b)) return DwordError(3);
      // The four earlier bytes filled 6 + 3 × 7 = 27 bits, which leaves 5 for this one.
      if (b >= 32) return DwordError(4);
      delta |= uint32_t(b) << 27;
    }
    uint32_t predicted = 2 * last1 - last2;
    uint32_t value = add ? predicted + delta : predicted - delta;
    if (value < last1) {
      LogMsgA(2, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", value, last1,
              last2, delta);
      return DwordError(5);
    }
    out[i] = value;
    last2 = last1;
    last1 = value;
  }
  return true;
}

float MdlAngleFromWord(uint16_t word) { return float(double(word) * kAngleFactor - kAngleOffset); }

namespace {

// M = Rx × Ry × Rz (row-major, f32), then its quaternion (x, y, z, w).
void AnglesToQuaternion(float a, float b, float c, float q[4]) {
  float ca = std::cos(a), sa = std::sin(a);
  float cb = std::cos(b), sb = std::sin(b);
  float cc = std::cos(c), sc = std::sin(c);
  const float rx[3][3] = {{1, 0, 0}, {0, ca, sa}, {0, -sa, ca}};
  const float ry[3][3] = {{cb, 0, -sb}, {0, 1, 0}, {sb, 0, cb}};
  const float rz[3][3] = {{cc, sc, 0}, {-sc, cc, 0}, {0, 0, 1}};
  float rxy[3][3], m[3][3];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      float sum = 0;
      for (int j = 0; j < 3; ++j) sum += rx[r][j] * ry[j][k];
      rxy[r][k] = sum;
    }
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      float sum = 0;
      for (int j = 0; j < 3; ++j) sum += rxy[r][j] * rz[j][k];
      m[r][k] = sum;
    }
  float x, y, z, w;
  float t = m[0][0] + m[1][1] + m[2][2];
  // Here s is above 1, so the division needs no guard. Otherwise w may be near 0, and the largest
  // diagonal element picks the component to divide by.
  if (t > 0) {
    float s = std::sqrt(t + 1.0f);
    w = s / 2;
    float k = 0.5f / s;
    x = k * (m[1][2] - m[2][1]);
    y = k * (m[2][0] - m[0][2]);
    z = k * (m[0][1] - m[1][0]);
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    float s = std::sqrt(m[0][0] - m[1][1] - m[2][2] + 1.0f);
    float k = s != 0 ? 0.5f / s : 0.0f;
    x = s / 2;
    w = k * (m[1][2] - m[2][1]);
    y = k * (m[1][0] + m[0][1]);
    z = k * (m[2][0] + m[0][2]);
  } else if (m[1][1] > m[2][2]) {
    float s = std::sqrt(m[1][1] - m[0][0] - m[2][2] + 1.0f);
    float k = s != 0 ? 0.5f / s : 0.0f;
    y = s / 2;
    w = k * (m[2][0] - m[0][2]);
    z = k * (m[2][1] + m[1][2]);
    x = k * (m[1][0] + m[0][1]);
  } else {
    float s = std::sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f);
    float k = s != 0 ? 0.5f / s : 0.0f;
    z = s / 2;
    w = k * (m[0][1] - m[1][0]);
    x = k * (m[2][0] + m[0][2]);
    y = k * (m[2][1] + m[1][2]);
  }
  q[0] = x;
  q[1] = y;
  q[2] = z;
  q[3] = w;
}

}  // namespace

bool MdlDecodeRotationKeys(MdlCursor* cursor, uint32_t* times, float* quats, size_t count) {
  if (!ExpandUnsignedDeltaDeltaVLEToDword(times, cursor, count)) return false;
  uint16_t words[3] = {0, 0, 0};
  for (size_t i = 0; i < count; ++i) {
    // The word is both the base, passed by value, and the target, so words carries the previous
    // key forward; the first key counts from 0.
    for (uint16_t& word : words)
      if (!ExpandSignedDeltaVLEToWord(cursor, &word, word)) return false;
    float q[4];
    AnglesToQuaternion(MdlAngleFromWord(words[0]), MdlAngleFromWord(words[1]),
                       MdlAngleFromWord(words[2]), q);
    bool negate;
    // q and −q are the same rotation. The test uses the stored, possibly negated predecessor, so
    // signs stay consistent from key to key.
    if (i == 0) {
      negate = q[3] < 0;
    } else {
      const float* p = quats + 4 * (i - 1);
      float dot = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3];
      negate = dot < 0;
    }
    for (int k = 0; k < 4; ++k) quats[4 * i + k] = negate ? -q[k] : q[k];
  }
  return true;
}

void MdlDecodeUnitVectors(size_t count, const uint8_t* packed, float* out) {
  for (size_t i = 0; i < count; ++i) {
    uint16_t p = LoadU16(packed + 4 * i);
    uint16_t q = LoadU16(packed + 4 * i + 2);
    float x = float(double(p) * kUnitXFactor - 1.0);
    float y = float(double(q & 0x7FFF) * kUnitYFactor - 1.0);
    float s = x * x + y * y;
    // Coded x and y can both reach 1, a sum of 2, and the root of a negative number would be NaN.
    if (s > 1.0f) s = 1.0f;
    float z = std::sqrt(1.0f - s);
    if (q & 0x8000) z = -z;
    out[3 * i] = x;
    out[3 * i + 1] = y;
    out[3 * i + 2] = z;
  }
}

namespace {

// One component's run cursor.
struct RunCursor {
  const uint8_t* lengths;
  const uint8_t* bases;
  size_t runs;
  size_t run = 0;
  size_t position = 0;

  bool Exhausted() const { return run >= runs; }
  int Base() const { return int16_t(LoadU16(bases + 2 * run)); }
  // Needs a current run, as Base() does: check Exhausted() first. position is at least 1 when
  // compared, which is why a length of 0 never matches.
  void Count() {
    ++position;
    if (position == LoadU16(lengths + 2 * run)) {
      ++run;
      position = 0;
    }
  }
};

}  // namespace

bool MdlDecodeTexCoords(size_t pairCount, const uint8_t* fractions, const uint8_t* uLengths,
                        const uint8_t* uBases, size_t uRuns, const uint8_t* vLengths,
                        const uint8_t* vBases, size_t vRuns, float* out) {
  RunCursor u{uLengths, uBases, uRuns};
  RunCursor v{vLengths, vBases, vRuns};
  for (size_t i = 0; i < pairCount; ++i) {
    // Tested before each pair rather than after Count(), so runs that end exactly with the last
    // pair succeed.
    if (u.Exhausted() || v.Exhausted()) return false;
    uint16_t fu = LoadU16(fractions + 4 * i);
    uint16_t fv = LoadU16(fractions + 4 * i + 2);
    out[2 * i] = float(double(fu) * kFractionFactor + u.Base());
    out[2 * i + 1] = float(double(fv) * kFractionFactor + v.Base());
    u.Count();
    v.Count();
  }
  return true;
}
