// The login frame (form "ActFrLogin"): child 0 of the pregame frame and the
// first screen the player sees. It owns the login dialog (child 11) and the
// follow-up dialogs of a login, the message-of-the-day panel (child 4), the
// options button, the hide-interface toggle, the bottom bar, the logo and,
// for territory 1, the age-rating notice. Its create parameter is handed
// unchanged to the login dialog. A completed login is reported to the parent
// with a copy of the login result. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Notifications to the pregame frame.
enum : uint32_t {
  // Parameter: const GcResultPortal* const* (the frame's copy of the result).
  ACT_FR_LOGIN_NOTIFY_DONE = 6,
  // Parameter: const int32_t* (the server territory, or the locale's while
  // the server's is unknown).
  ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT = 7,
  ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT = 8,  // no parameter
};

// Children by child code.
enum : int32_t {
  ACT_FR_LOGIN_CHILD_BOTTOM_BAR = 0,     // "BottomBar"
  ACT_FR_LOGIN_CHILD_HIDE_UI = 1,        // "HideUi"
  ACT_FR_LOGIN_CHILD_RATING = 2,         // "RatingKorea": the rating symbols (user data 1)
  ACT_FR_LOGIN_CHILD_RATING_REASON = 3,  // "RatingKoreaReason"
  ACT_FR_LOGIN_CHILD_MOTD = 4,           // "Motd"
  ACT_FR_LOGIN_CHILD_OPTIONS = 5,        // "OptionsBtn"
  ACT_FR_LOGIN_CHILD_INFO = 6,           // information dialog after a validation mail was sent
  ACT_FR_LOGIN_CHILD_MATRIX_ERROR = 7,   // error box after a refused matrix-card answer
  ACT_FR_LOGIN_CHILD_CHANGED_INFO = 8,   // information dialog after a changed e-mail address
  ACT_FR_LOGIN_CHILD_RATING_TEXT = 9,    // "RatingKoreaTxt"
  ACT_FR_LOGIN_CHILD_DIALOG_FIRST = 10,  // the dialog of index i has child code 10 + i
  ACT_FR_LOGIN_CHILD_EULA = 10,          // dialog 0, the user agreement
  ACT_FR_LOGIN_CHILD_LOGIN = 11,         // dialog 1, the login dialog
  ACT_FR_LOGIN_CHILD_MATRIX = 12,        // dialog 2, the matrix card
  ACT_FR_LOGIN_CHILD_CHANGE_EMAIL = 13,  // dialog 3
  ACT_FR_LOGIN_CHILD_VALIDATION = 14,    // dialog 4
  ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT = 15,  // dialog 5
  ACT_FR_LOGIN_CHILD_PORTAL_CODE = 16,     // dialog 6, the portal's second factor
};

// The dialog table: DIALOGS rows {procedure, frame name, class parameter,
// title text (a title is set only below ACT_FR_LOGIN_NO_TITLE)}.
constexpr unsigned ACT_FR_LOGIN_DIALOGS = 7;
constexpr unsigned ACT_FR_LOGIN_DIALOG_EULA = 0;
constexpr unsigned ACT_FR_LOGIN_DIALOG_LOGIN = 1;
constexpr unsigned ACT_FR_LOGIN_DIALOG_MATRIX = 2;
constexpr unsigned ACT_FR_LOGIN_DIALOG_CHANGE_EMAIL = 3;
constexpr unsigned ACT_FR_LOGIN_DIALOG_VALIDATION = 4;
constexpr unsigned ACT_FR_LOGIN_DIALOG_CHOOSE_ACCOUNT = 5;
constexpr unsigned ACT_FR_LOGIN_DIALOG_PORTAL_CODE = 6;
// The matrix-card answer sent: at most this many characters.
constexpr unsigned ACT_FR_LOGIN_MATRIX_ANSWER_CHARS = 10;
// The request kind the account choice and the portal code cancel (the login's).
constexpr uint32_t ACT_FR_LOGIN_CANCEL_KIND = 1;
constexpr uint32_t ACT_FR_LOGIN_NO_TITLE = 100298;
struct ActFrLoginDialogRow {
  FrameProc proc;  // null: the row is not built yet
  const wchar* name;
  uint32_t classParam;
  uint32_t titleText;
};
extern const ActFrLoginDialogRow g_actFrLoginDialogs[ACT_FR_LOGIN_DIALOGS];

// Texts, art and preferences.
constexpr uint32_t ACT_FR_LOGIN_TEXT_OPTIONS = 1345;
constexpr uint32_t ACT_FR_LOGIN_TEXT_RATING = 73187;
constexpr uint32_t ACT_FR_LOGIN_TEXT_EMAIL_CHANGED = 315;  // the old, then the new address
constexpr uint32_t ACT_FR_LOGIN_TEXT_MAIL_SENT = 338;      // the account name
constexpr uint32_t ACT_FR_LOGIN_ART_RATING = 106033;  // 256 x 128
constexpr uint32_t ACT_FR_LOGIN_ART_RATING_BORDER = 296233;
constexpr unsigned ACT_FR_LOGIN_PREF_HIDE_UI = 20;  // flag preference
// The global message that opens the options window.
constexpr uint32_t ACT_FR_LOGIN_MSG_OPTIONS = 0x1000016D;

// The logo drawn at the top: {art file, art width, art height, vertical
// offset}, chosen by the text language and the system language (language 6
// first on either, then 7).
struct ActFrLoginLogo {
  uint32_t fileId;
  uint32_t width, height;
  int32_t offset;
};
ActFrLoginLogo ActFrLoginChooseLogo(uint32_t textLanguage, uint32_t userLanguage);

uintptr_t ActFrLoginProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Creates dialog `dialog` of the table as child 10 + dialog with the dialog
// frame class, sets its title and re-applies the form; returns the dialog.
// A dialog index out of the table or an existing child is fatal.
FrameId ActFrLoginShowDialog(FrameId frame, unsigned dialog, uint32_t styles,
                             uintptr_t createParam);

// Gives the login dialog the password of the automatic login (frame message
// 70). The text is a secret: the copy made for the call is wiped, and it is
// never logged.
void ActFrLoginSendPassword(FrameId frame, const wchar* password);

// The frame around the rating reasons: insets {9, 10, 9, 3} and a border art
// over the frame's rect grown by {3, 5, 3, 12}.
uintptr_t ActFrLoginRatingBorderProc(const FrameMsgHeader* hdr, void* param, void* reply);
