// The help guide: the floating window "HelpGuide" with a search box that
// opens the help site's search page and, below it, groups of links into that
// site chosen for the situation (quests and the current mission, the guild
// and its alliance, the maps and skills met lately, the player's own
// professions and skills, a few general pages). A group is shown while one of
// its links has a page.
//
// Its context (the recent maps and skills, most recent first) lives with the
// game UI context: made, emptied and freed with it. Interactive thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/frame.h"

void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextClear();
// Records a shown map (id below 877; mission map 1 on a game map, else 0)
// first among the recent maps (at most 5) and broadcasts 0x10000194; a pair
// already listed moves to the front. A map id out of range is logged and
// left out.
void GmHelpGuideAddMission(uint32_t missionId, uint32_t missionMap);
// Records a skill met (id below 3433) first among the recent skills (at most
// 18) and broadcasts 0x10000195; the same rule, the same refusal.
void GmHelpGuideAddSkill(uint32_t skillId);
// The recent lists from the most recent (index 0); false past the end.
bool GmHelpGuideGetRecentMission(unsigned index, uint32_t* missionId, uint32_t* missionMap);
bool GmHelpGuideGetRecentSkill(unsigned index, uint32_t* skillId);

constexpr unsigned GM_HELP_GUIDE_RECENT_MISSIONS = 5;
constexpr unsigned GM_HELP_GUIDE_RECENT_SKILLS = 18;
enum : uint32_t {
  GM_HELP_GUIDE_NOTICE_MISSIONS = 0x10000194,
  GM_HELP_GUIDE_NOTICE_SKILLS = 0x10000195,
};

// The window (floating row 16, child code 34).
uintptr_t GmHelpGuideProc(const FrameMsgHeader* hdr, void* param, void* reply);
enum : int32_t {
  GM_HELP_GUIDE_CHILD_SEARCH = 0,   // UiCtlBtnProc, caption 70138
  GM_HELP_GUIDE_CHILD_BOX = 1,      // UiCtlEditProc
  GM_HELP_GUIDE_CHILD_DIVIDER = 2,  // UiCtlDividerProc
  GM_HELP_GUIDE_CHILD_VIEW = 3,     // UiCtlViewProc over the page
};
constexpr uint32_t GM_HELP_GUIDE_TEXT_SEARCH = 70138;
constexpr uint32_t GM_HELP_GUIDE_URL_MAIN = 20;
constexpr unsigned GM_HELP_GUIDE_SEARCH_CHARS = 256;
constexpr float GM_HELP_GUIDE_SEARCH_MIN_WIDTH = 100;
constexpr float GM_HELP_GUIDE_SEARCH_GAP = 3;

// The page in the view: two frame lists of groups under two headings.
uintptr_t GmHelpGuidePageProc(const FrameMsgHeader* hdr, void* param, void* reply);
enum : int32_t {
  GM_HELP_GUIDE_PAGE_LIST_GENERAL = 0,
  GM_HELP_GUIDE_PAGE_LIST_GROUPS = 1,
  GM_HELP_GUIDE_PAGE_HEADING_GENERAL = 2,  // text 69096
  GM_HELP_GUIDE_PAGE_HEADING_GROUPS = 3,   // text 70163
};
constexpr float GM_HELP_GUIDE_PAGE_GAP = 12;

// The group of links of one type, an item of a page list; its create
// parameter is the type.
uintptr_t GmHelpGuideGroupProc(const FrameMsgHeader* hdr, void* param, void* reply);
enum : uint32_t {
  GM_HELP_GROUP_QUESTS = 0,
  GM_HELP_GROUP_GUILDS = 1,
  GM_HELP_GROUP_MISSIONS = 2,
  GM_HELP_GROUP_SKILLS = 3,
  GM_HELP_GROUP_OWN = 4,
  GM_HELP_GROUP_GENERAL = 5,
  GM_HELP_GROUP_TYPES = 6,
};
enum : int32_t {
  GM_HELP_GROUP_CHILD_HEADER = 0,  // UiCtlGroupHeaderProc (with the header item style)
  GM_HELP_GROUP_CHILD_ENTRIES = 1,  // CtlFrameListProc of UiCtlWebLinkProc items
};
// The page's item style that asks a group for its header.
constexpr uint32_t GM_HELP_GROUP_STYLE_HEADER = 0x1000;
// Group message: reply uint32_t, non-zero while one of its links has a page.
constexpr uint32_t GM_HELP_GROUP_MSG_HAS_PAGES = 70;
// Group notification to the page: value 1 a page became available, 0 none is.
constexpr uint32_t GM_HELP_GROUP_NOTIFY_PAGES = 6;
// Entry notification to its group: value 1 it has a page now, 0 it has none.
constexpr uint32_t GM_HELP_ENTRY_NOTIFY_PAGE = 6;
constexpr float GM_HELP_GROUP_INDENT = 18;
constexpr unsigned GM_HELP_GROUP_SKILLS_MAX = 10;

// Tests: the entries of a group frame in child order of the entry list.
struct GmHelpGuideEntryForTest {
  std::u16string codedTitle;
  uint32_t kind;  // the web link message that set it (70..75)
  uint32_t value, value2;
  std::u16string guild;
  bool shown;
};
std::vector<GmHelpGuideEntryForTest> GmHelpGuideGroupEntriesForTest(FrameId group);

// Whether groups of the type are open, shared by every group; the bits exist
// while a group frame does (for the tests).
bool GmHelpGuideGroupOpenBitsExistForTest();
// The kind text of a mission entry by (map type, mission map); 0 for a pair
// without one (the entry then says text 3 and the pair is logged).
uint32_t GmHelpGuideMissionKindText(uint32_t mapType, uint32_t missionMap);
