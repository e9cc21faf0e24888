// Fuzzes the conversions that read outside text: wire-form UTF-8, the OS's ANSI
// text, numbers, tokens and paths. Checks the bounds and the round trips.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/str.h"

namespace {

}  // namespace

// The crash report takes over fatal signals; say which check failed first.
#define Check(ok)                                                       \
  do {                                                                  \
    if (!(ok)) {                                                        \
      fprintf(stderr, "str_fuzz: check failed, line %d: %s\n", __LINE__, #ok); \
      abort();                                                          \
    }                                                                   \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<char> narrow(data, data + size);
  narrow.push_back(0);
  unsigned bound = size ? data[0] % 40 : 0;

  // Wire UTF-8: never past the bound, always terminated.
  std::vector<wchar> wide(size + 2, 0x5A5A);
  unsigned n = StrFromUtf8(wide.data(), narrow.data(), bound);
  if (bound) Check(n < bound && wide[n] == 0);
  for (size_t i = bound; i < wide.size(); ++i) Check(wide[i] == 0x5A5A);
  StrFromUtf8(wide.data(), narrow.data(), unsigned(wide.size()));
  n = StrLen(wide.data());  // "C0 80" decodes to an embedded 0
  std::vector<char> wire(StrUtf8Bytes(wide.data()));
  Check(StrToUtf8(wire.data(), wide.data(), unsigned(wire.size())) == wire.size() - 1);
  std::vector<wchar> again(n + 1);
  Check(StrFromUtf8(again.data(), wire.data(), n + 1) == n);
  Check(memcmp(again.data(), wide.data(), (n + 1) * sizeof(wchar)) == 0);

  // ANSI text: every byte kept, whole characters only, valid UTF-8 round-trips.
  unsigned units = StrAnsiToWideLen(narrow.data());
  std::vector<wchar> ansiWide(units + 1);
  Check(StrAnsiToWide(ansiWide.data(), narrow.data(), units + 1) == units);
  unsigned cut = StrAnsiToWide(ansiWide.data(), narrow.data(), bound);
  if (bound) Check(cut < bound && ansiWide[cut] == 0);
  StrAnsiToWide(ansiWide.data(), narrow.data(), units + 1);
  unsigned bytes = StrWideToAnsiLen(ansiWide.data());
  std::vector<char> back(bytes + 1);
  Check(StrWideToAnsi(back.data(), ansiWide.data(), bytes + 1) == bytes);
  std::vector<wchar> twice(units + 1);
  Check(StrAnsiToWide(twice.data(), back.data(), units + 1) == units);
  Check(memcmp(twice.data(), ansiWide.data(), (units + 1) * sizeof(wchar)) == 0);
  unsigned narrowCut = StrWideToAnsi(back.data(), ansiWide.data(), bound < bytes + 1 ? bound : bytes + 1);
  if (bound) Check(back[narrowCut] == 0);

  // Numbers stop inside the text.
  const char* end = nullptr;
  StrToIntA(narrow.data(), &end, bound % 37);
  Check(end >= narrow.data() && end <= narrow.data() + strlen(narrow.data()));
  StrToFloatA(narrow.data(), &end);
  Check(end >= narrow.data() && end <= narrow.data() + strlen(narrow.data()));
  const wchar* wend = nullptr;
  StrToUnsigned(ansiWide.data(), &wend, 0);
  Check(wend >= ansiWide.data() && wend <= ansiWide.data() + units);

  // Tokens and paths.
  const wchar* cursor = ansiWide.data();
  wchar token[16];
  for (int i = 0; i < 64 && StrTokenize(&cursor, token, 16, u" \",;"); ++i) {
    Check(StrLen(token) < 16);
  }
  wchar full[OS_PATH_BYTES];
  if (PathFromString(full, ansiWide.data(), OS_PATH_BYTES)) {
    wchar twiceFull[OS_PATH_BYTES];
    Check(PathFromString(twiceFull, full, OS_PATH_BYTES));
    Check(StrCmp(full, twiceFull) == 0);
  }
  wchar parts[4][PATH_COMPONENT_CHARS];
  PathSplit(ansiWide.data(), parts[0], parts[1], parts[2], parts[3]);
  wchar relative[64];
  PathMakeRelative(relative, 0, ansiWide.data(), 0, u"\\a\\b\\c", 64);
  return 0;
}
