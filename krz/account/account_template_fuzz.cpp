// Fuzzes the template codes: the input as a code text through both FromCode
// operations and the kind check, and as a template file's bytes through the
// client's load path. A valid result must re-encode and decode to itself.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/os/install/install.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "krz/account/acctemplate_testutil.h"
#include "krz/account/cli/acctclipriv.h"

namespace {

template <class T>
void CheckRoundTrip(const T& data, void (*toCode)(const T&, TArray<wchar>*),
                    bool (*fromCode)(const wchar*, T*, uint32_t*)) {
  TArray<wchar> text;
  toCode(data, &text);
  T again;
  uint32_t error = 0;
  ASSERT(fromCode(text.Data(), &again, &error));
  ASSERT(!memcmp(&again, &data, sizeof(data)));
  text.Free();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Tables under which many codes are valid, so the round trip is exercised.
  static AccountTestTables tables;
  if (size > 4096) return 0;
  // A fresh module context per input (its slot 10 is the account client's).
  PropContext* context = PropContextCreate(0);
  PropContextSet(context);

  // The bytes as UTF-16 code units, two bytes each (odd tail dropped), ending
  // at the terminator.
  std::u16string code;
  for (size_t n = 0; n + 1 < size; n += 2) code += char16_t(data[n] | data[n + 1] << 8);
  AccountTemplateDataSkill skill;
  AccountTemplateDataEquip equip;
  uint32_t error = 9;
  if (AccountTemplateSkillFromCode(code.c_str(), &skill, &error))
    CheckRoundTrip(skill, &AccountTemplateSkillToCode, &AccountTemplateSkillFromCode);
  if (AccountTemplateEquipFromCode(code.c_str(), &equip, &error))
    CheckRoundTrip(equip, &AccountTemplateEquipToCode, &AccountTemplateEquipFromCode);
  ASSERT(AccountCliTemplateCodeGetType(code.c_str()) <= 2);

  // The bytes as a template file of both types.
  for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type) {
    wchar folder[ACCOUNT_TEMPLATE_MAX_PATH];
    AccountCliTemplateGetFolder(type, 0, folder);
    char osFolder[ACCOUNT_TEMPLATE_MAX_PATH * 3];
    StrToUtf8(osFolder, folder, sizeof(osFolder));
    for (char* p = osFolder; *p; ++p)
      if (*p == '\\') *p = '/';
    std::filesystem::create_directories(osFolder);
    if (FILE* file = fopen((std::string(osFolder) + "/fuzz.txt").c_str(), "wb")) {
      fwrite(data, 1, size, file);
      fclose(file);
    }
    AccountCliTemplateLoad(type);
    for (uint32_t id = 0; AccountCliTemplateEnum(type, u"", &id);) {
      bool valid = type == ACCOUNT_TEMPLATE_TYPE_SKILL
                       ? AccountCliTemplateSkillLoad(id, &skill, &error)
                       : AccountCliTemplateEquipLoad(id, &equip, &error);
      ASSERT(valid == (error == ACCOUNT_TEMPLATE_ERROR_NONE));
      if (valid && type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        CheckRoundTrip(skill, &AccountTemplateSkillToCode, &AccountTemplateSkillFromCode);
      if (valid && type == ACCOUNT_TEMPLATE_TYPE_EQUIP)
        CheckRoundTrip(equip, &AccountTemplateEquipToCode, &AccountTemplateEquipFromCode);
    }
    AccountCliTemplateUnload(type);
  }
  PropContextSet(nullptr);
  PropContextDestroy(context);
  return 0;
}
