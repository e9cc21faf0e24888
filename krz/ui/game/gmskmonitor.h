// The skill monitor "SkillMonitor" (game view child 102): the skills agents
// use as the agent view shows them, one monitor per agent holding a skill
// progress entry per use, only the selected agent's monitor visible.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmSkillMonitorProc(const FrameMsgHeader* hdr, void* param, void* reply);
// One agent's monitor (create parameter: the agent id).
uintptr_t GmSkillMonitorAgentProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The agent view's skill notices: {agent, skill} (AvNoticeSkill) and, for the
// start of an activation, {agent, skill, seconds, ...} (AvNoticeSkillTime).
enum : uint32_t {
  GM_SKILL_NOTICE_CANCELLED = 0x10000024,
  GM_SKILL_NOTICE_INSTANT = 0x10000025,
  GM_SKILL_NOTICE_COMPLETED = 0x10000026,
  GM_SKILL_NOTICE_ACTIVATION = 0x10000027,
};

// Child codes: a monitor per agent; in an agent's monitor, the activation and
// the instant entries, each range wrapping at its end.
enum : uint32_t {
  GM_SKMON_CHILD_MONITOR_FIRST = 0x1000000,
  GM_SKMON_CHILD_FAST_BOOST_FIRST = 0x1000000,
  GM_SKMON_CHILD_FAST_BOOST_LAST = 0x1FFFFFE,
  GM_SKMON_CHILD_WARMUP_FIRST = 0x2000000,
  GM_SKMON_CHILD_WARMUP_LAST = 0x2FFFFFE,
};
// Agent ids below this have a monitor; larger ones are refused.
constexpr uint32_t GM_SKMON_AGENT_LIMIT = 0xFFFFFF;

constexpr float GM_SKMON_SELECT_FADE_SECONDS = 0.1f;
constexpr float GM_SKMON_ENTRY_FADE_IN_SECONDS = 0.1f;
constexpr float GM_SKMON_ENTRY_FADE_OUT_SECONDS = 1;
// An entry starts fading this long after its activation time.
constexpr float GM_SKMON_ENTRY_LINGER_SECONDS = 5;

// An activation time as the monitors take it: a negative, infinite or NaN
// time (the server's) counts as 0, an instant use.
float GmSkillMonitorActivationSeconds(float seconds);
