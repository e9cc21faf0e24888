// The target window (see gmagentselection.h).
#include "krz/ui/game/gmagentselection.h"

#include <algorithm>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/agent/agent.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avselect.h"
#include "krz/const/construles.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlskin.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmagentstatus.h"

namespace {

// Runs the target window and the clear button inside it. The window holds no state of its own:
// when AV_NOTICE_TARGETS arrives, Refresh reads the selection again, hands the target to the
// status child and shows or hides the three children together. A click on the clear button just
// sets the target to 0, and the window follows through the notice. The clear buttons share one
// image list, counted by their create and destroy messages.
constexpr uint32_t kHostile = 3;
constexpr uint32_t kMapFlagHostileTint = 0x20000;
constexpr uint32_t kPlaceClear = FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER | FRAME_MARGINS_ADVANCE_X;
constexpr uint32_t kPlaceStatus = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;
constexpr float kInsetH = 7, kInsetV = 9;
constexpr float kHeightPerWidth = 0.2f;
constexpr uint32_t kButtonLayer = 0;

// Owned by the clear buttons together: loaded when s_clearCount leaves 0 and closed when it
// returns to 0.
HFrameImageList s_clearList = nullptr;
uint32_t s_clearCount = 0;

FrameId Child(FrameId self, int32_t code) { return FrameGetChild(self, code); }

void Refresh(FrameId self) {
  const uint32_t target = AvSelectGetTarget();
  const uint32_t manual = AvSelectGetManualTarget();
  const FrameId status = Child(self, AGENT_SELECTION_CHILD_STATUS);
  const FrameId panel = Child(self, AGENT_SELECTION_CHILD_PANEL);
  const FrameId clear = Child(self, AGENT_SELECTION_CHILD_CLEAR);
  // Sent before the decision below, so the status control also follows the target to 0 when the
  // window hides.
  FrameSendMessage(status, AGENT_STATUS_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{target}),
                   nullptr);
  // The manual target just decides whether the window is up; the agent shown and tinted is target.
  // If the status was hidden, the fade from 1 to 1 in 0 seconds puts it at full opacity at once
  // instead of flashing.
  if (target && manual) {
    // A new target while the window is up flashes in.
    if (FrameIsShown(status))
      FrameFadeOpacity(status, AGENT_SELECTION_FADE_FROM, 1, AGENT_SELECTION_FADE_SECONDS,
                       FRAME_FADE_FROM_SOURCE);
    else
      FrameFadeOpacity(status, 1, 1, 0, FRAME_FADE_FROM_SOURCE);
    UiCtlSetTint(panel, GmAgentSelectionTint(target));
    for (FrameId child : {status, panel, clear}) FrameShow(child, 1);
  } else {
    for (FrameId child : {status, panel, clear}) FrameShow(child, 0);
  }
}

// Makes the three children first, because Refresh finds them by their child codes.
void Create(FrameId self) {
  // Clears all mouse flags of the window itself; the clear button is a frame of its own and still
  // takes clicks.
  FrameSetMouseFlags(self, 0, ~0u);
  FrameCreate(self, AGENT_SELECTION_STATUS_STYLE, AGENT_SELECTION_CHILD_STATUS, GmAgentStatusProc, 0,
              nullptr);
  const FrameId panel = FrameCreate(self, 128, AGENT_SELECTION_CHILD_PANEL, UiCtlTipProc, 0, nullptr);
  // The panel goes behind and the clear button in front, with the status control between them on
  // its default layer.
  FrameSetLayer(panel, -1);
  const FrameId clear = FrameCreate(self, 256, AGENT_SELECTION_CHILD_CLEAR,
                                    GmAgentSelectionClearButtonProc, 0, nullptr);
  FrameSetLayer(clear, 1);
  // A target may already be selected when the window is made, and the notice tells only of later
  // changes.
  Refresh(self);
  FrameRegisterMessage(self, AV_NOTICE_TARGETS);
}

// Works on one rectangle that shrinks as it goes: a client area of 200 x 40 leaves 186 x 22 after
// the insets of 7 and 9 on each side.
void Layout(FrameId self, const FrameMsgRemeasured* m) {
  FrameRect r{0, 0, m->clientWidth, m->clientHeight};
  FrameMarginsShrink(kInsetH, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &r);
  FrameMarginsShrink(kInsetV, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &r);
  // The button must be placed first: ADVANCE_X takes its width out of r, and the status control
  // then fills what is left. In the other order the status control would run under the button.
  FrameSetMargins(Child(self, AGENT_SELECTION_CHILD_CLEAR), kPlaceClear, &r, nullptr);
  FrameSetMargins(Child(self, AGENT_SELECTION_CHILD_STATUS), kPlaceStatus, &r, nullptr);
}

}  // namespace

// Returns 0, for no tint, unless each check passes. The order matters: the view is validated
// before its type is read, and the world agent before its team token is asked for. Map kind 0, the
// outpost, is never tinted.
uint32_t GmAgentSelectionTint(uint32_t target) {
  if (MissionCliGetMap() == 0) return 0;
  // Only a character with a view and a world agent has a colour and a team.
  if (!target || !AvValidate(target) || AvGetAgentType(target) != IAgentView::VIEW_TYPE_CHAR ||
      !AgentIsValid(target))
    return 0;
  // With this map flag set, only characters of allegiance 3 keep their tint; without it allegiance
  // plays no part.
  if ((MissionCliGetMapFlags() & kMapFlagHostileTint) && AvGetCharAllegiance(target) != kHostile)
    return 0;
  if (ConstIsNoneTag(AgentGetTeamToken(target))) return 0;
  // The colour's own top byte is dropped and replaced by the fixed alpha: 0xFF102030 becomes
  // 0x80102030.
  return (AvGetCharColor(target, false) & 0x00FFFFFFu) | (AGENT_SELECTION_TINT_ALPHA << 24);
}

// Messages that break out of the switch go on to FrameDefProc, as creation must; those that return
// 0 are finished here.
uintptr_t GmAgentSelectionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      Create(self);
      break;
    case FRAME_MSG_INSETS: {
      auto* insets = static_cast<FrameMsgInsets*>(reply);
      if (insets) *insets = {0, 2, 0, 1};
      return 0;
    }
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->childCode == AGENT_SELECTION_CHILD_CLEAR && n->code == CTL_BTN_NOTIFY_CLICKED) {
        AvSelectSetTarget(0);
        return 0;
      }
      break;
    }
    case FRAME_MSG_REMEASURED:
      Layout(self, static_cast<const FrameMsgRemeasured*>(param));
      return 0;
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      // The height is at most a fifth of the width: an offer of 200 x 100 gives 200 x 40, while
      // 200 x 30 stays as it is.
      if (m->result) *m->result = Vec2{m->width, std::min(m->height, kHeightPerWidth * m->width)};
      return 0;
    }
    case AV_NOTICE_TARGETS:
      Refresh(self);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// A button built on CtlBtnProc, which supplies the pushed state and the click notification; this
// procedure adds the art, the fixed size and the repaint on hover.
uintptr_t GmAgentSelectionClearButtonProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlBtnProc);
    case FRAME_MSG_CREATE:
      // Just the first button loads the art; later ones find s_clearList filled and merely raise
      // the count.
      if (s_clearCount++ == 0) {
        wchar path[FILE_ID_MAX_PATH];
        FileIdToPath(AGENT_SELECTION_CLEAR_ART, path);
        s_clearList = FrameImageListCreateFromArt(2, 7, 18, {16, 16}, {64, 16}, path, 3);
      }
      break;
    case FRAME_MSG_DESTROY:
      // The test for a nonzero count keeps the unsigned counter from wrapping if a destroy comes
      // without a counted create.
      if (s_clearCount && --s_clearCount == 0) {
        HandleCloseSafe(s_clearList);
        s_clearList = nullptr;
      }
      break;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // The shift binds tighter than the &, so this tests the bit of the button's layer. Nothing
      // is drawn if the list failed to load.
      if (s_clearList && (paint->invalid & 1u << kButtonLayer)) {
        // Pushed wins over mouse over, since the mouse is normally over a button while it is being
        // pushed.
        const uint32_t image = CtlBtnIsPushed(hdr->frameId) ? 2u
                               : FrameIsMouseOver(hdr->frameId) ? 1u
                                                                : 0u;
        FrameContentAddImage(hdr->frameId, paint->frameRect, s_clearList, image, kButtonLayer,
                             nullptr);
      }
      break;
    }
    case FRAME_MSG_MOUSE_OVER:
      // The image is chosen at paint time, so without this the button would keep its old image
      // when the mouse enters or leaves.
      FrameInvalidate(hdr->frameId);
      break;
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      if (m->result) *m->result = Vec2{AGENT_SELECTION_CLEAR_SIDE, AGENT_SELECTION_CLEAR_SIDE};
      return 0;
    }
    case FRAME_MSG_INSETS:
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Lets a test see that the list goes away with the last button.
bool GmAgentSelectionClearListExistsForTest() { return s_clearList != nullptr; }
