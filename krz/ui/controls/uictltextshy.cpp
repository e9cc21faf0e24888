/*
 * Two skins over CtlTextProc. The plain one sets a text style and, when vertically centred,
 * insets. The shy one keeps a heap-allocated state in the frame's class slot from create to
 * destroy. Both a hover change and a new watch code lead to the same check, which starts a fade
 * only when the pointer has entered or left the watched sibling.
 */
#include "krz/ui/controls/uictltextshy.h"

#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictlskin.h"

namespace {

constexpr int32_t TEXT_STYLE = 8;

struct ShyState {
  FrameId frameId = 0;
  // Child code under the text's parent; a negative code means nothing is watched.
  int32_t watched = -1;
  // Whether the pointer was over the watched sibling's subtree at the last
  // look: the text fades only when this changes.
  bool over = false;
};

// Gives null when there is no slot or it is still empty, so callers must test the result.
ShyState* StateOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ShyState*>(*hdr->param) : nullptr;
}

// Looks the sibling up by code each time, so no frame id is held that could outlive its frame. A
// missing parent or sibling counts as not over.
bool OverWatched(const ShyState& s, FrameId hovered) {
  if (s.watched < 0 || !hovered) return false;
  const FrameId parent = FrameGetParent(s.frameId);
  const FrameId sibling = parent ? FrameGetChild(parent, s.watched) : 0;
  return sibling && (sibling == hovered || FrameIsAncestor(sibling, hovered));
}

void Follow(ShyState* s, FrameId hovered) {
  const bool over = OverWatched(*s, hovered);
  // Without this return, each move between the sibling and its children would start the fade
  // again.
  if (over == s->over) return;
  s->over = over;
  if (over)
    FrameFadeOpacity(s->frameId, 1.0f, UI_CTL_SHYTEXT_FADED, UI_CTL_SHYTEXT_FADE_OUT_SECONDS, 0);
  else
    FrameFadeOpacity(s->frameId, UI_CTL_SHYTEXT_FADED, 1.0f, UI_CTL_SHYTEXT_FADE_IN_SECONDS, 0);
}

}  // namespace

uintptr_t UiCtlTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlTextProc);
    case FRAME_MSG_CREATE: {
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      // Runs after the base has handled create, which may have ended the frame, hence the validity
      // check.
      if (FrameIsValid(id)) FrameSetTextStyle(id, TEXT_STYLE);
      return result;
    }
    case FRAME_MSG_INSETS: {
      // A font height of 20 gives 10 at the top and 10 at the bottom.
      const float half =
          (hdr->styles & CTLTEXT_STYLE_VCENTER) ? FrameGetFontHeight(id) / 2 : 0.0f;
      return UiCtlSkinReply(reply, FrameMsgInsets{0, half, 0, half});
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlShyTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  ShyState* s = StateOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlTextProc);
    case FRAME_MSG_CREATE:
      // Allocates only into an empty slot, so an existing state is neither overwritten nor leaked.
      if (hdr->param && !*hdr->param) {
        s = new ShyState{};
        s->frameId = id;
        *hdr->param = reinterpret_cast<uintptr_t>(s);
        // Asks for the hover-change message that Follow depends on.
        FrameRegisterMessage(id, FRAME_MSG_MOUSE_OVER_FRAME);
      }
      break;
    case FRAME_MSG_DESTROY:
      // Deleting null is harmless, and clearing the slot makes StateOf give null to later
      // messages.
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_MOUSE_OVER_FRAME:
      if (s) Follow(s, static_cast<const FrameMsgMouseOverFrame*>(param)->current);
      break;
    case UI_CTL_SHYTEXT_MSG_WATCH:
      if (s) {
        // The code comes in the pointer value; the signed casts bring -1 back as -1.
        s->watched = int32_t(intptr_t(reinterpret_cast<uintptr_t>(param)));
        // Checks at once, so a sibling already under the pointer fades the text without waiting
        // for the pointer to move.
        Follow(s, FrameGetMouseOver());
      }
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
