// The sample filters and the level filter.
#include "engine/sound/sndfilter.h"

#include <cstring>
#include <new>

#include "base/rtl/assert.h"
#include "engine/sound/sndstate.h"

namespace {

// The level follows the window peaks through a slope whose change per window
// is limited: it rises slowly and falls more slowly still.
constexpr float kTargetScale = 0.9f;
constexpr float kMaxRise = 0.00009f;
constexpr float kMaxFall = -0.00004f;
constexpr float kMaxLevel = 0.4f;

SndFilter* LastOf(SndFilter* filter) {
  ASSERT(filter);
  while (filter->m_next) filter = filter->m_next;
  return filter;
}

}  // namespace

SndFilter* SndFilterCreate(uint32_t type) {
  ASSERTMSG(type == SND_FILTER_LEVEL, "0");
  return new (ALLOC(sizeof(SndLevelFilter))) SndLevelFilter;
}

void SndFilterChainAppend(SndFilter* filter, SndFilter* next) {
  ASSERT(next && next != filter);
  SndFilter* last = LastOf(filter);
  ASSERT(!next->m_next);
  // The chain's references move to its new last filter, which keeps its own.
  int32_t chainRefs = last->m_refs.exchange(0);
  next->m_refs.fetch_add(chainRefs - 1);
  last->m_next = next;
}

void SndFilterAddRef(SndFilter* filter) { LastOf(filter)->m_refs.fetch_add(1); }

void SndFilterRelease(SndFilter* filter) {
  int32_t previous = LastOf(filter)->m_refs.fetch_sub(1);
  ASSERT(previous > 0);
  if (previous != 1) return;
  while (filter) {
    SndFilter* next = filter->m_next;
    filter->~SndFilter();
    FREE(filter);
    filter = next;
  }
}

void SndFilterSetAdvance(SndFilter* filter, uint32_t count) {
  for (; filter; filter = filter->m_next) {
    CritSectLock hold(&filter->m_lock);
    filter->m_advance = count;
  }
}

void SndFilterProcessChain(SndFilter* filter, const void* samples, uint32_t bytes) {
  for (; filter; filter = filter->m_next) filter->Process(samples, bytes);
}

void SndFilterResetChain(SndFilter* filter) {
  for (; filter; filter = filter->m_next) filter->Reset();
}

// --- the level filter

SndLevelFilter::~SndLevelFilter() { FREE(m_levels); }

void SndLevelFilter::Prepare(const SndWaveFormat* wfx, uint32_t bytes) {
  ASSERTMSG(wfx, "wfx");
  size_t capacity = bytes < SND_LEVEL_MIN_CAPACITY ? SND_LEVEL_MIN_CAPACITY : size_t(bytes);
  // The new ring is made before the lock and the old one freed after it.
  auto* levels = static_cast<float*>(ALLOCZERO(capacity * sizeof(float)));
  float* old;
  {
    CritSectLock hold(&m_lock);
    m_format = *wfx;
    m_capacity = capacity;
    m_advance = g_snd.elapsedMs.load(std::memory_order_relaxed);
    m_read = SND_LEVEL_READ_START;
    m_write = 0;  // the old write index may lie past a smaller ring
    old = m_levels;
    m_levels = levels;
    m_samplesPerWindow = wfx->samplesPerSec / 1000;
  }
  FREE(old);
}

void SndLevelFilter::GetLevel(float* level) {
  ASSERT(level);
  CritSectLock hold(&m_lock);
  if (!m_advance || !m_processed) {
    *level = m_level;
    return;
  }
  if (m_read == m_write) {
    *level = 0.0f;
    return;
  }
  *level = m_levels[m_read];
  for (uint32_t moved = 0; moved < m_advance && m_read != m_write; ++moved)
    m_read = (m_read + 1) % m_capacity;
}

void SndLevelFilter::EndWindow() {
  float target = float(m_peak) / 32768.0f * kTargetScale;
  float change = (target - m_level) - m_slope;
  if (change < kMaxFall) change = kMaxFall;
  if (change > kMaxRise) change = kMaxRise;
  m_slope += change;
  float level = m_level + m_slope;
  if (level < 0.0f) {
    level = 0.0f;
    m_slope = 0.0f;
  } else if (level > kMaxLevel) {
    level = kMaxLevel;
    m_slope = 0.0f;
  }
  {
    CritSectLock hold(&m_lock);
    m_level = level;
    m_levels[m_write] = level;
    m_write = (m_write + 1) % m_capacity;
  }
  m_counted = 0;
  m_peak = 0;
}

void SndLevelFilter::Process(const void* samples, uint32_t bytes) {
  ASSERT(m_levels);
  const auto* data = static_cast<const uint8_t*>(samples);
  uint32_t n = uint32_t((uint64_t(bytes) + 1) / 2);
  for (uint32_t i = 0; i < n; ++i) {
    if (m_counted == m_samplesPerWindow) EndWindow();
    // Little-endian; an odd byte count ends with a half sample whose high byte is 0.
    uint32_t low = data[2 * size_t(i)];
    uint32_t high = 2 * size_t(i) + 1 < bytes ? data[2 * size_t(i) + 1] : 0;
    auto sample = int16_t(uint16_t(low | (high << 8)));
    uint32_t magnitude = sample < 0 ? uint32_t(-int32_t(sample)) : uint32_t(sample);
    ++m_counted;
    if (magnitude > m_peak) m_peak = magnitude;
  }
  CritSectLock hold(&m_lock);
  m_processed = true;
}

void SndLevelFilter::Reset() {
  CritSectLock hold(&m_lock);
  m_read = SND_LEVEL_READ_START;
}
