// Runs the expansion's chunk steps over arbitrary bytes, as the servers' stream 0
// could hold them: the first byte picks the step, the rest is the source chunk
// (an exact copy, so a read past it is caught). A geometry that expands must
// give a chunk the loader's walker accepts. The chunk-map step serves one
// lineage file, in both its forms and under every name, from the input's tail.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdllineage.h"

namespace {

class TailResolver : public MdlLineageResolver {
 public:
  explicit TailResolver(std::vector<uint8_t> image) : m_image(std::move(image)) {}
  bool Read(uint32_t, const wchar*, MdlLineageForm, std::vector<uint8_t>* image) override {
    if (m_image.empty()) return false;
    *image = m_image;
    return true;
  }

 private:
  std::vector<uint8_t> m_image;
};

}  // namespace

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
      // The whole chunk map: a u32 length, that many bytes read as stream 0
      // of a plain model file, the rest as its lineage file.
      if (chunk.size() < 4) break;
      size_t length = std::min<size_t>(LoadU32(chunk.data()), chunk.size() - 4);
      const std::vector<uint8_t> stream0(chunk.begin() + 4, chunk.begin() + 4 + ptrdiff_t(length));
      TailResolver resolver(std::vector<uint8_t>(chunk.begin() + 4 + ptrdiff_t(length), chunk.end()));
      if (stream0.empty()) break;
      HRiff source = RiffOpen(RIFF_OPEN_INPLACE, unsigned(stream0.size()), stream0.data());
      if (!source) break;
      HRiff expanded = RiffCreate(2), collision = RiffCreate(2);
      MdlBloatMapChunks(source, expanded, collision, u"fuzz", u"/fuzz/model.mdl", &resolver);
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
