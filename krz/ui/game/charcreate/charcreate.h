// The character-creation frame: child 3 of the "Game" frame, in which a new
// character is put together state by state (chapter, profession, sex,
// appearance, body, name). It owns the creation context, shows the panes of
// the current state, asks the game server to make the character, checks the
// name with the authentication server and hands the finished character to
// "Game", which enters the world with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// The create parameter (a pointer to it).
struct CharCreateParam {
  uint32_t pvp;      // non-zero: a PvP character
  FrameId pregame;   // the pregame frame (its scene shows the preview)
};

constexpr unsigned CHAR_CREATE_NAME_CHARS = 20;
constexpr unsigned CHAR_CREATE_SUMMARY_MAX = 64;  // the most summary bytes a record keeps

// Notifications to "Game".
enum : uint32_t {
  CHAR_CREATE_NOTIFY_LEAVE = 6,    // leave creation (and the login)
  CHAR_CREATE_NOTIFY_CANCEL = 7,   // back to the choice
  CHAR_CREATE_NOTIFY_CREATED = 8,  // value1: const CharCreateRecord*
};

// Notification 8's record: the character the server made.
struct CharCreateRecord {
  uint32_t words[4];                     // the character's identity
  wchar name[CHAR_CREATE_NAME_CHARS];    // not terminated when full
  uint32_t mapId;                        // the map the server put the character on
  uint32_t summaryBytes;                 // 0..64
  uint8_t summary[CHAR_CREATE_SUMMARY_MAX];
};

// Its states.
constexpr uint32_t CHAR_CREATE_STATES = 6;

uintptr_t CharCreateFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The camera help pane, the create button and the title of the frame.
uintptr_t CharCreatePaneCameraHelp(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CharCreateBtnCreateProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CharCreateTitleProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The slot order after a creation: the stored order (one slot per UTF-16
// unit, up to its terminator) with the creation slot + 1 put where the new
// name sorts among the account's listed characters (sortedNames, ascending).
// out: 256 units, at most 255 entries, always terminated.
void CharCreateBuildSlotOrder(const wchar* oldOrder, const std::vector<std::u16string>& sortedNames,
                              const wchar* newName, uint32_t creationSlot, wchar out[256]);
