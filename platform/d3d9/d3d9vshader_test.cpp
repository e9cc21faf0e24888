// vs_1_1 translation: refusals, comments, the printer and the interpreter's
// arithmetic rules (pure, no device); then translated programs drawn through
// the stand-in against the interpreter.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9vshader.h"
#include "platform/d3d9/testlib/vsinterp.h"

namespace {

using Tokens = std::vector<uint32_t>;

// Token helpers.
constexpr uint32_t Dst(uint32_t type, uint32_t index, uint32_t mask = 0xF) {
  return 0x80000000u | (type & 7) << 28 | mask << 16 | index;
}
constexpr uint32_t Src(uint32_t type, uint32_t index, uint32_t swizzle = 0xE4, bool neg = false,
                       bool rel = false) {
  return 0x80000000u | (type & 7) << 28 | (neg ? 1u : 0u) << 24 | swizzle << 16 |
         (rel ? 0x2000u : 0u) | index;
}
constexpr uint32_t kVersion = 0xFFFE0101, kEnd = 0x0000FFFF;
// A replicated swizzle of component k.
constexpr uint32_t Rep(uint32_t k) { return k * 0x55; }

Tokens Program(std::initializer_list<uint32_t> body) {
  Tokens t{kVersion, 31, 0x80000000u, Dst(1, 0)};
  t.insert(t.end(), body);
  t.push_back(kEnd);
  return t;
}

struct Refusal {
  const char* what;
  Tokens tokens;
};

TEST(D3d9VsTranslate, RefusesWhatVs11Refuses) {
  Tokens slots = {kVersion, 31, 0x80000000u, Dst(1, 0)};
  for (int i = 0; i < 32; ++i) slots.insert(slots.end(), {20, Dst(0, 0), Src(1, 0), Src(2, 0)});
  slots.insert(slots.end(), {1, Dst(4, 0), Src(0, 0), kEnd});  // slot 129
  Tokens truncated = Program({2, Dst(0, 0), Src(1, 0)});
  truncated.pop_back();  // the add lacks its second source and the stream its end
  const Refusal cases[] = {
      {"r12 written", Program({1, Dst(0, 12), Src(1, 0)})},
      {"r12 read", Program({1, Dst(4, 0), Src(0, 12)})},
      {"slot 129", slots},
      {"a0.y", Program({1, Dst(3, 0, 0x2), Src(1, 0)})},
      {"a0 by add", Program({2, Dst(3, 0, 0x1), Src(1, 0), Src(1, 0)})},
      {"unknown opcode", Program({0x42, Dst(0, 0), Src(1, 0)})},
      {"lrp is not vs_1_1", Program({18, Dst(0, 0), Src(1, 0), Src(1, 0), Src(1, 0)})},
      {"truncated", truncated},
      {"no end token", Tokens{kVersion, 31, 0x80000000u, Dst(1, 0)}},
      {"comment past the end", Tokens{kVersion, 0x0005FFFE, 1, 2}},
      {"vs_2_0", Tokens{0xFFFE0200, kEnd}},
      {"ps_1_1", Tokens{0xFFFF0101, kEnd}},
      {"v16", Tokens{kVersion, 31, 0x80000000u, Dst(1, 16), kEnd}},
      {"undeclared input", Program({1, Dst(4, 0), Src(1, 1)})},
      {"c256", Program({1, Dst(4, 0), Src(2, 256)})},
      {"m4x4 rows past c255", Program({20, Dst(4, 0), Src(1, 0), Src(2, 253)})},
      {"relative temp", Program({1, Dst(4, 0), Src(0, 0, 0xE4, false, true)})},
      {"saturate", Program({1, Dst(4, 0) | 0x00100000u, Src(1, 0)})},
      {"source bias", Program({1, Dst(4, 0), Src(1, 0) | 0x02000000u})},
      {"write to a constant", Program({1, Dst(2, 0), Src(1, 0)})},
      {"oT8", Program({1, Dst(6, 8), Src(1, 0)})},
      {"empty mask", Program({1, Dst(0, 0, 0), Src(1, 0)})},
  };
  for (const Refusal& c : cases) {
    std::string error;
    d3d9vs::Program p;
    EXPECT_FALSE(d3d9vs::Decode(c.tokens.data(), c.tokens.size(), &p, &error))
        << c.what << "\n" << d3d9vs::Print(c.tokens.data(), c.tokens.size());
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // 128 slots are taken.
  slots.resize(slots.size() - 4);
  slots.push_back(kEnd);
  std::string error;
  d3d9vs::Program p;
  EXPECT_TRUE(d3d9vs::Decode(slots.data(), slots.size(), &p, &error)) << error;
  EXPECT_EQ(p.slots, 128u);
}

TEST(D3d9VsTranslate, LimitsCanBeLowered) {
  Tokens t = Program({1, Dst(0, 3), Src(1, 0), 1, Dst(4, 0), Src(0, 3)});
  d3d9vs::Program p;
  std::string error;
  EXPECT_TRUE(d3d9vs::Decode(t.data(), t.size(), &p, &error)) << error;
  d3d9vs::ActiveLimits().temps = 3;
  EXPECT_FALSE(d3d9vs::Decode(t.data(), t.size(), &p, &error));
  d3d9vs::ResetLimits();
  d3d9vs::ActiveLimits().slots = 1;
  EXPECT_FALSE(d3d9vs::Decode(t.data(), t.size(), &p, &error));
  d3d9vs::ResetLimits();
}

TEST(D3d9VsTranslate, CommentsAreSkipped) {
  Tokens plain = Program({1, Dst(4, 0), Src(1, 0)});
  Tokens commented = plain;
  commented.insert(commented.begin() + 1, {0x0003FFFE, 0x4241544Cu, 0xFFFFFFFFu, kEnd});
  std::string a, b, error;
  ASSERT_TRUE(d3d9vs::Translate(plain.data(), plain.size(), &a, nullptr, &error)) << error;
  ASSERT_TRUE(d3d9vs::Translate(commented.data(), commented.size(), &b, nullptr, &error)) << error;
  EXPECT_EQ(a, b);
}

TEST(D3d9VsTranslate, PrintsTokensAsText) {
  const Tokens t = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014,
                    0xC00F0000, 0x90E40000, 0xA0E40000, 0x0000FFFF};
  EXPECT_EQ(d3d9vs::Print(t.data(), t.size()), "vs_1_1\ndcl_0_0 v0\nm4x4 oPos, v0, c0\nend\n");
  const Tokens u = Program({1, Dst(0, 1, 0x3), Src(2, 4, Rep(2), true, true), 0x77});
  EXPECT_EQ(d3d9vs::Print(u.data(), u.size()),
            "vs_1_1\ndcl_0_0 v0\nmov r1.xy, -c[a0.x + 4].zzzz\n?? 00000077\nend\n");
  std::string glsl, error;
  d3d9vs::Program p;
  ASSERT_TRUE(d3d9vs::Translate(t.data(), t.size(), &glsl, &p, &error)) << error;
  ASSERT_EQ(p.inputs.size(), 1u);
  EXPECT_EQ(p.slots, 4u);
  EXPECT_NE(glsl.find("layout(location = 0) in vec4 v0;"), std::string::npos);
}

// The interpreter's rules, which the GLSL follows too.
TEST(D3d9VsInterpret, ZeroGivesFiniteResults) {
  // r0 = normalise(v2) by dp3/rsq/mul; oD0 = rcp(v1.x); oD1 = rsq(v1.x); oT0 = r0.
  const Tokens t = {kVersion, 31, 0x80000000u, Dst(1, 0), 31, 0x8000000Au, Dst(1, 1),
                    31, 0x80000003u, Dst(1, 2),
                    8, Dst(0, 0, 0x8), Src(1, 2), Src(1, 2),
                    7, Dst(0, 0, 0x8), Src(0, 0, Rep(3)),
                    5, Dst(0, 0, 0x7), Src(1, 2), Src(0, 0, Rep(3)),
                    6, Dst(6, 0, 0x8), Src(1, 1, Rep(0), true),
                    6, Dst(5, 0), Src(1, 1, Rep(0)),
                    7, Dst(5, 1), Src(1, 1, Rep(0)),
                    1, Dst(6, 0, 0x7), Src(0, 0),
                    1, Dst(4, 0), Src(1, 0), kEnd};
  d3d9vs::Program p;
  std::string error;
  ASSERT_TRUE(d3d9vs::Decode(t.data(), t.size(), &p, &error)) << error;
  float v[16][4] = {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  float c[256][4] = {};
  d3d9vs::VsOutputs o = d3d9vs::Interpret(p, v, c);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(o.t[0][k], 0.0f);
  EXPECT_EQ(o.t[0][3], -FLT_MAX);  // rcp(-0)
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(o.d[0][k], 1.0f);  // rcp(0) = FLT_MAX, saturated
    EXPECT_EQ(o.d[1][k], 1.0f);  // rsq(0) = FLT_MAX, saturated
  }
}

TEST(D3d9VsInterpret, AddressRegisterFloorsAndClamps) {
  // a0.x = v1.z * 768 (c0.x); oT0 = c[a0.x + 1]; oT1 = c[a0.x + 300 - 300]
  // through a far index that is clamped.
  const Tokens t = {kVersion, 31, 0x80000000u, Dst(1, 0), 31, 0x80000002u, Dst(1, 1),
                    5, Dst(0, 0, 0x1), Src(1, 1, Rep(2)), Src(2, 0, Rep(0)),
                    1, Dst(3, 0, 0x1), Src(0, 0, Rep(0)),
                    1, Dst(6, 0), Src(2, 1, 0xE4, false, true),
                    1, Dst(6, 1), Src(2, 250, 0xE4, false, true),
                    1, Dst(4, 0), Src(1, 0), kEnd};
  d3d9vs::Program p;
  std::string error;
  ASSERT_TRUE(d3d9vs::Decode(t.data(), t.size(), &p, &error)) << error;
  float c[256][4] = {};
  c[0][0] = 768;
  for (int i = 1; i < 256; ++i) c[i][0] = float(i);
  for (uint32_t b = 0; b < 85; ++b) {
    float v[16][4] = {{0, 0, 0, 1}, {0, 0, float(b) / 255.0f, 0}};
    d3d9vs::VsOutputs o = d3d9vs::Interpret(p, v, c);
    EXPECT_EQ(o.t[0][0], float(3 * b + 1)) << b;
    EXPECT_EQ(o.t[1][0], float(std::min(3 * b + 250, 255u))) << b;
  }
}

}  // namespace
