/*
 * Turns skill and equipment templates into text codes and back. Encoding bit-packs the fields into
 * bytes and then spells every 6 bits as one character; decoding rebuilds the bytes, reads the
 * header and body, and checks the values against limits and the constant tables. Several field
 * widths are stored in the code itself, so readers take them from there. The writers assert on
 * values out of range, while the readers treat a code as outside input: they report failure and
 * hand back zeroed data.
 */
#include "krz/account/acctemplate.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "krz/const/constdata.h"

namespace {

// A character's position here is its 6-bit value, so the order must agree with AlphabetIndex: 'a'
// sits at 26, '0' at 52.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The first two are exclusive bounds: professions run from 0 to 10, where 0 means none chosen, and
// attribute ids from 0 to 50.
constexpr uint32_t CHAR_PROFESSIONS = 11, CHAR_ATTRIBS = 51, SKILLS = CONST_SKILLS;
constexpr uint32_t kProfessionNone = 11;

// Number of bits needed to hold the value: 10 gives 4, 50 gives 6. Zero is handled apart because
// it has no highest set bit.
unsigned BitLen(uint32_t value) { return value ? MathHighBitPos(value) + 1 : 0; }

// The alphabet index of a character, or -1 (the terminator, a blank, anything
// beyond 0x7F).
int AlphabetIndex(wchar ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return -1;
}

// The profession of an attribute id that is at most 50.
uint32_t AttribProfession(uint32_t id) { return ConstAttribGetProfession(id); }
// The profession of a skill id below 3433.
uint32_t SkillProfession(uint32_t skill) {
  return ConstSkillGetData(skill)[CONST_SKILL_PROFESSION_BYTE];
}

// --- Bodies. Each reads every field and reports whether all checks held.

bool SkillBodyRead(AccountTemplateDataSkill* d, CBitReader* r) {
  bool valid = true;
  // Profession fields are 2 * n + 4 bits wide, so 4, 6, 8 or 10. The secondary may be 0, the
  // primary may not.
  unsigned n = r->Read(2);
  d->profPrimary = r->Read(2 * n + 4);
  d->profSecondary = r->Read(2 * n + 4);
  if (!d->profPrimary || d->profPrimary >= CHAR_PROFESSIONS ||
      d->profSecondary >= CHAR_PROFESSIONS)
    valid = false;
  d->attribCount = r->Read(4);
  if (d->attribCount >= ACCOUNT_TEMPLATE_ATTRIBS) valid = false;
  unsigned m = r->Read(4);
  // The 4-bit count can reach 15, so the loop is held to the array size. The fields after an
  // excessive count are then read out of step, which does no harm because the code is already
  // marked invalid.
  unsigned pairs = d->attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? d->attribCount
                                                              : ACCOUNT_TEMPLATE_ATTRIBS;
  for (unsigned i = 0; i < pairs; ++i) {
    uint32_t id = r->Read(m + 4);
    uint32_t value = r->Read(4);
    d->attrib[i] = id;
    d->attribValue[i] = value;
    if (value >= 13 || id >= CHAR_ATTRIBS) {
      valid = false;
      continue;  // the id must not reach the table
    }
    uint32_t prof = AttribProfession(id);
    // An attribute must belong to one of the two chosen professions. One whose flags equal 1 is
    // accepted for the primary profession only.
    if (prof == kProfessionNone || (prof != d->profPrimary && prof != d->profSecondary))
      valid = false;
    else if (ConstAttribGetFlags(id) == 1 && prof != d->profPrimary)
      valid = false;
  }
  unsigned k = r->Read(4);
  for (unsigned i = 0; i < ACCOUNT_TEMPLATE_SKILLS; ++i) {
    uint32_t skill = r->Read(k + 8);
    d->skill[i] = skill;
    // Skill 0 is an empty slot and needs no table lookup.
    if (!skill) continue;
    if (skill >= SKILLS) {
      valid = false;
      continue;
    }
    // The kind byte must be 1. A skill of profession 0 is open to every template; any other must
    // match the primary or the secondary.
    const uint8_t* record = ConstSkillGetData(skill);
    uint32_t prof = record[CONST_SKILL_PROFESSION_BYTE];
    if (record[CONST_SKILL_KIND_BYTE] != 1 ||
        (prof && prof != d->profPrimary && prof != d->profSecondary))
      valid = false;
  }
  // The reader's error state is checked once, after all the fields, so the single reads above need
  // no checks of their own.
  return valid && !r->HasError();
}

bool EquipBodyRead(AccountTemplateDataEquip* d, CBitReader* r) {
  bool valid = true;
  // The widths of the item index and of the unlock ids come from the code, not from the current
  // constants, so a code written with other widths still reads correctly.
  unsigned a = r->Read(4);
  unsigned b = r->Read(4);
  d->itemCount = r->Read(3);
  for (unsigned i = 0; i < d->itemCount; ++i) {
    AccountTemplateItem& item = d->item[i];
    item.slot = r->Read(3);
    item.pvpItemIndex = r->Read(a);
    item.upgradeCount = r->Read(2);
    item.dye = r->Read(4);
    // Dye 0 and 2 to 13 are accepted; 1, 14 and 15 are not.
    if (item.pvpItemIndex >= ITEM_PVP_ITEM_COUNT || item.dye == 1 || item.dye > 13) valid = false;
    for (unsigned u = 0; u < item.upgradeCount; ++u) {
      item.upgradeUnlockId[u] = r->Read(b);
      if (item.upgradeUnlockId[u] >= ITEM_PVP_UNLOCK_COUNT) valid = false;
    }
  }
  return valid && !r->HasError();
}

// The typed header: true when the body follows.
bool HeaderRead(CBitReader* r, uint32_t own, uint32_t other) {
  uint32_t t = r->Read(4);
  if (t != own && t != other) return true;  // the older form: its 4 bits are skipped
  if (t == other) return false;
  // After the template's own kind comes a second 4-bit field, which must be 0, as the writers
  // store it.
  return r->Read(4) == 0;
}

// Reads what is left so that an invalid code is read to its end as well.
void Drain(CBitReader* r) {
  while (!r->IsEnd()) r->Read(r->m_rackBitCount ? r->m_rackBitCount : 8);
}

// Shared by both kinds: text to bytes, then the given read function, which also clears the data on
// failure. The error is written on success too, so callers need not preset it.
template <class T>
bool FromCode(const wchar* code, T* data, uint32_t* error,
              bool (*read)(T*, CBitReader*)) {
  ASSERTMSG(code, "templateCode");
  ASSERTMSG(data, "data");
  ASSERTMSG(error, "error");
  TArray<uint8_t> bytes;
  AccountTemplateCodeToBits(&bytes, code);
  CBitReader reader;
  reader.InitArray(bytes);
  bool valid = read(data, &reader);
  bytes.Free();
  *error = valid ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_CODE;
  return valid;
}

void BytesToText(CBitWriter* writer, TArray<uint8_t>* bytes, TArray<wchar>* text) {
  // The flush must come first: bits still held in the writer would otherwise be absent from the
  // text.
  writer->Flush();
  AccountTemplateBitsToCode(text, *bytes);
  bytes->Free();
}

}  // namespace

void AccountTemplateCodeToBits(TArray<uint8_t>* bytes, const wchar* text) {
  bytes->Clear();
  CBitWriter writer;
  writer.InitTarget(bytes);
  for (const wchar* p = text;; ++p) {
    int index = AlphabetIndex(*p);
    // Decoding ends at the first character outside the alphabet, not only at the terminator, so
    // "ABC def" is read as "ABC".
    if (index < 0) break;
    writer.Write(6, uint32_t(index));
  }
  writer.Flush();
}

void AccountTemplateBitsToCode(TArray<wchar>* text, const TArray<uint8_t>& bytes) {
  text->Clear();
  unsigned bits = bytes.Count() * 8;
  // Bits are taken from the low end of each byte. Three bytes give exactly four characters; a
  // single byte gives two, the second holding its top 2 bits padded with zeros.
  for (unsigned pos = 0; pos < bits; pos += 6) {
    unsigned byte = pos / 8, shift = pos % 8;
    uint32_t value = bytes[byte] >> shift;
    // Six bits reach into the next byte only when shift is above 2. At shift 6, two bits come from
    // this byte and four from the next; the last byte has no successor to read.
    if (shift > 2 && byte + 1 < bytes.Count()) value |= uint32_t(bytes[byte + 1]) << (8 - shift);
    text->Add(wchar(kAlphabet[value & 63]));
  }
  text->Add(0);
}

void AccountTemplateSkillWrite(const AccountTemplateDataSkill& data, CBitWriter* writer) {
  ASSERTMSG(data.profPrimary < CHAR_PROFESSIONS, "data.profPrimary < CHAR_PROFESSIONS");
  ASSERTMSG(data.profSecondary < CHAR_PROFESSIONS, "data.profSecondary < CHAR_PROFESSIONS");
  ASSERTMSG(data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS, "data.attribCount < arrsize(data.attrib)");
  // The largest id decides one common width for all attribute ids, and likewise for skills below,
  // so small ids make a shorter code.
  uint32_t largestId = 1;
  for (unsigned index = 0; index < data.attribCount; ++index) {
    ASSERTMSG(data.attrib[index] < CHAR_ATTRIBS, "data.attrib[index] < CHAR_ATTRIBS");
    ASSERTMSG(data.attribValue[index] <= 12, "data.attribValue[index] <= 12");
    if (data.attrib[index] > largestId) largestId = data.attrib[index];
  }
  uint32_t largestSkill = 1;
  for (unsigned index = 0; index < ACCOUNT_TEMPLATE_SKILLS; ++index) {
    ASSERTMSG(data.skill[index] < SKILLS, "data.skill[index] < SKILLS");
    if (data.skill[index] > largestSkill) largestSkill = data.skill[index];
  }
  // Both professions share one width. With values up to 10 they need at most 4 bits, so n stays 0
  // here.
  uint32_t prof = data.profPrimary > data.profSecondary ? data.profPrimary : data.profSecondary;
  unsigned profBits = BitLen(prof > 1 ? prof : 1);
  unsigned n = 0;
  while (2 * n + 4 < profBits) ++n;
  ASSERTMSG(n < 4, "bitCountEncoding < 4");
  // Stored as the excess over 4 bits: attribute 50 needs 6, so m is 2, and ids up to 15 give 0.
  unsigned m = (BitLen(largestId) > 4 ? BitLen(largestId) : 4) - 4;
  ASSERTMSG(m < 16, "bitCountEncoding < 16");
  // The same with a base of 8: skill 300 needs 9 bits, so k is 1, and ids up to 255 give 0.
  unsigned k = (BitLen(largestSkill) > 8 ? BitLen(largestSkill) : 8) - 8;
  ASSERTMSG(k < 16, "bitCountEncoding < 16");

  // From here on the order and widths must mirror HeaderRead and SkillBodyRead exactly, since
  // nothing in the bits marks where a field begins.
  writer->Write(4, ACCOUNT_TEMPLATE_CODE_SKILL);
  writer->Write(4, 0);
  writer->Write(2, n);
  writer->Write(2 * n + 4, data.profPrimary);
  writer->Write(2 * n + 4, data.profSecondary);
  writer->Write(4, data.attribCount);
  writer->Write(4, m);
  for (unsigned index = 0; index < data.attribCount; ++index) {
    writer->Write(m + 4, data.attrib[index]);
    writer->Write(4, data.attribValue[index]);
  }
  writer->Write(4, k);
  for (unsigned index = 0; index < ACCOUNT_TEMPLATE_SKILLS; ++index)
    writer->Write(k + 8, data.skill[index]);
}

void AccountTemplateEquipWrite(const AccountTemplateDataEquip& data, CBitWriter* writer) {
  ASSERTMSG(data.itemCount <= ACCOUNT_TEMPLATE_ITEMS, "data.itemCount <= arrsize(data.item)");
  // Unlike in skill codes, these widths depend on the table sizes alone and not on the items being
  // written.
  unsigned a = BitLen(ITEM_PVP_ITEM_COUNT + 1), b = BitLen(ITEM_PVP_UNLOCK_COUNT + 1);
  ASSERTMSG(a < 16, "bitCountPvpItemIndex < 16");
  ASSERTMSG(b < 16, "bitCountUnlockId < 16");
  writer->Write(4, ACCOUNT_TEMPLATE_CODE_EQUIP);
  writer->Write(4, 0);
  writer->Write(4, a);
  writer->Write(4, b);
  writer->Write(3, data.itemCount);
  for (unsigned i = 0; i < data.itemCount; ++i) {
    const AccountTemplateItem& item = data.item[i];
    ASSERTMSG(item.slot < 8, "item.slot < 8");
    ASSERTMSG(item.pvpItemIndex < ITEM_PVP_ITEM_COUNT, "item.pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    ASSERTMSG(item.upgradeCount <= ACCOUNT_TEMPLATE_UPGRADES,
              "item.upgradeCount <= arrsize(item.upgradeUnlockId)");
    ASSERTMSG(item.dye < 16, "item.dye < 16");
    writer->Write(3, item.slot);
    writer->Write(a, item.pvpItemIndex);
    writer->Write(2, item.upgradeCount);
    writer->Write(4, item.dye);
    for (unsigned u = 0; u < item.upgradeCount; ++u) {
      ASSERTMSG(item.upgradeUnlockId[u] < ITEM_PVP_UNLOCK_COUNT,
                "item.upgradeUnlockId[u] < ITEM_PVP_UNLOCK_COUNT");
      writer->Write(b, item.upgradeUnlockId[u]);
    }
  }
}

void AccountTemplateSkillToCode(const AccountTemplateDataSkill& data, TArray<wchar>* text) {
  TArray<uint8_t> bytes;
  CBitWriter writer;
  writer.InitTarget(&bytes);
  AccountTemplateSkillWrite(data, &writer);
  BytesToText(&writer, &bytes, text);
}

void AccountTemplateEquipToCode(const AccountTemplateDataEquip& data, TArray<wchar>* text) {
  TArray<uint8_t> bytes;
  CBitWriter writer;
  writer.InitTarget(&bytes);
  AccountTemplateEquipWrite(data, &writer);
  BytesToText(&writer, &bytes, text);
}

bool AccountTemplateSkillRead(AccountTemplateDataSkill* data, CBitReader* reader) {
  // Clearing first leaves entries beyond the stored counts at zero, so equal templates also
  // compare equal byte for byte.
  memset(data, 0, sizeof(*data));
  bool valid = HeaderRead(reader, ACCOUNT_TEMPLATE_CODE_SKILL, ACCOUNT_TEMPLATE_CODE_EQUIP) &&
               SkillBodyRead(data, reader);
  // Runs even when the header was refused and the body never read, so the reader is at its end
  // either way.
  Drain(reader);
  if (!valid) memset(data, 0, sizeof(*data));
  return valid;
}

bool AccountTemplateEquipRead(AccountTemplateDataEquip* data, CBitReader* reader) {
  memset(data, 0, sizeof(*data));
  bool valid = HeaderRead(reader, ACCOUNT_TEMPLATE_CODE_EQUIP, ACCOUNT_TEMPLATE_CODE_SKILL) &&
               EquipBodyRead(data, reader);
  Drain(reader);
  if (!valid) memset(data, 0, sizeof(*data));
  return valid;
}

bool AccountTemplateSkillFromCode(const wchar* code, AccountTemplateDataSkill* data,
                                  uint32_t* error) {
  return FromCode(code, data, error, &AccountTemplateSkillRead);
}

bool AccountTemplateEquipFromCode(const wchar* code, AccountTemplateDataEquip* data,
                                  uint32_t* error) {
  return FromCode(code, data, error, &AccountTemplateEquipRead);
}

uint32_t AccountTemplateReadAny(CBitReader* reader, AccountTemplateDataSkill* skill,
                                AccountTemplateDataEquip* equip) {
  memset(skill, 0, sizeof(*skill));
  memset(equip, 0, sizeof(*equip));
  uint32_t t = reader->Read(4);
  // The first 4 bits pick the kind here, with no expected kind given. In the older form 1 means
  // equipment, and any other value is taken as a skill template.
  bool isEquip = t == ACCOUNT_TEMPLATE_CODE_EQUIP || t == 1;
  bool valid = true;
  if (t == ACCOUNT_TEMPLATE_CODE_SKILL || t == ACCOUNT_TEMPLATE_CODE_EQUIP)
    valid = reader->Read(4) == 0;
  if (valid) valid = isEquip ? EquipBodyRead(equip, reader) : SkillBodyRead(skill, reader);
  Drain(reader);
  // Either structure may be partly filled by now, so both are cleared. The result is 0 for skill,
  // 1 for equipment and 2 for invalid.
  if (!valid) {
    memset(skill, 0, sizeof(*skill));
    memset(equip, 0, sizeof(*equip));
    return 2;
  }
  return isEquip ? 1 : 0;
}

bool AccountTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data) {
  if (!data.profSecondary) return false;
  // The data may come straight from a caller, so the count is clamped and ids are checked against
  // their bounds before any table lookup.
  unsigned count = data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data.attribCount
                                                               : ACCOUNT_TEMPLATE_ATTRIBS;
  for (unsigned i = count; i-- > 0;)
    if (data.attrib[i] < CHAR_ATTRIBS && AttribProfession(data.attrib[i]) == data.profSecondary)
      return true;
  for (unsigned i = ACCOUNT_TEMPLATE_SKILLS; i-- > 0;)
    if (data.skill[i] && data.skill[i] < SKILLS &&
        SkillProfession(data.skill[i]) == data.profSecondary)
      return true;
  return false;
}

void AccountTemplateSkillClearUnusedSecondary(AccountTemplateDataSkill* data) {
  // The secondary is dropped only if no listed attribute or skill belongs to it; a skill of
  // profession 0 does not count as use.
  if (!AccountTemplateSkillUsesSecondary(*data)) data->profSecondary = 0;
}
