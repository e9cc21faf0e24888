// The image-file readers and writers as the bridge sees them: a table of entry
// points. The default table (grimagecodec.cpp) holds the image library's file
// readers and writers; tests may install their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"

using GrImageDecodeFn = bool (*)(const void* bytes, size_t byteCount, uint32_t format,
                                 ImgDims dims, unsigned levels, void* const* levelBits,
                                 uint32_t* palette);
using GrImageWriteFn = int (*)(const void* const* levelBits, const uint32_t* palette,
                               uint32_t format, ImgDims dims, unsigned levels,
                               TArray<uint8_t>* output);

struct GrImageCodecs {
  // The first reader in the read order that accepts the bytes: format, dims,
  // level count and its decoder; null when none does.
  GrImageDecodeFn (*sniff)(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                           unsigned* levels);
  // A DDS cube map's header.
  bool (*sniffCube)(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                    unsigned* levels);
  bool (*decodeCube)(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                     unsigned levels, void* const* const* faces);
  // The writer of a GR_IMAGE_WRITER_* kind, or null.
  GrImageWriteFn (*writer)(int kind);
  int (*atexBuildMips)(const void* bytes, size_t byteCount, TArray<uint8_t>* output,
                       void** stateSlot);
};

const GrImageCodecs& GrImageGetCodecs();
// Test seam: replaces the table (null restores the default).
void GrImageSetCodecs(const GrImageCodecs* codecs);
