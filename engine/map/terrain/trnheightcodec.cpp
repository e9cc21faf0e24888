// The height codec.
#include "engine/map/terrain/trnheightcodec.h"

#include <bit>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/map/terrain/trnbitstore.h"

namespace {

constexpr unsigned CHUNK_SIDE = 32;
constexpr unsigned CHUNK_SAMPLES = CHUNK_SIDE * CHUNK_SIDE;

// A value coded with these parameters is base plus an unsigned field of 1 to 16 bits. With base
// -100 and a stored width of 3, the field has 4 bits and covers -100 to -85.
HeightBlockParams ReadParams(TrnBitReader* reader) {
  HeightBlockParams params;
  params.base = int16_t(uint16_t(BitReaderRead(reader, 16)));
  params.bits = BitReaderRead(reader, 4) + 1;
  return params;
}

// Appends the chunks as bytes, one 32 x 32 page after another. On failure, out returns to its
// entry length and the cursor doesn't move, so the caller sees no partial result.
bool HeightDecodeChunks(const uint32_t dims[2], const uint8_t** cursor, const uint8_t* end,
                        TArray<uint8_t>* out) {
  const size_t chunks = size_t(dims[0] / CHUNK_SIDE) * (dims[1] / CHUNK_SIDE);
  // Rejects a stream too short for the chunk count before any memory is reserved; dividing the
  // length avoids an overflow in the product.
  if (size_t(end - *cursor) / HEIGHT_MIN_CHUNK_BYTES < chunks) return false;
  const unsigned entry = out->Count();
  const size_t bytes = chunks * CHUNK_SAMPLES * sizeof(float);
  out->SetCount(entry + unsigned(bytes));
  TrnBitReader reader;
  BitReaderInit(&reader, *cursor, size_t(end - *cursor));
  float samples[CHUNK_SAMPLES];
  for (size_t c = 0; c < chunks; ++c) {
    if (!HeightDecodeChunk(&reader, samples)) {
      out->SetCount(entry);
      return false;
    }
    uint8_t* dst = out->Data() + entry + c * CHUNK_SAMPLES * sizeof(float);
    // The output bytes are little-endian on either kind of host.
    if constexpr (std::endian::native == std::endian::little) {
      memcpy(dst, samples, sizeof(samples));
    } else {
      for (unsigned i = 0; i < CHUNK_SAMPLES; ++i)
        StoreU32(dst + 4 * i, std::bit_cast<uint32_t>(samples[i]));
    }
  }
  if (BitReaderHasBits(&reader)) BitReaderAlign(&reader);
  *cursor += BitReaderBytesConsumed(&reader);
  return true;
}

}  // namespace

bool HeightDecode(const uint32_t dims[2], const uint8_t** cursor, const uint8_t* end,
                  TArray<uint8_t>* out) {
  ASSERT(dims[0] % CHUNK_SIDE == 0);
  ASSERT(dims[1] % CHUNK_SIDE == 0);
  return HeightDecodeChunks(dims, cursor, end, out);
}

// The order of reads is the format: two parameter sets, alignment, the code table, 64 blocks,
// alignment. The next chunk continues from the same reader.
bool HeightDecodeChunk(TrnBitReader* reader, float* samples) {
  const HeightBlockParams dc = ReadParams(reader);
  const HeightBlockParams escape = ReadParams(reader);
  if (BitReaderHasBits(reader)) BitReaderAlign(reader);
  HuffTable table;
  HuffTableInit(&table, HEIGHT_SYMBOLS, HEIGHT_MAX_CODE_LENGTH);
  HuffDecoder decoder;
  // The decoder is built only after the table was read, and it's freed only if both succeeded. The
  // table is freed on either path.
  bool ok = HuffTableRead(&table, reader, HEIGHT_TABLE_WIDTH_BITS) &&
            HuffDecoderBuild(&decoder, &table);
  if (ok) {
    // Blocks are 4 x 4 samples within a row stride of 32, so block column 1 of block row 2 starts
    // at sample 4 * 2 * 32 + 4 = 260.
    for (unsigned by = 0; by < 8 && ok; ++by)
      for (unsigned bx = 0; bx < 8 && ok; ++bx)
        ok = HeightDecodeBlock(reader, &decoder, dc, escape,
                               samples + 4 * by * CHUNK_SIDE + 4 * bx);
    if (BitReaderHasBits(reader)) BitReaderAlign(reader);
    HuffDecoderFree(&decoder);
  }
  HuffTableFree(&table);
  // Bits read past the end of the stream are not the chunk's.
  return ok && !reader->overrun;
}

bool HeightDecodeBlock(TrnBitReader* reader, const HuffDecoder* decoder,
                       const HeightBlockParams& dc, const HeightBlockParams& escape,
                       float* samples) {
  int32_t c[16];
  if (!BitReaderHasBits(reader)) return false;
  c[0] = dc.base + int32_t(BitReaderRead(reader, dc.bits));
  for (unsigned i = 1; i < 16; ++i) {
    if (!BitReaderHasBits(reader)) return false;
    const uint32_t symbol = HuffDecode(decoder, reader);
    // Ordinary symbols are offset by 512, so 512 means 0 and 511 means -1. The escape symbol is
    // followed by a raw field for values outside that range.
    c[i] = symbol == HEIGHT_ESCAPE ? escape.base + int32_t(BitReaderRead(reader, escape.bits))
                                   : int32_t(symbol) - 512;
  }
  // Column pass, then row pass, in integers.
  int32_t t[16];
  // Undoes a two-level difference transform: b separates the two halves, cc the first pair and d
  // the second. Inputs 10, 2, 1, 3 give 7, 9, 9, 15. A block with only c[0] set comes out flat at
  // that value.
  for (unsigned k = 0; k < 4; ++k) {
    const int32_t a = c[k], b = c[4 + k], cc = c[8 + k], d = c[12 + k];
    t[k] = a - b - cc;
    t[4 + k] = a - b + cc;
    t[8 + k] = a + b - d;
    t[12 + k] = a + b + d;
  }
  for (unsigned r = 0; r < 4; ++r) {
    const int32_t* row = t + 4 * r;
    const int32_t a = row[0], b = row[1], cc = row[2], d = row[3];
    float* out = samples + r * CHUNK_SIDE;
    out[0] = float(a - b - cc);
    out[1] = float(a - b + cc);
    out[2] = float(a + b - d);
    out[3] = float(a + b + d);
  }
  return true;
}

namespace {

void CopyPages(const uint32_t dims[2], const float* src, float* dst, bool toRows) {
  if (dims[1] < CHUNK_SIDE) return;
  const unsigned chunksX = dims[0] / CHUNK_SIDE, chunksY = dims[1] / CHUNK_SIDE;
  for (unsigned cy = 0; cy < chunksY; ++cy) {
    for (unsigned cx = 0; cx < chunksX; ++cx) {
      // Pages lie one after another in row-major chunk order. On a map 64 wide, row 2 of chunk (1,
      // 0) is at 1024 + 64 = 1088 in pages and at 2 * 64 + 32 = 160 in rows.
      const size_t page = (size_t(cy) * chunksX + cx) * CHUNK_SAMPLES;
      for (unsigned r = 0; r < CHUNK_SIDE; ++r) {
        const size_t row = (size_t(cy) * CHUNK_SIDE + r) * dims[0] + size_t(cx) * CHUNK_SIDE;
        const size_t inPage = page + size_t(r) * CHUNK_SIDE;
        if (toRows)
          memcpy(dst + row, src + inPage, CHUNK_SIDE * sizeof(float));
        else
          memcpy(dst + inPage, src + row, CHUNK_SIDE * sizeof(float));
      }
    }
  }
}

}  // namespace

// The buffers must not overlap, since rows move by memcpy and would overwrite source samples not
// yet read.
void PagesToRows(const uint32_t dims[2], const float* src, float* dst) {
  CopyPages(dims, src, dst, true);
}
void RowsToPages(const uint32_t dims[2], const float* src, float* dst) {
  CopyPages(dims, src, dst, false);
}
