// The least form of the full-detail and impostor counters until the model
// system's level of detail and impostors exist: the counters hold their values.
#include <atomic>

#include "engine/model/model.h"

namespace {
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

void ModelSetFullDetailForced(uint32_t on) { Count(&s_fullDetail, on); }
bool ModelIsFullDetailForced() { return s_fullDetail > 0; }
void ModelSetImpostorsSuppressed(uint32_t on) { Count(&s_noImpostors, on); }
bool ModelAreImpostorsSuppressed() { return s_noImpostors > 0; }
