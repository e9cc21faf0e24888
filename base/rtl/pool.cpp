/*
 * Grows and releases the memory behind the block pool. When Alloc finds the free list empty,
 * AddChunk obtains a larger chunk, links it into the chunk list and pushes its blocks through
 * Free. Destroy walks that chunk list, so blocks still in use go away with their chunks.
 */
#include "base/rtl/pool.h"

#include <algorithm>

#include "base/os/exe/mem.h"

namespace {

// Each chunk starts with two words; the first links the next chunk.
struct ChunkHeader {
  ChunkHeader* next;
  uintptr_t unused;
};
static_assert(sizeof(ChunkHeader) % 8 == 0);

}  // namespace

unsigned CBlockPool::NextChunkCount(unsigned lastCount, size_t blockSize) {
  size_t count = size_t(lastCount) * 2;
  // For 12-byte blocks low is 21 and high is 2730; a first chunk, with lastCount 0, gets low.
  size_t low = std::max<size_t>(256 / blockSize, 1);
  size_t high = std::max<size_t>(32768 / blockSize, 512);
  if (count < low) count = low;
  if (count > high) count = high;
  return unsigned(count);
}

void CBlockPool::AddChunk(size_t blockSize, const char* sourceFile) {
  ASSERT(blockSize >= 4);
  m_lastCount = NextChunkCount(m_lastCount, blockSize);
  size_t stride = BlockStride(blockSize);
  auto* chunk = static_cast<ChunkHeader*>(
      MemAlloc(sizeof(ChunkHeader) + m_lastCount * stride, 0, sourceFile, 0));
  chunk->next = static_cast<ChunkHeader*>(m_chunkList);
  chunk->unused = 0;
  m_chunkList = chunk;
  // Pushed in ascending address order, so the highest block is taken first.
  char* block = reinterpret_cast<char*>(chunk + 1);
  for (unsigned i = 0; i < m_lastCount; ++i, block += stride) Free(block);
}

void CBlockPool::Destroy() {
  for (auto* chunk = static_cast<ChunkHeader*>(m_chunkList); chunk;) {
    // The link lies inside the chunk, so it must be read before the chunk is freed.
    ChunkHeader* next = chunk->next;
    MemFree(chunk);
    chunk = next;
  }
  // Also resets the count, so growth starts small again.
  Init();
}
