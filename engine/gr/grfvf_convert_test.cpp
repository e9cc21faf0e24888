// Vertex conversion: every registered routine against the generic walk, the
// registry's contents, the conversion rules and unit-vector packing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/grfvf_internal.h"
#include "testing/testdir.h"

namespace {

// Checks vertex conversion by running the same input through ConvertFvf and through the generic
// walk and comparing the output, first on random vertices and then on special float values. Other
// tests use small hand-computed vertices for the copy, transform, packing, texture and projection
// rules, and check registry lookup and the assertions. Trace texts collect in one shared list,
// which a TraceScope clears and feeds for as long as it lives; an empty list shows that no
// conversion fell back to the generic walk.
std::vector<std::string> s_traces;
void RecordTrace(const char* text) { s_traces.push_back(text); }

// Must be alive before the conversions whose traces are to be checked. The destructor puts the
// earlier hook back, so later tests do not write into the list, but the recorded texts stay until
// the next scope clears them.
struct TraceScope {
  TraceScope() {
    s_traces.clear();
    m_previous = GrFvfSetTraceHook(RecordTrace);
  }
  ~TraceScope() { GrFvfSetTraceHook(m_previous); }
  GrFvfTraceHook m_previous;
};

GrMatrix RandomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<float> angle(-3.0f, 3.0f), scale(0.25f, 3.0f), shift(-50.0f, 50.0f);
  float a = angle(rng), b = angle(rng);
  float sx = scale(rng), sy = scale(rng), sz = scale(rng);
  float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  // Rotation about z then x, columns scaled unevenly, and a translation.
  float r[3][3] = {{ca, -sa * cb, sa * sb}, {sa, ca * cb, -ca * sb}, {0, sb, cb}};
  GrMatrix m{};
  float s[3] = {sx, sy, sz};
  for (int i = 0; i < 3; ++i) {
    // Each column j is multiplied by its own factor, which scales the input axes before the
    // rotation. Normals therefore change length as well as direction, and a routine that
    // renormalised them would differ from the generic walk.
    for (int j = 0; j < 3; ++j) m.m[i][j] = r[i][j] * s[j];
    m.m[i][3] = shift(rng);
  }
  m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
  return m;
}

// Vertices of fvf with finite floats in every float field and group words
// below groups.
std::vector<uint8_t> RandomVertices(std::mt19937& rng, uint32_t fvf, uint32_t count,
                                    uint32_t groups) {
  const unsigned size = GrFvfGetVertexSize(fvf);
  std::vector<uint8_t> bytes(size_t(size) * count);
  std::uniform_real_distribution<float> value(-1.5f, 1.5f);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* v = bytes.data() + size_t(i) * size;
    // Every four-byte word first gets a float, whatever its field; the integer fields are then
    // overwritten below. This works because every component size is a multiple of four.
    for (unsigned off = 0; off < size; off += 4) {
      float f = value(rng);
      memcpy(v + off, &f, 4);
    }
    if (fvf & GR_FVF_GROUP) {
      // The modulus keeps the word a valid index into the caller's matrices, so groups must not be
      // zero for a grouped format.
      uint32_t g = uint32_t(rng() % groups);
      memcpy(v + GrFvfGetComponentOffset(fvf, GR_FVF_GROUP), &g, 4);
    }
    if (fvf & GR_FVF_DIFFUSE) {
      uint32_t c = uint32_t(rng());
      memcpy(v + GrFvfGetComponentOffset(fvf, GR_FVF_DIFFUSE), &c, 4);
    }
    if (fvf & GR_FVF_TANGENT_FRAME) {
      uint32_t w[3] = {uint32_t(rng()), uint32_t(rng()), uint32_t(rng())};
      memcpy(v + GrFvfGetComponentOffset(fvf, GR_FVF_TANGENT_FRAME), w, 12);
    }
  }
  return bytes;
}

// Relies on the rows having been registered before the test runs, and on Head and Next visiting
// converters in the order they were added.
TEST(GrFvfRegistry, HoldsTheRowsAtStartUp) {
  const CGrFvfRegistry* registry = CGrFvfRegistry::Global();
  ASSERT_EQ(registry->Count(), GR_FVF_ROW_COUNT);
  // In row order, each found by its exact triple.
  const CGrFvfConverter* c = registry->Head();
  for (const GrFvfRow& row : kGrFvfRows) {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_destFvf, row.destFvf);
    EXPECT_EQ(c->m_sourceFvf, row.sourceFvf);
    EXPECT_EQ(c->m_transform, row.transform);
    EXPECT_EQ(registry->Find(row.destFvf, row.sourceFvf, row.transform), c);
    c = registry->Next(c);
  }
  // The keys are all distinct.
  for (unsigned i = 0; i < GR_FVF_ROW_COUNT; ++i)
    for (unsigned j = i + 1; j < GR_FVF_ROW_COUNT; ++j)
      EXPECT_NE(CGrFvfConverter::Key(kGrFvfRows[i].destFvf, kGrFvfRows[i].sourceFvf,
                                     kGrFvfRows[i].transform),
                CGrFvfConverter::Key(kGrFvfRows[j].destFvf, kGrFvfRows[j].sourceFvf,
                                     kGrFvfRows[j].transform))
          << i << " " << j;
  // No row drops a colour from 0x109 to 0x101, so the lookup must give null rather than a near
  // match.
  EXPECT_EQ(registry->Find(0x101, 0x109, 0), nullptr);
}

// A converter that writes nothing and only moves the pointer. With shortBy at 0 it ends exactly at
// destTerm; any other value makes CheckEnd fail.
class CTestConverter : public CGrFvfConverter {
 public:
  CTestConverter(uint32_t d, uint32_t s, uint32_t t, CGrFvfRegistry* r, unsigned shortBy = 0)
      : CGrFvfConverter(d, s, t, r), m_shortBy(shortBy) {}
  void Convert(uint8_t* dest, const uint8_t* destTerm, const uint8_t*, uint32_t count,
               const GrMatrix*) const override {
    dest += size_t(count) * GrFvfGetVertexSize(m_destFvf) - m_shortBy;
    CheckEnd(dest, destTerm);
  }
  unsigned m_shortBy;
};

TEST(GrFvfRegistry, CollidingKeysAreTellByTheTriple) {
  CGrFvfRegistry local;
  // All three triples hash to 0xB: 0x5 * 2 is 0xA, which becomes 0xB through destination 0x1 or
  // through transform 1, while destination 0xB with source 0 gives it directly.
  ASSERT_EQ(CGrFvfConverter::Key(0x1, 0x5, 0), CGrFvfConverter::Key(0x0, 0x5, 1));
  ASSERT_EQ(CGrFvfConverter::Key(0x1, 0x5, 0), CGrFvfConverter::Key(0xB, 0x0, 0));
  // Declared after the local registry, so both are destroyed, and unlink themselves, while it
  // still exists.
  CTestConverter a(0x1, 0x5, 0, &local), b(0x0, 0x5, 1, &local);
  EXPECT_EQ(local.Count(), 2u);
  EXPECT_EQ(local.Find(0x1, 0x5, 0), &a);
  EXPECT_EQ(local.Find(0x0, 0x5, 1), &b);
  // This triple shares the key of both entries but was never added, so a lookup by key alone would
  // wrongly return one of them.
  EXPECT_EQ(local.Find(0xB, 0x0, 0), nullptr);
  EXPECT_EQ(CGrFvfRegistry::Global()->Count(), GR_FVF_ROW_COUNT);
}

TEST(GrFvfConvert, EveryRowMatchesTheGenericWalk) {
  std::mt19937 rng(48);
  constexpr uint32_t kTransforms = 3;
  GrMatrix transforms[kTransforms];
  for (GrMatrix& m : transforms) m = RandomMatrix(rng);
  TraceScope trace;
  for (unsigned r = 0; r < GR_FVF_ROW_COUNT; ++r) {
    const GrFvfRow& row = kGrFvfRows[r];
    // A row that transforms an ungrouped source is reached by force alone. Without it, 0x105 to
    // 0x105 would be a plain copy and 0x105 to 0x705 would look for the row with transform 0.
    const bool forced = row.transform && !(row.sourceFvf & GR_FVF_GROUP);
    const unsigned size = GrFvfGetVertexSize(row.destFvf);
    for (uint32_t count : {0u, 1u, 37u}) {
      const uint32_t first = 5;
      std::vector<uint8_t> source = RandomVertices(rng, row.sourceFvf, count, kTransforms);
      // The buffers hold five vertices before the range and one after it, all filled with 0xCD.
      // Comparing whole buffers thus also catches a routine that writes outside its range. With
      // count 0 nothing may change.
      std::vector<uint8_t> fast(size_t(size) * (first + count + 1), 0xCD), generic = fast;
      ConvertFvf(fast.data(), first, row.destFvf, source.data(), row.sourceFvf, count,
                 transforms, forced);
      GrFvfConvertGeneric(generic.data(), first, row.destFvf, source.data(), row.sourceFvf,
                          count, transforms, row.transform != 0);
      EXPECT_EQ(fast, generic) << "row " << r + 1 << " count " << count;
    }
  }
  // Every row was served by its routine.
  EXPECT_TRUE(s_traces.empty()) << s_traces.front();
}

// Reads the 32-bit word at a word index, not a byte offset. memcpy avoids alignment and aliasing
// trouble on the byte buffer; U reads the same word as raw bits.
float F(const uint8_t* p, unsigned index) {
  float f;
  memcpy(&f, p + 4 * index, 4);
  return f;
}
uint32_t U(const uint8_t* p, unsigned index) {
  uint32_t u;
  memcpy(&u, p + 4 * index, 4);
  return u;
}
// The transforming rows (SSE2 on x86-64) against the generic walk on values the
// random test never draws: signed zeros, denormals, infinities, NaN, huge and
// out-of-range directions, group words with high bits, and more groups than
// the routines' per-group cache holds. Words compare bit for bit; two NaN floats
// count as equal, since which NaN an operation passes on depends on operand
// order, which the compiler may swap in either path.
TEST(GrFvfConvert, TransformingRowsMatchTheGenericWalkOnSpecialValues) {
  std::mt19937 rng(4848);
  constexpr uint32_t kTransforms = 40;
  std::vector<GrMatrix> transforms(kTransforms);
  for (GrMatrix& m : transforms) m = RandomMatrix(rng);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A matrix with signed zeros and a huge scale, and one that scales by 3.
  transforms[7] = {{{-0.0f, 0.0f, 1e30f, -0.0f}, {0.0f, -0.0f, 0.0f, 0.0f}, {1.0f, -1.0f, -0.0f, 5.0f}}, 0};
  transforms[8] = {{{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}}, GR_MATRIX_SCALE};
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -1e-40f, inf, -inf, nan,
                            -nan, 1e30f, -1e30f, 0.999999f, 1.000001f, -1.000001f, 0.5f};
  TraceScope trace;
  for (unsigned r = 0; r < GR_FVF_ROW_COUNT; ++r) {
    const GrFvfRow& row = kGrFvfRows[r];
    if (!row.transform) continue;
    const bool forced = !(row.sourceFvf & GR_FVF_GROUP);
    const unsigned srcSize = GrFvfGetVertexSize(row.sourceFvf);
    const unsigned size = GrFvfGetVertexSize(row.destFvf);
    const uint32_t count = 301;
    std::vector<uint8_t> source = RandomVertices(rng, row.sourceFvf, count, kTransforms);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* v = source.data() + size_t(i) * srcSize;
      // Position and direction floats: a special value in about half the places.
      const unsigned floatEnd = GrFvfGetVertexSize(row.sourceFvf & 0x3F);
      // The limit masks the format with 0x3F, so it covers the fields up to the bitangent. Texture
      // coordinates keep their random finite values.
      for (unsigned off = 0; off < floatEnd; off += 4) {
        // The group word follows the 12-byte position. A float's bits there would be overwritten
        // below anyway, and the colour is likewise left as an integer.
        if ((row.sourceFvf & GR_FVF_GROUP) && off == 12) continue;
        if ((row.sourceFvf & GR_FVF_DIFFUSE) && off == GrFvfGetComponentOffset(row.sourceFvf, GR_FVF_DIFFUSE)) continue;
        if (rng() % 2) memcpy(v + off, &specials[rng() % std::size(specials)], 4);
      }
      if (row.sourceFvf & GR_FVF_GROUP) {
        // The upper 24 bits are noise that the walk must mask away, while the low byte stays below
        // 40. A routine that indexed with the whole word would read far outside the array.
        const uint32_t g = (uint32_t(rng()) & 0xFFFFFF00u) | uint32_t(rng() % kTransforms);
        memcpy(v + 12, &g, 4);
      }
    }
    std::vector<uint8_t> fast(size_t(size) * count), generic(fast.size());
    ConvertFvf(fast.data(), 0, row.destFvf, source.data(), row.sourceFvf, count,
               transforms.data(), forced);
    GrFvfConvertGeneric(generic.data(), 0, row.destFvf, source.data(), row.sourceFvf, count,
                        transforms.data(), true);
    unsigned differ = 0;
    for (size_t w = 0; w < fast.size() / 4; ++w) {
      const float a = F(fast.data(), unsigned(w)), b = F(generic.data(), unsigned(w));
      // Comparing raw bits tells -0.0 from 0.0, which a float comparison would not. The NaN
      // exemption cannot hide a wrong packed direction: packed words never exceed 0xFFFFFF, and
      // such bits are never a NaN.
      if (U(fast.data(), unsigned(w)) != U(generic.data(), unsigned(w)) &&
          !(std::isnan(a) && std::isnan(b)))
        ++differ;
    }
    EXPECT_EQ(differ, 0u) << "row " << r + 1;
  }
  EXPECT_TRUE(s_traces.empty());
}

template <class T>
std::vector<uint8_t> Bytes(std::initializer_list<T> values) {
  // Elements must be four bytes wide. All values in a braced list must also have one type, so an
  // integer literal among floats fails to deduce T.
  std::vector<uint8_t> b(values.size() * 4);
  memcpy(b.data(), values.begin(), b.size());
  return b;
}

TEST(GrFvfConvert, SameFormatCopies) {
  std::vector<uint8_t> src = Bytes({1.0f, 2.0f, 3.0f, 0.0f, 1.0f, 0.0f});
  std::vector<uint8_t> dst(24);
  // Null transforms are allowed because the equal-format copy returns before the assertion on
  // them.
  ConvertFvf(dst.data(), 0x5, src.data(), 0x5, 1, nullptr);
  EXPECT_EQ(dst, src);
  // Grouped to grouped keeps the group words: a copy, the transforms unused.
  std::vector<uint8_t> grouped = Bytes({1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f});
  // Word 7 has no matrix in the one-element array passed below, so this case depends on the copy
  // never looking at the transforms.
  uint32_t g = 7;
  memcpy(grouped.data() + 12, &g, 4);
  std::vector<uint8_t> out(28);
  GrMatrix identity;
  GrMatrixIdentity(&identity);
  ConvertFvf(out.data(), 0x7, grouped.data(), 0x7, 1, &identity);
  EXPECT_EQ(out, grouped);
}

TEST(GrFvfConvert, GroupedToUngroupedTransforms) {
  GrMatrix m[2];
  GrMatrixIdentity(&m[0]);
  // Point (1, 2, 3) gives x = -2 + 10 = 8, y = 1 + 20 = 21 and z = 6 + 30 = 36. Normal (1, 0, 0)
  // becomes (0, 1, 0), since directions take no translation.
  m[1] = {{{0, -1, 0, 10}, {1, 0, 0, 20}, {0, 0, 2, 30}}, GR_MATRIX_ROTATION | GR_MATRIX_SCALE};
  std::vector<uint8_t> src = Bytes({1.0f, 2.0f, 3.0f, 0.0f, 1.0f, 0.0f, 0.0f});
  uint32_t g = 0x301;  // the low byte selects transform 1
  memcpy(src.data() + 12, &g, 4);
  std::vector<uint8_t> dst(24);
  ConvertFvf(dst.data(), 0x5, src.data(), 0x7, 1, m);
  const float expected[6] = {-2 + 10, 1 + 20, 6 + 30, 0, 1, 0};
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(F(dst.data(), i), expected[i]) << i;
}

TEST(GrFvfConvert, TangentFramesArePacked) {
  // 0x135: position, normal, tangent, bitangent, one set.
  std::vector<uint8_t> src =
      Bytes({1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.25f});
  std::vector<uint8_t> dst(32);
  ConvertFvf(dst.data(), 0x141, src.data(), 0x135, 1, nullptr);
  EXPECT_EQ(F(dst.data(), 0), 1.0f);
  // Normal (0, 0, 1) packs to bytes 128, 128, 255, with x in the highest of the three. The next
  // two words hold the tangent and the bitangent.
  EXPECT_EQ(U(dst.data(), 3), 128u << 16 | 128u << 8 | 255u);
  EXPECT_EQ(U(dst.data(), 4), 255u << 16 | 128u << 8 | 128u);
  EXPECT_EQ(U(dst.data(), 5), 128u << 16 | 255u << 8 | 128u);
  EXPECT_EQ(F(dst.data(), 6), 0.5f);
  EXPECT_EQ(F(dst.data(), 7), 0.25f);
  // Without tangents the frame is three zero words.
  std::vector<uint8_t> plain = Bytes({1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.25f});
  // Refilled with non-zero bytes so that the zero frame words must really have been written, not
  // left over.
  std::fill(dst.begin(), dst.end(), 0xEE);
  ConvertFvf(dst.data(), 0x141, plain.data(), 0x105, 1, nullptr);
  for (unsigned i = 3; i < 6; ++i) EXPECT_EQ(U(dst.data(), i), 0u);
  EXPECT_EQ(F(dst.data(), 6), 0.5f);
}

TEST(GrFvfConvert, MissingSetsAreZeroAndMissesAreTraced) {
  TraceScope trace;
  std::vector<uint8_t> src = Bytes({1.0f, 2.0f, 3.0f, 0.5f, 0.25f});
  std::vector<uint8_t> dst(48, 0xEE);
  ConvertFvf(dst.data(), 0x705, src.data(), 0x101, 1, nullptr);
  // Format 0x705 adds a normal and two more sets to the source's 0x101. The normal and sets 1 and
  // 2 become zero, while set 0 moves from word 3 to word 6.
  const float expected[12] = {1, 2, 3, 0, 0, 0, 0.5f, 0.25f, 0, 0, 0, 0};
  for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(F(dst.data(), i), expected[i]) << i;
  // One text per call, naming the source format before the destination, the reverse of the
  // argument order.
  ASSERT_EQ(s_traces.size(), 1u);
  EXPECT_EQ(s_traces[0],
            "ConvertFvf(): No fast path for conversion from 0x101 to 0x705 transform false");
  // The colour is dropped on the generic path.
  std::vector<uint8_t> coloured = Bytes({1.0f, 2.0f, 3.0f, 0.0f, 0.5f, 0.25f});
  uint32_t colour = 0xFF102030;
  memcpy(coloured.data() + 12, &colour, 4);
  std::vector<uint8_t> out(20);
  // The walk must still step over the four colour bytes; otherwise the texture coordinates would
  // be read one word too early.
  ConvertFvf(out.data(), 0x101, coloured.data(), 0x109, 1, nullptr);
  EXPECT_EQ(out, Bytes({1.0f, 2.0f, 3.0f, 0.5f, 0.25f}));
  ASSERT_EQ(s_traces.size(), 2u);
  EXPECT_EQ(s_traces[1],
            "ConvertFvf(): No fast path for conversion from 0x109 to 0x101 transform false");
}

using GrFvfConvertDeathTest = ::testing::Test;

TEST_F(GrFvfConvertDeathTest, BrokenContracts) {
  GrMatrix m;
  GrMatrixIdentity(&m);
  uint8_t src[64] = {}, dst[64] = {};
  // A forced transform cannot write a group word, so 0x7 as destination is refused.
  EXPECT_ASSERTS(ConvertFvf(dst, 0, 0x7, src, 0x5, 1, &m, true),
                 "!transform || !(destFvf & GR_FVF_GROUP)");
  // Converting 0x7 to 0x5 implies a transform without force, and one vertex is enough to need the
  // array.
  EXPECT_ASSERTS(ConvertFvf(dst, 0x5, src, 0x7, 1, nullptr), "transforms");
  // The constructor asserts because this routine would drop group words without applying their
  // matrices.
  EXPECT_ASSERTS(CTestConverter(0x1, 0x3, 0, nullptr),
                 "transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)");
  // A 0x9 vertex takes 16 bytes, so two should end at byte 32, but the converter stops at 28.
  // Registered globally, it is the one ConvertFvf finds for this pair.
  EXPECT_ASSERTS(
      {
        CTestConverter shortOne(0x9, 0x1, 0, nullptr, 4);
        ConvertFvf(dst, 0x9, src, 0x1, 2, nullptr);
      },
      "dest == destTerm");
  // Format 0x301 has sets 0 and 1, so index 2 is the first one out of range.
  EXPECT_ASSERTS(GrFvfTransformTexCoords(dst, 0, 0x301, 2, 1, m),
                 "texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)");
}

TEST(GrFvfPack, UnitVectors) {
  // The packing subtracts 2^-21 from the factor 0.5 so that 1.0 lands just below 2.0 and gives
  // 255; reaching 2.0 would wrap the fraction bits to 0. For -0.5 the sum is just above 1.25,
  // which gives 64.
  struct Case {
    float in;
    uint32_t byte;
  } cases[] = {{-1.0f, 0},   {0.0f, 128}, {1.0f, 255}, {1.01f, 255}, {-1.01f, 0},
               {NAN, 128},   {1e30f, 255}, {-INFINITY, 0}, {0.5f, 191}, {-0.5f, 64}};
  for (const Case& c : cases) {
    float v[3] = {c.in, 0.0f, -1.0f};
    EXPECT_EQ(GrFvfPackUnitVector(v), c.byte << 16 | 128u << 8 | 0u) << c.in;
  }
}

TEST(GrFvfTexCoords, TheThreeMatrixForms) {
  // 0x301: position and two sets; set 1 is rewritten at vertices 1..2.
  std::vector<uint8_t> v(28 * 3);
  for (unsigned i = 0; i < 3; ++i) {
    // Words 3 and 4 are set 0, and words 5 and 6 are set 1. Vertex 1 therefore has u = 2 + 1 = 3
    // and v = 3, the input of every case below.
    float f[7] = {0, 0, 0, 9, 9, 2.0f + i, 3.0f};
    memcpy(v.data() + 28 * i, f, 28);
  }
  // Flags 0 gives (3 + 1, 3 + 2); scale gives (2 * 3 + 1, 4 * 3 + 2); the full form gives (6 + 3 +
  // 1, -3 + 12 + 2). The 5s and 7s in the matrices would show up in the result if a form used
  // entries it should ignore.
  struct Case {
    GrMatrix m;
    float u, v;  // for (3, 3)
  } cases[] = {
      {{{{5, 7, 0, 1}, {7, 5, 0, 2}, {0, 0, 1, 0}}, 0}, 4, 5},
      {{{{2, 7, 0, 1}, {7, 4, 0, 2}, {0, 0, 1, 0}}, GR_MATRIX_SCALE}, 7, 14},
      {{{{2, 1, 0, 1}, {-1, 4, 0, 2}, {0, 0, 1, 0}}, GR_MATRIX_ROTATION}, 10, 11},
      {{{{5, 7, 0, 0}, {7, 5, 0, 0}, {0, 0, 1, 0}}, 0}, 3, 3},  // nothing to do
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> w = v;
    GrFvfTransformTexCoords(w.data(), 1, 0x301, 1, 1, c.m);
    EXPECT_EQ(F(w.data() + 28, 5), c.u);
    EXPECT_EQ(F(w.data() + 28, 6), c.v);
    // Vertices 0 and 2 must stay as they were, which checks both the first index and the count.
    EXPECT_EQ(memcmp(w.data(), v.data(), 28), 0);
    EXPECT_EQ(memcmp(w.data() + 56, v.data() + 56, 28), 0);
    EXPECT_EQ(F(w.data() + 28, 3), 9.0f);
  }
}

TEST(GrFvfProject, RowsByWholeGroupWord) {
  // Each vertex is 16 bytes; words 3 and 7 are the group slots, filled in next.
  std::vector<uint8_t> v = Bytes({1.0f, 2.0f, 3.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f});
  uint32_t g0 = 0, g1 = 1;
  memcpy(v.data() + 12, &g0, 4);
  memcpy(v.data() + 28, &g1, 4);
  const float rows[8] = {1, 0, 0, 10, 0, 2, 0, -1};
  float out[2];
  GrFvfProjectPositions(out, v.data(), 0x3, 2, rows);
  // Vertex 0 uses row 0: 1 * 1 + 10 = 11. Vertex 1 uses row 1: 2 * 1 - 1 = 1.
  EXPECT_EQ(out[0], 11.0f);
  EXPECT_EQ(out[1], 1.0f);
  // Without group words every vertex uses row 0.
  std::vector<uint8_t> plain = Bytes({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
  // The stride is now 12 bytes, and the second position, with x = 4, gives 4 + 10 = 14.
  GrFvfProjectPositions(out, plain.data(), 0x1, 2, rows);
  EXPECT_EQ(out[0], 11.0f);
  EXPECT_EQ(out[1], 14.0f);
}

}  // namespace
