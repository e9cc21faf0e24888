// The portal second-factor dialog (no frame name): dialog 6 of the login frame
// (child code 16). It asks for the code the portal login requests (posted
// result 205) and sends it with the remember-this-computer flag. The code is a
// secret: every copy is wiped once the request holds its own, and it is never
// logged. An engine control instance with a layout. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : int32_t {
  ACT_DLG_PORTAL_CODE_CHILD_PROMPT = 0,    // text 99707 (prompt kind 4) or 88922
  ACT_DLG_PORTAL_CODE_CHILD_LINK = 1,      // text 100278 with the portal's web address
  ACT_DLG_PORTAL_CODE_CHILD_LABEL = 2,     // text 100276
  ACT_DLG_PORTAL_CODE_CHILD_EDIT = 3,      // the code, at most 8 characters
  ACT_DLG_PORTAL_CODE_CHILD_REMEMBER = 4,  // check button, text 100277, ticked at creation
  ACT_DLG_PORTAL_CODE_CHILD_SEND = 5,      // text 173
  ACT_DLG_PORTAL_CODE_CHILD_CANCEL = 6,    // text 24
};

// Notification to the owner: 6 in every case (answered or cancelled); the
// owner destroys the dialog and cancels pending requests of kind 1.
constexpr uint32_t ACT_DLG_PORTAL_CODE_NOTIFY_DONE = 6;

constexpr uint32_t ACT_DLG_PORTAL_CODE_PROMPT_KIND_4 = 4;
constexpr unsigned ACT_DLG_PORTAL_CODE_EDIT_CHARS = 8;
constexpr unsigned ACT_DLG_PORTAL_CODE_READ_CHARS = 16;
constexpr float ACT_DLG_PORTAL_CODE_WIDTH = 400.0f;
constexpr float ACT_DLG_PORTAL_CODE_HEIGHT = 200.0f;

// Create parameter: the prompt kind posted with result 205 (a value).
uintptr_t ActDlgPortalCodeProc(const FrameMsgHeader* hdr, void* param, void* reply);
