// The message dialog (DlgMsgProc, on CtlDefDlgProc): a modal popup with an
// optional icon, the message as markup text in a scrolling view, one to three
// push buttons chosen by style and an optional check button. It reports the
// button pressed or the link clicked to its parent and then closes itself,
// unless DLG_MSG_STYLE_STAY_OPEN keeps it open.
//
// Children by child code: 0 the icon (an image control), 1 the view whose page
// is the markup text, 2 to 6 the buttons (3 the check button).
#pragma once

#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frame.h"

enum : uint32_t {
  DLG_MSG_STYLE_BTN_PAIR = 0x1000,   // with 0x8000: buttons 5 and 2; with 0x10000 | 0x4000: 6, 4, 2
  DLG_MSG_STYLE_BTN_CHECK = 0x2000,  // a check button (child 3)
  DLG_MSG_STYLE_BTN_MIDDLE = 0x4000,     // with 0x10000: buttons 6 and 4
  DLG_MSG_STYLE_BTN_DEFAULT5 = 0x8000,   // button 5 is the default button
  DLG_MSG_STYLE_BTN_DEFAULT6 = 0x10000,  // with 0x4000: button 6 is the default button
  DLG_MSG_STYLE_ICON_2 = 0x20000,        // icon: image 2 of the icon list
  DLG_MSG_STYLE_ICON_1 = 0x40000,        // icon: image 1
  DLG_MSG_STYLE_ICON_0 = 0x80000,        // icon: image 0 (unless 0x20000)
  DLG_MSG_STYLE_STAY_OPEN = 0x100000,    // stays open after reporting a button or link
  DLG_MSG_STYLE_WIDE = 0x400000,         // the message column is 560 units instead of 360
  DLG_MSG_STYLE_ICON = DLG_MSG_STYLE_ICON_2 | DLG_MSG_STYLE_ICON_1 | DLG_MSG_STYLE_ICON_0,
};

enum : int32_t {
  DLG_MSG_CHILD_ICON = 0,
  DLG_MSG_CHILD_VIEW = 1,
  DLG_MSG_CHILD_BTN_CANCEL = 2,
  DLG_MSG_CHILD_BTN_CHECK = 3,
  DLG_MSG_CHILD_BTN_4 = 4,
  DLG_MSG_CHILD_BTN_5 = 5,
  DLG_MSG_CHILD_BTN_6 = 6,
};

enum : uint32_t {
  DLG_MSG_MSG_GET_SKINS = 70,       // reply DlgMsgSkins (zeroed); sent to itself after creation
  DLG_MSG_MSG_GET_CHECKED = 71,     // reply uint32_t
  DLG_MSG_MSG_SET_TEXT = 72,        // const wchar* coded message
  DLG_MSG_MSG_SET_BTN2_TEXT = 73,   // const wchar* coded caption
  DLG_MSG_MSG_SET_CHECKED = 74,     // value
  DLG_MSG_MSG_SET_CHECK_TEXT = 75,  // const wchar* coded caption
  DLG_MSG_MSG_SET_BTN4_TEXT = 76,
  DLG_MSG_MSG_SET_BTN5_TEXT = 77,
  DLG_MSG_MSG_SET_BTN6_TEXT = 78,
  DLG_MSG_MSG_SET_ICON = 79,  // const CtlImgImage*
};

// Notifications to the parent (value 0 unless said).
enum : uint32_t {
  DLG_MSG_NOTIFY_LINK = 6,  // value: the link id
  DLG_MSG_NOTIFY_BTN2 = 7,
  DLG_MSG_NOTIFY_CHECK = 8,  // value: 1 checked, 0 unchecked; the dialog stays
  DLG_MSG_NOTIFY_BTN4 = 9,
  DLG_MSG_NOTIFY_BTN5 = 10,
  DLG_MSG_NOTIFY_BTN6 = 11,
};

// Message 70's reply: skin classes a derived dialog adds on buttons 2-6 and on the view.
struct DlgMsgSkins {
  FrameProc buttonSkin;
  FrameProc viewSkin;
};

uintptr_t DlgMsgProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Notifies the parent, then destroys the dialog unless it is gone already or
// has DLG_MSG_STYLE_STAY_OPEN.
void DlgMsgNotify(FrameId dialog, uint32_t code, uintptr_t value);

// Sets the process-wide icon image list (a reference of its own). The list is
// released when the current event context shuts down (event 6) or when another
// list replaces it.
void DlgMsgSetImageList(HFrameImageList imageList);
// The list, or null (no reference is added).
HFrameImageList DlgMsgGetImageList();
// Releases the list now (and its event-6 registration).
void DlgMsgReleaseImageList();

inline bool DlgMsgGetChecked(FrameId dialog) {
  return CtlQueryWord(dialog, DLG_MSG_MSG_GET_CHECKED) != 0;
}
inline void DlgMsgSetText(FrameId dialog, const wchar* codedText) {
  CTL_ASSERT_ARG(codedText);
  CtlSendPtr(dialog, DLG_MSG_MSG_SET_TEXT, codedText);
}
inline void DlgMsgSetChecked(FrameId dialog, bool checked) {
  CtlSend(dialog, DLG_MSG_MSG_SET_CHECKED, checked ? 1 : 0);
}
// msgId: one of the caption messages 73 and 75 to 78.
inline void DlgMsgSetButtonText(FrameId dialog, uint32_t msgId, const wchar* codedCaption) {
  CTL_ASSERT_ARG(codedCaption);
  CtlSendPtr(dialog, msgId, codedCaption);
}
inline void DlgMsgSetIcon(FrameId dialog, const CtlImgImage& image) {
  CtlSendPtr(dialog, DLG_MSG_MSG_SET_ICON, &image);
}
