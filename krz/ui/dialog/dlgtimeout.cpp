// The time-out confirmation dialog.
#include "krz/ui/dialog/dlgtimeout.h"

#include <algorithm>
#include <cmath>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/text/text.h"
#include "krz/ui/uimsgdlg.h"

namespace {

struct TimeoutState {
  wchar* prompt;  // heap copy of the coded prompt
};

void OnTimer(FrameId id, const TimeoutState* state, const FrameMsgTimer& timer) {
  const uint32_t count = timer.code;
  // The elapsed time to the nearest whole second, never past the count: a late
  // tick skips numbers rather than showing one twice.
  const double rounded = std::round(std::max(0.0, double(timer.elapsed)));
  const uint32_t elapsed = uint32_t(std::min(rounded, double(count)));
  const uint32_t left = count - elapsed;
  DlgMsgSetText(id, TextEncodeParams(DLG_TIMEOUT_TEXT_BODY, TEXT_PARAM_SEGMENT_1, state->prompt,
                                     TEXT_PARAM_NUMBER_1, left, 0));
  if (left == 0) {
    // The owner may destroy the dialog in answer; DlgMsgNotify destroys it
    // only when it still exists.
    DlgMsgNotify(id, DLG_MSG_NOTIFY_BTN4, 0);
    if (FrameIsValid(id)) FrameDestroy(id);
  } else {
    FrameSetTimer(id, left, 1.0f);
  }
}

}  // namespace

uintptr_t DlgTimeoutProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Bare messages (class information) come without a per-frame word.
  auto* state = hdr->param ? reinterpret_cast<TimeoutState*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->styles |= DLG_TIMEOUT_STYLES;
      *info->baseProc = UiMsgDlgBodyProc;
      break;
    }
    case FRAME_MSG_CREATE: {
      const auto* prompt = reinterpret_cast<const wchar*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(prompt, "prop");
      state = static_cast<TimeoutState*>(ALLOCZERO(sizeof(TimeoutState)));
      state->prompt = StrDup(prompt);
      *hdr->param = uintptr_t(state);
      break;
    }
    case FRAME_MSG_DESTROY:
      if (state) {
        FREE(state->prompt);
        FREE(state);
        *hdr->param = 0;
      }
      break;
    case FRAME_MSG_TIMER:
      if (state) {
        const FrameMsgTimer timer = *static_cast<const FrameMsgTimer*>(param);
        OnTimer(hdr->frameId, state, timer);
        // Once the time is up the frame is gone: nothing left to pass on to.
        if (!FrameIsValid(hdr->frameId)) return 0;
      }
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
