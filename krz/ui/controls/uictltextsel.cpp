/*
 * Skins CtlTextSelectableProc by answering its three draw messages: text, number and selection.
 * The text and the number share one drawing path and differ only in the flags added, while the
 * selection becomes a highlight on its own layer. The selected, hovered and enabled states are
 * read from the frame at each draw, so nothing here has to be kept in step with them. The draw
 * messages are not passed on, which keeps the engine's own drawing from appearing as well.
 */
#include "krz/ui/controls/uictltextsel.h"

#include "base/rtl/assert.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictlskin.h"
#include "krz/ui/uiart.h"

namespace {

constexpr FrameMsgInsets INSETS{1, 0, 1, 2};
// The engine's text layer: the skin draws its text where the engine would.
constexpr uint32_t TEXT_LAYER = FRAME_LAYER_TEXT;

// Adds the skin's flags to the record's own instead of replacing them, so flags set by a derived
// skin survive. The record is const and is left unchanged.
void DrawText(FrameId id, const FrameTextRecord& r, uint32_t textFlags) {
  const uint32_t color =
      UiCtlSelectableTextColor(FrameIsEnabled(id), CtlTextSelectableIsSelected(id));
  FrameContentAddText(id, r.text, uint32_t(r.length), r.rect,
                      r.layoutFlags | UI_CTL_TEXTSEL_LAYOUT_FLAGS, FRAME_TEXT_STYLE_DEFAULT,
                      r.textFlags | textFlags, color, r.params,
                      static_cast<TArray<HGrModel>*>(r.models), TEXT_LAYER);
}

// The UI's highlight round the item: selected, hovered (while enabled), or
// both; nothing for neither.
void DrawSelection(FrameId id, const FrameMsgPaint& paint) {
  if (!(paint.invalid & (1u << UI_CTL_TEXTSEL_HIGHLIGHT_LAYER))) return;
  const bool selected = CtlTextSelectableIsSelected(id);
  // Hover counts only while enabled, but selection counts regardless: a disabled selected item
  // keeps its selected highlight and merely loses the hover part.
  const bool hovered = FrameIsMouseOver(id) && FrameIsEnabled(id);
  if (!selected && !hovered) return;
  UiArtAddHighlight(id, paint.frameRect, UI_CTL_TEXTSEL_HIGHLIGHT_LAYER, selected, hovered,
                    nullptr);
}

}  // namespace

// Disabled wins over selected, so an item that is both gets grey, 0xFFA0A0A0.
uint32_t UiCtlSelectableTextColor(bool enabled, bool selected) {
  return !enabled ? UI_CTL_TEXTSEL_COLOR_DISABLED
         : selected ? UI_CTL_TEXTSEL_COLOR_SELECTED
                    : UI_CTL_TEXTSEL_COLOR;
}

uintptr_t UiCtlSelectableTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlTextSelectableProc);
      break;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, INSETS);
    case CTL_TEXTSELECTABLE_MSG_DRAW_TEXT:
      ASSERTMSG(param, "param");
      DrawText(id, *static_cast<const FrameTextRecord*>(param), UI_CTL_TEXTSEL_TEXT_FLAGS);
      return 0;
    case CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER:
      ASSERTMSG(param, "param");
      DrawText(id, *static_cast<const FrameTextRecord*>(param), UI_CTL_TEXTSEL_NUMBER_FLAGS);
      return 0;
    case CTL_TEXTSELECTABLE_MSG_DRAW_SELECTION:
      ASSERTMSG(param, "param");
      DrawSelection(id, *static_cast<const FrameMsgPaint*>(param));
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
