// The item geometry look-up of the picture tests (see the header).
#include "krz/composite/cpstest_itemgeometry.h"

std::map<uint32_t, uint32_t>& CpsTestItemGeometry() {
  static std::map<uint32_t, uint32_t> table;
  return table;
}

uint32_t CompositeGetItemGeometry(uint32_t compositeId) {
  auto it = CpsTestItemGeometry().find(compositeId);
  return it == CpsTestItemGeometry().end() ? 0 : it->second;
}
