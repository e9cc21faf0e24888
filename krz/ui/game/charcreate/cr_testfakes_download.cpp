// The download request for the creation tests of executables without the
// download layer: each file id is recorded in CrFake().downloads.
#include "krz/download/dnapi.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"

int32_t DownloadRequest(unsigned count, const uint32_t* ids, uint32_t) {
  for (unsigned i = 0; i < count; ++i) CrFake().downloads.push_back(ids[i]);
  return 1;
}
