// Runs the expansion's chunk steps over arbitrary bytes, as the servers' stream 0
// could hold them: the first byte picks the step, the rest is the source chunk
// (an exact copy, so a read past it is caught). A geometry that expands must
// give a chunk the loader's walker accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> chunk(data + 1, data + size);
  TArray<uint8_t> out;
  switch (data[0] % 6) {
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
    case 4: {
      uint32_t flags = 0;
      TArray<uint8_t> cylinders;
      if (MdlExpandSkeleton(chunk.data(), chunk.size(), u"fuzz", &out, &flags, &cylinders) && out.Count()) {
        MdlChunkLayout layout;
        if (!MdlWalkSkeleton(out.Data(), out.Count(), &layout)) std::abort();
      }
      break;
    }
    case 5: {
      // The whole chunk map over the rest read as stream 0 (a chunk file has
      // bytes: the reader takes no null data).
      if (chunk.empty()) break;
      HRiff source = RiffOpen(RIFF_OPEN_INPLACE, unsigned(chunk.size()), chunk.data());
      if (!source) break;
      HRiff expanded = RiffCreate(2), collision = RiffCreate(2);
      MdlBloatMapChunks(source, expanded, collision, u"fuzz");
      TArray<uint8_t> image;
      RiffSave(expanded, &image);
      RiffSave(collision, &image);
      HandleClose(expanded);
      HandleClose(collision);
      HandleClose(source);
      break;
    }
  }
  MdlBloatChecksum(chunk.data(), chunk.size());
  return 0;
}
