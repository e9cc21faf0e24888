// The JPEG writer: XRGB 8888 level 0 through the platform's encoder at
// quality 95, appended to the output array.
#include "engine/gr/img/imgfile.h"
#include "platform/jpeg/jpeg.h"

#include <cstring>

namespace {

constexpr int kQuality = 95;

void Append(void* context, const uint8_t* bytes, size_t count) {
  auto* output = static_cast<TArray<uint8_t>*>(context);
  unsigned start = output->Count();
  output->GrowSetCount(unsigned(start + count), unsigned(start + count));
  memcpy(output->Data() + start, bytes, count);
}

}  // namespace

int ImgJpegEncode(const void* const* levelBits, const uint32_t* /*palette*/, uint32_t format,
                  ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  if (format != GR_FORMAT_XRGB8888 || levels != 1 || (!dims.x && !dims.y)) return 0;
  JpegStatus status = JpegEncodeXrgb(levelBits[0], dims.x, dims.y, size_t(dims.x) * 4, kQuality,
                                     Append, output);
  return status == JPEG_OK ? 1 : 0;
}
