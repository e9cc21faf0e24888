// The postal address page: the country list's order, completeness, the record
// through messages 71 and 70, and what the page tells its owner.
#include "krz/ui/account/actcraddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "testing/testdir.h"

namespace {

constexpr uint16_t Code(const char (&c)[3]) { return ActCrAddressCountryCode(c[0], c[1]); }

std::u16string Lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

// The test's country table: kRows named rows, then a row without a name
// (the list ends there) and more named rows that must not show. The leading
// countries sit among the others; the names run against the rows' order and
// alternate their case; Canada is named to sort last and the United States
// first among all names, which must move neither.
constexpr unsigned kRows = 24;
constexpr uint32_t kFirstName = 80;
uint16_t RowCode(unsigned row) {
  switch (row) {
    case 3: return Code("US");
    case 5: return Code("CA");
    case 8: return Code("GB");
    case 11: return Code("FR");
    case 14: return Code("IT");
    case 17: return Code("DE");
    case 20: return Code("ES");
    default: return ActCrAddressCountryCode('Q', char('A' + row % 26));
  }
}
std::u16string CountryName(unsigned row) {
  if (RowCode(row) == Code("CA")) return u"zzz Canada";
  if (RowCode(row) == Code("US")) return u"AAA States";
  const char16_t letter = char16_t((row % 2 ? u'A' : u'a') + (kRows - row));
  return u"Land " + std::u16string(2, letter);
}

const std::u16string kNoCountry = u"(choose a country)";

class ActCrAddress : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    for (unsigned row = 0; row < CONST_COUNTRIES; ++row) {
      uint8_t* record = m_countries + row * 8;
      const uint16_t code = row < kRows ? RowCode(row) : Code("ZZ");
      const uint32_t name = row == kRows ? CONST_STRING_NONE : kFirstName + row % kRows;
      std::memcpy(record, &code, 2);
      std::memcpy(record + 4, &name, 4);
    }
    ConstDataOverrideForTest(CONST_TABLE_COUNTRY, m_countries);
    // The page's texts, as language 1 in the fixture's files of 4 strings
    // (the files of no text the page shows are not written).
    std::vector<std::u16string> texts(kFirstName + kRows);
    for (uint32_t id = 43; id <= 51; ++id)
      texts[id] = u"Label " + std::u16string(1, char16_t(u'0' + id % 10));
    texts[ACT_CR_ADDRESS_TEXT_NO_COUNTRY] = kNoCountry;
    for (unsigned row = 0; row < kRows; ++row) texts[kFirstName + row] = CountryName(row);
    std::vector<std::u16string> paths;
    for (size_t file = 0; file < texts.size() / 4; ++file) {
      std::string records;
      bool any = false;
      for (size_t k = 0; k < 4; ++k) {
        records += RecordUtf16(texts[file * 4 + k]);
        any = any || !texts[file * 4 + k].empty();
      }
      const std::string name = m_dir + "/address" + std::to_string(file) + ".dat";
      if (any) TestWriteFile(name, records);
      paths.push_back(TestWidePath(name));
    }
    std::vector<const wchar*> pointers;
    for (const auto& path : paths) pointers.push_back(path.c_str());
    m_paths = paths;
    TextSetLanguageFiles(kLanguage, uint32_t(pointers.size()), pointers.data());
    TextSetLanguage(kLanguage);
    m_parent = Parent("wizard", 0, 0, 1024, 768);
    m_page = FrameCreate(m_parent, 0, 2, ActCrAddressProc, 0, u"Address");
    ASSERT_TRUE(m_page);
    FrameSetRect(m_page, {100, 100}, {480, 400});
    ASSERT_TRUE(PumpUntil([this] { return AllDecoded(); }));
    Update();
    TakeNotifications(0);
  }

  void TearDown() override {
    TextSetLanguage(0);
    UiCtlFixture::TearDown();
    ConstDataOverrideForTest(CONST_TABLE_COUNTRY, nullptr);
  }

  static constexpr uint32_t kLanguage = 1;
  FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
  FrameId List() const { return Child(ACT_CR_ADDRESS_CHILD_COUNTRY); }
  std::u16string ItemText(uint32_t i) const {
    wchar text[64] = {};
    CtlDropListGetItemText(List(), i, text, 64);
    return text;
  }
  bool AllDecoded() const {
    const uint32_t count = CtlDropListGetCount(List());
    for (uint32_t i = 0; i < count; ++i)
      if (ItemText(i).empty()) return false;
    return count > 0;
  }
  uint32_t Mark() const { return CtlImageListGetImageIndex(Child(ACT_CR_ADDRESS_CHILD_ERROR_IMAGE)); }
  // The player types into a field (a set text is no typing: the page is told
  // as an edit tells it).
  void Type(int32_t code, const std::u16string& text) {
    CtlEditSetText(Child(code), text.c_str());
    FrameNotifyParent(Child(code), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
  }
  void ChooseCountry(uint16_t code) {
    const uint32_t count = CtlDropListGetCount(List());
    for (uint32_t i = 0; i < count; ++i)
      if (CtlDropListGetItemData(List(), i) == code) {
        CtlDropListSelect(List(), int32_t(i));
        FrameNotifyParent(List(), CTL_DROPLIST_NOTIFY_SELECTED, i, 0);
        return;
      }
    ADD_FAILURE() << "no country " << code;
  }
  void Set(const ActCrAddressRecord& record) {
    FrameSendMessage(m_page, ACT_CR_ADDRESS_MSG_SET, const_cast<ActCrAddressRecord*>(&record),
                     nullptr);
  }
  ActCrAddressRecord Get() {
    ActCrAddressRecord record;
    std::memset(&record, 0xEE, sizeof(record));
    record.reserved = 0x12345678;
    FrameSendMessage(m_page, ACT_CR_ADDRESS_MSG_GET, &record, nullptr);
    return record;
  }
  static void Put(wchar* field, unsigned chars, const std::u16string& text) {
    ASSERT_LT(text.size(), chars);
    std::fill(field, field + chars, wchar(0));
    std::copy(text.begin(), text.end(), field);
  }
  static ActCrAddressRecord Filled(const std::u16string& country) {
    ActCrAddressRecord r{};
    r.reserved = 0xCAFEF00D;
    Put(r.first, ACT_CR_ADDRESS_NAME_CHARS, u"Ada");
    Put(r.last, ACT_CR_ADDRESS_NAME_CHARS, u"Byron");
    Put(r.line1, ACT_CR_ADDRESS_LINE_CHARS, u"12 Analytical Row");
    Put(r.line2, ACT_CR_ADDRESS_LINE_CHARS, u"Flat 3");
    Put(r.postal, ACT_CR_ADDRESS_POSTAL_CHARS, u"W1 4AB");
    Put(r.city, ACT_CR_ADDRESS_CITY_CHARS, u"Marylebone");
    Put(r.country, ACT_CR_ADDRESS_COUNTRY_CHARS, country);
    return r;
  }

  uint8_t m_countries[CONST_COUNTRIES * 8] = {};
  std::vector<std::u16string> m_paths;  // the language's string files
  FrameId m_parent = 0, m_page = 0;
};

TEST(ActCrAddressOrder, LeadingCountriesFirstInTheirOrderThenByTextIgnoringCase) {
  const struct {
    const char16_t* textA;
    uint16_t a;
    const char16_t* textB;
    uint16_t b;
    bool after;
  } cases[] = {
      {u"zzz", Code("CA"), u"aaa", Code("US"), false},  // list order, not names
      {u"aaa", Code("US"), u"zzz", Code("CA"), true},
      {u"", Code("__"), u"Canada", Code("CA"), false},
      {u"Canada", Code("CA"), u"", Code("__"), true},
      {u"Germany", Code("DE"), u"France", Code("FR"), true},
      {u"Spain", Code("ES"), u"Italy", Code("IT"), true},
      {u"Britain", Code("GB"), u"Spain", Code("ES"), true},
      {u"Aland", Code("AX"), u"zzz", Code("US"), true},  // any other after the list
      {u"zzz", Code("US"), u"Aland", Code("AX"), false},
      {u"albania", Code("AL"), u"Algeria", Code("DZ"), false},  // case folded
      {u"Algeria", Code("DZ"), u"albania", Code("AL"), true},
      {u"ANDORRA", Code("AD"), u"andorra", Code("ZZ"), false},  // equal texts
      {u"same", Code("CA"), u"same", Code("CA"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ActCrAddressCountryOrder(c.textA, c.a, c.textB, c.b), c.after)
        << Narrow(c.textA) << " / " << Narrow(c.textB);
}

TEST(ActCrAddressComplete, NamesCityPostalCodeAndOneAddressLine) {
  const struct {
    const char16_t *first, *last, *line1, *line2, *postal, *city;
    bool complete;
  } cases[] = {
      {u"A", u"B", u"1 Row", u"", u"1", u"C", true},
      {u"A", u"B", u"", u"Flat 2", u"1", u"C", true},
      {u"A", u"B", u"", u"", u"1", u"C", false},  // both address lines empty
      {u"", u"B", u"1 Row", u"", u"1", u"C", false},
      {u"A", u"", u"1 Row", u"", u"1", u"C", false},
      {u"A", u"B", u"1 Row", u"", u"", u"C", false},
      {u"A", u"B", u"1 Row", u"", u"1", u"", false},
  };
  for (const auto& c : cases) {
    ActCrAddressRecord r{};
    std::u16string(c.first).copy(r.first, 27);
    std::u16string(c.last).copy(r.last, 27);
    std::u16string(c.line1).copy(r.line1, 31);
    std::u16string(c.line2).copy(r.line2, 31);
    std::u16string(c.postal).copy(r.postal, 11);
    std::u16string(c.city).copy(r.city, 27);
    EXPECT_EQ(ActCrAddressIsComplete(r), c.complete)
        << Narrow(c.first) << "|" << Narrow(c.line1) << "|" << Narrow(c.line2);
  }
}

TEST_F(ActCrAddress, TheCountryListLeadsWithItsEightThenTheRestByName) {
  // The entry without a country and the rows up to the first without a name.
  const uint32_t count = CtlDropListGetCount(List());
  ASSERT_EQ(count, kRows + 1);
  const uint16_t leading[] = {Code("__"), Code("CA"), Code("FR"), Code("DE"),
                              Code("IT"), Code("ES"), Code("GB"), Code("US")};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(CtlDropListGetItemData(List(), i), leading[i]) << i;
  EXPECT_EQ(ItemText(0), kNoCountry);
  // The rest ascending by name ignoring case, each entry with its own code.
  std::vector<std::pair<std::u16string, uint32_t>> expected, shown;
  for (unsigned row = 0; row < kRows; ++row)
    if (std::find(std::begin(leading), std::end(leading), RowCode(row)) == std::end(leading))
      expected.emplace_back(CountryName(row), RowCode(row));
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return Lower(a.first) < Lower(b.first); });
  for (uint32_t i = 8; i < count; ++i) shown.emplace_back(ItemText(i), CtlDropListGetItemData(List(), i));
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(ItemText(1), u"zzz Canada");
  EXPECT_EQ(ItemText(7), u"AAA States");
  // The first entry is chosen, and the page starts with its cross.
  EXPECT_EQ(CtlDropListGetSelection(List()), 0);
  EXPECT_EQ(Mark(), ACT_CR_ADDRESS_IMAGE_CROSS);
}

TEST_F(ActCrAddress, TheEntryWithoutACountryIsChosenWhateverTheOrderTheTextsArriveIn) {
  // A language whose country names are read already while the entry without
  // a country still waits for its text (its file is missing): the names
  // arrive inside the list's requests and sort the entries round the waiting
  // one, so the first entry is some country when the page makes its choice.
  FrameDestroy(m_page);
  std::vector<std::u16string> paths = m_paths;
  paths[ACT_CR_ADDRESS_TEXT_NO_COUNTRY / 4] = TestWidePath(m_dir + "/missing.dat");
  std::vector<const wchar*> pointers;
  for (const auto& path : paths) pointers.push_back(path.c_str());
  constexpr uint32_t kOtherLanguage = 2;
  TextSetLanguageFiles(kOtherLanguage, uint32_t(pointers.size()), pointers.data());
  TextSetLanguage(kOtherLanguage);
  const auto namesRead = [this] {
    const uint32_t count = CtlDropListGetCount(List());
    for (uint32_t i = 0; i < count; ++i)
      if (CtlDropListGetItemData(List(), i) != Code("__") && ItemText(i).empty()) return false;
    return count > 1;
  };
  for (int pass = 0; pass < 2; ++pass) {
    m_page = FrameCreate(m_parent, 0, 2, ActCrAddressProc, 0, u"Address");
    ASSERT_TRUE(m_page);
    ASSERT_TRUE(PumpUntil(namesRead));
    const int32_t selected = CtlDropListGetSelection(List());
    ASSERT_NE(selected, CTL_DROPLIST_INDEX_NULL) << pass;
    EXPECT_EQ(CtlDropListGetItemData(List(), uint32_t(selected)), Code("__")) << pass;
    EXPECT_EQ(Mark(), ACT_CR_ADDRESS_IMAGE_CROSS) << pass;
    if (pass == 0) FrameDestroy(m_page);
  }
}

TEST_F(ActCrAddress, ARecordRoundTripsThroughSetAndGet) {
  // The country matched ignoring case; the leading word is the caller's.
  Set(Filled(u"ZZZ CANADA"));
  EXPECT_EQ(CtlDropListGetItemData(List(), uint32_t(CtlDropListGetSelection(List()))), Code("CA"));
  EXPECT_EQ(Mark(), ACT_CR_ADDRESS_IMAGE_TICK);
  // Complete, but no change of the player's yet: the owner hears 7.
  EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"7 2 0"});
  const ActCrAddressRecord got = Get();
  ActCrAddressRecord want = Filled(u"zzz Canada");
  want.reserved = 0x12345678;
  // Past each field's 0 the record is not written: compare the texts.
  EXPECT_EQ(got.reserved, want.reserved);
  for (auto [g, w] : {std::pair{got.first, want.first}, {got.last, want.last},
                      {got.line1, want.line1}, {got.line2, want.line2},
                      {got.postal, want.postal}, {got.city, want.city},
                      {got.country, want.country}})
    EXPECT_EQ(std::u16string(g), std::u16string(w));
  // And the same record read back in gives the same page.
  Set(got);
  EXPECT_EQ(CtlDropListGetItemData(List(), uint32_t(CtlDropListGetSelection(List()))), Code("CA"));
}

TEST_F(ActCrAddress, FieldsWithoutTheirZeroAreCutToTheirWidth) {
  ActCrAddressRecord r;
  std::fill(reinterpret_cast<wchar*>(&r.first), reinterpret_cast<wchar*>(&r + 1), u'x');
  Set(r);
  wchar text[64] = {};
  CtlEditGetText(Child(ACT_CR_ADDRESS_CHILD_FIRST_EDIT), text, 64);
  EXPECT_EQ(std::u16string(text), std::u16string(ACT_CR_ADDRESS_NAME_CHARS - 1, u'x'));
  CtlEditGetText(Child(ACT_CR_ADDRESS_CHILD_POSTAL_EDIT), text, 64);
  EXPECT_EQ(std::u16string(text), std::u16string(ACT_CR_ADDRESS_POSTAL_CHARS - 1, u'x'));
  // No such country: none chosen, incomplete.
  EXPECT_EQ(CtlDropListGetSelection(List()), CTL_DROPLIST_INDEX_NULL);
  EXPECT_EQ(Mark(), ACT_CR_ADDRESS_IMAGE_CROSS);
}

TEST_F(ActCrAddress, AnUnknownCountryChoosesNoneAndIsIncomplete) {
  Set(Filled(u"Atlantis"));
  EXPECT_EQ(CtlDropListGetSelection(List()), CTL_DROPLIST_INDEX_NULL);
  EXPECT_EQ(Mark(), ACT_CR_ADDRESS_IMAGE_CROSS);
  EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"7 2 0"});
  // The list is whole again and sorts as before once its texts are back.
  ASSERT_TRUE(PumpUntil([this] { return AllDecoded(); }));
  EXPECT_EQ(CtlDropListGetCount(List()), kRows + 1);
  EXPECT_EQ(CtlDropListGetItemData(List(), 1), Code("CA"));
  // A known country afterwards is found.
  Set(Filled(u"aaa states"));
  EXPECT_EQ(CtlDropListGetItemData(List(), uint32_t(CtlDropListGetSelection(List()))), Code("US"));
  EXPECT_EQ(Mark(), ACT_CR_ADDRESS_IMAGE_TICK);
  // Reading the record needs a country: with none the caller broke its own
  // rule (it reads only a complete page).
  Set(Filled(u"Atlantis"));
  EXPECT_EXIT(Get(), testing::ExitedWithCode(1), "");
}

TEST_F(ActCrAddress, ThePlayersChangesTellTheOwner) {
  const struct {
    int32_t code;
    std::u16string text;
  } typing[] = {
      {ACT_CR_ADDRESS_CHILD_FIRST_EDIT, u"Ada"}, {ACT_CR_ADDRESS_CHILD_LAST_EDIT, u"Byron"},
      {ACT_CR_ADDRESS_CHILD_LINE2_EDIT, u"Flat 3"}, {ACT_CR_ADDRESS_CHILD_CITY_EDIT, u"Leeds"},
      {ACT_CR_ADDRESS_CHILD_POSTAL_EDIT, u"LS1"},
  };
  for (const auto& t : typing) {
    Type(t.code, t.text);
    EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"7 2 0"});
  }
  // The country left at its first entry keeps the page incomplete.
  EXPECT_EQ(Mark(), ACT_CR_ADDRESS_IMAGE_CROSS);
  ChooseCountry(Code("FR"));
  EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"6 2 0"});
  EXPECT_EQ(Mark(), ACT_CR_ADDRESS_IMAGE_TICK);
  // Back to no country, then an emptied address line.
  ChooseCountry(Code("__"));
  EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"7 2 0"});
  ChooseCountry(Code("GB"));
  TakeNotifications(6);
  Type(ACT_CR_ADDRESS_CHILD_LINE2_EDIT, u"");
  EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"7 2 0"});
  EXPECT_EQ(Mark(), ACT_CR_ADDRESS_IMAGE_CROSS);
  Type(ACT_CR_ADDRESS_CHILD_LINE1_EDIT, u"1 Row");
  EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"6 2 0"});
  // Another notification clears the flag: the next read-in says 7.
  FrameNotifyParent(Child(ACT_CR_ADDRESS_CHILD_CITY_EDIT), CTL_EDIT_NOTIFY_FOCUS_LOST, 0, 0);
  Set(Get());
  EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"7 2 0"});
  EXPECT_EQ(Mark(), ACT_CR_ADDRESS_IMAGE_TICK);
}

TEST_F(ActCrAddress, TheEditBoxesHoldTheirFieldsWidths) {
  const std::pair<int32_t, unsigned> widths[] = {
      {ACT_CR_ADDRESS_CHILD_FIRST_EDIT, ACT_CR_ADDRESS_NAME_CHARS},
      {ACT_CR_ADDRESS_CHILD_LAST_EDIT, ACT_CR_ADDRESS_NAME_CHARS},
      {ACT_CR_ADDRESS_CHILD_LINE1_EDIT, ACT_CR_ADDRESS_LINE_CHARS},
      {ACT_CR_ADDRESS_CHILD_LINE2_EDIT, ACT_CR_ADDRESS_LINE_CHARS},
      {ACT_CR_ADDRESS_CHILD_CITY_EDIT, ACT_CR_ADDRESS_CITY_CHARS},
      {ACT_CR_ADDRESS_CHILD_POSTAL_EDIT, ACT_CR_ADDRESS_POSTAL_CHARS},
  };
  for (auto [code, chars] : widths) {
    CtlEditSetText(Child(code), std::u16string(60, u'y').c_str());
    EXPECT_EQ(CtlEditGetTextLength(Child(code)), chars - 1) << code;
  }
}

TEST_F(ActCrAddress, ClickingTheErrorTextFocusesTheFirstName) {
  const auto click = [&](int32_t code) {
    const FrameRect r = FrameLookup(Child(code))->rect.frame;
    ASSERT_GT(r.x1 - r.x0, 4);
    const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0)});
    Update();
  };
  FrameSetFocus(Child(ACT_CR_ADDRESS_CHILD_CITY_EDIT));
  click(ACT_CR_ADDRESS_CHILD_EXPLAIN);
  EXPECT_EQ(FrameGetFocus(), Child(ACT_CR_ADDRESS_CHILD_CITY_EDIT));
  click(ACT_CR_ADDRESS_CHILD_ERROR);
  EXPECT_EQ(FrameGetFocus(), Child(ACT_CR_ADDRESS_CHILD_FIRST_EDIT));
}

TEST_F(ActCrAddress, TheBorderTakesNoMouse) {
  for (int32_t code = 0; code <= ACT_CR_ADDRESS_CHILD_ERROR; ++code)
    EXPECT_EQ(Child(code) != 0, code != 17) << code;
  EXPECT_EQ(FrameSetMouseFlags(Child(ACT_CR_ADDRESS_CHILD_BORDER), 0, 0), 0u);
}

}  // namespace
