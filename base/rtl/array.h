// Growable arrays with one shared growth policy (ArrayCalcAlloc). Elements are
// moved with raw byte copies, so element types must be trivially copyable; an
// array of arrays is TArrayArray, which copies its elements' data when it moves.
//
// The operations other modules know by instance name map onto TArray members:
//   ArrayReserveU16/U32/Rec8/Rec12/Rec24, GrowSetCount   -> GrowSetCount(wanted, count)
//   TArray<word>::SetCount                               -> SetCount(count)
//   ArrayReallocRec24, TArray<dword|word|byte>::Reallocate -> Reallocate(alloc, count)
//   ArraySetCountExactU32                                -> SetCountExact(n)
//   ArrayAddU32, ArrayPushU16                            -> Push(value) (returns the index)
//   TArray<dword>::Add                                   -> Add(value) (returns the element)
//   ArrayReserveExtraU16                                 -> ReserveExtra(n)
//   ArrayFree                                            -> Free()
#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/types.h"

constexpr unsigned ARRAY_DEFAULT_CHUNK = 128;

// The new allocated count for needed elements; may double *chunk.
unsigned ArrayCalcAlloc(unsigned needed, unsigned alloc, unsigned* chunk);

// Null for 0 bytes; otherwise block resized in place, or (when that fails or
// there is no block) a new block. The caller copies and frees the old block
// when the address changed.
void* ArrayReallocBlock(void* block, size_t bytes);

// The raw record every TArray shares: data, allocation, count, chunk.
struct CArrayCore {
  void* m_data;
  unsigned m_alloc;
  unsigned m_count;
  unsigned m_chunk;
};

// Growing set-count: grows the allocation by the policy to at least
// wantedAlloc, then sets the count (new elements are not initialised).
void ArrayGrowSetCount(CArrayCore* array, size_t elemSize, unsigned wantedAlloc, unsigned newCount);
// Exact reallocation: the allocation becomes alloc (0 frees the data).
void ArrayReallocate(CArrayCore* array, size_t elemSize, unsigned alloc, unsigned count);
// Frees the data; allocation and count become 0, the chunk stays.
void ArrayFree(CArrayCore* array);

template <class T>
class TArray {
 public:
  // constexpr: a static array is constant-initialised, so it is usable from any
  // static initialiser whatever the order of translation units.
  constexpr explicit TArray(unsigned chunk = ARRAY_DEFAULT_CHUNK)
      : m_data(nullptr), m_alloc(0), m_count(0), m_chunk(chunk) {
    ASSERT(chunk);
  }
  ~TArray() { Free(); }
  TArray(const TArray&) = delete;
  TArray& operator=(const TArray&) = delete;
  TArray(TArray&& other) noexcept
      : m_data(other.m_data),
        m_alloc(other.m_alloc),
        m_count(other.m_count),
        m_chunk(other.m_chunk) {
    other.m_data = nullptr;
    other.m_alloc = other.m_count = 0;
  }
  TArray& operator=(TArray&& other) noexcept {
    if (this != &other) {
      Free();
      std::swap(m_data, other.m_data);
      std::swap(m_alloc, other.m_alloc);
      std::swap(m_count, other.m_count);
      m_chunk = other.m_chunk;
    }
    return *this;
  }

  unsigned Count() const { return m_count; }
  unsigned Alloc() const { return m_alloc; }
  unsigned Chunk() const { return m_chunk; }
  bool Empty() const { return m_count == 0; }
  T* Data() { return m_data; }
  const T* Data() const { return m_data; }
  unsigned Bytes() const { return m_count * unsigned(sizeof(T)); }
  T* begin() { return m_data; }
  T* end() { return m_data + m_count; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_count; }

  T& operator[](unsigned index) {
    ASSERT(index < m_count);
    return m_data[index];
  }
  const T& operator[](unsigned index) const {
    ASSERT(index < m_count);
    return m_data[index];
  }
  T* At(unsigned index) {
    ASSERT(index < m_count);
    return m_data + index;
  }
  T* Last() {
    ASSERT(m_count);
    return m_data + m_count - 1;
  }

  void GrowSetCount(unsigned wantedAlloc, unsigned newCount) {
    static_assert(std::is_trivially_copyable_v<T>, "array elements are moved as raw bytes");
    ArrayGrowSetCount(Core(), sizeof(T), wantedAlloc, newCount);
  }
  void SetCount(unsigned count) { GrowSetCount(count, count); }
  void ReserveExtra(unsigned extra) { GrowSetCount(m_count + extra, m_count); }
  void Reallocate(unsigned alloc, unsigned count) {
    static_assert(std::is_trivially_copyable_v<T>, "array elements are moved as raw bytes");
    ArrayReallocate(Core(), sizeof(T), alloc, count);
  }
  void SetCountExact(unsigned count) { Reallocate(count, count); }
  void Free() { ArrayFree(Core()); }
  void Clear() { m_count = 0; }
  // Cuts the count (the allocation stays).
  void Cut(unsigned count) {
    ASSERT(count <= this->m_count);
    m_count = count;
  }

  // Appends one uninitialised element and returns it.
  T* New() {
    if (m_count >= m_alloc) GrowSetCount(m_count + 1, m_count);
    return m_data + m_count++;
  }
  // The value may be one of this array's own elements: it is copied before
  // the array grows (which frees the old storage) or shifts.
  T* Add(const T& value) {
    const T copy = value;
    T* element = New();
    *element = copy;
    return element;
  }
  // Appends and returns the new element's index (the old count).
  unsigned Push(const T& value) {
    unsigned index = m_count;
    Add(value);
    return index;
  }
  T Pop() {
    ASSERT(this->m_count);
    return m_data[--m_count];
  }
  void InsertAt(unsigned index, const T& value) {
    ASSERT(index <= m_count);
    const T copy = value;
    New();
    memmove(m_data + index + 1, m_data + index, (m_count - 1 - index) * sizeof(T));
    m_data[index] = copy;
  }
  void RemoveAt(unsigned index) {
    ASSERT(index < this->m_count);
    memmove(m_data + index, m_data + index + 1, (m_count - 1 - index) * sizeof(T));
    --m_count;
  }
  // Moves count elements from sourceIndex to destIndex (ranges may overlap).
  void Move(unsigned destIndex, unsigned sourceIndex, unsigned count) {
    ASSERT(destIndex + count <= this->m_count);
    ASSERT(sourceIndex + count <= this->m_count);
    memmove(m_data + destIndex, m_data + sourceIndex, count * sizeof(T));
  }

  CArrayCore* Core() { return reinterpret_cast<CArrayCore*>(this); }

  T* m_data;
  unsigned m_alloc;
  unsigned m_count;
  unsigned m_chunk;
};

// An array kept in ascending order of its elements (operator<).
template <class T>
class TSortedArray : public TArray<T> {
 public:
  using TArray<T>::TArray;
  // Writes the index of the first element not less than key (the insertion
  // point) and returns that element when it equals key, else null.
  T* Find(const T& key, unsigned* index) {
    unsigned low = 0, high = this->m_count;
    while (low < high) {
      unsigned mid = low + (high - low) / 2;
      if (this->m_data[mid] < key)
        low = mid + 1;
      else
        high = mid;
    }
    *index = low;
    if (low < this->m_count && !(key < this->m_data[low])) return this->m_data + low;
    return nullptr;
  }
  // Inserts key at its place unless it is there already; returns the element.
  T* Insert(const T& key) {
    unsigned index;
    if (T* found = Find(key, &index)) return found;
    this->InsertAt(index, key);
    return this->m_data + index;
  }
};

// An array whose elements are themselves arrays. It is only ever reallocated
// exactly; when its block moves, every kept element gets its own exact copy.
template <class E>
class TArrayArray {
 public:
  static constexpr unsigned ELEMENT_CHUNK = 64;

  TArrayArray() : m_data(nullptr), m_alloc(0), m_count(0) {}
  ~TArrayArray() { Reallocate(0, 0); }
  TArrayArray(const TArrayArray&) = delete;
  TArrayArray& operator=(const TArrayArray&) = delete;

  unsigned Count() const { return m_count; }
  unsigned Alloc() const { return m_alloc; }
  TArray<E>& operator[](unsigned index) {
    ASSERT(index < m_count);
    return m_data[index];
  }

  void Reallocate(unsigned alloc, unsigned count) {
    if (count < m_count) {
      DestroyElems(m_data + count, m_count - count);
      m_count = count;
    }
    if (alloc != m_alloc) {
      TArray<E>* block =
          static_cast<TArray<E>*>(ArrayReallocBlock(m_data, size_t(alloc) * sizeof(TArray<E>)));
      if (block != m_data) {
        for (unsigned i = 0; i < m_count; ++i) {
          TArray<E>& from = m_data[i];
          TArray<E>* to = new (block + i) TArray<E>(from.m_chunk);
          if (from.m_count) {
            to->m_data = static_cast<E*>(
                MemAllocCopy(from.m_data, from.m_count * sizeof(E), 0, __FILE__, __LINE__));
            to->m_alloc = to->m_count = from.m_count;
          }
        }
        DestroyElems(m_data, m_count);
        FREE(m_data);
        m_data = block;
      }
      m_alloc = alloc;
    }
    for (; m_count < count; ++m_count) new (m_data + m_count) TArray<E>(ELEMENT_CHUNK);
  }

 private:
  static void DestroyElems(TArray<E>* elements, unsigned count) {
    while (count) elements[--count].~TArray<E>();
  }

  TArray<E>* m_data;
  unsigned m_alloc;
  unsigned m_count;
};

// The named array operations, as free functions over any element type (record
// sizes on 64-bit differ from the names' sizes where records hold pointers).
template <class T>
inline void ArrayReserve(TArray<T>* array, unsigned wantedAlloc, unsigned newCount) {
  array->GrowSetCount(wantedAlloc, newCount);
}
inline void ArrayReserveU16(TArray<uint16_t>* array, unsigned wantedAlloc, unsigned newCount) {
  array->GrowSetCount(wantedAlloc, newCount);
}
inline void ArrayReserveU32(TArray<uint32_t>* array, unsigned wantedAlloc, unsigned newCount) {
  array->GrowSetCount(wantedAlloc, newCount);
}
template <class T>
inline void ArrayReserveRec8(TArray<T>* array, unsigned wantedAlloc, unsigned newCount) {
  array->GrowSetCount(wantedAlloc, newCount);
}
template <class T>
inline void ArrayReserveRec12(TArray<T>* array, unsigned wantedAlloc, unsigned newCount) {
  array->GrowSetCount(wantedAlloc, newCount);
}
template <class T>
inline void ArrayReserveRec24(TArray<T>* array, unsigned wantedAlloc, unsigned newCount) {
  array->GrowSetCount(wantedAlloc, newCount);
}
template <class T>
inline void ArrayReallocRec24(TArray<T>* array, unsigned alloc, unsigned count) {
  array->Reallocate(alloc, count);
}
inline void ArraySetCountExactU32(TArray<uint32_t>* array, unsigned count) {
  array->SetCountExact(count);
}
inline unsigned ArrayAddU32(TArray<uint32_t>* array, const uint32_t& value) {
  return array->Push(value);
}
inline unsigned ArrayPushU16(TArray<uint16_t>* array, uint16_t value) { return array->Push(value); }
inline void ArrayReserveExtraU16(TArray<uint16_t>* array, unsigned extra) {
  array->ReserveExtra(extra);
}
template <class T>
inline void ArrayFree(TArray<T>* array) {
  array->Free();
}
