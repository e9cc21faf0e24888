// Arbitrary bytes as string file 0 of a language; every string is decoded with
// and without a key. Nothing may crash, assert or hang.
#include <string>

#include "base/rtl/prop.h"
#include "engine/text/textint.h"

namespace {

constexpr uint32_t kStrings = 16;

void Result(uintptr_t, const wchar*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PropContext* propContext = PropContextCreate(0);
  PropContextSet(propContext);
  TextSetDownloadFunc([](uint32_t) {}, kStrings);
  const wchar* path = u"\\nonexistent\\strings.dat";
  TextSetLanguageFiles(0, 1, &path);
  TextContext* context = TextGetContext();
  StringFileRecord* file = context->cache.files[0][0];
  TextCacheWalkFile(context, file, data, unsigned(size));
  for (uint32_t id = 0; id < kStrings; ++id) {
    // The id, then the id with a key.
    const wchar plain[] = {wchar(0x100 + id), 0};
    const wchar keyed[] = {wchar(0x100 + id), wchar(0x8100 + (size & 0x7F)), 0x1234, 0};
    TextDecode(plain, Result, 0);
    TextDecode(keyed, Result, 0);
  }
  TextCacheServeFile(context, file);
  PropContextSet(nullptr);
  PropContextDestroy(propContext);
  return 0;
}
