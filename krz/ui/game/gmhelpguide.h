// The help guide's context (its list of recent maps and its pages), made,
// emptied and freed with the game UI context.
#pragma once

#include <cstdint>

void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextClear();
// Records a shown map (id below 877; game map or not) in the recent maps.
void GmHelpGuideAddMission(uint32_t missionId, uint32_t missionMap);
// Records a skill met (id below 3433) first among the recent skills (at most
// 18) and broadcasts 0x10000195; a skill already listed moves to the front.
void GmHelpGuideAddSkill(uint32_t skillId);
// The recent skills from the most recent (index 0); false past the end.
bool GmHelpGuideGetRecentSkill(unsigned index, uint32_t* skillId);

constexpr unsigned GM_HELP_GUIDE_RECENT_SKILLS = 18;
enum : uint32_t {
  GM_HELP_GUIDE_NOTICE_SKILLS = 0x10000195,
};
