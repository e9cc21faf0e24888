// Fuzzes profile text: any text parses without harm, and what a profile saves
// reads back with the same non-empty values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"

#include <string>
static std::string StrToUtf8Debug(const wchar* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s >= 32 && *s < 127) out += char(*s);
    else { char b[12]; snprintf(b, sizeof b, "\\u%04x", unsigned(*s)); out += b; }
  }
  return out;
}

#define Check(ok)                                                                  \
  do {                                                                             \
    if (!(ok)) {                                                                   \
      fprintf(stderr, "profile_fuzz: check failed, line %d: %s\n", __LINE__, #ok); \
      abort();                                                                     \
    }                                                                              \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The cap bounds the work done for one input.
  if (size > 16384) return 0;
  // One unit for the mark plus one for each whole byte pair. An odd last byte is ignored: 5 input
  // bytes give 3 units.
  std::vector<wchar> text(1 + size / 2);
  // Without the mark the parser would drop the text and nothing would be tested.
  text[0] = 0xFEFF;
  for (size_t i = 0; i + 1 < text.size(); ++i) text[i + 1] = wchar(data[2 * i] | data[2 * i + 1] << 8);
  HProfile first = ProfileCreate();
  ProfileParseText(first, text.data(), unsigned(text.size()));
  uint8_t* bytes;
  unsigned bytesSize;
  ProfileSaveToBytes(first, &bytes, &bytesSize);
  // The saved bytes already start with the mark, so this copy can go to the parser as it is.
  std::vector<wchar> saved(bytesSize / 2);
  for (size_t i = 0; i < saved.size(); ++i) saved[i] = wchar(bytes[2 * i] | bytes[2 * i + 1] << 8);
  FREE(bytes);
  HProfile second = ProfileCreate();
  ProfileParseText(second, saved.data(), unsigned(saved.size()));

  HProfSectionEnum sections = ProfileEnumSections(first);
  while (const wchar* section = ProfileSectionEnumNext(sections)) {
    HProfKeyEnum keys = ProfileEnumKeys(first, section);
    while (const wchar* key = ProfileKeyEnumNext(keys)) {
      unsigned n = ProfileGetValueCount(first, section, key);
      for (unsigned i = 0; i < n; ++i) {
        // A null default makes an empty slot return null, so only non-empty values are compared.
        const wchar* a = ProfileGetString(first, section, key, nullptr, i);
        if (!a) continue;
        const wchar* b = ProfileGetString(second, section, key, nullptr, i);
        // The null test comes first, because a value that is gone in the second profile has no
        // text to compare.
        if (!b || StrCmp(a, b)) {
          fprintf(stderr, "value %u of [%s]%s: '%s' read back as '%s'\n", i, StrToUtf8Debug(section).c_str(), StrToUtf8Debug(key).c_str(), StrToUtf8Debug(a).c_str(), b ? StrToUtf8Debug(b).c_str() : "(null)");
          abort();
        }
      }
      // The results are ignored. The calls only run the number parsing over arbitrary text.
      ProfileGetInt(first, section, key, 0, 0);
      ProfileGetFloat(first, section, key, 0, 0);
    }
    HandleClose(keys);
  }
  HandleClose(sections);
  HandleClose(first);
  HandleClose(second);
  return 0;
}
