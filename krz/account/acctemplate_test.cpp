/*
 * Checks the template codec from both ends: fixed code strings pin the bit format, raw field
 * builders produce codes the typed writers would refuse, and random builds go through writer and
 * reader and must come back unchanged. Raw builders start out as a valid code, so a test changes
 * one field and knows what caused a refusal. Whether a skill build is valid depends on the
 * attribute and skill tables, which the fixture replaces while a test runs. Records are compared
 * byte by byte, which works because they hold nothing but 32-bit words and unused entries are
 * zero.
 */
#include "krz/account/acctemplate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "krz/account/acctemplate_testutil.h"
#include "krz/const/constdata.h"

namespace {

// Drops the zero terminator that the codec appends. The cast to char loses nothing, since the code
// alphabet is plain ASCII.
std::string Narrow(const TArray<wchar>& text) {
  std::string out;
  for (wchar ch : text)
    if (ch) out += char(ch);
  return out;
}

std::string SkillCode(const AccountTemplateDataSkill& data) {
  TArray<wchar> text;
  AccountTemplateSkillToCode(data, &text);
  std::string out = Narrow(text);
  text.Free();
  return out;
}
std::string EquipCode(const AccountTemplateDataEquip& data) {
  TArray<wchar> text;
  AccountTemplateEquipToCode(data, &text);
  std::string out = Narrow(text);
  text.Free();
  return out;
}

// Tells whether a record was cleared as a whole. Callers fill it with 0xAB first, so a field the
// reader leaves alone shows up here.
bool IsZero(const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t n = 0; n < bytes; ++n)
    if (p[n]) return false;
  return true;
}

// Raw fields of a skill code, written as given (to build invalid codes).
struct RawSkill {
  // The defaults describe the same build as KnownSkill, in the narrowest widths that hold it: id
  // 50 needs 6 bits, so m = 2, and skill 3432 needs 12 bits, so k = 4.
  std::vector<std::pair<unsigned, uint32_t>> header = {{4, 14}, {4, 0}};
  uint32_t n = 0, primary = 10, secondary = 3, count = 2, m = 2, k = 4;
  std::vector<std::pair<uint32_t, uint32_t>> attribs = {{50, 12}, {3, 7}};
  std::vector<uint32_t> skills = {3432, 1, 0, 0, 0, 0, 0, 5};
  std::string Code() const {
    AccountTestBits bits;
    // Field order and widths here are a second statement of the format, independent of the codec's
    // writer. The header is a list because the older form has one field there instead of two.
    for (auto [width, value] : header) bits.Put(width, value);
    bits.Put(2, n);
    // The width fields come before the values they size: n = 0 gives professions 4 bits and n = 1
    // gives them 6.
    bits.Put(2 * n + 4, primary);
    bits.Put(2 * n + 4, secondary);
    // The count is written as given, not taken from attribs, so a test that changes one must
    // change the other or the later fields shift.
    bits.Put(4, count);
    bits.Put(4, m);
    for (auto [id, value] : attribs) {
      bits.Put(m + 4, id);
      bits.Put(4, value);
    }
    bits.Put(4, k);
    for (uint32_t skill : skills) bits.Put(k + 8, skill);
    return bits.Text();
  }
};
// Raw fields of an equipment code with one item.
struct RawEquip {
  std::vector<std::pair<unsigned, uint32_t>> header = {{4, 15}, {4, 0}};
  // Widths of 9 bits hold values up to 511, enough for each valid item index and unlock id. They
  // also leave room to write 340 and 390, the first invalid ones.
  uint32_t a = 9, b = 9, slot = 2, index = 5, dye = 0;
  std::vector<uint32_t> unlocks = {7};
  std::string Code() const {
    AccountTestBits bits;
    for (auto [width, value] : header) bits.Put(width, value);
    bits.Put(4, a);
    bits.Put(4, b);
    bits.Put(3, 1);
    bits.Put(3, slot);
    bits.Put(a, index);
    // Unlike the skill builder's count, this one follows the list, so replacing unlocks keeps the
    // code well formed.
    bits.Put(2, uint32_t(unlocks.size()));
    bits.Put(4, dye);
    for (uint32_t unlock : unlocks) bits.Put(b, unlock);
    return bits.Text();
  }
};

AccountTemplateDataSkill KnownSkill() {
  // Starting from zero matters: the unused attribute entries are part of the later memcmp.
  AccountTemplateDataSkill d = {};
  d.profPrimary = 10;
  d.profSecondary = 3;
  d.attribCount = 2;
  d.attrib[0] = 50;
  d.attribValue[0] = 12;
  d.attrib[1] = 3;
  d.attribValue[1] = 7;
  uint32_t skills[8] = {3432, 1, 0, 0, 0, 0, 0, 5};
  memcpy(d.skill, skills, sizeof(skills));
  return d;
}

class AccountTemplateTest : public testing::Test {
 protected:
  AccountTestTables m_tables;
};

TEST(AccountTemplateText, BytesAndTexts) {
  struct Row {
    // Byte 0x0E gives 14 from its low 6 bits, the letter O, and 0 from its top 2 bits, the letter
    // A. Read back, two characters are 12 bits and fill two bytes, so back is one byte longer than
    // bytes.
    std::vector<uint8_t> bytes;
    std::string text;
    std::vector<uint8_t> back;  // the text's bytes (whole characters, zero padded)
  } rows[] = {
      {{}, "", {}},
      {{0x0E}, "OA", {0x0E, 0x00}},
      {{0xFF, 0x01}, "/HA", {0xFF, 0x01, 0x00}},
      {{0x01, 0x02, 0x03}, "BIwA", {0x01, 0x02, 0x03}},
  };
  for (const Row& row : rows) {
    TArray<uint8_t> bytes;
    for (uint8_t b : row.bytes) bytes.Add(b);
    TArray<wchar> text;
    AccountTemplateBitsToCode(&text, bytes);
    EXPECT_EQ(Narrow(text), row.text);
    // Holds for the empty row too: the text then consists of the terminator alone, so Count() - 1
    // is a valid index.
    EXPECT_EQ(text[text.Count() - 1], 0);
    std::u16string wide(row.text.begin(), row.text.end());
    // The array still holds the input bytes here, so the comparison also shows that decoding
    // replaces the contents instead of appending.
    AccountTemplateCodeToBits(&bytes, wide.c_str());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), row.back) << row.text;
    bytes.Free();
    text.Free();
  }
}

TEST(AccountTemplateText, StopsOutsideTheAlphabet) {
  TArray<uint8_t> expected, bytes;
  AccountTemplateCodeToBits(&expected, u"OQ");
  // The character [ directly follows Z, which catches a range check that is off by one. The
  // accented letter is 0xE9, whose low 7 bits are the letter i, so a reader that masked the
  // character would carry on.
  for (const char16_t* text : {u"OQ AAAA", u"OQ[AAAA", u"OQ\u00e9AAAA", u"OQ\0AAAA"}) {
    AccountTemplateCodeToBits(&bytes, text);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              std::vector<uint8_t>(expected.begin(), expected.end()));
  }
  bytes.Free();
  expected.Free();
}

TEST_F(AccountTemplateTest, KnownAnswers) {
  AccountTemplateDataSkill skill = {};
  skill.profPrimary = 1;
  // Type 14 fills the first 4 bits and makes O. Version and n are zero, so the lowest bit of the
  // primary profession is bit 10, the fifth bit of the second character: 16, the letter Q. The
  // fields take 94 bits, which flush to 12 bytes and 16 characters.
  EXPECT_EQ(SkillCode(skill), "OQAAAAAAAAAAAAAA");
  AccountTemplateDataSkill readSkill;
  // 9 is none of the error values, so the check below proves that the call wrote one.
  uint32_t error = 9;
  ASSERT_TRUE(AccountTemplateSkillFromCode(u"OQAAAAAAAAAAAAAA", &readSkill, &error));
  EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
  EXPECT_EQ(memcmp(&readSkill, &skill, sizeof(skill)), 0);

  AccountTemplateDataEquip equip = {};
  equip.itemCount = 1;
  equip.item[0].slot = 2;
  equip.item[0].pvpItemIndex = 5;
  equip.item[0].upgradeCount = 1;
  equip.item[0].upgradeUnlockId[0] = 7;
  // The index 5 would fit in 3 bits, yet the expected code carries a width of 9. The fields add up
  // to 46 bits, 6 bytes, 8 characters.
  EXPECT_EQ(EquipCode(equip), "PkZUBCOA");
  AccountTemplateDataEquip readEquip;
  ASSERT_TRUE(AccountTemplateEquipFromCode(u"PkZUBCOA", &readEquip, &error));
  EXPECT_EQ(memcmp(&readEquip, &equip, sizeof(equip)), 0);

  // m = 2 and k = 4.
  skill = KnownSkill();
  EXPECT_EQ(SkillCode(skill), "OgOiIzDHhWHAAAAAAAAAAAUAAA");
  // The raw builder must agree with the writer, or the invalid codes derived from it would prove
  // nothing.
  EXPECT_EQ(SkillCode(skill), RawSkill().Code());
  ASSERT_TRUE(AccountTemplateSkillFromCode(u"OgOiIzDHhWHAAAAAAAAAAAUAAA", &readSkill, &error));
  EXPECT_EQ(memcmp(&readSkill, &skill, sizeof(skill)), 0);
}

// Uses plain TEST instead of the fixture, so the override tables are not installed and a
// well-formed code must still fail on its skills.
TEST(AccountTemplateTables, KnownSkillNeedsTheTables) {
  // The built-in placeholder tables hold no skill of kind 1.
  AccountTemplateDataSkill data;
  uint32_t error = 9;
  EXPECT_FALSE(AccountTemplateSkillFromCode(u"OgOiIzDHhWHAAAAAAAAAAAUAAA", &data, &error));
  EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
}

TEST_F(AccountTemplateTest, InvalidCodes) {
  // Each change is applied to a fresh valid builder, so a row differs from a good code just in
  // what its label says.
  auto skill = [](std::function<void(RawSkill&)> change) {
    RawSkill raw;
    change(raw);
    return raw.Code();
  };
  auto equip = [](std::function<void(RawEquip&)> change) {
    RawEquip raw;
    change(raw);
    return raw.Code();
  };
  std::string valid = RawSkill().Code();
  struct Row {
    const char* what;
    bool asSkill;
    std::string code;
  } rows[] = {
      {"skill code as equipment", false, valid},
      {"equipment code as skill", true, RawEquip().Code()},
      {"version 1", true, skill([](RawSkill& r) { r.header[1].second = 1; })},
      {"primary 0", true, skill([](RawSkill& r) { r.primary = 0; })},
      {"primary 11", true, skill([](RawSkill& r) { r.primary = 11; })},
      {"attribute count 12", true, skill([](RawSkill& r) {
         r.count = 12;
         // Pads the list with ten copies of a valid attribute to match the count, which leaves the
         // count itself as the sole reason to refuse.
         r.attribs.resize(12, {3, 1});
       })},
      {"value 13", true, skill([](RawSkill& r) { r.attribs[1].second = 13; })},
      {"id 51", true, skill([](RawSkill& r) { r.attribs[1].first = 51; })},
      {"attribute of profession 11", true, skill([](RawSkill& r) { r.attribs[1].first = 44; })},
      {"attribute of another profession", true,
       skill([](RawSkill& r) { r.attribs[1].first = 4; })},
      {"primary-only attribute on the secondary", true,
       skill([](RawSkill& r) { r.attribs[1].first = 23; })},
      {"skill 3433", true, skill([](RawSkill& r) { r.skills[7] = 3433; })},
      {"skill of kind 2", true, skill([](RawSkill& r) { r.skills[7] = 7; })},
      {"skill of another profession", true, skill([](RawSkill& r) { r.skills[7] = 8; })},
      {"dye 1", false, equip([](RawEquip& r) { r.dye = 1; })},
      {"dye 14", false, equip([](RawEquip& r) { r.dye = 14; })},
      {"item index 340", false, equip([](RawEquip& r) { r.index = 340; })},
      {"unlock 390", false, equip([](RawEquip& r) { r.unlocks = {1, 390}; })},
      // The flush pads the text's last byte, so a cut is seen where the lost
      // bits matter: here the dye's top bit (9 becomes 1), or a whole byte.
      {"cut by one character", false,
       equip([](RawEquip& r) {
         // With no unlocks the code is 37 bits and 7 characters. Six characters keep 36 bits, and
         // the decoded bytes are zero padded to 40, so the reader does not run out: the refusal
         // comes from the dye value.
         r.dye = 9;
         r.unlocks = {};
       }).substr(0, 6)},
      {"cut by two characters", true, valid.substr(0, valid.size() - 2)},
      {"cut in half", false, RawEquip().Code().substr(0, 4)},
      {"empty", true, ""},
      {"empty equipment", false, ""},
  };
  for (const Row& row : rows) {
    std::u16string code(row.code.begin(), row.code.end());
    uint32_t error = 9;
    if (row.asSkill) {
      AccountTemplateDataSkill data;
      // The fill pattern makes sure that a refused code clears the record rather than leaving it
      // as it was.
      memset(&data, 0xAB, sizeof(data));
      EXPECT_FALSE(AccountTemplateSkillFromCode(code.c_str(), &data, &error)) << row.what;
      EXPECT_TRUE(IsZero(&data, sizeof(data))) << row.what;
    } else {
      AccountTemplateDataEquip data;
      memset(&data, 0xAB, sizeof(data));
      EXPECT_FALSE(AccountTemplateEquipFromCode(code.c_str(), &data, &error)) << row.what;
      EXPECT_TRUE(IsZero(&data, sizeof(data))) << row.what;
    }
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE) << row.what;
  }
}

TEST_F(AccountTemplateTest, ValidVariants) {
  AccountTemplateDataSkill data;
  uint32_t error = 0;
  // Extra alphabet characters after a complete code are read, not checked.
  std::u16string extra = u"OgOiIzDHhWHAAAAAAAAAAAUAAA" u"Zz09+/";
  EXPECT_TRUE(AccountTemplateSkillFromCode(extra.c_str(), &data, &error));
  // The older form skips its first 4 bits and has no version.
  RawSkill older;
  // A single 4-bit field replaces type and version, so the body starts 4 bits earlier than in a
  // current code.
  older.header = {{4, 3}};
  std::string olderCode = older.Code();
  ASSERT_TRUE(AccountTemplateSkillFromCode(
      std::u16string(olderCode.begin(), olderCode.end()).c_str(), &data, &error));
  AccountTemplateDataSkill known = KnownSkill();
  EXPECT_EQ(memcmp(&data, &known, sizeof(data)), 0);
  // Reading an older code and writing it again yields the current form.
  EXPECT_EQ(SkillCode(data), RawSkill().Code());
  // A wider code (n 1, m 5, k 7; a and b 15) re-encodes with the minimal widths.
  RawSkill wide;
  // Professions now take 6 bits, attribute ids 9 and skills 15, with unchanged values.
  wide.n = 1;
  wide.m = 5;
  wide.k = 7;
  std::string wideCode = wide.Code();
  ASSERT_TRUE(AccountTemplateSkillFromCode(
      std::u16string(wideCode.begin(), wideCode.end()).c_str(), &data, &error));
  EXPECT_EQ(SkillCode(data), RawSkill().Code());
  RawEquip wideEquip;
  wideEquip.a = 15;
  wideEquip.b = 15;
  std::string wideEquipCode = wideEquip.Code();
  AccountTemplateDataEquip equip;
  ASSERT_TRUE(AccountTemplateEquipFromCode(
      std::u16string(wideEquipCode.begin(), wideEquipCode.end()).c_str(), &equip, &error));
  EXPECT_EQ(EquipCode(equip), RawEquip().Code());
  EXPECT_LT(RawEquip().Code().size(), wideEquipCode.size());
}

TEST_F(AccountTemplateTest, ReadAny) {
  RawSkill olderSkill;
  // The leading values 3 and 1 are neither of the type numbers 14 and 15, so these rows cover the
  // older form of both kinds.
  olderSkill.header = {{4, 3}};
  RawEquip olderEquip;
  olderEquip.header = {{4, 1}};
  struct Row {
    std::string code;
    uint32_t kind;
  } rows[] = {
      {RawSkill().Code(), 0}, {RawEquip().Code(), 1}, {olderEquip.Code(), 1},
      {olderSkill.Code(), 0}, {"", 2}, {"!!!", 2}, {"/////////////////////////", 2},
  };
  for (const Row& row : rows) {
    TArray<uint8_t> bytes;
    std::u16string code(row.code.begin(), row.code.end());
    AccountTemplateCodeToBits(&bytes, code.c_str());
    CBitReader reader;
    reader.InitArray(bytes);
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    memset(&skill, 0xAB, sizeof(skill));
    memset(&equip, 0xAB, sizeof(equip));
    EXPECT_EQ(AccountTemplateReadAny(&reader, &skill, &equip), row.kind) << row.code;
    // A valid skill code has a primary profession of at least 1 and the equipment code holds one
    // item, so the filled record cannot be all zero.
    EXPECT_EQ(IsZero(&skill, sizeof(skill)), row.kind != 0) << row.code;
    EXPECT_EQ(IsZero(&equip, sizeof(equip)), row.kind != 1) << row.code;
    // Holds for the invalid rows as well, including the empty code.
    EXPECT_TRUE(reader.IsEnd());
    bytes.Free();
  }
}

TEST_F(AccountTemplateTest, SeededRoundTrip) {
  // A new seed each run widens the coverage over time; the trace prints it on failure, so the run
  // can be repeated by setting it here.
  unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 2000; ++round) {
    AccountTemplateDataSkill skill = m_tables.RandomSkill(random);
    AccountTemplateDataSkill readSkill;
    uint32_t error = 0;
    std::string code = SkillCode(skill);
    ASSERT_TRUE(AccountTemplateSkillFromCode(std::u16string(code.begin(), code.end()).c_str(),
                                             &readSkill, &error))
        << code;
    // A secondary profession that nothing uses must survive too: the writer keeps it, and dropping
    // it is left to AccountTemplateSkillClearUnusedSecondary.
    ASSERT_EQ(memcmp(&readSkill, &skill, sizeof(skill)), 0) << code;
    AccountTemplateDataEquip equip = AccountTestTables::RandomEquip(random);
    AccountTemplateDataEquip readEquip;
    code = EquipCode(equip);
    ASSERT_TRUE(AccountTemplateEquipFromCode(std::u16string(code.begin(), code.end()).c_str(),
                                             &readEquip, &error))
        << code;
    ASSERT_EQ(memcmp(&readEquip, &equip, sizeof(equip)), 0) << code;
  }
}

TEST_F(AccountTemplateTest, Secondary) {
  struct Row {
    const char* what;
    uint32_t secondary;
    std::vector<uint32_t> attribs;
    std::vector<uint32_t> skills;
    bool uses;
  } rows[] = {
      {"by the last attribute", 3, {10, 3}, {}, true},
      {"by a skill", 3, {10}, {0, 0, 9}, true},
      {"by neither", 3, {10, 20}, {1, 5}, false},
      {"already 0", 0, {10, 3}, {9}, false},
  };
  for (const Row& row : rows) {
    AccountTemplateDataSkill data = {};
    data.profPrimary = 10;
    data.profSecondary = row.secondary;
    data.attribCount = uint32_t(row.attribs.size());
    // The attribute values stay 0, so the first row shows that being listed within attribCount is
    // enough to count as used.
    for (size_t i = 0; i < row.attribs.size(); ++i) data.attrib[i] = row.attribs[i];
    // Empty slots before skill 9 must not end the search for a skill of the secondary profession.
    for (size_t i = 0; i < row.skills.size(); ++i) data.skill[i] = row.skills[i];
    EXPECT_EQ(AccountTemplateSkillUsesSecondary(data), row.uses) << row.what;
    AccountTemplateSkillClearUnusedSecondary(&data);
    EXPECT_EQ(data.profSecondary, row.uses ? row.secondary : 0u) << row.what;
  }
}

}  // namespace
