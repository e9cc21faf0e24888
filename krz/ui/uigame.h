// The "Game" frame, the UI's state machine: the parent of every full-window
// screen (loading screen, account wizards, store, pregame, character
// creation, game view) and of the dialogs the connection's notices open. It
// answers the UI state, reacts to its screens' notifications and to the
// mission client's notices, paces the download layer, performs the first
// render of a newly loaded map, and turns every travel request into one
// connection or party message.
//
// One Game frame per process; interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "krz/ui/uitravel.h"

struct GcResultPortal;

// Child codes of "Game".
enum : int32_t {
  UI_GAME_CHILD_LOADING = 0,
  UI_GAME_CHILD_ACCOUNT_CREATE = 1,
  UI_GAME_CHILD_ACCOUNT_EDIT = 2,
  UI_GAME_CHILD_CHAR_CREATE = 3,
  UI_GAME_CHILD_STORE = 4,
  // UI_GAME_CHILD_PREGAME = 5 (uishell.h)
  UI_GAME_CHILD_GAME_VIEW = 6,
  UI_GAME_CHILD_CONCISE_OFFER = 7,
  UI_GAME_CHILD_NET_CANCEL = 8,
  UI_GAME_CHILD_RECONNECT = 9,
  UI_GAME_CHILD_RECONNECT_OFFER = 10,
  UI_GAME_CHILD_SERVER_MSG = 11,
  UI_GAME_CHILD_TRAVEL_QUESTION = 12,
  UI_GAME_CHILD_TRAVEL_CANCEL = 13,
  UI_GAME_CHILD_EDIT_ERROR = 14,
  UI_GAME_CHILD_CONNECT_ERROR = 16,
  UI_GAME_CHILD_ERROR = 17,
};

// UI flags.
enum : uint32_t {
  UI_GAME_FLAG_FROM_PREGAME = 0x1,  // the map connection was started from the pregame
  UI_GAME_FLAG_PVP = 0x2,           // that connection is for a PvP character
  UI_GAME_FLAG_TO_LOGIN = 0x4,      // leave to the login screen
  UI_GAME_FLAG_LEAVING = 0x8,       // leaving the world (UI state 9)
};
// Mission-connect flag: the world comes without a loading screen.
constexpr uint32_t UI_GAME_CONNECT_NO_LOADING = 0x1;

// Download modes.
enum : uint32_t {
  UI_GAME_DOWNLOAD_PREGAME = 1,
  UI_GAME_DOWNLOAD_CREATE_OR_STORE = 2,
  UI_GAME_DOWNLOAD_LOADING = 3,
  UI_GAME_DOWNLOAD_MAP_LOADED = 4,
};

// The notices the Game frame listens to or sends (global frame messages).
enum : uint32_t {
  UI_GAME_MSG_LOG_CLEARED = 0x10000013,     // also the character client's "log cleared"
  UI_GAME_MSG_AGENT_INIT_REPORTING = 0x1000006F,
  UI_GAME_MSG_LOADING_DONE = 0x10000075,
  UI_GAME_MSG_CANCEL_CONNECT = 0x1000008D,
  UI_GAME_MSG_WORLD_ENTERED = 0x10000050,   // {entered, 0}
  UI_GAME_MSG_CREATE_BUSY = 0x10000167,     // reply uintptr_t, preset 0
  UI_GAME_MSG_CREATE_PENDING = 0x10000168,  // reply uintptr_t, preset 0
  UI_GAME_MSG_TRAVEL_OUTPOST = 0x10000176,  // none: map 549
  UI_GAME_MSG_TRAVEL_KEY = 0x10000177,      // UiGameTravelKeyNotice
  UI_GAME_MSG_TRAVEL_HERE = 0x10000178,     // none: the player's own map
  UI_GAME_MSG_TRAVEL_OTHER = 0x10000179,    // none
  UI_GAME_MSG_TRAVEL_MAP = 0x1000017A,      // UiGameTravelMapNotice
  UI_GAME_MSG_TRAVEL_QUESTION = 0x1000013C, // UiGameTravelQuestionNotice
};
// 0x1000013C: a party member asks to travel.
struct UiGameTravelQuestionNotice {
  uint32_t index;
  const wchar* text;  // coded
};

// The map 0x10000176 travels to.
constexpr uint32_t UI_GAME_TRAVEL_OUTPOST_MAP = 549;

// 0x10000177: the destination key of a district.
struct UiGameTravelKeyNotice {
  uint8_t key[16];
};
// 0x1000017A: a map and district.
struct UiGameTravelMapNotice {
  uint32_t mapId;
  int32_t territory;
  int32_t language;
  uint32_t district;
};
// 0x10000050.
struct UiGameWorldNotice {
  uintptr_t entered;
  uintptr_t zero;
};
// 0x1000009B: {leave, to character selection}.
struct UiGameLeaveNotice {
  uintptr_t leave;
  uintptr_t toCharacterSelect;
};

// Pregame notification 12's value1: the chosen character (a record of the
// connection API's character list).
struct GcCharacter;

// The frame procedure.
uintptr_t UiGameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The login reply's two identities: the account key (its first 16 bytes) and
// the reconnect identity (its second).
const uint8_t* UiGameLoginAccountKey(const GcResultPortal& reply);
const uint8_t* UiGameLoginReconnectId(const GcResultPortal& reply);

void UiGameOnLoginDone(FrameId frame, const GcResultPortal& reply);
void UiGameOnAgentInitReporting(FrameId frame);
void UiGameOnConnectionEnded(FrameId frame, uint32_t result);
void UiGameShowPregame(FrameId frame);
void UiGameReturnToPregame(FrameId frame);
void UiGameLeaveWorld(FrameId frame);
void UiGameShowAccountCreate(FrameId frame, uint32_t style, uintptr_t data);
void UiGameShowAccountEdit(FrameId frame, uint32_t style);
void UiGameResetWorld();
void UiGameEnableScreens(FrameId frame, bool enable);

// Travel and world entry. summaryBytes/summary: the character's stored
// summary (not decoded when the bytes cannot be read).
void UiGameEnterWorld(FrameId frame, uint32_t mapId, const uint8_t key[16], uint32_t status,
                      uint32_t summaryBytes, const uint8_t* summary);
void UiGameStartTravel(FrameId frame, const UiTravelTarget& target, uint32_t option);
// Uploads the controlled character's summary (map UI_TRAVEL_MAP_NONE: the
// current map and its value).
void UiGameSendCharacterSummary(uint32_t mapId, uint32_t value);

// The dialogs of children 11 and 12 (create parameter: the coded text).
uintptr_t UiGameServerMsgProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiGameTravelQuestionProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Tests: the UI flags, the mission-connect flags and the pending download mode.
uint32_t UiGameGetFlags();
uint32_t UiGameGetConnectFlags();
uint32_t UiGameGetPendingDownloadMode();
