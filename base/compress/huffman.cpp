#include "base/compress/huffman.h"

#include <algorithm>
#include <cstring>

namespace {

// The largest alphabet a table may have (the dictionary coder's is 314).
constexpr unsigned kMaxAlphabet = 512;

// ---------------------------------------------------------------------------
// The fixed code of the length records

constexpr unsigned kRecordMaxBits = 16;
constexpr unsigned kRecordFastBits = 10;
constexpr uint8_t kRecordCounts[kRecordMaxBits + 1] = {0,  0,  0,  3, 4, 4, 8, 7,  6,
                                                       10, 16, 13, 7, 6, 4, 8, 160};
// The record values in code order: the first value gets the first code.
constexpr uint8_t kRecordOrder[256] = {
    0x08, 0x09, 0x0A, 0x00, 0x07, 0x0B, 0x0C, 0x06, 0x29, 0x2A, 0xE0, 0x04, 0x05, 0x20, 0x28, 0x2B,
    0x2C, 0x40, 0x4A, 0x03, 0x0D, 0x25, 0x26, 0x27, 0x48, 0x49, 0x24, 0x47, 0x4B, 0x4C, 0x69, 0x6A,
    0x23, 0x46, 0x60, 0x63, 0x67, 0x68, 0x88, 0x89, 0xA0, 0xE8, 0x01, 0x02, 0x2D, 0x43, 0x44, 0x45,
    0x65, 0x66, 0x80, 0x87, 0x8A, 0xA8, 0xA9, 0xC0, 0xC9, 0xE9, 0x0E, 0x4D, 0x64, 0x6B, 0x6C, 0x84,
    0x85, 0x8B, 0xA4, 0xA5, 0xAA, 0xC8, 0xE5, 0x83, 0x86, 0xA6, 0xA7, 0xC7, 0xCA, 0xE7, 0x22, 0x2E,
    0x8C, 0xC4, 0xE4, 0xE6, 0x4E, 0x6D, 0xC6, 0xEC, 0x0F, 0x10, 0x11, 0x8D, 0xAB, 0xAC, 0xCC, 0xEA,
    0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x21, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x41, 0x42, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C,
    0x5D, 0x5E, 0x5F, 0x61, 0x62, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78,
    0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x81, 0x82, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA1, 0xA2, 0xA3, 0xAD, 0xAE,
    0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE,
    0xBF, 0xC1, 0xC2, 0xC3, 0xC5, 0xCB, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE1, 0xE2, 0xE3, 0xEB, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

struct RecordCode {
  CmpHuffCode byValue[256];
  // Lookup of the next 10 bits: value | bits << 8, or 0xFFFF for longer codes.
  uint16_t fast[1u << kRecordFastBits];
  uint32_t firstCode[kRecordMaxBits + 1];  // largest code of each length
  uint32_t lastCode[kRecordMaxBits + 1];   // smallest code of each length
  uint16_t orderIndex[kRecordMaxBits + 1];
};

constexpr RecordCode MakeRecordCode() {
  RecordCode r{};
  for (uint16_t& f : r.fast) f = 0xFFFF;
  int64_t e = 0;
  unsigned index = 0;
  for (unsigned bits = 1; bits <= kRecordMaxBits; ++bits) {
    e = 2 * e + 1;
    r.firstCode[bits] = uint32_t(e);
    r.orderIndex[bits] = uint16_t(index);
    for (unsigned j = 0; j < kRecordCounts[bits]; ++j, ++index) {
      uint32_t code = uint32_t(e - j);
      unsigned value = kRecordOrder[index];
      r.byValue[value] = {code, bits};
      if (bits <= kRecordFastBits) {
        unsigned span = 1u << (kRecordFastBits - bits);
        for (unsigned k = 0; k < span; ++k)
          r.fast[(code << (kRecordFastBits - bits)) + k] = uint16_t(value | (bits << 8));
      }
    }
    e -= kRecordCounts[bits];
    r.lastCode[bits] = uint32_t(e + 1);
  }
  return r;
}

constexpr RecordCode kRecord = MakeRecordCode();
// The fixed code fills its code space exactly, so every 16 bits decode.
static_assert(kRecord.lastCode[kRecordMaxBits] == 0);

// ---------------------------------------------------------------------------
// Building a decoder

void FillRange(uint32_t* fast, uint32_t first, uint32_t count, uint32_t entry) {
  uint32_t* p = fast + first;
  const uint64_t pair = entry | (uint64_t(entry) << 32);
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    std::memcpy(p + i, &pair, 8);
    std::memcpy(p + i + 2, &pair, 8);
  }
  for (; i < count; ++i) p[i] = entry;
}

void EmptyTable(const CmpHuffTableRef& t, uint32_t symbol0) {
  *t.fastBits = 8;
  FillRange(t.fast, 0, 1u << 8, symbol0);
  *t.longCount = 0;
}

}  // namespace

namespace {

// The record value at the top of a window, and the bits its code takes.
inline uint32_t RecordFromWindow(uint64_t window, unsigned* bits) {
  const uint32_t f = kRecord.fast[window >> (64 - kRecordFastBits)];
  if (f != 0xFFFF) {
    *bits = f >> 8;
    return f & 0xFF;
  }
  const uint32_t w = uint32_t(window >> 32);
  for (unsigned length = kRecordFastBits + 1; length < kRecordMaxBits; ++length) {
    const uint32_t code = w >> (32 - length);
    if (code >= kRecord.lastCode[length]) {
      *bits = length;
      return kRecordOrder[kRecord.orderIndex[length] + (kRecord.firstCode[length] - code)];
    }
  }
  // The code is complete: whatever is left is a 16-bit code.
  *bits = kRecordMaxBits;
  return kRecordOrder[kRecord.orderIndex[kRecordMaxBits] +
                      (kRecord.firstCode[kRecordMaxBits] - (w >> 16))];
}

}  // namespace

uint32_t CmpHuffReadLengthRecord(CmpBitReader& reader) {
  unsigned bits;
  const uint32_t value = RecordFromWindow(reader.Peek(), &bits);
  reader.Skip(bits);
  return value;
}

CmpHuffCode CmpHuffLengthRecordCode(unsigned value) {
  ASSERT(value < 256);
  return kRecord.byValue[value];
}

void CmpHuffReadTable(CmpBitReader& reader, const CmpHuffTableRef& t, const uint32_t* symbolEntries,
                      unsigned alphabetSize) {
  ASSERT(alphabetSize >= 1 && alphabetSize <= kMaxAlphabet && alphabetSize <= t.sortedCapacity);
  ASSERT(t.maxFastBits >= 8 && t.maxFastBits <= 16);
  const uint32_t symbol0 = symbolEntries[0];  // what an empty table decodes to

  // 1. The length records, from symbol S-1 down. Symbols inside the alphabet
  //    keep their length; those above it only count, as every one of them is
  //    corrupt data when decoded.
  const unsigned S = reader.Read(16);
  uint32_t inCount[CMP_HUFF_MAX_BITS + 1] = {};
  uint32_t outCount[CMP_HUFF_MAX_BITS + 1] = {};
  // The runs of alphabet symbols that receive a length, from the top down.
  struct Run {
    uint16_t low, high;
    uint8_t bits;
  };
  Run runs[kMaxAlphabet];
  unsigned runCount = 0;
  unsigned added = 0;
  // The records straight from the data, with the position in a local.
  const uint8_t* const data = reader.Data();
  const uint64_t words = reader.Words();
  uint64_t bit = reader.Position();
  struct SyncPosition {
    CmpBitReader& reader;
    const uint64_t& bit;
    ~SyncPosition() { reader.SetPosition(bit); }
  } sync{reader, bit};
  uint64_t window = 0;
  unsigned windowBits = 0;  // a record takes at most 16 bits: up to 4 per look
  for (int64_t c = int64_t(S) - 1; c >= 0;) {
    if (windowBits < kRecordMaxBits) {
      window = CmpPeek(data, words, bit);
      windowBits = 64;
    }
    unsigned recordBits;
    const uint32_t v = RecordFromWindow(window, &recordBits);
    window <<= recordBits;
    windowBits -= recordBits;
    bit += recordBits;
    unsigned bits = v & 31;
    int64_t run = (v >> 5) + 1;
    if (run - 1 > c) return EmptyTable(t, symbol0);
    if (bits > 0 || S < 2) {
      const int64_t low = c - run + 1;
      const int64_t highIn = std::min<int64_t>(c, int64_t(alphabetSize) - 1);
      if (highIn >= low) {
        runs[runCount++] = {uint16_t(low), uint16_t(highIn), uint8_t(bits)};
        inCount[bits] += uint32_t(highIn - low + 1);
      }
      if (c >= alphabetSize)
        outCount[bits] += uint32_t(c - std::max<int64_t>(low, alphabetSize) + 1);
      added += unsigned(run);
    }
    c -= run;
  }
  // 2. A table that gives no symbol a code gives the highest one the empty code.
  if (S >= 1 && !added) {
    if (S - 1 < alphabetSize) {
      runs[runCount++] = {uint16_t(S - 1), uint16_t(S - 1), 0};
      inCount[0] = 1;
    } else {
      outCount[0] = 1;
    }
  }

  // 3. Check the code space and order the alphabet's symbols by length, then
  //    symbol (the runs come from the top down, so each length fills up from
  //    its end).
  int64_t e = 0;
  unsigned codes = 0, longest = 0;
  for (unsigned bits = 0; bits <= CMP_HUFF_MAX_BITS; ++bits) {
    if (bits) e = e < 0 ? -1 : 2 * e + 1;
    uint32_t count = inCount[bits] + outCount[bits];
    if (count && int64_t(count) > e + 1) return EmptyTable(t, symbol0);
    if (count) longest = bits;
    e -= count;
    codes += count;
  }
  if (!codes) return EmptyTable(t, symbol0);
  // The lookup table is only as wide as the longest code needs (at least 8
  // bits): small blocks with short codes fill small tables.
  const unsigned fastBits = std::min(t.maxFastBits, std::max(longest, 8u));
  *t.fastBits = fastBits;

  uint16_t order[kMaxAlphabet];
  unsigned start[CMP_HUFF_MAX_BITS + 2];
  start[0] = 0;
  for (unsigned bits = 0; bits <= CMP_HUFF_MAX_BITS; ++bits)
    start[bits + 1] = start[bits] + inCount[bits];
  {
    unsigned end[CMP_HUFF_MAX_BITS + 1];
    std::copy(start + 1, start + CMP_HUFF_MAX_BITS + 2, end);
    for (unsigned r = 0; r < runCount; ++r) {
      const Run& run = runs[r];
      for (int s = run.high; s >= run.low; --s) order[--end[run.bits]] = uint16_t(s);
    }
  }

  // 4, 5. Hand out the codes. The codes fill the code space from the top down
  //    without gaps, so the table's entries below the last code are the only
  //    ones left uncovered.
  *t.longCount = 0;
  unsigned sortedCount = 0;
  uint32_t bottom = 0;  // smallest code, left-justified to 32 bits
  unsigned bottomBits = 0;
  e = 0;
  for (unsigned bits = 0; bits <= CMP_HUFF_MAX_BITS; ++bits) {
    if (bits) e = 2 * e + 1;
    const uint32_t nIn = inCount[bits];
    const uint32_t nOut = outCount[bits];
    if (!nIn && !nOut) continue;
    const uint32_t first = uint32_t(e);                  // code of the first symbol
    const uint32_t last = uint32_t(e - nIn - nOut + 1);  // code of the last one
    if (bits <= fastBits) {
      const unsigned shift = fastBits - bits;
      for (uint32_t j = 0; j < nIn; ++j) {
        uint32_t entry = symbolEntries[order[start[bits] + j]] | bits;
        FillRange(t.fast, (first - j) << shift, 1u << shift, entry);
      }
      if (nOut) FillRange(t.fast, last << shift, nOut << shift, CMP_ENTRY_CORRUPT);
    } else {
      CmpHuffLong& l = t.longs[(*t.longCount)++];
      l.smallest = last << (32 - bits);
      l.firstCode = first;
      l.sortedIndex = uint16_t(sortedCount);
      l.inCount = uint16_t(nIn);
      l.bits = bits;
      for (uint32_t j = 0; j < nIn; ++j) t.sorted[sortedCount++] = order[start[bits] + j];
      const unsigned shift = bits - fastBits;
      const uint32_t firstPrefix = last >> shift, lastPrefix = first >> shift;
      FillRange(t.fast, firstPrefix, lastPrefix - firstPrefix + 1, CmpEntry(CMP_KIND_LONG, 0, 0));
    }
    bottom = bits ? last << (32 - bits) : 0;
    bottomBits = bits;
    e -= nIn + nOut;
  }

  // 6. Below the last code: bits whose first 8 bits begin a code longer than 8
  //    bits match nothing and are corrupt; the rest decode as symbol 0 without
  //    consuming bits.
  const uint32_t lowPrefix = bottom >> (32 - fastBits);
  const uint32_t shared8 = bottomBits > 8 ? (bottom >> 24) << (fastBits - 8) : lowPrefix;
  const uint32_t split = std::min(shared8, lowPrefix);
  FillRange(t.fast, 0, split, symbol0);
  FillRange(t.fast, split, lowPrefix - split, CMP_ENTRY_CORRUPT);
}

uint32_t CmpHuffDecodeLong(const CmpHuffLong* longs, unsigned longCount, const uint16_t* sorted,
                           const uint32_t* symbolEntries, uint32_t window) {
  for (unsigned i = 0; i < longCount; ++i) {
    const CmpHuffLong& l = longs[i];
    if (window >= l.smallest) {
      uint32_t index = l.firstCode - (window >> (32 - l.bits));
      if (index < l.inCount) return symbolEntries[sorted[l.sortedIndex + index]] | l.bits;
      return CMP_ENTRY_CORRUPT;
    }
  }
  return CMP_ENTRY_CORRUPT;
}

// ---------------------------------------------------------------------------
// Encoding

namespace {

constexpr unsigned kMaxTreeDepth = 48;

// Code lengths for symbols sorted by decreasing frequency (at least two):
// counts[d] receives the number of leaves at depth d of a Huffman tree.
void TreeDepthCounts(const uint16_t* order, unsigned n, const uint32_t* freq, unsigned* counts) {
  uint64_t leafWeight[kMaxAlphabet];
  uint64_t nodeWeight[kMaxAlphabet];
  uint16_t leafParent[kMaxAlphabet];
  uint16_t nodeParent[kMaxAlphabet];
  uint16_t nodeDepth[kMaxAlphabet];
  for (unsigned i = 0; i < n; ++i) leafWeight[i] = freq[order[n - 1 - i]];  // ascending
  // Two queues: leaves in weight order and internal nodes in order of creation
  // (which is also weight order). A leaf wins a tie.
  unsigned leaf = 0, node = 0;
  for (unsigned made = 0; made < n - 1; ++made) {
    uint64_t weight = 0;
    for (int k = 0; k < 2; ++k) {
      if (leaf < n && (node >= made || leafWeight[leaf] <= nodeWeight[node])) {
        weight += leafWeight[leaf];
        leafParent[leaf++] = uint16_t(made);
      } else {
        weight += nodeWeight[node];
        nodeParent[node++] = uint16_t(made);
      }
    }
    nodeWeight[made] = weight;
  }
  const unsigned root = n - 2;
  nodeDepth[root] = 0;
  for (unsigned i = root; i-- > 0;) nodeDepth[i] = uint16_t(nodeDepth[nodeParent[i]] + 1);
  for (unsigned i = 0; i < n; ++i) {
    unsigned depth = nodeDepth[leafParent[i]] + 1u;
    ASSERTMSG(depth < kMaxTreeDepth, "bitCount < MAX_POSSIBLE_BITS");
    ++counts[depth];
  }
}

// Moves leaves deeper than 31 up, keeping the code space exactly filled: two
// leaves at depth d become one at d - 1, and the deepest shallower leaf splits
// to make room for the other.
void LimitDepths(unsigned* counts) {
  for (unsigned d = kMaxTreeDepth; d > CMP_HUFF_MAX_BITS; --d) {
    while (counts[d]) {
      counts[d] -= 2;
      counts[d - 1] += 1;
      unsigned j = d - 2;
      while (j > 0 && !counts[j]) --j;
      ASSERT(j > 0);
      counts[j] -= 1;
      counts[j + 1] += 2;
    }
  }
  ASSERTMSG(!counts[0], "!groupCount[0]");
}

}  // namespace

void CmpHuffWriteLengths(CmpBitWriter& writer, const uint8_t* lengths, unsigned symbolCount) {
  writer.Write(symbolCount, 16);
  for (int s = int(symbolCount) - 1; s >= 0;) {
    const unsigned bits = lengths[s];
    int run = 1;
    while (run < 8 && s - run >= 0 && lengths[s - run] == bits) ++run;
    ASSERTMSG(run - 1 <= 7, "count <= 7");
    ASSERTMSG(bits <= 0x1f, "bitCount <= 0x1f");
    const CmpHuffCode& rc = kRecord.byValue[bits + 32 * unsigned(run - 1)];
    writer.Put(rc.code, rc.bits);
    s -= run;
  }
}

void CmpHuffBuildAndWrite(CmpHuffCode* table, unsigned symbolCount, const uint32_t* freq,
                          CmpBitWriter* writer) {
  ASSERT(symbolCount <= kMaxAlphabet);
  unsigned S = symbolCount;
  while (S && !freq[S - 1]) --S;

  uint16_t order[kMaxAlphabet];
  unsigned used = 0;
  for (unsigned s = 0; s < S; ++s)
    if (freq[s]) order[used++] = uint16_t(s);
  std::sort(order, order + used, [freq](uint16_t a, uint16_t b) {
    return freq[a] != freq[b] ? freq[a] > freq[b] : a < b;
  });

  uint8_t lengths[kMaxAlphabet];
  std::fill(lengths, lengths + S, 0);
  unsigned lengthCount[CMP_HUFF_MAX_BITS + 1] = {};
  if (used >= 2) {
    unsigned counts[kMaxTreeDepth + 1] = {};
    TreeDepthCounts(order, used, freq, counts);
    LimitDepths(counts);
    // The most frequent symbols take the shortest codes.
    unsigned k = 0;
    for (unsigned bits = 1; bits <= CMP_HUFF_MAX_BITS; ++bits) {
      lengthCount[bits] = counts[bits];
      for (unsigned j = 0; j < counts[bits]; ++j) lengths[order[k++]] = uint8_t(bits);
    }
  }
  // With fewer than two symbols every length is 0: the reader gives the lone
  // symbol (the highest, S - 1) the empty code.

  if (writer) CmpHuffWriteLengths(*writer, lengths, S);

  // The codes by the code rule.
  uint32_t next[CMP_HUFF_MAX_BITS + 1] = {};
  int64_t e = 0;
  for (unsigned bits = 1; bits <= CMP_HUFF_MAX_BITS; ++bits) {
    e = 2 * e + 1;
    next[bits] = uint32_t(e);
    e -= lengthCount[bits];
  }
  for (unsigned s = 0; s < symbolCount; ++s) {
    const unsigned bits = s < S ? lengths[s] : 0;
    table[s] = bits ? CmpHuffCode{next[bits]--, bits} : CmpHuffCode{0, 0};
  }
}
