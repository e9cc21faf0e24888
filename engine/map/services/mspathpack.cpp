/*
 * Turns a packed name list into start offsets into the caller's text, which must outlive the
 * index.
 */
#include "engine/map/services/mspathpack.h"

#include "base/rtl/assert.h"

void MsPathIndexBuild(MsPathIndex* index, const wchar* names) {
  ASSERTMSG(!index->m_charIndex.Count(), "!m_charIndex.Count()");
  index->m_names = names;
  if (!names) return;
  uint32_t at = 0;
  while (names[at]) {
    index->m_charIndex.Push(at);
    while (names[at]) ++at;
    // Steps past the terminator: abc then d gives offsets 0 and 4.
    ++at;
  }
}

const wchar* MsPathIndexGet(const MsPathIndex* index, uint32_t nameIndex) {
  if (nameIndex >= index->m_charIndex.Count()) return nullptr;
  return index->m_names + index->m_charIndex[nameIndex];
}
