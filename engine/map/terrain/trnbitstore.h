// The terrain's bit streams, most significant bit first (the first bit of a
// stream is bit 7 of its first byte), and the canonical Huffman code of the
// height codec: how a code table travels in a stream, the decoder built from
// it and the decoding of one symbol. (The runtime's CBitReader is LSB-first
// and is not this one.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/assert.h"

struct TrnBitReader {
  const uint8_t* cursor;  // next byte not yet loaded
  const uint8_t* start;
  const uint8_t* end;
  uint32_t valid;      // stream bits present in the window (32 until the end nears)
  uint32_t look;       // stream bits held in lookAhead
  uint32_t window;     // the next 32 bits, first in bit 31; zeros past the end
  uint32_t lookAhead;  // the bits after the window, first in bit 31
  bool overrun;        // a skip went past the last real bit
};

void BitReaderInit(TrnBitReader* reader, const void* bytes, size_t length);
// BitReaderSkip where the look-ahead cannot give the bits.
void BitReaderSkipRefill(TrnBitReader* reader, unsigned bitCount);
// Drops bitCount bits (0..31; 32 or more is fatal). Bits past the end read as 0.
inline void BitReaderSkip(TrnBitReader* reader, unsigned bitCount) {
  if (bitCount - 1 < 31 && bitCount <= reader->look && bitCount <= reader->valid) {
    // Every bit is real and the look-ahead refills the window.
    reader->window = (reader->window << bitCount) | (reader->lookAhead >> (32 - bitCount));
    reader->lookAhead <<= bitCount;
    reader->look -= bitCount;
    return;
  }
  BitReaderSkipRefill(reader, bitCount);
}
// The next bitCount bits (1..31) without dropping them.
inline uint32_t BitReaderPeek(const TrnBitReader* reader, unsigned bitCount) {
  return reader->window >> (32 - bitCount);
}
// Peek then skip; a read of 0 bits is fatal.
inline uint32_t BitReaderRead(TrnBitReader* reader, unsigned bitCount) {
  ASSERT(bitCount);
  const uint32_t value = BitReaderPeek(reader, bitCount);
  BitReaderSkip(reader, bitCount);
  return value;
}
inline bool BitReaderHasBits(const TrnBitReader* reader) { return reader->valid != 0; }
// Skips to the next byte boundary of the stream.
void BitReaderAlign(TrnBitReader* reader);
// Whole bytes consumed since the start, never more than the range.
size_t BitReaderBytesConsumed(const TrnBitReader* reader);

// The byte at *cursor, advancing it, or null when none is left.
inline const uint8_t* ByteReaderTake(const uint8_t** cursor, const uint8_t* end) {
  if (*cursor >= end) return nullptr;
  return (*cursor)++;
}

struct TrnBitWriter {
  uint8_t* start;
  uint8_t* cursor;
  uint8_t* limit;        // one past the last byte that may be written
  uint32_t free;         // low accumulator bits not yet filled; 32 when empty
  uint32_t accumulator;  // filled from bit 31 down
};

void BitWriterInit(TrnBitWriter* writer, void* bytes, size_t limit);
// Appends the bitCount (0..31) low bits of value, which must have no other bit
// set. Bits that pass the limit are dropped: once it is reached the writer is
// full and takes nothing more.
void BitWriterPut(TrnBitWriter* writer, unsigned bitCount, uint32_t value);
// Writes the bits still held, the last byte padded with zeros.
void BitWriterFlush(TrnBitWriter* writer);

// The code table as it travels: per length 1..maxLen the count of codes, then
// the symbols in code order (by length, then as listed).
struct HuffTable {
  uint32_t symbolCount;  // possible symbols (1024 for heights)
  uint32_t total;        // symbols with a code
  uint32_t maxLen;       // longest code length (18 for heights)
  uint32_t* counts;      // maxLen + 1 entries, counts[0] = 0
  uint16_t* symbols;     // total entries
};

void HuffTableInit(HuffTable* table, uint32_t symbolCount, uint32_t maxLen);
// Reads a table: a widthBits-bit field W, maxLen counts of W + 1 bits, then the
// symbols. False for a count width of 32 or more, counts adding up to more
// than symbolCount, or a stream that ends before the symbols.
bool HuffTableRead(HuffTable* table, TrnBitReader* reader, unsigned widthBits);
void HuffTableFree(HuffTable* table);

struct HuffByteEntry {
  uint16_t symbol;
  uint8_t length;  // 0: no code of 8 bits or fewer is a prefix of the byte
};

struct HuffDecoder {
  const HuffTable* table;
  HuffByteEntry firstByte[256];
  uint32_t maxLen;
  uint32_t* firstIndex;  // per length: index in symbols of its first symbol
  uint32_t* firstCode;   // per length: the code of that symbol
  int64_t* lastCode;     // per length: the code of its last symbol, -1 for none
};

// Assigns the canonical codes by position. False (nothing to free) when a
// length's codes do not fit in its bits, as an over-subscribed table's do.
bool HuffDecoderBuild(HuffDecoder* decoder, const HuffTable* table);
// The next symbol; symbol 0 when no length matches.
inline uint32_t HuffDecode(const HuffDecoder* decoder, TrnBitReader* reader) {
  uint32_t v = BitReaderPeek(reader, 8);
  const HuffByteEntry& e = decoder->firstByte[v];
  if (e.length) {
    BitReaderSkip(reader, e.length);
    return e.symbol;
  }
  BitReaderSkip(reader, 8);
  for (uint32_t l = 9; l <= decoder->maxLen; ++l) {
    v = 2 * v + BitReaderRead(reader, 1);
    // Canonical codes: v is at least the first code of its length here.
    if (decoder->lastCode[l] != -1 && int64_t(v) <= decoder->lastCode[l])
      return decoder->table->symbols[decoder->firstIndex[l] + v - decoder->firstCode[l]];
  }
  return 0;
}
void HuffDecoderFree(HuffDecoder* decoder);
