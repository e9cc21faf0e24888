/*
 * Checks token lookup, character classes, colour conversion and the stage runner, mostly with
 * tables of cases. The token definitions are static, since a token table keeps pointers to the
 * names instead of copies. Three small stage functions, which append a byte, double the data or
 * fail, let the runner's result show which stages ran and in what order.
 */
#include "base/services/tokentable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TokenTable, FindIgnoresCaseAndNeedsWholeText) {
  // The shortest names have one character, so only the first is hashed: "b" and "br" share a hash,
  // as do "colo" and "color", and the full comparison has to tell them apart.
  static const TokenDef defs[] = {{u"color", 1}, {u"b", 2}, {u"br", 3}, {u"size", 4}, {u"i", 5}};
  CTokenTable table;
  table.Build(arrsize(defs), defs);
  struct Case {
    const wchar* text;
    bool found;
    uint32_t value;
  } cases[] = {{u"COLOR", true, 1}, {u"color", true, 1}, {u"colo", false, uint32_t(-1)},
               {u"colorx", false, uint32_t(-1)}, {u"Br", true, 3}, {u"SIZE", true, 4},
               {u"", false, uint32_t(-1)}, {u"q", false, uint32_t(-1)}};
  for (const Case& c : cases) {
    // A starting value that no token has shows that a failed search writes -1 as well.
    uint32_t value = 77;
    EXPECT_EQ(table.Find(c.text, &value), c.found);
    EXPECT_EQ(value, c.value);
  }
  // Compares pointers: the table must return the very name it was given.
  EXPECT_EQ(table.FindName(3), defs[2].name);
  EXPECT_EQ(table.FindName(99), nullptr);
}

TEST(TokenTable, PrefixMatchPrefersEarlierListedToken) {
  // All three names hash by "b" alone, so listing order decides which is tried first. The same
  // text then moves the cursor by 1 with this table and by 3 with the next.
  static const TokenDef shortFirst[] = {{u"b", 1}, {u"br", 2}, {u"brx", 3}};
  static const TokenDef longFirst[] = {{u"brx", 3}, {u"br", 2}, {u"b", 1}};
  CTokenTable a, b;
  a.Build(3, shortFirst);
  b.Build(3, longFirst);
  const wchar* text = u"BRX rest";
  const wchar* cursor = text;
  uint32_t value;
  ASSERT_TRUE(a.MatchPrefix(&cursor, &value));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(cursor, text + 1);
  cursor = text;
  ASSERT_TRUE(b.MatchPrefix(&cursor, &value));
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(cursor, text + 3);
  // "br" is matched, not "brx", when the text stops short.
  cursor = u"br";
  ASSERT_TRUE(b.MatchPrefix(&cursor, &value));
  EXPECT_EQ(value, 2u);
  cursor = u"xyz";
  EXPECT_FALSE(b.MatchPrefix(&cursor, &value));
  EXPECT_EQ(value, uint32_t(-1));
}

TEST(TokenTable, ManyTokensAllFound) {
  static wchar names[200][8];
  static TokenDef defs[200];
  for (unsigned i = 0; i < 200; ++i) {
    names[i][0] = u'k';
    // The two letters encode i % 26 and i / 26, so the 200 names differ; i = 199 gives "krh". All
    // have three characters, so here the hash covers the whole name.
    names[i][1] = wchar(u'a' + i % 26);
    names[i][2] = wchar(u'a' + i / 26);
    names[i][3] = 0;
    defs[i] = {names[i], i * 7};
  }
  CTokenTable table;
  // 200 tokens get 512 slots. Values reach 1393 and so wrap around the mask in the value array.
  table.Build(200, defs);
  for (unsigned i = 0; i < 200; ++i) {
    uint32_t value;
    ASSERT_TRUE(table.Find(names[i], &value));
    EXPECT_EQ(value, i * 7);
    EXPECT_EQ(table.FindName(i * 7), names[i]);
  }
}

TEST(Letters, BlocksAndLetters) {
  // The cases sit on the edges of ranges: 0x9FA5 is the last of block 11 and 0x9FA6 belongs to
  // none, while 0xFF20 is in block 14 but just before the fullwidth letters.
  struct Case {
    wchar ch;
    int block;
    bool letter;
  } cases[] = {{0x0000, 0, false}, {0x0020, 1, false},  {u'A', 1, true},     {u'z', 1, true},
               {0x007F, -1, false}, {0x00A0, -1, false}, {0x00C0, 2, true},   {0x00D7, 2, true},
               {0x00F7, 2, true},   {0x00BF, 2, false},  {0x0391, 3, true},   {0x3000, 6, false},
               {0x3042, 7, true},   {0x4E00, 11, true},  {0x9FA5, 11, true},  {0x9FA6, -1, false},
               {0xAC00, 12, true},  {0xFF21, 14, true},  {0xFF20, 14, false}, {0xFF65, 15, false},
               {0xFFE6, 16, false}, {0xFFE7, -1, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeGetBlock(c.ch), c.block) << std::hex << unsigned(c.ch);
    EXPECT_EQ(UnicodeIsLetter(c.ch), c.letter) << std::hex << unsigned(c.ch);
  }
  EXPECT_EQ(CharLowerAscii(u'Q'), u'q');
  // Only ASCII letters are converted, so an accented capital stays as it is.
  EXPECT_EQ(CharLowerAscii(0xC0), 0xC0);
  EXPECT_EQ(CharUpperAscii(u'q'), u'Q');
  // The character right after 'Z' must pass through unchanged.
  EXPECT_EQ(CharUpperAscii(u'['), u'[');
}

TEST(Color, HslKnownValuesAndRoundTrip) {
  float h, s, l;
  ColorRgbToHsl(1, 0, 0, &h, &s, &l);
  EXPECT_FLOAT_EQ(h, 0);
  EXPECT_FLOAT_EQ(s, 1);
  EXPECT_FLOAT_EQ(l, 0.5f);
  float r, g, b;
  ColorHslToRgb(0, 1, 0.5f, &r, &g, &b);
  EXPECT_NEAR(r, 1, 1e-4);
  EXPECT_NEAR(g, 0, 1e-4);
  EXPECT_NEAR(b, 0, 1e-4);
  ColorRgbToHsl(0.5f, 0.5f, 0.5f, &h, &s, &l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_FLOAT_EQ(l, 0.5f);
  // The samples reach each branch of the hue choice: blue largest, red largest with a negative
  // hue, green largest, red and green tied (the red branch wins), and blue again. Lightness falls
  // on both sides of 0.5.
  const float samples[][3] = {{0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.3f}, {0.1f, 0.8f, 0.2f},
                              {0.7f, 0.7f, 0.1f}, {0.3f, 0.2f, 0.9f}};
  for (const auto& c : samples) {
    ColorRgbToHsl(c[0], c[1], c[2], &h, &s, &l);
    ColorHslToRgb(h, s, l, &r, &g, &b);
    // The tolerance allows for the thirds being written with six digits in the conversions.
    EXPECT_NEAR(r, c[0], 1e-4);
    EXPECT_NEAR(g, c[1], 1e-4);
    EXPECT_NEAR(b, c[2], 1e-4);
  }
}

TEST(Color, AverageRoundsUp) {
  const ColorRgb8 c[] = {{0, 255, 10}, {1, 255, 13}};
  ColorRgb8 out;
  ColorAverage(2, c, &out);
  // The inverted sum is 255 + 254 = 509; half of it truncates to 254, and 255 - 254 = 1.
  EXPECT_EQ(out.r, 1);  // 0.5 rounds up
  EXPECT_EQ(out.g, 255);
  EXPECT_EQ(out.b, 12);  // 11.5 rounds up
}

// Grows the data by one byte, the low byte of param, so each run of this stage leaves a visible
// mark.
bool Append(unsigned size, const void* data, uintptr_t param, TArray<uint8_t>* out) {
  out->SetCount(size + 1);
  memcpy(out->Data(), data, size);
  out->Data()[size] = uint8_t(param);
  return true;
}
bool Double(unsigned size, const void* data, uintptr_t, TArray<uint8_t>* out) {
  out->SetCount(2 * size);
  memcpy(out->Data(), data, size);
  memcpy(out->Data() + size, data, size);
  return true;
}
// Writes before failing, so that a runner keeping this output would show 0xEE in the result.
bool Fail(unsigned, const void*, uintptr_t, TArray<uint8_t>* out) {
  out->Add(0xEE);  // a failed stage's partial output is dropped
  return false;
}

TEST(Stages, RunTable) {
  const uint8_t input[] = {1, 2};
  struct Case {
    const char* name;
    // An even number of successful stages ends in the runner's private array and must be copied
    // out, as in "two"; an odd number ends in output directly, as in "three". In "fails at 2" the
    // failing stage has written to output, which the copy must replace. "from 1" would stop at
    // once if stage 0 were run.
    BufferStageProc stages[4];
    unsigned first, last, stopped;
    std::vector<uint8_t> out;
  } cases[] = {
      {"no stages", {Append, Append, Append, Append}, 2, 2, 2, {1, 2}},
      {"one", {Append, Append, Append, Append}, 0, 1, 1, {1, 2, 9}},
      {"two", {Append, Double, Append, Append}, 0, 2, 2, {1, 2, 9, 1, 2, 9}},
      {"three", {Append, Double, Append, Append}, 0, 3, 3, {1, 2, 9, 1, 2, 9, 9}},
      {"fails at 0", {Fail, Append, Append, Append}, 0, 4, 0, {1, 2}},
      {"fails at 1", {Append, Fail, Append, Append}, 0, 4, 1, {1, 2, 9}},
      {"fails at 2", {Append, Double, Fail, Append}, 0, 4, 2, {1, 2, 9, 1, 2, 9}},
      {"null stage", {Append, nullptr, Append, Append}, 0, 4, 1, {1, 2, 9}},
      {"from 1", {Fail, Double, Append, Append}, 1, 3, 3, {1, 2, 1, 2, 9}},
  };
  for (const Case& c : cases) {
    TArray<uint8_t> out;
    out.Add(0x55);  // stale content is replaced
    // The param 9 is the byte that Append adds, which is why it recurs in the expected results.
    unsigned stopped = BufferRunStages(2, input, c.first, c.last, c.stages, 9, &out);
    EXPECT_EQ(stopped, c.stopped) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.out) << c.name;
  }
}

}  // namespace
