// The default codec table of the image-file bridge: the image library's file
// readers (in their read order), the DDS cube reader, the writers by
// extension and the ATEX mip completion.
#include "engine/gr/grimagecodec.h"

#include <atomic>

#include "engine/gr/grimage.h"
#include "engine/gr/img/imgfile.h"

namespace {

GrImageDecodeFn Sniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                      unsigned* levels) {
  const ImgFileReader* reader = ImgFileSniff(bytes, byteCount, format, dims, levels);
  return reader ? reader->decode : nullptr;
}

bool SniffCube(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
               unsigned* levels) {
  unsigned kind = 0;
  return ImgDdsSniff(bytes, byteCount, format, dims, levels, &kind) && kind == 2;
}

GrImageWriteFn Writer(int kind) {
  static const GrImageWriteFn s_writers[GR_IMAGE_WRITERS] = {
      ImgAtexEncodeAtex, ImgAtexEncodeAttx, ImgBmpEncodePlain, ImgDcxEncode,
      ImgDdsEncode,      ImgJpegEncode,     ImgPcxEncode,      ImgPsdEncode,
      ImgRawEncode,      ImgBmpEncodeRle,   ImgTgaEncode};
  return (kind >= 0 && kind < GR_IMAGE_WRITERS) ? s_writers[kind] : nullptr;
}

const GrImageCodecs s_default = {Sniff, SniffCube, ImgDdsDecodeCube, Writer, ImgAtexBuildMips};
std::atomic<const GrImageCodecs*> s_codecs{nullptr};

}  // namespace

const GrImageCodecs& GrImageGetCodecs() {
  const GrImageCodecs* codecs = s_codecs.load(std::memory_order_acquire);
  return codecs ? *codecs : s_default;
}

void GrImageSetCodecs(const GrImageCodecs* codecs) {
  s_codecs.store(codecs, std::memory_order_release);
}
