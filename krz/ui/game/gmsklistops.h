// The skill list messages the capture and tome dialogs send, as calls.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/ui/game/controls/skilllist.h"

// Entry flags: bit 0 greyed (owned), bit 1 not choosable.
constexpr uint32_t GM_SKLIST_FLAGS_OWNED = 3;

inline void GmSkListSend(FrameId list, uint32_t msg, uintptr_t value) {
  FrameSendMessage(list, msg, reinterpret_cast<void*>(value), nullptr);
}
inline void GmSkListAdd(FrameId list, SkillListEntry entry) {
  FrameSendMessage(list, SKILL_LIST_MSG_ADD, &entry, nullptr);
}
// The selection ({0, 0} for none) with the list's scroll word.
inline SkillListSelection GmSkListGetSelection(FrameId list) {
  SkillListSelection selection{0, 0, 0};
  FrameSendMessage(list, SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
  return selection;
}
inline bool GmSkListHolds(FrameId list, uint32_t skill) {
  return FrameSendMessage(list, SKILL_LIST_MSG_HOLDS, reinterpret_cast<void*>(uintptr_t{skill}), nullptr) != 0;
}
