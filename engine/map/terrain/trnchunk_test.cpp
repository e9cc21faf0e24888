// The chunk grid: the chain buffer, the boxes' blocks, records acquired,
// released and reused, their handles, and the grid's destruction.
#include "engine/map/terrain/trnchunk.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/handle.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trnterrain.h"
#include "testing/testdir.h"

namespace {

using namespace ITerrain;

// Lists a chain from its head. Free nodes use the same links, so the tests also pass m_freeHead to
// count the free list.
std::vector<uint16_t> ChainNodes(const CChainBuffer& buffer, uint16_t head) {
  std::vector<uint16_t> nodes;
  for (; head; head = buffer.m_nodes[head].next) nodes.push_back(head);
  return nodes;
}

TEST(TrnChain, AllocTakesFreeNodesFirstAndNeverNodeZero) {
  CChunkMgr grid;
  const uint32_t dims[2] = {64, 64};
  ChunkMgrInit(&grid, dims);
  CChainBuffer& buffer = grid.m_chunkBuffer;
  // No values take no node, which is why the next allocation still starts at node 1.
  EXPECT_EQ(ChainAlloc(&buffer, 0), 0);
  // 33 values: three nodes, appended 1, 2, 3; the head is the last taken.
  const uint16_t a = ChainAlloc(&buffer, 33);
  EXPECT_EQ(ChainNodes(buffer, a), (std::vector<uint16_t>{3, 2, 1}));
  // Exactly 16 values fill one node; a second would show a rounding error.
  const uint16_t b = ChainAlloc(&buffer, 16);
  EXPECT_EQ(ChainNodes(buffer, b), (std::vector<uint16_t>{4}));
  ChainReleaseNodes(&buffer, a);
  // Free nodes are taken before the buffer grows: 1, 2, 3 (pushed 3, 2, 1), then 5.
  const uint16_t c = ChainAlloc(&buffer, 4 * 16);
  const std::vector<uint16_t> nodes = ChainNodes(buffer, c);
  // Compared as a set, so the order in which free nodes are reused is left open; only the appended
  // node's place is checked below.
  EXPECT_EQ(std::set<uint16_t>(nodes.begin(), nodes.end()), (std::set<uint16_t>{1, 2, 3, 5}));
  EXPECT_EQ(nodes.front(), 5);
  // Node 0 and nodes 1 to 5: the buffer grew by one for the four nodes asked for.
  EXPECT_EQ(buffer.m_nodes.Count(), 6u);
  EXPECT_EQ(buffer.m_freeHead, 0);
  ChunkMgrDestroy(&grid);
}

TEST(TrnChain, TheBufferStaysBelow65535Nodes) {
  CChainBuffer buffer;
  // Stands in for ChunkMgrInit: the end marker's place is all that ChainAlloc needs.
  buffer.m_nodes.SetCount(1);
  // Nodes 1..65534 fit; the next append is a fault of our own chains.
  const uint16_t head = ChainAlloc(&buffer, 16 * 65534);
  EXPECT_EQ(head, 65534);
  EXPECT_EQ(buffer.m_nodes.Count(), 65535u);
  // The count is now 65535, no longer below the cap, and the free list is empty, so even a single
  // value asserts.
  EXPECT_ASSERTS(ChainAlloc(&buffer, 1), "m_chunkBuffer.Count() < (1 << 16) - 1");
}

TEST(TrnChain, MoveFreesTheTargetsChainAndEmptiesTheSource) {
  CChunkMgr grid;
  const uint32_t dims[2] = {32, 32};
  ChunkMgrInit(&grid, dims);
  // These boxes belong to no chunk record, so ChunkMgrDestroy will not free their blocks and the
  // test does it itself.
  CChunkBox from, to;
  ChunkBoxInit(&from, &grid.m_chunkBuffer);
  ChunkBoxInit(&to, &grid.m_chunkBuffer);
  to.chain.m_head = ChainAlloc(&grid.m_chunkBuffer, 20);  // nodes 2, 1
  // Four inline values and the 20 in nodes; likewise the source's 5 are four inline and one in
  // node 3.
  to.chain.m_count = 24;
  from.chain.m_head = ChainAlloc(&grid.m_chunkBuffer, 1);  // node 3
  from.chain.m_count = 5;
  from.chain.m_cursor = 1;
  from.chain.m_inline[3] = 77;
  ChainMove(&to.chain, &from.chain);
  EXPECT_EQ(to.chain.m_head, 3);
  EXPECT_EQ(to.chain.m_count, 5);
  EXPECT_EQ(to.chain.m_cursor, 1);
  EXPECT_EQ(to.chain.m_inline[3], 77);
  // The emptied source matters for the clean-up: destroying it must not release node 3, which the
  // target now owns.
  EXPECT_EQ(from.chain.m_head, 0);
  EXPECT_EQ(from.chain.m_count, 0);
  // The target's old nodes went back to the free list.
  EXPECT_EQ(ChainNodes(grid.m_chunkBuffer, grid.m_chunkBuffer.m_freeHead)
                .size(), 2u);
  ChainFree(&to);
  EXPECT_EQ(to.chain.m_head, 0);
  // Nodes 1 and 2 from the move, and now node 3.
  EXPECT_EQ(ChainNodes(grid.m_chunkBuffer, grid.m_chunkBuffer.m_freeHead).size(), 3u);
  ChunkBoxDestroy(&from);
  ChunkBoxDestroy(&to);
  ChunkMgrDestroy(&grid);
}

TEST(TrnChain, BoxInit) {
  // Needs no node 0, since the box is only bound to the buffer and never allocates a chain.
  CChainBuffer buffer;
  CChunkBox box;
  ChunkBoxInit(&box, &buffer);
  EXPECT_EQ(box.m_block[0], 0xFF);
  for (unsigned i = 0; i < CHUNK_BOX_MAP_BYTES; ++i) ASSERT_EQ(box.BoxMap()[i], 0) << i;
  EXPECT_EQ(box.triMap, box.m_block + 172);
  EXPECT_EQ(box.leafCount, 1u);
  EXPECT_EQ(box.boxHash, 0u);
  EXPECT_EQ(box.chain.m_allocator, &buffer);
  ChunkBoxDestroy(&box);
}

// A handle object that counts its live instances.
struct Counted : CHandleObject {
  // Falls only when the object itself is destroyed, so handles sharing one object count once.
  static inline int live = 0;
  Counted() { ++live; }
  ~Counted() override { --live; }
};
HandleRec* NewHandle() { return HandleCreate(new Counted, "HTest", 0, nullptr, nullptr); }

class TrnChunkGrid : public testing::Test {
 protected:
  void SetUp() override {
    // Taken before the terrain exists, so TearDown can compare with the state at the start and
    // does not need the totals to be zero.
    m_liveLists = SplitPoolLiveLists();
    m_liveHandles = HandleLiveCount();
    m_terrain = TerrainCreate(kRect, 0);
  }
  void TearDown() override {
    // The terrain goes first: the counts below match only if its destruction gave back every
    // handle and split list.
    if (m_terrain) TerrainDestroy(m_terrain);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(HandleLiveCount(), m_liveHandles);
    EXPECT_EQ(SplitPoolLiveLists(), m_liveLists);
  }
  CChunkMgr& Grid() { return m_terrain->chunkMgr; }
  // A chunk given a chain, an index block and handles in every slot.
  CChunk* Busy(uint32_t x, uint32_t y) {
    // The slot should be empty beforehand: a chunk already present would come back with its old
    // handles and lose them in the loop below.
    CChunk* chunk = ChunkMgrAcquire(&Grid(), x, y);
    // Uses the box that is not current, so a release that handled only chunk->box would leave
    // these three nodes behind. The count stays 0, as freeing goes by the head alone.
    chunk->boxes[1].chain.m_head = ChainAlloc(&Grid().m_chunkBuffer, 40);
    chunk->m_indexBuffer.indices = static_cast<uint16_t*>(ALLOC(64));
    // Stored directly, not through the setters, so each slot owns its new handle without a
    // duplicate.
    for (HandleRec*& handle : chunk->handles) handle = NewHandle();
    return chunk;
  }

  // 9216 by 6144 units, which at 3072 per chunk makes a grid of 3 x 2.
  static constexpr float kRect[4] = {-1000.0f, -2000.0f, -1000.0f + 96 * 96, -2000.0f + 96 * 64};
  CTerrain* m_terrain = nullptr;
  unsigned m_liveLists = 0, m_liveHandles = 0;
};

TEST_F(TrnChunkGrid, AcquireMakesAResetRecordOnce) {
  EXPECT_EQ(Grid().m_gridDims[0], 3u);
  EXPECT_EQ(Grid().m_gridDims[1], 2u);
  EXPECT_EQ(Grid().m_chunks.Count(), 6u);
  EXPECT_EQ(Grid().Get(2, 1), nullptr);
  CChunk* chunk = ChunkMgrAcquire(&Grid(), 2, 1);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(Grid().Get(2, 1), chunk);
  EXPECT_EQ(ChunkMgrAcquire(&Grid(), 2, 1), chunk);
  // 0x200 | 0x800, the two flags of CHUNK_FLAGS_RESET.
  EXPECT_EQ(chunk->flags, 0xA00u);
  EXPECT_EQ(chunk->texLevel, -1);
  EXPECT_EQ(chunk->texLevelBuilt, -1);
  EXPECT_EQ(chunk->box, &chunk->boxes[0]);
  ASSERT_TRUE(chunk->m_peakField);
  EXPECT_EQ(chunk->m_errorField, reinterpret_cast<uint8_t*>(chunk->m_peakField) + 682);
  for (const CChunkBox& box : chunk->boxes) {
    EXPECT_EQ(box.chain.m_allocator, &Grid().m_chunkBuffer);
    EXPECT_EQ(box.m_block[0], 0xFF);
    EXPECT_EQ(box.leafCount, 1u);
  }
  // One list for each of the four edges. The second acquire above made no more.
  EXPECT_EQ(SplitPoolLiveLists(), m_liveLists + 4);
  const uint32_t coord[2] = {2, 1};
  ChunkSetCoord(chunk, coord, m_terrain->mapRect);
  EXPECT_EQ(chunk->origin[0], -1000.0f + 2 * 3072.0f);
  EXPECT_EQ(chunk->origin[1], -2000.0f + 96 * 64 - 3072.0f);
}

TEST_F(TrnChunkGrid, AReleasedRecordIsReusedWithItsPeakBlock) {
  CChunk* chunk = Busy(0, 0);
  const uint16_t* peaks = chunk->m_peakField;
  // The last of the 341 peaks, directly before the error field.
  chunk->m_peakField[340] = 1234;
  chunk->flags |= CHUNK_FLAG_BUILT | CHUNK_FLAG_DETAIL;
  chunk->texLevel = 2;
  chunk->boxes[0].leafCount = 7;
  chunk->boxes[0].BoxMap()[3] = 0x55;
  // Dirties the current box pointer and, above, fields that ChunkRelease leaves alone, so the
  // checks after the second acquire prove that ChunkReset restores them.
  chunk->box = &chunk->boxes[1];
  ChunkMgrRelease(&Grid(), 0, 0);
  EXPECT_EQ(Grid().Get(0, 0), nullptr);
  EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_DESTROYED));
  EXPECT_EQ(Counted::live, 0) << "every handle closed";
  EXPECT_EQ(chunk->boxes[1].chain.m_head, 0);
  EXPECT_EQ(chunk->m_indexBuffer.indices, nullptr);
  EXPECT_EQ(Grid().m_releasedChunks.Count(), 1u);

  // Another coordinate on purpose: a released record is not tied to its old slot. It is the only
  // one in the list, so the pointer must be the same.
  EXPECT_EQ(ChunkMgrAcquire(&Grid(), 1, 1), chunk);
  EXPECT_TRUE(Grid().m_releasedChunks.Empty());
  EXPECT_EQ(chunk->m_peakField, peaks);
  EXPECT_EQ(chunk->m_peakField[340], 1234) << "the peak block is kept as it is";
  EXPECT_EQ(chunk->flags, 0xA00u);
  EXPECT_EQ(chunk->texLevel, -1);
  EXPECT_EQ(chunk->boxes[0].leafCount, 1u);
  EXPECT_EQ(chunk->boxes[0].BoxMap()[3], 0);
  EXPECT_EQ(chunk->box, &chunk->boxes[0]);
  EXPECT_EQ(SplitPoolLiveLists(), m_liveLists + 4) << "no new lists for a reused record";
}

TEST_F(TrnChunkGrid, SettersKeepADuplicateAndCopyTheDetailFlag) {
  CChunk* chunk = ChunkMgrAcquire(&Grid(), 1, 0);
  HandleRec* geometry = NewHandle();
  chunk->flags |= CHUNK_FLAG_DETAIL;
  ChunkSetGeometry(chunk, geometry);
  ChunkSetMaterial(chunk, geometry);
  ChunkSetLightMap(chunk, geometry);
  EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_DETAIL_GEOMETRY));
  EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_DETAIL_TEXTURE));
  HandleRec* pending = chunk->handles[CHUNK_HANDLE_PENDING_GEOMETRY];
  ASSERT_TRUE(pending);
  EXPECT_NE(pending, geometry);
  EXPECT_EQ(pending->object, geometry->object);
  // The test's own handle and one duplicate in each of the three slots.
  EXPECT_EQ(geometry->object->RefCount(), 4);
  // The object survives on the chunk's three duplicates.
  HandleClose(geometry);  // the chunk keeps its own
  EXPECT_EQ(Counted::live, 1);

  // A second geometry closes the first; the flag follows CHUNK_FLAG_DETAIL.
  chunk->flags &= ~CHUNK_FLAG_DETAIL;
  HandleRec* coarse = NewHandle();
  ChunkSetGeometry(chunk, coarse);
  ChunkSetMaterial(chunk, coarse);
  HandleClose(coarse);
  EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_DETAIL_GEOMETRY));
  EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_DETAIL_TEXTURE));
  // The first object lives on in the light map slot alone; the second is held by the two pending
  // slots after its own handle was closed.
  EXPECT_EQ(Counted::live, 2) << "the light map still holds the first";
  ChunkSetLightMap(chunk, nullptr);
  EXPECT_EQ(Counted::live, 1);
  EXPECT_EQ(chunk->handles[CHUNK_HANDLE_LIGHT_MAP], nullptr);
}

TEST_F(TrnChunkGrid, DestroyFreesPresentAndReleasedRecords) {
  Busy(0, 0);
  Busy(2, 1);
  Busy(1, 0);
  ChunkMgrRelease(&Grid(), 1, 0);
  // The released list is empty again after this, so the next Busy has to make a new record.
  ChunkMgrAcquire(&Grid(), 0, 1);  // reuses (1, 0)'s record
  Busy(1, 1);
  // Leaves three present records and one released one, so both loops of ChunkMgrDestroy have work
  // to do.
  ChunkMgrRelease(&Grid(), 1, 1);
  // TearDown: handles, split lists and (under ASan) every block come back.
}

TEST_F(TrnChunkGrid, MisuseIsFatal) {
  CChunk* chunk = Busy(0, 0);
  // Inside the grid but empty, so the range checks in Get pass and the null check in
  // ChunkMgrRelease is what fires.
  EXPECT_ASSERTS(ChunkMgrRelease(&Grid(), 1, 1), "chunk");
  EXPECT_ASSERTS(Grid().Get(3, 0), "coord.x < m_gridDims.x");
  // ChunkMgrAcquire has no range check of its own; the one in Get, which it calls first, catches
  // this.
  EXPECT_ASSERTS(ChunkMgrAcquire(&Grid(), 0, 2), "coord.y < m_gridDims.y");
  ChunkMgrRelease(&Grid(), 0, 0);
  // The pointer is still valid because a released record is kept for reuse. The flag is tested
  // before the handle is looked at, so null asserts as well.
  EXPECT_ASSERTS(ChunkSetGeometry(chunk, nullptr), "CHUNK_FLAG_DESTROYED");
  const uint32_t coord[2] = {0, 0};
  EXPECT_ASSERTS(ChunkSetCoord(chunk, coord, m_terrain->mapRect), "CHUNK_FLAG_DESTROYED");
}

}  // namespace
