// The layer packer over the worked examples: each case packs pass after pass
// as the driver asks for them (the capacity for the requested pass, the
// delivered counts for the earlier ones).
#include "engine/gr/grstage.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/testdir.h"

namespace {

// Checks the packer's output stage by stage against tables worked out by hand, then its failure
// paths, the operation table and the flag rules. PackAll plays the driver: it asks for pass after
// pass, leaves each delivered count in place for the next call, and turns the raw definitions into
// Pass and Stage values. WorkedExamples compares these with the passes of each Case; the other
// tests call the functions directly.
struct Stage {
  uint32_t colorOp;
  uint32_t alphaOp;
  int32_t texLayer;
  uint32_t texFlags = ~0u;  // ~0: not checked
};
struct Pass {
  std::vector<Stage> stages;  // the frame-blend stage last
  bool last;
};
struct Case {
  const char* name;
  std::vector<uint32_t> ops;
  std::vector<uint32_t> flags;
  uint32_t capacity;
  std::vector<Pass> passes;
};

constexpr uint32_t FB = GR_TEXOPS;

// Packs every pass up to the last one.
std::vector<Pass> PackAll(const Case& c, bool checked) {
  std::vector<Pass> out;
  uint32_t counts[SHADER_MAX_PASSES] = {};
  // An empty flag list in a case stands for zero on every layer.
  const std::vector<uint32_t> flags = c.flags.empty() ? std::vector<uint32_t>(c.ops.size(), 0) : c.flags;
  for (uint32_t pass = 0; pass < SHADER_MAX_PASSES; ++pass) {
    // The entry goes in as a capacity and comes back as the delivered count, which the following
    // calls need unchanged to repeat this pass.
    counts[pass] = c.capacity;
    // One more than SHADER_MAX_STAGES, because many cases ask for a capacity of 8.
    GrStageDef stages[SHADER_MAX_STAGES + 1];
    uint32_t last = 0;
    EXPECT_TRUE(GrStageBuildPass(uint32_t(c.ops.size()), c.ops.data(), flags.data(), pass, counts,
                                 stages, &last, checked))
        << c.name << " pass " << pass;
    Pass p;
    for (uint32_t i = 0; i < counts[pass]; ++i)
      p.stages.push_back({stages[i].colorOp, stages[i].alphaOp, stages[i].texLayer,
                          stages[i].texFlags});
    p.last = last != 0;
    out.push_back(p);
    if (last) break;
  }
  return out;
}

// Each expected stage reads colour operation, alpha operation, texture layer and, where given,
// flags; 16 is GR_TEXOP_KEEP. In the last case, 3 stages hold layer 1 with its argument, the
// reversed load and the frame blend, so layer 2 waits. It then leads pass 1 as a plain 13, since
// the load is gone, and 13 becomes the pass operation.
TEST(GrStage, WorkedExamples) {
  const Case cases[] = {
      {"0 13 cap 3", {0, 13}, {}, 3, {{{{0, 16, 0}, {13, 16, 1}, {0, FB, -1}}, true}}},
      {"0 3 13 joins the open pass",
       {0, 3, 13},
       {},
       8,
       {{{{0, 16, 0}, {3, 16, 1}, {13, 16, 2}, {0, FB, -1}}, true}}},
      {"13 3", {13, 3}, {}, 8, {{{{0, 16, 0}, {13, FB, -1}}, false}, {{{0, 16, 1}, {3, FB, -1}}, true}}},
      {"4 4", {4, 4}, {}, 8, {{{{0, 0, 0}, {4, FB, -1}}, false}, {{{0, 0, 1}, {4, FB, -1}}, true}}},
      {"0 13+0x2 reversed", {0, 13}, {0, 2}, 8, {{{{13, 16, 1}, {13, 16, 0}, {0, FB, -1}}, true}}},
      {"0 3+0x2 reversed", {0, 3}, {0, 2}, 8, {{{{13, 16, 1}, {3, 16, 0}, {0, FB, -1}}, true}}},
      {"0 7+0x2 reversed, alpha", {0, 7}, {0, 2}, 8, {{{{13, 13, 1}, {22, 16, 0}, {0, FB, -1}}, true}}},
      {"0 13+0x2 13+0x2",
       {0, 13, 13},
       {0, 2, 2},
       8,
       {{{{13, 16, 1}, {13, 16, 0}, {13, 16, 2}, {13, 16, -1, 2}, {0, FB, -1, 0}}, true}}},
      {"0 13+0x2 13+0x2 cap 4",
       {0, 13, 13},
       {0, 2, 2},
       4,
       {{{{13, 16, 1}, {13, 16, 0}, {13, 16, 2}, {0, FB, -1}}, false},
        {{{0, 16, -1, 2}, {13, FB, -1}}, true}}},
      {"0 15+0x2",
       {0, 15},
       {0, 2},
       8,
       {{{{0, 16, 0}, {0, FB, -1}}, false}, {{{13, 13, 1}, {15, FB, -1}}, true}}},
      {"0 13 13 13 cap 3",
       {0, 13, 13, 13},
       {},
       3,
       {{{{0, 16, 0}, {13, 16, 1}, {0, FB, -1}}, false},
        {{{0, 16, 2}, {13, 16, 3}, {13, FB, -1}}, true}}},
      {"new-pass layer",
       {0, 13},
       {0x400000, 0},
       8,
       {{{{0, 16, 0, 0x400000}, {0, FB, -1, 0x400000}}, false},
        {{{0, 16, 1, 0}, {13, FB, -1, 0}}, true}}},
      {"carried 0x80000 cap 3",
       {0, 13, 3},
       {0, 0x80000, 0},
       3,
       {{{{0, 16, 0, 0}, {13, 16, 1, 0x80000}, {0, FB, -1, 0x80000}}, false},
        {{{0, 16, 2, 0x80000}, {3, FB, -1, 0x80000}}, true}}},
      {"identity layer gets no stage",
       {0, 13},
       {0, 0x200002},
       8,
       {{{{0, 16, 0}, {0, FB, -1}}, true}}},
      // A group led by a load whose first layer went out in an earlier pass is
      // not loaded in reverse: the next pass leads with the remaining layer.
      {"continued group is not reversed",
       {0, 13, 13},
       {0, 2, 2},
       3,
       {{{{13, 16, 1}, {13, 16, 0}, {0, FB, -1}}, false}, {{{13, 16, 2}, {13, FB, -1}}, true}}},
  };
  // The checked mode may differ only when a rule breaks, so valid lists must give the same stages
  // in both.
  for (bool checked : {false, true}) {
    for (const Case& c : cases) {
      const std::vector<Pass> got = PackAll(c, checked);
      // Fatal on a mismatch, since the loop below indexes c.passes with the same p.
      ASSERT_EQ(got.size(), c.passes.size()) << c.name;
      for (size_t p = 0; p < got.size(); ++p) {
        const Pass& want = c.passes[p];
        EXPECT_EQ(got[p].last, want.last) << c.name << " pass " << p;
        ASSERT_EQ(got[p].stages.size(), want.stages.size()) << c.name << " pass " << p;
        for (size_t s = 0; s < want.stages.size(); ++s) {
          const Stage& w = want.stages[s];
          const Stage& g = got[p].stages[s];
          EXPECT_EQ(g.colorOp, w.colorOp) << c.name << " pass " << p << " stage " << s;
          EXPECT_EQ(g.alphaOp, w.alphaOp) << c.name << " pass " << p << " stage " << s;
          EXPECT_EQ(g.texLayer, w.texLayer) << c.name << " pass " << p << " stage " << s;
          if (w.texFlags != ~0u) {
            EXPECT_EQ(g.texFlags, w.texFlags) << c.name << " pass " << p << " stage " << s;
          }
        }
      }
    }
  }
}

TEST(GrStage, APassAfterTheLastWritesNothing) {
  const uint32_t ops[] = {0, 13};
  // Pass 0 packs 0, 13 and the frame blend, which matches the 3 given here and uses up both
  // layers. The request for pass 1 therefore ends early, with last set and its capacity of 8
  // untouched.
  uint32_t counts[SHADER_MAX_PASSES] = {3, 8};
  GrStageDef stages[SHADER_MAX_STAGES];
  uint32_t last = 0;
  EXPECT_FALSE(GrStageBuildPass(2, ops, nullptr, 1, counts, stages, &last));
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(counts[1], 8u);
}

TEST(GrStage, AWrongEarlierCountFailsTheCheckedPackerAndIsFatalOtherwise) {
  const uint32_t ops[] = {13, 3};
  GrStageDef stages[SHADER_MAX_STAGES];
  uint32_t last = 0;
  // Pass 0 delivers 2 stages whatever its capacity; claiming 3 is wrong.
  uint32_t counts[SHADER_MAX_PASSES] = {3, 7};
  // 13 and 3 cannot share a group, so pass 0 is one load and one frame blend. The count check
  // fails before last or counts[1] is written, which the next two lines confirm.
  EXPECT_FALSE(GrStageBuildPass(2, ops, nullptr, 1, counts, stages, &last, true));
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(counts[1], 7u);
  // The same input without checked has to reach the assertion; the text is part of the condition
  // string in ClosePass.
  EXPECT_ASSERTS(GrStageBuildPass(2, ops, nullptr, 1, counts, stages, &last),
                 "state.currentStage == stageCount[state.currentPass]");
  // With the true count for pass 0, the same request packs layer 1 as a load and a frame blend.
  counts[0] = 2;
  EXPECT_TRUE(GrStageBuildPass(2, ops, nullptr, 1, counts, stages, &last, true));
  EXPECT_EQ(counts[1], 2u);
}

TEST(GrStage, OperationTable) {
  // Written out again here, so that a changed entry in the packer's table shows up as a
  // difference.
  const uint32_t reverse[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, GR_TEXOPS};
  for (uint32_t op = 0; op < 16; ++op) EXPECT_EQ(GrTexOpReverse(op), reverse[op]) << op;
  // Alpha is read by 1, 2, 4, 5, 7, 8, 11, 12, 15 and every effect.
  uint32_t readers = 0;
  // Collects one bit per operation that reads alpha, so a single comparison covers all 24: 0x99B6
  // for the layer operations and 0xFF for the effects.
  for (uint32_t op = 0; op < GR_TEXOPS; ++op)
    if (GrTexOpReadsAlpha(op)) readers |= 1u << op;
  EXPECT_EQ(readers, 0xFF99B6u);
  EXPECT_EQ(GrTexFlagsArgOp(0x3), GR_TEXOP_ADD);
  // With both bits set, DXTL has to win over MODULATE_ARG; the line before does the same for
  // ADD_ARG over MODULATE_ARG.
  EXPECT_EQ(GrTexFlagsArgOp(GR_TEXFLAG_DXTL | 0x2), GR_TEXOP_BLEND_TEXTURE_ALPHA);
  EXPECT_EQ(GrTexFlagsArgOp(0x4), GR_TEXOP_MODULATE_2X);
  EXPECT_EQ(GrTexFlagsArgOp(0x800), GR_TEXOPS);
}

// Most rows break one rule each. The row with DXTL and a constant colour needs two layers, as that
// rule spans the list, and the last row shows that a vertex colour in the same place is accepted.
TEST(GrStage, FlagListValidation) {
  const struct {
    std::vector<uint32_t> flags;
    bool valid;
  } cases[] = {
      {{0x19A}, true},                         // the font pages' word
      {{0x200000}, false},                     // identity without an operation bit
      {{0x2}, false},                          // operation bit without an argument
      {{0x20}, false},                         // argument without an operation bit
      {{0x2 | 0x28}, false},                   // two colour arguments
      {{0x2 | 0x50}, false},                   // two alpha arguments
      {{GR_TEXFLAG_DXTL | 0x2 | 0x20}, false},  // DXTL with an operation bit
      {{GR_TEXFLAG_DXTL, 0x2 | 0x8}, false},   // DXTL and a constant colour
      {{GR_TEXFLAG_DXTL, 0x2 | 0x20}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GrTexFlagsValidate(uint32_t(c.flags.size()), c.flags.data()) == nullptr, c.valid)
        << std::hex << c.flags[0];
}

}  // namespace
