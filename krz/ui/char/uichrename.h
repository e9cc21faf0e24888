// The rename-character dialogs: the rename the server asked for
// (UiChRenameProc, authentication message 42, result 37) and the player's
// paid rename (UiChPaidRenameProc, message 55, result 203), which spends one
// of the account's renames and asks for the old name again. Both take the new
// name from a name creator and tell their owner 6 with a UiChRenameRecord on
// success or 7 when cancelled, and then destroy themselves. A result is read
// only whole (84 bytes), its names within their fields, and only when its
// names are those of the dialog's request. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Children of both dialogs.
enum : int32_t {
  UI_CH_RENAME_CHILD_CANCEL = 0,
  UI_CH_RENAME_CHILD_RENAME = 1,
  UI_CH_RENAME_CHILD_NET_CANCEL = 2,
  UI_CH_RENAME_CHILD_ERROR = 3,
  // The rename dialog.
  UI_CH_RENAME_CHILD_CREATOR = 4,
  UI_CH_RENAME_CHILD_TEXT = 5,
  // The paid rename dialog.
  UI_CH_PAID_RENAME_CHILD_OLD_NAME = 4,  // the old name typed again
  UI_CH_PAID_RENAME_CHILD_CREATOR = 5,
  UI_CH_PAID_RENAME_CHILD_INTRO = 6,     // old name and renames left
  UI_CH_PAID_RENAME_CHILD_TEXT_7 = 7,
  UI_CH_PAID_RENAME_CHILD_TEXT_8 = 8,
  UI_CH_PAID_RENAME_CHILD_LEFT_IMAGE = 9,
  UI_CH_PAID_RENAME_CHILD_LEFT_TEXT = 10,
  UI_CH_PAID_RENAME_CHILD_MATCH_IMAGE = 11,
  UI_CH_PAID_RENAME_CHILD_MATCH_TEXT = 12,
  UI_CH_PAID_RENAME_CHILD_CONFIRM = 13,
};
enum : uint32_t {
  UI_CH_RENAME_NOTIFY_DONE = 6,  // value1: const UiChRenameRecord*
  UI_CH_RENAME_NOTIFY_CANCELLED = 7,
};
// The account feature whose count is the renames bought.
constexpr uint16_t UI_CH_RENAME_FEATURE = 89;
constexpr uint32_t UI_CH_RENAME_ART = 157942;  // 4 images of 32 x 32: 1 tick, 3 cross

// Notification 6's record (the names fill their fields, terminated when shorter).
struct UiChRenameRecord {
  wchar oldName[20];
  wchar newName[20];
};

// Create parameter of both: the old name (const wchar*), copied.
uintptr_t UiChRenameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiChPaidRenameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The renames left: feature 89 less the paid renames since the login, at least 0.
uint32_t UiChRenamesLeft();
