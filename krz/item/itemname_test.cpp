// The item name composer as known answers: modifier words made by hand, the
// three coded outputs compared word for word with coded strings built here
// from the text ids and parameters each rule gives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcode.h"
#include "krz/item/itemname.h"
#include "testing/modcli/modclitest.h"

namespace {

// Parameter tags for the variadic text calls: S and S2 go before a coded string, N and M before a
// number, and a 0 in the tag's place ends the list.
constexpr uint32_t S = 10, S2 = 11, N = 1, M = 2;

// Puts d above an 8-bit b, so Word(573, 24, 4) carries 24 * 256 + 4 = 6148. A b over 255 would
// spill into d.
uint32_t Word(uint32_t kind, uint32_t d, uint32_t b = 0) { return ItemCodeMake(kind, d << 8 | b); }
// Both markers are kind 7 and differ in the lowest bit: attribute 5 as a prefix gives 11,
// attribute 9 as a suffix gives 18.
uint32_t PrefixMarker(uint32_t attribute) { return ItemCodeMake(7, attribute << 1 | 1); }
uint32_t SuffixMarker(uint32_t attribute) { return ItemCodeMake(7, attribute << 1); }

std::u16string Enc(uint32_t text) { return TextEncode(text); }
// A coded string built by fn in a fresh buffer.
std::u16string Build(const std::function<void(TextBuffer*)>& fn) {
  TextBuffer buffer;
  fn(&buffer);
  // A buffer with nothing appended gives an empty string without reading Ptr(), which matches how
  // Compose reports a null output.
  return buffer.Count() ? std::u16string(buffer.Ptr()) : std::u16string();
}

struct Composed {
  std::u16string name, single, description;
};
// Value and quoted price are fixed at 0, so no test here covers text that depends on them.
Composed Compose(const std::u16string& base, const std::vector<uint32_t>& words, uint32_t type,
                 uint32_t flags, uint32_t options, uint32_t quantity = 1,
                 uint32_t callerValue = 0) {
  wchar *name = nullptr, *single = nullptr, *description = nullptr;
  ItemNameCompose(base.c_str(), quantity, type, callerValue, options, flags, 0, 0,
                  unsigned(words.size()), words.data(), &name, &single, &description);
  // The outputs are copied before they are freed. A null output becomes an empty string, so a test
  // can't tell "none" from an empty text.
  Composed out = {name ? name : u"", single ? single : u"", description ? description : u""};
  FREE(name);
  FREE(single);
  FREE(description);
  return out;
}

// The text service needs its context: every body runs on a session's thread.
class ItemNameTest : public testing::Test {
 protected:
  void SetUp() override {
    session = std::make_unique<ModCliSession>("itemname");
    // Encoding needs the text service too, so the base name is made inside Run, after the session
    // exists.
    Run([&] { base = Enc(37000); });
  }
  void TearDown() override { session.reset(); }
  void Run(const std::function<void()>& fn) { session->Run(fn); }
  std::unique_ptr<ModCliSession> session;
  std::u16string base;
};

}  // namespace

TEST_F(ItemNameTest, EmptyListGivesTheBaseName) {
  Run([&] {
    Composed out = Compose(base, {}, 2, 0, 0);
    EXPECT_EQ(out.name, base);
    EXPECT_EQ(out.single, base);
    EXPECT_EQ(out.description, u"");
    // Option 0x400 always shows the quantity.
    out = Compose(base, {}, 2, 0, 0x400);
    // The quantity is the default 1, so the number appears because of the option and not because
    // of the count.
    EXPECT_EQ(out.name, std::u16string(TextEncodeParams(2357, N, 1, S, base.c_str(), 0)));
  });
}

TEST_F(ItemNameTest, AParameterWordAndALineWordGiveOneLine) {
  Run([&] {
    // Kind 528 gives the line with its low byte 5 as the number; the parameter word before it only
    // adds the trailing 2472 piece. The two pieces follow each other with no text 2 between them,
    // which is what makes them one line.
    const Composed out = Compose(base, {Word(3, 0), Word(528, 0, 5)}, 2, 0, 0);
    const std::u16string e2372 = Enc(2372), e2477 = Enc(2477);
    EXPECT_EQ(out.description, Build([&](TextBuffer* b) {
                TextAppendIntoParams(b, 2436, S, e2372.c_str(), N, 5, 0);
                TextAppendIntoParams(b, 2472, S, e2477.c_str(), 0);
              }));
    EXPECT_EQ(out.name, base);
  });
}

TEST_F(ItemNameTest, ColourWrapFollowsOption1) {
  Run([&] {
    const std::u16string e2372 = Enc(2372);
    const std::u16string line = TextEncodeParams(2436, S, e2372.c_str(), N, 5, 0);
    // The same word is composed without and with option 1, so the colour templates are the only
    // difference expected.
    Composed plain = Compose(base, {Word(528, 0, 5)}, 2, 0, 0);
    EXPECT_EQ(plain.description, line);
    EXPECT_EQ(plain.name, base);
    // Colour 2 of a plain item resolves to 3 (template 2364); the name shows the
    // rarity colour it used (2367).
    Composed wrapped = Compose(base, {Word(528, 0, 5)}, 2, 0, 1);
    // The finished line goes in as the parameter of the colour template: the wrap encloses the
    // line and does not replace its text.
    EXPECT_EQ(wrapped.description, std::u16string(TextEncodeParams(2364, S, line.c_str(), 0)));
    EXPECT_EQ(wrapped.name, std::u16string(TextEncodeParams(2367, S, base.c_str(), 0)));
    // Without a rarity line: 2365; a unique item: 2371.
    EXPECT_EQ(Compose(base, {}, 2, 0, 1).name,
              std::u16string(TextEncodeParams(2365, S, base.c_str(), 0)));
    EXPECT_EQ(Compose(base, {}, 2, 0x10, 1).name,
              std::u16string(TextEncodeParams(2371, S, base.c_str(), 0)));
  });
}

TEST_F(ItemNameTest, Kind573ScalesByTheCallerValue) {
  Run([&] {
    const std::u16string e2372 = Enc(2372), e51163 = Enc(51163);
    // The word holds 24 above a low byte of 4. With the caller value 10 the line shows one number,
    // 14, which lies between those two.
    const Composed out = Compose(base, {Word(573, 24, 4)}, 2, 0, 0, 1, 10);
    EXPECT_EQ(out.description, Build([&](TextBuffer* b) {
                TextAppendIntoParams(b, 2438, S, e2372.c_str(), N, 14, 0);
                TextAppendIntoParams(b, 2472, S, e51163.c_str(), 0);
              }));
    // Without a caller value: the range.
    EXPECT_EQ(Compose(base, {Word(573, 24, 4)}, 2, 0, 0).description, Build([&](TextBuffer* b) {
                // Template 2440 takes the low byte 4 as N and the upper value 24 as M, so swapping
                // the tags would turn the range round.
                TextAppendIntoParams(b, 2440, S, e2372.c_str(), N, 4, M, 24, 0);
                TextAppendIntoParams(b, 2472, S, e51163.c_str(), 0);
              }));
  });
}

TEST_F(ItemNameTest, TripleByType) {
  Run([&] {
    const std::u16string e2383 = Enc(2383);
    // Each expected line differs only in its number. The word's 5 is shown as 5 for type 4, as 15
    // for type 7 (three times) and as 10 for type 19 (twice).
    auto line = [&](uint32_t n) { return std::u16string(TextEncodeParams(2436, S, e2383.c_str(), N, n, 0)); };
    EXPECT_EQ(Compose(base, {Word(620, 0, 5)}, 4, 0, 0).description, line(5));
    EXPECT_EQ(Compose(base, {Word(620, 0, 5)}, 7, 0, 0).description, line(15));
    EXPECT_EQ(Compose(base, {Word(620, 0, 5)}, 19, 0, 0).description, line(10));
    // Type 2 is none of those three, so all three lines appear, largest first, each followed by
    // its own qualifying text.
    EXPECT_EQ(Compose(base, {Word(620, 0, 5)}, 2, 0, 0).description, Build([&](TextBuffer* b) {
                const uint32_t ns[] = {15, 10, 5}, ts[] = {51815, 51816, 51817};
                for (int k = 0; k < 3; ++k) {
                  // Text 2 separates the lines, so it is skipped before the first one.
                  if (k) TextAppendInto(b, 2);
                  const std::u16string q = Enc(ts[k]);
                  TextAppendCodedInto(b, line(ns[k]).c_str());
                  TextAppendIntoParams(b, 2472, S, q.c_str(), 0);
                }
              }));
  });
}

TEST_F(ItemNameTest, PrefixMarkerReachesOneWord) {
  Run([&] {
    // The marker writes the attribute's name; the word right after it (542 of
    // rank 2) writes its own prefix over it; a second marker leaves it.
    const std::u16string attr3 = Enc(ConstAttribGetNameId(3)), rank2 = Enc(2395);
    // Built from the inside out: attribute 3's name with the rank text, then text 8 around it,
    // then template 2355 joining base name and prefix. Each string stays in a local because the
    // calls take raw pointers into it.
    const std::u16string inner = TextEncodeParams(2443, S, attr3.c_str(), S2, rank2.c_str(), 0);
    const std::u16string prefix = TextEncodeParams(8, S, inner.c_str(), 0);
    const std::u16string expected = TextEncodeParams(2355, S, base.c_str(), S2, prefix.c_str(), 0);
    EXPECT_EQ(Compose(base, {PrefixMarker(5), Word(542, 3, 2)}, 2, 0, 0).single, expected);
    // The second pair names another attribute and rank (4 and 3), yet the result must equal the
    // first pair's prefix.
    EXPECT_EQ(Compose(base, {PrefixMarker(5), Word(542, 3, 2), PrefixMarker(6), Word(542, 4, 3)}, 2,
                      0, 0)
                  .single,
              expected);
    // A word after another word is out of the marker's reach.
    const std::u16string markerOnly = TextEncodeParams(
        2355, S, base.c_str(), S2, Enc(ConstItemGetAttributeText(5)).c_str(), 0);
    // Word(3, 0) uses up the marker's reach, so the 542 word writes no prefix and the marker's own
    // attribute text stays.
    EXPECT_EQ(Compose(base, {PrefixMarker(5), Word(3, 0), Word(542, 3, 2)}, 2, 0, 0).single,
              markerOnly);
    // Unique items get no prefix; option 0x100 skips markers and their word.
    EXPECT_EQ(Compose(base, {PrefixMarker(5), Word(542, 3, 2)}, 2, 0x10, 0).single, base);
    EXPECT_EQ(Compose(base, {PrefixMarker(5), Word(542, 3, 2)}, 2, 0, 0x100).single, base);
  });
}

TEST_F(ItemNameTest, DamageSuffixAfterASuffixMarker) {
  Run([&] {
    // Two different texts are looked up for damage type 3, the value in the 587 word: one for the
    // name's suffix, one for the description line.
    const std::u16string suffix = Enc(ConstCharGetDamageText2(3));
    const std::u16string e2382 = Enc(2382), damage = Enc(ConstCharGetDamageText(3));
    const Composed out =
        Compose(base, {SuffixMarker(9), Word(587, 3), Word(584, 7, 3)}, 2, 0, 1);
    // The suffix is joined to the base name first and the colour goes round the result, so the
    // suffix is coloured too.
    EXPECT_EQ(out.single,
              std::u16string(TextEncodeParams(
                  2367, S, TextEncodeParams(2352, S, base.c_str(), S2, suffix.c_str(), 0), 0)));
    // The damage line takes the rarity colour while the suffix is active.
    const std::u16string line =
        TextEncodeParams(2441, S, e2382.c_str(), S2, damage.c_str(), N, 3, M, 7, 0);
    EXPECT_EQ(out.description, std::u16string(TextEncodeParams(2364, S, line.c_str(), 0)));
  });
}

TEST_F(ItemNameTest, Type17GetsNoModifierLines) {
  Run([&] {
    EXPECT_EQ(Compose(base, {Word(528, 0, 5)}, 17, 0, 0).description, u"");
    // Option 0x40 puts text 2461 in the description, and the modifier's line is still left out.
    EXPECT_EQ(Compose(base, {Word(528, 0, 5)}, 17, 0, 0x40).description, Enc(2461));
  });
}

// Each word alone: its value is outside the table it indexes, so it adds
// nothing (and never asserts).
TEST_F(ItemNameTest, OutOfRangeValuesAddNothing) {
  Run([&] {
    // ItemCodeMake is used directly where the whole value is one number instead of a d and b pair.
    // Rows with several words put the word under test after those that set up its state, or end
    // with the word that would show the bad value.
    struct Row {
      std::vector<uint32_t> words;
      uint32_t type, options;
    } rows[] = {
        {{Word(1, 51, 2)}, 2, 0},           {{Word(14, 1023, 2)}, 2, 0},
        {{Word(8, 12)}, 2, 0},              {{Word(532, 12, 1)}, 2, 0},
        {{Word(529, 14, 1)}, 2, 0},         {{Word(587, 14)}, 8, 0},
        {{Word(629, 3, 14)}, 2, 0},         {{Word(646, 3, 200)}, 2, 0},
        {{Word(589, 14)}, 2, 0},            {{Word(631, 10, 1)}, 2, 0},
        {{Word(645, 10)}, 2, 0},            {{ItemCodeMake(632, 355)}, 2, 0},
        {{ItemCodeMake(578, 3433)}, 2, 0},  {{ItemCodeMake(582, 0x3FFFF)}, 2, 0},
        {{ItemCodeMake(600, 5000)}, 2, 0},  {{Word(606, 1023)}, 2, 0x20},
        {{Word(609, 1023)}, 5, 0},          {{Word(611, 1023)}, 2, 0},
        {{Word(615, 1, 255)}, 2, 0},        {{Word(603, 46)}, 2, 0},
        {{Word(542, 51, 1)}, 2, 0},         {{Word(545, 1, 51)}, 2, 0},
        {{Word(577, 60, 1)}, 2, 0},         {{Word(633, 60, 1), Word(635, 1)}, 2, 0},
        {{Word(633, 60, 1), Word(634, 1, 1)}, 2, 0},
        {{Word(633, 60, 1), Word(641, 1)}, 2, 0},
        {{Word(633, 60, 1), Word(643, 1)}, 2, 0},
        {{Word(579, 60, 1), ItemCodeMake(578, 5)}, 2, 0},
        {{Word(8, 3), Word(579, 0, 20), PrefixMarker(1), Word(546, 2)}, 2, 0x100},
        {{ItemCodeMake(7, 600 << 1 | 1), Word(3, 0)}, 2, 0},
        {{Word(644, 0, 1), Word(542, 51)}, 2, 0},
    };
    for (const Row& row : rows) {
      const Composed out = Compose(base, row.words, row.type, 0, row.options);
      // The last word is printed in hex to identify a failing row, so a row must have at least one
      // word.
      EXPECT_EQ(out.description, u"") << std::hex << row.words.back();
      EXPECT_EQ(out.name, base) << std::hex << row.words.back();
    }
  });
}

// Signed values: bit 17 of the short value weighs -512 and of kind 649's long
// value -131072, so the "minus" texts see negative values.
TEST_F(ItemNameTest, SignedValuesChooseTheMinusText) {
  Run([&] {
    const std::u16string e2372 = Enc(2372), e2069 = Enc(2069);
    // 0x3FB has its top bit set: 507 - 512 = -5. The minus text 2430 gets the magnitude 5, not the
    // signed number.
    EXPECT_EQ(Compose(base, {Word(527, 0x3FB)}, 2, 0, 0).description,
              std::u16string(TextEncodeParams(2430, S, e2372.c_str(), N, 5, 0)));
    EXPECT_EQ(Compose(base, {Word(527, 5)}, 2, 0, 0).description,
              std::u16string(TextEncodeParams(2436, S, e2372.c_str(), N, 5, 0)));
    // All 18 bits set give 131071 - 131072 = -1, shown as 1 with the minus text.
    EXPECT_EQ(Compose(base, {ItemCodeMake(649, 0x3FFFF)}, 2, 0, 0).description,
              std::u16string(TextEncodeParams(2430, S, e2069.c_str(), N, 1, 0)));
    // The largest positive value: one more would set bit 17 and turn negative.
    EXPECT_EQ(Compose(base, {ItemCodeMake(649, 0x1FFFF)}, 2, 0, 0).description,
              std::u16string(TextEncodeParams(2436, S, e2069.c_str(), N, 0x1FFFF, 0)));
  });
}
