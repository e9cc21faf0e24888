// Feeds arbitrary bytes to the image file readers. The first byte picks one
// reader (or the image service's order, trying each in turn); the rest is the
// file. An accepted file is decoded into image memory as the image service
// allocates it (a cube through the cube decoder), and level 0 is converted to
// ARGB 8888 so the DXT decoders see the fuzzed blocks. ATEX input of up to
// 64 x 64 also runs the mip completion. Images above 4 MiB are sniffed but not
// decoded: the allocations and conversions of larger ones slow the run down
// a hundredfold while the code they reach is the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgmem.h"

namespace {

constexpr uint64_t kMaxDecoded = 4u << 20;

void Decode(const ImgFileReader& reader, const uint8_t* data, size_t size) {
  uint32_t format;
  ImgDims dims;
  unsigned levels;
  if (!reader.sniff(data, size, &format, &dims, &levels)) return;
  if (uint64_t(ImgCalcFormatLevelSize(format, dims, 0)) * 2 > kMaxDecoded ||
      uint64_t(dims.x) * dims.y * 4 > kMaxDecoded)
    return;
  bool paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
  void* palette = nullptr;
  void** block = ImgMemAlloc(format, dims, levels, paletted ? &palette : nullptr);
  bool ok = reader.decode(data, size, format, dims, levels, block,
                          static_cast<uint32_t*>(palette));
  if (ok) {
    void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    ImgBlt(argb, nullptr, GR_FORMAT_ARGB8888, nullptr, block, static_cast<uint32_t*>(palette),
           format, nullptr, dims, 1, 0, nullptr);
    MemFree(argb);
  }
  MemFree(block);
  if (reader.sniff == ImgAtexSniff && dims.x <= 64 && dims.y <= 64) {
    TArray<uint8_t> out;
    ImgAtexBuildMips(data, size, &out, nullptr);
  }
  unsigned kind;
  if (ImgDdsSniff(data, size, &format, &dims, &levels, &kind) && kind == 2 &&
      uint64_t(ImgCalcFormatLevelSize(format, dims, 0)) * 12 <= kMaxDecoded) {
    void** cube = ImgMemAllocCube(format, dims, levels);
    ImgDdsDecodeCube(data, size, format, dims, levels, reinterpret_cast<void***>(cube));
    MemFree(cube);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  unsigned pick = data[0] % (IMG_FILE_READERS + 1);
  // An exact copy, so a read past the end is caught.
  std::vector<uint8_t> file(data + 1, data + size);
  const uint8_t* bytes = file.empty() ? nullptr : file.data();
  if (pick < IMG_FILE_READERS) {
    Decode(g_imgFileReaders[pick], bytes, file.size());
  } else {
    uint32_t format;
    ImgDims dims;
    unsigned levels;
    if (const ImgFileReader* reader = ImgFileSniff(bytes, file.size(), &format, &dims, &levels))
      Decode(*reader, bytes, file.size());
  }
  return 0;
}
