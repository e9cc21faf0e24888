// LEAST FORM, replaced by the help guide's issue: the context exists and
// holds nothing.
#include "krz/ui/game/gmhelpguide.h"

#include "base/rtl/assert.h"
#include "krz/ui/game/gmwindows_least.h"

namespace {
bool s_context;
}  // namespace

void GmHelpGuideContextCreate() {
  ASSERTMSG(!s_context, "!HelpGuide::s_context");
  s_context = true;
  GmWindowsLeastRecord("GmHelpGuideContextCreate");
}
void GmHelpGuideContextDestroy() {
  s_context = false;
  GmWindowsLeastRecord("GmHelpGuideContextDestroy");
}
void GmHelpGuideContextClear() {
  ASSERTMSG(s_context, "HelpGuide::s_context");
  GmWindowsLeastRecord("GmHelpGuideContextClear");
}
void GmHelpGuideAddMission(uint32_t, uint32_t) { ASSERTMSG(s_context, "HelpGuide::s_context"); }
