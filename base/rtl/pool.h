// A pool of fixed-size blocks, carved from chunks that grow geometrically. Free
// blocks are chained through their first word. The pool does not store the
// block size: every Alloc passes the same size.
#pragma once

#include <new>
#include <utility>

#include "base/rtl/assert.h"
#include "base/rtl/types.h"

class CBlockPool {
 public:
  CBlockPool() { Init(); }
  ~CBlockPool() { Destroy(); }
  CBlockPool(const CBlockPool&) = delete;
  CBlockPool& operator=(const CBlockPool&) = delete;

  void Init() {
    m_freeList = nullptr;
    m_chunkList = nullptr;
    m_lastCount = 0;
  }
  // A block of blockSize bytes (at least 4; blocks are laid out on 8-byte
  // steps); sourceFile is charged for new chunks.
  void* Alloc(size_t blockSize, const char* sourceFile) {
    if (!m_freeList) AddChunk(blockSize, sourceFile);
    void* block = m_freeList;
    m_freeList = *static_cast<void**>(block);
    return block;
  }
  void Free(void* block) {
    *static_cast<void**>(block) = m_freeList;
    m_freeList = block;
  }
  // Frees every chunk and empties the pool.
  void Destroy();

  // The block count of the next chunk after a chunk of lastCount blocks.
  static unsigned NextChunkCount(unsigned lastCount, size_t blockSize);
  static size_t BlockStride(size_t blockSize) {
    return blockSize < sizeof(void*) ? sizeof(void*) : (blockSize + 7) & ~size_t(7);
  }
  unsigned LastChunkCount() const { return m_lastCount; }

 private:
  void AddChunk(size_t blockSize, const char* sourceFile);

  void* m_freeList;
  void* m_chunkList;
  unsigned m_lastCount;
};

// A typed pool that constructs and destroys its objects.
template <class T>
class TBlockPool {
 public:
  template <class... Args>
  T* New(Args&&... args) {
    return new (m_pool.Alloc(sizeof(T), __FILE__)) T(std::forward<Args>(args)...);
  }
  void Delete(T* object) {
    if (!object) return;
    object->~T();
    m_pool.Free(object);
  }
  // Frees every chunk; objects still allocated are not destroyed.
  void Destroy() { m_pool.Destroy(); }

 private:
  static_assert(alignof(T) <= 8, "pool blocks are 8-byte aligned");
  CBlockPool m_pool;
};
