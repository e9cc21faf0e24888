// The account client: what belongs to the player's account rather than to one
// character. Unlock counters, the account unlock flags, the PvP unlocks with
// their item words, the skills unlocked for the account, and the player's skill
// and equipment templates, kept as text files below the user data folder. It
// follows the game server's account messages (0x0F..0x1D on channel 0) and
// answers the UI; every change is announced with a global notice. Its state
// lives in module slot 10; everything runs on the interactive context's thread.
//
// Server values are outside data: an unlock id of 390 or more, or a skill id of
// 3433 or more, is logged and changes nothing. Template names are outside data
// too (pasted, typed or taken from chat): every name is cleaned, which removes
// '.', '/' and ':' so that no name leaves its type's folder.
#pragma once

#include <cstdint>

#include "base/rtl/bitarray.h"
#include "base/rtl/types.h"
#include "krz/account/acctemplate.h"

struct AccountCliContext;
AccountCliContext* AccountCliContextCreate();
void AccountCliContextFree(AccountCliContext* context);
// Registers the account channel's receive rows on protocol 0 (start-up).
void AccountCliRegisterChannel();

// --- Notices (global frame messages). A single value is carried as
// (void*)(uintptr_t)value; the structs are valid during the broadcast only.
enum : uint32_t {
  ACCOUNT_NOTICE_UNLOCK = 0x10000001,            // AccountNoticeUnlock
  ACCOUNT_NOTICE_TEMPLATE_ADDED = 0x10000002,    // the template id
  ACCOUNT_NOTICE_TEMPLATE_REMOVED = 0x10000003,  // the template id
  ACCOUNT_NOTICE_TEMPLATES_LISTED = 0x10000004,  // the type
  ACCOUNT_NOTICE_TEMPLATE_CHANGED = 0x10000005,  // the template id
  ACCOUNT_NOTICE_FLAG_CLEARED = 0x100000A5,      // the flag
  ACCOUNT_NOTICE_PVP_REMOVED = 0x100000A6,       // the unlock id
  ACCOUNT_NOTICE_SKILL_REMOVED = 0x100000A7,     // the skill id
  ACCOUNT_NOTICE_FLAG_SET = 0x100000BC,          // AccountNoticeFlag
  ACCOUNT_NOTICE_FLAGS = 0x100000BD,             // 0
  ACCOUNT_NOTICE_PVP_UPDATED = 0x100000BE,       // AccountNoticePvp
  ACCOUNT_NOTICE_SKILL_ADDED = 0x100000C1,       // AccountNoticeSkill
  ACCOUNT_NOTICE_SKILLS = 0x100000C2,            // 0
  ACCOUNT_NOTICE_TEXT = 0x100000C4,              // const wchar* (at most 121 characters)
  ACCOUNT_NOTICE_PVP_COMMITTED = 0x100000FA,     // 0
};
struct AccountNoticeUnlock {
  uint32_t id, total, used;
};
struct AccountNoticeFlag {
  uint32_t flag, value, word1, word2;
};
struct AccountNoticePvp {
  uint32_t unlockId;
  const wchar* text;
  const wchar* value;
  uint32_t firstWord;  // of the unlock's constant record
};
struct AccountNoticeSkill {
  uint32_t skill, quiet;
};

// --- Connection
void AccountCliOnConnect();
// The player leaves the game server: the unlock counters and the pending PvP
// unlocks are emptied (the rest stays).
void AccountCliReset();

// --- Unlocks
uint32_t AccountCliUnlockGetRemaining(uint32_t id);
uint32_t AccountCliUnlockGetTotal(uint32_t id);
// The words of an unlock (below 390): the stored ones when it is in the current
// set, else its constant record's defaults.
const uint32_t* AccountCliPvpUnlockGetWords(uint32_t unlockId, uint32_t* count);
// Hands those words to the item client: outText is its name, outValue its
// description.
void AccountCliPvpUnlockDescribe(uint32_t unlockId, uint32_t flags, const wchar** outText,
                                 const wchar** outValue);
const CBitArray& AccountCliPvpUnlockGetBits();
bool AccountCliPvpUnlockIsReady();
const CBitArray& AccountCliSkillUnlockGetBits();
const CBitArray& AccountCliFlagGetBits();

// --- Templates
enum : uint32_t {
  ACCOUNT_TEMPLATE_TYPE_SKILL = 0,
  ACCOUNT_TEMPLATE_TYPE_EQUIP = 1,
  ACCOUNT_TEMPLATE_TYPES = 2,
  ACCOUNT_TEMPLATE_STORE_LOCAL = 0,
  ACCOUNT_TEMPLATE_STORES = 1,
};
constexpr unsigned ACCOUNT_TEMPLATE_MAX_PATH = 260;

// Lists the type's folders and files once (state 2), notice 0x10000004.
void AccountCliTemplateLoad(uint32_t type);
bool AccountCliTemplateIsReady(uint32_t type);
// Forgets the type's records (0x10000003 per template).
void AccountCliTemplateUnload(uint32_t type);
// The next record of the type (templates: of store 0) after *id whose name
// contains filterPath with no '\' after it; false with *id 0 when none is left.
bool AccountCliTemplateEnum(uint32_t type, const wchar* filterPath, uint32_t* templateId);
bool AccountCliTemplateDirEnum(uint32_t type, const wchar* filterPath, uint32_t* dirId);
bool AccountCliTemplateSkillLoad(uint32_t templateId, AccountTemplateDataSkill* data,
                                 uint32_t* error);
bool AccountCliTemplateEquipLoad(uint32_t templateId, AccountTemplateDataEquip* data,
                                 uint32_t* error);
// Saves (an existing file of the name is overwritten).
bool AccountCliTemplateSkillSave(uint32_t store, const wchar* name,
                                 const AccountTemplateDataSkill& data, uint32_t* error);
bool AccountCliTemplateEquipSave(uint32_t store, const wchar* name,
                                 const AccountTemplateDataEquip& data, uint32_t* error);
bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error);
bool AccountCliTemplateRename(uint32_t templateId, const wchar* newName, uint32_t* error);
// The part of the name after its last '\'.
const wchar* AccountCliTemplateGetName(uint32_t templateId);
uint32_t AccountCliTemplateGetType(uint32_t templateId);
uint32_t AccountCliTemplateGetStore(uint32_t templateId);
const wchar* AccountCliTemplateDirGetPath(uint32_t dirId);
// The user data folder joined with the type's folder.
void AccountCliTemplateGetFolder(uint32_t type, uint32_t ignored, wchar* path,
                                 unsigned destChars = ACCOUNT_TEMPLATE_MAX_PATH);
// Cleans a name: leading blanks, control characters and '.' skipped; characters
// below 32 and . * : / < > | " ? dropped ('\' stays); at most dstChars - 1
// characters; trailing blanks removed. True when something is left.
bool AccountCliTemplateCleanName(wchar* dst, const wchar* src, unsigned dstChars);
// 0 skill, 1 equipment, 2 invalid.
uint32_t AccountCliTemplateCodeGetType(const wchar* code);

// Forwarders to the codec.
void AccountCliTemplateSkillToCode(const AccountTemplateDataSkill& data, TArray<wchar>* text);
bool AccountCliTemplateSkillFromCode(const wchar* code, AccountTemplateDataSkill* data,
                                     uint32_t* error = nullptr);
void AccountCliTemplateEquipToCode(const AccountTemplateDataEquip& data, TArray<wchar>* text);
bool AccountCliTemplateEquipFromCode(const wchar* code, AccountTemplateDataEquip* data,
                                     uint32_t* error = nullptr);
void AccountCliTemplateSkillClearUnusedSecondary(AccountTemplateDataSkill* data);
bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data);
