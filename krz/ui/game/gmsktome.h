// The skill tome dialog "SkillTome" (a floating window of the game view),
// opened when the player uses a skill tome: it lists the skills of the tome's
// profession, elite or not as the tome is, that the account has unlocked
// (owned ones shown but not learnable), and learns the chosen one through the
// item client (item message 107 {tome, skill}). It closes when the controlled
// character no longer has the tome's profession or when the tome is gone.
//
// A tome whose profession is outside the professions (an 8-bit server field)
// is logged once and not shown: the game view does not open it, and a dialog
// made with one anyway hides and closes on its first timer.
//
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The create record (the item client's notice 0x10000101), copied while the
// dialog is made.
struct GmSkTomeCreate {
  uint32_t item;        // the tome, not 0
  uint32_t profession;  // below CONST_CHAR_PROFESSIONS
  uint32_t elite;       // non-zero: an elite tome
};

enum : int32_t {
  GM_SKTOME_CHILD_LEARN = 0,
  GM_SKTOME_CHILD_CANCEL = 1,
  GM_SKTOME_CHILD_LIST = 2,
  GM_SKTOME_CHILD_TEXT = 3,
};

enum : uint32_t {
  GM_SKTOME_TEXT_LEARN = 58763,
  GM_SKTOME_TEXT_CANCEL = 24,
  GM_SKTOME_TEXT_CAPTION_ELITE = 58898,
  GM_SKTOME_TEXT_CAPTION = 58899,
  GM_SKTOME_TEXT_BODY = 58764,
};

// Whether a tome record may be shown (logs the refusal once when not).
bool GmSkTomeIsValid(const GmSkTomeCreate& tome);
