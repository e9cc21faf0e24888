// The effect windows: for one agent, an icon per skill effect on it, an icon
// per buff it keeps up on others (upkeep mode), and the mission, counter and
// morale icons. Each icon times itself, has its own tip and click actions and
// flies in with the effect floater. "Effects" (game view child 75) and
// "SkillUpkeep" (child 103) show the controlled character; the commanders put
// the same window in their panels. Message 70 names the agent.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Window styles.
enum : uint32_t {
  GM_EFFECT_STYLE_HUD = 0x1000,      // the player sets the size: the size query keeps it
  GM_EFFECT_STYLE_UPKEEP = 0x2000,   // the buffs the agent keeps up
  GM_EFFECT_STYLE_COMPACT = 0x4000,  // compact icons
};
// Window messages.
enum : uint32_t {
  GM_EFFECT_MSG_SET_AGENT = 70,      // value: agent id
  GM_EFFECT_MSG_SET_ICON_SIZE = 71,  // const float*
};
// Child codes.
enum : int32_t {
  CTL_EFFECT_MISSION = 1,
  CTL_EFFECT_COUNTER = 2,
  CTL_EFFECT_MORALE = 3,
  CTL_EFFECT_SKILL_FIRST = 4,
  CTL_EFFECT_SKILL_TERM = 0x1000004,
  CTL_EFFECT_UPKEEP_FIRST = 0x1000004,
  CTL_EFFECT_UPKEEP_TERM = 0x2000004,
};
constexpr uint32_t GM_EFFECT_SKILL_MISSION = 1912;
// The sort group of an icon not yet activated (the icon frame's user value).
constexpr uint32_t GM_EFFECT_GROUP_NONE = 14;
constexpr float GM_EFFECT_DEFAULT_ICON_SIZE = 32;

// Icon children: the image, the arrival floater, and the mission icon's bar
// and the special icons' text.
enum : int32_t {
  GM_EFFECT_ICON_CHILD_BAR = 2,
  GM_EFFECT_ICON_CHILD_TEXT = 3,
};
// Skill icons show their skill image in child 0 and fly in with child 1; the
// others the reverse.
inline int32_t GmEffectIconImageCode(int32_t iconCode) {
  return iconCode >= CTL_EFFECT_SKILL_FIRST && iconCode < CTL_EFFECT_SKILL_TERM ? 0 : 1;
}

// Content files of the special icons.
constexpr uint32_t GM_EFFECT_ART_MISSION = 293028;  // 128 x 64: two 56 x 56 images
constexpr uint32_t GM_EFFECT_ART_COUNTER = 193167;  // our reading: 64 x 64, one image
constexpr uint32_t GM_EFFECT_ART_MORALE_UP = 32745;    // our reading: 64 x 64, one image
constexpr uint32_t GM_EFFECT_ART_MORALE_DOWN = 32746;  // our reading: 64 x 64, one image
constexpr uint32_t GM_EFFECT_BAR_COLOR_DONE = 0xFFCCAA00;
constexpr uint32_t GM_EFFECT_BAR_COLOR = 0xFFCC0000;

uintptr_t GmEffectWindowProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The current map's mission state.
struct GmEffectMissionStatus {
  bool canComplete;
  bool complete;
  bool usesMedals;
};
GmEffectMissionStatus GmEffectGetMissionStatus();

// The sort group of a skill type (GM_EFFECT_GROUP_NONE outside 1..29).
uint32_t GmEffectSortGroupOfSkillType(uint32_t type);
// The tip placement words of the quadrant flags.
void GmEffectTipPlacement(uint32_t quadrant, uint32_t* ownerFlags, uint32_t* tipFlags);
// The blink interval once the blink time has reached b of duration d, and
// the warning span of a duration.
float GmEffectBlinkStep(float duration, float blinkTime);
float GmEffectWarningSpan(float duration);

// Tests: whether the special icons' class-wide image lists exist, and a skill
// effect icon's timer.
bool GmEffectImageListsExistForTest();
struct GmEffectTimerForTest {
  float maxDuration, elapsed, duration, nextBlink, opacity;
  uint32_t shownRank;
  bool ticking;
};
bool GmEffectGetTimerForTest(FrameId icon, GmEffectTimerForTest* out);
// The image a special icon shows: the mission icon's index, the morale
// icon's 1 for the low art.
uint32_t GmEffectIconImageForTest(FrameId icon);
