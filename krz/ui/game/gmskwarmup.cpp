// The skill warm-up bar (see gmskwarmup.h).
#include "krz/ui/game/gmskwarmup.h"

#include <algorithm>

#include "engine/controls/ctlinstance.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/agentview/avnotice.h"
#include "krz/char/charcli.h"
#include "krz/ui/game/controls/skillprogress.h"
#include "krz/ui/game/gmskmonitor.h"

namespace {

// Shows one progress bar for each long enough skill activation of the controlled character and
// fades it out again. The window listens for three skill notices: an activation makes a new child
// bar under the next code, while a cancel or completion looks up the bar under the latest code,
// tells it the outcome and starts its fade. Older bars may still be fading meanwhile, so every new
// bar gets its own code and a higher layer. A bar that reports itself done is faded through its
// own notification, whichever code it has.
constexpr float kFadeInSeconds = 1, kCancelFadeSeconds = 1, kCompleteFadeSeconds = 2, kDoneFadeSeconds = 1;
constexpr uint32_t kFadeOutFlags = FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE;
constexpr uint32_t kSkillLimit = 3433;

class Warmup : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr, (void)createParam;
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    for (uint32_t id : kNotices) FrameRegisterMessage(m_frameId, id);
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    for (uint32_t id : kNotices) FrameUnregisterMessage(m_frameId, id);
  }
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case GM_SKILL_NOTICE_ACTIVATION:
      case GM_SKILL_NOTICE_CANCELLED:
      case GM_SKILL_NOTICE_COMPLETED:
        if (param) OnNotice(hdr->msgId, param);
        return true;
      case FRAME_MSG_NOTIFY: {
        const auto* rec = static_cast<const FrameNotifyRecord*>(param);
        // Child codes outside the bar range are ignored, so only bars made by OnNotice are faded
        // here.
        if (rec && rec->code == SKILL_PROGRESS_NOTIFY_DONE && IsBarCode(uint32_t(rec->childCode)))
          FrameFadeOpacity(rec->childId, 1, 0, kDoneFadeSeconds, kFadeOutFlags);
        return false;
      }
      case FRAME_MSG_MEASURE: {
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        if (msg && msg->result) *msg->result = {msg->width, GmSkillWarmupHeight(msg->width, msg->height)};
        return true;
      }
      default:
        return false;
    }
  }

 private:
  static constexpr uint32_t kNotices[] = {GM_SKILL_NOTICE_CANCELLED, GM_SKILL_NOTICE_COMPLETED,
                                          GM_SKILL_NOTICE_ACTIVATION};
  static bool IsBarCode(uint32_t code) { return code >= GM_SKWARMUP_CHILD_FIRST && code <= GM_SKWARMUP_CHILD_LAST; }

  void OnNotice(uint32_t id, const void* param) {
    const auto* notice = static_cast<const AvNoticeSkill*>(param);
    // The three notices are read through the same leading record, so agent and skill are checked
    // before anything specific to an activation.
    if (notice->agent != CharCliAgentGetControlled() || notice->skill >= kSkillLimit) return;
    if (id == GM_SKILL_NOTICE_ACTIVATION) {
      const float seconds = GmSkillMonitorActivationSeconds(static_cast<const AvNoticeSkillTime*>(param)->t1);
      if (seconds < GM_SKWARMUP_MIN_SECONDS) return;
      // Stepping the code keeps a new bar apart from one still fading: 0x1000000 is followed by
      // 0x1000001, and 0x1FFFFFE wraps to 0x1000000.
      m_code = m_code >= GM_SKWARMUP_CHILD_LAST ? GM_SKWARMUP_CHILD_FIRST : m_code + 1;
      const FrameId bar =
          FrameCreate(m_frameId, GM_SKWARMUP_BAR_STYLES, int32_t(m_code), SkillProgressProc, 0, nullptr);
      FrameSendMessage(bar, SKILL_PROGRESS_MSG_SKILL, reinterpret_cast<void*>(uintptr_t(notice->skill)), nullptr);
      // The message takes a pointer to non-const data, hence the mutable copy.
      float timed = seconds;
      FrameSendMessage(bar, SKILL_PROGRESS_MSG_TIMED, &timed, nullptr);
      FrameSetLayer(bar, ++m_layer);
      FrameFadeOpacity(bar, 0, 1, kFadeInSeconds, FRAME_FADE_FROM_SOURCE);
      return;
    }
    const FrameId bar = FrameGetChild(m_frameId, int32_t(m_code));
    if (!bar) return;
    const bool cancelled = id == GM_SKILL_NOTICE_CANCELLED;
    FrameSendMessage(bar, cancelled ? SKILL_PROGRESS_MSG_CANCELLED : SKILL_PROGRESS_MSG_COMPLETED, nullptr, nullptr);
    // The bar may be gone once it has handled the message, so it is checked again before the fade.
    if (FrameIsValid(bar))
      FrameFadeOpacity(bar, 1, 0, cancelled ? kCancelFadeSeconds : kCompleteFadeSeconds, kFadeOutFlags);
  }

  // The first bar takes the code after the first.
  uint32_t m_code = GM_SKWARMUP_CHILD_FIRST;
  int32_t m_layer = 0;
};

}  // namespace

// The minimum is applied last and wins over the offered height. A width of 400 with height 100
// gives 32; a width of 200 gives 16, raised to 20.
float GmSkillWarmupHeight(float width, float height) {
  return std::max(GM_SKWARMUP_MIN_HEIGHT, std::min(height, GM_SKWARMUP_HEIGHT_SHARE * width));
}

uintptr_t GmSkillWarmupProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<Warmup>(hdr, param, reply);
}
