// The default codec table of the image-file bridge.
//
// SEAM: the image library's file readers and writers (DDS, BMP, TGA, ... and
// the ATEX mip completion) are not in the build yet. Until they are, the
// default table recognises nothing and has no writers, so decoding answers
// false with cleared outputs and encoding false; the entries below are where
// they plug in.
#include "engine/gr/grimagecodec.h"

#include <atomic>

namespace {

GrImageDecodeFn NoSniff(const void*, size_t, uint32_t*, ImgDims*, unsigned*) { return nullptr; }
bool NoSniffCube(const void*, size_t, uint32_t*, ImgDims*, unsigned*) { return false; }
bool NoDecodeCube(const void*, size_t, uint32_t, ImgDims, unsigned, void* const* const*) {
  return false;
}
GrImageWriteFn NoWriter(int) { return nullptr; }
int NoAtexBuildMips(const void*, size_t, TArray<uint8_t>*, void**) { return 0; }

const GrImageCodecs s_default = {NoSniff, NoSniffCube, NoDecodeCube, NoWriter, NoAtexBuildMips};
std::atomic<const GrImageCodecs*> s_codecs{nullptr};

}  // namespace

const GrImageCodecs& GrImageGetCodecs() {
  const GrImageCodecs* codecs = s_codecs.load(std::memory_order_acquire);
  return codecs ? *codecs : s_default;
}

void GrImageSetCodecs(const GrImageCodecs* codecs) {
  s_codecs.store(codecs, std::memory_order_release);
}
