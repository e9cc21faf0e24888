// Fuzzes the item name composer: the input is 32-bit little-endian words:
// options, item flags, type (low 8 bits; the upper bits are the caller value),
// quantity, value and quoted price, then up to 64 modifier words. All three
// outputs must be valid coded strings; nothing may assert or leak.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/os/exe/mem.h"
#include "engine/text/text.h"
#include "krz/item/itemname.h"
#include "testing/modcli/modclitest.h"

namespace {

uint32_t Word(const uint8_t* data, size_t size, size_t index) {
  uint32_t word = 0;
  for (size_t n = 0; n < 4; ++n) {
    const size_t at = index * 4 + n;
    if (at < size) word |= uint32_t(data[at]) << (8 * n);
  }
  return word;
}

void Check(wchar* text, bool mayBeEmpty) {
  if (!text) {
    if (!mayBeEmpty) abort();
    return;
  }
  if (!TextValidateCoded(text)) abort();
  FREE(text);
}

void Compose(const uint8_t* data, size_t size) {
  static const std::u16string baseName = TextEncode(37000);
  const size_t words = size / 4;
  if (words < 6) return;
  uint32_t modifiers[64];
  unsigned count = 0;
  for (size_t n = 6; n < words && count < 64; ++n) modifiers[count++] = Word(data, size, n);
  const uint32_t type = Word(data, size, 2);
  wchar *name = nullptr, *single = nullptr, *description = nullptr;
  ItemNameCompose(baseName.c_str(), Word(data, size, 3), type & 0xFF, type >> 8,
                  Word(data, size, 0), Word(data, size, 1), Word(data, size, 4),
                  Word(data, size, 5), count, modifiers, &name, &single, &description);
  Check(name, false);
  Check(single, false);
  Check(description, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text service's context lives on a session's thread.
  static ModCliSession* session = [] {
    auto* s = new ModCliSession("itemname_fuzz", false);
    // Before the process's own exit handlers: the session's context goes first.
    atexit([] { delete session; });
    return s;
  }();
  session->Run([&] { Compose(data, size); });
  return 0;
}
