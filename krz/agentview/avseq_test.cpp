// Sequence fallbacks, the variant pairs the model module got at start, and the
// sequence helpers over a model's sequence table.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/mdlseq.h"
#include "krz/agentview/avseq.h"
#include "krz/agentview/testlib/avtest.h"

namespace {

TEST(AvSeq, AttemptZeroIsTheIdForAnyId) {
  for (uint32_t id : {0u, 1u, 0x337C96C1u, 0x12345678u, 0xFFFFFFFFu})
    EXPECT_EQ(AvSeqGetFallback(id, 0), id);
}

TEST(AvSeq, FallbacksOfTheTable) {
  struct Case {
    uint32_t id, first, second;
  } cases[] = {
      {0x337C96C1, 0x3712868A, SEQ_NONE},    // row 0
      {0x34D2901F, 0x337C96C1, 0x3712868A},  // row 1
      {0x33E47BF0, SEQ_NONE, SEQ_NONE},      // row 4: none at all
      {0x365BE353, 0x365BEA51, 0x337428C9},  // row 56, the last
      {0x9F04883F, SEQ_NONE, SEQ_NONE},      // the generic fallback has no row
      {0x12345678, SEQ_NONE, SEQ_NONE},      // absent: the probe ends at an empty slot
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AvSeqGetFallback(c.id, 1), c.first) << std::hex << c.id;
    EXPECT_EQ(AvSeqGetFallback(c.id, 2), c.second) << std::hex << c.id;
  }
}

TEST(AvSeq, VariantPairsEightPerRowWithAVariantFallback) {
  unsigned count = 0;
  const uint32_t(*pairs)[2] = AvSeqGetVariantPairs(&count);
  ASSERT_EQ(count, 296u);
  // Row 0, letters b and d; row 56, letter d (the last pair).
  EXPECT_EQ(pairs[0][0], 0x337C96C1u * 23u + 1u + 0xE0000000u);
  EXPECT_EQ(pairs[7][0], 0x337C96C1u * 23u + 3u + 0xE0000000u);
  EXPECT_EQ(pairs[8][0], 0x34D2901Fu * 23u + 1u + 0xE0000000u);
  EXPECT_EQ(pairs[295][0], 0x365BE353u * 23u + 3u + 0xE0000000u);
  for (unsigned n = 0; n < count; ++n) EXPECT_EQ(pairs[n][1], 0x9F04883Fu);
}

// A model of sequences {0x500 three times, 0x600 with events, generic}.
class AvSeqModelTest : public AvTest {
 protected:
  HModel Model() {
    MdlTestExpandedSkeleton s = Skeleton();
    s.sequences.clear();
    auto seq = [](uint32_t id, int32_t start, int32_t end) {
      MdlTestSequence q;
      q.id = id;
      q.start = start;
      q.end = end;
      return q;
    };
    // The table is sorted by id.
    s.sequences = {seq(0x500, 100000, 150000), seq(0x500, 200000, 250000),
                   seq(0x500, 300000, 350000), seq(0x600, 400000, 600000),
                   seq(0x9F04883F, 0, 100000)};
    // Event times count from their sequence's start (0x600 starts at 4 s on
    // the skeleton's time line); the generic sequence's one event lies
    // beyond its 1 s.
    s.events = {{50000, 3}, {100000, 4}, {150000, 4}, {150000, 1}};
    s.sequences[3].firstEvent = 0;
    s.sequences[3].endEvent = 3;
    s.sequences[4].firstEvent = 3;
    s.sequences[4].endEvent = 4;
    WriteStream(0x7A0, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
    static const float origin[3] = {0, 0, 0};
    m_model = ModelCreate(IdPath(0x7A0).c_str(), origin, 0, nullptr);
    return m_model;
  }
  void TearDown() override {
    HandleCloseSafe(m_model);
    AvTest::TearDown();
  }
  HModel m_model = nullptr;
};

TEST_F(AvSeqModelTest, AModelLackingAVariantPlaysTheGenericFallback) {
  HModel model = Model();
  const uint32_t variant = 0x337C96C1u * 23u + 20u + 0xE0000000u;  // row 0, letter w
  ModelPlaySequence(model, variant, MODEL_PLAY_NO_BLEND);
  EXPECT_EQ(Object(model)->m_main.sequence, &Object(model)->m_skel->m_sequences[4]);
  ModelPlaySequence(model, 0x500, MODEL_PLAY_NO_BLEND);
  EXPECT_EQ(Object(model)->m_main.sequence, &Object(model)->m_skel->m_sequences[0]);
}

TEST_F(AvSeqModelTest, VariantsDurationsAndEventTimes) {
  HModel model = Model();
  EXPECT_EQ(AvSeqFindVariant(model, 0x500, 1), 0u);
  EXPECT_EQ(AvSeqFindVariant(model, 0x500, 3), 2u);
  EXPECT_EQ(AvSeqFindVariant(model, 0x500, 5), 1u);  // (5 - 1) mod 3
  for (int n = 0; n < 20; ++n) EXPECT_LE(AvSeqFindVariant(model, 0x500, 0), 2u);
  EXPECT_EQ(AvSeqFindVariant(model, 0x600, 2), 3u);  // a single one
  EXPECT_EQ(AvSeqFindVariant(model, 0x700, 1), SEQ_NONE);
  EXPECT_FLOAT_EQ(AvSeqGetDuration(model, 0), 0.5f);
  EXPECT_FLOAT_EQ(AvSeqGetDuration(model, SEQ_NONE), 1.0f);
  // The first event of the key, from the sequence's own start.
  const float first4 = AvSeqGetEventTime(model, 3, 4);
  const float first3 = AvSeqGetEventTime(model, 3, 3);
  EXPECT_FLOAT_EQ(first3, 0.5f);
  EXPECT_FLOAT_EQ(first4, 1.0f);
  EXPECT_EQ(AvSeqGetEventTime(model, 3, 9), INFINITY);
  EXPECT_EQ(AvSeqGetEventTime(model, SEQ_NONE, 4), INFINITY);
  // An event beyond its sequence's length is bad file data: missing, logged
  // once per model file.
  Logs();
  EXPECT_EQ(AvSeqGetEventTime(model, 4, 1), INFINITY);
  EXPECT_EQ(AvSeqGetEventTime(model, 4, 1), INFINITY);
  const std::vector<std::string> logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("sequence event at 1.5 s beyond the sequence's 1 s"), std::string::npos)
      << logs[0];
}

}  // namespace
