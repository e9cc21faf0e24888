// Canonical prefix codes of up to 31 bits for the dictionary coder's blocks.
//
// A code table travels in the stream as a 16-bit symbol count S followed by
// run-length records of code lengths, from symbol S-1 down to symbol 0, each
// record coded with a fixed code. Codes follow from the lengths by the code
// rule: lengths are taken in increasing order with a counter e (0 at length 0,
// e = 2e + 1 on each step to the next length); the symbols of one length, in
// increasing order, receive e, e - 1, ... (the bitwise complement, within each
// length, of the usual canonical assignment).
#pragma once

#include <cstdint>

#include "base/compress/bitio.h"

constexpr unsigned CMP_HUFF_MAX_BITS = 31;

// ---------------------------------------------------------------------------
// Decoding

// A decoder resolves the next bits of the stream to a 32-bit entry:
//   bits 0-7    code length (bits to consume for the code itself)
//   bits 8-23   value: a literal byte, a copy's length base, a distance base or
//               a symbol number, as the table's user chose for each symbol
//   bits 24-28  number of extra bits that follow the code
//   bits 29-31  kind
enum : uint32_t {
  CMP_KIND_PLAIN = 0,    // a literal byte, a distance or an offset code
  CMP_KIND_WINDOW = 1,   // a copy from the window
  CMP_KIND_OLD = 2,      // a copy from the old data
  CMP_KIND_LONG = 3,     // (lookup table only) the code is longer than the table
  CMP_KIND_CORRUPT = 4,  // a symbol outside the alphabet, or bits matching no code
};
constexpr uint32_t CmpEntry(uint32_t kind, uint32_t extraBits, uint32_t value) {
  return (kind << 29) | (extraBits << 24) | (value << 8);
}
constexpr uint32_t CmpEntryKind(uint32_t entry) { return entry >> 29; }
constexpr uint32_t CmpEntryBits(uint32_t entry) { return entry & 0xFF; }
constexpr uint32_t CmpEntryValue(uint32_t entry) { return (entry >> 8) & 0xFFFF; }
constexpr uint32_t CmpEntryExtra(uint32_t entry) { return (entry >> 24) & 0x1F; }
constexpr uint32_t CMP_ENTRY_CORRUPT = CmpEntry(CMP_KIND_CORRUPT, 0, 0);

// The codes of one length that do not fit the lookup table.
struct CmpHuffLong {
  uint32_t smallest;     // smallest code of this length, left-justified to 32 bits
  uint32_t firstCode;    // the largest code of this length (its first symbol's)
  uint16_t sortedIndex;  // where this length's alphabet symbols start in `sorted`
  uint16_t inCount;      // symbols of this length inside the alphabet
  uint32_t bits;
};

// The parts of a decoder that the table reader fills.
struct CmpHuffTableRef {
  uint32_t* fast;        // room for 1 << maxFastBits entries
  unsigned maxFastBits;  // 8..16
  unsigned* fastBits;    // receives the width used: the longest code, within 8..maxFastBits
  CmpHuffLong* longs;    // up to 32, in increasing length
  unsigned* longCount;
  uint16_t* sorted;  // alphabet symbols of long codes, by length then symbol
  unsigned sortedCapacity;
};

// Reads one table and builds the decoder. symbolEntries gives the entry (with a
// code length of 0) that each symbol of the alphabet decodes to; symbols at or
// above alphabetSize decode to CMP_ENTRY_CORRUPT. An invalid table (a run below
// symbol 0, or lengths that oversubscribe the code space) is emptied: every
// lookup then gives symbol 0 with no bits consumed.
void CmpHuffReadTable(CmpBitReader& reader, const CmpHuffTableRef& table,
                      const uint32_t* symbolEntries, unsigned alphabetSize);

// Resolves a window whose lookup entry was CMP_KIND_LONG: the first long length
// whose smallest code is at most the window. Bits below every code are corrupt.
uint32_t CmpHuffDecodeLong(const CmpHuffLong* longs, unsigned longCount, const uint16_t* sorted,
                           const uint32_t* symbolEntries, uint32_t window);

template <unsigned FAST_BITS, unsigned ALPHABET>
struct CmpHuffDecoder {
  uint32_t fast[1u << FAST_BITS];
  unsigned fastBits;  // this table's lookup width: short codes make a small table
  CmpHuffLong longs[32];
  unsigned longCount;
  const uint32_t* entries;
  uint16_t sorted[ALPHABET];

  void Read(CmpBitReader& reader, const uint32_t* symbolEntries, unsigned alphabetSize) {
    entries = symbolEntries;
    CmpHuffReadTable(reader, {fast, FAST_BITS, &fastBits, longs, &longCount, sorted, ALPHABET},
                     symbolEntries, alphabetSize);
  }

  // The shift that takes the lookup index from a left-justified window.
  unsigned Shift() const { return 64 - fastBits; }

  // The entry for the stream's next bits (window left-justified).
  uint32_t Lookup(uint64_t window) const {
    uint32_t e = fast[window >> (64 - fastBits)];
    if (CmpEntryKind(e) == CMP_KIND_LONG)
      e = CmpHuffDecodeLong(longs, longCount, sorted, entries, uint32_t(window >> 32));
    return e;
  }
};

// Decodes one symbol's entry and consumes its code (nothing for corrupt data).
template <unsigned FAST_BITS, unsigned ALPHABET>
inline uint32_t CmpHuffDecode(const CmpHuffDecoder<FAST_BITS, ALPHABET>& table,
                              CmpBitReader& reader) {
  const uint32_t e = table.Lookup(reader.Peek());
  if (CmpEntryKind(e) != CMP_KIND_CORRUPT) reader.Skip(CmpEntryBits(e));
  return e;
}

// The fixed code of the length records: values 0..255, codes of 3 to 16 bits.
uint32_t CmpHuffReadLengthRecord(CmpBitReader& reader);

// ---------------------------------------------------------------------------
// Encoding

struct CmpHuffCode {
  uint32_t code;
  uint32_t bits;  // 0: no code, or the empty code of a lone symbol
};

// Chooses code lengths for the frequencies of symbols 0..symbolCount-1 (at most
// 31 bits), writes the table when a writer is given, and fills table with each
// symbol's code (symbols without a code get {0, 0}).
void CmpHuffBuildAndWrite(CmpHuffCode* table, unsigned symbolCount, const uint32_t* frequencies,
                          CmpBitWriter* writer);

// Writes a table for code lengths already chosen: S, then the length records
// from symbol S-1 down, each a run of at most 8 equal lengths.
void CmpHuffWriteLengths(CmpBitWriter& writer, const uint8_t* lengths, unsigned symbolCount);

inline void CmpHuffWriteSymbol(const CmpHuffCode* table, unsigned count, CmpBitWriter& writer,
                               unsigned symbol) {
  ASSERT(symbol < count);  // index < m_count
  writer.Put(table[symbol].code, table[symbol].bits);
}

// The fixed code of one length record value (for tests and the table writer).
CmpHuffCode CmpHuffLengthRecordCode(unsigned value);
