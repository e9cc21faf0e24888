// The status bars' and target window's art for the game view's pixel tests.
#include "krz/ui/game/gmagentstatus_pixel_testutil.h"

#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmagentselection.h"
#include "krz/ui/game/gmagentstatusdot.h"
#include "krz/ui/ui_pixel_testutil.h"

// Builds one uniformly grey DDS image per art id, for the progress bars, tip borders, status dots
// and clear button, and returns the id and bytes pairs in the order added; a new id needs its own
// add call with its dimensions.
std::vector<std::pair<uint32_t, std::string>> GmAgentStatusHudTestArt() {
  const auto grey = [](uint32_t, uint32_t) { return 0xFF808080u; };
  std::vector<std::pair<uint32_t, std::string>> art;
  const auto add = [&](uint32_t fileId, ImgDims dims) { art.push_back({fileId, UiPixelDds(dims, grey)}); };
  for (uint32_t fileId : UI_CTL_PROGRESS_ART_STAT) add(fileId, {16, 16});
  // The casts give the braced list a single element type; without one the loop could not deduce
  // its initializer list from constants of differing types.
  for (uint32_t fileId : {uint32_t(UI_CTL_PROGRESS_ART_TEAM), uint32_t(UI_CTL_PROGRESS_ART_STAT_BORDER),
                          uint32_t(UI_CTL_PROGRESS_ART_STATE_A), uint32_t(UI_CTL_PROGRESS_ART_STATE_B),
                          uint32_t(UI_CTL_PROGRESS_ART_STATE_AB)})
    add(fileId, {16, 16});
  add(UI_CTL_PROGRESS_ART_STAT_BORDER_WIDE, {32, 32});
  add(UI_CTL_PROGRESS_ART_RATE_ARROWS, {32, 16});
  for (uint32_t fileId : {uint32_t(UI_CTL_TIP_ART_BORDER), uint32_t(UI_CTL_TIP_ART_BORDER_TINTED)})
    add(fileId, {32, 32});
  for (uint32_t fileId : {GM_AGENT_STATUS_DOT_ART, GM_AGENT_STATUS_COMBO_ART}) add(fileId, {32, 32});
  add(AGENT_SELECTION_CLEAR_ART, {64, 16});
  return art;
}
