// The image-file bridge: the graphics layer reads, writes, converts, scales and
// mip-maps images through this thin layer over the image library. An image is
// an image memory block (a level table; a 256-entry palette for P 8) with a
// format, level-0 dims and a level count. The bridge keeps no state: the
// download calls GrImageExpandAtex from the file client's threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"

// An image memory block; *palette (when given) receives the palette of a
// paletted format, else null. Freed with GrImageFree.
void** GrImageAlloc(uint32_t format, ImgDims dims, unsigned levels, uint32_t** palette);
void GrImageFree(void** levels);
// Levels down to 1 x 1.
unsigned GrImageGetLevelCount(ImgDims dims);

// Converts every level (limited by levelLimit when not 0) of two images of the
// same dims.
void GrImageBlt(void* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                const void* const* sourceLevels, const uint32_t* sourcePalette,
                uint32_t sourceFormat, ImgDims dims, unsigned levelLimit, uint32_t bltFlags);
// Copies sourceRect of the source to destPos of the destination over the
// smaller level count of the two (limited by levelLimit). Positions and sides
// must be whole blocks of a compressed destination, and the dims powers of two:
// anything else is fatal.
void GrImageBltRect(void* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                    ImgPoint destPos, ImgDims destDims, const void* const* sourceLevels,
                    const uint32_t* sourcePalette, uint32_t sourceFormat, const ImgRect& sourceRect,
                    ImgDims sourceDims, unsigned levelLimit, uint32_t bltFlags);
// Fills levels levelsProvided .. levelsWanted - 1 (0: the full chain) by
// bicubic halving through ARGB 8888. The image must have room for them.
void GrImageGenerateMips(void* const* levels, const uint32_t* palette, uint32_t format,
                         ImgDims dims, unsigned levelsProvided, unsigned levelsWanted,
                         float sharpness);
// Resamples level 0 of the source into level 0 of the destination.
void GrImageResample(void* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                     ImgDims destDims, const void* const* sourceLevels,
                     const uint32_t* sourcePalette, uint32_t sourceFormat, ImgDims sourceDims,
                     float sharpness);

// Decodes an image file held in memory. Every output may be null; a palette
// may be asked for only together with the levels. Without a palette request a
// paletted image comes back as RGB 888, or ARGB 8888 when an entry is not
// opaque. False, with every output cleared (format GR_FORMATS), when no reader
// accepts the bytes.
bool GrImageDecode(size_t byteCount, const void* bytes, void*** levels, uint32_t** palette,
                   uint32_t* format, ImgDims* dims, unsigned* levelCount);
// A DDS cube map: a cube block (face f's level table at ((void***)block)[f]).
bool GrImageDecodeCube(size_t byteCount, const void* bytes, void*** levels, uint32_t* format,
                       ImgDims* dims, unsigned* levelCount);
// GrImageDecode of a whole file (a path or an archive file-id path).
bool GrImageLoadFile(const wchar* name, void*** levels, uint32_t** palette, uint32_t* format,
                     ImgDims* dims, unsigned* levelCount);

// The writers by extension. The extension is taken from the name's last part:
// what follows its last dot, or the whole part without a dot; compared
// ignoring ASCII case. -1 for an extension without a writer.
enum : int {
  GR_IMAGE_WRITER_ATEX,
  GR_IMAGE_WRITER_ATTX,
  GR_IMAGE_WRITER_BMP,
  GR_IMAGE_WRITER_DCX,
  GR_IMAGE_WRITER_DDS,
  GR_IMAGE_WRITER_JPG,
  GR_IMAGE_WRITER_PCX,
  GR_IMAGE_WRITER_PSD,
  GR_IMAGE_WRITER_RAW,
  GR_IMAGE_WRITER_RLE,
  GR_IMAGE_WRITER_TGA,
  GR_IMAGE_WRITERS,
};
int GrImageFindWriter(const wchar* name);
// Encodes into output (emptied first) with the writer of the name's extension.
bool GrImageEncode(TArray<uint8_t>* output, const wchar* name, const void* const* levels,
                   const uint32_t* palette, uint32_t format, ImgDims dims, unsigned levelLimit);
// Encodes and writes the file; true when both succeeded.
bool GrImageSaveFile(const wchar* name, const void* const* levels, const uint32_t* palette,
                     uint32_t format, ImgDims dims, unsigned levelLimit);

// The download's expansion of an ATEX file into one with every mip level, a
// step a call with a state slot. 0 for anything that is not an ATEX file.
int GrImageExpandAtex(size_t byteCount, const void* bytes, TArray<uint8_t>* output,
                      void** stateSlot);

// A conversion that needed two passes. Formats and logs nothing; the hook (for
// tests, read atomically so any thread may report) sees the label and formats.
void GrImageReportSlowBlit(const char* sourceFile, int line, const wchar* label,
                           uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags);
using GrImageSlowBlitHook = void (*)(const wchar* label, uint32_t destFormat,
                                     uint32_t sourceFormat, uint32_t bltFlags);
void GrImageSetSlowBlitHook(GrImageSlowBlitHook hook);
