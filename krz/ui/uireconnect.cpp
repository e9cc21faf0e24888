// The countdown value and the reconnect dialog.
#include "krz/ui/uireconnect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"

// --- the countdown

void UiCountdown::Advance(float dt, bool* changed) {
  // Comparing floors catches a step that lands exactly on a whole number: -2.5 + 0.5 goes from -3
  // to -2 and counts as a change, while -3 + 0.5 = -2.5 stays at -3 and does not.
  const float before = std::floor(m_value);
  m_value += dt;
  if (changed) *changed = std::floor(m_value) != before;
}

namespace {

// floor(value) within the 32-bit range (a float beyond it would not convert).
int64_t WholeSeconds(float value) {
  // Clamped while still a double, since converting a value outside the integer's range is
  // undefined.
  const double whole = std::floor(double(value));
  return int64_t(std::clamp(whole, -2147483648.0, 2147483647.0));
}

}  // namespace

int32_t UiCountdown::GetSeconds() const { return int32_t(WholeSeconds(m_value)); }

const wchar* UiCountdown::Format() const {
  // The floor is taken before the sign is dropped, so -2.5 becomes -3 and prints as 3, and a
  // countdown shows each number for its full second. The 64-bit type matters at the lower limit,
  // whose absolute value does not fit in 32 bits.
  const int64_t whole = std::llabs(WholeSeconds(m_value));
  char narrow[2][24];
  // Two digits are a minimum, not a limit: 75 seconds give "01" and "15", 6000 give "100" and
  // "00".
  snprintf(narrow[0], sizeof(narrow[0]), "%02i", int(whole / 60));
  snprintf(narrow[1], sizeof(narrow[1]), "%02i", int(whole % 60));
  wchar wide[2][24];
  for (int k = 0; k < 2; ++k) {
    size_t i = 0;
    // The text holds only ASCII digits, so widening it character by character is enough.
    for (; narrow[k][i]; ++i) wide[k][i] = wchar(narrow[k][i]);
    wide[k][i] = 0;
  }
  // The closing 0 ends the parameter list.
  return TextEncodeParams(1130, TEXT_PARAM_LITERAL_1, wide[0], TEXT_PARAM_LITERAL_1 + 1, wide[1],
                          0);
}

// --- the dialog

namespace {

constexpr uint32_t kTextYes = 25;
constexpr uint32_t kTextNo = 26;
constexpr uint32_t kStyleYes = 0x224000;
constexpr uint32_t kStyleNo = 0x222000;
constexpr uint32_t kStyleMessage = 0x20000;
constexpr uint32_t kStyleTimer = 0x28000;
constexpr int32_t kCountdownSeconds = -3;
constexpr uint32_t kIconImage = 1;

// One list shared by all dialogs of the class. It is made when the class is registered and closed
// when it is unregistered, so it exists before a dialog's icon refers to it.
HFrameImageList s_imageList = nullptr;

class ReconnectDialog : public CtlInstance {
 public:
  // Builds the children and, if asked, starts the countdown. The parameter record is read only
  // here and its address is not kept, so the caller may hold it on the stack.
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    ASSERTMSG(createParam, "msg.createParam");
    const auto* p = reinterpret_cast<const UiReconnectCreateParam*>(createParam);
    const FrameId id = hdr->frameId;
    m_countdown.Set(0);
    FrameAddClass(id, UiCtlDlgProc, 0);
    const FrameId yes = FrameCreate(id, kStyleYes, UI_RECONNECT_CHILD_YES, UiCtlBtnProc,
                                    uintptr_t(TextEncode(kTextYes)), u"BtnYes");
    FrameCreate(id, kStyleNo, UI_RECONNECT_CHILD_NO, UiCtlBtnProc, uintptr_t(TextEncode(kTextNo)),
                u"BtnNo");
    const CtlViewFrameParams page{0, CtlTextMlProc, uintptr_t(p->message)};
    FrameCreate(id, kStyleMessage, UI_RECONNECT_CHILD_MESSAGE, UiCtlViewProc, uintptr_t(&page),
                u"TxtMessage");
    const CtlImageListImage icon{s_imageList, kIconImage};
    FrameCreate(id, 0, UI_RECONNECT_CHILD_ICON, CtlImageListProc, uintptr_t(&icon), u"ImgIcon");
    if (p->countdown) {
      // Set before the timer child is made, because Format supplies that child's first text: -3
      // prints as 00 and 03.
      m_countdown.Set(kCountdownSeconds);
      FrameEnable(yes, 0);
      FrameCreate(id, kStyleTimer, UI_RECONNECT_CHILD_TIMER, CtlTextProc,
                  uintptr_t(m_countdown.Format()), u"TxtTimer");
      // Ticks are requested only for a countdown; a dialog without one never registers for them.
      FrameRegisterMessage(id, FRAME_MSG_TICK);
      m_ticking = true;
    }
    FrameSetForm(id, u"DlgReconnect");
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    (void)result;
    // The flag guards against a tick that arrives when no countdown is running.
    if (hdr->msgId == FRAME_MSG_TICK && m_ticking) {
      Tick(hdr->frameId, static_cast<const FrameMsgTick*>(param)->smoothed);
    } else if (hdr->msgId == FRAME_MSG_NOTIFY) {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->code == CTL_BTN_NOTIFY_CLICKED) {
        if (n->childCode == UI_RECONNECT_CHILD_YES)
          FrameNotifyParent(hdr->frameId, UI_RECONNECT_NOTIFY_YES, 0, 0);
        else if (n->childCode == UI_RECONNECT_CHILD_NO)
          FrameNotifyParent(hdr->frameId, UI_RECONNECT_NOTIFY_NO, 0, 0);
      }
    }
    return false;  // every message passes on
  }

 private:
  // Reaching zero is tested before the text change, so the step from -0.5 to 0 ends the countdown
  // instead of printing 00. A step that overshoots, such as -3 + 4 = 1, ends it as well. Otherwise
  // the text is rewritten only when the whole second changes.
  void Tick(FrameId id, float dt) {
    bool changed = false;
    m_countdown.Advance(dt, &changed);
    if (m_countdown.GetSeconds() >= 0) {
      if (const FrameId timer = FrameGetChild(id, UI_RECONNECT_CHILD_TIMER)) FrameDestroy(timer);
      if (const FrameId yes = FrameGetChild(id, UI_RECONNECT_CHILD_YES)) FrameEnable(yes, 1);
      // Ends the tick registration made at creation, so this branch runs once per countdown.
      FrameUnregisterMessage(id, FRAME_MSG_TICK);
      m_ticking = false;
    } else if (changed) {
      if (const FrameId timer = FrameGetChild(id, UI_RECONNECT_CHILD_TIMER))
        CtlTextSetCodedText(timer, m_countdown.Format());
    }
  }

  UiCountdown m_countdown;
  bool m_ticking = false;
};

}  // namespace

uintptr_t UiReconnectDialogProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      // Or-ed in, so flags already set by others are kept.
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->baseFlags |= 0x10;
      break;
    }
    case FRAME_MSG_CLASS_REGISTER: {
      // Registering again without unregistering first would overwrite the handle and leak the
      // list.
      ASSERTMSG(!s_imageList, "!s_imageList");
      wchar path[FILE_ID_MAX_PATH];
      FileIdToPath(UI_RECONNECT_ART_ICONS, path);
      s_imageList = FrameImageListCreateFromArt(0, 7, 0, {64, 64}, {256, 64}, path, 3);
      break;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
      if (s_imageList) HandleClose(s_imageList);
      // Cleared so that a later registration passes its assertion and builds a new list.
      s_imageList = nullptr;
      break;
    default:
      break;
  }
  // The class messages handled above pass through here too, since none of the cases returns.
  return CtlInstanceProc<ReconnectDialog>(hdr, param, reply);
}
