// The offer of concise skill descriptions after a login (child 7 of the "Game"
// frame): one example skill described both ways, each with a button that
// chooses that style. The choice is stored (flag preference 50) and the offer
// is not repeated (flag preference 37 cleared).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : int32_t {
  ACT_CONCISE_OFFER_CHILD_CONCISE = 0,  // button: choose concise texts
  ACT_CONCISE_OFFER_CHILD_FULL = 1,     // button: choose full texts
  ACT_CONCISE_OFFER_CHILD_INTRO = 2,
  ACT_CONCISE_OFFER_CHILD_CONCISE_TEXT = 3,
  ACT_CONCISE_OFFER_CHILD_FULL_TEXT = 4,
};
// Notifications to the parent.
constexpr uint32_t ACT_CONCISE_OFFER_NOTIFY_CONCISE = 6;
constexpr uint32_t ACT_CONCISE_OFFER_NOTIFY_FULL = 7;
// Preferences: the concise texts flag and the pending offer flag.
constexpr unsigned ACT_CONCISE_OFFER_PREF_CONCISE = 50;
constexpr unsigned ACT_CONCISE_OFFER_PREF_PENDING = 37;
// The example skill.
constexpr uint32_t ACT_CONCISE_OFFER_SKILL = 345;

uintptr_t ActDlgConciseSkillTextOfferProc(const FrameMsgHeader* hdr, void* param, void* reply);
