/*
 * Checks the model vertex formats with worked format words, strides and byte offsets. The tables
 * run format choice, conversion and validation against each other, while the fill tests build
 * small source arrays, interleave them and read single floats and group indices back out of the
 * buffer. The comparison test probes both sides of the 1/256 limit. Each test builds its own data,
 * so their order does not matter.
 */
#include "engine/model/mdlfvf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/gr/grfvf.h"

namespace {

// Copies the bytes out because the buffer is a byte array and p need not be a properly typed or
// aligned float.
float FloatAt(const uint8_t* p) {
  float f;
  memcpy(&f, p, 4);
  return f;
}

}  // namespace

// Normals are on in each row, so a vertex starts at 24 bytes. The second row adds a group index
// because it has 3 groups and two texture sets: 24 + 4 + 16 = 44. The fourth has a single group
// but forces the index: 24 + 4 + 8 = 36.
TEST(MdlFvf, ChooseFormatTable) {
  struct Case {
    bool tangents, bitangents, forced;
    unsigned texSets, groups;
    uint32_t model, graphics;
    unsigned stride;
  } cases[] = {
      {true, false, false, 0, 1, 0x1005, 0x15, 36},
      {false, false, false, 2, 3, 0x37, 0x307, 44},
      {true, true, false, 1, 1, 0x3015, 0x135, 56},
      {false, false, true, 1, 1, 0x17, 0x107, 36},
      {false, false, false, 8, 1, 0xFF5, 0xFF05, 88},
  };
  for (const Case& c : cases) {
    uint32_t model = 0;
    unsigned stride = 0;
    ASSERT_TRUE(MdlChooseFormat(true, c.tangents, c.bitangents, c.forced, c.texSets, c.groups,
                                &model, &stride));
    EXPECT_EQ(model, c.model);
    EXPECT_EQ(MdlConvertFileFvf(model), c.graphics) << std::hex << model;
    EXPECT_EQ(stride, c.stride) << std::hex << model;
    EXPECT_TRUE(MdlFvfIsValid(model));
  }
  // Nine sets would spill into the tangent bit.
  uint32_t model = 0x1234;
  // The starting values are markers: the refused call must leave model at 0x1234.
  unsigned stride = 77;
  EXPECT_FALSE(MdlChooseFormat(true, false, false, false, 9, 1, &model, &stride));
  EXPECT_EQ(model, 0x1234u);
}

TEST(MdlFvf, ConversionDropsTheTangentEcho) {
  // The tangent bit of 0x1005 also passes through the texture shift, as 0x100 << 8 = 0x10000,
  // which the 16-bit mask removes. What remains is 0x5 | 0x10 = 0x15.
  EXPECT_EQ(MdlConvertFileFvf(0x1005), 0x15u);
  EXPECT_EQ(MdlConvertFileFvf(0x3015), 0x135u);
  EXPECT_EQ(MdlConvertFileFvf(0x37), 0x307u);
  EXPECT_EQ(MdlConvertFileFvf(0xFF1), 0xFF01u);
}

// 0x25 has set 1 without set 0 and 0x45 has set 2 alone, so both fail; 0x3FF7 has every bit except
// diffuse and passes.
TEST(MdlFvf, Validity) {
  struct Case {
    uint32_t model;
    bool valid;
  } cases[] = {{0x8 | 0x1, false}, {0x25, false},  {0x4001, false}, {0x3FF7, true},
               {0x4, false},       {0x1, true},    {0x35, true},    {0x45, false},
               {0x1FF5, true},     {0x10005, false}};
  for (const Case& c : cases) EXPECT_EQ(MdlFvfIsValid(c.model), c.valid) << std::hex << c.model;
}

TEST(MdlFvf, FillPutsEachComponentAtItsOffset) {
  // Position, group, normal, two sets; groups 2 and 10 over 5 vertices.
  const unsigned stride = 44;
  const size_t v = 5;
  std::vector<float> positions, normals, set0, set1;
  for (size_t i = 0; i < v; ++i) {
    for (int k = 0; k < 3; ++k) {
      // Each component gets its own base (0, 100, 200, 300) plus ten per vertex, so a value copied
      // to a wrong offset or vertex shows up.
      positions.push_back(float(i * 10 + k));
      normals.push_back(float(100 + i * 10 + k));
    }
    for (int k = 0; k < 2; ++k) {
      set0.push_back(float(200 + i * 10 + k));
      set1.push_back(float(300 + i * 10 + k));
    }
  }
  uint32_t groups[] = {2, 10};
  MdlFillSource source;
  source.positions = positions.data();
  source.normals = normals.data();
  source.texSets[0] = set0.data();
  source.texSets[1] = set1.data();
  source.groupCount = 2;
  source.groupVertexCounts = groups;
  // The 0xEE filling makes any byte that the fill fails to zero or write visible.
  std::vector<uint8_t> buffer(v * stride, 0xEE);
  MdlFillVertices(buffer.data(), 0x307, stride, v, source);
  const uint32_t expectedGroups[] = {0, 0, 1, 1, 1};
  for (size_t i = 0; i < v; ++i) {
    const uint8_t* vertex = buffer.data() + i * stride;
    EXPECT_EQ(FloatAt(vertex + 4), float(i * 10 + 1));
    EXPECT_EQ(LoadU32(vertex + 12), expectedGroups[i]);
    EXPECT_EQ(FloatAt(vertex + 16), float(100 + i * 10));
    EXPECT_EQ(FloatAt(vertex + 28), float(200 + i * 10));
    EXPECT_EQ(FloatAt(vertex + 36 + 4), float(300 + i * 10 + 1));
  }
}

TEST(MdlFvf, UncoveredVerticesCarryGroupZero) {
  const unsigned stride = 16;  // position and group
  const size_t v = 5;
  std::vector<float> positions(3 * v, 1.0f);
  // The counts cover three of the five vertices; the last two keep the zero from the initial
  // clear.
  uint32_t groups[] = {2, 1};
  MdlFillSource source;
  source.positions = positions.data();
  source.groupCount = 2;
  source.groupVertexCounts = groups;
  std::vector<uint8_t> buffer(v * stride, 0xEE);
  MdlFillVertices(buffer.data(), 0x3, stride, v, source);
  const uint32_t expected[] = {0, 0, 1, 0, 0};
  for (size_t i = 0; i < v; ++i) EXPECT_EQ(LoadU32(buffer.data() + i * stride + 12), expected[i]);
}

TEST(MdlFvf, TangentsAndBitangentsFollowTheNormal) {
  // 0x135: position 0, normal 12, tangent 24, bitangent 36, set 0 at 48.
  const unsigned stride = GrFvfGetVertexSize(0x135);
  ASSERT_EQ(stride, 56u);
  float p[3] = {1, 2, 3}, n[3] = {4, 5, 6}, t[3] = {7, 8, 9}, b[3] = {10, 11, 12}, uv[2] = {13, 14};
  MdlFillSource source;
  source.positions = p;
  source.normals = n;
  source.tangents = t;
  source.bitangents = b;
  source.texSets[0] = uv;
  std::vector<uint8_t> buffer(stride);
  MdlFillVertices(buffer.data(), 0x135, stride, 1, source);
  // The inputs count from 1 to 14 in layout order, so float i must read i + 1 through all 56
  // bytes.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(FloatAt(buffer.data() + 4 * i), float(i + 1));
}

TEST(MdlFvf, TexCoordsEqual) {
  const uint32_t fvf = 0x305;  // two sets at 24 and 32, stride 40
  const unsigned stride = 40;
  auto vertex = [&](float u0, float v0, float u1, float v1) {
    std::vector<uint8_t> bytes(stride, 0);
    float f[4] = {u0, v0, u1, v1};
    memcpy(bytes.data() + 24, f, 16);
    return bytes;
  };
  // The step and the coordinates are exact in binary, so these differences equal the limit and
  // still match. 0.504 and 0.746 differ by about 0.004, just above 0.00390625, and do not.
  const float step = 1.0f / 256.0f;
  std::vector<uint8_t> a = vertex(0.5f, 0.25f, 0.75f, 1.0f);
  EXPECT_TRUE(MdlTexCoordsEqual(fvf, stride, a.data(), vertex(0.5f + step, 0.25f, 0.75f, 1.0f).data()));
  EXPECT_TRUE(MdlTexCoordsEqual(fvf, stride, a.data(), vertex(0.5f, 0.25f - step, 0.75f, 1.0f).data()));
  EXPECT_FALSE(MdlTexCoordsEqual(fvf, stride, a.data(), vertex(0.504f, 0.25f, 0.75f, 1.0f).data()));
  EXPECT_FALSE(MdlTexCoordsEqual(fvf, stride, a.data(), vertex(0.5f, 0.25f, 0.75f, 1.004f).data()));
  EXPECT_FALSE(MdlTexCoordsEqual(fvf, stride, a.data(), vertex(0.5f, 0.25f, 0.746f, 1.0f).data()));
}
