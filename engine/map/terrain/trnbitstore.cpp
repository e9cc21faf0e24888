// The terrain's MSB-first bit reader and writer and its canonical Huffman code.
#include "engine/map/terrain/trnbitstore.h"

#include <algorithm>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/math.h"

namespace {

// Up to four bytes from bit 31 down (big-endian: the streams are MSB-first).
uint32_t LoadHigh(const uint8_t* p, size_t count) {
  // Missing bytes leave zero bits at the low end, which is why the reader yields zeros past its
  // data: the single byte 0xA8 loads as 0xA8000000. The count must be at most 4.
  uint32_t w = 0;
  for (size_t i = 0; i < count; ++i) w |= uint32_t(p[i]) << (24 - 8 * i);
  return w;
}

}  // namespace

// The reader only points into the bytes, so they must outlive it. The look-ahead starts empty, so
// the first non-zero skip goes through BitReaderSkipRefill, which loads it.
void BitReaderInit(TrnBitReader* reader, const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  reader->start = reader->cursor = p;
  reader->end = p + length;
  reader->look = 0;
  reader->lookAhead = 0;
  reader->overrun = false;
  const size_t first = std::min<size_t>(length, 4);
  reader->window = first ? LoadHigh(p, first) : 0;
  reader->valid = uint32_t(8 * first);
  reader->cursor = p + first;
}

// Shifts the window, tops it up from the look-ahead, then from up to four new bytes. While bytes
// or look-ahead bits remain, valid is 32, and unused bits of both words are zero, so new bits can
// simply be ORed in.
void BitReaderSkipRefill(TrnBitReader* reader, unsigned n) {
  ASSERTMSG(n < 32, "bitCount < 8 * sizeof(dword)");
  const size_t left = size_t(reader->end - reader->cursor);
  // Tested before valid and look change. The flag stays set until BitReaderInit, so one test after
  // many reads is enough.
  if (n > reader->valid && uint64_t(n) > uint64_t(reader->valid) + reader->look + 8 * uint64_t(left))
    reader->overrun = true;
  // For n = 0 the shift by 32 would be undefined.
  if (n > 0) {
    reader->window = (reader->window << n) | (reader->lookAhead >> (32 - n));
    reader->valid -= std::min(n, reader->valid);
  }
  if (n <= reader->look) {
    reader->valid += n;
    reader->lookAhead = n < 32 ? reader->lookAhead << n : 0;
    reader->look -= n;
    return;
  }
  if (left >= 4) {
    const uint32_t w = LoadHigh(reader->cursor, 4);
    // With look = 8 and n = 20 the old look-ahead left the window's low 12 bits empty: w >> 20
    // fills them, w << 12 is the new look-ahead and look becomes 20.
    reader->window |= w >> (reader->look - n + 32);
    reader->valid += n;
    reader->lookAhead = w << (n - reader->look);
    reader->look = reader->look - n + 32;
    reader->cursor += 4;
    return;
  }
  if (left > 0) {
    const uint32_t w = LoadHigh(reader->cursor, left);
    reader->cursor = reader->end;
    reader->window |= w >> (reader->look - n + 32);
    const uint32_t arriving = reader->look + uint32_t(8 * left);
    if (arriving >= n) {
      reader->valid += n;
      reader->lookAhead = w << (n - reader->look);
      reader->look = arriving - n;
    } else {
      // Fewer real bits than the skip needs: the rest of the window is zeros.
      reader->valid += arriving;
      reader->look = 0;
      reader->lookAhead = 0;
    }
    return;
  }
  // No bytes are left and the shift above has already moved the whole look-ahead into the window,
  // so only the counts follow.
  reader->valid += reader->look;
  reader->look = 0;
  reader->lookAhead = 0;
}

// Bytes are loaded whole, so the held bits modulo 8 are those left in the current byte: with 28
// held, 4 are dropped.
void BitReaderAlign(TrnBitReader* reader) {
  BitReaderSkip(reader, (reader->valid + reader->look) % 8);
}

size_t BitReaderBytesConsumed(const TrnBitReader* reader) {
  // A partly read byte counts as consumed: 32 bits loaded and 27 held make 5 bits, hence 1 byte.
  const uint64_t loaded = uint64_t(reader->cursor - reader->start) * 8;
  const uint64_t held = uint64_t(reader->valid) + reader->look;
  const uint64_t bytes = loaded >= held ? (loaded - held + 7) / 8 : 0;
  return size_t(std::min<uint64_t>(bytes, uint64_t(reader->end - reader->start)));
}

void BitWriterInit(TrnBitWriter* writer, void* bytes, size_t limit) {
  writer->start = writer->cursor = static_cast<uint8_t*>(bytes);
  writer->limit = writer->start + limit;
  writer->free = 32;
  writer->accumulator = 0;
}

// A full word goes out only when a later put does not fit, so BitWriterFlush must follow the last
// put.
void BitWriterPut(TrnBitWriter* writer, unsigned n, uint32_t value) {
  ASSERTMSG(n < 32, "bitCount < 8 * sizeof(dword)");
  ASSERTMSG(!(value & ~((1u << n) - 1)), "!(value & ~((1 << bitCount) - 1))");
  if (n == 0 || writer->cursor >= writer->limit) return;  // nothing, or full
  if (writer->free >= n) {
    writer->free -= n;
    writer->accumulator |= value << writer->free;
    return;
  }
  // With free = 16 and n = 31, the top 16 bits of value complete the word and the low 15 open the
  // next one, leaving free = 17.
  writer->accumulator |= value >> (n - writer->free);
  const size_t room = size_t(writer->limit - writer->cursor);
  const unsigned bytes = unsigned(std::min<size_t>(4, room));
  for (unsigned i = 0; i < bytes; ++i) *writer->cursor++ = uint8_t(writer->accumulator >> (24 - 8 * i));
  if (bytes < 4 || writer->cursor >= writer->limit) {
    // The limit is reached: the writer is full and drops the rest.
    writer->free = 32;
    writer->accumulator = 0;
    return;
  }
  writer->free = writer->free + 32 - n;  // 1..31
  writer->accumulator = value << writer->free;
}

void BitWriterFlush(TrnBitWriter* writer) {
  // The last byte can take free past 32 (30 becomes 38), hence the reset after the loop.
  while (writer->free < 32 && writer->cursor < writer->limit) {
    *writer->cursor++ = uint8_t(writer->accumulator >> 24);
    writer->accumulator <<= 8;
    writer->free += 8;
  }
  writer->free = 32;
  writer->accumulator = 0;
}

// Overwrites the pointers without freeing them, so it is for a new table or one already given to
// HuffTableFree.
void HuffTableInit(HuffTable* table, uint32_t symbolCount, uint32_t maxLen) {
  table->symbolCount = symbolCount;
  table->total = 0;
  table->maxLen = maxLen;
  table->counts = static_cast<uint32_t*>(ALLOCZERO((maxLen + 1) * sizeof(uint32_t)));
  table->symbols = nullptr;
}

bool HuffTableRead(HuffTable* table, TrnBitReader* reader, unsigned widthBits) {
  FREE(table->symbols);
  table->symbols = nullptr;
  table->total = 0;
  const uint32_t width = BitReaderRead(reader, widthBits) + 1;
  if (width >= 32) return false;
  uint64_t total = 0;
  for (uint32_t l = 1; l <= table->maxLen; ++l) {
    table->counts[l] = BitReaderRead(reader, width);
    total += table->counts[l];
  }
  // The 64-bit total keeps large counts from wrapping to a small sum. A refused table has no
  // symbols but still owns its counts, so HuffTableFree is still due.
  if (!BitReaderHasBits(reader) || total > table->symbolCount) return false;
  table->total = uint32_t(total);
  // For 1024 symbols the highest set bit of 1023 is bit 9, so each symbol takes 10 bits.
  const unsigned symbolBits = MathHighBitPos(table->symbolCount - 1) + 1;
  table->symbols = static_cast<uint16_t*>(ALLOC(std::max<size_t>(total, 1) * sizeof(uint16_t)));
  for (uint32_t i = 0; i < table->total; ++i)
    table->symbols[i] = uint16_t(BitReaderRead(reader, symbolBits));
  return true;
}

void HuffTableFree(HuffTable* table) {
  FREE(table->counts);
  FREE(table->symbols);
  table->counts = nullptr;
  table->symbols = nullptr;
  table->total = 0;
}

bool HuffDecoderBuild(HuffDecoder* decoder, const HuffTable* table) {
  const uint32_t maxLen = table->maxLen;
  // Only the pointer is kept: HuffDecode reads symbols through it for codes longer than 8 bits, so
  // the table must stay unchanged while the decoder is in use.
  decoder->table = table;
  decoder->maxLen = maxLen;
  decoder->firstIndex = static_cast<uint32_t*>(ALLOCZERO((maxLen + 1) * sizeof(uint32_t)));
  decoder->firstCode = static_cast<uint32_t*>(ALLOCZERO((maxLen + 1) * sizeof(uint32_t)));
  decoder->lastCode = static_cast<int64_t*>(ALLOC((maxLen + 1) * sizeof(int64_t)));
  for (HuffByteEntry& e : decoder->firstByte) e = {0, 0};
  decoder->lastCode[0] = -1;
  // Canonical codes by position: each length continues from the last code of
  // the one before, doubled.
  uint64_t code = 0;
  uint32_t index = 0;
  for (uint32_t l = 1; l <= maxLen; ++l) {
    const uint32_t count = table->counts[l];
    decoder->firstIndex[l] = index;
    decoder->firstCode[l] = uint32_t(code);
    decoder->lastCode[l] = -1;
    if (count) {
      const uint64_t last = code + count - 1;
      // Three codes of length 1 would be 0, 1 and 2, and 2 >> 1 is not zero, so the table is
      // refused.
      if (l >= 32 || last >> l) {
        HuffDecoderFree(decoder);
        return false;
      }
      decoder->lastCode[l] = int64_t(last);
      if (l <= 8) {
        for (uint32_t k = 0; k < count; ++k) {
          const uint32_t c = uint32_t(code) + k;
          const uint32_t shift = 8 - l;
          // A short code owns every byte that starts with it: code 10 of length 2 fills entries
          // 128 to 191.
          for (uint32_t e = c << shift; e < (c + 1) << shift; ++e)
            decoder->firstByte[e] = {table->symbols[index + k], uint8_t(l)};
        }
      }
      // After codes 0, 1 and 2 of length 2, code is 3 and doubles to 6, so length 3 starts at 110.
      code += count;
      index += count;
    }
    code *= 2;
  }
  return true;
}

void HuffDecoderFree(HuffDecoder* decoder) {
  FREE(decoder->firstIndex);
  FREE(decoder->firstCode);
  FREE(decoder->lastCode);
  decoder->firstIndex = decoder->firstCode = nullptr;
  decoder->lastCode = nullptr;
}
