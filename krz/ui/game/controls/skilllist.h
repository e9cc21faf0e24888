// The skill list control: the skills an agent may choose from, each an entry
// {skill, flags}, with one selected and a scroll position; the deck builder
// lists its agent's skills in it and drags them onto its skill bar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Messages of the control. Words go as the message's integer parameter,
// records as their address.
enum : uint32_t {
  SKILL_LIST_MSG_CLEAR = 70,         // none
  SKILL_LIST_MSG_ADD = 71,           // const SkillListEntry*
  SKILL_LIST_MSG_REMOVE = 72,        // skill id (every entry of it)
  SKILL_LIST_MSG_IS_EMPTY = 73,      // returns 1 when the list holds no entry
  SKILL_LIST_MSG_GET_SELECTION = 74, // reply: SkillListSelection*
  SKILL_LIST_MSG_HOLDS = 75,         // skill id; returns 1 when an entry holds it
  SKILL_LIST_MSG_RESTORE = 76,       // the scroll word a 74 reply gave
  SKILL_LIST_MSG_AGENT = 77,         // agent id
  SKILL_LIST_MSG_MODE_A = 78,        // mode word
  SKILL_LIST_MSG_MODE_B = 79,        // mode word
  SKILL_LIST_MSG_CAPTION = 80,       // const wchar*, 0-terminated (null: none)
};

// Notifications to the parent (FRAME_MSG_NOTIFY codes). Besides these, the
// parent hears the frame system's FRAME_NOTIFY_DESTROYING (3) when the list
// goes, the moment to save its scroll word (message 74).
enum : uint32_t {
  SKILL_LIST_NOTIFY_DRAG_IMAGE = 6,   // a drag begins: value 1, a Vec2* the parent sets to the image size
  SKILL_LIST_NOTIFY_DRAG_ASK = 7,     // may an entry be dragged: the parent answers 1
  SKILL_LIST_NOTIFY_SELECTION = 8,    // the selection changed
};

struct SkillListEntry {
  uint32_t skill;
  uint32_t flags;
};

// The selected entry ({0, 0} for none) and the scroll word.
struct SkillListSelection {
  uint32_t skill;
  uint32_t flags;
  uint32_t scroll;
};

uintptr_t SkillListProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Tests: what the messages set; false for another frame.
struct SkillListState {
  std::vector<SkillListEntry> entries;  // in the order they were added
  uint32_t selection = ~0u;             // index of the selected entry, ~0u for none
  uint32_t scroll = 0;
  uint32_t agent = 0;
  uint32_t modeA = 0, modeB = 0;
  std::u16string caption;
};
bool SkillListGetStateForTest(FrameId frame, SkillListState* state);
// Tests: selects the entry at an index (~0u: none) as a click would, and
// notifies the parent of the change.
void SkillListSelectForTest(FrameId frame, uint32_t index);
// Tests: sends the parent one of the list's own notifications (6, 7, 8) with
// its values; returns the parent's answer.
uintptr_t SkillListNotifyForTest(FrameId frame, uint32_t code, uintptr_t value1, uintptr_t value2);
