// The re-authentication prompt (see uireauth.h).
#include "krz/ui/uireauth.h"

#include "base/rtl/assert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/uierror.h"

namespace {

// Text ids, resolved through TextEncode when the prompt is created.
constexpr uint32_t kTextButton = 485, kTextExplanation = 484;
constexpr uint32_t kNotifyFinished = 6;

// The panel's state: its frame id.
struct Prompt {
  FrameId frame;
};

// Both accepted codes pass the first test whichever child sent them, so the child code decides the
// direction: a notice from the button disables it and opens the frame, one from the frame enables
// the button again. A frame notice with another code, such as 7, returns early and leaves the
// button disabled.
void OnNotify(FrameId id, const FrameNotifyRecord* n) {
  if (n->code != CTL_BTN_NOTIFY_CLICKED && n->code != kNotifyFinished) return;
  const FrameId button = FrameGetChild(id, UI_REAUTH_CHILD_BUTTON);
  if (n->childCode == UI_REAUTH_CHILD_BUTTON) {
    // Disabled before the frame is made, so the button is off for as long as a child with the
    // frame's code is open.
    if (button) FrameEnable(button, 0);
    UiErrorAuthCreate(id, UI_REAUTH_CHILD_FRAME);
  } else if (n->childCode == UI_REAUTH_CHILD_FRAME) {
    if (button) FrameEnable(button, 1);
  }
}

// Places both children by fractions of the client size, so they follow each resize. Either lookup
// may yield 0, in which case that child is skipped.
void OnLayout(FrameId id, float w, float h) {
  if (const FrameId text = FrameGetChild(id, UI_REAUTH_CHILD_TEXT))
    FrameSetRect(text, {0.125f * w, 0.45f * h}, {0.75f * w, 0.5f * h});
  if (const FrameId button = FrameGetChild(id, UI_REAUTH_CHILD_BUTTON)) {
    // The button keeps the size it calculates for itself. Only its position comes from the panel:
    // 100 wide in a 400 wide panel gives x = 150.
    const Vec2 size = FrameCalcSize(button, {w, h});
    FrameSetRect(button, {(w - size.x) / 2, 0.25f * h}, size);
  }
}

}  // namespace

// No case returns early, so each message also reaches FrameDefProc, which supplies the result.
uintptr_t UiReauthPromptProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!*hdr->param, "!obj");
      *hdr->param = reinterpret_cast<uintptr_t>(new Prompt{id});
      FrameCreate(id, 0x324000, UI_REAUTH_CHILD_BUTTON, UiCtlBtnProc,
                  uintptr_t(TextEncode(kTextButton)), nullptr);
      FrameCreate(id, 0x24000, UI_REAUTH_CHILD_TEXT, CtlTextProc,
                  uintptr_t(TextEncode(kTextExplanation)), nullptr);
      break;
    }
    case FRAME_MSG_DESTROY:
      // Frees what the create message allocated. Clearing the word afterwards leaves no stale
      // pointer behind and restores the state the assertion at creation expects.
      delete reinterpret_cast<Prompt*>(*hdr->param);
      *hdr->param = 0;
      break;
    case FRAME_MSG_NOTIFY:
      OnNotify(id, static_cast<const FrameNotifyRecord*>(param));
      break;
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      OnLayout(id, m->clientWidth, m->clientHeight);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
