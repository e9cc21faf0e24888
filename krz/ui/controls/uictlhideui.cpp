/*
 * Runs a check button that hides the interface when input stops, and a bar whose opacity follows
 * the pointer. Checking the button registers the input handlers and arms a frame timer; the
 * timer's message starts the countdown, and tick messages then carry it to zero, where the
 * interface goes. The handlers are plain functions, so they find the button through s_instance,
 * which is set on creation and cleared on destruction. The bar is independent of all this and
 * reacts only to pointer messages.
 */
#include "krz/ui/controls/uictlhideui.h"

#include "base/rtl/assert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlinstance.h"
#include "engine/event/event.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/uireconnect.h"

namespace {

// Registering and unregistering both walk this list, so an event added here is covered on both
// sides.
constexpr unsigned INPUT_EVENTS[] = {EVENT_MOUSE_MOVE, EVENT_BUTTON_DOWN, EVENT_KEY_DOWN};
constexpr uint32_t STRING_LITERAL = 8;

class HideUi;
// The live button. The input handler reaches it only through here.
HideUi* s_instance = nullptr;

void OnInput(const EventInfo* info, const void* data);

class HideUi : public CtlInstance {
 public:
  static FrameProc Base() { return UiCtlBtnProc; }
  static uint32_t ClassStyles() { return CTL_BTN_STYLE_CHECK; }

  // Destroying the previous button runs its OnDestroy, which clears s_instance; the assertion
  // checks that this has happened before the new button takes the place.
  void OnCreate(const FrameMsgHeader*, uintptr_t) {
    if (s_instance) {
      const FrameId previous = s_instance->m_frameId;
      FrameDestroy(previous);
    }
    ASSERTMSG(!s_instance, "!s_instance");
    s_instance = this;
    SetCaption();
  }

  // The interface comes back first, since no input handler will be left to restore it. The
  // handlers go before s_instance is cleared, because OnInput needs it.
  void OnDestroy(const FrameMsgHeader*) {
    if (!m_interfaceShown) ShowInterface();
    RemoveHandlers();
    ASSERTMSG(s_instance == this, "s_instance == this");
    s_instance = nullptr;
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      // A click arrives here and a programmatic change below, and one change may pass through
      // both. SetChecked can therefore run twice with the same value.
      case FRAME_MSG_NOTIFY_SELF: {
        const auto* rec = static_cast<const FrameNotifyRecord*>(param);
        if (rec->code == CTL_BTN_NOTIFY_CHECKED) SetChecked(true);
        if (rec->code == CTL_BTN_NOTIFY_UNCHECKED) SetChecked(false);
        return false;
      }
      case CTL_BTN_MSG_SET_CHECKED: {
        // The engine button keeps the check; this one follows it.
        const FrameId id = m_frameId;
        *result = FrameDefProc(hdr, param, reply);
        // Default processing may destroy the button, so the id was copied beforehand and is tested
        // before any member is touched.
        if (FrameIsValid(id)) SetChecked(param != nullptr);
        return true;
      }
      case FRAME_MSG_TIMER: {
        const auto* msg = static_cast<const FrameMsgTimer*>(param);
        ASSERTMSG(msg->code == UI_CTL_HIDEUI_TIMER_DELAY, "msg.code == TIMER_COUNTDOWN_DELAY");
        if (CtlBtnGetChecked(m_frameId)) {
          // m_counting must be set before SetCaption, which appends the time only while it is
          // true; the caption thus shows the full ten seconds before the first tick.
          m_countdown.Set(UI_CTL_HIDEUI_COUNTDOWN);
          m_counting = true;
          SetCaption();
          FrameRegisterMessage(m_frameId, FRAME_MSG_TICK);
        }
        return false;
      }
      case FRAME_MSG_TICK:
        Tick(static_cast<const FrameMsgTick*>(param)->smoothed);
        return false;
      default:
        return false;
    }
  }

  // Any input: the interface back, the caption back, the wait anew.
  void OnUserInput() {
    StopCounting();
    if (!m_interfaceShown) ShowInterface();
    ArmDelay();
  }

 private:
  void SetChecked(bool checked) {
    if (checked) {
      AddHandlers();
      ArmDelay();
    } else {
      FrameKillTimer(m_frameId, UI_CTL_HIDEUI_TIMER_DELAY);
      StopCounting();
      RemoveHandlers();
    }
  }

  // Killing the timer first keeps a single one running, so repeated input moves the deadline
  // instead of adding further ones.
  void ArmDelay() {
    FrameKillTimer(m_frameId, UI_CTL_HIDEUI_TIMER_DELAY);
    FrameSetTimer(m_frameId, UI_CTL_HIDEUI_TIMER_DELAY, UI_CTL_HIDEUI_DELAY);
  }

  void StopCounting() {
    FrameUnregisterMessage(m_frameId, FRAME_MSG_TICK);
    m_counting = false;
    SetCaption();
  }

  // The countdown runs from -10 towards 0, and the caption is rewritten only when Advance reports
  // a change, not on each tick. At 0 the ticks stop before the interface is hidden.
  void Tick(float dt) {
    bool changed = false;
    m_countdown.Advance(dt, &changed);
    if (m_countdown.GetSeconds() < 0) {
      if (changed) SetCaption();
      return;
    }
    StopCounting();
    // The cursor keeps a show count, so each hide needs exactly one show; m_interfaceShown keeps
    // the two paired.
    if (m_interfaceShown) {
      m_interfaceShown = false;
      FrameShowInterface(0);
      FrameShowCursor(false);
    }
  }

  // Callers test m_interfaceShown first, as a second call would raise the cursor's show count once
  // too often.
  void ShowInterface() {
    m_interfaceShown = true;
    FrameShowInterface(1);
    FrameShowCursor(true);
  }

  // Caption 50513, followed by " mm:ss" while counting.
  void SetCaption() {
    TextBuffer caption;
    TextEncodeInto(&caption, UI_CTL_HIDEUI_CAPTION);
    if (m_counting) {
      // The caption is coded text, so the space goes in as a literal parameter and not as a bare
      // character.
      TextAppendCodedInto(&caption,
                          TextEncodeParams(STRING_LITERAL, uint32_t(TEXT_PARAM_LITERAL_1), u" ", 0u));
      TextAppendCodedInto(&caption, m_countdown.Format());
    }
    CtlBtnSetText(m_frameId, caption.Ptr());
  }

  void AddHandlers() {
    // Without this guard a second check would register OnInput twice, while RemoveHandlers takes
    // away one registration per event.
    if (m_handlers) return;
    m_handlers = true;
    for (unsigned id : INPUT_EVENTS) EventHandlerRegister(id, OnInput, 0);
  }
  void RemoveHandlers() {
    if (!m_handlers) return;
    m_handlers = false;
    for (unsigned id : INPUT_EVENTS) EventHandlerUnregister(id, OnInput);
  }

  UiCountdown m_countdown;
  bool m_interfaceShown = true;
  bool m_counting = false;
  bool m_handlers = false;

  friend void OnInput(const EventInfo*, const void*);
};

void OnInput(const EventInfo*, const void*) {
  HideUi* ptr = s_instance;
  ASSERTMSG(ptr, "ptr");
  if (ptr) ptr->OnUserInput();
}

class FadeBar : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader*, uintptr_t) {
    FrameSetOpacity(m_frameId, UI_CTL_FADEBAR_OPACITY);
    FrameRegisterMessage(m_frameId, FRAME_MSG_MOUSE_OVER_FRAME);
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void*, uintptr_t*) {
    if (hdr->msgId != FRAME_MSG_MOUSE_OVER_FRAME || !param) return false;
    const auto* msg = static_cast<const FrameMsgMouseOverFrame*>(param);
    const bool inside = Inside(msg->current);
    // Only crossing the edge starts a fade: moving from the bar to one of its children leaves
    // m_inside true and the opacity alone.
    if (inside != m_inside) {
      m_inside = inside;
      if (inside)
        FrameFadeOpacity(m_frameId, UI_CTL_FADEBAR_OPACITY, 1.0f, UI_CTL_FADEBAR_FADE_SECONDS, 0);
      else
        FrameFadeOpacity(m_frameId, 1.0f, UI_CTL_FADEBAR_OPACITY, UI_CTL_FADEBAR_FADE_SECONDS, 0);
    }
    return false;
  }

 private:
  bool Inside(FrameId frame) const {
    // Frame 0, the pointer over no frame, counts as outside.
    return frame && (frame == m_frameId || FrameIsAncestor(m_frameId, frame));
  }
  bool m_inside = false;
};

}  // namespace

uintptr_t UiCtlHideUiProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<HideUi>(hdr, param, reply);
}

uintptr_t UiCtlFadeBarProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<FadeBar>(hdr, param, reply);
}

FrameId UiCtlHideUiGetInstance() { return s_instance ? s_instance->m_frameId : 0; }
