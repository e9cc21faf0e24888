// The character-select frame (child 1 of the pregame frame).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Notifications to the pregame frame (FrameNotifyParent codes).
enum : uint32_t {
  UI_CH_SELECT_NOTIFY_ACCOUNT_EDIT = 6,
  UI_CH_SELECT_NOTIFY_ADD_SLOT = 7,      // value: UiChSelectSlotRecord*
  UI_CH_SELECT_NOTIFY_CREATE_SLOT = 8,   // value: slot index
  UI_CH_SELECT_NOTIFY_CLEAR_SLOTS = 9,
  UI_CH_SELECT_NOTIFY_REMOVE = 10,       // value: const wchar* name
  UI_CH_SELECT_NOTIFY_BACK = 11,
  UI_CH_SELECT_NOTIFY_STORE = 12,
  UI_CH_SELECT_NOTIFY_RENAME = 13,       // value: UiChSelectRenameRecord*
  UI_CH_SELECT_NOTIFY_PLAY = 14,
  UI_CH_SELECT_NOTIFY_SELECT = 15,       // value: const wchar* name
  UI_CH_SELECT_NOTIFY_ACCOUNT_NAME = 16,
};

// Messages the pregame frame sends it.
enum : uint32_t {
  UI_CH_SELECT_MSG_GET_SELECTED = 70,  // reply: uint32_t slot (preset to -1)
  UI_CH_SELECT_MSG_SELECTED_NAME = 72,  // param: const wchar* name or null
  UI_CH_SELECT_MSG_REFRAMED = 73,
};

class UiChModel;
// A character-list entry: its summary's byte count at byte 4, its name (20
// characters) at byte 24, its summary bytes at byte 64.
constexpr unsigned UI_CH_ENTRY_SUMMARY_COUNT = 4;
constexpr unsigned UI_CH_ENTRY_NAME = 24;
constexpr unsigned UI_CH_ENTRY_SUMMARY = 64;
constexpr unsigned UI_CH_ENTRY_SUMMARY_MAX = 64;
constexpr unsigned UI_CH_ENTRY_BYTES = UI_CH_ENTRY_SUMMARY + UI_CH_ENTRY_SUMMARY_MAX;

struct UiChSelectSlotRecord {
  const uint8_t* entry;  // UI_CH_ENTRY_BYTES bytes, or null
  UiChModel* model;      // or null
};

struct UiChSelectRenameRecord {
  wchar oldName[20];
  wchar newName[20];
};

uintptr_t UiChSelectFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
