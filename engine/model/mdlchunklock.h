// A chunk of a model file under a read lock while the object lives; the
// loader and the collision reader both read their chunks through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/services/riff.h"

class MdlChunkLock {
 public:
  // Locks chunk id of riff (null data and 0 bytes when riff is null or the
  // chunk is missing).
  MdlChunkLock(HRiff riff, uint32_t id) : m_riff(riff), m_id(id) {
    unsigned bytes = 0;
    m_data = riff ? static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes)) : nullptr;
    m_bytes = m_data ? bytes : 0;
  }
  ~MdlChunkLock() {
    if (m_data) RiffChunkUnlock(m_riff, m_id);
  }
  MdlChunkLock(const MdlChunkLock&) = delete;
  MdlChunkLock& operator=(const MdlChunkLock&) = delete;
  const uint8_t* Data() const { return m_data; }
  size_t Bytes() const { return m_bytes; }

 private:
  HRiff m_riff;
  uint32_t m_id;
  const uint8_t* m_data;
  size_t m_bytes;
};
