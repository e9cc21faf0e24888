// The shared tables of the decoder, built once by Mp3Startup from the fixed
// tables of mp3tables_data.cpp and the standard's formulas. Values are
// computed in double from the single-precision constants and rounded to float
// once, so they are the same with every C library.
#include <cmath>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "engine/sound/mp3/mp3internal.h"

// Shared by every decoder. BuildHuffman counts on lookupLength starting out as zero.
Mp3Tables g_mp3;
bool s_mp3Started = false;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Transmitted bit t (0 first) of a code record.
int CodeBit(int length, uint32_t code, int t) {
  // A 19-bit code has drop = 3: bits 0..2 are the implicit zeros and bit 3 is the lowest bit of
  // the stored 16.
  const int drop = length > 16 ? length - 16 : 0;
  return t < drop ? 0 : int((code >> (t - drop)) & 1);
}

// Builds one slot's decoding tree and its lookup by the next 8 bits. A slot without a code list
// keeps a null tree.
void BuildHuffman(int slot) {
  const uint8_t* codes = kMp3HuffSlots[slot].codes;
  if (!codes) return;
  // Slots sharing a code list share nothing else: each builds its own tree.
  Mp3TreeNode* tree = static_cast<Mp3TreeNode*>(
      MemAlloc(MP3_TREE_NODES * sizeof(Mp3TreeNode), MEM_FLAG_ZERO, __FILE__, __LINE__));
  g_mp3.tree[slot] = tree;
  tree[0].x = tree[0].y = MP3_TREE_INNER;
  int nodes = 1;
  int maxLength = 0;
  for (const uint8_t* r = codes; r[0] != MP3_HUFF_END; r += 5) {
    const int x = r[0], y = r[1], length = r[2];
    const uint32_t code = uint32_t(r[3]) | uint32_t(r[4]) << 8;
    if (length > maxLength) maxLength = length;
    int node = 0;
    for (int t = 0; t < length; ++t) {
      const int bit = CodeBit(length, code, t);
      // Child index 0 can mean "none" because node 0 is the root and never anyone's child.
      if (tree[node].child[bit] == 0) {
        ASSERT(nodes < MP3_TREE_NODES);
        tree[nodes].x = tree[nodes].y = MP3_TREE_INNER;
        tree[node].child[bit] = uint16_t(nodes++);
      }
      node = tree[node].child[bit];
    }
    // Overwrites the inner mark, which turns the last node of the path into a leaf.
    tree[node].x = uint16_t(x);
    tree[node].y = uint16_t(y);
    // The 8-bit lookups.
    int prefix = 0;
    for (int t = 0; t < length && t < 8; ++t) prefix = prefix << 1 | CodeBit(length, code, t);
    if (length <= 8) {
      // A short code owns every byte that begins with it: the 3-bit code 101 has prefix 5 and
      // fills entries 160..191.
      const int first = prefix << (8 - length);
      for (int i = 0; i < 1 << (8 - length); ++i) {
        g_mp3.lookupValue[slot][first + i] = uint8_t(x + 16 * y);
        g_mp3.lookupLength[slot][first + i] = uint8_t(length);
      }
    } else if (g_mp3.lookupLength[slot][prefix] < length) {
      // Codes longer than 8 bits can share a prefix, so the entry keeps the longest length. A
      // length above 8 tells such entries apart from complete codes.
      g_mp3.lookupLength[slot][prefix] = uint8_t(length);
    }
  }
  g_mp3.treeMaxLength[slot] = maxLength;
}

// Maps the coded order of short blocks (band, then window, then line) to the order Mp3ImdctShort
// reads, six lines per window within each subband.
void BuildReorder() {
  for (int row = 0; row < MP3_RATE_ROWS; ++row) {
    int16_t* table = g_mp3.reorder[row];
    // Starts as the identity, so a position no band covers maps to itself.
    for (int i = 0; i < 576; ++i) table[i] = int16_t(i);
    const uint16_t* bands = kMp3SfbShort[row];
    for (int b = 0; b < 13; ++b) {
      const int start = bands[b], width = bands[b + 1] - bands[b];
      for (int w = 0; w < 3; ++w)
        for (int k = 0; k < width; ++k) {
          const int f = start + k;
          table[3 * start + w * width + k] = int16_t(18 * (f / 6) + 6 * w + f % 6);
        }
    }
  }
}

void BuildFilterbank() {
  // Rounded to float first and then widened, so the sines start from the single-precision
  // constant.
  const double pi36 = double(float(kPi / 36)), pi12 = double(float(kPi / 12));
  for (int i = 0; i < 36; ++i) {
    const float normal = float(std::sin((i + 0.5) * pi36));
    g_mp3.imdctWindow[0][i] = normal;
    // The start window is a long rise, ones at 18..23, a short fall at 24..29, then zeros. The
    // stop window is its mirror: zeros at 0..5, a short rise at 6..11, ones, then a long fall.
    float start = 0, stop = 0;
    if (i < 18) start = normal;
    else if (i < 24) start = 1;
    else if (i < 30) start = float(std::sin((i - 18 + 0.5) * pi12));
    if (i >= 6 && i < 12) stop = float(std::sin((i - 6 + 0.5) * pi12));
    else if (i >= 12 && i < 18) stop = 1;
    else if (i >= 18) stop = normal;
    g_mp3.imdctWindow[1][i] = start;
    // Short blocks take their window from imdctShortCos.
    g_mp3.imdctWindow[2][i] = 0;
    g_mp3.imdctWindow[3][i] = stop;
  }
  for (int k = 0; k < 18; ++k)
    for (int i = 0; i < 36; ++i)
      g_mp3.imdctLongCos[k][i] = float(std::cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1)));
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < 12; ++i)
      g_mp3.imdctShortCos[k][i] = float(std::cos(kPi / 24 * (2 * i + 1 + 6) * (2 * k + 1)) *
                                        std::sin((i + 0.5) * pi12));
  g_mp3.cosTable[0] = 0;
  for (int i = 1; i < 32; ++i) g_mp3.cosTable[i] = float(2 * std::cos(i * kPi / 64));
  // The matrixing's 2 cos((16 + i)(2k + 1) pi/64), folded onto the cosine
  // table's 2 cos(m pi/64), m = 1..31 (m = 0 is 2 and m = 32 is 0).
  for (int k = 0; k < 32; ++k)
    for (int r = 0; r < 33; ++r) {
      // Rows 0..15 stand for V[0..15] and rows 16..32 for V[32..48], the split Mp3Dct32 stores.
      // Leaving out i = 16 also means m never reaches 32, one past the cosine table.
      const int i = r < 16 ? r : 32 + (r - 16);
      // For r = 0, k = 2 the product is 80, mirrored to 48; that gives m = 16 with a minus sign,
      // so -2 cos(pi/4), which equals 2 cos(80 pi/64).
      int n = (16 + i) * (2 * k + 1) % 128;
      if (n > 64) n = 128 - n;
      const int m = n <= 32 ? n : 64 - n;
      const float c = m == 0 ? 2.0f : g_mp3.cosTable[m];
      g_mp3.dctMatrix[k][r] = n <= 32 ? c : -c;
    }
  for (int k = 0; k <= 16; ++k)
    for (int c = 0; c < 16; ++c) {
      // Scales to the 16-bit range; the division by 2 cancels the factor 2 in dctMatrix. Each
      // value is stored twice, 16 apart, so a kernel can read 16 in a row from any ring position.
      const float v = float(double(kMp3SynthD65536[32 * c + k]) / 65536.0 * 32767.0 / 2.0);
      g_mp3.synthWindow[k][c] = g_mp3.synthWindow[k][c + 16] = v;
    }
  // Output j = 17..31 reads bank row 32 - j: its value for age m is
  // D[32m + j] times V of that age, where V[j] = -V[32 - j] for even ages and
  // V[32 + j] = V[64 - j] for odd ages.
  for (int j = 17; j < 32; ++j)
    for (int m = 0; m < 16; ++m) {
      const double d = double(kMp3SynthD65536[32 * m + j]) / 65536.0 * 32767.0 / 2.0;
      const float v = float(m % 2 == 0 ? -d : d);
      g_mp3.synthWindow[j][m] = g_mp3.synthWindow[j][m + 16] = v;
    }
}

}  // namespace

// Must run before any decoding; later calls return at once.
void Mp3Startup() {
  if (s_mp3Started) return;
  s_mp3Started = true;
  for (int slot = 0; slot < MP3_HUFF_SLOTS; ++slot) BuildHuffman(slot);
  g_mp3.pow43 = static_cast<float*>(MemAlloc(MP3_POW_COUNT * sizeof(float), 0, __FILE__, __LINE__));
  const double exponent = double(4.0f / 3.0f);
  for (int i = 0; i < MP3_POW_COUNT; ++i) g_mp3.pow43[i] = float(std::pow(double(i), exponent));
  for (int i = 0; i < 256; ++i) {
    // globalGain is 1 at index 210 and doubles every 4 steps. gainDouble falls by 4 per step and
    // is 0 as a float from index 75 on.
    g_mp3.gainHalf[i] = float(std::pow(2.0, -i / 2.0));
    g_mp3.gainDouble[i] = float(std::pow(2.0, -2.0 * i));
    g_mp3.globalGain[i] = float(std::pow(2.0, (i - 210) / 4.0));
  }
  const double pi12 = double(float(kPi / 12));
  for (int p = 0; p < 16; ++p) {
    // Position 0 gives left 0 and right 1, position 3 gives one half each, and at 6 the tangent is
    // huge, so left is about 1 and right about 0.
    const double ratio = std::tan(p * pi12);
    g_mp3.isRatioLeft[p] = float(ratio / (1 + ratio));
    g_mp3.isRatioRight[p] = float(1 / (1 + ratio));
  }
  for (int scale = 0; scale < 2; ++scale) {
    const float io = scale == 0 ? float(std::pow(2.0, -0.25)) : float(std::sqrt(0.5));
    float value = 1;
    for (int n = 0; n < 32; ++n) {
      // Up to n = 16 the power comes from repeated float multiplication, above that from pow, so
      // the rounding of the two ranges differs.
      g_mp3.isLsf[scale][n] = n <= 16 ? value : float(std::pow(double(io), n));
      value *= io;
    }
  }
  for (int i = 0; i < 8; ++i) {
    // The pair satisfies cs * cs + ca * ca = 1, so an alias butterfly is a rotation and keeps the
    // energy.
    const double c = kMp3AliasC[i], root = std::sqrt(1 + c * c);
    g_mp3.cs[i] = float(1 / root);
    g_mp3.ca[i] = float(c / root);
  }
  BuildReorder();
  BuildFilterbank();
  g_mp3.cpuFeatures = Mp3CpuFeatures();
  g_mp3.useSse = (g_mp3.cpuFeatures & MP3_CPU_SSE) != 0;
}

// Frees what Mp3Startup allocated and nulls the pointers, so none is left dangling.
int Mp3Shutdown() {
  for (int slot = 0; slot < MP3_HUFF_SLOTS; ++slot) {
    MemFree(g_mp3.tree[slot]);
    g_mp3.tree[slot] = nullptr;
  }
  MemFree(g_mp3.pow43);
  g_mp3.pow43 = nullptr;
  return 1;
}

// Returns the previous setting so a caller can restore it. SSE cannot be turned on where the
// processor lacks it, and the choice applies to all decoders. It needs cpuFeatures, which
// Mp3Startup fills in.
int Mp3SetSseWindow(int useSse) {
  const int previous = g_mp3.useSse;
  g_mp3.useSse = useSse && (g_mp3.cpuFeatures & MP3_CPU_SSE) != 0;
  return previous;
}
