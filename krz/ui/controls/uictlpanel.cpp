/*
 * Draws one nine-slice border behind or over a frame and reserves room for it, with the class
 * flags alone choosing the look. Painting and insets read the same flags, so a style's art and its
 * insets have to be changed together. No state is kept between messages.
 */
#include "krz/ui/controls/uictlpanel.h"

#include "base/rtl/assert.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"
#include "krz/ui/controls/uictlart.h"

namespace {

// Removes the dispatch bit, leaving the bits that describe the look.
constexpr uint32_t FLAG_MASK = ~CLASS_FLAG_DISPATCHABLE;
constexpr ImgDims PANEL_ART{32, 32};
constexpr uint32_t OVERLAY_LAYER = 9;
constexpr uint32_t BACKGROUND_LAYER = 0;
constexpr uint32_t TRANSLUCENT_COLOR = 0x80ffffff;
// Texture operation of the 0x8 background (the others take the UI's).
constexpr uint32_t STYLE_8_TEX_OP = 4;

void Paint(const FrameMsgHeader* hdr, const FrameMsgPaint* paint) {
  const uint32_t flags = hdr->flags & FLAG_MASK;
  uint32_t art = UI_CTL_PANEL_ART_PLAIN, layer = BACKGROUND_LAYER, texOp = UI_CTL_ART_TEX_OP;
  // The first match wins, so flags 0xA give the 0x8 art and 0x2 is ignored.
  if (flags & UI_CTL_PANEL_OVERLAY) {
    art = UI_CTL_PANEL_ART_OVERLAY;
    layer = OVERLAY_LAYER;
  } else if (flags & UI_CTL_PANEL_STYLE_8) {
    art = UI_CTL_PANEL_ART_8;
    texOp = STYLE_8_TEX_OP;
  } else if (flags & UI_CTL_PANEL_STYLE_2) {
    art = UI_CTL_PANEL_ART_2;
  } else if (flags & UI_CTL_PANEL_STYLE_4) {
    art = UI_CTL_PANEL_ART_4;
  } else if (flags & UI_CTL_PANEL_STYLE_10) {
    art = UI_CTL_PANEL_ART_10;
  }
  // Nothing is added unless the chosen layer is being repainted; for the overlay that is bit 9,
  // 0x200.
  if (!(paint->invalid & 1u << layer)) return;
  HGrModel model =
      UiCtlAddArtBorder(hdr->frameId, paint->frameRect, art, PANEL_ART, layer, nullptr, texOp);
  // The colour's alpha of 0x80 gives the half transparency, and a null model is skipped.
  if (model && (flags & UI_CTL_PANEL_TRANSLUCENT)) GrModelSetColor(model, TRANSLUCENT_COLOR);
}

}  // namespace

uintptr_t UiCtlPanelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const uint32_t flags = hdr->flags & FLAG_MASK;
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
      Paint(hdr, static_cast<const FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_INSETS:
      // An overlay reserves no room itself and leaves the answer to the next class.
      if (flags & UI_CTL_PANEL_OVERLAY) break;
      ASSERTMSG(reply, "reply");
      *static_cast<FrameMsgInsets*>(reply) =
          flags & UI_CTL_PANEL_STYLE_8 ? FrameMsgInsets{4, 9, 4, 10} : FrameMsgInsets{6, 4, 6, 4};
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
