// The skill capture dialog "DlgSkillCapture" (a floating window of the game
// view): after bosses are defeated the player picks one of the skills they
// offer. It lists the bosses by name and the offered skills (owned ones greyed
// and not capturable); the choice (request 89 {skill}) or the refusal
// (request 88, on cancel and on the close box) goes back to the server once.
// It closes when the offer ends (notice 0x10000053).
//
// The offer comes from the server: an offer without bosses is shown with an
// empty boss list, and offered skills outside the skill table are left out;
// each is logged once.
//
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The create parameter is the character client's const CharNoticeAccum52*
// {boss count, boss agent ids, offered skill count, offered skill ids}; the
// dialog copies the lists while it is made.

enum : int32_t {
  GM_SKCAPTURE_CHILD_CAPTURE = 0,
  GM_SKCAPTURE_CHILD_CANCEL = 1,
  GM_SKCAPTURE_CHILD_BOSSES = 2,
  GM_SKCAPTURE_CHILD_LIST = 3,
  GM_SKCAPTURE_CHILD_TEXT = 4,
  GM_SKCAPTURE_CHILD_STATUS = 5,
};

enum : uint32_t {
  GM_SKCAPTURE_TEXT_BODY = 861,
  GM_SKCAPTURE_TEXT_CAPTURE = 863,
  GM_SKCAPTURE_TEXT_CANCEL = 864,
  GM_SKCAPTURE_TEXT_OFFERED = 865,      // at least one offered skill not owned
  GM_SKCAPTURE_TEXT_ALL_OWNED = 866,
  GM_SKCAPTURE_TEXT_NONE_OFFERED = 867,
  GM_SKCAPTURE_TEXT_CAPTION_TWO = 868,  // {10: primary, 11: secondary profession}
  GM_SKCAPTURE_TEXT_CAPTION_ONE = 869,  // {10: primary profession}
};

// The buttons' width.
constexpr float GM_SKCAPTURE_BUTTON_WIDTH = 120;
