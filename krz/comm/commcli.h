// The comm client: the chat's connection to the game server and to the chat
// windows. It sends every chat line the player enters as message 0x62, keeps
// copies of the last 16 lines sent so that the server can have one forwarded
// through the authentication server (message 0x105), and is the one entry
// through which every module prints a coded text into a chat channel. The
// ring of sent lines is process-wide (the comm client has no module slot);
// everything runs on the thread of the interactive event context.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Chat channels 0..14 (10 system and result texts, 13 server notices, 14 whispers).
constexpr uint32_t COMM_TYPES = 15;
constexpr unsigned COMM_SENT_LINES = 16;
// The wire's text field: at most 137 characters and a terminator.
constexpr unsigned COMM_TEXT_CHARS = 138;

enum : uint32_t {
  COMM_MSG_CHAT = 0x62,      // client: agent id (32), text 138
  COMM_MSG_FORWARD = 0x105,  // server: slot (32)
};

// Notice 0x1000007E: a line to print.
constexpr uint32_t COMM_NOTICE_PRINT = 0x1000007E;
struct CommNoticePrint {
  uint32_t channel;
  const wchar* coded;
};

// Keeps a copy of the whole text in the ring and sends it cut to 137
// characters, with the target agent id (0 none).
void CommCliSendChat(const wchar* text, uint32_t targetAgent);
// Prints a coded text as a chat line on a channel: player-name parameters
// (kinds 13..15) become the players' coded names, then notice 0x1000007E. An
// invalid coded text is logged and dropped.
void CommCliPrintMessage(uint32_t channel, const wchar* coded);
// Sends the ring's copy of a slot to the authentication server (nothing for a
// slot of 16 or more or an empty one).
void CommCliForwardLine(uint32_t slot);
// Frees every copy and starts again at slot 0.
void CommCliResetSentLines();
// Frees every copy; the write position stays.
void CommCliFreeLines();
// The string id of a chat result code; 0 for none.
uint32_t CommCliGetResultText(uint32_t code);
inline uint32_t CommCliGetErrorTextId(uint32_t code) { return CommCliGetResultText(code); }
// Registers the comm channel's rows on channel 0 (a static set-up).
void CommCliRegisterChannel();
