// The message-of-the-day panel beside the login dialog (child 4 "Motd" of the
// login frame): the announcements of archive file 10 that match the player's
// territory and language, the dated event announcements running now and the
// entries of the two weekly rotations, each a collapsible entry with a header
// and a body. The panel stays invisible (opacity 0) while it has nothing to
// show.
//
// File 10 is written by the authentication server: its texts reach the
// screen only as literal text (never as coded strings of the file), and a
// link in a body opens only through UiLaunchUrlWide (the root frame asks the
// player, and only http and https open). Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// The archive file, the art and the sound.
constexpr uint32_t ACT_MOTD_FILE = 10;
constexpr uint32_t ACT_MOTD_ART_BORDER = 192406;  // 128 x 128, a border in thirds
constexpr uint32_t ACT_MOTD_SOUND_TOGGLE = 175330;
constexpr uint32_t ACT_MOTD_TEXT_ANNOUNCE = 33250;
// A text id meaning "use the literal".
constexpr uint32_t ACT_MOTD_TEXT_NONE = 100298;
// Tokens and link targets longer than this (in UTF-16 characters) are refused.
constexpr unsigned ACT_MOTD_TOKEN_MAX = 256;
constexpr unsigned ACT_MOTD_LINK_MAX = 256;

// Children of the panel and of an entry.
enum : int32_t {
  ACT_MOTD_CHILD_ANNOUNCE = 0,  // "Announce": text 33250, text style 8
  ACT_MOTD_CHILD_LIST = 1,      // "List": scroll view whose page is a frame list of entries
};
enum : int32_t {
  ACT_MOTD_ENTRY_CHILD_EXPAND = 0,  // expand button
  ACT_MOTD_ENTRY_CHILD_HEADER = 1,  // multi-line text
  ACT_MOTD_ENTRY_CHILD_BODY = 2,    // multi-line text, shown only while expanded
};

// An entry's create parameter: a text id other than ACT_MOTD_TEXT_NONE wins
// over its literal.
struct ActMotdEntryParam {
  const wchar* headerLiteral;
  const wchar* bodyLiteral;
  uint32_t headerId;
  uint32_t bodyId;
  uint32_t expanded;
};

uintptr_t ActMotdProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t ActMotdEntryProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The player's mask: the territory bit (0x10000 << territory, none outside
// 0..6; -1 counts as 0) and the language bit (1 << language, none from 16 on,
// where it would land on a territory bit).
uint32_t ActMotdGetMask(int32_t serverTerritory, uint32_t language);

// The flag tokens of a key's text (split on spaces and tabs, each matched as
// a prefix by LangGetFlagTokens): true with their bits, or false with the
// first unknown token (a token over ACT_MOTD_TOKEN_MAX characters is unknown)
// copied into unknown (ACT_MOTD_TOKEN_MAX + 1 characters, cut there).
bool ActMotdParseTokens(const wchar* text, uint32_t* bits, wchar* unknown);

// The dated announcements running at the UTC file time (start and end
// exclusive), in table order: up to count {header, body} text-id pairs into
// out; returns how many run.
unsigned ActMotdGetDated(uint64_t fileTime, uint32_t (*out)[2], unsigned count);

// The entries of the weekly rotation values at a minute count since
// 2001-01-01 (ConstGetWeeklyRotationAAt/BAt): {header, body} or false when
// the value has no entry.
bool ActMotdGetRotationEntryA(uint32_t value, uint32_t out[2]);
bool ActMotdGetRotationEntryB(uint32_t value, uint32_t out[2]);

// Tests: the UTC clock the panel reads (a file time); null restores the
// program's clock (TimeGetFileTime).
using ActMotdClock = uint64_t (*)();
void ActMotdSetClockForTest(ActMotdClock clock);
