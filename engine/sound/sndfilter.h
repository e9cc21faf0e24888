// Sample filters: they see the 16-bit PCM of a sound as it passes to its device
// buffer. The level filter (type 0) measures the signal level, window by window
// of one millisecond's samples, into a ring of levels that the sound's level
// query reads back at the pace of the sound clock.
//
// A filter is processed on the decode thread and read on the interactive
// thread. Each filter has a small lock, held only while a finished window is
// published, while the level is read or the ring reset, and while Prepare swaps
// in a new level array; never across a whole buffer.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/os/exe/mem.h"
#include "engine/sound/snddevice.h"

enum : uint32_t {
  SND_FILTER_LEVEL = 0,
};

class SndFilter {
 public:
  virtual ~SndFilter() = default;
  // Sets the filter up for a buffer of bytes bytes in the format.
  virtual void Prepare(const SndWaveFormat* wfx, uint32_t bytes) = 0;
  virtual void GetLevel(float* level) = 0;
  // 16-bit little-endian samples; an odd count ends with half a sample.
  virtual void Process(const void* samples, uint32_t bytes) = 0;
  virtual void Reset() = 0;

  // The reference count; a chain counts on its last filter.
  std::atomic<int32_t> m_refs{1};
  SndWaveFormat m_format{};
  size_t m_capacity = 0;  // level entries
  uint32_t m_advance = 0;
  SndFilter* m_next = nullptr;
  // Guards what the reading thread sees: the advance count and, in a level
  // filter, the ring, its indices and the level.
  CritSect m_lock;
};

// Makes a filter of the type with one reference; any type but 0 is fatal.
SndFilter* SndFilterCreate(uint32_t type);
// Appends next to the chain of filter; the chain takes over next's reference,
// and from then on counts its references on next (the new last filter).
void SndFilterChainAppend(SndFilter* filter, SndFilter* next);
// References counted on the last filter of the chain. The last release frees
// every filter of the chain with its level array.
void SndFilterAddRef(SndFilter* filter);
void SndFilterRelease(SndFilter* filter);
// The advance count of every filter of the chain.
void SndFilterSetAdvance(SndFilter* filter, uint32_t count);
void SndFilterProcessChain(SndFilter* filter, const void* samples, uint32_t bytes);
void SndFilterResetChain(SndFilter* filter);

// The level filter.
constexpr uint32_t SND_LEVEL_READ_START = 200;  // the read index after Reset
constexpr size_t SND_LEVEL_MIN_CAPACITY = SND_LEVEL_READ_START + 1;

class SndLevelFilter final : public SndFilter {
 public:
  ~SndLevelFilter() override;
  // Copies the format; the capacity is the byte count, at least 201 entries so
  // the read index after Reset lies inside the ring; the advance count is the
  // elapsed time of the current sound update; then Reset and a fresh ring.
  void Prepare(const SndWaveFormat* wfx, uint32_t bytes) override;
  // With an advance count and something processed: the level at the read index
  // (0.0 when it has reached the write index), after which the read index moves
  // on up to the advance count of entries, stopping at the write index.
  // Otherwise the current level.
  void GetLevel(float* level) override;
  void Process(const void* samples, uint32_t bytes) override;
  void Reset() override;

  // Publication state, under m_lock.
  float* m_levels = nullptr;
  size_t m_read = SND_LEVEL_READ_START;
  size_t m_write = 0;
  float m_level = 0.0f;
  bool m_processed = false;
  // Processing state, the decode thread's own.
  uint32_t m_samplesPerWindow = 0;
  uint32_t m_counted = 0;
  uint32_t m_peak = 0;
  float m_slope = 0.0f;

 private:
  void EndWindow();
};
