// The chat log: the last 512 lines the chat printed, with their channel and
// time, for the chat window and chat dumps; which channels the player hides;
// the chat dump file; and the chat events the authentication layer posts to
// the interactive event context (event 35): whispers from other players and
// the server's chat notices. Whispers are filtered, optionally limited to
// party members and friends, held until the chat is ready and printed in the
// whisper channel. One log per process, on the interactive thread.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/types.h"

constexpr unsigned CHAT_LOG_LINES = 512;
// Channel 7 is never stored; 15 ends an enumeration.
constexpr uint32_t CHAT_CHANNEL_UNSTORED = 7;
constexpr uint32_t CHAT_CHANNEL_NONE = 15;
constexpr uint32_t CHAT_CHANNEL_SYSTEM = 10;
constexpr uint32_t CHAT_CHANNEL_NOTICE = 13;
constexpr uint32_t CHAT_CHANNEL_WHISPER = 14;
// The preference of channels without a hiding flag.
constexpr unsigned CHAT_PREF_NONE = 93;
// Flag preference: whispers only from the party and friends.
constexpr unsigned CHAT_PREF_WHISPER_FRIENDS = 85;
// A whisperer silent this long plays the whisper sound again (ms).
constexpr uint32_t CHAT_WHISPER_FORGET_MS = 180000;
// The whisper sound (content file) and its play flags (no handle).
constexpr uint32_t CHAT_WHISPER_SOUND_FILE = 152357;
constexpr uint32_t CHAT_WHISPER_SOUND_FLAGS = 0x40;
// Names in whispers: 19 characters and the terminator.
constexpr unsigned CHAT_NAME_CHARS = 20;

// Posted codes (event 35) of the chat events.
enum : uint32_t {
  CHAT_EVENT_WHISPER = 45,  // {value, name[20], text and terminator}
  CHAT_EVENT_NOTICE = 46,   // GcNoticeMessage {code, number, name, text}
  CHAT_EVENT_47 = 47,       // {code}: string 1925 in channel 13 when non-zero
  CHAT_EVENT_KEY = 48,      // {16-byte key}
  CHAT_EVENT_49 = 49,       // {code, name[20]}
  CHAT_EVENT_50 = 50,       // {code}
};
// Notice 0x10000146 {0, 0, 1}, broadcast before chat notice code 231 prints.
constexpr uint32_t CHAT_NOTICE_146 = 0x10000146;
struct ChatNotice146 {
  uint32_t a, b, c;
};

// The chat event handler's body: a posted code and its payload (bytes as
// posted). Nothing without a log.
void ChatLogOnPosted(uint32_t code, const void* data, uint32_t bytes);

// Creates the log when none exists (empty, not ready) and follows the chat
// events.
void ChatLogCreate();
// Frees every line, pending whisper and whisperer and stops following events.
void ChatLogDestroy();
bool ChatLogExists();
// Sets ready (the log must exist) and prints the held whispers in order.
void ChatLogSetReady();
void ChatLogClearReady();
// Stores a copy of a coded text with the current file time (nothing without a
// log or for channel 7); the oldest line goes when 512 are stored.
void ChatLogAdd(const wchar* text, uint32_t channel);
// From the cursor's age position (0 the oldest), the next stored line's text,
// channel and time; the cursor moves behind it. At the end: null, channel 15,
// time 0. Without a log: null, the cursor and outputs untouched.
const wchar* ChatLogEnum(uint32_t* cursor, uint32_t* outChannel, uint64_t* outTime);
// The flag preference that hides a channel, 93 for none.
unsigned ChatLogGetChannelPref(uint32_t channel);
bool ChatLogIsChannelHidden(uint32_t channel);
// Writes the visible lines, oldest first, to a new dump file (decoded first,
// possibly later than the call).
void ChatLogDump();
// Writes a decoded dump text: "ChatDumps" under the user data folder, the
// next free number of "krz???.txt", the file "krz%03u.txt" as UTF-16
// little-endian with line feeds as CR LF, a final zero unit and no byte-order
// mark; prints string 37650 (written) or 37651 (no number free) in channel 10.
void ChatLogWriteDump(const wchar* text);

// Tests: the whisper sound's player (null: SndPlay).
using ChatSoundPlayFn = HandleRec* (*)(const wchar* path, uint32_t flags);
void ChatLogSetSoundForTest(ChatSoundPlayFn play);
