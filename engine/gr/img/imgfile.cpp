/*
 * Picks the reader for an image file by offering its bytes to each sniffer in table order, and the
 * caller then decodes through the entry it gets back. The size check works out the memory block an
 * image would need, without allocating it. The raw writer stands apart from the table and copies
 * level 0 unchanged.
 */
#include "engine/gr/img/imgfile.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "engine/gr/img/imgmem.h"

namespace {

// Drops the kind that ImgDdsSniff reports, so that the signature fits the sniff slot of the table.
bool SniffDds2d(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                unsigned* levels) {
  unsigned kind;
  return ImgDdsSniff(bytes, byteCount, format, dims, levels, &kind);
}

}  // namespace

const ImgFileReader g_imgFileReaders[IMG_FILE_READERS] = {
    {"atex", ImgAtexSniff, ImgAtexDecode}, {"dds", SniffDds2d, ImgDdsDecode},
    {"bmp", ImgBmpSniff, ImgBmpDecode},    {"dcx", ImgDcxSniff, ImgDcxDecode},
    {"pcx", ImgPcxSniff, ImgPcxDecode},    {"psd", ImgPsdSniff, ImgPsdDecode},
    {"tga", ImgTgaSniff, ImgTgaDecode},
};

bool ImgDdsSniff2d(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                   unsigned* levels) {
  return SniffDds2d(bytes, byteCount, format, dims, levels);
}

// The result points into the static table, so the caller must not free it.
const ImgFileReader* ImgFileSniff(const void* bytes, size_t byteCount, uint32_t* format,
                                  ImgDims* dims, unsigned* levels) {
  for (const ImgFileReader& reader : g_imgFileReaders)
    if (reader.sniff(bytes, byteCount, format, dims, levels)) return &reader;
  return nullptr;
}

bool ImgFileCheckSize(uint32_t format, ImgDims dims, unsigned levels, bool cube) {
  // Goes first because the format and level count feed the calculations below.
  if (format >= GR_FORMATS || !levels) return false;
  if (!dims.x || !dims.y || dims.x > IMG_FILE_MAX_SIDE || dims.y > IMG_FILE_MAX_SIDE)
    return false;
  if (levels > ImgCalcLevelCount(dims)) return false;
  // The level table of a block has at least 12 slots (levels + 5 when more).
  unsigned slots = levels + 5 > 12 ? levels + 5 : 12;
  bool palette = !cube && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
  ImgMemLayout layout = ImgMemCalcLayout(ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format),
                                         dims, levels, slots, palette);
  uint64_t total = layout.Total();
  // Each face adds two pointers: with 8-byte pointers the sum is 6 * total + 96.
  if (cube) total = (total + sizeof(void*)) * IMG_CUBE_FACES + IMG_CUBE_FACES * sizeof(void*);
  // Some headroom for the allocator's own rounding.
  return total + 4096 < MAX_ALLOC;
}

int ImgRawEncode(const void* const* levelBits, const uint32_t* /*palette*/, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  if (levels != 1 || format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
    return 0;
  if (!dims.x || !dims.y) return 0;
  uint64_t bytes = ImgCalcFormatLevelSize(format, dims, 0);
  // Keeps the narrowing to unsigned below lossless; a refusal here leaves the output untouched.
  if (bytes > 0x7FFFFFFF) return 0;
  output->SetCount(unsigned(bytes));
  if (bytes) memcpy(output->Data(), levelBits[0], bytes);
  return 1;
}
