// The user agreement dialog (form "ActDlgEula"): shown by the login frame when
// the agreement version of the account's home territory is newer than the one
// the account last accepted. It shows the territory's agreement text in the
// current text language, one line item per wrapped line in a scrolling list,
// and tells its owner whether the player accepted it. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

struct ConstEula;

// Children by child code.
enum : int32_t {
  ACT_DLG_EULA_CHILD_TITLE = 0,    // "TxtTitle": text 82, text style 8
  ACT_DLG_EULA_CHILD_TEXT = 1,     // "TxtEula": scroll view over a frame list of lines
  ACT_DLG_EULA_CHILD_ACCEPT = 2,   // "BtnAccept": text 83
  ACT_DLG_EULA_CHILD_DECLINE = 3,  // "BtnDecline": text 84
};

// Notifications to the owner.
enum : uint32_t {
  ACT_DLG_EULA_NOTIFY_ACCEPTED = 6,  // value: the agreement version
  ACT_DLG_EULA_NOTIFY_DECLINED = 7,  // no parameter
};

constexpr unsigned ACT_DLG_EULA_TERRITORIES = 7;
constexpr unsigned ACT_DLG_EULA_LANGUAGES = 11;  // text languages 11 and up use entry 0
constexpr uint32_t ACT_DLG_EULA_TEXT_TITLE = 82;
constexpr uint32_t ACT_DLG_EULA_TEXT_ACCEPT = 83;
constexpr uint32_t ACT_DLG_EULA_TEXT_DECLINE = 84;
// The lines are wrapped to the view's width less this.
constexpr float ACT_DLG_EULA_LINE_MARGIN = 20;

// The dialog; its create parameter is the territory (0..6, a programming
// error otherwise: the login frame checks the server's value first).
uintptr_t ActDlgEulaProc(const FrameMsgHeader* hdr, void* param, void* reply);
// One line of the text; create parameter a const FrameTextLine* whose text
// stays valid while the item lives (it points into the dialog's locked text).
uintptr_t ActDlgEulaLineProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Tests: the agreement row of a territory comes from this function instead of
// the program's table (null: the table).
using ActDlgEulaRowFunc = const ConstEula* (*)(unsigned territory);
void ActDlgEulaSetRowsForTest(ActDlgEulaRowFunc rows);
