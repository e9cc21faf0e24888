// Fuzzes the registry store's reader: any text reads without a fault, and what
// it read writes out as text that reads back to the same store.
#include <cstdint>
#include <string>

#include "base/os/osreg_store.h"
#include "base/rtl/assert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegStore store;
  unsigned badLine = 0;
  RegStoreParse(reinterpret_cast<const char*>(data), size, &store, &badLine);
  std::string text = RegStoreFormat(store);
  RegStore again;
  ASSERT(RegStoreParse(text.data(), text.size(), &again, &badLine));
  ASSERT(RegStoreFormat(again) == text);
  return 0;
}
