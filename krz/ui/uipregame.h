// The pregame frame: child 5 of the "Game" frame. It owns the 3D scene behind
// the login and character screens (uipregamescene.cpp) and its children (the
// login frame, the character-select frame, the PvP/role-play choice pane and
// the download indicator); it keeps one character slot (model and name) per
// account character, applies each character's summary to its model (deferring
// parts whose content files still download) and passes its children's
// decisions up to the Game frame as notifications.
//
// One pregame frame per process: the scene is process-wide. Interactive thread
// only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Child codes.
enum : int32_t {
  UI_PREGAME_CHILD_LOGIN = 0,
  UI_PREGAME_CHILD_CHAR_SELECT = 1,
  UI_PREGAME_CHILD_CHOICE = 2,
  UI_PREGAME_CHILD_DNSTAT = 3,
};

// Class messages (FrameSendMessage).
enum : uint32_t {
  UI_PREGAME_MSG_CREATION_BACK = 70,     // return from character creation
  UI_PREGAME_MSG_PREPARE_CREATION = 71,  // make the creation model
  UI_PREGAME_MSG_CREATION_HEIGHT = 72,   // reply: float
  UI_PREGAME_MSG_CREATION_EXTENT = 73,   // reply: float[2] (min, max projected y)
  UI_PREGAME_MSG_SET_APPEARANCE = 74,    // param: packed appearance word (uintptr_t)
  UI_PREGAME_MSG_SET_ITEM_SLOT = 75,     // param: uintptr_t[2] {item, equipment slot}
  UI_PREGAME_MSG_SELECT_CREATION = 76,   // param: flag (uintptr_t)
  UI_PREGAME_MSG_GET_CREATION = 77,      // reply: uint32_t slot
  UI_PREGAME_MSG_GET_STATE = 78,         // reply: uint32_t state
  UI_PREGAME_MSG_CREDENTIALS = 79,       // param: UiPregameCredentials*
  UI_PREGAME_MSG_LOGIN_DONE = 80,
  UI_PREGAME_MSG_CAMERA_MODE = 81,       // param: mode (uintptr_t)
  UI_PREGAME_MSG_REFRAMED = 82,
  UI_PREGAME_MSG_SHOW_SCREEN = 83,       // param: shown flag (uintptr_t)
};

// Notifications to the Game frame.
enum : uint32_t {
  UI_PREGAME_NOTIFY_CREATE_ACCOUNT = 6,
  UI_PREGAME_NOTIFY_EDIT_ACCOUNT_SELECT = 7,
  UI_PREGAME_NOTIFY_EDIT_ACCOUNT_LOGIN = 9,
  UI_PREGAME_NOTIFY_STORE = 10,
  UI_PREGAME_NOTIFY_LOGIN_DONE = 11,
  UI_PREGAME_NOTIFY_PLAY = 12,  // value: const UiChSelectPlayRecord*
  UI_PREGAME_NOTIFY_ACCOUNT_NAME = 13,
  UI_PREGAME_NOTIFY_CARD_CHOSEN = 14,  // value: 0 role-play, 1 PvP
};

// Global notices.
constexpr uint32_t UI_MSG_RETURN_TO_LOGIN = 0x1000009B;  // record: uintptr_t[2]
constexpr uint32_t UI_MSG_LOGOUT_REQUEST = 0x10000171;
constexpr uint32_t UI_MSG_CHAR_SELECT_OPENED = 0x10000142;
constexpr uint32_t UI_MSG_LOGIN_OPENED = 0x10000143;

// Message 79's record: the automatic login's texts. The password is a secret.
struct UiPregameCredentials {
  const wchar* account;
  const wchar* password;
  const wchar* character;
};

// The scene's camera modes (message 81 sets 1 or 2).
enum : uint32_t {
  UI_PREGAME_CAMERA_LOGIN = 0,
  UI_PREGAME_CAMERA_WIDE = 1,
  UI_PREGAME_CAMERA_CLOSE = 2,
  UI_PREGAME_CAMERA_SELECT = 3,
};

// The frame procedure. Create parameter: the account name text for the login
// frame, or 0 to go straight to character selection.
uintptr_t UiPregameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The sub-state: UI_STATE_PREGAME_CHAR_CREATE_PREPARE while the choice pane
// lives, else UI_STATE_PREGAME_CHAR_SELECT while the character-select frame
// does, else UI_STATE_PREGAME_LOGIN while the login frame does, else
// UI_STATE_PREGAME.
void UiPregameGetState(uint32_t* state);

// Tests: presence of content files in the archive (default: the default
// archive's FileArchiveHasFile, stream 0); null restores the default.
using UiPregameHasFileFunc = bool (*)(uint32_t fileId);
void UiPregameSetHasFileForTest(UiPregameHasFileFunc func);
