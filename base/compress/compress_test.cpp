#include "base/compress/compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/compress/dict.h"
#include "base/compress/huffman.h"
#include "base/compress/testbits.h"
#include "base/rtl/crc32.h"
#include "base/rtl/log.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Inputs

uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

Bytes MakeText(size_t n, uint32_t seed) {
  static const char* const words[] = {
      "the ",     "quest ", "of ",     "a ",      "sword ", "and ",   "shield ", "guild ",
      "travels ", "north ", "to ",     "gather ", "iron ",  "ore.\n", "Return ", "when ",
      "ready, ",  "hero! ", "market ", "prices ", "rise ",  "again ", "with ",   "every ",
      "storm ",   "over ",  "hills ",  "beyond ", "river ", "stone ", "gate ",   "22 ",
  };
  Bytes out;
  out.reserve(n + 16);
  while (out.size() < n) {
    const char* w = words[NextRandom(seed) % 32];
    out.insert(out.end(), w, w + strlen(w));
  }
  out.resize(n);
  return out;
}

Bytes MakeBinary(size_t n, uint32_t seed) {
  // Records of a counter, a small value, a float-like word and padding.
  Bytes out;
  out.reserve(n + 16);
  for (uint32_t i = 0; out.size() < n; ++i) {
    uint32_t fields[4] = {i, NextRandom(seed) % 16, 0x3F800000u + (NextRandom(seed) & 0xFF00), 0};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(fields);
    out.insert(out.end(), p, p + sizeof(fields));
  }
  out.resize(n);
  return out;
}

Bytes MakeRandom(size_t n, uint32_t seed) {
  Bytes out(n);
  for (uint8_t& b : out) b = uint8_t(NextRandom(seed) >> 24);
  return out;
}

Bytes MakeRun(size_t n, uint32_t seed) { return Bytes(n, uint8_t(seed)); }

// A changed version: some spans replaced, inserted and removed.
Bytes Mutate(const Bytes& in, uint32_t seed) {
  Bytes out = in;
  for (int i = 0; i < 8 && !out.empty(); ++i) {
    size_t at = NextRandom(seed) % out.size();
    size_t len = std::min<size_t>(1 + NextRandom(seed) % 64, out.size() - at);
    switch (NextRandom(seed) % 3) {
      case 0:
        for (size_t k = 0; k < len; ++k) out[at + k] = uint8_t(NextRandom(seed));
        break;
      case 1: {
        Bytes extra = MakeText(len, seed);
        out.insert(out.begin() + at, extra.begin(), extra.end());
        break;
      }
      default:
        out.erase(out.begin() + at, out.begin() + at + len);
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Helpers

struct Result {
  bool ok;
  Bytes out;
};

Result Expand(const Bytes& compressed, size_t outputBytes, const Bytes* old = nullptr) {
  Result r;
  r.out.assign(outputBytes, 0xCC);
  r.ok = CmpDecompress(r.out.data(), unsigned(outputBytes), compressed.data(),
                       unsigned(compressed.size()), old ? old->data() : nullptr,
                       old ? unsigned(old->size()) : 0);
  return r;
}

Bytes Compress(const Bytes& source, const Bytes* old = nullptr) {
  Bytes out(source.size() + 1);  // one spare byte shows any write past the end
  out.back() = 0x5A;
  unsigned outBytes = ~0u;
  CmpCompress(out.data(), &outBytes, source.data(), unsigned(source.size()),
              old ? old->data() : nullptr, old ? unsigned(old->size()) : 0, 0);
  EXPECT_EQ(out.back(), 0x5A);
  EXPECT_LE(outBytes, source.size());
  out.resize(outBytes);
  return out;
}

// The 4-bit mode of a compressed stream: the top bits of its first word.
unsigned Mode(const Bytes& compressed) { return compressed[3] >> 4; }

TestBits PlainHeader() { return TestBits().Put(0, 4).Put(2, 4); }            // m = 3
TestBits DeltaHeader() { return TestBits().Put(1, 4).Put(2, 4).Put(5, 4); }  // 3 and 6

// Lengths giving `symbol` a 1-bit code ("1") and nothing else a code.
std::vector<int> OneBitCode(int symbol) {
  std::vector<int> lengths(symbol + 1, 0);
  lengths[symbol] = 1;
  return lengths;
}

// ---------------------------------------------------------------------------
// The container

TEST(CmpContainer, SmallBlocksAreStored) {
  for (size_t n : {0, 1, 7, 11}) {
    Bytes source = MakeRun(n, 'x');
    Bytes c = Compress(source);
    EXPECT_EQ(c, source) << n;
    Result r = Expand(c, n);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, source);
  }
}

TEST(CmpContainer, EqualSizesMeanStoredEvenWhenTheBytesLookLikeAStream) {
  Bytes c = Compress(MakeText(4096, 1));
  ASSERT_LT(c.size(), 4096u);
  Result r = Expand(c, c.size());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, c);
}

TEST(CmpContainer, IncompressibleDataIsStored) {
  Bytes source = MakeRandom(100000, 7);
  EXPECT_EQ(Compress(source), source);
}

TEST(CmpContainer, CompressedSizeAboveOutputSizeIsCorrupt) {
  Bytes c = Compress(MakeText(1000, 2));
  ASSERT_LT(c.size(), 1000u);
  EXPECT_FALSE(Expand(c, c.size() - 1).ok);
  EXPECT_FALSE(Expand(Bytes(8, 0), 0).ok);
}

TEST(CmpContainer, UnalignedBuffers) {
  // Compressed data, output and old data at odd addresses (the sanitizers
  // check every load and store).
  Bytes old = MakeText(20000, 41);
  Bytes source = Mutate(old, 42);
  for (const Bytes* base : std::vector<const Bytes*>{nullptr, &old}) {
    Bytes oddOld(base ? base->size() + 3 : 0);
    if (base) std::copy(base->begin(), base->end(), oddOld.begin() + 3);
    const uint8_t* oldData = base ? oddOld.data() + 3 : nullptr;
    const unsigned oldBytes = base ? unsigned(base->size()) : 0;
    Bytes packed(source.size() + 1);
    unsigned packedBytes = 0;
    CmpCompress(packed.data() + 1, &packedBytes, source.data(), unsigned(source.size()), oldData,
                oldBytes, 0);
    ASSERT_LT(packedBytes, source.size());
    Bytes out(source.size() + 5);
    EXPECT_TRUE(CmpDecompress(out.data() + 5, unsigned(source.size()), packed.data() + 1,
                              packedBytes, oldData, oldBytes));
    EXPECT_TRUE(std::equal(source.begin(), source.end(), out.begin() + 5));
  }
}

TEST(CmpContainerDeathTest, ArgumentErrorsAreAssertions) {
  Bytes source = MakeText(100, 1);
  Bytes out(200);
  unsigned outBytes = 0;
  EXPECT_EXIT(CmpCompress(out.data(), &outBytes, source.data(), 100, nullptr, 0, 1),
              testing::ExitedWithCode(1), "");
  // Output overlapping the source.
  EXPECT_EXIT(CmpCompress(out.data(), &outBytes, out.data() + 50, 100, nullptr, 0, 0),
              testing::ExitedWithCode(1), "");
  // Old data size without old data.
  EXPECT_EXIT(CmpDecompress(out.data(), 100, source.data(), 50, nullptr, 10),
              testing::ExitedWithCode(1), "");
}

TEST(CmpContainer, CorruptDataIsLogged) {
  LogQueue* reader = LogQueueCreate(0);
  EXPECT_FALSE(Expand(Bytes(8, 0xFF), 100).ok);  // mode 15
  int severity = 0;
  const wchar* text = LogQueueNext(reader, &severity);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"CmpDecompress(): corrupt data");
  EXPECT_EQ(severity, 2);
  EXPECT_EQ(LogQueueNext(reader, &severity), nullptr);
  // A good stream logs nothing.
  Bytes source = MakeText(1000, 1);
  EXPECT_TRUE(Expand(Compress(source), source.size()).ok);
  EXPECT_EQ(LogQueueNext(reader, &severity), nullptr);
  LogQueueDestroy(reader);
}

TEST(CmpContainer, UnknownModesAreCorrupt) {
  for (unsigned mode = 2; mode < 16; ++mode) {
    TestBits b;
    b.Put(mode, 4).Put(2, 4);
    TestPutTable(b, TestLoneSymbol('A'));
    TestPutTable(b, {});
    b.Put(0, 4);
    EXPECT_FALSE(Expand(b.Bytes(), 100).ok) << mode;
  }
}

TEST(CmpContainer, TrailingBytesBeyondWholeWordsAreIgnored) {
  Bytes source = MakeText(5000, 3);
  Bytes c = Compress(source);
  c.push_back(0xFF);
  c.push_back(0xFF);
  Result r = Expand(c, source.size());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, source);
}

// ---------------------------------------------------------------------------
// Streams assembled by hand

TEST(CmpStream, BitOrderAndLoneSymbol) {
  // Table A gives only 'A' (S = 66) the empty code, table B is empty: 100 'A's
  // from a few words.
  TestBits b = PlainHeader();
  TestPutTable(b, TestLoneSymbol('A'));
  TestPutTable(b, {});
  b.Put(0, 4);
  Bytes stream = b.Bytes();
  // First word: mode 0000, m-1 0010, S 0x0042, then the record (length 0, run 8)
  // 01000 and the first 3 bits of the next: 0x02004242, least significant byte first.
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 4), (Bytes{0x42, 0x42, 0x00, 0x02}));
  Result r = Expand(stream, 100);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, Bytes(100, 'A'));
}

TEST(CmpStream, CodeRuleAndZeroBitsPastTheEnd) {
  // Lengths {1, 2, 2} for literals 0, 1, 2 give 1, 01, 00; past the data every
  // bit is 0, so the rest of the output is literal 2.
  TestBits b = PlainHeader();
  TestPutTable(b, {1, 2, 2});
  TestPutTable(b, {});
  b.Put(0, 4).Put("1 01 00 00 01 1");
  Result r = Expand(b.Bytes(), 40);
  EXPECT_TRUE(r.ok);
  Bytes expected = {0, 1, 2, 2, 1, 0};
  expected.resize(40, 2);
  EXPECT_EQ(r.out, expected);
}

TEST(CmpStream, RunBelowSymbolZeroEmptiesTheTable) {
  // S = 2 with a run of 3: every symbol then decodes as literal 0 without bits.
  TestBits b = PlainHeader();
  b.Put(2, 16).Put(TestRecordCode(1 + 32 * 2));
  TestPutTable(b, {});
  b.Put(0, 4).Put("1111111111111111");
  Result r = Expand(b.Bytes(), 48);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, Bytes(48, 0));
}

TEST(CmpStream, BlocksHoldKPlusOneTimes4096Symbols) {
  for (unsigned k : {0u, 1u, 15u}) {
    TestBits b = PlainHeader();
    TestPutTable(b, TestLoneSymbol('a'));
    TestPutTable(b, {});
    b.Put(k, 4);
    TestPutTable(b, TestLoneSymbol('b'));
    TestPutTable(b, {});
    b.Put(0, 4);
    const size_t first = (k + 1) * 4096;
    Result r = Expand(b.Bytes(), first + 1000);
    EXPECT_TRUE(r.ok) << k;
    Bytes expected(first, 'a');
    expected.resize(first + 1000, 'b');
    EXPECT_EQ(r.out, expected) << k;
  }
}

// Table A: literal 'a' is "1", window length code 0 (a copy of 3) is "0";
// table B: only distance code d, with the empty code. The stream is "1" and
// then zeros: one 'a' and copies of 3 bytes. Explicit zero bits make the data
// long enough for the decoder's main loop.
Bytes WindowStream(int distanceCode, unsigned zeroBits = 0, int lengthSymbol = 256) {
  std::vector<int> a(lengthSymbol + 1, 0);
  a['a'] = 1;
  a[lengthSymbol] = 1;
  TestBits b = PlainHeader();
  TestPutTable(b, a);
  TestPutTable(b, TestLoneSymbol(distanceCode));
  b.Put(0, 4).Put("1");
  for (unsigned i = 0; i < zeroBits; ++i) b.Put("0");
  if (zeroBits) b.Put("1");  // a last 1 so that the zeros are part of the data
  return b.Bytes();
}

TEST(CmpStream, WindowCopies) {
  struct Case {
    int distanceCode;
    unsigned zeroBits;
    size_t outputBytes;
    bool ok;
    int lengthSymbol = 256;
  };
  const Case cases[] = {
      // Copies of 258 bytes (length code 28): the third runs past the end.
      {0, 600, 1 + 258 * 2 + 100, false, 284},
      {0, 600, 1 + 258 * 3, true, 284},
      {0, 0, 64, true},   // 1 + 21 copies of 3 fill it exactly
      {0, 0, 65, false},  // the 22nd copy has room for only 1 byte
      {0, 0, 66, false},
      {0, 600, 601, true},  // the same inside a longer stream
      {0, 600, 602, false},
      {0, 600, 600, false},
      {1, 0, 64, false},  // distance 2 from the first byte reaches before the output
      {1, 600, 64, false},
      {30, 0, 64, false},  // distance codes 30 and 31 are outside the alphabet
      {31, 600, 64, false},
  };
  for (const Case& c : cases) {
    Result r = Expand(WindowStream(c.distanceCode, c.zeroBits, c.lengthSymbol), c.outputBytes);
    EXPECT_EQ(r.ok, c.ok) << c.distanceCode << " " << c.zeroBits << " " << c.outputBytes;
    if (c.ok) {
      EXPECT_EQ(r.out, Bytes(c.outputBytes, 'a'));
    }
  }
}

TEST(CmpStream, SymbolsOutsideTheAlphabetsAreCorrupt) {
  // Plain: symbol 285 of table A.
  {
    TestBits b = PlainHeader();
    TestPutTable(b, TestLoneSymbol(285));
    TestPutTable(b, {});
    b.Put(0, 4);
    EXPECT_FALSE(Expand(b.Bytes(), 100).ok);
  }
  // Delta: symbol 314 of table A, and offset code 124 of table C.
  Bytes old = MakeText(1000, 5);
  {
    TestBits b = DeltaHeader();
    TestPutTable(b, TestLoneSymbol(314));
    TestPutTable(b, {});
    TestPutTable(b, {});
    b.Put(0, 4);
    EXPECT_FALSE(Expand(b.Bytes(), 100, &old).ok);
  }
  for (int offsetCode : {1, 124}) {
    TestBits b = DeltaHeader();
    TestPutTable(b, TestLoneSymbol(285));
    TestPutTable(b, {});
    TestPutTable(b, TestLoneSymbol(offsetCode));
    b.Put(0, 4);
    EXPECT_EQ(Expand(b.Bytes(), 120, &old).ok, offsetCode == 1) << offsetCode;
  }
}

TEST(CmpStream, LongCodeMatchingNothingIsCorrupt) {
  // Literal 'x' is "1" and literal 'y' has the only 9-bit code, 011111111.
  // Bits 011111110 begin like 'y' but match no code; bits 00000000 match
  // nothing either but decode as literal 0 without consuming bits.
  std::vector<int> a('y' + 1, 0);
  a['x'] = 1;
  a['y'] = 9;
  struct Case {
    const char* bits;
    bool ok;
    const char* start;
  };
  const Case cases[] = {
      {"1 1 011111111 1", true, "xxyx"},
      {"1 011111110", false, ""},
      {"1 00000000 1", true, "x"},
  };
  for (const Case& c : cases) {
    TestBits b = PlainHeader();
    TestPutTable(b, a);
    TestPutTable(b, {});
    b.Put(0, 4).Put(c.bits);
    Result r = Expand(b.Bytes(), 64);
    EXPECT_EQ(r.ok, c.ok) << c.bits;
    if (!c.ok) continue;
    Bytes expected(c.start, c.start + strlen(c.start));
    expected.resize(64, 0);
    EXPECT_EQ(r.out, expected) << c.bits;
  }
}

// Delta stream: table A gives old-data copies of 6 bytes the code "1" and
// nothing else a code (zeros past the copies decode as literal 0 without
// bits); table C gives offset codes 1, 2, 30, 34 the codes 11, 10, 01, 00.
TestBits DeltaCopies() {
  TestBits b = DeltaHeader();
  TestPutTable(b, OneBitCode(285));
  TestPutTable(b, {});
  std::vector<int> c(35, 0);
  c[1] = c[2] = c[30] = c[34] = 2;
  TestPutTable(b, c);
  b.Put(0, 4);
  return b;
}

TEST(CmpStream, DeltaOldPositionFollowsNearbyCopies) {
  Bytes old(1000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = uint8_t(i * 7 + i / 256);
  TestBits b = DeltaCopies();
  // P = 0: offset +500 (class 17: 384 + 116) copies old[500..505]; 500 is
  // farther than 261 from Q = 0, so P only advances: P = 6, Q = 500.
  b.Put("1 00").Put(116, 7);
  // Offset +194 (class 15: 192 + 2): G = 200, 300 bytes before Q, farther
  // than 261, so P = 12, Q = 200.
  b.Put("1 01").Put(2, 6);
  // Offset 0 (code 1): G = 12, within 261 of Q: P jumps to 18, Q = 12.
  b.Put("1 11");
  // Offset +1 (code 2): G = 19, P = 25.
  b.Put("1 10");
  Result r = Expand(b.Bytes(), 100, &old);
  ASSERT_TRUE(r.ok);
  Bytes expected;
  for (size_t g : {500, 200, 12, 19}) expected.insert(expected.end(), &old[g], &old[g] + 6);
  expected.resize(100, 0);
  EXPECT_EQ(r.out, expected);
}

TEST(CmpStream, DeltaCopiesOutsideTheOldDataAreCorrupt) {
  struct Case {
    size_t oldBytes;
    int offsetCode;
    bool ok;
  };
  const Case cases[] = {
      {6, 1, true},    // offset 0: old[0..5]
      {5, 1, false},   // one byte short
      {0, 1, false},   // no old data at all
      {64, 3, false},  // offset -1 starts one byte before the old data
  };
  for (const Case& c : cases) {
    Bytes old = MakeText(c.oldBytes, 9);
    TestBits b = DeltaHeader();
    TestPutTable(b, OneBitCode(285));
    TestPutTable(b, {});
    TestPutTable(b, TestLoneSymbol(c.offsetCode));
    b.Put(0, 4).Put("1");
    Result r = Expand(b.Bytes(), 100, c.oldBytes ? &old : nullptr);
    EXPECT_EQ(r.ok, c.ok) << c.oldBytes << " " << c.offsetCode;
    if (c.ok) {
      EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + 6), old);
    }
  }
}

// ---------------------------------------------------------------------------
// Round trips

struct Input {
  const char* kind;
  Bytes (*make)(size_t, uint32_t);
};
const Input kInputs[] = {
    {"text", MakeText},
    {"binary", MakeBinary},
    {"random", MakeRandom},
    {"run", MakeRun},
};

void RoundTrip(const Bytes& source, const Bytes* old, unsigned expectedMode,
               const std::string& label) {
  Bytes c = Compress(source, old);
  if (c.size() < source.size()) {
    EXPECT_EQ(Mode(c), expectedMode) << label;
  }
  Result r = Expand(c, source.size(), old);
  EXPECT_TRUE(r.ok) << label;
  EXPECT_TRUE(r.out == source) << label;
}

TEST(CmpRoundTrip, PlainOverSizesAndKinds) {
  const size_t sizes[] = {12, 13, 100, 4095, 4096, 65536, 65537, 300000};
  for (const Input& in : kInputs)
    for (size_t n : sizes)
      RoundTrip(in.make(n, uint32_t(n) + 1), nullptr, 0,
                std::string(in.kind) + " " + std::to_string(n));
}

TEST(CmpRoundTrip, FewMebibytesOfText) {
  Bytes source = MakeText(3 << 20, 99);
  Bytes c = Compress(source);
  EXPECT_LT(c.size(), source.size() / 3);
  Result r = Expand(c, source.size());
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.out == source);
}

TEST(CmpRoundTrip, RatiosOnTypicalData) {
  EXPECT_LT(Compress(MakeText(100000, 4)).size(), 100000u / 3);
  EXPECT_LT(Compress(MakeBinary(100000, 4)).size(), 100000u / 3);
  // A run costs one literal and copies of 258 bytes at distance 1.
  EXPECT_LT(Compress(MakeRun(100000, 4)).size(), 400u);
}

// The k field of a plain stream's first block: (k + 1) * 4096 symbols.
unsigned FirstBlockK(const Bytes& compressed) {
  CmpBitReader reader(compressed.data(), unsigned(compressed.size()));
  EXPECT_EQ(reader.Read(4), 0u);  // plain
  EXPECT_EQ(reader.Read(4), 2u);  // m = 3
  uint32_t entries[CMP_DELTA_SYMBOLS] = {};
  CmpHuffDecoder<10, CMP_PLAIN_SYMBOLS> a;
  CmpHuffDecoder<10, CMP_DIST_CODES> b;
  a.Read(reader, entries, CMP_PLAIN_SYMBOLS);
  b.Read(reader, entries, CMP_DIST_CODES);
  return reader.Read(4);
}

TEST(CmpRoundTrip, BlocksAreFlushedByCountAndCopyDensity) {
  // Mostly literals (128 byte values at random): the first block is full,
  // 65536 symbols, k = 15.
  Bytes sparse(100000);
  uint32_t seed = 31;
  for (uint8_t& b : sparse) b = uint8_t(NextRandom(seed) % 128);
  Bytes c = Compress(sparse);
  ASSERT_LT(c.size(), sparse.size());
  EXPECT_EQ(FirstBlockK(c), 15u);
  Result r = Expand(c, sparse.size());
  EXPECT_TRUE(r.ok && r.out == sparse);
  // Mostly copies: more than 2559 of the first 4096 symbols, so the block ends
  // there, k = 0.
  Bytes dense = MakeText(100000, 32);
  c = Compress(dense);
  EXPECT_EQ(FirstBlockK(c), 0u);
  r = Expand(c, dense.size());
  EXPECT_TRUE(r.ok && r.out == dense);
}

TEST(CmpRoundTrip, DeltaOverSizesAndKinds) {
  const size_t sizes[] = {12, 100, 4096, 70000, 300000};
  for (const Input& in : kInputs)
    for (size_t n : sizes) {
      Bytes old = in.make(n, uint32_t(n) + 1);
      Bytes source = Mutate(old, uint32_t(n));
      RoundTrip(source, &old, 1, std::string("delta ") + in.kind + " " + std::to_string(n));
    }
}

TEST(CmpRoundTrip, DeltaSizeRule) {
  // Delta when the old data is within a factor of two of the new.
  Bytes source = MakeText(10000, 11);
  struct Case {
    size_t oldBytes;
    unsigned mode;
  };
  const Case cases[] = {
      {5000, 1},   // exactly half
      {20000, 1},  // exactly twice
      {4999, 0},   // one byte under half: plain, the old data ignored
      {20001, 0},
  };
  for (const Case& c : cases) {
    Bytes old = MakeText(c.oldBytes, 12);
    RoundTrip(source, &old, c.mode, "old " + std::to_string(c.oldBytes));
    if (c.mode == 0) {
      // A plain block expands without the old data.
      Bytes compressed = Compress(source, &old);
      Result r = Expand(compressed, source.size());
      EXPECT_TRUE(r.ok && r.out == source);
    }
  }
}

TEST(CmpRoundTrip, DeltaOfIdenticalDataIsTiny) {
  Bytes data = MakeRandom(200000, 13);
  Bytes c = Compress(data, &data);
  EXPECT_EQ(Mode(c), 1u);
  EXPECT_LT(c.size(), 1000u);  // copies of 261 bytes at offset 0
  Result r = Expand(c, data.size(), &data);
  EXPECT_TRUE(r.ok && r.out == data);
}

TEST(CmpRoundTrip, DeltaOfChangedDataCostsLittleMoreThanTheChanges) {
  Bytes old = MakeRandom(200000, 14);
  Bytes source = Mutate(old, 15);
  Bytes c = Compress(source, &old);
  EXPECT_LT(c.size(), 3000u);
  Result r = Expand(c, source.size(), &old);
  EXPECT_TRUE(r.ok && r.out == source);
  // Expanding against other old data gives a failure or wrong bytes, never a crash.
  Bytes other = MakeRandom(old.size(), 16);
  Result wrong = Expand(c, source.size(), &other);
  EXPECT_FALSE(wrong.ok && wrong.out == source);
}

TEST(CmpRoundTrip, ManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < 4; ++round) {
        Bytes old = MakeText(50000 + 1000 * t, uint32_t(t * 10 + round));
        Bytes source = Mutate(old, uint32_t(round));
        const Bytes* base = (t & 1) ? &old : nullptr;
        Bytes c = Compress(source, base);
        Result r = Expand(c, source.size(), base);
        if (!r.ok || r.out != source) ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(CmpCorrupt, DamagedStreamsNeverFault) {
  // Flip bits and cut streams: every result is false or true, never a crash
  // (the sanitizers check the bounds).
  Bytes source = MakeText(20000, 21);
  Bytes old = Mutate(source, 22);
  for (const Bytes* base : std::vector<const Bytes*>{nullptr, &old}) {
    Bytes c = Compress(source, base);
    uint32_t seed = 23;
    int refused = 0;
    for (int round = 0; round < 200; ++round) {
      Bytes damaged = c;
      for (int k = 0; k < 1 + round % 4; ++k)
        damaged[NextRandom(seed) % damaged.size()] ^= uint8_t(1u << (NextRandom(seed) % 8));
      if (round % 5 == 0) damaged.resize(NextRandom(seed) % damaged.size());
      // The decoder gets exactly the expected size and must stay inside it,
      // whether it succeeds or not: the bytes after it stay as they were.
      Bytes out(source.size() + 64, 0xA5);
      bool ok = CmpDecompress(out.data(), unsigned(source.size()), damaged.data(),
                              unsigned(damaged.size()), base ? base->data() : nullptr,
                              base ? unsigned(base->size()) : 0);
      for (size_t i = source.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xA5) << "written past the output, round " << round;
      refused += ok ? 0 : 1;
    }
    // Damage is noticed (a decoder that accepted everything would pass above).
    EXPECT_GT(refused, 0) << (base ? "delta" : "plain");
  }
}

// The encoder's output for a fixed set of inputs, pinned by CRC-32. Changes that
// only make the encoder faster must leave every byte as it was; a change of
// these values means the encoder decides differently (which the format allows,
// but which must then be deliberate and the values renewed).
TEST(CmpEncoderPin, OutputBytesStayTheSame) {
  Bytes text = MakeText(300000, 31);
  Bytes mixed = MakeText(60000, 32);
  const Bytes noise = MakeRandom(20000, 33), bin = MakeBinary(60000, 34);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), bin.begin(), bin.end());
  mixed.insert(mixed.end(), text.begin(), text.begin() + 50000);
  const Bytes runs = MakeRun(70000, 0x41);
  const Bytes textOld = Mutate(text, 35);
  const Bytes binOld = MakeBinary(150000, 36);
  const Bytes binNew = Mutate(binOld, 37);
  struct Case {
    const char* name;
    Bytes source;
    const Bytes* old;
    uint32_t crc;
  };
  const Case cases[] = {
      {"text", text, nullptr, 0x1B6CB520u},
      {"small text", MakeText(1500, 38), nullptr, 0xE3EC8D5Fu},
      {"binary", MakeBinary(200000, 39), nullptr, 0x700802B7u},
      {"mixed", mixed, nullptr, 0x794721C7u},
      {"runs", runs, nullptr, 0xA8B55EC8u},
      {"random", MakeRandom(30000, 40), nullptr, 0x26673539u},
      {"delta text", Mutate(textOld, 41), &textOld, 0x84F2DCB4u},
      {"delta binary", binNew, &binOld, 0xA61615A7u},
      {"delta of half", MakeText(75000, 42), &binOld, 0xF0F17258u},
  };
  for (const Case& c : cases) {
    const Bytes out = Compress(c.source, c.old);
    const uint32_t crc = Crc32(0, out.data(), out.size());
    EXPECT_EQ(crc, c.crc) << c.name << ": " << out.size() << " bytes";
    Result r = Expand(out, c.source.size(), c.old);
    EXPECT_TRUE(r.ok && r.out == c.source) << c.name;
  }
}

}  // namespace
