// Language fix-ups: articles, plural endings, particles, digit separators and
// word forms, per language.
#include "base/rtl/str.h"
#include "engine/text/text_testutil.h"

namespace {

// Tag words whose hashes name the fix-up rows (found with texttags.py).
const std::u16string kNoSeparator = u"[NOCE\u04e0]";  // 0x2F8DE7BE
const std::u16string kPluralS = u"[HOHC\ubf0d]";      // 0x33A5EAC2
const std::u16string kEnIndefinite = u"[\u3020AAE\ud165]";  // 0x2D1887E4
const std::u16string kFrDefinite = u"[COFO\u562a]";  // 0x9FAFBBCC
const std::u16string kDeAccIndef = u"[EINEN]";       // 0x86A175A2
const std::u16string kFeminine = u"[BDDC\ued72]";    // 0x41CD9892
const std::u16string kMasculine = u"[MHAF\uef33]";   // 0x0B81B762
const std::u16string kIndefinite = u"[CBPF\u66ad]";  // 0x47988080 (French, Spanish, Italian)
const std::u16string kKoSubject = u"[GEKJ\u3aa0]";   // 0xE55CD33A
const std::u16string kAltMarker = u"[XGCP\ue369]";   // 0x7E23DCAA
const std::u16string kBaseMarker = u"[WEAH\u3375]";  // 0x0477E01A
const std::u16string kAltForm = u"[F:\"";           // 0x81FF8DB2, then the argument and "]

uint32_t InnerHash(const std::u16string& tag) {
  std::u16string inner = tag.substr(1, tag.back() == u']' ? tag.size() - 2 : tag.size() - 1);
  return StrHashI(inner.c_str(), unsigned(inner.size()));
}

}  // namespace

using TextFixups = TextFixture;

TEST(TextFixupTags, TheTagConstantsHaveTheirHashes) {
  struct Case {
    std::u16string tag;
    uint32_t hash;
  };
  const Case cases[] = {
      {kNoSeparator, 0x2F8DE7BE}, {kPluralS, 0x33A5EAC2},    {kEnIndefinite, 0x2D1887E4},
      {kFrDefinite, 0x9FAFBBCC},  {kDeAccIndef, 0x86A175A2}, {kFeminine, 0x41CD9892},
      {kMasculine, 0x0B81B762},   {kIndefinite, 0x47988080}, {kKoSubject, 0xE55CD33A},
      {kAltMarker, 0x7E23DCAA},   {kBaseMarker, 0x0477E01A}, {kAltForm, 0x81FF8DB2},
  };
  for (const Case& c : cases) EXPECT_EQ(InnerHash(c.tag), c.hash);
}

TEST_F(TextFixups, EachLanguageAgreesWithItself) {
  struct Case {
    uint32_t language;
    uint32_t sex;
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      // Digit separators.
      {2, 0, u"1[sep]000[plur]", u"1.000"},
      {0, 0, u"1[sep]000[plur]", u"1,000"},
      {0, 0, kNoSeparator + u"1[sep]000[plur]", u"1000"},
      {6, 0, u"4[sep]294[plur]", u"4,294"},
      // Plural suffixes follow the number before them.
      {2, 0, u"1[sing] chat" + kPluralS, u"1 chat"},
      {2, 0, u"2[plur] chat" + kPluralS, u"2 chats"},
      {0, 0, u"1[sep]234[sep]567[plur] item" + kPluralS, u"1,234,567 items"},
      // English articles.
      {0, 0, kEnIndefinite + u" 8 ducks", u"an 8 ducks"},
      {0, 0, kEnIndefinite + u" apple", u"an apple"},
      {0, 0, kEnIndefinite + u" pear", u"a pear"},
      {0, 0, kEnIndefinite, u"a(n)"},
      // French: an elided article joins the word. Markers stand before their
      // word (after a separator).
      {2, 0, kFrDefinite + u" arbre", u"l'arbre"},
      {2, 0, kFrDefinite + u" " + kFeminine + u"maison", u"la maison"},
      {2, 0, kIndefinite + u" " + kFeminine + u"maison", u"une maison"},
      // German: an indefinite article before a plural shows nothing.
      {3, 0, kDeAccIndef + u" " + kFeminine + u"Katze", u"eine Katze"},
      {3, 0, kDeAccIndef + u" 2[plur] Katzen", u"2 Katzen"},
      {3, 0, kDeAccIndef + u" " + kMasculine + u"Hund", u"einen Hund"},
      // Italian: by the sound of the next word.
      {4, 0, kIndefinite + u" " + kMasculine + u"studente", u"uno studente"},
      {4, 0, kIndefinite + u" " + kFeminine + u"amica", u"un'amica"},
      {4, 0, kIndefinite + u" " + kMasculine + u"libro", u"un libro"},
      // Spanish.
      {5, 0, kIndefinite + u" " + kFeminine + u"casa", u"una casa"},
      // Korean particles by the final consonant before them.
      {1, 0, u"\ucc45" + kKoSubject, u"\ucc45\uc774"},
      {1, 0, u"\ub098" + kKoSubject, u"\ub098\uac00"},
      {1, 0, u"Bob" + kKoSubject, u"Bob\uc774(\uac00)"},
      // Word forms by the player's sex, unless a marker decides.
      {0, 0, u"he" + kAltForm + u"she\"]", u"he"},
      {0, 1, u"he" + kAltForm + u"she\"]", u"she"},
      {0, 0, kAltMarker + u"he" + kAltForm + u"she\"]", u"she"},
      {0, 1, kBaseMarker + u"he" + kAltForm + u"she\"]", u"he"},
      // Plural word forms: the quote alone names the row.
      {0, 0, u"3[plur] mouse[\"mice\"]", u"3 mice"},
      // Escapes: a bracket from a literal parameter opens no span.
      {0, 0, u"x \\[y\\] \\\\ z", u"x [y] \\ z"},
      // Markup is copied.
      {0, 0, u"<b>[sing]</b>", u"<b></b>"},
  };
  for (const Case& c : cases) {
    std::u16string source = u"\x03" + c.text + u"\x01";
    TArray<wchar> out;
    TextFixup(TextGetContext(), &out, source.c_str(), c.language, c.sex);
    ASSERT_TRUE(out.Count());
    EXPECT_EQ(std::u16string(out.Data()), c.expected) << c.language << " " << W(c.text.c_str()).size();
  }
}

TEST_F(TextFixups, AnUnknownTagIsShownAsWrittenWithTwoLogLines) {
  LogCapture log;
  std::u16string source = u"\x03" u"a [zzz] b\x01";
  TArray<wchar> out;
  TextFixup(TextGetContext(), &out, source.c_str(), 2, 0);
  EXPECT_EQ(std::u16string(out.Data()), u"a [zzz] b");
  EXPECT_EQ(log.Count(u"Invalid text fixup [zzz] hash "), 1u);
  EXPECT_EQ(log.Count(u"in text string"), 1u);
  EXPECT_EQ(log.Lines().size(), 2u);
}
