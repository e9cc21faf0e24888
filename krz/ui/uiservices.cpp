// The UI's small services that need no neighbour of their own: the UI state,
// web-page launches, territory names, anchor flags and the UI size step.
#include <cmath>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "engine/frame/frame.h"
#include "krz/const/constdata.h"
#include "krz/ui/uiapi.h"
#include "net/gamelib/gmterritory.h"

namespace {

// Territories 7 and above name none.
constexpr int32_t kTerritories = 7;

// The address buffer of a launch by URL id.
constexpr unsigned kUrlBytes = 256;

// The text stays the caller's and need only last for the broadcast: UiLaunchUrl passes a stack
// buffer and UiLaunchUrlWide frees its copy straight afterwards. A receiver that wants to keep the
// address must copy it.
void BroadcastUrl(const char* url) {
  FrameBroadcast(UI_MSG_LAUNCH_URL, const_cast<char*>(url), nullptr);
}

}  // namespace

uint32_t UiGetState() {
  // This stays the answer when no frame writes a reply.
  uint32_t state = UI_STATE_NONE;
  FrameBroadcast(UI_MSG_GET_STATE, nullptr, &state);
  return state;
}

// --- web pages

void UiLaunchUrl(unsigned urlId) {
  ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
  ASSERTMSG(urlId < URL_ID_COUNT, "urlId < URL_IDS");
  char url[kUrlBytes];
  UrlGet(urlId, kUrlBytes, url);
  BroadcastUrl(url);
}

void UiLaunchUrlString(const char* url) {
  ASSERTMSG(url && url[0], "url[0]");
  BroadcastUrl(url);
}

void UiLaunchUrlWide(const wchar* url) {
  ASSERTMSG(url && url[0], "url[0]");
  const unsigned bytes = StrUtf8Bytes(url);
  char* text = static_cast<char*>(ALLOC(bytes));
  StrToUtf8(text, url, bytes);
  BroadcastUrl(text);
  MemFree(text);
}

// Finds "wiki." anywhere in the address, not just in the host name; null gives false.
bool UiUrlIsWiki(const char* url) { return url && StrStrA(url, "wiki.") != nullptr; }

// --- territories

uint32_t UiTerritoryGetNameText(int32_t territory) {
  static constexpr uint32_t kNames[] = {2576, 2580, 2578, 2581, 2579, 2577, 2577};
  // Tested before the range check, so this value need not be a valid index of kNames.
  if (territory == GAME_DISTRICT_INTERNATIONAL) return 2575;
  if (territory < 0 || territory >= kTerritories) return CONST_STRING_NONE;
  return kNames[territory];
}

// --- placement

uint32_t UiCalcAnchorFlags(const float pos[2], const float size[2], const float parentSize[2],
                           bool noCentre) {
  static constexpr uint32_t kNear[2] = {UI_ANCHOR_LEFT, UI_ANCHOR_NEAR_Y};
  static constexpr uint32_t kFar[2] = {UI_ANCHOR_RIGHT, UI_ANCHOR_FAR_Y};
  uint32_t flags = 0;
  for (int axis = 0; axis < 2; ++axis) {
    const float nearDistance = std::fabs(pos[axis]);
    const float farDistance = std::fabs(pos[axis] + size[axis] - parentSize[axis]);
    if (!noCentre) {
      const float centre = std::fabs(pos[axis] + size[axis] / 2 - parentSize[axis] / 2);
      // The centre wins only when strictly nearer than both edges, and the axis then gets no flag.
      if (centre < nearDistance && centre < farDistance) continue;
    }
    // With position 700, size 200 and parent 1000 the distances are 700 near, 100 far and 300
    // centre, so the far edge is chosen. A tie goes to the near edge.
    flags |= farDistance < nearDistance ? kFar[axis] : kNear[axis];
  }
  return flags;
}

int32_t UiChooseUiSizeStep(int32_t scale, uint32_t width, uint32_t height) {
  if (scale >= 0) return scale;
  // Both dimensions must reach a step: 1600 by 1100 misses the height of 1200 and gives 1.
  if (width < 1024 || height < 768) return -1;
  if (width < 1280 || height < 1024) return 0;
  if (width < 1600 || height < 1200) return 1;
  return 2;
}
