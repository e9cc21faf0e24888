#include "krz/pref/prdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "krz/const/constdata.h"
#include "krz/pref/prapi.h"
#include "krz/pref/prtest_util.h"
#include "testing/testdir.h"

namespace {

// Every preference at its default, made by hand from the definition tables:
// the account blob has 'f' with every account flag, 'K' with count 0, 's' with
// the empty "SlotOrder", 'v' with every account value and 'w' with the windows
// not visible by default (flags 0x60 and four zero bytes each).
const uint8_t kGoldenAccount[] = {0x08, 0x00, 0x66, 0x21, 0x00, 0x10, 0x38, 0x43, 0x7F, 0xDE, 0x68, 0x8E, 0xF5, 0x93, 0xFF, 0xFF, 0x00, 0xC1, 0x3F, 0x00, 0x00, 0x00, 0x18, 0x42, 0x00, 0x1E, 0x00, 0x80, 0x00, 0x10, 0x00, 0x3C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x4B, 0x02, 0x00, 0x00, 0x00, 0x73, 0x03, 0x00, 0x01, 0x00, 0x00, 0x76, 0x12, 0x00, 0x08, 0x00, 0x00, 0x00, 0xEF, 0x03, 0x01, 0x00, 0x00, 0x08, 0x80, 0x10, 0x49, 0x70, 0x49, 0x70, 0x00, 0x00, 0x77, 0x06, 0x01, 0x10, 0x00, 0x00, 0x03, 0xC0, 0xFF, 0x4D, 0x18, 0x00, 0xFB, 0x8F, 0xFA, 0xBB, 0x7F, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00};
const uint8_t kGoldenCharacter[] = {0x05, 0x00, 0x66, 0x11, 0x00, 0x08, 0xC0, 0x3C, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04, 0x40, 0x3C, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04, 0x73, 0x00, 0x00, 0x76, 0x01, 0x00, 0x00, 0x77, 0x12, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x60, 0x00, 0x00, 0x00, 0x00};

using Bytes = std::vector<uint8_t>;

class PrefBlobTest : public testing::Test {
 protected:
  static void TearDownTestSuite() { PrefTestCloseArchive(); }
  void SetUp() override {
    rec = &PrefTestInstall();
    PrefInitialize();
  }
  Bytes Write(unsigned location) {
    Bytes out(PREF_BLOB_MAX);
    out.resize(PrefWriteData(location, out.data(), unsigned(out.size())));
    return out;
  }
  void Read(unsigned location, const Bytes& blob) {
    PrefReadData(location, unsigned(blob.size()), blob.data());
  }
  PrefRecorder* rec = nullptr;
};

// A blob from its version and sections {tag, body}.
Bytes MakeBlob(uint16_t version, std::initializer_list<std::pair<char, Bytes>> sections) {
  Bytes out{uint8_t(version), uint8_t(version >> 8)};
  for (const auto& [tag, body] : sections) {
    out.push_back(uint8_t(tag));
    out.push_back(uint8_t(body.size()));
    out.push_back(uint8_t(body.size() >> 8));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

TEST_F(PrefBlobTest, GoldenBytesAtDefaults) {
  EXPECT_EQ(Write(PREF_LOCATION_ACCT), Bytes(std::begin(kGoldenAccount), std::end(kGoldenAccount)));
  EXPECT_EQ(Write(PREF_LOCATION_CHAR),
            Bytes(std::begin(kGoldenCharacter), std::end(kGoldenCharacter)));
}

TEST_F(PrefBlobTest, RoundTripOfEveryKindInBothLocations) {
  PrefSetFlag(0, 1);        // account flag
  PrefSetFlag(11, 0);       // character flag
  uint32_t keys[PREF_KEYS];
  std::copy(PrefGetKeys(), PrefGetKeys() + PREF_KEYS, keys);
  keys[5] = 200;
  keys[116] = 3;
  PrefSetKeys(PREF_KEYS, keys);
  PrefSetString(1, u"3,1,2");
  PrefSetValue(17, 3);          // mapped: code 7
  PrefSetValue(29, 40000);      // Vote, 32-bit code
  PrefWindowPlacement placed{0x14 | 1, {-300.0f, 20.0f, 500.0f, 700.0f}};
  PrefSetWindow(51, placed);
  PrefWindowPlacement charPlaced{0x01, {10.0f, 20.0f, 30.0f, 40.0f}};
  PrefSetWindow(93, charPlaced);
  Bytes acct = Write(PREF_LOCATION_ACCT);
  Bytes chr = Write(PREF_LOCATION_CHAR);

  PrefResetAccount();
  EXPECT_EQ(PrefGetFlag(0), 0u);
  PrefApplyAccountData(unsigned(acct.size()), acct.data());
  PrefApplyCharacterData(unsigned(chr.size()), chr.data());
  EXPECT_EQ(PrefGetFlag(0), 1u);
  EXPECT_EQ(PrefGetFlag(11), 0u);
  EXPECT_EQ(PrefGetKeys()[5], 200u);
  EXPECT_EQ(PrefGetKeys()[116], 3u);
  EXPECT_EQ(std::u16string(PrefGetString(1)), u"3,1,2");
  EXPECT_EQ(PrefGetValue(17), 3u);
  EXPECT_EQ(PrefGetValue(29), 40000u);
  PrefWindowPlacement p;
  PrefGetWindow(51, &p);
  EXPECT_EQ(p.flags, placed.flags);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.pos[i], placed.pos[i]) << i;
  PrefGetWindow(93, &p);
  EXPECT_EQ(p.flags, charPlaced.flags);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.pos[i], charPlaced.pos[i]) << i;
  EXPECT_EQ(Write(PREF_LOCATION_ACCT), acct);
  EXPECT_EQ(Write(PREF_LOCATION_CHAR), chr);
}

TEST_F(PrefBlobTest, ValueWidthCodes) {
  struct Case {
    uint32_t code;
    unsigned bits;
  } cases[] = {{7, 4}, {8, 8}, {127, 8}, {128, 16}, {32767, 16}, {32768, 32}};
  for (const Case& c : cases) {
    PrefSetValue(29, c.code);  // "Vote", key 33, any value
    Bytes blob = Write(PREF_LOCATION_ACCT);
    PrefSetValue(29, 0);
    Bytes zero = Write(PREF_LOCATION_ACCT);
    // Zero takes 4 bits; the sizes differ by the code's extra bits.
    size_t extraBits = c.bits - 4;
    size_t lo = (blob.size() - zero.size()) * 8;
    EXPECT_LE(lo, extraBits) << c.code;
    EXPECT_GT(lo + 8, extraBits) << c.code;
    Read(PREF_LOCATION_ACCT, blob);
    EXPECT_EQ(PrefGetValue(29), c.code);
  }
}

TEST_F(PrefBlobTest, WindowShortAndLongForms) {
  struct Case {
    float position;
    float extent;
    uint8_t flagsByte;
    size_t bytes;
  } cases[] = {{-126, 254, 0x63, 5}, {-127, 254, 0x43, 7}, {126, 255, 0x43, 7}, {126, 254, 0x63, 5}};
  for (const Case& c : cases) {
    // Visible with anchor bit 2: the first pair is {N1, N3 - N1}; flags byte
    // 0x01 | 0x02, 0x20 and 0x40 for short pairs.
    PrefWindowPlacement p{0x05, {c.position, 0.0f, c.position + c.extent, 0.0f}};
    PrefSetWindow(51, p);  // key 68
    Bytes blob = Write(PREF_LOCATION_ACCT);
    // Find window 51's entry: 'w' is the last section; its bit set is 16 bytes
    // (keys up to 103) and the entries run in key order.
    size_t w = blob.size();
    // Walk back over sections from the start to find 'w'.
    size_t pos = 2;
    while (pos < blob.size()) {
      if (blob[pos] == 'w') w = pos;
      pos += 3 + size_t(blob[pos + 1] | (blob[pos + 2] << 8));
    }
    ASSERT_LT(w, blob.size());
    size_t n = blob[w + 3];
    const uint8_t* set = &blob[w + 4];
    size_t entry = w + 4 + n;
    for (unsigned key = 0; key < 68; ++key)
      if ((set[key / 8] >> (key % 8)) & 1) entry += (blob[entry] & 0x20 ? 2 : 4) + (blob[entry] & 0x40 ? 2 : 4) + 1;
    EXPECT_EQ(blob[entry], c.flagsByte) << c.position;
    size_t size = 1 + (blob[entry] & 0x20 ? 2 : 4) + (blob[entry] & 0x40 ? 2 : 4);
    EXPECT_EQ(size, c.bytes);
    PrefResetWindow(51);
    Read(PREF_LOCATION_ACCT, blob);
    PrefWindowPlacement back;
    PrefGetWindow(51, &back);
    EXPECT_EQ(back.pos[0], c.position);
    EXPECT_EQ(back.pos[2], c.position + c.extent);
  }
}

TEST_F(PrefBlobTest, NewerVersionIsIgnored) {
  Bytes blob = MakeBlob(9, {{'f', {4, 0, 0, 0, 0x01, 0, 0, 0, 0x01}}});  // key 0
  blob[2 + 3 + 1 + 4] = 0xFF;
  Read(PREF_LOCATION_ACCT, blob);
  EXPECT_EQ(PrefGetFlag(0), 0u);
}

TEST_F(PrefBlobTest, VersionOneFlagsConvert) {
  // Version 1: 'f' {16-bit bits} without a length: presence 0x78, values (bits & 0x38) | (~bits & 0x40).
  Bytes blob{1, 0, 'f', 0x48, 0x00};
  unsigned f3, f4, f5, f6;  // account flags of keys 3, 4, 5, 6
  ASSERT_TRUE(PrefFindFlagByKey(PREF_LOCATION_ACCT, 3, &f3, nullptr));
  ASSERT_TRUE(PrefFindFlagByKey(PREF_LOCATION_ACCT, 4, &f4, nullptr));
  ASSERT_TRUE(PrefFindFlagByKey(PREF_LOCATION_ACCT, 5, &f5, nullptr));
  ASSERT_TRUE(PrefFindFlagByKey(PREF_LOCATION_ACCT, 6, &f6, nullptr) == false);
  PrefSetFlag(f5, 1);
  Read(PREF_LOCATION_ACCT, blob);
  // Values 0x08: key 3 true, keys 4, 5 and 6 false.
  EXPECT_NE(PrefGetFlag(f3), 0u);
  EXPECT_EQ(PrefGetFlag(f4), 0u);
  EXPECT_EQ(PrefGetFlag(f5), 0u);
  (void)f6;
}

TEST_F(PrefBlobTest, CharacterVersionFourLosesKeysAndPlacements) {
  // Sections without lengths: 'f' {presence, values}, 'k' {count, pairs}, 'w'.
  Bytes blob{4, 0, 'f', 0x40, 0x00, 0x00, 0x00,  // key 6 present, false
             'k', 1, 5, 9,                     // one binding
             'w', 1, 94, 0x61, 5, 10, 5, 10};   // window key 94, short pairs
  unsigned f;
  ASSERT_TRUE(PrefFindFlagByKey(PREF_LOCATION_CHAR, 6, &f, nullptr));
  uint32_t key5 = PrefGetKeys()[5];
  Read(PREF_LOCATION_CHAR, blob);
  EXPECT_EQ(PrefGetFlag(f), 0u);
  EXPECT_EQ(PrefGetKeys()[5], key5);
  EXPECT_TRUE(PrefIsWindowDefault(93));
}

TEST_F(PrefBlobTest, WindowRepairsByVersion) {
  struct Case {
    uint16_t version;
    std::vector<unsigned> repaired;
  } cases[] = {{4, {18, 56}}, {5, {7}}, {6, {73}}, {7, {55}}, {8, {}}};
  for (const Case& c : cases) {
    for (unsigned pref : {18u, 56u, 7u, 73u, 55u}) {
      PrefResetWindow(pref);
      PrefSetWindowVisible(pref, !PrefGetWindowVisible(pref));
    }
    Bytes blob{uint8_t(c.version), 0};
    Read(PREF_LOCATION_ACCT, blob);
    for (unsigned pref : {18u, 56u, 7u, 73u, 55u}) {
      bool repaired = std::find(c.repaired.begin(), c.repaired.end(), pref) != c.repaired.end();
      EXPECT_EQ(PrefIsWindowDefault(pref), repaired) << c.version << " " << pref;
    }
  }
}

TEST_F(PrefBlobTest, TruncatedBlobKeepsWhatCameBefore) {
  PrefSetFlag(0, 1);
  PrefSetValue(29, 5);
  Bytes blob = Write(PREF_LOCATION_ACCT);
  PrefResetAccount();
  PrefSetValue(29, 9);
  blob.resize(blob.size() - 3);  // cut inside 'w'
  // Cut the 'v' section too: everything from its tag on.
  size_t pos = 2, v = 0;
  while (pos < blob.size()) {
    if (blob[pos] == 'v') v = pos;
    pos += 3 + size_t(blob[pos + 1] | (blob[pos + 2] << 8));
  }
  ASSERT_NE(v, 0u);
  blob.resize(v + 5);
  Read(PREF_LOCATION_ACCT, blob);
  EXPECT_EQ(PrefGetFlag(0), 1u);    // 'f' came before the cut
  EXPECT_EQ(PrefGetValue(29), 9u);  // 'v' was cut
}

TEST_F(PrefBlobTest, KeyEntries) {
  const uint32_t* defaults = ConstKeyGetDefaults();
  // Index 117 stops the entries; the words before it are kept. Code 500 is
  // not a key code and is not stored.
  Bytes blob = MakeBlob(8, {{'K', {3, 0, 4, 0, 130, 0, 117, 0, 1, 0, 6, 0, 7, 0}},
                            {'f', {4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}});
  Read(PREF_LOCATION_ACCT, blob);
  EXPECT_EQ(PrefGetKeys()[4], 130u);
  EXPECT_EQ(PrefGetKeys()[6], defaults[6]);
  EXPECT_EQ(PrefGetFlag(23), 1u);  // the read ended before 'f'
  EXPECT_EQ(PrefGetFlag(22), 0u);
  Bytes unknown = MakeBlob(8, {{'K', {2, 0, 8, 0, 0xF4, 0x01, 9, 0, 131, 0}}});
  Read(PREF_LOCATION_ACCT, unknown);
  EXPECT_EQ(PrefGetKeys()[8], defaults[8]);
  EXPECT_EQ(PrefGetKeys()[9], 131u);
}

TEST_F(PrefBlobTest, UnterminatedStringStaysInsideItsEntry) {
  Bytes blob = MakeBlob(8, {{'s', {3, 'a', 0, 'b', 0, 'c', 0}}});
  Read(PREF_LOCATION_ACCT, blob);
  EXPECT_EQ(std::u16string(PrefGetString(1)), u"ab");
}

TEST_F(PrefBlobTest, LargestAccountBlobFitsAndLongStringsAreCut) {
  for (unsigned pref = 0; pref < PREF_FLAGS; ++pref) PrefSetFlag(pref, 1);
  uint32_t keys[PREF_KEYS];
  for (unsigned i = 0; i < PREF_KEYS; ++i) keys[i] = ConstKeyGetDefaults()[i] == 297 ? 296 : 297;
  PrefSetKeys(PREF_KEYS, keys);
  std::u16string longText(255, u'x');
  PrefSetString(1, longText.c_str());
  EXPECT_EQ(std::u16string(PrefGetString(1)), longText);
  for (unsigned pref : {3u, 4u, 5u, 6u, 29u}) PrefSetValue(pref, 0xFFFFFFFF);
  PrefSetValue(17, 3);
  for (unsigned pref = 0; pref < PREF_WINDOWS; ++pref) {
    if (PrefGetWindowInfo(pref)->location != PREF_LOCATION_ACCT) continue;
    PrefSetWindow(pref, PrefWindowPlacement{0x05, {-30000.0f, -30000.0f, 30000.0f, 30000.0f}});
  }
  Bytes blob = Write(PREF_LOCATION_ACCT);
  EXPECT_LE(blob.size(), PREF_BLOB_MAX);
  // Every flag, 117 bindings, 254 characters and every window in long form;
  // the four mapped values and "ClockMode" have codes of 4 bits, so 'v' is
  // 18 bytes below a blob with every value at 32 bits (2000 bytes).
  EXPECT_EQ(blob.size(), 1982u);
  PrefResetAccount();
  Read(PREF_LOCATION_ACCT, blob);
  EXPECT_EQ(std::u16string(PrefGetString(1)), std::u16string(254, u'x'));
}

}  // namespace
