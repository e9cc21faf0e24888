// Character attacks: how an attack action of the character queue is shown.
// The server reports an attack ahead of its hit; the view times the swing,
// the hit, the end and a second hit as triggers so that the blow lands on the
// server's moment however fast the attack, either by waiting in a ready
// stance before the animation starts or by scaling the animation so that its
// own hit event falls on the hit. Server timings and items reach these paths:
// an attack without a usable timing is refused with one log line.
#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "engine/model/mdlseq.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avseq.h"
#include "krz/agentview/avtrigger.h"

namespace IAgentView {

namespace {

// Trigger types this module creates.
enum : uint32_t {
  TRIGGER_NOCK = 2,
  TRIGGER_ATTACK_DELAYED = 4,
  TRIGGER_ACTION_END = 6,
  TRIGGER_HIT_LATE = 7,
  TRIGGER_HIT = 8,
  TRIGGER_SWING = 18,
};

// Sequence event keys: the animation's own hit, the bow's nock, a second hit.
constexpr uint32_t kEventHit = 1;
constexpr uint32_t kEventNock = 19;
constexpr uint32_t kEventHitLate = 21;

constexpr uint32_t kAnimReady = 35;
constexpr uint32_t kAnimAttack = 41;
constexpr uint32_t kAnimAttackSpecial = 42;
constexpr uint32_t kAnimAttackVariant = 43;
constexpr uint32_t kAnimAttackState = 44;
// The view's base state bit that picks animation 44.
constexpr uint32_t kStateAttackAlt = 0x20;

// Main-hand item types with their own streaks.
constexpr uint32_t kItemBow = 5;
constexpr uint32_t kItemType15 = 15;
constexpr uint32_t kItemType27 = 27;
constexpr uint32_t kItemType28 = 28;
constexpr uint32_t kItemType35 = 35;
constexpr uint32_t kItemType36 = 36;

// The packed word of trigger 4: sequence index (bits 0..15, 0xFFFF none),
// streak class (16..22), transformed (23), animation (24..31). The sequence
// id rides in the high half of the trigger's 64-bit value.
static_assert(sizeof(uintptr_t) >= 8, "trigger values carry a sequence id and a packed word");
constexpr uint32_t kPackTransformed = 1u << 23;

bool Transformed(const CCharView* view) { return view->m_formAnimSet != nullptr; }

float SequenceLength(HandleRec* model, int32_t index) {
  if (!model || index < 0) return 1;
  MdlSequenceQuery query = {};
  ModelQuerySequence(model, uint32_t(index), &query);
  return query.length;
}

// The time of the sequence's event; +infinity when there is none.
float SequenceEvent(HandleRec* model, int32_t index, uint32_t key) {
  if (!model || index < 0) return INFINITY;
  return AvSeqGetEventTime(model, uint32_t(index), key);
}

}  // namespace

bool AvCharTimedAttack(CCharView* view, const AvCharAttackTiming& in, ActionChar* action,
                       float* animDuration, float* endTime) {
  *animDuration = 0;
  *endTime = 0;
  float d = in.duration;
  if (in.special) d *= 1.25f;
  if (!std::isfinite(d) || !(d > 0)) {
    LOG_MSG_ONCE(2, u"(AgentId=%u) attack of duration %g not shown", view->m_agent, double(d));
    return false;
  }
  // 2. Streaks: a status byte 3 of 2 gives some weapons their own.
  uint32_t streakClass = in.streakClass;
  uint32_t streakKind = in.streakKind;
  if (((view->m_dataVisible.status >> 24) & 0x7F) == 2) {
    switch (view->m_mainType) {
      case kItemType36:
        streakClass = 10;
        streakKind = 10;
        if (action) action->params[1] = 10;
        break;
      case kItemType27: streakClass = 10; break;
      case kItemType35: streakClass = 9; break;
      case kItemType15: streakClass = 11; break;
      default: break;
    }
  }
  if (action && (view->m_mainType == kItemBow || view->m_mainType == kItemType28))
    action->params[1] = streakKind;
  // 3. The attack's moments.
  const float k = in.special ? 0.4f : 0.5f;
  const float tS = d * k - 0.1f;
  const float tH = d * k - 0.05f;
  const float tE = d * k;
  HandleRec* model = view->m_model;
  float tN = view->m_mainType == kItemBow ? SequenceEvent(model, in.sequenceIndex, kEventNock)
                                          : INFINITY;
  float tL = SequenceEvent(model, in.sequenceIndex, kEventHitLate);
  // An event time is on the animation's clock; a second hit made up here is
  // on the attack's own clock and neither shifts nor scales.
  const bool lateFromEvent = std::isfinite(tL);
  if (!lateFromEvent && in.special) tL = tE + 0.3f * d;
  // 4. Wait in the ready stance, or scale the animation's hit onto tE.
  float h = SequenceEvent(model, in.sequenceIndex, kEventHit);
  if (!std::isfinite(h) || !(h > 0)) h = 0.001f;
  const float length = SequenceLength(model, in.sequenceIndex);
  if (h + 0.05f < tE) {
    const float delay = tE - h;
    view->PlayAnimation(kAnimReady, INFINITY);
    const uint32_t packed = (uint32_t(in.sequenceIndex) & 0xFFFF) | (streakClass & 0x7F) << 16 |
                            (Transformed(view) ? kPackTransformed : 0) | (in.animation & 0xFF) << 24;
    view->CreateTrigger(TRIGGER_ATTACK_DELAYED, delay,
                        uintptr_t(uint64_t(in.sequenceId) << 32 | packed));
    tN += delay;
    if (lateFromEvent) tL += delay;
    *animDuration = length;
  } else {
    const float r = tE / h;
    *animDuration = length * r;
    view->PlayAnimationSequence(in.animation, in.sequenceId, in.sequenceIndex, *animDuration);
    tN *= r;
    if (lateFromEvent) tL *= r;
    if (streakClass && view->m_opacity != 0) AvCharStreak(view, streakClass, tE);
  }
  // 5.
  view->CreateTrigger(TRIGGER_SWING, tS);
  view->CreateTrigger(TRIGGER_HIT, tH);
  view->CreateTrigger(TRIGGER_ACTION_END, tE);
  if (std::isfinite(tN)) view->CreateTrigger(TRIGGER_NOCK, tN);
  if (std::isfinite(tL)) {
    view->CreateTrigger(TRIGGER_SWING, std::max(tL - 0.05f, 0.0f));
    view->CreateTrigger(TRIGGER_HIT_LATE, tL);
  }
  // 6.
  if (action) {
    view->m_streakClass = uint8_t(action->params[1]);
    if (CCharView* target = action->params[0] ? AvCharFind(action->params[0]) : nullptr)
      target->EnterCombat();
  }
  *endTime = tE;
  return true;
}

void AvCharAttackAction(CCharView* view, ActionChar* action) {
  if (view->m_attackInterval == 0 || view->m_attackModifier == 0) {
    LOG_MSG_ONCE(2, u"(AgentId=%u) attack before the attack timing: not shown", view->m_agent);
    return;
  }
  const bool special = action->params[3] != 0;
  uint32_t animation = kAnimAttack;
  if (special) animation = kAnimAttackSpecial;
  else if (action->params[2]) animation = kAnimAttackVariant;
  else if (view->State() & kStateAttackAlt) animation = kAnimAttackState;
  AvCharAttackTiming in;
  in.animation = animation;
  AvAnimChoose(view->AnimSet(), view->m_stance, animation, &in.sequenceId, &in.sequenceIndex);
  in.special = special;
  in.duration = view->m_attackModifier * view->m_attackInterval;
  in.streakClass = 1;
  in.streakKind = 2;
  float animDuration, endTime;
  AvCharTimedAttack(view, in, action, &animDuration, &endTime);
}

void AvCharAttackDelayed(CCharView* view, const CTrigger* trigger) {
  const uint64_t value = uint64_t(trigger->value);
  const uint32_t packed = uint32_t(value);
  uint32_t sequenceId = uint32_t(value >> 32);
  const uint32_t animation = packed >> 24;
  const uint32_t streakClass = (packed >> 16) & 0x7F;
  int32_t index = (packed & 0xFFFF) == 0xFFFF ? -1 : int32_t(packed & 0xFFFF);
  if (Transformed(view) != ((packed & kPackTransformed) != 0))
    AvAnimChoose(view->AnimSet(), view->m_stance, animation, &sequenceId, &index);
  view->PlayAnimationSequence(animation, sequenceId, index, INFINITY);
  if (!streakClass || view->m_opacity == 0) return;
  if (CTrigger* end = view->FindPendingTrigger(TRIGGER_ACTION_END)) {
    const float left = end->dueTime - float(TriggerGetClock());
    if (left > 0) AvCharStreak(view, streakClass, left);
  }
}

}  // namespace IAgentView
