// The character summary on any bytes, as a server may send them: at most 80
// bytes through Unpack (which must read only within the count); what unpacks
// is packed and unpacked again to the same fields.
#include <cstdint>
#include <cstring>
#include <memory>

#include "krz/ui/char/uichsummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 80) return 0;
  // An exact copy, so that a read past the count faults.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
  if (size) memcpy(exact.get(), data, size);
  UiChSummary first;
  bool converted = false;
  if (!first.Unpack(unsigned(size), size ? exact.get() : nullptr, &converted)) return 0;
  TArray<uint8_t> bytes;
  first.Pack(&bytes);
  if (bytes.Count() > 64) __builtin_trap();
  UiChSummary second;
  // The short forms keep the fields a fresh record has: start from the first.
  second = first;
  second.Init();
  const bool read = second.Unpack(bytes.Count(), bytes.Data(), &converted);
  bytes.Free();
  if (!read || converted) __builtin_trap();
  // Fields wider than the packed form are cut to it.
  UiChSummary expected = first;
  expected.chapter &= 0xF;
  expected.level &= 0x1F;
  expected.pvp &= 1;
  expected.secondaryProfession &= 0xF;
  expected.statsFlag &= 1;
  expected.mapId &= 0xFFFF;
  for (UiChSummaryItem& item : expected.items) {
    item.compositeId &= 0xFFFF;
    item.colour &= 0xFFFF;
    item.flags &= 0xFF;
  }
  if (memcmp(&expected, &second, sizeof(second)) != 0) __builtin_trap();
  return 0;
}
