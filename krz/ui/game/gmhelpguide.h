// The help guide's context (its list of recent maps and its pages), made,
// emptied and freed with the game UI context.
#pragma once

#include <cstdint>

void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextClear();
// Records a shown map (id below 877; game map or not) in the recent maps.
void GmHelpGuideAddMission(uint32_t missionId, uint32_t missionMap);
