// The developer sound dialog, a game master's tool that the game view opens
// as its child 16: sliders for the 3-D sound distance model (rolloff,
// minimum and maximum distance in percent, default distance in feet), applied
// to the listener at once, and a volume slider per sound category. It stores
// nothing in the preferences; a category slider only keeps its value in the
// dialog's module state.
//
// One dialog at a time (a second one is fatal). Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Children by child code: each distance row is label, slider, value text.
enum : int32_t {
  DLG_DEV_SOUND_ROLLOFF = 0,  // rolloff x 100, 0..1000
  DLG_DEV_SOUND_MIN = 3,      // minimum distance in percent, 0..100
  DLG_DEV_SOUND_MAX = 6,      // maximum distance in percent, 1..10000
  DLG_DEV_SOUND_DEFAULT = 9,  // default distance in feet, 0..500
  DLG_DEV_SOUND_DEF_MIN = 12, // derived: the default minimum distance
  DLG_DEV_SOUND_DEF_MAX = 13, // derived: the default maximum distance
  DLG_DEV_SOUND_CATEGORY = 14,  // category k: label 14 + 3k, slider 15 + 3k, value 16 + 3k
};
constexpr uint32_t DLG_DEV_SOUND_CATEGORIES = 23;
constexpr int32_t DLG_DEV_SOUND_CATEGORY_MIN = -4000, DLG_DEV_SOUND_CATEGORY_MAX = 0;

uintptr_t DlgDevSoundProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The category names in table order.
const char* DlgDevSoundCategoryName(uint32_t index);

// The value text of a slider (its row's first child code, or a category's
// label code) at a value, into buf (chars including the 0).
void DlgDevSoundFormatValue(int32_t rowCode, int32_t value, wchar* buf, unsigned chars);
// The derived texts of a default distance (feet) and a minimum or maximum
// distance (percent): "DefMinDist: 27.00'" or "DefMaxDist: 1080.00'".
void DlgDevSoundFormatDerived(bool maximum, uint32_t defaultDist, uint32_t percent, wchar* buf,
                              unsigned chars);

// The module state, for tests: the four distance values and category k's
// stored volume word.
struct DlgDevSoundState {
  uint32_t rolloff, minDist, maxDist, defDist;
};
DlgDevSoundState DlgDevSoundGetState();
int32_t DlgDevSoundGetCategoryVolume(uint32_t index);
