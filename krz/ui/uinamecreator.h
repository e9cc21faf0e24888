// The name creator: the control through which the player types a new name
// (a character name, a guild name or a guild tag). It offers the name modes
// of the account's home territory, checks the text on every change with the
// name rules of krz/net/gamelib/gmname.h, marks the rejected characters in the
// edit box, shows a summary and one line per rule with a passed or failed
// image, and tells its owner (notification 6) after every change but the
// first check at creation. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/ui/uiart.h"

// Creator types: the plain create parameter (absent = 0).
enum : uint32_t {
  UI_NAME_CREATOR_CHARACTER = 0,
  UI_NAME_CREATOR_GUILD = 1,
  UI_NAME_CREATOR_TAG = 2,
};

// Children.
enum : int32_t {
  UI_NAME_CREATOR_CHILD_MODES = 0,  // drop list, one item per offered mode (item data: the mode)
  UI_NAME_CREATOR_CHILD_EDIT = 1,
  UI_NAME_CREATOR_CHILD_HINT = 2,
  UI_NAME_CREATOR_CHILD_LABEL = 3,
  UI_NAME_CREATOR_CHILD_SUMMARY = 4,
  UI_NAME_CREATOR_CHILD_RULE_FIRST = 5,  // rule line of check c: 5 + c
  UI_NAME_CREATOR_CHILD_RULE_TERM = 11,
};

// Class messages.
enum : uint32_t {
  UI_NAME_CREATOR_MSG_GET_TEXT = 70,         // value: capacity in characters; reply wchar buffer
  UI_NAME_CREATOR_MSG_GET_TEXT_LENGTH = 71,  // reply uint32_t
  UI_NAME_CREATOR_MSG_IS_VALID = 72,         // reply uint32_t: 1 acceptable, 0 not
};
// Notification to the owner: the mode or the text changed and was checked.
constexpr uint32_t UI_NAME_CREATOR_NOTIFY_CHANGED = 6;

// Texts.
enum : uint32_t {
  UI_NAME_CREATOR_TEXT_LABEL = 1165,
  UI_NAME_CREATOR_TEXT_MODE_FIRST = 1166,  // + mode
  UI_NAME_CREATOR_TEXT_VACANT = 1171,      // number: the characters still free
  UI_NAME_CREATOR_TEXT_VALID = 1172,
  UI_NAME_CREATOR_TEXT_TOO_LONG = 1173,
  UI_NAME_CREATOR_TEXT_HINT_FIRST = 1175,  // modes 1..4: 1175..1178
};

// The rule line art: 4 images of 32 x 32 in a 64 x 64 file; 1 passed, 3 failed.
constexpr uint32_t UI_NAME_RULE_ART = UI_ART_RULE_MARKS;
enum : uint32_t { UI_NAME_RULE_IMAGE_PASSED = 1, UI_NAME_RULE_IMAGE_FAILED = 3 };
// Rule line children and class messages.
enum : int32_t { UI_NAME_RULE_CHILD_IMAGE = 0, UI_NAME_RULE_CHILD_TEXT = 1 };
enum : uint32_t {
  UI_NAME_RULE_MSG_SET_MODE = 70,    // value: the mode (5: not set)
  UI_NAME_RULE_MSG_SET_PASSED = 71,  // value: 1 passed, 0 failed
};
// A rule line's create parameter.
struct UiNameRuleLineCreate {
  uint32_t check;  // below 6
  uint32_t creatorType;
};

uintptr_t UiNameCreatorProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiNameRuleLineProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The text id of a rule line for its check, mode (5: not set), creator type
// and passed flag.
uint32_t UiNameRuleLineTextId(uint32_t check, uint32_t mode, uint32_t creatorType, bool passed);
