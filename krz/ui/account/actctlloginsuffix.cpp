// The account domain suffixes of the login control: deployment values that the
// settings loader hands over (section "Login" of "Krz.ini"). In a library of
// their own, so that the loader sets them without linking the UI.
#include <cstring>

#include "base/rtl/str.h"
#include "krz/ui/account/actctllogin.h"
#include "net/gamelib/gmemail.h"

namespace {

wchar s_suffixes[ACT_LOGIN_SUFFIX_TERRITORIES][ACT_LOGIN_SUFFIX_CHARS];

bool Configurable(unsigned territory) {
  return territory == 1 || territory == 3 || territory == 4 || territory == 5 || territory == 6;
}

wchar Lower(wchar c) { return c >= u'A' && c <= u'Z' ? wchar(c - u'A' + u'a') : c; }

// "@" then account name characters, at most 63 in all; "" clears.
bool Acceptable(const wchar* suffix) {
  if (!suffix[0]) return true;
  if (suffix[0] != u'@') return false;
  unsigned n = 0;
  for (; suffix[n]; ++n) {
    if (n == ACT_LOGIN_SUFFIX_CHARS - 1) return false;
    if (!ValidateEmailChar(Lower(suffix[n]), GM_EMAIL_FLAG_DOMAIN_LOGIN)) return false;
  }
  return true;
}

}  // namespace

uint32_t ActLoginSetDomainSuffixes(const wchar* const suffixes[ACT_LOGIN_SUFFIX_TERRITORIES]) {
  uint32_t refused = 0;
  for (unsigned t = 0; t < ACT_LOGIN_SUFFIX_TERRITORIES; ++t) {
    const wchar* suffix = suffixes[t];
    if (!suffix) continue;
    if (!Configurable(t) || !Acceptable(suffix)) {
      refused |= 1u << t;
      continue;
    }
    StrCopy(s_suffixes[t], suffix, ACT_LOGIN_SUFFIX_CHARS);
  }
  return refused;
}

const wchar* ActLoginGetDomainSuffix(uint32_t suffixTerritory) {
  if (suffixTerritory >= ACT_LOGIN_SUFFIX_TERRITORIES) return u"";
  return s_suffixes[suffixTerritory];
}
