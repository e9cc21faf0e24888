// The chat log (the chat window's child "Log"): a scrolling list of at most
// 512 lines, each a line item holding a multi-line markup text. Lines come
// from the chat client's notices and its stored history; in passive mode only
// recent lines show and each fades out 18.5 s after it arrived, in interactive
// mode every line shows and links can be clicked.
//
// Chat lines hold text that other players wrote. Before a decoded line is laid
// out it is prepared (GmChatLogPrepareLine): the player's message after the
// line's first "<quote>" is rewritten into "<quote=N>" runs of exactly its
// own characters, with template links "[name;code]" made into links, so that
// none of it is ever read as markup. The chat filter runs only over text
// outside tags (the quoted pieces, the link names and the plain text before
// the message), so that a listed word can never break a tag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

constexpr unsigned GM_CHAT_LOG_SIZE = 512;
constexpr uint32_t GM_CHAT_CHANNELS = 15;
// Lines of this channel are never added.
constexpr uint32_t GM_CHAT_LOG_CHANNEL_SKIPPED = 7;
// A passive line expires this long after it arrived, then fades out.
constexpr float GM_CHAT_LOG_EXPIRE_SECONDS = 18.5f;
constexpr float GM_CHAT_LOG_FADE_SECONDS = 2.5f;

// Texts of the log.
enum : uint32_t {
  GM_CHAT_TEXT_EMPTY = 1,
  GM_CHAT_TEXT_LITERAL = 8,
  GM_CHAT_TEXT_SPEAKER = 1643,           // speaker (nested 1), message (nested 2)
  GM_CHAT_TEXT_SPEAKER_OBSERVER = 1644,  // the same on channel 11 while observing
  GM_CHAT_TEXT_NAME_SUFFIX = 2067,       // name (literal 1), suffix (literal 2)
  GM_CHAT_TEXT_SPEAKER_PLAYER = 36304,   // the same form on channel 1
  GM_CHAT_TEXT_NOTICE_PREFIX = 57736,    // before lines of channel 13
  GM_CHAT_TEXT_DISCLAIMER_1 = 75647,     // template type 1
  GM_CHAT_TEXT_DISCLAIMER_0 = 75648,     // template type 0
  GM_CHAT_TEXT_TIME_STAMP = 100270,      // colour (literal 1), clock (nested 1)
};
// The time stamp's colour, written as its decimal value.
constexpr uint32_t GM_CHAT_TIME_STAMP_COLOR = 0xC8FFFFFF;
// Flag preferences: time stamps on lines.
constexpr unsigned GM_CHAT_PREF_TIME_STAMPS = 86;
// The flag preferences that hide channels.
constexpr unsigned GM_CHAT_PREF_HIDE_FIRST = 4;
constexpr unsigned GM_CHAT_PREF_HIDE_LAST = 10;

// Messages of the log frame.
enum : uint32_t {
  GM_CHAT_LOG_MSG_SET_INTERACTIVE = 70,  // value: flag
};
// Messages of a line item.
enum : uint32_t {
  GM_CHAT_LINE_MSG_REFRESH = 70,       // none: decode the text again
  GM_CHAT_LINE_MSG_IS_EXPIRED = 71,    // reply uint32_t
  GM_CHAT_LINE_MSG_SET_EXPIRED = 72,   // value: flag
  GM_CHAT_LINE_MSG_SET_RECORD = 73,    // const GmChatLineRecord*
  GM_CHAT_LINE_MSG_IS_SHOWABLE = 74,   // reply uint32_t: not filtered out
};
// A line's notifications to the log (they reach it through the list and the
// view as notification 6 with a copy of the line's record).
enum : uint32_t {
  GM_CHAT_LINE_NOTIFY_DISCLAIMER = 46,  // value: template type; data: TArray<wchar>* reply
  GM_CHAT_LINE_NOTIFY_NAME = 47,        // value: const wchar* speaker text
  GM_CHAT_LINE_NOTIFY_FILTERED = 48,    // value: the line's item code
};
// The log's notification to the chat window: a speaker name was clicked.
constexpr uint32_t GM_CHAT_LOG_NOTIFY_NAME = 6;
// Broadcast when a template link is clicked.
constexpr uint32_t GM_CHAT_NOTICE_TEMPLATE_LINK = 0x100001B9;

// Notices the log follows (their records are the senders').
enum : uint32_t {
  GM_CHAT_NOTICE_TEXT = 0x1000007E,          // {channel, coded text}
  GM_CHAT_NOTICE_SPEAKER = 0x1000007F,       // {channel, coded message, coded speaker}
  GM_CHAT_NOTICE_NAME = 0x10000080,          // {channel, coded message, name, suffix}
  GM_CHAT_NOTICE_PLAYER = 0x10000081,        // {channel, coded message, player id}
  GM_CHAT_NOTICE_FILTER_LEVEL = 0x1000013D,  // none
  GM_CHAT_NOTICE_PREF = 0x1000013F,          // {preference, value}
};
struct GmChatNoticeText {
  uint32_t channel;
  const wchar* coded;
};
struct GmChatNoticeSpeaker {
  uint32_t channel;
  const wchar* coded;
  const wchar* speaker;
};
struct GmChatNoticeName {
  uint32_t channel;
  const wchar* coded;
  const wchar* name;
  const wchar* suffix;
};
struct GmChatNoticePlayer {
  uint32_t channel;
  const wchar* coded;
  uint32_t playerId;
};
struct GmChatNoticePref {
  uint32_t pref;
  uint32_t value;
};
// Notice 0x100001B9.
struct GmChatTemplateLink {
  uint32_t zero;
  uint32_t type;
  const wchar* code;
  const wchar* name;
};

// Message 73's record.
struct GmChatLineRecord {
  const wchar* coded;
  uint32_t channel;
  uint64_t fileTime;
};

// --- line preparation

struct GmChatLogLink {
  uint32_t index;  // from 2 (1 is the speaker's name)
  std::u16string code;
  std::u16string name;  // as filtered
  uint32_t type;
};
struct GmChatLogPrepareEnv {
  // The template type of a code: 0 or 1, 2 or more for none.
  uint32_t (*templateType)(const wchar* code, void* user);
  // The decoded disclaimer of a template type 0 or 1 (never null).
  const wchar* (*disclaimer)(uint32_t type, void* user);
  // The chat filter over a terminated text in place (ChatFilterApply).
  void (*filter)(wchar* text, unsigned level);
  void* user;
  unsigned filterLevel;
  uint32_t channelColor;  // the colour of the composed link names
};
// Composes the markup of a decoded line of a channel into *out and lists its
// template links. False when the line is filtered out (nothing is left).
bool GmChatLogPrepareLine(const wchar* decoded, uint32_t channel, const GmChatLogPrepareEnv& env,
                          std::u16string* out, std::vector<GmChatLogLink>* links);

// --- frame procedures

uintptr_t GmChatLogFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmChatLogLineProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The view's page class: insets 12, 0, 0, 0.
uintptr_t GmChatLogPageProc(const FrameMsgHeader* hdr, void* param, void* reply);
