// The shadow run-length code.
#include "engine/map/terrain/trnshadowcodec.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "engine/map/terrain/trnbitstore.h"

namespace {

// Turns bitmap rows into run bytes and back. The encoding entry points wrap the caller's buffer in
// a RunSink and share PutRun, so output that does not fit is cut off at the limit while coding
// goes on. Decoding clears a row, fills its runs of ones with SetBits and compares the sum of the
// runs with the width. Rows carry no separator, so the image decoder hands one cursor on from row
// to row.
constexpr uint32_t RUN_MAX = 254;
constexpr uint8_t RUN_CONTINUES = 255;

// Where coded bytes go; bytes past the limit are dropped and counted.
struct RunSink {
  uint8_t* cursor;
  uint8_t* limit;
  size_t dropped;
  void Put(uint8_t value) {
    if (cursor < limit)
      *cursor++ = value;
    else
      ++dropped;
  }
};

void PutRun(uint32_t run, RunSink* sink) {
  ASSERT(run);
  // A run of exactly 254 does not enter the loop, so the last byte is 1 to 254 and flips the
  // value: 600 gives 255, 255, 92.
  while (run > RUN_MAX) {
    sink->Put(RUN_CONTINUES);
    run -= RUN_MAX;
  }
  sink->Put(uint8_t(run));
}

void EncodeRow(unsigned rowBits, TrnBitReader* reader, RunSink* sink) {
  if (!rowBits) return;
  uint32_t value = BitReaderRead(reader, 1);
  if (value) sink->Put(0);
  uint32_t run = 1;
  for (unsigned i = 1; i < rowBits; ++i) {
    const uint32_t bit = BitReaderRead(reader, 1);
    if (bit == value) {
      ++run;
      continue;
    }
    PutRun(run, sink);
    value = bit;
    run = 1;
  }
  // The loop writes a run only when the bit changes, so the last one is still pending here.
  PutRun(run, sink);
}

}  // namespace

void ShadowRunPut(uint32_t run, uint8_t** cursor, uint8_t* limit) {
  RunSink sink = {*cursor, limit, 0};
  PutRun(run, &sink);
  *cursor = sink.cursor;
}

void ShadowEncodeRow(unsigned rowBits, TrnBitReader* reader, uint8_t** cursor, uint8_t* limit) {
  RunSink sink = {*cursor, limit, 0};
  EncodeRow(rowBits, reader, &sink);
  *cursor = sink.cursor;
}

bool ShadowRowsEncode(const uint8_t* image, unsigned width, size_t stride, unsigned rows,
                      size_t maxBytes, uint8_t* out, size_t* outCount) {
  RunSink sink = {out, out + maxBytes, 0};
  for (unsigned r = 0; r < rows; ++r) {
    TrnBitReader reader;
    BitReaderInit(&reader, image + r * stride, (width + 7) / 8);
    EncodeRow(width, &reader, &sink);
  }
  *outCount = size_t(sink.cursor - out);
  return sink.dropped == 0;
}

namespace {

// Sets bits [start, start + count) of a row of rowBits bits (MSB first), the
// part past the row dropped.
void SetBits(uint8_t* row, size_t rowBits, size_t start, size_t count) {
  size_t end = std::min(start + count, rowBits);
  if (start >= end) return;
  if (start / 8 == (end - 1) / 8) {
    // Both ends in one byte: the first mask clears the bits before start, the second those from
    // end on. Bits 10 to 13 give 0x3F & 0x3FC = 0x3C.
    row[start / 8] |= uint8_t((0xFFu >> (start % 8)) & (0xFF00u >> (end - (start & ~size_t(7)))));
    return;
  }
  if (start % 8) {
    row[start / 8] |= uint8_t(0xFFu >> (start % 8));
    start = (start + 7) & ~size_t(7);
  }
  memset(row + start / 8, 0xFF, (end - start) / 8);
  if (end % 8) row[end / 8] |= uint8_t(0xFF00u >> (end % 8));
}

}  // namespace

bool ShadowRowDecode(const uint8_t** cursor, const uint8_t* end, unsigned width, uint8_t* row) {
  // The row's bytes start clear; runs of ones are filled in.
  const size_t rowBytes = (size_t(width) + 7) / 8;
  memset(row, 0, rowBytes);
  uint32_t value = 0, sum = 0;
  while (sum < width) {
    const uint8_t* byte = ByteReaderTake(cursor, end);
    if (!byte) break;
    const uint32_t n = *byte == RUN_CONTINUES ? RUN_MAX : *byte;
    if (value) SetBits(row, 8 * rowBytes, sum, n);
    sum += n;
    if (*byte != RUN_CONTINUES) value ^= 1;
  }
  // A run past the width leaves sum above it; input that ends early leaves it below.
  return sum == width;
}

bool ShadowRowsDecode(const uint8_t* coded, size_t codedBytes, unsigned width, size_t stride,
                      unsigned rows, uint8_t* image) {
  const uint8_t* cursor = coded;
  const uint8_t* end = coded + codedBytes;
  for (unsigned r = 0; r < rows; ++r)
    if (!ShadowRowDecode(&cursor, end, width, image + r * stride)) return false;
  return true;
}
