// Fuzzes the name, e-mail and chat text checks with any text and destination
// size: each stays within its destination, terminates it, and writes either the
// source character (the e-mail check folds it) or "#" in its place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "net/gamelib/gmchattext.h"
#include "net/gamelib/gmemail.h"
#include "net/gamelib/gmname.h"

#define Check(ok)                                                                 \
  do {                                                                            \
    if (!(ok)) {                                                                  \
      fprintf(stderr, "gmtext_fuzz: check failed, line %d: %s\n", __LINE__, #ok); \
      abort();                                                                    \
    }                                                                             \
  } while (0)

namespace {

using Fold = wchar (*)(wchar);
wchar Same(wchar ch) { return ch; }
wchar Lower(wchar ch) { return ch >= u'A' && ch <= u'Z' ? wchar(ch + 32) : ch; }

// dst holds a terminated copy of a prefix of src with some characters replaced.
void CheckCopy(const std::vector<wchar>& dst, const std::vector<wchar>& src, Fold fold) {
  size_t i = 0;
  while (i < dst.size() && dst[i]) {
    Check(i + 1 < src.size());
    Check(dst[i] == u'#' || dst[i] == fold(src[i]));
    ++i;
  }
  Check(i < dst.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  unsigned dstChars = 1 + data[0] % 64;
  unsigned selector = data[1];
  std::vector<wchar> src;
  for (size_t i = 2; i + 1 < size; i += 2) src.push_back(wchar(data[i] | data[i + 1] << 8));
  src.push_back(0);

  // Exactly dstChars characters, so the sanitizer sees any write past them.
  std::vector<wchar> dst(dstChars, u'?');
  int result = GmEmailValidate(dst.data(), src.data(), dstChars, selector & 6);
  Check(result == GM_RESULT_OK || result == GM_RESULT_INCOMPLETE ||
        result == GM_RESULT_INVALID_CHAR || result == GM_RESULT_TOO_LONG);
  CheckCopy(dst, src, Lower);

  unsigned failures = 0;
  result = GmChatTextValidate(dst.data(), src.data(), dstChars, selector % 9, selector & 0x80,
                              &failures);
  Check((result == GM_RESULT_CHAT_REJECTED) == (failures != 0));
  Check((failures & ~0x0Bu) == 0);
  CheckCopy(dst, src, Same);

  if (dstChars > 1) {
    using Validate = void (*)(wchar*, const wchar*, unsigned, unsigned, unsigned*, unsigned*);
    const Validate checks[] = {GmNameValidateA, GmNameValidateB, GmNameValidateC};
    unsigned mode = selector % NAME_MODES;
    for (Validate check : checks) {
      unsigned failed = 0, vacant = 0;
      check(dst.data(), src.data(), dstChars, mode, &failed, &vacant);
      Check((failed & ~0x7Fu) == 0);
      Check(vacant <= 31);
      CheckCopy(dst, src, Same);
    }
  }

  std::vector<wchar> name(src);
  result = GmNameNormalize(name.data());
  Check(result == GM_RESULT_OK || result == GM_RESULT_INCOMPLETE);
  return 0;
}
