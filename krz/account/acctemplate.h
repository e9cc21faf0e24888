// Template codes: the printable form of a saved build. A skill template holds
// the professions, the attributes and eight skills; an equipment template a set
// of PvP items with their upgrades and dyes. A code is a bit stream (fields
// least significant bit first) shown as base64 characters, 6 bits each, without
// padding. Codes come from other players through chat, so the readers trust no
// field: every value is checked before it indexes a table, and a cut or
// junk-filled code reads as zero bits and is refused. The codec keeps no state.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/bitstream.h"
#include "base/rtl/types.h"

constexpr unsigned ACCOUNT_TEMPLATE_ATTRIBS = 12;
constexpr unsigned ACCOUNT_TEMPLATE_SKILLS = 8;
constexpr unsigned ACCOUNT_TEMPLATE_ITEMS = 7;
constexpr unsigned ACCOUNT_TEMPLATE_UPGRADES = 3;

// Every field is an unsigned 32-bit word; the codec writes and reads them one by
// one and never relies on the layout.
struct AccountTemplateDataSkill {
  uint32_t profPrimary;    // 1..10
  uint32_t profSecondary;  // 0 (none)..10
  uint32_t attribCount;    // 0..11
  uint32_t attrib[ACCOUNT_TEMPLATE_ATTRIBS];       // 0..50
  uint32_t attribValue[ACCOUNT_TEMPLATE_ATTRIBS];  // 0..12
  uint32_t skill[ACCOUNT_TEMPLATE_SKILLS];         // 0 (empty)..3432
};
struct AccountTemplateItem {
  uint32_t slot;          // 0..7
  uint32_t pvpItemIndex;  // below ITEM_PVP_ITEM_COUNT (340)
  uint32_t upgradeCount;  // 0..3
  uint32_t upgradeUnlockId[ACCOUNT_TEMPLATE_UPGRADES];  // below ITEM_PVP_UNLOCK_COUNT (390)
  uint32_t dye;           // 0 or 2..13
};
struct AccountTemplateDataEquip {
  uint32_t itemCount;  // 0..7
  AccountTemplateItem item[ACCOUNT_TEMPLATE_ITEMS];
};

// Error values of the decoding and file operations.
enum : uint32_t {
  ACCOUNT_TEMPLATE_ERROR_CODE = 0,  // no valid template
  ACCOUNT_TEMPLATE_ERROR_NAME = 1,  // the name is empty after clean-up
  ACCOUNT_TEMPLATE_ERROR_FILE = 2,  // a file cannot be read, written or deleted
  ACCOUNT_TEMPLATE_ERROR_NONE = 3,
};
// The type numbers in a code's first 4 bits.
constexpr uint32_t ACCOUNT_TEMPLATE_CODE_SKILL = 14, ACCOUNT_TEMPLATE_CODE_EQUIP = 15;

// --- The text form alone
// Characters to bytes: stops at the first character outside the alphabet (the
// terminator, a blank, anything above 0x7F); bytes is replaced.
void AccountTemplateCodeToBits(TArray<uint8_t>* bytes, const wchar* text);
// Bytes to characters, zero-terminated (text is replaced): ceil(8B / 6)
// characters, the last padded with zero bits.
void AccountTemplateBitsToCode(TArray<wchar>* text, const TArray<uint8_t>& bytes);

// --- Typed templates
// Writers assert the data's ranges (a caller's error).
void AccountTemplateSkillWrite(const AccountTemplateDataSkill& data, CBitWriter* writer);
void AccountTemplateEquipWrite(const AccountTemplateDataEquip& data, CBitWriter* writer);
void AccountTemplateSkillToCode(const AccountTemplateDataSkill& data, TArray<wchar>* text);
void AccountTemplateEquipToCode(const AccountTemplateDataEquip& data, TArray<wchar>* text);
// A typed template from a reader (header and body), true when valid. The data is
// all zero when the code is invalid; the reader is read to its end regardless.
bool AccountTemplateSkillRead(AccountTemplateDataSkill* data, CBitReader* reader);
bool AccountTemplateEquipRead(AccountTemplateDataEquip* data, CBitReader* reader);
// True with error ACCOUNT_TEMPLATE_ERROR_NONE for a valid code; false with
// ACCOUNT_TEMPLATE_ERROR_CODE and an all-zero record otherwise.
bool AccountTemplateSkillFromCode(const wchar* code, AccountTemplateDataSkill* data,
                                  uint32_t* error);
bool AccountTemplateEquipFromCode(const wchar* code, AccountTemplateDataEquip* data,
                                  uint32_t* error);
// 0 for a skill code (skill filled), 1 for an equipment code (equip filled), 2
// for an invalid one. Both records are cleared first.
uint32_t AccountTemplateReadAny(CBitReader* reader, AccountTemplateDataSkill* skill,
                                AccountTemplateDataEquip* equip);

// --- The secondary profession
// Whether a used attribute or a skill belongs to the secondary profession.
bool AccountTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data);
// Sets the secondary profession to 0 unless something uses it.
void AccountTemplateSkillClearUnusedSecondary(AccountTemplateDataSkill* data);
