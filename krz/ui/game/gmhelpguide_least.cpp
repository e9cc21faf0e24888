// LEAST FORM, replaced by the help guide's issue: the context exists and
// holds the recent skills only.
#include "krz/ui/game/gmhelpguide.h"

#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "krz/ui/game/gmwindows_least.h"

namespace {
bool s_context;
// Holds no duplicates and only ids below 3433, newest at the front; GmHelpGuideAddSkill alone adds
// to it.
std::vector<uint32_t> s_skills;
}  // namespace

void GmHelpGuideContextCreate() {
  ASSERTMSG(!s_context, "!HelpGuide::s_context");
  s_context = true;
  GmWindowsLeastRecord("GmHelpGuideContextCreate");
}
void GmHelpGuideContextDestroy() {
  s_context = false;
  // Emptied here because GmHelpGuideContextCreate only sets the flag and would otherwise start
  // with the old skills.
  s_skills.clear();
  GmWindowsLeastRecord("GmHelpGuideContextDestroy");
}
void GmHelpGuideContextClear() {
  ASSERTMSG(s_context, "HelpGuide::s_context");
  s_skills.clear();
  GmWindowsLeastRecord("GmHelpGuideContextClear");
}
void GmHelpGuideAddMission(uint32_t, uint32_t) { ASSERTMSG(s_context, "HelpGuide::s_context"); }
void GmHelpGuideAddSkill(uint32_t skillId) {
  ASSERTMSG(s_context, "HelpGuide::s_context");
  if (skillId >= 3433) {
    LOG_MSG_ONCE_A(2, "Help guide: skill %u out of range", skillId);
    return;
  }
  // Dropping the earlier entry first keeps ids unique: adding 7 to {12, 7, 5} gives {12, 5}, then
  // {7, 12, 5}.
  s_skills.erase(std::remove(s_skills.begin(), s_skills.end(), skillId), s_skills.end());
  s_skills.insert(s_skills.begin(), skillId);
  if (s_skills.size() > GM_HELP_GUIDE_RECENT_SKILLS) s_skills.resize(GM_HELP_GUIDE_RECENT_SKILLS);
  // Sent after the list is final, so a listener that reads it back sees the new skill at index 0.
  FrameBroadcast(GM_HELP_GUIDE_NOTICE_SKILLS, nullptr, nullptr);
}
bool GmHelpGuideGetRecentSkill(unsigned index, uint32_t* skillId) {
  // Covers the empty list too, and leaves *skillId untouched.
  if (index >= s_skills.size()) return false;
  *skillId = s_skills[index];
  return true;
}
