// The shadow run-length code.
#include "engine/map/terrain/trnshadowcodec.h"

#include "base/rtl/assert.h"
#include "engine/map/terrain/trnbitstore.h"

namespace {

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

bool ShadowRowDecode(const uint8_t** cursor, const uint8_t* end, unsigned width, uint8_t* row) {
  TrnBitWriter writer;
  BitWriterInit(&writer, row, (width + 7) / 8);
  uint32_t value = 0, sum = 0;
  while (sum < width) {
    const uint8_t* byte = ByteReaderTake(cursor, end);
    if (!byte) break;
    const uint32_t n = *byte == RUN_CONTINUES ? RUN_MAX : *byte;
    uint32_t left = n;
    for (; left >= 31; left -= 31) BitWriterPut(&writer, 31, value ? 0x7FFFFFFFu : 0);
    if (left) BitWriterPut(&writer, left, value ? (1u << left) - 1 : 0);
    sum += n;
    if (*byte != RUN_CONTINUES) value ^= 1;
  }
  BitWriterFlush(&writer);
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
