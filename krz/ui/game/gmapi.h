// The game UI API: what the UI shell and the other windows call into the game
// UI (camera settings, display times of texts, item type and map location
// texts, skill descriptions, the preference value provider).
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmcontext.h"

// The value mapping table of a mapped value preference (by preference id):
// pairs {preference value, code}. No table (null, 0) for any other id.
// (gmapiprefs.cpp, library krz_ui_gmapi_prefs.)
void GmApiGetPrefValues(unsigned pref, const PrefValueMapping** table, unsigned* count);

// The game camera's settings from the preferences: field of view in degrees,
// rotation speed as a fraction (preference / 100).
void GmApiSetCameraFov(float degrees);
void GmApiSetCameraRotationSpeed(float speed);
// The camera's overview placement of a map point seen at a yaw (the "Game"
// frame's map snapshots).
void GmApiCameraProject(const Vec2& point, float yaw, Vec3* eye, Vec3* target);

// The display time of a coded or plain text: 1 s plus 0.075 s per character.
float GmApiGetTextSeconds(const wchar* text);

// Item flags the type text reads.
enum : uint32_t {
  GM_ITEM_FLAG_IDENTIFIED = 0x10000,
  GM_ITEM_FLAG_TYPE_B = 0x100000,
  GM_ITEM_FLAG_TYPE_OVERRIDE = 0x4000000,
};
// The text id of an item type's line (100298 for none).
uint32_t GmItemGetTypeText(uint32_t itemType, uint32_t flags);

// The display kind of a map location: the map's own kind from its client
// record, or 10 (locked) for a map the character may not see yet.
uint32_t GmMapGetLocationKind(uint32_t mapId);

// The coded description of a skill (flag: the concise or the full text).
const wchar* GmApiSkillDescription(uint32_t skill, uint32_t flag);
