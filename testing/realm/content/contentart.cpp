// The UI art of the pre-game screens (login, character selection and
// creation) and the HUD: one ATEX texture per art file at the size its
// drawing code cuts it from, drawn as a framed panel: a light border and a
// dark translucent inside with a tint of its own, so nine-slice frames,
// buttons and bars read as such. Placeholder looks; the real art replaces it.
#include "krz/ui/account/actbanner.h"
#include "krz/ui/account/actfrlogin.h"
#include "krz/ui/account/actmotd.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlbtnexpand.h"
#include "krz/ui/controls/uictlbullet.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictldropmenu.h"
#include "krz/ui/controls/uictleditauto.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlhint.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/controls/uictlstat.h"
#include "krz/ui/controls/uictltabs.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/char/uichrename.h"
#include "krz/ui/game/agenttext/atmonolog.h"
#include "krz/ui/game/agenttext/atname.h"
#include "krz/ui/game/agenttext/atparty.h"
#include "krz/ui/game/controls/gmctlcolorpick.h"
#include "krz/ui/game/controls/gmctlitemimage.h"
#include "krz/ui/game/gmagentdoll.h"
#include "krz/ui/game/gmgold.h"
#include "krz/ui/controls/uictlanimselection.h"
#include "krz/ui/game/charcreate/crappearancepick.h"
#include "krz/ui/game/charcreate/crbodyscale.h"
#include "krz/ui/game/charcreate/crdownload.h"
#include "krz/ui/game/charcreate/crstate.h"
#include "krz/ui/game/gmagentstatusdot.h"
#include "krz/ui/game/gmchatbtn.h"
#include "krz/ui/game/gmchatpage.h"
#include "krz/ui/game/gmstartmenu.h"
#include "krz/ui/game/gmstartmenuicon.h"
#include "krz/ui/game/gmweaponbar.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uiwizard.h"
#include "testing/realm/content/contentparts.h"

namespace {

// Art ids that only a source file of the UI names (no header to take them
// from): the root frame's dialog icons, title buttons and rating, and the
// creation's camera help.
constexpr uint32_t kRootDialogIcons = 144535, kRootTitleButtons = 192404, kRootRating = 192411;
constexpr uint32_t kCreateCameraHelp = 175120;
// The loading screen's banner (the travel between maps).
constexpr uint32_t kLoadingBanner = 205453;

// Scrambles a content id so that neighbouring ids get unrelated tints. Each step, a xor with a
// right shift or a multiplication by an odd constant, can be undone modulo 2^32, so two different
// ids never mix to the same 32-bit value; 0 stays 0. There is no seed or state, so an id keeps its
// tint from one build of the content to the next.
uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  // The product is meant to wrap at 32 bits. The multiplier has to stay odd: an even one would
  // drop the top bit and let different ids collide.
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

// Paints one texture through ContentAtex, whose callback gives the colour of the pixel at (x, y)
// as alpha, red, green, blue from the high byte down. The tint depends on the id alone, not on the
// size. The callback captures the local values by reference, so it may only run while this
// function is active.
std::vector<uint8_t> Panel(const ContentArt& art) {
  const uint32_t tint = Mix(art.id);
  // Both sides must reach 64 for the thick border: 64x64 gets 3 pixels, while 512x32 gets 1. On a
  // 16x16 texture one pixel leaves 14x14 for the inside, where three would leave only 10x10.
  const uint32_t border = art.width >= 64 && art.height >= 64 ? 3 : 1;
  return ContentAtex(art.width, art.height, [&](uint32_t x, uint32_t y) -> uint32_t {
    // The subtraction is unsigned, so a side shorter than the border would wrap round to a huge
    // number and lose its right or bottom edge. The choice of border prevents this for any side of
    // at least 1, as 3 is used only from 64 up. For a width of 64 and a border of 3, the edge
    // columns are 0 to 2 and 61 to 63.
    const bool edge = x < border || y < border || x >= art.width - border || y >= art.height - border;
    // The border is opaque and untinted, the same colour on every texture, and is decided before
    // the gradient, so shading never reaches it.
    if (edge) return 0xFFC8B48Cu;
    // A vertical gradient from the tint toward black.
    const uint32_t shade = 255 - (y * 128) / art.height;
    // Each channel takes six bits of the mixed id from a byte of its own, so the three vary
    // independently. The base keeps the inside from going fully black, and blue's higher base
    // leans the tints toward blue. As y stays below the height, shade never falls under 128: at
    // height 64, row 60 has shade 255 - 120 = 135, and the largest red, 0x6F or 111, becomes 111 *
    // 135 / 255 = 58.
    const uint32_t r = (0x30 + (tint & 0x3F)) * shade / 255;
    const uint32_t g = (0x30 + (tint >> 8 & 0x3F)) * shade / 255;
    const uint32_t b = (0x40 + (tint >> 16 & 0x3F)) * shade / 255;
    // Alpha 0xD0 is 208 of 255, so about a fifth of what lies behind shows through. No channel can
    // exceed 0x7F, so the shifted values never run into each other.
    return 0xD0000000u | r << 16 | g << 8 | b;
  });
}

}  // namespace

// The rows are in order of precedence as well as grouped by screen: where two names stand for the
// same id, ContentAddUiArt takes the size from the earlier row and ignores the later one.
const std::vector<ContentArt>& ContentUiArtTable() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference and pointers to its rows.
  static const std::vector<ContentArt> table = {
      // Shared art of the UI shell.
      {UI_ART_FILE_BANNER, 256, 64},
      {UI_ART_FILE_HIGHLIGHT, 16, 16},
      {UI_ART_FILE_SELECTED, 16, 16},
      {UI_ART_FILE_SELECTED_HIGHLIGHT, 16, 16},
      {UI_ART_FILE_LOADING_BANNER, 512, 64},
      {UI_ART_FILE_PANEL, 128, 128},
      {UI_ART_FILE_BULLET, 16, 16},
      {UI_ART_FILE_SMALL_BUTTON, 64, 32},
      {UI_ART_RULE_MARKS, 64, 64},  // also the rename dialog's marks and the IME check
      {kRootDialogIcons, 128, 64},
      {kRootTitleButtons, 128, 32},
      {kRootRating, 256, 128},
      // The product controls.
      {UI_CTL_ART_BTN_CHECK_IMAGES, 128, 32},
      {UI_CTL_ART_BTN_HOVER, 32, 32},
      {UI_CTL_ART_BTN_DEFAULT_DOWN, 32, 32},
      {UI_CTL_ART_BTN_DEFAULT_UP, 32, 32},
      {UI_CTL_ART_BTN_DISABLED, 32, 32},
      {UI_CTL_ART_BTN_DOWN, 32, 32},
      {UI_CTL_ART_BTN_UP, 32, 32},
      {UI_CTL_ART_BTN_SMALL_DISABLED, 32, 32},
      {UI_CTL_ART_BTN_SMALL_DOWN, 32, 32},
      {UI_CTL_ART_BTN_SMALL_UP, 32, 32},
      {UI_CTL_ART_BANNER_TEXT, 512, 32},
      {UI_CTL_ART_SLIDER_TRACK, 32, 16},
      {UI_CTL_ART_SLIDER_TRACK_DISABLED, 32, 16},
      {UI_CTL_ART_SLIDER_THUMB, 32, 32},
      {UI_CTL_ART_SLIDER_THUMB_DISABLED, 32, 32},
      {UI_CTL_ART_SCROLL_ARROWS, 64, 16},
      {UI_CTL_ART_SCROLL_ARROWS_HORZ, 64, 16},
      {UI_CTL_ART_SCROLL_THUMB, 16, 16},
      {UI_CTL_ART_SCROLL_THUMB_HORZ, 16, 16},
      {UI_CTL_ART_SCROLL_TRACK, 16, 16},
      {UI_CTL_ART_SCROLL_TRACK_HORZ, 16, 16},
      {UI_CTL_DLG_ART_FRAME, 128, 128},
      {UI_CTL_DLG_ART_TITLE, 128, 32},
      {UI_CTL_DLG_ART_BODY, 128, 128},
      {UI_CTL_DLG_ART_BODY_TINTED, 128, 128},
      {UI_CTL_DLG_ART_BODY_RESIZE_H, 128, 128},
      {UI_CTL_DLG_ART_BODY_RESIZE_V, 128, 128},
      {UI_CTL_DLG_ART_BODY_RESIZE, 128, 128},
      {UI_CTL_ART_CLOSE_BOX, 32, 32},
      {UI_CTL_PANEL_ART_OVERLAY, 128, 128},
      {UI_CTL_PANEL_ART_8, 32, 32},
      {UI_CTL_PANEL_ART_2, 32, 32},
      {UI_CTL_PANEL_ART_4, 32, 32},
      {UI_CTL_PANEL_ART_10, 32, 32},
      {UI_CTL_PANEL_ART_PLAIN, 32, 32},
      {UI_CTL_EDIT_ART_BACKGROUND, 32, 16},
      {UI_CTL_EDIT_ART_BACKGROUND_FOCUSED, 32, 16},
      {UI_CTL_EDIT_ART_INDICATOR, 128, 128},
      {UI_CTL_ART_DROPLIST_OPEN, 128, 32},
      {UI_CTL_ART_DROPLIST, 128, 32},
      {UI_CTL_ART_DROPLIST_DISABLED, 128, 32},
      {UI_CTL_ART_DROP_POPUP, 32, 32},
      {UI_CTL_ART_TAB_PAGE, 32, 32},
      {UI_CTL_ART_TAB_BTN_CHECKED, 32, 32},
      {UI_CTL_ART_TAB_BTN_UNCHECKED, 32, 32},
      {UI_CTL_TIP_ART_BORDER, 32, 32},
      {UI_CTL_TIP_ART_BORDER_TINTED, 32, 32},
      {UI_CTL_ART_HINT, 32, 32},
      {UI_CTL_ART_HINT_ALT, 32, 32},
      {UI_CTL_ART_HINT_WARNING, 32, 32},
      {UI_CTL_ART_HINT_CLOSE, 32, 16},
      {UI_CTL_ART_HINT_CLOSE_WARNING, 32, 16},
      {UI_CTL_ART_BULLET, 32, 16},
      {UI_CTL_ART_BTN_EXPAND, 32, 32},
      {UI_CTL_ART_AUTO_POPUP, 32, 32},
      {UI_CTL_TITLED_PANEL_ART_TITLE, 128, 32},
      {UI_CTL_SEPARATOR_ART_BORDER, 32, 32},
      {UI_CTL_SEPARATOR_ART_ALT, 32, 32},
      {UI_CTL_SEPARATOR_ART, 32, 32},
      {UI_CTL_PROGRESS_ART_TEAM, 32, 32},
      {UI_CTL_PROGRESS_ART_ACTION_FRAME, 32, 32},
      {UI_CTL_PROGRESS_ART_ACTION_FLASH, 32, 32},
      {UI_CTL_PROGRESS_ART_ACTION_FLASH_OTHER, 32, 32},
      {UI_CTL_PROGRESS_ART_COLOR_BASE, 16, 16},
      {UI_CTL_PROGRESS_ART_COLOR_MARKER, 16, 16},
      {UI_CTL_PROGRESS_ART_COLOR_BORDER, 16, 16},
      {UI_CTL_PROGRESS_ART_STAT_BORDER, 16, 16},
      {UI_CTL_PROGRESS_ART_STAT_BORDER_WIDE, 32, 32},
      {UI_CTL_PROGRESS_ART_STATE_A, 16, 16},
      {UI_CTL_PROGRESS_ART_STATE_B, 16, 16},
      {UI_CTL_PROGRESS_ART_STATE_AB, 16, 16},
      {UI_CTL_PROGRESS_ART_RATE_ARROWS, 32, 16},
      // The login screens.
      {STORE_PANE_LOGO_ART, 512, 128},  // also the login screen's logo
      {ACT_FR_LOGIN_ART_RATING, 256, 128},
      {ACT_FR_LOGIN_ART_RATING_BORDER, 32, 32},
      {ACT_MOTD_ART_BORDER, 128, 128},
      {ACT_BANNER_ART_FILE, 256, 64},
      {ACT_BANNER_ART_FILE_ALT, 256, 64},
      // Character creation.
      {kCreateCameraHelp, 128, 64},
      {CR_STATE_ART_IMAGES, 128, 64},
      {CR_STATE_ART_LABEL, 128, 32},
      {CR_BODY_SCALE_ART_TRACK, CR_BODY_SCALE_TRACK_ART_WIDTH, 32},
      {CR_BODY_SCALE_ART_MARKER, 32, 32},
      {CR_BODY_SCALE_ART_EDGE, 32, 32},
      {CR_DOWNLOAD_ART_ICONS, 64, 32},
      {CR_APPEARANCE_ART_LABEL, 128, 32},
      {CR_APPEARANCE_ART_BACKGROUND, 128, 128},
      {CR_APPEARANCE_ART_SELECTION, 64, 64},
      {CR_APPEARANCE_ART_CELL, 64, 64},
      // The HUD.
      {GM_START_MENU_ART_BAR, 512, 64},
      {GM_START_MENU_ART_POPUP, 32, 32},
      {GM_START_MENU_ART_ICONS, 256, 128},
      {GM_CHAT_BTN_ART, 64, 64},
      {GM_CHAT_PAGE_ART_BORDER, 32, 32},
      {GM_WEAPON_BAR_ART_BACKGROUND, 128, 64},
      {GM_WEAPON_BAR_ART_KEY_FONT, 128, 32},
      {GM_AGENT_STATUS_DOT_ART, 64, 16},
      {GM_AGENT_STATUS_COMBO_ART, 64, 32},
      {AT_NAME_ART_MARKER, 32, 32},
      {AT_MONOLOG_ART, 32, 32},
      {AT_PARTY_ART_ICON, 32, 32},
      {GM_AGENT_DOLL_HIGHLIGHT_ART_SELECT, 32, 32},
      {GM_AGENT_DOLL_HIGHLIGHT_ART_DRAG, 32, 32},
      {GM_GOLD_ART_COINS, 64, 32},
      {GM_CTL_ITEM_IMAGE_ART_BASE, 128, 128},
      {GM_CTL_ITEM_IMAGE_ART_STATE, 128, 128},
      {GM_CTL_ITEM_IMAGE_ART_KEY, 128, 128},
      {GM_CTL_ITEM_IMAGE_ART_DIGITS, 128, 64},
      {GM_CTL_ITEM_IMAGE_ART_OVERLAY_B, 32, 32},
      {GM_CTL_ITEM_IMAGE_ART_PLACEHOLDER, 64, 64},
      {GM_CTL_COLOR_PICK_ART, 64, 64},
      {UI_CTL_ANIM_SELECTION_ART, 64, 64},
      {kLoadingBanner, 512, 64},
  };
  return table;
}

// Appends to a list that may already hold files. The duplicate check covers the whole list, not
// just the art added here, so a file that another step added earlier under the same id is kept and
// the panel is left out.
void ContentAddUiArt(ContentFiles* files) {
  for (const ContentArt& art : ContentUiArtTable()) {
    // Several names share one file (the rule marks, the rename marks and the
    // input method's check; the tip's and the name's borders).
    bool seen = false;
    for (const RealmContentFile& f : *files) seen = seen || f.id == art.id;
    // Skipping before Panel is called also saves drawing and encoding a texture that would be
    // thrown away.
    if (seen) continue;
    // The size goes into the description too, so a 128 by 32 row reads "UI art 128x32".
    ContentAdd(files, art.id, "texture",
               "UI art " + std::to_string(art.width) + "x" + std::to_string(art.height),
               Panel(art));
  }
}
