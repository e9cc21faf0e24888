// LEAST FORM, replaced by the windows' own issue: the context exists and
// holds nothing.
#include "krz/ui/game/observe/obcontext.h"

#include "base/rtl/assert.h"
#include "krz/ui/game/gmwindows_least.h"

namespace {
bool s_context;
}  // namespace

void ObContextCreate() {
  ASSERTMSG(!s_context, "!s_context");
  s_context = true;
  GmWindowsLeastRecord("ObContextCreate");
}
void ObContextDestroy() {
  s_context = false;
  GmWindowsLeastRecord("ObContextDestroy");
}
void ObContextReset() {
  ASSERTMSG(s_context, "s_context");
  GmWindowsLeastRecord("ObContextReset");
}
