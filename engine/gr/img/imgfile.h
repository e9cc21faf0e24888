// Image files: readers and writers of ATEX/ATTX, DDS, BMP, PCX/DCX, PSD, TGA,
// the RAW and JPEG writers, and the mip completion of ATEX files.
//
// Readers come in pairs. A sniffer reads a file's header through a bounded
// reader and fails on anything foreign or malformed: a field past the end, a
// zero side or one above IMG_FILE_MAX_SIDE, an image whose image memory block
// would reach MAX_ALLOC, and every inconsistency its decoder could trip over.
// The decoder then trusts what its sniffer checked and fills image memory that
// the caller allocated with ImgMemAlloc for the sniffed format, dims and level
// count (a palette only for P 8); a decoder given data its sniffer refuses
// returns false without reading outside the data or writing outside the image.
// Files are outside data (downloads): nothing here asserts on their contents.
//
// Writers take level pointers, a palette (P 8 only), format, dims and level
// count, and write the whole file into a byte array; they return 1, or 0 when
// they refuse. Fields are little-endian (PSD big-endian). No reader, writer or
// mip step keeps global state; the JPEG encoder's set-up is the only
// process-wide state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"

// Sides above this are refused by every sniffer: a full chain then fits the
// image library's level limit.
constexpr uint32_t IMG_FILE_MAX_SIDE = 16384;

// The reader pair shape.
using ImgFileSniffFn = bool (*)(const void* bytes, size_t byteCount, uint32_t* format,
                                ImgDims* dims, unsigned* levels);
using ImgFileDecodeFn = bool (*)(const void* bytes, size_t byteCount, uint32_t format,
                                 ImgDims dims, unsigned levels, void* const* levelBits,
                                 uint32_t* palette);
// The writer shape of the image service.
using ImgFileEncodeFn = int (*)(const void* const* levelBits, const uint32_t* palette,
                                uint32_t format, ImgDims dims, unsigned levels,
                                TArray<uint8_t>* output);

struct ImgFileReader {
  const char* name;
  ImgFileSniffFn sniff;
  ImgFileDecodeFn decode;
};
// The readers in the order the image service tries them: ATEX/ATTX, DDS, BMP,
// DCX, PCX, PSD, TGA.
constexpr unsigned IMG_FILE_READERS = 7;
extern const ImgFileReader g_imgFileReaders[IMG_FILE_READERS];
// The first reader whose sniffer accepts the bytes, or null.
const ImgFileReader* ImgFileSniff(const void* bytes, size_t byteCount, uint32_t* format,
                                  ImgDims* dims, unsigned* levels);

// True when an image of these dims and levels (six faces for a cube) is within
// the sniffers' limits: sides 1..IMG_FILE_MAX_SIDE and an image memory block
// below MAX_ALLOC.
bool ImgFileCheckSize(uint32_t format, ImgDims dims, unsigned levels, bool cube);

// ATEX and ATTX.
bool ImgAtexSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                  unsigned* levels);
bool ImgAtexDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                   unsigned levels, void* const* levelBits, uint32_t* palette);
// signature: "ATEX" or "ATTX" (ATTX leaves the terrain borders of a 256 x 256
// DXT2 or DXT3 level 0 out).
int ImgAtexEncode(const void* const* levelBits, uint32_t format, ImgDims dims, unsigned levels,
                  const char* signature, TArray<uint8_t>* output);
int ImgAtexEncodeAtex(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                      ImgDims dims, unsigned levels, TArray<uint8_t>* output);
int ImgAtexEncodeAttx(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                      ImgDims dims, unsigned levels, TArray<uint8_t>* output);

// Mip completion: turns an ATEX file into an ATEX file with every mip level.
// Provided levels are kept; each missing level is resampled bicubically
// (sharpness 1.0) through ARGB 8888 from the one above and encoded again.
// With a state slot (holding null at the start) it does one step a call and
// returns 1 until the last step, which returns the writer's result and clears
// the slot; without one it runs every step. The bytes must stay the same over
// the calls. Bytes that do not decode give 0 with the output untouched.
int ImgAtexBuildMips(const void* bytes, size_t byteCount, TArray<uint8_t>* output,
                     void** stateSlot);
// Frees the state of a stepwise completion left unfinished; the slot becomes null.
void ImgAtexBuildMipsCancel(void** stateSlot);

// DDS. kind: 0 plain, 1 volume, 2 cube.
bool ImgDdsSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels, unsigned* kind);
bool ImgDdsSniff2d(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                   unsigned* levels);
bool ImgDdsDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette);
// faces: a cube block of ImgMemAllocCube (face f's level table is faces[f]).
bool ImgDdsDecodeCube(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                      unsigned levels, void* const* const* faces);
int ImgDdsEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output);

// BMP ("bmp" plain, "rle" run-length coded when that is smaller).
bool ImgBmpSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels);
bool ImgBmpDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette);
int ImgBmpEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, bool runLength, TArray<uint8_t>* output);
int ImgBmpEncodePlain(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                      ImgDims dims, unsigned levels, TArray<uint8_t>* output);
int ImgBmpEncodeRle(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                    ImgDims dims, unsigned levels, TArray<uint8_t>* output);

// PCX and DCX (a DCX holds one PCX page per mip level).
bool ImgPcxSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels);
bool ImgPcxDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette);
int ImgPcxEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output);
bool ImgDcxSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels);
bool ImgDcxDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette);
int ImgDcxEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output);

// PSD (big-endian; the flattened image only) and RAW (level 0's bytes, written only).
bool ImgPsdSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels);
bool ImgPsdDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette);
int ImgPsdEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output);
int ImgRawEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output);

// TGA.
bool ImgTgaSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels);
bool ImgTgaDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette);
int ImgTgaEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output);

// JPEG, written only, through the platform's encoder (quality 95): XRGB 8888
// with one level; 0 when refused, when the encoder is missing or fails (the
// array then holds whatever was written before the failure).
int ImgJpegEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                  ImgDims dims, unsigned levels, TArray<uint8_t>* output);
