// The web link: a text button that opens a page about a game object (a
// quest, a guild, a map, a skill, a profession) on the wiki, or a fixed page,
// through the UI's launch, and shows the address in its tool tip.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"


enum : uint32_t {
  UI_CTL_WEBLINK_URL = 0,
  UI_CTL_WEBLINK_QUEST = 1,
  UI_CTL_WEBLINK_GUILD = 2,
  UI_CTL_WEBLINK_MAP = 3,
  UI_CTL_WEBLINK_SKILL = 4,
  UI_CTL_WEBLINK_PROFESSION = 5,
  UI_CTL_WEBLINK_TYPES = 6,  // none
};

// The bounds of the link values.
constexpr uint32_t UI_CTL_WEBLINK_CHALLENGES = 1440;
constexpr uint32_t UI_CTL_WEBLINK_MISSIONS = 877;
constexpr uint32_t UI_CTL_WEBLINK_MISSION_MAPS = 2;
constexpr uint32_t UI_CTL_WEBLINK_SKILLS = 3433;
constexpr uint32_t UI_CTL_WEBLINK_PROFESSIONS = 11;

// The map record's location kind of an explorable area.
constexpr uint32_t UI_CTL_WEBLINK_KIND_EXPLORABLE = 2;

// The text button's caption at creation, the URL id of the first link.
constexpr uint32_t UI_CTL_WEBLINK_CAPTION = 3;
constexpr uint32_t UI_CTL_WEBLINK_FIRST_URL = 4;
// The tool tip's coded string (the address as literal parameter 7) and flags.
constexpr uint32_t UI_CTL_WEBLINK_TIP_STRING = 8;
constexpr uint32_t UI_CTL_WEBLINK_TIP_STYLES = 0x2000;
// Addresses and page texts are built into this many bytes.
constexpr unsigned UI_CTL_WEBLINK_URL_CHARS = 256;

enum : int32_t { UI_CTL_WEBLINK_CHILD_BUTTON = 0 };
// Notification to the parent: the caption was decoded (value: its key).
constexpr uint32_t UI_CTL_WEBLINK_NOTIFY_DECODED = 7;

struct UiCtlWebLinkMap {  // 73
  uint32_t missionId;
  uint32_t missionMap;  // 0 outpost, 1 mission or explorable area
};

enum : uint32_t {
  UI_CTL_WEBLINK_MSG_SET_URL = 70,         // const uint32_t* URL id, 1..51
  UI_CTL_WEBLINK_MSG_SET_QUEST = 71,       // const uint32_t* challenge id
  UI_CTL_WEBLINK_MSG_SET_GUILD = 72,       // const wchar* guild name (copied), not empty
  UI_CTL_WEBLINK_MSG_SET_MAP = 73,         // const UiCtlWebLinkMap*
  UI_CTL_WEBLINK_MSG_SET_SKILL = 74,       // const uint32_t* skill id
  UI_CTL_WEBLINK_MSG_SET_PROFESSION = 75,  // const uint32_t* profession id
  UI_CTL_WEBLINK_MSG_GET_CAPTION = 76,     // TArray<wchar>* (the decoded caption, or "")
  UI_CTL_WEBLINK_MSG_HAS_PAGE = 77,        // uint32_t* written with 1
  UI_CTL_WEBLINK_MSG_SET_CAPTION = 78,     // const wchar* coded caption
};

uintptr_t UiCtlWebLinkProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The tool tip's text of an address: without its leading "http://" or
// "https://" (any case), and only the host of a wiki address.
void UiCtlWebLinkTipText(const char* address, char* out, unsigned chars);
