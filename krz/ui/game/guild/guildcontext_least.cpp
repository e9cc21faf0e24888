// LEAST FORM, replaced by the windows' own issue: the context exists and
// holds nothing.
#include "krz/ui/game/guild/guildcontext.h"

#include "base/rtl/assert.h"
#include "krz/ui/game/gmwindows_least.h"

namespace {
bool s_context;
}  // namespace

void GuildContextCreate() {
  ASSERTMSG(!s_context, "!s_context");
  s_context = true;
  GmWindowsLeastRecord("GuildContextCreate");
}
void GuildContextDestroy() {
  s_context = false;
  GmWindowsLeastRecord("GuildContextDestroy");
}
void GuildContextReset() {
  ASSERTMSG(s_context, "s_context");
  GmWindowsLeastRecord("GuildContextReset");
}
