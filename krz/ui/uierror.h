// The error dialogs: error codes of the servers and the connection API turned
// into coded texts, and the small dialogs that show them with the code as
// three digits, open help pages by link number and tell their parent when
// they close.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

struct GcResultPortal;

// Style bits of the error dialog frame (UiErrorDlgProc).
enum : uint32_t {
  UI_ERROR_STYLE_DLG = 0xA0,           // popup filling its parent
  UI_ERROR_STYLE_FRAME = 0x80,         // the re-authentication and code frames
  UI_ERROR_STYLE_NO_ICON = 0x1000,     // the inner dialog without its icon
  UI_ERROR_STYLE_CHECK = 0x2000,       // the inner dialog wide
  UI_ERROR_STYLE_CODE_227 = 0x20A0,    // code 227's dialog
};

// The request kinds of the connection API that name their result records.
enum : uint32_t {
  UI_ERROR_KIND_13 = 13,       // no record (answered by the code alone)
  UI_ERROR_KIND_PORTAL = 14,   // GcResultPortal
  UI_ERROR_KIND_EMAIL = 16,    // GcResultChangeEmail
  UI_ERROR_KIND_ACCOUNT = 18,  // GcResultAccount
  UI_ERROR_KIND_22 = 22,       // no record (answered by the code alone)
  UI_ERROR_KIND_CONNECT_ENDED = 29,  // MissionNoticeConnectEnded (the map connection's end)
  UI_ERROR_KIND_CONNECT_GAME = 30,   // GcResultConnectGame
  UI_ERROR_KIND_PLAY = 35,           // GcResultPlayCharacter
  UI_ERROR_KIND_RENAME = 37,         // GcResultRename
  UI_ERROR_KIND_STORE_55 = 55,       // store records: {result, sub-code, ...}
  UI_ERROR_KIND_STORE_59 = 59,
  UI_ERROR_KIND_STORE_60 = 60,
  UI_ERROR_KIND_RENAME_2 = 203,      // GcResultRename
};

// Notifications of the dialogs to their parent.
enum : uint32_t {
  UI_ERROR_NOTIFY_CLOSED = 6,  // error dialog closed; retry frame: the other button
  UI_ERROR_NOTIFY_RETRY = 7,   // retry frame: OK; re-authentication frame: cancelled
};

// Creates an error dialog frame showing the coded text (copied), with style
// 0xA0, plus 0x1000 with noIcon, plus 0x2000 with check.
FrameId UiErrorDlgCreate(FrameId parent, int32_t childCode, const wchar* coded, bool noIcon,
                         bool check);
// The text of a result record of the request kind, in the dialog its error
// code asks for. The record is the connection API's whole record of its kind
// (UiErrorRecordBytes).
FrameId UiErrorBoxCreate(FrameId parent, int32_t childCode, uint32_t kind, const void* record);
// Code 14: the re-authentication frame; 104: the retry frame with the text;
// otherwise text 1240 {text, code as three digits} in an error dialog.
FrameId UiErrorFrameCreate(FrameId parent, int32_t childCode, const wchar* coded, uint32_t code);
// The text UiErrorFrameCreate shows for a coded text and its code (scratch):
// code 14 none (null: the re-authentication frame has its own), 104 the text
// as it is, otherwise text 1240 {text, code as three digits}.
const wchar* UiErrorFrameText(const wchar* coded, uint32_t code);
// The code's text (codes 25, 29 and 31 with the name, may be null), then text
// 1240 with the code, in a frame of style 0x80 (the retry frame for code 104).
FrameId UiErrorFrameCreateForCode(FrameId parent, int32_t childCode, uint32_t code,
                                  const wchar* name);
FrameId UiErrorCodeDlgCreate(FrameId parent, int32_t childCode, uint32_t code);
FrameId UiErrorAuthCreate(FrameId parent, int32_t childCode);

// The coded text of an error code (scratch). The address is not used by any
// code: *addressUsed (optional) is cleared.
const wchar* UiErrorGetText(uint32_t code, const void* address = nullptr,
                            bool* addressUsed = nullptr);
// The coded text of a result record of a request kind (scratch); *errorCode
// gets the code to show (the record's code, or code x 10000 + sub-code for
// the store's codes 175 and 179).
const wchar* UiErrorGetKindText(uint32_t kind, const void* record, uint32_t* errorCode);
// The size of the record UiErrorGetKindText reads for a kind (4: the code only).
size_t UiErrorRecordBytes(uint32_t kind);
// Appends the address(es) of an error (24 bytes each, all zero: none) to a
// coded text: text 1241 {text, address} or 38864 {text, first, second}.
const wchar* UiErrorAppendAddress(uint32_t code, const uint8_t* address, const wchar* coded);

// Kind 14's suspension: the duration in minutes and its type, the two values
// of the portal's completion message that the record keeps.
uint32_t UiErrorSuspensionMinutes(const GcResultPortal& record);
uint32_t UiErrorSuspensionType(const GcResultPortal& record);
// The suspension text of a duration in minutes and a type (scratch).
const wchar* UiErrorSuspensionText(uint32_t minutes, uint32_t type);

// The help pages of the links 1..9 (URL ids), 0 for another link.
uint32_t UiErrorHelpUrl(uintptr_t link);

uintptr_t UiErrorDlgProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiErrorAuthProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiErrorRetryProc(const FrameMsgHeader* hdr, void* param, void* reply);
