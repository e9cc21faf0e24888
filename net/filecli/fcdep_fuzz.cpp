// Fuzzes the dependency list: any bytes load (or are refused) without harm, no
// entry loaded names a file the client writes itself, and every expansion
// emits each base id once, only ids the table holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "base/rtl/endian.h"
#include "net/filecli/fcdep.h"
#include "net/filecli/filecli.h"

#define Check(ok)                                                                \
  do {                                                                           \
    if (!(ok)) {                                                                 \
      fprintf(stderr, "fcdep_fuzz: check failed, line %d: %s\n", __LINE__, #ok); \
      abort();                                                                   \
    }                                                                            \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  unsigned error = FcDepLoad(unsigned(size), data);
  Check(error <= FCDEP_ERR_LOCAL_ID);
  TArray<FcPair> all;
  FcDepAll(&all);
  std::set<uint32_t> known;
  for (const FcPair& p : all) {
    Check(!FcIsLocalFileId(p.fileId) && !FcIsLocalFileId(p.baseId));
    known.insert(p.baseId);
  }
  Check(known.size() == all.Count());
  FcDepState* state = nullptr;
  for (unsigned noExpand = 0; noExpand < 2; ++noExpand) {
    TArray<FcPair> pairs;
    // Ask for the base ids named anywhere in the data, and for a few unknown ones.
    for (size_t i = 0; i + 4 <= size && pairs.Count() < 64; i += 4)
      pairs.Push({0, LoadU32(data + i)});
    FcDepExpand(&pairs, &state, noExpand);
    std::set<uint32_t> seen;
    for (const FcPair& p : pairs) {
      Check(known.count(p.baseId));
      Check(seen.insert(p.baseId).second);
    }
  }
  FcDepFreeState(state);
  TArray<FcPair> parsed;
  FcDepParsePairsChecked(unsigned(size), data, &parsed);
  FcDepFreeAll();
  return 0;
}
