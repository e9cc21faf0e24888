// The unlock blurb: the small popup of the game view's "UnlockBlurb" queue
// that tells the player something new became available to the account (a
// hero, an item, a mission or a skill). It shows a picture of the thing, a
// title, the thing's name and its description, prints an announcement into
// the chat log each time it is shown, stays up for a reading time that grows
// with the description and fades away. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/ui/game/gmnoticeprocs.h"

// The unlock kinds (GmUnlockBlurbCreate::kind) and their records:
// 0 a hero (AccountNoticeFlag: {hero index, _, model file, colour}),
// 1 an item (AccountNoticePvp: {_, coded name, coded description, icon file}),
// 2 a mission (CharNoticeMapExtra: {map id, _}),
// 3 a skill (AccountNoticeSkill: {skill id, _}).
enum : uint32_t {
  GM_UNLOCK_HERO = 0,
  GM_UNLOCK_ITEM = 1,
  GM_UNLOCK_MISSION = 2,
  GM_UNLOCK_SKILL = 3,
  GM_UNLOCK_KINDS = 4,
};

// Children.
enum : int32_t {
  GM_UNLOCK_CHILD_ITEM_PICTURE = 0,   // image control (style 0x2000)
  GM_UNLOCK_CHILD_HERO_DOLL = 1,      // character doll (style 0xD000) on the panel skin
  GM_UNLOCK_CHILD_SKILL_ICON = 2,     // image-list image of the skill's icon
  GM_UNLOCK_CHILD_MAP_PICTURE = 3,    // map picture (style 0x2000)
  GM_UNLOCK_CHILD_TITLE = 4,
  GM_UNLOCK_CHILD_NAME = 5,           // user data: the unlock kind
  GM_UNLOCK_CHILD_DESCRIPTION = 6,
};

// Texts: the title and the chat announcement (the name as parameter 10) of
// each kind.
constexpr uint32_t GM_UNLOCK_TEXT_TITLE[GM_UNLOCK_KINDS] = {55785, 1154, 1155, 1156};
constexpr uint32_t GM_UNLOCK_TEXT_ANNOUNCE[GM_UNLOCK_KINDS] = {55786, 1157, 1158, 1159};
// The chat channel of the announcement (the system channel).
constexpr uint32_t GM_UNLOCK_CHANNEL = 10;
constexpr uint32_t GM_UNLOCK_NAME_COLOR = 0xFFFFEAB8;
// The shortest reading time and the fades, in seconds.
constexpr float GM_UNLOCK_MIN_SECONDS = 6;
constexpr float GM_UNLOCK_FADE_SECONDS = 1;

// Create parameter: GmUnlockBlurbCreate* (gmnoticeprocs.h, which declares
// GmUnlockBlurbProc). The queue's messages 70 (shown) and 71 (removed) and
// its notifications 10 (is it shown? with the reading time in ms) and 7 (done)
// are those of uiframequeue.h. A hero index, map id or skill id outside its
// table makes an empty blurb that tells its queue at once that it is done and
// goes away.
