// Performance graphs: creation, updates through the stream, the driver's slots.
#include "engine/gr/grperfgraph.h"

#include <gtest/gtest.h>

#include "engine/gr/grcallback.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grid.h"
#include "engine/gr/grperfgraph_internal.h"

namespace {

using GrPerfGraphs = GrDeviceFixture;

// Names and colours are parallel arrays, and their length must match the series count of 2 in
// MakeGraph.
const wchar* const kNames[] = {u"Sent", u"Received"};
const uint32_t kColors[] = {0xFFFF0000, 0xFF00FF00};
const float kRange[] = {0.0f, 50.0f};

HGrPerfGraph MakeGraph(uint32_t toggles = 0, const wchar* const* toggleNames = nullptr) {
  return GrPerfGraphCreate(u"Network", 2, kNames, kColors, kRange, toggles, toggleNames);
}

// The driver's slots take the object's id, not the handle, so the tests fetch it from the resolved
// object.
uint32_t GraphId(HGrPerfGraph graph) {
  return GrIdResolveHandle(graph, GR_PERF_GRAPH_TAG, DDI_ID_PERF_GRAPH)->m_id;
}

TEST_F(GrPerfGraphs, AnUpdateQueuesTheAddressOfTheValuesOnQueueTwo) {
  HGrDevice device = CreateValidated();
  const wchar* const toggleNames[] = {u"Detail"};
  HGrPerfGraph graph = MakeGraph(1, toggleNames);
  uint32_t id = GraphId(graph);
  const float values[2] = {3.0f, 4.0f};
  GrPerfGraphUpdate(graph, values);
  // Exactly one record waits in the draw queue, and the flush has yet to deliver it.
  EXPECT_EQ(Ptr(device)->Queued(GR_QUEUE_DRAW), DdiPerfGraph::SIZE);
  EXPECT_TRUE(GrDeviceFlush(device));
  // Fetched while the graph is alive, to compare the address in the record with the graph's own
  // block.
  const float* stored = static_cast<CGrPerfGraph*>(IdMgrGet(DDI_ID_PERF_GRAPH, id))->m_values;
  // The expected payload is the graph id followed by the pointer split into 32-bit words.
  std::vector<uint32_t> words = {id};
  for (uint32_t word : GrPtrWords(stored)) words.push_back(word);
  EXPECT_EQ(m_rec.Records(), (std::vector<GrRecord>{{DDI_CMD_PERF_GRAPH, words}}));
  ASSERT_EQ(m_rec.graphFeeds.size(), 1u);
  EXPECT_EQ(m_rec.graphFeeds[0].values, (std::vector<float>{3.0f, 4.0f}));

  // The description the driver reads, and the toggles it reports back.
  const wchar* title = nullptr;
  // The toggle bits start at 9, so reading 1 later proves that the slot wrote the value set just
  // before.
  uint32_t seriesCount = 0, toggleCount = 0, toggleBits = 9;
  const wchar* const* names = nullptr;
  const wchar* const* toggles = nullptr;
  const uint32_t* colors = nullptr;
  const float* range = nullptr;
  const float* current = nullptr;
  g_grCallbackTable.perfGraphSetToggles(id, 1);
  g_grCallbackTable.perfGraphGetData(id, &title, &seriesCount, &names, &colors, &range,
                                     &toggleCount, &toggles, &toggleBits, &current);
  EXPECT_EQ(std::u16string(title), u"Network");
  EXPECT_EQ(seriesCount, 2u);
  EXPECT_EQ(std::u16string(names[1]), u"Received");
  EXPECT_EQ(colors[0], 0xFFFF0000u);
  EXPECT_EQ(range[1], 50.0f);
  EXPECT_EQ(toggleCount, 1u);
  EXPECT_EQ(std::u16string(toggles[0]), u"Detail");
  EXPECT_EQ(toggleBits, 1u);
  EXPECT_EQ(current[1], 4.0f);
  GrPerfGraphDestroy(graph);

  // A released graph answers no series and no toggles.
  seriesCount = toggleCount = 5;
  // Both counts were preset to 5, so the zeros must come from the slot. The other outputs are
  // null, which it has to tolerate.
  g_grCallbackTable.perfGraphGetData(id, nullptr, &seriesCount, nullptr, nullptr, nullptr,
                                     &toggleCount, nullptr, nullptr, nullptr);
  EXPECT_EQ(seriesCount, 0u);
  EXPECT_EQ(toggleCount, 0u);
}

// Shows why the record holds an address: looking the values up by id at the flush would find the
// second graph, whose block is still all zeros.
TEST_F(GrPerfGraphs, AGraphReplacedBeforeTheFlushFeedsItsOwnLastValues) {
  HGrDevice device = CreateValidated();
  HGrPerfGraph first = MakeGraph();
  uint32_t id = GraphId(first);
  const float values[2] = {7.0f, 8.0f};
  GrPerfGraphUpdate(first, values);
  GrPerfGraphDestroy(first);
  // The next graph takes the same id, and its values differ.
  HGrPerfGraph second = GrPerfGraphCreate(u"Other", 2, kNames, kColors, kRange, 0, nullptr);
  // The reused id is what gives this test its point; with a fresh id the two graphs could not be
  // confused.
  EXPECT_EQ(GraphId(second), id);
  // At least one, not exactly one, because the retired list is process-wide and may hold blocks
  // from other graphs.
  EXPECT_GE(GrPerfGraphRetiredCount(), 1u);
  EXPECT_TRUE(GrDeviceFlush(device));
  ASSERT_EQ(m_rec.graphFeeds.size(), 1u);
  EXPECT_EQ(m_rec.graphFeeds[0].graphId, id);
  EXPECT_EQ(m_rec.graphFeeds[0].values, (std::vector<float>{7.0f, 8.0f}));
  // The end of frame after the flush frees the retired values.
  GrDeviceEndFrame(device);
  EXPECT_EQ(GrPerfGraphRetiredCount(), 0u);
  // This retires another block after the count was checked, so it has to come last.
  GrPerfGraphDestroy(second);
}

// Storing comes before the device check in the update, so the values are kept although no command
// is queued.
TEST_F(GrPerfGraphs, WithoutADeviceAnUpdateOnlyStoresTheValues) {
  HGrPerfGraph graph = MakeGraph();
  const float values[2] = {1.0f, 2.0f};
  GrPerfGraphUpdate(graph, values);
  EXPECT_TRUE(m_rec.calls.empty());
  const float* current = nullptr;
  // Calls the slot's function directly and asks for the values alone, leaving each other output
  // null.
  IGrPerfGraphGetData(GraphId(graph), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, &current);
  EXPECT_EQ(current[0], 1.0f);
  GrPerfGraphDestroy(graph);
}

TEST(GrPerfGraphDeathTest, ThirtyThreeTogglesOrNoSeriesAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const wchar* toggles[33];
  // Each name is valid, so only the count of 33 can trip an assertion.
  for (const wchar*& name : toggles) name = u"t";
  EXPECT_EXIT(MakeGraph(33, toggles), testing::ExitedWithCode(1), "");
  // Here the arrays are valid and the series count of 0 is the sole bad argument.
  EXPECT_EXIT(GrPerfGraphCreate(u"x", 0, kNames, kColors, kRange, 0, nullptr),
              testing::ExitedWithCode(1), "");
}

}  // namespace
