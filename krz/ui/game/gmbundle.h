// The bundle button "Bundle" (game view child 11) and the server notice blurb
// that the "Blurb" queue shows. Interactive thread only.
//
// The bundle button is shown while the controlled character carries a bundle
// (an object held in the hands): it fades in when one is picked up, out when
// it is dropped, and a click asks the server to drop it (request 44). Its child
// 0 is a tip-look button.
//
// The blurb lists the notices the game server sent to the character (the
// character client's text list: {text, flags}, flag bit 0 a heading) and
// fades in and out within its queue: shown on the queue's message 70, it stays
// 21 seconds, then fades for a second (notification 7, then 8); a new notice
// shows it again (or asks the queue to, with the arrival sound when it is
// shown); the list's clearing fades it out; a click or a close ends it
// (notification 6). With no notice stored it is done when made. Its child 0 is
// the frame list of the entries (GmServerNoticeItemProc items).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmBundleFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmServerNoticeBlurbProc(const FrameMsgHeader* hdr, void* param, void* reply);
// An entry of the blurb's list. Create parameter: const CharNoticeText* {text,
// flags}. A heading has text style 8 in GM_NOTICE_HEADING_COLOR; a plain entry
// text style 7 and a bullet (child 1), shown by class message 70 (value 1).
uintptr_t GmServerNoticeItemProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The bundle button's caption and fades.
constexpr uint32_t GM_BUNDLE_TEXT_DROP = 762;
constexpr float GM_BUNDLE_FADE_SECONDS = 0.15f;

// The blurb: entry flag bit 0 marks a heading; the heading colour, the widest
// list, the seconds shown and faded, the arrival sound.
constexpr uint32_t GM_NOTICE_FLAG_HEADING = 0x1;
constexpr uint32_t GM_NOTICE_HEADING_COLOR = 0xFFFFEAB8;
constexpr float GM_NOTICE_BLURB_MAX_WIDTH = 500;
constexpr float GM_NOTICE_SHOWN_SECONDS = 21, GM_NOTICE_FADE_SECONDS = 1;
constexpr uint32_t GM_NOTICE_SOUND_ARRIVED = 144773;
// The item's class message: show (1) or hide (0) the bullet.
constexpr uint32_t GM_NOTICE_ITEM_MSG_SHOW_BULLET = 70;
