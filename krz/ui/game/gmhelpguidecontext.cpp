// The help guide's context (see gmhelpguide.h): the recent maps and skills,
// kept apart from the window so that programs with the game UI context but
// without the clients the window reads link it alone.
#include <cstdint>

#include "base/rtl/assert.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "krz/const/constdata.h"
#include "krz/ui/game/gmhelpguide.h"

namespace {

// ------------------------------------------------------------ the context

struct MissionNode {
  uint32_t missionId;
  uint32_t missionMap;
  TLink<MissionNode> link;
};
struct SkillNode {
  uint32_t skillId;
  TLink<SkillNode> link;
};

struct HelpGuideContext {
  TListDeclare<MissionNode, &MissionNode::link> missions;
  TListDeclare<SkillNode, &SkillNode::link> skills;

  // Nodes are allocated one by one with new in the add functions, so each is unlinked and then
  // deleted here. The context itself stays usable, with both lists empty.
  void Clear() {
    while (MissionNode* node = missions.Head()) {
      missions.Unlink(node);
      delete node;
    }
    while (SkillNode* node = skills.Head()) {
      skills.Unlink(node);
      delete node;
    }
  }
};

// Null before GmHelpGuideContextCreate and again after GmHelpGuideContextDestroy. Adding and
// clearing assert that it is set, while the getters and the destroy call accept null.
HelpGuideContext* s_context = nullptr;

HelpGuideContext& Context() {
  ASSERTMSG(s_context, "HelpGuide::s_context");
  return *s_context;
}

// Moves an existing node to the front, else drops the oldest when full and
// puts a new one first.
template <class List, class Node, class Match>
void AddRecent(List& list, unsigned limit, Match match, Node* made) {
  // With a limit of 3 and the list A B C, adding B gives B A C, while adding D drops C and gives D
  // A B.
  for (Node* node = list.Head(); node; node = list.Next(node)) {
    if (!match(*node)) continue;
    list.Unlink(node);
    list.InsertHead(node);
    // This function takes over the caller's node: it is either linked below or, when an equal one
    // already exists, deleted here.
    delete made;
    return;
  }
  // Reached only when nothing matched, so a repeated entry never pushes out another one.
  if (list.Count() >= limit) {
    Node* oldest = list.Tail();
    list.Unlink(oldest);
    delete oldest;
  }
  list.InsertHead(made);
}

}  // namespace

void GmHelpGuideContextCreate() {
  ASSERTMSG(!s_context, "!HelpGuide::s_context");
  s_context = new HelpGuideContext();
}

void GmHelpGuideContextDestroy() {
  if (!s_context) return;
  // Must come before the delete, as the context has no destructor of its own to free the nodes.
  s_context->Clear();
  delete s_context;
  s_context = nullptr;
}

void GmHelpGuideContextClear() { Context().Clear(); }

void GmHelpGuideAddMission(uint32_t missionId, uint32_t missionMap) {
  HelpGuideContext& context = Context();
  // Checked before the node is allocated, so a rejected map leaves the list alone and sends no
  // notice.
  if (missionId >= CONST_MISSION_MAPS || missionMap > 1) {
    LogMsgA(2, "GmHelpGuide: map %u (mission map %u) left out of the recent maps", missionId, missionMap);
    return;
  }
  auto* made = new MissionNode{missionId, missionMap, {}};
  // Both values must match, so one id with mission map 0 and with 1 takes two entries.
  AddRecent(
      context.missions, GM_HELP_GUIDE_RECENT_MISSIONS,
      [&](const MissionNode& n) { return n.missionId == missionId && n.missionMap == missionMap; }, made);
  // Sent after the list has changed, so a receiver that reads it back finds this map at index 0.
  FrameBroadcast(GM_HELP_GUIDE_NOTICE_MISSIONS, nullptr, nullptr);
}

void GmHelpGuideAddSkill(uint32_t skillId) {
  HelpGuideContext& context = Context();
  if (skillId >= CONST_SKILLS) {
    LogMsgA(2, "GmHelpGuide: skill %u left out of the recent skills", skillId);
    return;
  }
  auto* made = new SkillNode{skillId, {}};
  AddRecent(
      context.skills, GM_HELP_GUIDE_RECENT_SKILLS, [&](const SkillNode& n) { return n.skillId == skillId; },
      made);
  FrameBroadcast(GM_HELP_GUIDE_NOTICE_SKILLS, nullptr, nullptr);
}

bool GmHelpGuideGetRecentMission(unsigned index, uint32_t* missionId, uint32_t* missionMap) {
  if (!s_context) return false;
  const MissionNode* node = s_context->missions.Head();
  // Index 0 is the latest entry. With two entries, index 2 runs off the end and returns false,
  // leaving the outputs untouched.
  for (; node && index; --index) node = s_context->missions.Next(node);
  if (!node) return false;
  if (missionId) *missionId = node->missionId;
  if (missionMap) *missionMap = node->missionMap;
  return true;
}

bool GmHelpGuideGetRecentSkill(unsigned index, uint32_t* skillId) {
  if (!s_context) return false;
  const SkillNode* node = s_context->skills.Head();
  for (; node && index; --index) node = s_context->skills.Next(node);
  if (!node) return false;
  if (skillId) *skillId = node->skillId;
  return true;
}

