// Runs the expansion's chunk steps over arbitrary bytes, as the servers' stream 0
// could hold them: the first byte picks the step, the rest is the source chunk
// (an exact copy, so a read past it is caught). A geometry that expands must
// give a chunk the loader's walker accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/model/mdlbloat.h"
#include "engine/model/mdlformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> chunk(data + 1, data + size);
  TArray<uint8_t> out;
  switch (data[0] % 4) {
    case 0: {
      uint32_t flags = 0;
      if (MdlExpandGeometry(chunk.data(), chunk.size(), &out, &flags) && out.Count()) {
        MdlChunkLayout layout;
        if (!MdlWalkGeometry(out.Data(), out.Count(), &layout)) std::abort();
      }
      break;
    }
    case 1:
      MdlExpandVersioned(chunk.data(), chunk.size(), data[0] & 4, &out);
      break;
    case 2:
      MdlExpandShapes(chunk.data(), chunk.size(), &out);
      break;
    case 3:
      MdlExpandPlanes(chunk.data(), chunk.size(), &out);
      break;
  }
  MdlBloatChecksum(chunk.data(), chunk.size());
  return 0;
}
