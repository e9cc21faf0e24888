// Image memory blocks: one allocation holding a table of level pointers, an
// optional 256-entry palette (P 8 only) and the levels, smallest first, each
// starting on a 4-byte boundary. The block pointer is the level table, so it is
// what every image operation takes as its levels. Cube blocks hold six face
// pointers, then six faces laid out like two-dimensional blocks without palette.
// Blocks are freed with MemFree as one piece.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/gr/img/imgfmt.h"

constexpr size_t IMG_PALETTE_BYTES = 1024;
constexpr unsigned IMG_CUBE_FACES = 6;

struct ImgMemLayout {
  size_t tableBytes;    // levelSlots pointers
  size_t paletteBytes;  // 1024 or 0
  size_t dataBytes;     // the levels, each rounded up to 4 bytes
  size_t Total() const { return tableBytes + paletteBytes + dataBytes; }
};

// levels 0 means the full chain, otherwise the smaller of the request and the
// full chain. A palette is reserved only when palette is given and the format
// is paletted; *palette then receives its address, else zero.
void** ImgMemAlloc(uint32_t format, ImgDims dims, unsigned levels, void** palette);
void** ImgMemAllocBits(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels,
                       void** palette);
// Face f's level table is ((void***)block)[f]; a cube is never paletted.
void** ImgMemAllocCube(uint32_t format, ImgDims dims, unsigned levels);
void** ImgMemAllocCubeBits(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels);

// Changes the level count of a non-paletted two-dimensional block; dims are those
// of the new level 0 (the old dims doubled per added level or halved per removed
// level). Returns the block to use from then on: the same one when resized in
// place, else a new one with the shared levels copied (the old one freed).
void** ImgMemReallocLevels(void** block, uint32_t format, ImgDims dims, unsigned levels);
void** ImgMemReallocLevelsBits(void** block, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                               unsigned levels);

// True when the block has exactly the layout ImgMemAlloc makes for these
// arguments (its usable size within required .. required + 4096 bytes). A
// wrong layout answers false, never an assertion; a null block is invalid.
bool ImgMemIsValid(void* const* block, uint32_t format, ImgDims dims, unsigned levels,
                   bool palette);
bool ImgMemIsValidBits(void* const* block, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                       unsigned levels, bool palette);
bool ImgMemIsValidCube(void* const* block, uint32_t format, ImgDims dims, unsigned levels);
bool ImgMemIsValidCubeBits(void* const* block, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                           unsigned levels);

ImgMemLayout ImgMemCalcLayout(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels,
                              unsigned levelSlots, bool palette);
// Writes the level pointers (level levels - 1 at firstDataOffset, level 0 last)
// and clears the spare slots up to levelSlots.
void ImgMemFillLevelTable(void** block, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                          unsigned levels, unsigned levelSlots, size_t firstDataOffset);
