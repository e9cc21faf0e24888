/*
 * Sizes and moves the storage behind the array templates, working on the untyped record and an
 * element size passed in. Growth asks ArrayCalcAlloc for a size, exact reallocation takes the
 * caller's, and both hand it to MoveToAlloc, which copies the elements and frees the old block
 * when the address changes. Both cut the count before the move and raise it afterwards.
 */
#include "base/rtl/array.h"

#include <algorithm>

unsigned ArrayCalcAlloc(unsigned needed, unsigned alloc, unsigned* chunk) {
  if (!alloc) return needed;  // the first allocation is exact
  if (needed >= std::max(2 * alloc, *chunk)) return needed;
  if (needed < *chunk) return std::max(needed, 2 * alloc);  // small arrays double
  if (needed >= alloc + *chunk) return (needed + *chunk - 1) / *chunk * *chunk;
  // The larger chunk is written back to the caller's array and also sizes this step: 2100 needed
  // from 2000 with chunk 128 gives chunk 256 and allocation 2256.
  if (needed >= 16 * *chunk) *chunk *= 2;
  return alloc + *chunk;
}

void* ArrayReallocBlock(void* block, size_t bytes) {
  // The old block is left alone here; MoveToAlloc sees the null result and frees it.
  if (!bytes) return nullptr;
  if (block) {
    if (void* resized = MemRealloc(block, bytes, MEM_FLAG_INPLACE, __FILE__, __LINE__))
      return resized;
  }
  return MemAlloc(bytes, 0, __FILE__, __LINE__);
}

namespace {

// Moves the array's data into a block of alloc elements.
void MoveToAlloc(CArrayCore* array, size_t elemSize, unsigned alloc) {
  void* source = array->m_data;
  void* dest = ArrayReallocBlock(source, alloc * elemSize);
  if (dest != source) {
    if (dest && array->m_count) {
      size_t bytes = array->m_count * elemSize;
      const char* s = static_cast<const char*>(source);
      const char* d = static_cast<const char*>(dest);
      ASSERT((d + bytes <= s) || (s + bytes <= d));
      memcpy(dest, source, bytes);
    }
    if (source) MemFree(source);
    array->m_data = dest;
  }
  array->m_alloc = alloc;
}

}  // namespace

void ArrayGrowSetCount(CArrayCore* array, size_t elemSize, unsigned wantedAlloc,
                       unsigned newCount) {
  unsigned alloc = array->m_alloc;
  if (alloc < wantedAlloc) alloc = ArrayCalcAlloc(wantedAlloc, alloc, &array->m_chunk);
  if (array->m_count > newCount) array->m_count = newCount;
  if (alloc != array->m_alloc) MoveToAlloc(array, elemSize, alloc);
  ASSERT(newCount <= array->m_alloc);
  if (array->m_count < newCount) array->m_count = newCount;
}

void ArrayReallocate(CArrayCore* array, size_t elemSize, unsigned alloc, unsigned count) {
  ASSERT(count <= alloc);
  // Cutting first keeps MoveToAlloc from copying more elements than a smaller block can hold.
  if (array->m_count > count) array->m_count = count;
  if (alloc != array->m_alloc) MoveToAlloc(array, elemSize, alloc);
  array->m_count = count;
}

void ArrayFree(CArrayCore* array) {
  if (array->m_data) MemFree(array->m_data);
  array->m_data = nullptr;
  array->m_alloc = 0;
  array->m_count = 0;
}
