// The skill monitor and its agent monitors (see gmskmonitor.h).
#include "krz/ui/game/gmskmonitor.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avselect.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/ui/game/controls/skillprogress.h"
#include "krz/ui/game/gmchatkey.h"
#include "krz/ui/game/gmhelpguide.h"

namespace {

// Skill notices become fading progress entries in a two-level frame tree. The outer monitor hears
// activations and instant uses, finds or creates the child frame for the notice's agent and sends
// the notice on to it. That child gives the skill an entry under a rotating child code, sets a
// timer under the same code, and on the timer fades the entry out and has it destroyed.
// Cancellations and completions go straight to the agent monitors, which filter them by agent.
// Target notices change which agent monitor is opaque, so entries of unselected agents keep
// running unseen.
constexpr uint32_t kSkillLimit = 3433;  // skill ids 0..3432
constexpr uint32_t kEntryStyles = FRAME_STYLE_PARENT_REMEASURE;
constexpr uint32_t kMonitorStyles = FRAME_STYLE_PARENT_CLIENT;

// Notices of an agent beyond the monitors' code range, and of skills beyond
// the skill table, are refused (logged once).
bool AgentAccepted(uint32_t agent) {
  if (agent < GM_SKMON_AGENT_LIMIT) return true;
  LOG_MSG_ONCE_A(2, "Skill monitor: agent %u out of range, notice ignored", agent);
  return false;
}
bool SkillAccepted(uint32_t skill) {
  if (skill < kSkillLimit) return true;
  LOG_MSG_ONCE_A(2, "Skill monitor: skill %u out of range, notice ignored", skill);
  return false;
}

// Steps to the next code and wraps after last, which is itself used: in the activation range
// 0x2FFFFFE is followed by 0x2000000.
uint32_t Advance(uint32_t code, uint32_t first, uint32_t last) { return code >= last ? first : code + 1; }

// The range test relies on the four notice ids being consecutive, 0x10000024 to 0x10000027.
bool IsSkillNotice(uint32_t id) {
  return id >= GM_SKILL_NOTICE_CANCELLED && id <= GM_SKILL_NOTICE_ACTIVATION;
}

// ---------------------------------------------------------------- agent monitor

class AgentMonitor : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    // The agent id travels in the create parameter itself, as Route passes it, and stays fixed for
    // the life of the frame.
    m_agent = uint32_t(createParam);
    ASSERTMSG(m_agent < GM_SKMON_AGENT_LIMIT, "agentId < CHILD_MONITOR_LIMIT");
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    // The starts of activations and the instant uses come from the skill
    // monitor, which routes them here; cancellations and completions are heard
    // directly.
    FrameRegisterMessage(m_frameId, GM_SKILL_NOTICE_CANCELLED);
    FrameRegisterMessage(m_frameId, GM_SKILL_NOTICE_COMPLETED);
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    FrameUnregisterMessage(m_frameId, GM_SKILL_NOTICE_CANCELLED);
    FrameUnregisterMessage(m_frameId, GM_SKILL_NOTICE_COMPLETED);
  }
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    if (IsSkillNotice(hdr->msgId)) {
      if (param) OnSkillNotice(hdr->msgId, param);
      return true;
    }
    switch (hdr->msgId) {
      case FRAME_MSG_TIMER:
        if (param) OnTimer(static_cast<const FrameMsgTimer*>(param)->code);
        return true;
      case FRAME_MSG_REMEASURED: {
        const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
        // The size is stored before the loop because Place reads it. Entries added before the
        // first remeasure were placed with size 0 and get their real rectangle here.
        m_width = msg->clientWidth;
        m_height = msg->clientHeight;
        for (FrameId child = FrameGetRelative(m_frameId, FRAME_REL_FIRST_CHILD, 0); child;
             child = FrameGetRelative(m_frameId, FRAME_REL_NEXT_SIBLING, child))
          Place(child);
        return true;
      }
      case FRAME_MSG_NOTIFY:
        if (param) OnChildNotify(static_cast<const FrameNotifyRecord*>(param));
        return false;
      default:
        return false;
    }
  }

 private:
  static bool IsActivationCode(uint32_t code) {
    return code >= GM_SKMON_CHILD_WARMUP_FIRST && code <= GM_SKMON_CHILD_WARMUP_LAST;
  }
  static bool IsInstantCode(uint32_t code) {
    return code >= GM_SKMON_CHILD_FAST_BOOST_FIRST && code <= GM_SKMON_CHILD_FAST_BOOST_LAST;
  }
  FrameId Entry(uint32_t code) const { return FrameGetChild(m_frameId, int32_t(code)); }

  void OnSkillNotice(uint32_t id, const void* param) {
    const auto* notice = static_cast<const AvNoticeSkill*>(param);
    // Cancellations and completions are broadcast, so those of other agents arrive here too and
    // must be dropped.
    if (notice->agent != m_agent) return;
    if (!SkillAccepted(notice->skill)) return;
    const uint32_t skill = notice->skill;
    switch (id) {
      case GM_SKILL_NOTICE_INSTANT:
        if (!skill) return;
        AddEntry(m_instantCode, skill, 0);
        // Advancing after each use lets a second instant skill stand beside the first, which
        // lingers for 5 seconds.
        m_instantCode = Advance(m_instantCode, GM_SKMON_CHILD_FAST_BOOST_FIRST, GM_SKMON_CHILD_FAST_BOOST_LAST);
        break;
      case GM_SKILL_NOTICE_ACTIVATION: {
        const float seconds =
            GmSkillMonitorActivationSeconds(static_cast<const AvNoticeSkillTime*>(param)->t1);
        // m_activationCode names the running activation, or a code to use next. If an entry still
        // holds it, the new activation moves on: with 0x2000000 running, the next one gets
        // 0x2000001, and a later cancel or completion reaches that newer entry.
        if (Entry(m_activationCode)) m_activationCode = NextActivation();
        AddEntry(m_activationCode, skill, seconds);
        break;
      }
      case GM_SKILL_NOTICE_CANCELLED:
      case GM_SKILL_NOTICE_COMPLETED:
        if (!skill) return;
        if (const FrameId entry = Entry(m_activationCode)) {
          FrameSendMessage(entry,
                           id == GM_SKILL_NOTICE_CANCELLED ? SKILL_PROGRESS_MSG_CANCELLED
                                                           : SKILL_PROGRESS_MSG_COMPLETED,
                           nullptr, nullptr);
          // The ended entry stays on screen until its timer, so the code moves past it. Otherwise
          // a second cancel or completion would change an entry that has already ended.
          m_activationCode = NextActivation();
        }
        break;
      default:
        return;
    }
    // An ending that found no entry still gets here. Skill 0 is tested again because an
    // activation, unlike the other notices, is let through with it. The guide follows
    // AvSelectGetTarget, while the visibility of monitors follows the manual target.
    if (FrameIsValid(m_frameId) && skill && m_agent == AvSelectGetTarget()) GmHelpGuideAddSkill(skill);
  }
  uint32_t NextActivation() const {
    return Advance(m_activationCode, GM_SKMON_CHILD_WARMUP_FIRST, GM_SKMON_CHILD_WARMUP_LAST);
  }

  void AddEntry(uint32_t code, uint32_t skill, float seconds) {
    const FrameId entry = FrameCreate(m_frameId, kEntryStyles, int32_t(code), SkillProgressProc, 0, nullptr);
    FrameSendMessage(entry, SKILL_PROGRESS_MSG_SKILL, reinterpret_cast<void*>(uintptr_t(skill)), nullptr);
    // Zero means complete at once. Activation times have been through
    // GmSkillMonitorActivationSeconds, so no negative or NaN value reaches this test or the timer
    // below.
    if (seconds != 0)
      FrameSendMessage(entry, SKILL_PROGRESS_MSG_TIMED, &seconds, nullptr);
    else
      FrameSendMessage(entry, SKILL_PROGRESS_MSG_COMPLETE_NOW, nullptr, nullptr);
    FrameFadeOpacity(entry, 0, 1, GM_SKMON_ENTRY_FADE_IN_SECONDS, FRAME_FADE_FROM_SOURCE);
    // The timer belongs to the monitor and carries the entry's child code, which is how OnTimer
    // finds the entry again. An activation of 1.4 s starts to fade after 6.4 s.
    FrameSetTimer(m_frameId, code, seconds + GM_SKMON_ENTRY_LINGER_SECONDS);
    FrameSetLayer(entry, ++m_layer);
    Place(entry);
  }

  void OnTimer(uint32_t code) {
    ASSERTMSG(IsActivationCode(code) || IsInstantCode(code), "code in CHILD_WARMUP or CHILD_FAST_BOOST");
    // The entry may already be gone when its timer fires, in which case nothing is left to fade.
    if (const FrameId entry = Entry(code)) FrameFadeOpacity(entry, 1, 0, GM_SKMON_ENTRY_FADE_OUT_SECONDS, FRAME_FADE_DESTROY);
  }

  // Activation entries fill the monitor; instant ones stand off by half the
  // smaller side.
  void Place(FrameId entry) const {
    const auto code = uint32_t(FrameGetChildCode(entry));
    if (IsActivationCode(code)) {
      FrameSetRect(entry, {0, 0}, {m_width, m_height});
    } else if (IsInstantCode(code)) {
      const float m = std::min(m_width, m_height) / 2;
      // In a 200 by 40 monitor m is 20, so the entry sits at (20, -20) and keeps the full 200 by
      // 40 size.
      FrameSetRect(entry, {m, -m}, {m_width, m_height});
    }
  }

  void OnChildNotify(const FrameNotifyRecord* rec) {
    const auto code = uint32_t(rec->childCode);
    if (rec->code != SKILL_PROGRESS_NOTIFY_CLICKED || rec->value1 != 0) return;
    if (!IsActivationCode(code) && !IsInstantCode(code)) return;
    if (!GmChatIsActionKeyHeld()) return;
    // Starting from 0 means that an entry which reports no skill sends no request.
    uint32_t skill = 0;
    FrameSendMessage(rec->childId, SKILL_PROGRESS_MSG_GET_SKILL, nullptr, &skill);
    if (skill) CharCliSendRequest34(m_agent, skill);
  }

  uint32_t m_agent = 0;
  uint32_t m_activationCode = GM_SKMON_CHILD_WARMUP_FIRST;
  uint32_t m_instantCode = GM_SKMON_CHILD_FAST_BOOST_FIRST;
  int32_t m_layer = 0;
  float m_width = 0, m_height = 0;
};

// ---------------------------------------------------------------- skill monitor

class SkillMonitor : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr, (void)createParam;
    // Takes the target already selected, since a targets notice comes only with a later change and
    // Route needs to know whether a new monitor starts visible.
    m_selected = AvSelectGetManualTarget();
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
      case AV_NOTICE_VIEW_DESTROYED: {
        // For this notice the pointer value is the agent id itself, not the address of a record,
        // so it must not be dereferenced or treated as missing when null.
        const auto agent = uint32_t(reinterpret_cast<uintptr_t>(param));
        if (agent < GM_SKMON_AGENT_LIMIT) FrameDestroy(Monitor(agent));
        return true;
      }
      case AV_NOTICE_TARGETS:
        if (param) Select(static_cast<const AvNoticeTargets*>(param)->manualTarget);
        return true;
      case GM_SKILL_NOTICE_INSTANT:
      case GM_SKILL_NOTICE_ACTIVATION:
        if (param) Route(hdr->msgId, param);
        return true;
      default:
        return false;
    }
  }

 private:
  // Registration and unregistration both loop over this list, so a notice added here is covered by
  // both. It also needs a case in OnMessage.
  static constexpr uint32_t kNotices[] = {AV_NOTICE_VIEW_DESTROYED, AV_NOTICE_TARGETS,
                                          GM_SKILL_NOTICE_INSTANT, GM_SKILL_NOTICE_ACTIVATION};

  // Callers check agent against GM_SKMON_AGENT_LIMIT first, as larger ids would give codes outside
  // the monitor range. The largest accepted id, 0xFFFFFE, gives 0x1FFFFFE.
  FrameId Monitor(uint32_t agent) const {
    return FrameGetChild(m_frameId, int32_t(GM_SKMON_CHILD_MONITOR_FIRST + agent));
  }

  void Select(uint32_t agent) {
    // A targets notice that leaves the manual target unchanged must not restart the fade from 0.
    if (agent == m_selected) return;
    if (m_selected < GM_SKMON_AGENT_LIMIT)
      if (const FrameId old = Monitor(m_selected))
        FrameFadeOpacity(old, 1, 0, GM_SKMON_SELECT_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    // Stored even when the agent has no monitor yet, or an id out of range, because Route compares
    // against it when it creates a monitor later.
    m_selected = agent;
    if (agent < GM_SKMON_AGENT_LIMIT)
      if (const FrameId now = Monitor(agent)) {
        FrameFadeOpacity(now, 0, 1, GM_SKMON_SELECT_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        FrameSetLayer(now, ++m_layer);
      }
  }

  // Finds or makes the agent's monitor and hands the notice on to it.
  void Route(uint32_t id, void* param) {
    const uint32_t agent = static_cast<const AvNoticeSkill*>(param)->agent;
    if (!AgentAccepted(agent)) return;
    FrameId monitor = Monitor(agent);
    if (!monitor) {
      monitor = FrameCreate(m_frameId, kMonitorStyles, int32_t(GM_SKMON_CHILD_MONITOR_FIRST + agent),
                            GmSkillMonitorAgentProc, agent, nullptr);
      // Without the zero opacity a monitor created for an unselected agent would show until the
      // selection next changed. Select fades it in when its agent is chosen.
      if (agent == m_selected)
        FrameSetLayer(monitor, ++m_layer);
      else
        FrameSetOpacity(monitor, 0);
    }
    // Sent straight to the one monitor under the original id, so AgentMonitor handles it on the
    // same path as the broadcasts it registers for.
    FrameSendMessage(monitor, id, param, nullptr);
  }

  uint32_t m_selected = 0;
  int32_t m_layer = 0;
};

}  // namespace

float GmSkillMonitorActivationSeconds(float seconds) {
  if (std::isfinite(seconds) && seconds > 0) return seconds;
  // A plain 0 passes without a log line, while -1, infinity and NaN are logged once; NaN gets here
  // because it compares unequal to 0.
  if (seconds != 0)
    LOG_MSG_ONCE_A(2, "Skill monitor: activation time %g taken as 0", double(seconds));
  return 0;
}

uintptr_t GmSkillMonitorProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<SkillMonitor>(hdr, param, reply);
}

uintptr_t GmSkillMonitorAgentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<AgentMonitor>(hdr, param, reply);
}
