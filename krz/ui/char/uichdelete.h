// The delete-character dialog: shows the character's name and enables its
// delete button only while the text typed into its edit box, normalised as
// names are, equals that name. It sends nothing to the server: it tells its
// owner 6 with the name (delete confirmed) or 7 (cancelled) and then destroys
// itself. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "engine/frame/frrect.h"

enum : int32_t {
  UI_CH_DELETE_CHILD_TEXT = 0,    // text 469 with the name
  UI_CH_DELETE_CHILD_EDIT = 1,
  UI_CH_DELETE_CHILD_DELETE = 2,  // text 448, disabled until the name is typed
  UI_CH_DELETE_CHILD_CANCEL = 3,  // text 24
};
enum : uint32_t {
  UI_CH_DELETE_NOTIFY_CONFIRMED = 6,  // value1: const wchar*, the character name
  UI_CH_DELETE_NOTIFY_CANCELLED = 7,
};
enum : uint32_t {
  UI_CH_DELETE_TEXT_PROMPT = 469,
  UI_CH_DELETE_TEXT_DELETE = 448,
  UI_CH_DELETE_TEXT_CANCEL = 24,
};

// Create parameter: the character name (const wchar*), copied.
uintptr_t UiChDeleteProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The dialog's handling of a child's notification.
void UiChDeleteOnNotify(FrameId dialog, const wchar* name, const FrameNotifyRecord* rec);
// The dialog's measure: at least 240 wide, the text and the edit box measured
// within 300.
void UiChDeleteMeasure(FrameId dialog, const FrameMsgMeasure* msg);
