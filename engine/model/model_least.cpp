// The least form of the model system's services until the model system exists:
// the switch and the two counters hold their values, shutdown frees nothing.
#include <atomic>

#include "engine/model/model.h"

namespace {
std::atomic<uint32_t> s_keepUnused{0};
std::atomic<int32_t> s_fullDetail{0};
std::atomic<int32_t> s_noImpostors{0};

void Count(std::atomic<int32_t>* counter, uint32_t on) {
  if (on) {
    ++*counter;
    return;
  }
  int32_t v = counter->load();
  while (v > 0 && !counter->compare_exchange_weak(v, v - 1)) {
  }
}
}  // namespace

void ModelSetKeepUnusedData(uint32_t keep) { s_keepUnused = keep; }
uint32_t ModelGetKeepUnusedData() { return s_keepUnused; }
void ModelSetFullDetailForced(uint32_t on) { Count(&s_fullDetail, on); }
bool ModelIsFullDetailForced() { return s_fullDetail > 0; }
void ModelSetImpostorsSuppressed(uint32_t on) { Count(&s_noImpostors, on); }
bool ModelAreImpostorsSuppressed() { return s_noImpostors > 0; }
void ModelShutdown() {}
