// The chunk grid of a terrain: one record per present chunk of 32 x 32
// samples, created on demand, released records kept for reuse with their peak
// block; the two chunk boxes of each record and the chain buffer their leaf
// chains live in. Everything runs on the interactive thread.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/list.h"

struct HandleRec;

namespace ITerrain {

// --- chunk flags
constexpr uint32_t CHUNK_FLAG_AWAITING_DETAIL = 0x1;         // full detail, geometry not installed
constexpr uint32_t CHUNK_FLAG_AWAITING_TRIANGULATION = 0x2;  // triangulation pending
constexpr uint32_t CHUNK_FLAG_AWAITING_MODELING = 0x4;       // modelling pending
constexpr uint32_t CHUNK_FLAG_AWAITING_INSTALL = 0x8;        // geometry waiting to be installed
constexpr uint32_t CHUNK_FLAG_BUILT = 0x10;                  // samples built
constexpr uint32_t CHUNK_FLAG_BUILDING = 0x20;               // install phase of its build pending
constexpr uint32_t CHUNK_FLAG_LIGHTING = 0x40;               // lighting step under way
constexpr uint32_t CHUNK_FLAG_TEXTURING = 0x80;              // texture task under way
constexpr uint32_t CHUNK_FLAG_DESTROYED = 0x100;             // released (only released records)
constexpr uint32_t CHUNK_FLAG_HEIGHTS_CHANGED = 0x200;       // derived height data to rebuild
constexpr uint32_t CHUNK_FLAG_DETAIL_MODEL = 0x400;          // model made at full detail
constexpr uint32_t CHUNK_FLAG_UNTRIANGULATED = 0x800;        // never triangulated since reset
constexpr uint32_t CHUNK_FLAG_NEW_GEOMETRY = 0x1000;         // installed since the last refinement
constexpr uint32_t CHUNK_FLAG_DETAIL = 0x2000;               // drawn as full-detail geometry
constexpr uint32_t CHUNK_FLAG_NEAREST = 0x4000;              // at level 0
constexpr uint32_t CHUNK_FLAG_DETAIL_GEOMETRY = 0x8000;      // pending geometry is full detail
constexpr uint32_t CHUNK_FLAG_DETAIL_TEXTURE = 0x10000;      // pending texture is full detail
constexpr uint32_t CHUNK_FLAG_BUILD_QUEUED = 0x20000;
constexpr uint32_t CHUNK_FLAG_LIGHT_QUEUED = 0x40000;
constexpr uint32_t CHUNK_FLAG_PREDECIMATE_QUEUED = 0x80000;
constexpr uint32_t CHUNK_FLAG_TEXTURE_QUEUED = 0x100000;
// The flags of a reset record.
constexpr uint32_t CHUNK_FLAGS_RESET = CHUNK_FLAG_HEIGHTS_CHANGED | CHUNK_FLAG_UNTRIANGULATED;

// --- chain buffer: 16-bit-linked nodes of 16 values shared by a grid's boxes

constexpr unsigned CHAIN_NODE_VALUES = 16;
struct ChainNode {
  uint16_t next;  // 0 ends a chain
  uint16_t values[CHAIN_NODE_VALUES];
};
static_assert(sizeof(ChainNode) == 34);

// Node 0 is the end marker and never handed out; node indices stay below
// 65535 (appending past that asserts: chains are built from our own boxes).
struct CChainBuffer {
  TArray<ChainNode> m_nodes{65536};
  uint16_t m_freeHead = 0;
  uint32_t m_freeCount = 0;  // nodes on the free list
};
constexpr unsigned CHAIN_MAX_NODES = (1u << 16) - 1;

// Whether ChainAlloc(buffer, valueCount) finds its nodes (free ones, then
// appended ones below the node cap). A whole map at full refinement needs
// more nodes than 16-bit links reach, so callers building chains from the
// view's boxes ask first.
bool ChainCanAlloc(const CChainBuffer* buffer, unsigned valueCount);

// Takes ceil(valueCount / 16) nodes (free ones first), each linked to the one
// taken before it; returns the last taken (0 for no values).
uint16_t ChainAlloc(CChainBuffer* buffer, unsigned valueCount);
// Puts every node of the chain from head onto the free list.
void ChainReleaseNodes(CChainBuffer* buffer, uint16_t head);

// A leaf chain: the first four values inline, the rest in nodes of the grid's
// chain buffer.
struct CChainHolder {
  CChainBuffer* m_allocator = nullptr;
  uint16_t m_inline[4] = {};
  uint16_t m_head = 0;
  uint16_t m_cursor = 0;
  uint16_t m_count = 0;
  uint16_t m_read = 0;
};
// Frees holder's chain, then takes rhs's (head, counts, cursor, inline values);
// rhs is left without one. Both must use the same buffer.
void ChainMove(CChainHolder* holder, CChainHolder* rhs);

// --- chunk boxes: the quadtree of a chunk's boxes

constexpr unsigned CHUNK_BOX_NODES = 341;  // quadtree nodes of a 32 x 32 chunk
constexpr unsigned CHUNK_BOX_MAP_BYTES = 171;
constexpr unsigned CHUNK_BOX_TRI_BYTES = 512;
constexpr unsigned CHUNK_BOX_BLOCK_BYTES = 1 + CHUNK_BOX_MAP_BYTES + CHUNK_BOX_TRI_BYTES;  // 684

struct CChunkBox {
  uint32_t leafCount = 1;
  CChainHolder chain;
  // byte 0 (255), then the box map (bit n - 1 set when node n exists), then
  // the triangle map (4096 bits).
  uint8_t* m_block = nullptr;
  uint32_t boxHash = 0;
  uint8_t* triMap = nullptr;

  uint8_t* BoxMap() const { return m_block + 1; }
};
// Binds the box to buffer with no chain and allocates its block: box map
// clear, byte 0 = 255, one leaf, hash 0.
void ChunkBoxInit(CChunkBox* box, CChainBuffer* buffer);
// Frees the block and the chain.
void ChunkBoxDestroy(CChunkBox* box);
// Returns the box's chain to the buffer's free nodes; no head, no values after.
void ChainFree(CChunkBox* box);

// --- chunk records

// The split lists a chunk keeps with its neighbours (filled by the level of
// detail's triangulation).
struct SplitNode;
struct SplitList {
  uint32_t count = 0;
  SplitNode* head = nullptr;
};

constexpr unsigned CHUNK_PEAK_BLOCK_BYTES = 1023;  // 341 u16 peaks, then the error field
constexpr unsigned CHUNK_ERROR_FIELD_OFFSET = 682;

enum ChunkHandle : unsigned {
  CHUNK_HANDLE_GEOMETRY,
  CHUNK_HANDLE_PENDING_GEOMETRY,
  CHUNK_HANDLE_MATERIAL,
  CHUNK_HANDLE_PENDING_MATERIAL,
  CHUNK_HANDLE_MODEL,
  CHUNK_HANDLE_LIGHT_MAP,
  CHUNK_HANDLE_BORDER_MODEL,
  CHUNK_HANDLES
};

struct CChunkMgr;

struct CChunk {
  CChunk() = default;
  CChunk(const CChunk&) = delete;
  CChunk& operator=(const CChunk&) = delete;

  bool FlagTest(uint32_t flag) const { return (flags & flag) != 0; }

  uint32_t coord[2] = {};
  float origin[2] = {};  // world x of the left edge, world y of the top edge
  CChunk* neighbours[4] = {};  // left, right, up, down
  float lodDistance = 0;
  float cornerAlt[4] = {};
  uint8_t* m_errorField = nullptr;  // m_peakField's block + CHUNK_ERROR_FIELD_OFFSET
  struct {
    uint32_t count = 0;
    uint32_t vertexCount = 0;
    uint16_t* indices = nullptr;  // MemAlloc block
  } m_indexBuffer;
  uint16_t* m_peakField = nullptr;  // CHUNK_PEAK_BLOCK_BYTES, kept while the record lives
  float altMax = 0, altMin = 0;
  CChunkBox boxes[2];
  CChunkBox* box = nullptr;  // the current one
  uint32_t flags = 0;
  int32_t texLevel = -1, texLevelBuilt = -1;
  uint32_t triangleCount = 0;
  SplitList edgeSplits[4];  // left, right, up, down
  uint8_t pendingEdges = 0;
  uint8_t m_splitsToBeSent = 0;
  HandleRec* handles[CHUNK_HANDLES] = {};
  TLink<CChunk> m_link;  // in m_releasedChunks
};

// The chunk grid: a slot per chunk coordinate, row-major.
struct CChunkMgr {
  CChainBuffer m_chunkBuffer;
  TArray<CChunk*> m_chunks;
  uint32_t m_gridDims[2] = {};
  LIST_DECLARE(CChunk, m_link) m_releasedChunks;

  // The chunk at (x, y), null when absent.
  CChunk* Get(uint32_t x, uint32_t y) const {
    ASSERTMSG(x < m_gridDims[0], "coord.x < m_gridDims.x");
    ASSERTMSG(y < m_gridDims[1], "coord.y < m_gridDims.y");
    return m_chunks[y * m_gridDims[0] + x];
  }
};

// dims: the terrain's sample dims (multiples of 32).
void ChunkMgrInit(CChunkMgr* grid, const uint32_t dims[2]);
// Releases and frees every record, present and released, then the slots and
// the chain buffer.
void ChunkMgrDestroy(CChunkMgr* grid);
// The chunk at (x, y), created when absent (a released record is reused,
// with its peak block); then reset. The caller sets its coordinate.
CChunk* ChunkMgrAcquire(CChunkMgr* grid, uint32_t x, uint32_t y);
// Releases the chunk at (x, y) (there must be one) into the released list and
// empties the slot.
void ChunkMgrRelease(CChunkMgr* grid, uint32_t x, uint32_t y);

// The record as a fresh one of grid: cleared fields, the peak block allocated
// when it has none, both boxes bound to grid with one leaf, flags
// CHUNK_FLAGS_RESET, no handles.
void ChunkReset(CChunk* chunk, CChunkMgr* grid);
// Closes its handles, frees its index block and its boxes' chains, marks it
// CHUNK_FLAG_DESTROYED. The peak block stays.
void ChunkRelease(CChunk* chunk);
// Frees what a released record keeps (peak block, split lists, boxes) and
// unlinks it; frees the record too when freeRecord.
void ChunkDelete(CChunk* chunk, bool freeRecord);

void ChunkSetCoord(CChunk* chunk, const uint32_t coord[2], const float mapRect[4]);
void ChunkSetCornerAlts(CChunk* chunk, float a00, float a10, float a01, float a11);
// Each closes the slot's old handle and keeps a duplicate of the given one
// (the caller keeps and closes its own; null empties the slot). Geometry and
// material then copy CHUNK_FLAG_DETAIL into CHUNK_FLAG_DETAIL_GEOMETRY or
// CHUNK_FLAG_DETAIL_TEXTURE.
void ChunkSetGeometry(CChunk* chunk, HandleRec* handle);
void ChunkSetLightMap(CChunk* chunk, HandleRec* handle);
void ChunkSetMaterial(CChunk* chunk, HandleRec* handle);

}  // namespace ITerrain
