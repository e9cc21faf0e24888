// Test helpers of the template codes (tests and fuzz targets): a bit writer of
// raw fields, and attribute and skill tables under which known builds are valid.
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/bitstream.h"
#include "base/rtl/endian.h"
#include "krz/account/acctemplate.h"
#include "krz/const/constdata.h"

// Raw fields in code order, turned into a code text.
class AccountTestBits {
 public:
  AccountTestBits() { m_writer.InitTarget(&m_bytes); }
  ~AccountTestBits() { m_bytes.Free(); }
  void Put(unsigned width, uint32_t value) { m_writer.Write(width, value & MathBitMaskCreate(width)); }
  std::string Text() {
    m_writer.Flush();
    TArray<wchar> text;
    AccountTemplateBitsToCode(&text, m_bytes);
    std::string out;
    for (wchar ch : text)
      if (ch) out += char(ch);
    text.Free();
    return out;
  }

 private:
  TArray<uint8_t> m_bytes;
  CBitWriter m_writer;
};

// Installed while it lives. Attribute i belongs to profession i % 10 (10 for
// 0), except 44 (no profession, 11); 23 may only be raised by its primary
// profession (3). Every skill is of kind 1 and no profession, except 7 (kind 2),
// 8 (profession 5) and 9 (profession 3).
class AccountTestTables {
 public:
  AccountTestTables() : m_attribs(CONST_ATTRIBS * CONST_ATTRIB_BYTES), m_skills(CONST_SKILLS * CONST_SKILL_BYTES) {
    for (uint32_t i = 0; i < CONST_ATTRIBS; ++i) {
      uint8_t* r = m_attribs.data() + i * CONST_ATTRIB_BYTES;
      StoreU32(r, i);
      StoreU32(r + 12, i == 44 ? 11 : (i % 10 ? i % 10 : 10));
      StoreU32(r + 16, i == 23 ? 1 : 0);
    }
    for (uint32_t i = 0; i < CONST_SKILLS; ++i) {
      uint8_t* r = m_skills.data() + i * CONST_SKILL_BYTES;
      r[CONST_SKILL_KIND_BYTE] = i == 7 ? 2 : 1;
      r[CONST_SKILL_PROFESSION_BYTE] = i == 8 ? 5 : i == 9 ? 3 : 0;
    }
    ConstDataOverrideForTest(CONST_TABLE_ATTRIB, m_attribs.data());
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
  }
  ~AccountTestTables() {
    ConstDataOverrideForTest(CONST_TABLE_ATTRIB, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
  }
  AccountTestTables(const AccountTestTables&) = delete;
  AccountTestTables& operator=(const AccountTestTables&) = delete;

  // A valid skill template under these tables.
  AccountTemplateDataSkill RandomSkill(std::mt19937& random) const {
    AccountTemplateDataSkill d = {};
    d.profPrimary = 1 + random() % 10;
    d.profSecondary = random() % 11;
    std::vector<uint32_t> usable;
    for (uint32_t id = 0; id < CONST_ATTRIBS; ++id) {
      uint32_t prof = id == 44 ? 11 : (id % 10 ? id % 10 : 10);
      if (prof == d.profPrimary || (prof == d.profSecondary && id != 23)) usable.push_back(id);
    }
    d.attribCount = random() % 12;
    for (uint32_t i = 0; i < d.attribCount; ++i) {
      d.attrib[i] = usable[random() % usable.size()];
      d.attribValue[i] = random() % 13;
    }
    for (uint32_t& skill : d.skill) {
      skill = random() % 4 ? random() % CONST_SKILLS : 0;
      if (skill >= 7 && skill <= 9) skill = 0;
    }
    return d;
  }
  static AccountTemplateDataEquip RandomEquip(std::mt19937& random) {
    AccountTemplateDataEquip d = {};
    d.itemCount = random() % 8;
    for (uint32_t i = 0; i < d.itemCount; ++i) {
      AccountTemplateItem& item = d.item[i];
      item.slot = random() % 8;
      item.pvpItemIndex = random() % ITEM_PVP_ITEM_COUNT;
      item.upgradeCount = random() % 4;
      for (uint32_t u = 0; u < item.upgradeCount; ++u)
        item.upgradeUnlockId[u] = random() % ITEM_PVP_UNLOCK_COUNT;
      uint32_t dye = random() % 13;
      item.dye = dye ? dye + 1 : 0;
    }
    return d;
  }

 private:
  std::vector<uint8_t> m_attribs;
  std::vector<uint8_t> m_skills;
};
