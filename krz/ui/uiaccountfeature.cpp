// The account feature helpers.
#include "krz/ui/uiaccountfeature.h"

#include "base/rtl/assert.h"
#include "krz/account/acctcli.h"
#include "krz/const/constdata.h"

namespace {

// The features of each unlock type; the first names the type.
struct UnlockType {
  uint32_t feature;
  uint32_t second;  // 0: none
};
// Indexed by unlock type. Types 3 and 4 have two features each, 2 with 44 and 3 with 45, whose
// remaining counts are added together.
constexpr UnlockType kTypes[UI_UNLOCK_TYPES] = {{5, 0}, {36, 0}, {4, 0}, {2, 44}, {3, 45}};

const UnlockType* Type(uint32_t type) {
  if (type < UI_UNLOCK_TYPES) return &kTypes[type];
  ASSERTMSG(false, "No valid case for switch variable 'type'");
  return nullptr;
}

}  // namespace

uint32_t UiAccountFeatureGetNameText(uint32_t type) {
  const UnlockType* t = Type(type);
  return t ? ConstAccountGetFeatureNameId(t->feature) : 0;
}

uint32_t UiAccountFeatureGetAvailable(uint32_t type) {
  const UnlockType* t = Type(type);
  if (!t) return 0;
  uint32_t count = AccountCliUnlockGetRemaining(t->feature);
  if (t->second) count += AccountCliUnlockGetRemaining(t->second);
  return count;
}

uint32_t UiAccountFeatureGetUnlockType(uint32_t feature) {
  // The second feature is compared only when it is not 0. Without that guard feature 0 would match
  // type 0, whose second is 0, instead of giving UI_UNLOCK_TYPE_NONE.
  for (uint32_t type = 0; type < UI_UNLOCK_TYPES; ++type)
    if (kTypes[type].feature == feature || (kTypes[type].second && kTypes[type].second == feature))
      return type;
  return UI_UNLOCK_TYPE_NONE;
}
