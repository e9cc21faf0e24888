// The vertex writers and their registry, and the graphics layer's start-up
// tables used from a static initialiser of this test binary, before main.
#include "engine/gr/grvtxwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grid.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexcube.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"

namespace {

// Runs before main, in no particular order with the graphics layer's own static
// initialisers: every start-up table must already be usable.
struct StartupTouch {
  bool ran = false;
  uint32_t writers = 0;
  bool programMade = false;
  // Starts at all ones, so the later check for zero fails if the constructor never stored a count.
  unsigned filesPending = ~0u;
  StartupTouch() {
    GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL);
    GrMaterialFilePendingCount();
    static const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Only the creation result is kept; the handle is closed at once so that no program stays open
    // into the tests.
    HGrMaterialProgram program = GrMaterialProgramCreate(0, sizeof(bytes), bytes, 0, nullptr);
    programMade = program != nullptr;
    if (program) HandleClose(program);
    GrTextureFileFrameStep();
    GrTextureCubeFileFrameStep();
    filesPending = GrTextureFilePendingCount() + GrTextureCubeFilePendingCount();
    GrTextureFlushRegions();
    GrTexture2dGetLiveCount();
    GrTransformGetTop(GR_TRANSFORM_VIEW);
    // The push is paired with a pop, so later tests do not start with an extra world entry.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrFontUpdate();
    GrLightResetSlots();
    // Each successful lookup adds 1, so four set counts times two negate flags give 8 when every
    // writer is found.
    for (uint32_t n = 1; n <= 4; ++n)
      for (uint32_t negate = 0; negate <= 1; ++negate) writers += GrVertexWriterFind(n, negate) != nullptr;
    GrIdMgr(DDI_ID_TEXTURE).IsValid(1);
    GrMatConstGetId("startup");
    GrTextureCubeGetLiveCount();
    FontColorPurge(0);
    ran = true;
  }
};
StartupTouch s_startup;

// The constructor only records what it saw; the expectations wait until here, when the test
// framework is running.
TEST(GrStartup, EveryStartupTableServesAStaticInitialiser) {
  EXPECT_TRUE(s_startup.ran);
  EXPECT_TRUE(s_startup.programMade);
  EXPECT_EQ(s_startup.filesPending, 0u);
}

TEST(GrVertexWriter, TheRegistryHoldsAllEightWritersInRegistrationOrder) {
  // Found before main too: the registration survived linking and ordering.
  EXPECT_EQ(s_startup.writers, 8u);
  // Walks the table's own list instead of looking writers up, so a duplicate, a stray entry or a
  // changed order fails as well as a missing writer.
  std::vector<std::pair<uint32_t, uint32_t>> order;
  THash<CGrVertexWriter>& registry = GrVertexWriterRegistry();
  for (CGrVertexWriter* w = registry.Head(); w; w = registry.Next(w))
    order.emplace_back(w->m_texCoordSets, w->m_negateNormals);
  EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{
                       {1, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  // Both lookups end on keys that no writer has: (5, 0) gives 5 and (0, 1) gives 0, while the
  // registered keys are 1, 2, 3, 4, 6 and 8.
  EXPECT_EQ(GrVertexWriterFind(5, 0), nullptr);
  EXPECT_EQ(GrVertexWriterFind(0, 1), nullptr);
}

TEST(GrVertexWriter, WritersSharingAKeyAreToldApartByTheirIdentity) {
  // Both have key 2, one from 2 unshifted and the other from 1 << 1, so a lookup that trusted the
  // key could return the wrong writer.
  const CGrVertexWriter* twoPlain = GrVertexWriterFind(2, 0);
  const CGrVertexWriter* oneNegated = GrVertexWriterFind(1, 1);
  ASSERT_TRUE(twoPlain && oneNegated);
  EXPECT_EQ(CGrVertexWriter::Key(2, 0), 2u);
  EXPECT_EQ(CGrVertexWriter::Key(1, 1), 2u);
  EXPECT_EQ(twoPlain->m_texCoordSets, 2u);
  EXPECT_EQ(twoPlain->m_negateNormals, 0u);
  EXPECT_EQ(oneNegated->m_texCoordSets, 1u);
  EXPECT_EQ(oneNegated->m_negateNormals, 1u);
}

TEST(GrVertexWriter, WritesPositionNormalAndCoordinatesPacked) {
  const float positions[6] = {1, 2, 3, 4, 5, 6};
  const float normals[6] = {0.5f, -1, 0, 0, 0, 1};
  const float coords[8] = {10, 11, 12, 13, 20, 21, 22, 23};
  for (uint32_t negate = 0; negate <= 1; ++negate) {
    const CGrVertexWriter* writer = GrVertexWriterFind(2, negate);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->VertexBytes(), 40u);
    // Two vertices of 40 bytes fill 20 floats; the 21st is a guard against writing too far.
    float out[21];
    out[20] = 99;  // past the two records: untouched
    writer->Write(out, positions, normals, coords, 2);
    const float s = negate ? -1.0f : 1.0f;
    // Zeros are multiplied by s too: negating 0 gives -0, whose bits differ from +0, and the
    // memcmp below compares bits, not values.
    const float expected[20] = {1, 2, 3, 0.5f * s, -1 * s, 0 * s, 10, 11, 12, 13,
                                4, 5, 6, 0 * s,    0 * s,  1 * s, 20, 21, 22, 23};
    EXPECT_EQ(std::memcmp(out, expected, sizeof(expected)), 0) << negate;
    EXPECT_EQ(out[20], 99);
  }
  // Every set count: 24 + 8 n bytes per vertex, the coordinates of vertex i
  // taken from its own group of 2 n floats.
  for (uint32_t n = 1; n <= 4; ++n) {
    const CGrVertexWriter* writer = GrVertexWriterFind(n, 0);
    std::vector<float> many(2 * 2 * n);
    // Each coordinate holds its own index, so a value in the output tells which input element it
    // came from.
    for (size_t i = 0; i < many.size(); ++i) many[i] = float(i);
    // One extra float at the end, set to -1, shows whether the writer ran past the second vertex.
    std::vector<float> out(2 * (6 + 2 * n) + 1, -1);
    writer->Write(out.data(), positions, normals, many.data(), 2);
    EXPECT_EQ(writer->VertexBytes(), 24 + 8 * n);
    // With n = 3 a vertex is 12 floats, so the second vertex's coordinates start at 12 + 6 = 18
    // and the first of them must be 6.
    EXPECT_EQ(out[6 + 2 * n + 6], float(2 * n)) << n;  // second vertex, first coordinate
    EXPECT_EQ(out.back(), -1) << n;
  }
}

}  // namespace
