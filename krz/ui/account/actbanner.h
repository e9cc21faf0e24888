// The banner class of the account pages: a banner art painted into the top of
// the page, recoloured by the page's kind. A page adds it with
// FrameAddClass(page, ActBannerArtProc, parameter); the class flags carry the
// parameter (4 the e-mail page, 5 the address page, 8 the edit wizard's topic
// text, 9 its web page).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The two banner arts: bit 0 of the parameter chooses the second.
constexpr uint32_t ACT_BANNER_ART_FILE = 191398;
constexpr uint32_t ACT_BANNER_ART_FILE_ALT = 191400;
// The banner covers the top 380 units of the page and stops 8 short of its
// right edge, on content layer 1.
constexpr float ACT_BANNER_HEIGHT = 380;
constexpr float ACT_BANNER_RIGHT_MARGIN = 8;
constexpr uint32_t ACT_BANNER_LAYER = 1;

// The colour change a parameter asks for: a hue angle (radians) and a
// saturation scale, given to GrTextureAdjustColor as (0, 1, hue, saturation, 1).
// Parameters without an entry leave the art's colours as they are (0, 1).
struct ActBannerColor {
  float hue;
  float saturation;
};
ActBannerColor ActBannerGetColor(uint32_t parameter);
uint32_t ActBannerGetArtFile(uint32_t parameter);

// The class procedure. Each page keeps its own recoloured copy of the art
// (made on the first paint, released when the page goes), so the shared art
// other frames draw keeps its colours.
uintptr_t ActBannerArtProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The bottom bar of the login frame and the account wizards: the banner art
// along the frame on content layer 1, under everything; it takes no mouse
// input.
uintptr_t ActBottomBarProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The account wizards' title bar text, as character creation's: a product
// text with styles 0x24000 and the default text 348 until the state's title
// arrives.
constexpr uint32_t ACT_WIZARD_TITLE_STYLES = 0x24000;
constexpr uint32_t ACT_WIZARD_TITLE_DEFAULT_TEXT = 348;
uintptr_t ActWizardTitleProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The account wizards' end (the creation wizard's and the edit wizard's): the
// wizard fades out from full opacity over 0.25 s and is destroyed at the end
// of the fade.
constexpr float ACT_WIZARD_FADE_SECONDS = 0.25f;
void ActWizardFadeOut(FrameId wizard);
