// The height codec: each chunk's 32 x 32 altitudes as 64 blocks of 4 x 4
// transform coefficients under a per-chunk canonical Huffman code, decoded
// when a downloaded map's terrain is expanded; and the copies of float grids
// between chunk order and row order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"

struct TrnBitReader;
struct HuffDecoder;

constexpr uint32_t HEIGHT_ESCAPE = 1023;
constexpr uint32_t HEIGHT_SYMBOLS = 1024;
constexpr uint32_t HEIGHT_MAX_CODE_LENGTH = 18;
constexpr unsigned HEIGHT_TABLE_WIDTH_BITS = 8;
// Every block takes at least 16 bits (a DC of 1 bit or more and 15 symbols of
// 1 bit or more): a chunk at least 128 bytes.
constexpr size_t HEIGHT_MIN_CHUNK_BYTES = 64 * 16 / 8;

struct HeightBlockParams {
  int32_t base;
  uint32_t bits;
};

// Decodes a whole height stream for sample dims (multiples of 32): appends
// dims.x x dims.y floats (little-endian) in chunk order to out and advances
// *cursor by the whole bytes consumed. False, with out and *cursor as they
// were, for a stream that is damaged, too short for its chunks, or read past
// its end.
bool HeightDecode(const uint32_t dims[2], const uint8_t** cursor, const uint8_t* end,
                  TArray<uint8_t>* out);
// One chunk's record into 1024 floats (row by row).
bool HeightDecodeChunk(TrnBitReader* reader, float* samples);
// One block into the 4 x 4 samples at samples (rows 32 apart).
bool HeightDecodeBlock(TrnBitReader* reader, const HuffDecoder* decoder,
                       const HeightBlockParams& dc, const HeightBlockParams& escape,
                       float* samples);

// Copies a float grid of dims (multiples of 32) between chunk order (1024
// consecutive floats per chunk, chunks row by row) and row-major order.
void PagesToRows(const uint32_t dims[2], const float* src, float* dst);
void RowsToPages(const uint32_t dims[2], const float* src, float* dst);
