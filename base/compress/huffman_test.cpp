#include "base/compress/huffman.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/compress/testbits.h"

namespace {

constexpr unsigned kAlphabet = 64;

// A decoder whose entries carry the symbol number itself.
struct SymbolDecoder {
  CmpHuffDecoder<10, kAlphabet> table;
  uint32_t entries[kAlphabet];

  explicit SymbolDecoder(unsigned alphabet = kAlphabet) : m_alphabet(alphabet) {
    for (unsigned s = 0; s < kAlphabet; ++s) entries[s] = CmpEntry(CMP_KIND_PLAIN, 0, s);
  }
  void Read(CmpBitReader& reader) { table.Read(reader, entries, m_alphabet); }
  // The next symbol, or -1 for corrupt data.
  int Decode(CmpBitReader& reader) {
    const uint32_t e = CmpHuffDecode(table, reader);
    return CmpEntryKind(e) == CMP_KIND_CORRUPT ? -1 : int(CmpEntryValue(e));
  }

 private:
  unsigned m_alphabet;
};

std::string CodeString(const CmpHuffCode& c) {
  std::string s;
  for (unsigned i = c.bits; i-- > 0;) s += ((c.code >> i) & 1) ? '1' : '0';
  return s;
}

TEST(HuffRecordCode, FirstValuesAndEveryValue) {
  // The first codes of the fixed code, worked out by hand from the rule.
  EXPECT_EQ(TestRecordCode(0x08), "111");
  EXPECT_EQ(TestRecordCode(0x09), "110");
  EXPECT_EQ(TestRecordCode(0x0A), "101");
  EXPECT_EQ(TestRecordCode(0x00), "1001");
  EXPECT_EQ(TestRecordCode(0xE0), "01000");
  EXPECT_EQ(TestRecordCode(0xFF), "0000000000000000");
  // The coder agrees on every value, and reads each back.
  TestBits bits;
  for (unsigned v = 0; v < 256; ++v) {
    EXPECT_EQ(CodeString(CmpHuffLengthRecordCode(v)), TestRecordCode(v)) << v;
    bits.Put(TestRecordCode(v));
  }
  std::vector<uint8_t> bytes = bits.Bytes();
  CmpBitReader reader(bytes.data(), uint32_t(bytes.size()));
  for (unsigned v = 0; v < 256; ++v) EXPECT_EQ(CmpHuffReadLengthRecord(reader), v);
  EXPECT_EQ(reader.Position(), bits.Count());
}

// Reads a table written by hand and decodes a sequence of codes.
struct TableCase {
  const char* name;
  std::vector<int> lengths;  // as written, S = lengths.size()
  std::vector<int> symbols;  // expected decoded symbols of the given bit pattern
  std::string pattern;
};

TEST(HuffReadTable, HandWrittenTables) {
  const TableCase cases[] = {
      // Lengths {1, 2, 2} give the codes 1, 01, 00.
      {"code rule", {1, 2, 2}, {0, 1, 2, 2, 1, 0}, "1 01 00 00 01 1"},
      // S = 0: no symbol has a code; lookups give symbol 0 without bits.
      {"empty", {}, {0, 0}, "1111"},
      // Only symbol 5 (S = 6, every length 0): symbol 5 has the empty code.
      {"lone symbol", {0, 0, 0, 0, 0, 0}, {5, 5, 5}, "1010"},
      // S = 1 with a length of 0: symbol 0 has the empty code.
      {"S = 1", {0}, {0, 0}, "11"},
      // Codes past the lookup width (10 bits) take the long-code path.
      {"long codes",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 14},
       {14, 13, 12, 11, 10, 0, 9},
       "00000000000000 00000000000001 0000000000001 000000000001 00000000001 1 0000000001"},
  };
  for (const TableCase& c : cases) {
    TestBits bits;
    TestPutTable(bits, c.lengths);
    bits.Put(c.pattern);
    std::vector<uint8_t> bytes = bits.Bytes();
    CmpBitReader reader(bytes.data(), uint32_t(bytes.size()));
    SymbolDecoder d;
    d.Read(reader);
    for (int expected : c.symbols) EXPECT_EQ(d.Decode(reader), expected) << c.name;
  }
}

TEST(HuffReadTable, CodesMatchTheRule) {
  // Every code of a table with lengths from 1 to 20 reads back as its symbol.
  std::vector<int> lengths = {3,  3,  3,  4,  4,  5,  6,  7,  8,  9,  10,
                              11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 20};
  std::vector<std::string> codes = TestCodes(lengths);
  TestBits bits;
  TestPutTable(bits, lengths);
  for (size_t s = 0; s < lengths.size(); ++s) bits.Put(codes[s]);
  for (size_t s = lengths.size(); s-- > 0;) bits.Put(codes[s]);
  std::vector<uint8_t> bytes = bits.Bytes();
  CmpBitReader reader(bytes.data(), uint32_t(bytes.size()));
  SymbolDecoder d;
  d.Read(reader);
  for (size_t s = 0; s < lengths.size(); ++s) EXPECT_EQ(d.Decode(reader), int(s));
  for (size_t s = lengths.size(); s-- > 0;) EXPECT_EQ(d.Decode(reader), int(s));
  EXPECT_EQ(reader.Position(), bits.Count());
}

TEST(HuffReadTable, InvalidTablesAreEmptied) {
  struct Case {
    const char* name;
    std::function<void(TestBits&)> table;
  };
  const Case cases[] = {
      // S = 2 and a record of length 1 with a run of 3 reaches below symbol 0.
      {"run below symbol 0", [](TestBits& b) { b.Put(2, 16).Put(TestRecordCode(1 + 32 * 2)); }},
      // Three codes of 1 bit oversubscribe the code space.
      {"oversubscribed",
       [](TestBits& b) {
         TestPutTable(b, {1, 1, 1});
       }},
      // Lengths 1 and 2 and 2 and 3 overfill it by one code.
      {"oversubscribed by one",
       [](TestBits& b) {
         TestPutTable(b, {1, 2, 2, 3});
       }},
  };
  for (const Case& c : cases) {
    TestBits bits;
    c.table(bits);
    bits.Put("1111111111 0101010101");
    std::vector<uint8_t> bytes = bits.Bytes();
    CmpBitReader reader(bytes.data(), uint32_t(bytes.size()));
    SymbolDecoder d;
    d.Read(reader);
    uint64_t at = reader.Position();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.Decode(reader), 0) << c.name;
    EXPECT_EQ(reader.Position(), at) << c.name << ": no bits consumed";
  }
}

TEST(HuffReadTable, IncompleteCodes) {
  // One code of 9 bits, 111111111. Windows whose first 8 bits are 11111111 but
  // that fall below the code match nothing; other uncovered windows give
  // symbol 0 without consuming bits.
  std::vector<int> lengths = {0, 0, 0, 9};
  struct Case {
    const char* pattern;
    int symbol;
    unsigned bitsUsed;
  };
  const Case cases[] = {
      {"111111111", 3, 9},
      {"111111110", -1, 0},
      {"111111100", 0, 0},
      {"000000000", 0, 0},
  };
  for (const Case& c : cases) {
    TestBits bits;
    TestPutTable(bits, lengths);
    bits.Put(c.pattern);
    std::vector<uint8_t> bytes = bits.Bytes();
    CmpBitReader reader(bytes.data(), uint32_t(bytes.size()));
    SymbolDecoder d;
    d.Read(reader);
    uint64_t at = reader.Position();
    EXPECT_EQ(d.Decode(reader), c.symbol) << c.pattern;
    if (c.symbol >= 0) {
      EXPECT_EQ(reader.Position() - at, c.bitsUsed) << c.pattern;
    }
  }
}

TEST(HuffReadTable, SymbolsAboveTheAlphabetAreCorrupt) {
  // S = 40 against an alphabet of 20: symbols 20 and 39 have codes but decode
  // as corrupt data; symbol 3 decodes. Codes: 3 -> 1, 20 -> 01, 39 -> 00.
  std::vector<int> lengths(40, 0);
  lengths[3] = 1;
  lengths[20] = 2;
  lengths[39] = 2;
  for (const char* pattern : {"1", "01", "00"}) {
    TestBits bits;
    TestPutTable(bits, lengths);
    bits.Put(pattern);
    std::vector<uint8_t> bytes = bits.Bytes();
    CmpBitReader reader(bytes.data(), uint32_t(bytes.size()));
    SymbolDecoder d(20);
    d.Read(reader);
    EXPECT_EQ(d.Decode(reader), pattern == std::string("1") ? 3 : -1) << pattern;
  }
}

// Kraft sum of the codes in units of 2^-31: exactly 2^31 for a full code.
uint64_t KraftSum(const CmpHuffCode* table, unsigned n) {
  uint64_t sum = 0;
  for (unsigned s = 0; s < n; ++s)
    if (table[s].bits) sum += uint64_t(1) << (31 - table[s].bits);
  return sum;
}

TEST(HuffBuild, CodeRuleAndRareSymbolsGetLongerCodes) {
  uint32_t freq[3] = {2, 1, 1};
  CmpHuffCode table[3];
  CmpHuffBuildAndWrite(table, 3, freq, nullptr);
  EXPECT_EQ(CodeString(table[0]), "1");
  EXPECT_EQ(CodeString(table[1]), "01");
  EXPECT_EQ(CodeString(table[2]), "00");
}

TEST(HuffBuild, LoneSymbolAndEmptyTable) {
  uint32_t freq[8] = {0, 0, 0, 0, 0, 7, 0, 0};
  CmpHuffCode table[8];
  uint8_t out[16] = {};
  CmpBitWriter writer(out, sizeof(out));
  CmpHuffBuildAndWrite(table, 8, freq, &writer);
  for (const CmpHuffCode& c : table) EXPECT_EQ(c.bits, 0u);
  // S = 6, then one record: length 0, run 6.
  TestBits expected;
  expected.Put(6, 16).Put(TestRecordCode(0 + 32 * 5));
  uint32_t zero[4] = {};
  CmpHuffBuildAndWrite(table, 4, zero, &writer);
  expected.Put(0, 16);  // S = 0 alone
  writer.Flush();
  EXPECT_EQ(std::vector<uint8_t>(out, out + writer.BytesWritten()), expected.Bytes());
}

TEST(HuffBuild, NineEqualLengthsTakeTwoRecords) {
  // Symbols 1..9 have length 4, symbol 0 length 2: records (4, run 8),
  // (4, run 1), (2, run 1).
  const uint8_t lengths[10] = {2, 4, 4, 4, 4, 4, 4, 4, 4, 4};
  uint8_t out[16] = {};
  CmpBitWriter writer(out, sizeof(out));
  CmpHuffWriteLengths(writer, lengths, 10);
  writer.Flush();
  TestBits expected;
  expected.Put(10, 16)
      .Put(TestRecordCode(4 + 32 * 7))
      .Put(TestRecordCode(4))
      .Put(TestRecordCode(2));
  EXPECT_EQ(std::vector<uint8_t>(out, out + writer.BytesWritten()), expected.Bytes());
}

TEST(HuffBuild, LengthsAreLimitedTo31Bits) {
  // Fibonacci frequencies make a tree 39 levels deep.
  constexpr unsigned n = 40;
  uint32_t freq[n];
  freq[0] = freq[1] = 1;
  for (unsigned i = 2; i < n; ++i) freq[i] = freq[i - 1] + freq[i - 2];
  CmpHuffCode table[n];
  std::vector<uint8_t> out(4096);
  CmpBitWriter writer(out.data(), uint32_t(out.size()));
  CmpHuffBuildAndWrite(table, n, freq, &writer);
  unsigned longest = 0;
  for (unsigned s = 0; s < n; ++s) {
    EXPECT_GE(table[s].bits, 1u);
    longest = std::max(longest, table[s].bits);
    if (s >= 2) {
      EXPECT_LE(table[s].bits, table[s - 1].bits) << "more frequent, not longer";
    }
  }
  EXPECT_EQ(longest, 31u);
  EXPECT_EQ(KraftSum(table, n), uint64_t(1) << 31);
  // The written table reads back and decodes every symbol's code.
  for (unsigned s = 0; s < n; ++s) CmpHuffWriteSymbol(table, n, writer, s);
  writer.Flush();
  CmpBitReader reader(out.data(), writer.BytesWritten());
  SymbolDecoder d;
  d.Read(reader);
  for (unsigned s = 0; s < n; ++s) EXPECT_EQ(d.Decode(reader), int(s));
}

TEST(HuffBuild, RoundTripsManyDistributions) {
  // Skewed and flat frequency sets; the written table must decode each code.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 50; ++round) {
    const unsigned n = 2 + next() % (kAlphabet - 2);
    uint32_t freq[kAlphabet] = {};
    for (unsigned s = 0; s < n; ++s) {
      uint32_t r = next() >> 16;
      freq[s] = (r % 3 == 0) ? 0 : (round & 1 ? r % 7 : (1u << (r % 20)) + r % 5);
    }
    CmpHuffCode table[kAlphabet];
    std::vector<uint8_t> out(8192);
    CmpBitWriter writer(out.data(), uint32_t(out.size()));
    CmpHuffBuildAndWrite(table, n, freq, &writer);
    unsigned used = 0;
    for (unsigned s = 0; s < n; ++s) used += freq[s] != 0;
    if (used >= 2) {
      EXPECT_EQ(KraftSum(table, n), uint64_t(1) << 31) << round;
    }
    std::vector<unsigned> sent;
    for (unsigned s = 0; s < n; ++s)
      if (freq[s]) sent.push_back(s);
    for (unsigned s : sent) CmpHuffWriteSymbol(table, n, writer, s);
    writer.Flush();
    CmpBitReader reader(out.data(), writer.BytesWritten());
    SymbolDecoder d;
    d.Read(reader);
    for (unsigned s : sent) EXPECT_EQ(d.Decode(reader), int(s)) << round;
  }
}

}  // namespace
