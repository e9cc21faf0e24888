// LEAST FORM, replaced by the windows' own issue: the context exists and
// holds nothing.
#include "krz/ui/game/autotourn/atncontext.h"

#include "base/rtl/assert.h"
#include "krz/ui/game/gmwindows_least.h"

namespace {
bool s_context;
}  // namespace

void AtnContextCreate() {
  ASSERTMSG(!s_context, "!s_context");
  s_context = true;
  GmWindowsLeastRecord("AtnContextCreate");
}
void AtnContextDestroy() {
  s_context = false;
  GmWindowsLeastRecord("AtnContextDestroy");
}
void AtnContextReset() {
  ASSERTMSG(s_context, "s_context");
  GmWindowsLeastRecord("AtnContextReset");
}

namespace {
constexpr PrefValueMapping kPartySort[] = {{1, 1}, {0, 0}};
}  // namespace

void AtnGetPartySortPrefValues(unsigned pref, const PrefValueMapping** table, unsigned* count) {
  if (pref != 0) return;
  *table = kPartySort;
  *count = 2;
}
