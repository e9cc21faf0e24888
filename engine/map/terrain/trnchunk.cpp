// The chunk grid, its records, the chunk boxes' blocks and the chain buffer.
#include "engine/map/terrain/trnchunk.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/handle.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnsubrecords.h"

namespace ITerrain {

// --- chains

uint16_t ChainAlloc(CChainBuffer* buffer, unsigned valueCount) {
  // Zero doubles as the end marker, so the first node taken ends the chain and a request for no
  // values returns 0 without touching the buffer.
  uint16_t head = 0;
  // Rounds up: 33 values give (33 + 15) / 16 = 3 nodes, 16 give one.
  for (unsigned n = (valueCount + CHAIN_NODE_VALUES - 1) / CHAIN_NODE_VALUES; n; --n) {
    uint16_t index = buffer->m_freeHead;
    if (index) {
      ASSERTMSG(index < buffer->m_nodes.Count(), "index < m_chunkBuffer.Count()");
      buffer->m_freeHead = buffer->m_nodes[index].next;
      --buffer->m_freeCount;
    } else {
      // Checked before appending, so the highest index handed out is 65534 and the cast to 16 bits
      // below loses nothing.
      ASSERTMSG(buffer->m_nodes.Count() < CHAIN_MAX_NODES,
                "m_chunkBuffer.Count() < (1 << 16) - 1");
      index = uint16_t(buffer->m_nodes.Count());
      buffer->m_nodes.New();
    }
    // Only the link is written here. A node from the free list still holds the values of its
    // former chain until the caller overwrites them.
    buffer->m_nodes[index].next = head;
    head = index;
  }
  return head;
}

// Mirrors the rounding and the node cap of ChainAlloc, so the two must change together. A buffer
// holding just node 0 can append 65535 - 1 = 65534 nodes.
bool ChainCanAlloc(const CChainBuffer* buffer, unsigned valueCount) {
  const unsigned nodes = (valueCount + CHAIN_NODE_VALUES - 1) / CHAIN_NODE_VALUES;
  const unsigned appendable =
      buffer->m_nodes.Count() < CHAIN_MAX_NODES ? CHAIN_MAX_NODES - buffer->m_nodes.Count() : 0;
  return nodes <= buffer->m_freeCount + appendable;
}

// Pushes node by node, which reverses the chain: releasing 3, 2, 1 leaves 1 at the head of the
// free list. The link is read before it is overwritten, or the walk would run on into the free
// list.
void ChainReleaseNodes(CChainBuffer* buffer, uint16_t head) {
  while (head) {
    ASSERTMSG(head < buffer->m_nodes.Count(), "index < m_chunkBuffer.Count()");
    ChainNode& node = buffer->m_nodes[head];
    const uint16_t next = node.next;
    node.next = buffer->m_freeHead;
    buffer->m_freeHead = head;
    ++buffer->m_freeCount;
    head = next;
  }
}

namespace {
// Leaves the allocator bound and the inline values in place; with m_count at 0 they no longer
// count. The allocator is used only when there is a head, so an empty holder needs no buffer.
void HolderFree(CChainHolder* holder) {
  if (holder->m_head) ChainReleaseNodes(holder->m_allocator, holder->m_head);
  holder->m_head = 0;
  holder->m_count = 0;
  holder->m_cursor = 0;
  holder->m_read = 0;
}
}  // namespace

// Hands the nodes over without copying them. The holders must be two different ones, since freeing
// the target first would empty the source as well.
void ChainMove(CChainHolder* holder, CChainHolder* rhs) {
  HolderFree(holder);
  ASSERTMSG(rhs->m_allocator == holder->m_allocator, "rhs->m_allocator == m_allocator");
  memcpy(holder->m_inline, rhs->m_inline, sizeof(holder->m_inline));
  holder->m_head = rhs->m_head;
  holder->m_cursor = rhs->m_cursor;
  holder->m_count = rhs->m_count;
  holder->m_read = rhs->m_read;
  // Without this both holders would own the same nodes and the second release would corrupt the
  // free list.
  rhs->m_head = 0;
  rhs->m_cursor = 0;
  rhs->m_count = 0;
  rhs->m_read = 0;
}

// --- boxes

void ChunkBoxInit(CChunkBox* box, CChainBuffer* buffer) {
  // Overwrites the holder and the block pointer without freeing anything, so the box must own
  // neither a chain nor a block at this point.
  box->chain = CChainHolder();
  box->chain.m_allocator = buffer;
  box->m_block = static_cast<uint8_t*>(ALLOCZERO(CHUNK_BOX_BLOCK_BYTES));
  box->m_block[0] = 0xFF;
  // The triangle map starts at byte 1 + 171 = 172 and fills the remaining 512 of the 684 bytes. It
  // points into m_block and is not freed on its own.
  box->triMap = box->m_block + 1 + CHUNK_BOX_MAP_BYTES;
  box->leafCount = 1;
  box->boxHash = 0;
}

void ChunkBoxDestroy(CChunkBox* box) {
  if (box->chain.m_allocator) HolderFree(&box->chain);
  FREE(box->m_block);
  box->m_block = nullptr;
  box->triMap = nullptr;
}

void ChainFree(CChunkBox* box) { HolderFree(&box->chain); }

// --- records

namespace {

void CloseHandle(HandleRec** slot) {
  if (*slot) HandleClose(*slot);
  *slot = nullptr;
}

// The old handle is closed before the new one is duplicated, so the slot's own handle must not be
// passed in.
void SetHandle(CChunk* chunk, unsigned slot, HandleRec* handle) {
  ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
  CloseHandle(&chunk->handles[slot]);
  chunk->handles[slot] = handle ? HandleDuplicate(handle) : nullptr;
}

// Clears the flag as well as setting it, so it records the detail state at the time of the call
// and not a later change of CHUNK_FLAG_DETAIL.
void CopyDetailFlag(CChunk* chunk, uint32_t flag) {
  if (chunk->FlagTest(CHUNK_FLAG_DETAIL))
    chunk->flags |= flag;
  else
    chunk->flags &= ~flag;
}

// Makes what a record keeps across reuse: the box blocks and the split lists. The other fields are
// left to ChunkReset, which must run before the record is used.
CChunk* ChunkNew(CChunkMgr* grid) {
  auto* chunk = new CChunk;
  for (CChunkBox& box : chunk->boxes) ChunkBoxInit(&box, &grid->m_chunkBuffer);
  for (SplitList& list : chunk->edgeSplits) SplitListInit(&list);
  return chunk;
}

}  // namespace

// Serves new and reused records alike. It frees nothing, so the asserts demand that a reused
// record has been through ChunkRelease.
void ChunkReset(CChunk* chunk, CChunkMgr* grid) {
  chunk->coord[0] = chunk->coord[1] = 0;
  chunk->origin[0] = chunk->origin[1] = 0.0f;
  for (CChunk*& neighbour : chunk->neighbours) neighbour = nullptr;
  chunk->lodDistance = 0.0f;
  for (float& alt : chunk->cornerAlt) alt = 0.0f;
  ASSERT(!chunk->m_indexBuffer.indices);
  chunk->m_indexBuffer.count = chunk->m_indexBuffer.vertexCount = 0;
  chunk->altMax = chunk->altMin = 0.0f;
  // Both fields share one zeroed block: 341 two-byte peaks take bytes 0 to 681, the error field
  // the 341 after them. A reused record skips this and keeps its old contents.
  if (!chunk->m_peakField) {
    ASSERTMSG(!chunk->m_errorField, "!m_errorField");
    auto* block = static_cast<uint8_t*>(ALLOCZERO(CHUNK_PEAK_BLOCK_BYTES));
    chunk->m_peakField = reinterpret_cast<uint16_t*>(block);
    chunk->m_errorField = block + CHUNK_ERROR_FIELD_OFFSET;
  }
  for (CChunkBox& box : chunk->boxes) {
    ASSERT(!box.chain.m_head);
    box.chain = CChainHolder();
    box.chain.m_allocator = &grid->m_chunkBuffer;
    box.leafCount = 1;
    box.boxHash = 0;
    // Covers byte 0 and the 171 bytes of the box map; the triangle map behind them is not touched.
    memset(box.m_block, 0, 1 + CHUNK_BOX_MAP_BYTES);
    box.m_block[0] = 0xFF;
  }
  chunk->box = &chunk->boxes[0];
  // A plain assignment, which also drops CHUNK_FLAG_DESTROYED from a reused record.
  chunk->flags = CHUNK_FLAGS_RESET;
  chunk->texLevel = chunk->texLevelBuilt = -1;
  chunk->triangleCount = 0;
  for (SplitList& list : chunk->edgeSplits) SplitListClear(&list);
  chunk->pendingEdges = 0;
  chunk->m_splitsToBeSent = 0;
  for (HandleRec*& handle : chunk->handles) {
    ASSERT(!handle);
    handle = nullptr;
  }
}

void ChunkRelease(CChunk* chunk) {
  // The models' handles before the light map's.
  static constexpr ChunkHandle kOrder[CHUNK_HANDLES] = {
      CHUNK_HANDLE_GEOMETRY, CHUNK_HANDLE_PENDING_GEOMETRY, CHUNK_HANDLE_MATERIAL,
      CHUNK_HANDLE_PENDING_MATERIAL, CHUNK_HANDLE_MODEL, CHUNK_HANDLE_BORDER_MODEL,
      CHUNK_HANDLE_LIGHT_MAP};
  // The enum has the light map before the border model, so closing by index would break the order
  // kept in kOrder.
  for (ChunkHandle slot : kOrder) CloseHandle(&chunk->handles[slot]);
  FREE(chunk->m_indexBuffer.indices);
  chunk->m_indexBuffer.indices = nullptr;
  chunk->m_indexBuffer.count = chunk->m_indexBuffer.vertexCount = 0;
  for (CChunkBox& box : chunk->boxes) ChainFree(&box);
  chunk->flags |= CHUNK_FLAG_DESTROYED;
}

// Closes no handles and frees no index block, so ChunkRelease must have run first. The error field
// lies inside the peak block and is only cleared.
void ChunkDelete(CChunk* chunk, bool freeRecord) {
  FREE(chunk->m_peakField);
  chunk->m_peakField = nullptr;
  chunk->m_errorField = nullptr;
  chunk->m_link.Unlink();
  for (SplitList& list : chunk->edgeSplits) SplitListFree(&list);
  for (CChunkBox& box : chunk->boxes) ChunkBoxDestroy(&box);
  if (freeRecord) delete chunk;
}

void ChunkSetCoord(CChunk* chunk, const uint32_t coord[2], const float mapRect[4]) {
  ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
  chunk->coord[0] = coord[0];
  chunk->coord[1] = coord[1];
  // x grows from the left edge, y falls from the top edge. With 3072 units per chunk, a left edge
  // of -1000 and a top edge of 4144, chunk (2, 1) gets the origin (5144, 1072).
  chunk->origin[0] = mapRect[0] + XY_DIST * CHUNK_SIZE * float(coord[0]);
  chunk->origin[1] = mapRect[3] - XY_DIST * CHUNK_SIZE * float(coord[1]);
}

void ChunkSetCornerAlts(CChunk* chunk, float a00, float a10, float a01, float a11) {
  chunk->cornerAlt[0] = a00;
  chunk->cornerAlt[1] = a10;
  chunk->cornerAlt[2] = a01;
  chunk->cornerAlt[3] = a11;
}

void ChunkSetGeometry(CChunk* chunk, HandleRec* handle) {
  SetHandle(chunk, CHUNK_HANDLE_PENDING_GEOMETRY, handle);
  CopyDetailFlag(chunk, CHUNK_FLAG_DETAIL_GEOMETRY);
}

void ChunkSetLightMap(CChunk* chunk, HandleRec* handle) {
  SetHandle(chunk, CHUNK_HANDLE_LIGHT_MAP, handle);
}

void ChunkSetMaterial(CChunk* chunk, HandleRec* handle) {
  SetHandle(chunk, CHUNK_HANDLE_PENDING_MATERIAL, handle);
  CopyDetailFlag(chunk, CHUNK_FLAG_DETAIL_TEXTURE);
}

// --- grid

void ChunkMgrInit(CChunkMgr* grid, const uint32_t dims[2]) {
  // Node 0 must exist before the first ChainAlloc, because a new node's index is the current count
  // and index 0 would read as the end of a chain.
  grid->m_chunkBuffer.m_nodes.SetCount(1);
  grid->m_chunkBuffer.m_nodes[0] = ChainNode{};
  grid->m_chunkBuffer.m_freeHead = 0;
  grid->m_chunkBuffer.m_freeCount = 0;
  // Counts whole chunks: 96 x 64 samples give 3 x 2 slots.
  grid->m_gridDims[0] = dims[0] / CHUNK_SIZE;
  grid->m_gridDims[1] = dims[1] / CHUNK_SIZE;
  const unsigned slots = grid->m_gridDims[0] * grid->m_gridDims[1];
  grid->m_chunks.SetCountExact(slots);
  for (CChunk*& slot : grid->m_chunks) slot = nullptr;
  ASSERT(grid->m_releasedChunks.Empty());
}

CChunk* ChunkMgrAcquire(CChunkMgr* grid, uint32_t x, uint32_t y) {
  // A chunk already present comes back as it is, without a reset.
  if (CChunk* chunk = grid->Get(x, y)) return chunk;
  // Releases go in at the tail, so the record released longest ago is reused first.
  CChunk* chunk = grid->m_releasedChunks.Head();
  if (chunk) {
    ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_DESTROYED), "chunk->FlagTest(CHUNK_FLAG_DESTROYED)");
    // ChunkReset does not touch m_link, so the record has to leave the released list here.
    grid->m_releasedChunks.Unlink(chunk);
  } else {
    chunk = ChunkNew(grid);
  }
  ChunkReset(chunk, grid);
  grid->m_chunks[y * grid->m_gridDims[0] + x] = chunk;
  return chunk;
}

void ChunkMgrRelease(CChunkMgr* grid, uint32_t x, uint32_t y) {
  CChunk* chunk = grid->Get(x, y);
  ASSERTMSG(chunk, "chunk");
  // Comes before the insertion, so that the list holds only records marked destroyed, as
  // ChunkMgrAcquire asserts. The chain nodes go back to the shared buffer for other chunks at
  // once.
  ChunkRelease(chunk);
  grid->m_releasedChunks.InsertTail(chunk);
  grid->m_chunks[y * grid->m_gridDims[0] + x] = nullptr;
}

void ChunkMgrDestroy(CChunkMgr* grid) {
  // Records go before the buffer, because releasing a chunk writes its chain nodes back into
  // m_chunkBuffer. The loop over the released list below ends because ChunkDelete unlinks each
  // head it is given.
  for (CChunk*& chunk : grid->m_chunks) {
    if (!chunk) continue;
    ChunkRelease(chunk);
    ChunkDelete(chunk, true);
    chunk = nullptr;
  }
  while (CChunk* chunk = grid->m_releasedChunks.Head()) ChunkDelete(chunk, true);
  grid->m_chunks.Free();
  grid->m_chunkBuffer.m_nodes.Free();
  grid->m_chunkBuffer.m_freeHead = 0;
  grid->m_chunkBuffer.m_freeCount = 0;
  grid->m_gridDims[0] = grid->m_gridDims[1] = 0;
}

}  // namespace ITerrain
