// The chunks' file name list: consecutive 0-terminated wide strings ended by
// an empty string. A name index is resolved through the start offsets of the
// strings, built by one scan of the list.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

struct MsPathIndex {
  // Start offset (in characters) of every name of the list.
  TArray<uint32_t> m_charIndex{32};
  const wchar* m_names = nullptr;
};

// Builds the index of a list (null: an empty index). The index must be empty
// ("!m_charIndex.Count()").
void MsPathIndexBuild(MsPathIndex* index, const wchar* names);
// The name of an index, or null when it lies beyond the list.
const wchar* MsPathIndexGet(const MsPathIndex* index, uint32_t nameIndex);
inline uint32_t MsPathIndexCount(const MsPathIndex* index) { return index->m_charIndex.Count(); }
