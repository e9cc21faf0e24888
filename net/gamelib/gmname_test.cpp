/*
 * Checks the name functions against worked examples and written-out tables. The Table test feeds
 * each row of kNameCases to the validator of its creator type and compares the failed bits, the
 * marked copy and the room left. Separate tests cover names longer than the destination,
 * normalising, the lookups with numbers past their ranges, and the assertions that end the
 * process. The ideograph rows rest on the class bytes that the first test pins down.
 */
#include "net/gamelib/gmname.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/services/namecjk.h"

namespace {

std::string Show(const char16_t* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s < 0x80) {
      out += char(*s);
    } else {
      char buf[12];
      snprintf(buf, sizeof(buf), "\\u%04X", unsigned(*s));
      out += buf;
    }
  }
  return out;
}

using ValidateProc = void (*)(wchar*, const wchar*, unsigned, unsigned, unsigned*, unsigned*);

struct NameCase {
  char type;  // creator type 'A', 'B' or 'C'
  unsigned mode;
  const char16_t* src;
  unsigned failed;
  const char16_t* dst;
  unsigned vacant;
};

// Ideographs by class byte: U+4E2D 0x55 (every mode), U+56FD 0x54 (no bit 0x01),
// U+570B 0x45 (no 0x10), U+8BF4 0x50 (no 0x04), U+4E02 0x80 (none).
#define I_ALL u"\u4E2D"
#define I_NO10 u"\u570B"
#define I_NO04 u"\u8BF4"
// None of the mode bits 0x40, 0x10 and 0x04 is set, so each mode rejects it and counts it 1.
#define I_RARE u"\u4E02"
#define HIRA_A u"\u3042"
#define KATA_A u"\u30A2"
#define DOT u"\u30FB"
#define LONGV u"\u30FC"
#define GA u"\uAC00"
#define NA u"\uB098"

constexpr unsigned kE = NAME_MODE_ENGLISH, kChs = NAME_MODE_CHS, kCht = NAME_MODE_CHT,
                   kJpn = NAME_MODE_JPN, kKor = NAME_MODE_KOR;

// vacant is the maximum less the counted characters, never below 0: "Abc Def" counts 7 of 19 and
// leaves 12. A rejected ideograph counts 1 and an accepted one 2, so I_RARE I_ALL counts 3; that
// is below the minimum 4, which adds 0x02 to the 0x10, and leaves 13 of 16. Eight ideographs and
// "A" count 17 of 16, and the capital after an ideograph is misplaced too, giving 0x11.
const NameCase kNameCases[] = {
    // English, creator type 0: two capitalised words of 3..19 characters.
    {'A', kE, u"Abc Def", 0, u"Abc Def", 12},
    {'A', kE, u"AbC Def", 0x10, u"Ab# Def", 12},
    {'A', kE, u"Abcdef", 0x08, u"Abcdef", 13},
    {'A', kE, u"abc Def", 0x10, u"#bc Def", 12},
    {'A', kE, u"Abc  Def", 0x10, u"Abc #Def", 11},
    {'A', kE, u"Abc Def2", 0x20, u"Abc Def#", 11},
    {'A', kE, u"Abc Def ", 0x10, u"Abc Def#", 11},
    {'A', kE, u" Abc Def", 0x10, u"#Abc Def", 11},
    {'A', kE, u"Abc D-ef", 0x10, u"Abc D#ef", 11},
    {'A', kE, u"Abc Def!", 0x10, u"Abc Def#", 11},
    {'A', kE, u"Ab", 0x0A, u"Ab", 17},
    {'A', kE, u"", 0x0A, u"", 19},
    {'A', kE, u"Abcdefghij Klmnopqrst", 0x01, u"Abcdefghij Klmnopqr##", 0},
    {'A', kE, u"Abcdefghij Klmnopqr", 0x00, u"Abcdefghij Klmnopqr", 0},
    // Creator type 1 allows 31.
    {'B', kE, u"Abcdefghij Klmnopqrst", 0, u"Abcdefghij Klmnopqrst", 10},
    // Creator type 2: no spaces, relaxed case, no space required.
    {'C', kE, u"abCd", 0, u"abCd", 0},
    {'C', kE, u"Ab C", 0x40, u"Ab#C", 0},
    {'C', kE, u"Abcde", 0x01, u"Abcd#", 0},
    {'C', kE, u"A", 0x02, u"A", 3},
    // Chinese: ideographs count 2 (once for creator type 2).
    {'A', kChs, I_ALL I_ALL, 0, I_ALL I_ALL, 12},
    {'A', kChs, I_ALL, 0x02, I_ALL, 14},
    {'C', kChs, I_ALL I_ALL, 0, I_ALL I_ALL, 2},
    {'A', kChs, I_ALL u"ab", 0, I_ALL u"ab", 12},
    {'A', kChs, I_ALL u"Ab", 0x10, I_ALL u"#b", 12},
    {'A', kChs, u"Abcd", 0x04, u"Abcd", 12},
    {'A', kChs, I_ALL u" " I_ALL, 0x40, I_ALL u"#" I_ALL, 11},
    {'A', kChs, I_ALL I_ALL u"1", 0x20, I_ALL I_ALL u"#", 11},
    {'A', kChs, I_RARE I_ALL, 0x12, u"#" I_ALL, 13},
    {'A', kChs, I_NO10 I_ALL, 0, I_NO10 I_ALL, 12},
    {'A', kCht, I_NO10 I_ALL, 0x10, u"#" I_ALL, 13},
    {'A', kChs, I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL u"a", 0x01,
     I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL u"#", 0},
    {'A', kChs, I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL u"A", 0x11,
     I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL I_ALL u"#", 0},
    // Japanese: kana and ideographs; the middle dot and the long-vowel mark
    // only after the characters they join.
    {'A', kJpn, HIRA_A KATA_A, 0, HIRA_A KATA_A, 12},
    {'A', kJpn, KATA_A LONGV KATA_A, 0, KATA_A LONGV KATA_A, 10},
    {'A', kJpn, LONGV KATA_A KATA_A, 0x10, u"#" KATA_A KATA_A, 10},
    {'A', kJpn, KATA_A DOT KATA_A, 0, KATA_A DOT KATA_A, 10},
    {'A', kJpn, KATA_A KATA_A DOT, 0x10, KATA_A KATA_A u"#", 10},
    {'A', kJpn, I_ALL I_ALL, 0, I_ALL I_ALL, 12},
    {'A', kJpn, I_NO04 I_ALL, 0x12, u"#" I_ALL, 13},
    {'A', kJpn, u"Abcd", 0x04, u"Abcd", 12},
    // Korean, rules 0x17: syllables count 1; digits and spaces are allowed.
    {'A', kKor, GA NA GA, 0, GA NA GA, 16},
    {'A', kKor, GA NA u"1", 0, GA NA u"1", 16},
    {'A', kKor, GA u" " NA, 0, GA u" " NA, 16},
    {'A', kKor, GA NA u" ", 0x10, GA NA u"#", 16},
    {'A', kKor, GA u"  " NA, 0x10, GA u" #" NA, 15},
    {'A', kKor, u"Abc", 0x04, u"Abc", 16},
    {'A', kKor, GA u"1a", 0, GA u"1a", 16},
    {'A', kKor, GA NA u"!", 0x10, GA NA u"#", 16},
    // Creator type 2 Korean: digits and spaces rejected.
    {'C', kKor, GA NA u"1", 0x20, GA NA u"#", 1},
    {'C', kKor, GA u" " NA, 0x40, GA u"#" NA, 1},
};

ValidateProc ProcOf(char type) {
  return type == 'A' ? GmNameValidateA : type == 'B' ? GmNameValidateB : GmNameValidateC;
}

}  // namespace

// The expected values in kNameCases depend on these bits: 0x40 for Simplified Chinese, 0x10 for
// Traditional Chinese and 0x04 for Japanese.
TEST(GmName, ClassesOfTheSampleIdeographs) {
  EXPECT_EQ(NameCjkCharClass(0x4E2D), 0x55);
  EXPECT_EQ(NameCjkCharClass(0x570B) & 0x10, 0);
  EXPECT_NE(NameCjkCharClass(0x570B) & 0x44, 0);
  EXPECT_EQ(NameCjkCharClass(0x8BF4) & 0x04, 0);
  EXPECT_NE(NameCjkCharClass(0x8BF4) & 0x40, 0);
  EXPECT_EQ(NameCjkCharClass(0x4E02), 0x80);
}

TEST(GmName, Table) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(testing::Message()
                 << c.type << " mode " << c.mode << " \"" << Show(c.src) << "\"");
    // Longer than every source in the table, so the terminator is always found and the whole-name
    // rules run.
    wchar dst[40];
    // No case expects 99, so an output left unwritten shows as a failure.
    unsigned failed = 99, vacant = 99;
    ProcOf(c.type)(dst, c.src, 40, c.mode, &failed, &vacant);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(Show(dst), Show(c.dst));
    EXPECT_EQ(vacant, c.vacant);
  }
}

// Six characters, "Abc De", are read without meeting a terminator. The last gives way to the
// terminator, leaving "Abc D", and nothing but MAXIMUM_CHARS is reported.
TEST(GmName, NoTerminatorWithinTheDestination) {
  wchar dst[8];
  std::fill(std::begin(dst), std::end(dst), u'?');
  unsigned failed = 0, vacant = 0;
  GmNameValidateA(dst, u"Abc Defghij", 6, NAME_MODE_ENGLISH, &failed, &vacant);
  EXPECT_EQ(failed, NAME_RULE_FLAG_MAXIMUM_CHARS);
  EXPECT_EQ(Show(dst), "Abc D");
  // Index 5 holds the terminator; 6 is the first character past the given size and must keep its
  // fill.
  EXPECT_EQ(dst[6], u'?');

  // Type 2 (maximum 4): the part past the maximum shows as "#".
  GmNameValidateC(dst, u"Abcdefgh", 7, NAME_MODE_ENGLISH, &failed, &vacant);
  // Seven characters are read and the seventh becomes the terminator. "Abcd" uses up the 4, so e
  // and f are marked.
  EXPECT_EQ(failed, NAME_RULE_FLAG_MAXIMUM_CHARS);
  EXPECT_EQ(Show(dst), "Abcd##");
}

TEST(GmName, Normalize) {
  struct Case {
    const char16_t* in;
    int result;
    const char16_t* out;
  } cases[] = {
      {u"  aBC   dEF ", GM_RESULT_OK, u"Abc Def"},
      {u"\tone\r\ntWO\v", GM_RESULT_OK, u"One Two"},
      {u"ab", GM_RESULT_OK, u"Ab"},
      {u"a", GM_RESULT_INCOMPLETE, u"A"},
      {u" a  ", GM_RESULT_INCOMPLETE, u"A"},
      {u"a b", GM_RESULT_OK, u"A B"},
      {u"   ", GM_RESULT_INCOMPLETE, u""},
      {u"", GM_RESULT_INCOMPLETE, u""},
      {u"x\u00e9Y 1a", GM_RESULT_OK, u"X\u00e9y 1a"},
  };
  for (const Case& c : cases) {
    // The function writes in place, so each literal is copied first. The string object keeps its
    // old length, which is why the result is read through c_str() up to the new terminator.
    std::u16string s(c.in);
    EXPECT_EQ(GmNameNormalize(s.data()), c.result) << Show(c.in);
    EXPECT_EQ(Show(s.c_str()), Show(c.out));
  }
}

TEST(GmName, RulesModesAndLimits) {
  // Written out again rather than read from the code under test, so a change to the tables there
  // must be made here as well.
  const unsigned rules[] = {0x77, 0x77, 0x3B, 0x77, 0x17};
  const unsigned minA[] = {4, 3, 3, 4, 3}, maxA[] = {16, 16, 19, 16, 19},
                 maxB[] = {16, 16, 31, 16, 31};
  for (unsigned m = 0; m < NAME_MODES; ++m) {
    EXPECT_EQ(GmNameGetRules(m), rules[m]);
    EXPECT_EQ(GmNameGetRulesC(m), 0x73u);
    unsigned lo = 0, hi = 0;
    GmNameGetLimitsA(m, &lo, &hi);
    EXPECT_EQ(lo, minA[m]);
    EXPECT_EQ(hi, maxA[m]);
    GmNameGetLimitsB(m, &lo, &hi);
    EXPECT_EQ(lo, minA[m]);
    EXPECT_EQ(hi, maxB[m]);
    GmNameGetLimitsC(m, &lo, &hi);
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(hi, 4u);
  }
  unsigned lo = 9, hi = 9;
  GmNameGetLimitsA(NAME_MODES, &lo, &hi);
  EXPECT_EQ(lo + hi, 0u);
  GmNameGetLimitsB(NAME_MODES, &lo, &hi);
  EXPECT_EQ(lo + hi, 0u);
  // The type 2 limits are the same for every known mode, so here the range test in GetLimits alone
  // yields the zeros.
  lo = hi = 9;
  GmNameGetLimitsC(NAME_MODES, &lo, &hi);
  EXPECT_EQ(lo + hi, 0u);
  EXPECT_EQ(GmNameGetRules(NAME_MODES), 0u);

  const std::vector<unsigned> modes[] = {{2}, {4, 2}, {2}, {1, 2}, {3, 2}, {0, 2}, {0, 2}};
  const unsigned modesC[] = {2, 4, 2, 1, 3, 0, 0};
  // Territories 7 and 8 lie past the table and fall back to the entry of territory 0.
  for (unsigned t = 0; t < 9; ++t) {
    unsigned n = 0;
    const unsigned* list = GmNameGetModes(t, &n);
    EXPECT_EQ(std::vector<unsigned>(list, list + n), modes[t < 7 ? t : 0]) << t;
    list = GmNameGetModesC(t, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(list[0], modesC[t < 7 ? t : 0]) << t;
  }
}

// NAME_MODES is the first invalid mode. A size of 1 passes the nonzero test in Validate and is
// stopped in NameCheck, which needs more than 1. A failed assertion must end the process with exit
// code 1.
TEST(GmNameDeathTest, BadArguments) {
  wchar dst[8];
  unsigned failed, vacant;
  EXPECT_EXIT(GmNameValidateA(dst, u"Abc", 8, NAME_MODES, &failed, &vacant),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmNameValidateA(dst, u"Abc", 1, NAME_MODE_ENGLISH, &failed, &vacant),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmNameGetModes(0, nullptr), testing::ExitedWithCode(1), "");
}
