// The agent status dots (see gmagentstatusdot.h).
#include "krz/ui/game/gmagentstatusdot.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlimage.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frrect.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avnotice.h"

namespace {

// Shows a right-aligned row of small status images for one agent and keeps it in step with the
// agent view. Registering the class loads two image lists that the rows share; each row then owns
// five hidden child images and a heap-allocated Dots record naming its agent. Setting an agent
// reads flags and combo state through s_calls, while later notices carry the new values
// themselves. Both paths switch children on or off and then ask for a new size and layout, which
// the measure handlers work out from the children currently shown.
HFrameImageList s_dotImageList = nullptr;
HFrameImageList s_comboImageList = nullptr;

// The short-circuit order matters: id 0 and ids that fail AvValidate never reach the type query.
bool IsCharacter(uint32_t agent) {
  return agent && AvValidate(agent) && AvGetAgentType(agent) == IAgentView::VIEW_TYPE_CHAR;
}
const GmAgentStatusDotCalls kAgentView = {IsCharacter, AvGetCharFlags, AvCharGetMarker};
const GmAgentStatusDotCalls* s_calls = &kAgentView;

struct Dots {
  uint32_t agent = 0;
};

// Runs before the message is known, so it accepts a missing slot as well as a slot that still
// holds 0; both give null.
Dots* DotsOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<Dots*>(*hdr->param) : nullptr;
}

HFrameImageList MakeList(uint32_t fileId, uint32_t format, uint32_t count) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  return FrameImageListCreateFromArt(format, 7, 18, {16, 16}, {32, 32}, path, count);
}

// Both updates are needed: replacing one shown dot by another keeps the width but still moves
// children.
void Relayout(FrameId row) {
  FrameUpdateSize(row);
  FrameUpdateLayout(row);
}

void ShowFlags(FrameId row, uint32_t flags) {
  for (uint32_t i = 0; i < 4; ++i)
    FrameShow(FrameGetChild(row, GM_AGENT_STATUS_DOT_CHILD_FIRST + int32_t(i)),
              (flags & GM_AGENT_STATUS_DOT_FLAGS[i]) ? 1 : 0);
}

// The combo state is the server's effect value: a state beyond the images
// hides the image as state 0 does.
void ShowCombo(FrameId row, uint32_t state) {
  const FrameId combo = FrameGetChild(row, GM_AGENT_STATUS_DOT_CHILD_COMBO);
  if (state == CHAR_COMBO_STATE_NONE || state >= CHAR_COMBO_STATES) {
    if (state >= CHAR_COMBO_STATES)
      LOG_MSG_ONCE_A(2, "GmAgentStatusDot: combo state %u has no image", state);
    FrameShow(combo, 0);
    return;
  }
  // States count from 1 and images from 0, so state 3 picks image 2. The check above also keeps
  // state 0 from wrapping in the subtraction.
  CtlImageListSetImageIndex(combo, state - 1);
  FrameShow(combo, 1);
}

void SetAgent(FrameId row, Dots* s, uint32_t agent) {
  // Stored even when the agent is no character, so later notices for that id still match this row.
  s->agent = agent;
  // The marker byte is read only for a valid character (its query asserts a view).
  if (s_calls->isCharacter(agent)) {
    ShowFlags(row, s_calls->flags(agent));
    ShowCombo(row, s_calls->comboState(agent));
  } else {
    ShowFlags(row, 0);
    FrameShow(FrameGetChild(row, GM_AGENT_STATUS_DOT_CHILD_COMBO), 0);
  }
  Relayout(row);
}

}  // namespace

// The table is kept by pointer and must outlive its use. Rows already filled are not read again
// until their next SetAgent.
void GmAgentStatusDotSetCallsForTest(const GmAgentStatusDotCalls* calls) {
  s_calls = calls ? calls : &kAgentView;
}

uintptr_t GmAgentStatusDotProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  Dots* s = DotsOf(hdr);
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_REGISTER:
      ASSERTMSG(!s_dotImageList, "!s_dotImageList");
      ASSERTMSG(!s_comboImageList, "!s_comboImageList");
      s_dotImageList = MakeList(GM_AGENT_STATUS_DOT_ART, 2, 4);
      s_comboImageList = MakeList(GM_AGENT_STATUS_COMBO_ART, 15, 3);
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_CLASS_UNREGISTER:
      ASSERTMSG(s_dotImageList, "s_dotImageList");
      ASSERTMSG(s_comboImageList, "s_comboImageList");
      HandleCloseSafe(s_dotImageList);
      HandleCloseSafe(s_comboImageList);
      s_dotImageList = s_comboImageList = nullptr;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!s, "!*hdr.param");
      s = new Dots;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      const CtlImageListImage combo{s_comboImageList, 0};
      FrameCreate(self, FRAME_STYLE_HIDDEN, GM_AGENT_STATUS_DOT_CHILD_COMBO, CtlImageListProc,
                  uintptr_t(&combo), nullptr);
      for (uint32_t i = 0; i < 4; ++i) {
        const CtlImageListImage dot{s_dotImageList, i};
        FrameCreate(self, FRAME_STYLE_HIDDEN, GM_AGENT_STATUS_DOT_CHILD_FIRST + int32_t(i),
                    CtlImageListProc, uintptr_t(&dot), nullptr);
      }
      FrameRegisterMessage(self, AV_NOTICE_STATUS);
      FrameRegisterMessage(self, AV_NOTICE_MARKER);
      const uint32_t agent = param ? uint32_t(*static_cast<const uintptr_t*>(param)) : 0;
      // Needs the children created above, since it shows and hides them by code.
      SetAgent(self, s, agent);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY:
      delete s;
      // Clearing the slot makes later messages take the default path instead of reaching the
      // deleted record.
      if (hdr->param) *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    default:
      break;
  }
  if (!s) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case GM_AGENT_STATUS_DOT_MSG_SET_AGENT:
      SetAgent(self, s, uint32_t(reinterpret_cast<uintptr_t>(param)));
      return 0;
    case AV_NOTICE_STATUS: {
      const auto* n = static_cast<const AvNoticeStatus*>(param);
      // The mask is the OR of the four dot flags, so a change of 0x10 alone causes no relayout.
      if (n->agent == s->agent && (n->changed & GM_AGENT_STATUS_DOT_CHANGED_MASK)) {
        ShowFlags(self, n->status);
        Relayout(self);
      }
      return 0;
    }
    case AV_NOTICE_MARKER: {
      const auto* n = static_cast<const AvNoticeMarker*>(param);
      if (n->agent == s->agent) {
        ShowCombo(self, n->value);
      } else {
        // The image then stays hidden until a marker notice for this row's agent or a new
        // SetAgent.
        FrameShow(FrameGetChild(self, GM_AGENT_STATUS_DOT_CHILD_COMBO), 0);
      }
      Relayout(self);
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      const float side = std::min(m->clientHeight, GM_AGENT_STATUS_DOT_SIDE);
      float right = m->clientWidth;
      // Child order runs from the right edge inward, combo first. In a 100 x 16 row with children
      // 1 and 2 shown, they land at x 84 and 68; hidden children leave no gap.
      for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code) {
        const FrameId child = FrameGetChild(self, code);
        if (!FrameIsShown(child)) continue;
        FrameSetRect(child, {right - side, (m->clientHeight - side) / 2}, {side, side});
        right -= side;
      }
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      const float side = std::min(m->height, GM_AGENT_STATUS_DOT_SIDE);
      // Must count the same children at the same side as the layout above: two shown at height 16
      // give 32.
      float width = 0;
      for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code)
        if (FrameIsShown(FrameGetChild(self, code))) width += side;
      if (m->result) *m->result = {width, side};
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
