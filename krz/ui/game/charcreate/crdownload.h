// The creation doll's download indicator (frame "Download", child of the
// "Doll" pane, CrDownloadFrameProc): a text and one small icon per equipment
// piece whose files are still downloading. Icons slide into a row after the
// text; the text fades in with the first piece and out after the last.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Messages (param: the equipment slot as uintptr_t).
constexpr uint32_t CR_DOWNLOAD_MSG_WAITING = 70;
constexpr uint32_t CR_DOWNLOAD_MSG_READY = 71;
// Children: the text, then the icon of equipment slot e as e + 1.
constexpr int32_t CR_DOWNLOAD_CHILD_TEXT = 0;
constexpr uint32_t CR_DOWNLOAD_TEXT = 684;
// The icon art (one file of eight 18-unit icons; a content value).
constexpr uint32_t CR_DOWNLOAD_ART_ICONS = 175160;
constexpr float CR_DOWNLOAD_ICON_SIZE = 24, CR_DOWNLOAD_FADE_SECONDS = 0.5f;
constexpr unsigned CR_DOWNLOAD_NO_ICON = 8;

// The icon of an equipment slot 0..8: none (8) for 0 and 1 and beyond.
unsigned CrDownloadIconOfSlot(uint32_t equipSlot);
// The target x of the entry at position i of the list after a text of width w.
float CrDownloadTargetX(float textWidth, unsigned position);

uintptr_t CrDownloadFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
