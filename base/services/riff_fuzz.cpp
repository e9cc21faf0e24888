// Fuzzes chunk-file parsing: any image either gives null or a file whose saved
// image parses back to the same chunks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/services/riff.h"

#define Check(ok)                                                               \
  do {                                                                          \
    if (!(ok)) {                                                                \
      fprintf(stderr, "riff_fuzz: check failed, line %d: %s\n", __LINE__, #ok); \
      abort();                                                                  \
    }                                                                           \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // Stands in for the data of an empty input, because RiffOpen asserts a non-null pointer even for
  // zero bytes.
  static const uint8_t kEmpty = 0;
  const uint8_t* image = size ? data : &kEmpty;
  HRiff riff = RiffOpen(0, unsigned(size), image);
  if (!riff) {
    // An image refused by RiffOpen must have no valid type either.
    Check(RiffGetType(unsigned(size), image) == 0);
    return 0;
  }
  TArray<uint8_t> saved;
  RiffSave(riff, &saved);
  Check(saved.Count() == RiffGetBytes(riff));
  // Parsing can only drop bytes: empty chunks, data replaced under a repeated id and a cut-off
  // tail.
  Check(saved.Count() <= size);
  // Opened in place, so the saved array must stay unchanged until this handle is closed.
  HRiff again = RiffOpen(RIFF_OPEN_INPLACE, saved.Count(), saved.Data());
  Check(again);
  TArray<uint8_t> savedAgain;
  RiffSave(again, &savedAgain);
  Check(savedAgain.Count() == saved.Count());
  // A second save must give the same bytes, so the first one already had its final form.
  Check(!memcmp(savedAgain.Data(), saved.Data(), saved.Count()));
  HandleClose(again);
  HandleClose(riff);
  return 0;
}
