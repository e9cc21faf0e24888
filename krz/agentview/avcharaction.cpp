// The character views' action and effect queues. What the server reports
// about a character arrives in bursts ahead of its animation: each report
// becomes an action (a step of the character's own animation story) or an
// effect (a visible change of some character). Effects that an action causes
// wait for its hit; hits and other timed moments are triggers the view makes
// while it animates. The catch-up keeps a lagging queue from growing and the
// flush settles everything at once. Server values never reach an assertion:
// the dispatch and settling loops are capped and their overruns logged.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "engine/map/mapquery.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avflag.h"
#include "krz/agentview/avitemview.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avsound.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avrefuse.h"
#include "krz/agentview/avselect.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"

using namespace IAgentView;

namespace {

// Action codes.
enum : uint32_t {
  ACTION_ATTACK_HIT = 0,
  ACTION_ATTACK_HIT_LATE = 1,
  ACTION_ATTACK_STOP = 2,
  ACTION_ATTACK = 3,
  ACTION_EMOTE = 5,
  ACTION_EMOTE_PROFESSION = 6,
  ACTION_EMOTE_TIERED = 7,
  ACTION_EMOTE_COUNTED = 8,
  ACTION_EQUIP = 9,
  ACTION_PROJECTILE = 11,
  ACTION_PROJECTILE_IMPACT = 12,
  ACTION_DROP_CARRIED = 13,
  ACTION_COMPOSITE_REFRESH = 15,
  ACTION_CALLBACK = 16,
  ACTION_SKILL_HIT = 17,
  ACTION_SKILL_HIT_LATE = 18,
  ACTION_SKILL_INTERRUPT = 19,
  ACTION_SKILL_ATTACK = 21,
  ACTION_SKILL_END = 22,
  ACTION_SKILL_CANCEL = 23,
  ACTION_SKILL_TIME = 24,
  ACTION_SKILL_ACTIVATE = 25,
  ACTION_UNEQUIP = 27,
};

// Effect codes.
enum : uint32_t {
  EFFECT_AURA = 0,
  EFFECT_SHAKE = 1,
  EFFECT_HEALTH = 2,
  EFFECT_MARKER = 3,
  EFFECT_TEXT_NUMBER = 4,
  EFFECT_TEXT_COLOURED = 5,
  EFFECT_LEVEL = 6,
  EFFECT_DEFENCE = 7,
  EFFECT_ALLEGIANCE = 8,
  EFFECT_MODEL = 9,
  EFFECT_GROUND_MODEL = 10,
  EFFECT_BAR_CHANGE = 11,
  EFFECT_BAR_SET = 12,
  EFFECT_BASE_NUMBER = 13,
  EFFECT_BAR_MAX = 14,
  EFFECT_BAR_RATE = 15,
  EFFECT_ENERGY_DELTA = 16,
  EFFECT_STATUS = 17,
  EFFECT_STATUS_SYNC = 18,
  EFFECT_ANIMATION_TIMED = 19,
};

// Trigger types.
enum : uint32_t {
  // These values are the row index into kTriggerRows, so a type and its row have to be changed
  // together. A value from AV_TRIGGER_TYPES upward gets the empty row of AvTriggerGetRow.
  TRIGGER_TYPE_COMBAT_END = 1,
  TRIGGER_TYPE_NOCK = 2,
  TRIGGER_TYPE_SEQUENCE_END = 3,
  TRIGGER_TYPE_ATTACK_DELAYED = 4,
  TRIGGER_TYPE_CAST_DELAYED = 5,
  TRIGGER_TYPE_ACTION_END = 6,
  TRIGGER_TYPE_HIT_LATE = 7,
  TRIGGER_TYPE_HIT = 8,
  TRIGGER_TYPE_IDLE = 9,
  TRIGGER_TYPE_FOOTFALL = 10,
  TRIGGER_TYPE_FLASH_END = 13,
  TRIGGER_TYPE_PROJECTILE = 14,
  TRIGGER_TYPE_DROP = 16,
  TRIGGER_TYPE_SWING = 18,
  TRIGGER_TYPE_TIMED_ANIMATION = 19,
  TRIGGER_TYPE_LINK_FADE = 21,
};


// The first field holds the m_animState bits that stand while a trigger of the type is pending:
// CreateTrigger sets them and ClearTriggerStateBits takes them away. The second tells
// ResolveTriggers whether a flush fires the trigger or cancels it. The row's position is the type,
// so a row added in the middle would shift the meaning of the rows after it.
constexpr AvTriggerRow kTriggerRows[AV_TRIGGER_TYPES] = {
    {0, false},     // 0 gadget
    {0, true},      // 1 combat end
    {0, true},      // 2 nock
    {0x40, true},   // 3 sequence end
    {0x100, true},  // 4 attack delayed
    {0x200, true},  // 5 cast delayed
    {0, true},      // 6 action end
    {0, true},      // 7 hit late
    {0, true},      // 8 hit
    {0, false},     // 9 idle
    {0x80, false},  // 10 footfall
    {0, false},     // 11 ghost destroy final
    {0, false},     // 12 ghost destroy start
    {0, true},      // 13 flash end
    {0, true},      // 14 projectile
    {0, true},      // 15 gadget
    {0, true},      // 16 drop
    {0, false},     // 17 ghost sequence change
    {0, true},      // 18 swing
    {0, true},      // 19 timed animation
    {0, false},     // 20 unused
    {0, true},      // 21 link fade
};

// The wait table: bit 0x1 waits on trigger 6 (8 with 0x4), 0x2 on 7.
uint32_t WaitBits(uint32_t code) {
  // Traced through WaitType, ACTION_SKILL_HIT gives 0x5 and waits on TRIGGER_TYPE_HIT,
  // ACTION_SKILL_END gives 0x1 and waits on TRIGGER_TYPE_ACTION_END, and ACTION_SKILL_HIT_LATE
  // gives 0x2 and waits on TRIGGER_TYPE_HIT_LATE. Zero means the action does not wait, which is
  // also how the end of Dispatch knows to leave it in the queue.
  switch (code) {
    case ACTION_ATTACK_HIT:
    case ACTION_SKILL_HIT:
      return 0x5;
    case ACTION_ATTACK_HIT_LATE:
    case ACTION_SKILL_HIT_LATE:
      return 0x2;
    case ACTION_PROJECTILE:
    case ACTION_SKILL_END:
      return 0x1;
    default:
      return 0;
  }
}
uint32_t WaitType(uint32_t bits) {
  // The bits must not be zero: zero would fall through to the late hit. Dispatch keeps to this by
  // passing only codes that have wait bits.
  if (bits & 0x1) return bits & 0x4 ? TRIGGER_TYPE_HIT : TRIGGER_TYPE_ACTION_END;
  return TRIGGER_TYPE_HIT_LATE;
}

// The count starts anew with each call. Reaching the dispatch cap leaves the rest of the queue for
// a later call, while Settle discards what is left after its own cap.
constexpr unsigned kDispatchPasses = 500;
constexpr unsigned kSettlePasses = 100;
constexpr unsigned kCatchUpPasses = 500;
// Ages are the trigger clock minus the action's creation time. A blocked queue is forced open once
// its head is older than 6, an unblocked head younger than 2 is dispatched normally, and an older
// one is hurried until the head's age is below 0.05.
constexpr float kCongestionBlocked = 6.0f;
constexpr float kCatchUpAge = 2.0f;
constexpr float kCatchUpSlack = 0.05f;
// These two serve AvCharQueueCongested, which looks at the oldest action of all views and stays
// quiet until the clock has passed 30.
constexpr double kGlobalCongestionAge = 5.0;
constexpr double kGlobalCongestionStart = 30.0;
// Aura ids run from 0 to 43. PlayEffect tests against this before it looks an id up in the
// constant data.
constexpr uint32_t kAuraIds = 44;
// Effect model files shown on characters: level, energy and heal, damage,
// interruption; the arrow on the bow hand.
constexpr uint32_t kFileLevel = 9190, kFileEnergy = 9185, kFileDamage = 9182;
constexpr uint32_t kFileInterrupt = 22223, kFileArrow = 8502;

// The global list of actions in creation order.
LIST_DECLARE(ActionChar, sequenceLink) s_global;
// The current source (agent, code) later effects attach to.
bool s_sourceSet = false;
// The source is kept as an agent and a code, not as a pointer, because the action may be freed
// before the next effect comes. CreateEffect looks it up again each time and leaves the effect
// unattached when nothing matches.
uint32_t s_sourceAgent = 0;
uint32_t s_sourceCode = 0;
// Set by AvCharMarkSource and used up by the next AvCharAttack or AvCharSkillAttack, which clears
// it even when its agent has no view.
bool s_nextSpecial = false;
// Infinity is the resting value. ACTION_SKILL_TIME stores a time here and the next
// ACTION_SKILL_ACTIVATE dispatched takes it and resets it; an interrupt, a stop or a cancel resets
// it too. One value serves all views.
float s_activationOverride = std::numeric_limits<float>::infinity();
// Deferred callbacks: ACTION_CALLBACK holds a slot index in p1.
struct CallbackSlot {
  AvAfterActionsProc proc;
  void* param;
};
// Queued actions refer to entries by index, so entries are never moved or removed while the module
// runs; a finished index goes to s_freeSlots for reuse.
TArray<CallbackSlot> s_callbacks;
TArray<uint32_t> s_freeSlots;
bool s_runningCallbacks = false;
// The creation serial of view triggers (kept in value2), so a pass can tell
// the triggers it began with from those made during it.
uintptr_t s_triggerSerial = 0;

// Actions and effects carry floats in their integer fields as raw bits. A value written with U
// must be read with F; an ordinary conversion would change it.
float F(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t U(float value) { return std::bit_cast<uint32_t>(value); }

// The flag is normally a static at the call site, so a message appears once per place in the code,
// not once per agent.
bool LoggedOnce(bool* flag) {
  if (*flag) return false;
  *flag = true;
  return true;
}

void RunHeadCallbacks() {
  // A callback may remove actions, and RemoveAction calls this function again. The nested call
  // returns at once, which keeps callbacks in order and the recursion flat.
  if (s_runningCallbacks) return;  // the running loop takes the rest
  s_runningCallbacks = true;
  while (ActionChar* head = s_global.Head()) {
    if (head->code != ACTION_CALLBACK) break;
    // A callback action runs when it reaches the head of s_global, that is, when the actions
    // created before it have left that list. The slot is read first because the action is freed
    // before its callback runs.
    const uint32_t slot = head->params[0];
    ActionCharFree(head);
    if (slot < s_callbacks.Count()) {
      // The slot is copied and given back before the call. The callback may queue another one,
      // which can reuse this slot or make the array grow and move its storage.
      const CallbackSlot cb = s_callbacks[slot];
      s_freeSlots.Add(slot);
      if (cb.proc) cb.proc(cb.param);
    }
  }
  s_runningCallbacks = false;
}

void SharedTriggerCallback(CTrigger* trigger) {
  // Triggers of the view without an agent cannot be routed by agent, so CreateTrigger gives them
  // this function. The shared view is looked up when the trigger fires and may be gone by then.
  if (CCharView* view = AvCharSharedView()) view->OnTrigger(trigger);
}

void Broadcast(uint32_t id, const void* record) {
  FrameBroadcast(id, const_cast<void*>(record), nullptr);
}

void SetSource(uint32_t agent, uint32_t code) {
  s_sourceSet = true;
  s_sourceAgent = agent;
  s_sourceCode = code;
}
// After this, new effects are held by no action and PlayEffectWalk can show them as soon as they
// reach the front of their queue.
void ClearSource() { s_sourceSet = false; }

// The last health effect and whether a killing status or a timed animation
// is among the effects.
struct KillScan {
  EffectChar* health = nullptr;
  bool killing = false;
  void Look(EffectChar* e) {
    if (e->code == EFFECT_HEALTH) health = e;
    // The synchronised status counts, the plain EFFECT_STATUS does not. Health is overwritten by
    // each later health effect, so the last one gets the killing blow.
    if ((e->code == EFFECT_STATUS_SYNC && (e->e1 & CHAR_STATUS_DEAD)) ||
        e->code == EFFECT_ANIMATION_TIMED)
      killing = true;
  }
};

}  // namespace

namespace IAgentView {

const AvTriggerRow& AvTriggerGetRow(uint32_t type) {
  static constexpr AvTriggerRow kNone = {0, false};
  return type < AV_TRIGGER_TYPES ? kTriggerRows[type] : kNone;
}

// ------------------------------------------------------------------ records

ActionChar* CCharView::CreateAction(uint32_t code) {
  ActionChar* action = ActionCharAlloc();
  // The action joins two lists: the view's own queue, which Dispatch works through, and s_global,
  // which orders actions across views for the callbacks and the congestion test. Callers fill in
  // the params after this returns.
  action->code = code;
  action->agent = m_agent;
  action->time = float(TriggerGetClock());
  m_actionQueue.InsertTail(action);
  s_global.InsertTail(action);
  return action;
}

EffectChar* CCharView::CreateEffect(uint32_t code, uint32_t target) {
  EffectChar* effect = EffectCharAlloc();
  effect->code = code;
  effect->target = target;
  // The effect queues on the view it changes, while the action that holds it may belong to another
  // view. It can therefore be in two lists at once, and both have to be left before it is freed.
  m_effectQueue.InsertTail(effect);
  if (s_sourceSet) {
    if (CCharView* source = AvCharFind(s_sourceAgent)) {
      // The search runs from the tail, so the newest action with the source code takes the effect.
      // Only m_actionQueue is searched: an action already parked collects no more effects, and a
      // late one stays unattached.
      for (ActionChar* a = source->m_actionQueue.Tail(); a; a = source->m_actionQueue.Prev(a))
        if (a->code == s_sourceCode) {
          effect->action = a;
          a->effects.InsertTail(effect);
          break;
        }
    }
  }
  return effect;
}

void CCharView::RemoveAction(ActionChar* action) {
  // Effects still held are let go, not freed. They stay in their targets' queues with no action,
  // so removing an action early does not lose a health change or a status.
  while (EffectChar* e = action->effects.Head()) {
    e->action = nullptr;
    action->effects.Unlink(e);
  }
  ActionCharFree(action);
  // The freed action may have been the one a deferred callback was waiting behind in s_global.
  RunHeadCallbacks();
}

// ------------------------------------------------------------------ triggers

CTrigger* CCharView::FindPendingTrigger(uint32_t type, bool withValue, uintptr_t value) const {
  for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
    if (t->type == type && TriggerIsQueued(t) && !t->fired && (!withValue || t->value == value)) return t;
  return nullptr;
}

CTrigger* CCharView::CreateTrigger(uint32_t type, float delay, uintptr_t value) {
  // The rising serial goes into value2. ResolveTriggers and CatchUp compare it with a limit to
  // leave alone the triggers made while they run.
  CTrigger* t = m_agent ? TriggerCreate(type, delay, value, ++s_triggerSerial, m_agent)
                        : TriggerCreateCallback(type, delay, value, ++s_triggerSerial,
                                                SharedTriggerCallback);
  m_triggerList.InsertTail(t);
  m_animState |= AvTriggerGetRow(type).stateBits;
  return t;
}

void CCharView::ClearTriggerStateBits(uint32_t type, const CTrigger* firing) {
  // The bits stay while another trigger of the type is pending. With two sequence ends pending,
  // the first to fire leaves 0x40 set and the second clears it. The firing trigger is left out of
  // the search, or it would keep its own bits alive.
  for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
    if (t != firing && t->type == type && TriggerIsQueued(t) && !t->fired) return;
  m_animState &= ~AvTriggerGetRow(type).stateBits;
}

void CCharView::CancelUnparked(uint32_t type) {
  // A trigger with parked actions is passed over, because those actions still need it to be
  // released. At most one trigger is cancelled per call, and the walk stops there because
  // cancelling may change the list.
  for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
    if (t->type == type && TriggerIsQueued(t) && !t->fired && t->parkedActions.Empty()) {
      TriggerCancel(t);
      break;
    }
  ClearTriggerStateBits(type, nullptr);
}

void CCharView::ParkAction(ActionChar* action, uint32_t type) {
  // When the animation has no such moment pending, a trigger with delay 0 is made, so that the
  // action is not left waiting for something that will not come.
  CTrigger* trigger = FindPendingTrigger(type);
  if (!trigger) trigger = CreateTrigger(type, 0);
  // The queue and the sideline share queueLink, so the action must leave one before it enters the
  // other. It stays in s_global, and callbacks go on waiting for it.
  action->queueLink.Unlink();
  m_actionSidelineQueue.InsertTail(action);
  trigger->parkedActions.InsertTail(action);
  EnterCombat();
  // From here Dispatch takes on only further waiting actions, until TRIGGER_TYPE_ACTION_END or
  // TRIGGER_TYPE_HIT_LATE clears the bit.
  m_animState |= CHAR_ANIM_BLOCKED;
}

// Fires (or, when flushing, drops by the type row) every pending trigger made
// before the pass began, in list order.
void CCharView::ResolveTriggers() {
  // Firing one trigger can create or remove others, so each pass searches again from the head and
  // takes only serials up to this limit. With the limit at 40, a trigger made during the pass gets
  // 41 or more and waits for the next call.
  const uintptr_t limit = s_triggerSerial;
  for (unsigned pass = 0; pass < 4096; ++pass) {
    CTrigger* next = nullptr;
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
      if (t->value2 <= limit && !t->fired) {
        next = t;
        break;
      }
    if (!next) return;
    if (AvTriggerGetRow(next->type).fireOnFlush && TriggerIsQueued(next)) TriggerFire(next);
    else TriggerCancel(next);
  }
}

// ------------------------------------------------------------------ dispatch

void CCharView::Dispatch() {
  static bool s_logged = false;
  for (unsigned loop = 0;; ++loop) {
    if (loop >= kDispatchPasses) {
      if (LoggedOnce(&s_logged))
        LogMsg(2, u"(AgentId=%u) action dispatch stopped after %u passes", m_agent, loop);
      return;
    }
    // 1.
    ActionChar* action = m_actionQueue.Head();
    // The head is taken without testing CHAR_ANIM_BLOCKED; the bit is tested only after an action
    // has been handled. A caller that must respect a block tests it beforehand, as CatchUp and the
    // start of Settle do.
    if (!action) return;
    // 2.
    switch (action->code) {
      case ACTION_ATTACK_HIT:
      case ACTION_SKILL_HIT:
      case ACTION_PROJECTILE:
      case ACTION_SKILL_END:
      case ACTION_ATTACK_HIT_LATE:
      case ACTION_SKILL_HIT_LATE:
        // The action is parked here, not played: its effects come out later through OnTrigger.
        ParkAction(action, WaitType(WaitBits(action->code)));
        break;
      case ACTION_ATTACK_STOP:
      case ACTION_SKILL_INTERRUPT: {
        RemoveLinkObjects(LINK_KIND_ARROW, 0);
        s_activationOverride = std::numeric_limits<float>::infinity();
        if (m_animState & CHAR_ANIM_ATTACK_DELAYED) CancelUnparked(TRIGGER_TYPE_ATTACK_DELAYED);
        // The remaining moments of the broken-off swing are cancelled so that they do not fire
        // into the next animation. A trigger that already holds a parked hit survives and still
        // delivers it.
        for (uint32_t type : {TRIGGER_TYPE_NOCK, TRIGGER_TYPE_SWING, TRIGGER_TYPE_HIT,
                              TRIGGER_TYPE_ACTION_END, TRIGGER_TYPE_HIT_LATE})
          CancelUnparked(type);
        if (action->code == ACTION_ATTACK_STOP) {
          // Movement resumes only when one of these animations is still playing; another one that
          // has already replaced them is left to run.
          if (m_animation == 35 || (m_animation >= 41 && m_animation <= 44)) PlayMovementOrIdle();
        } else {
          if (m_animation == 45) PlayMovementOrIdle();
          AvCharShowModelFile(this, kFileInterrupt);
          // The notice needs m_skillId, so it goes out before the fields are reset below.
          const AvNoticeSkill notice = {m_agent, m_skillId};
          Broadcast(AV_NOTICE_SKILL_INTERRUPTED, &notice);
        }
        RemoveAction(action);
        m_skillId = 0;
        m_streakClass = 0;
        break;
      }
      case ACTION_SKILL_CANCEL: {
        s_activationOverride = std::numeric_limits<float>::infinity();
        if (m_animState & CHAR_ANIM_CAST_DELAYED) CancelUnparked(TRIGGER_TYPE_CAST_DELAYED);
        CancelUnparked(TRIGGER_TYPE_ACTION_END);
        if (m_animState & CHAR_ANIM_CASTING) PlayMovementOrIdle();
        AvCharShowModelFile(this, kFileInterrupt);
        const AvNoticeSkill notice = {m_agent, m_skillId};
        Broadcast(AV_NOTICE_SKILL_INTERRUPTED, &notice);
        RemoveAction(action);
        m_skillId = 0;
        m_streakClass = 0;
        break;
      }
      case ACTION_PROJECTILE_IMPACT: {
        // A waiting impact leaves s_global as well, unlike the actions ParkAction handles. A
        // projectile in flight thus holds up neither the deferred callbacks nor the congestion
        // test. It sets no block either, so the character's next actions go on.
        action->queueLink.Unlink();
        action->sequenceLink.Unlink();
        m_actionSidelineQueue.InsertTail(action);
        // The key in params[0] pairs the impact with its own projectile, as several can be in
        // flight. If that trigger is not pending, one with delay 0 lets the impact show without
        // further waiting.
        CTrigger* t = FindPendingTrigger(TRIGGER_TYPE_PROJECTILE, true, action->params[0]);
        if (!t) t = CreateTrigger(TRIGGER_TYPE_PROJECTILE, 0, action->params[0]);
        t->parkedActions.InsertTail(action);
        // Unlinking from s_global can bring a callback to its head, and no RemoveAction follows
        // here to run it.
        RunHeadCallbacks();
        break;
      }
      case ACTION_DROP_CARRIED: {
        static constexpr uint32_t kDropAnimation = 33;
        if (CurrentPriority() < 0x50) PlayAnimation(kDropAnimation);
        const float event = 0;  // the event-1 time of the sequence (the model module's)
        CreateTrigger(TRIGGER_TYPE_DROP, event / (m_timeScale > 0 ? m_timeScale : 1),
                      action->params[0]);
        RemoveAction(action);
        break;
      }
      case ACTION_COMPOSITE_REFRESH:
        // A view whose model is not built yet has no composite to refresh.
        if (m_composite) CompositeBuildNpcGeometry(m_composite, m_agent);
        RemoveAction(action);
        break;
      case ACTION_SKILL_TIME:
        s_activationOverride = F(action->params[0]);
        RemoveAction(action);
        break;
      case ACTION_ATTACK:
        AvCharAttackAction(this, action);
        RemoveAction(action);
        break;
      case ACTION_EMOTE:
      case ACTION_EMOTE_PROFESSION:
      case ACTION_EMOTE_TIERED:
      case ACTION_EMOTE_COUNTED:
        AvCharEmoteAction(this, action);
        RemoveAction(action);
        break;
      case ACTION_SKILL_ATTACK:
        AvCharSkillAttackAction(this, action);
        RemoveAction(action);
        break;
      case ACTION_SKILL_ACTIVATE:
        // The override is read once and then reset, so a time announced for one activation does
        // not carry over to the next.
        AvCharSkillActivateAction(this, action, s_activationOverride);
        s_activationOverride = std::numeric_limits<float>::infinity();
        RemoveAction(action);
        break;
      case ACTION_EQUIP:
        Equip(action->params[0], action->params[1]);
        RemoveAction(action);
        break;
      case ACTION_UNEQUIP:
        Unequip(action->params[0]);
        RemoveAction(action);
        break;
      default:
        // Actions no module plays yet: the dispatch removes them.
        RemoveAction(action);
        break;
    }
    // 3.
    while (m_animState & CHAR_ANIM_BLOCKED) {
      ActionChar* head = m_actionQueue.Head();
      const uint32_t bits = head ? WaitBits(head->code) : 0;
      if (!bits) return;
      ParkAction(head, WaitType(bits));
    }
  }
}

// ------------------------------------------------------------------ trigger handler

void CCharView::OnTrigger(CTrigger* trigger) {
  // This comes before the handlers, so that they see m_animState as it is without the firing
  // trigger.
  ClearTriggerStateBits(trigger->type, trigger);
  switch (trigger->type) {
    case TRIGGER_TYPE_ACTION_END: {
      // The block ends here even when nothing was parked, for this trigger also marks the plain
      // end of an action.
      m_animState &= ~CHAR_ANIM_BLOCKED;
      bool released = false;
      // RemoveAction frees the action and takes it off the list, so the head is read again on each
      // turn. The effects must play before the removal, which would otherwise let them go
      // unplayed.
      while (ActionChar* a = trigger->parkedActions.Head()) {
        released = true;
        if (a->code == ACTION_ATTACK_HIT) RemoveLinkObjects(LINK_KIND_ARROW, 0);
        if (a->code == ACTION_PROJECTILE) AvCharProjectileLaunch(this, a);
        if (a->code == ACTION_SKILL_HIT || a->code == ACTION_SKILL_END) {
          const AvNoticeSkill notice = {m_agent, m_skillId};
          Broadcast(AV_NOTICE_SKILL_HIT, &notice);
        }
        PlayActionEffects(a);
        RemoveAction(a);
      }
      // The skill is kept while a late hit is pending, and the late hit's own case clears it after
      // release. An end without parked actions leaves it too.
      if (released && !FindPendingTrigger(TRIGGER_TYPE_HIT_LATE)) {
        m_skillId = 0;
        m_streakClass = 0;
      }
      break;
    }
    case TRIGGER_TYPE_HIT_LATE:
    case TRIGGER_TYPE_PROJECTILE: {
      if (trigger->type == TRIGGER_TYPE_HIT_LATE) {
        // The first hit's case stores the target of its last health effect in this value, so the
        // second hit can react against the same character. Zero means there is no target to react
        // to.
        if (trigger->value) HitReaction(uint32_t(trigger->value), HEALTH_KILLING_BLOW, 0);
        // A projectile's arrival does not touch the block, because parking an impact never set it.
        m_animState &= ~CHAR_ANIM_BLOCKED;
      }
      bool released = false;
      while (ActionChar* a = trigger->parkedActions.Head()) {
        released = true;
        PlayActionEffects(a);
        RemoveAction(a);
      }
      if (released && trigger->type == TRIGGER_TYPE_HIT_LATE) {
        m_skillId = 0;
        m_streakClass = 0;
      }
      break;
    }
    case TRIGGER_TYPE_HIT: {
      // Without a parked action the moment simply passes. A hit reported afterwards gets a fresh
      // trigger from ParkAction.
      if (trigger->parkedActions.Empty()) break;
      // The reaction plays now, ahead of the effects themselves. For a view that is not drawn the
      // flag HEALTH_REACTION_PLAYED stays unset, and the health effect asks for the reaction when
      // it plays.
      if (State() & VIEW_STATE_DRAWN) {
        KillScan scan;
        for (ActionChar* a = trigger->parkedActions.Head(); a; a = trigger->parkedActions.Next(a))
          for (EffectChar* e = a->effects.Head(); e; e = a->effects.Next(e)) scan.Look(e);
        if (EffectChar* health = scan.health) {
          if (scan.killing) health->e5 |= HEALTH_KILLING_BLOW;
          HitReaction(health->target, health->e5, 0);
          if (CTrigger* late = FindPendingTrigger(TRIGGER_TYPE_HIT_LATE))
            late->value = health->target;
          health->e5 |= HEALTH_REACTION_PLAYED;
        }
      }
      // A hit shows its effects only when the action ends, so the parked actions move on to that
      // trigger. The block stays in place until it fires.
      CTrigger* end = FindPendingTrigger(TRIGGER_TYPE_ACTION_END);
      if (!end) end = CreateTrigger(TRIGGER_TYPE_ACTION_END, 0);
      while (ActionChar* a = trigger->parkedActions.Head()) {
        trigger->parkedActions.Unlink(a);
        end->parkedActions.InsertTail(a);
      }
      break;
    }
    case TRIGGER_TYPE_COMBAT_END:
      LeaveCombat(false, false);
      break;
    case TRIGGER_TYPE_SEQUENCE_END:
      OnSequenceEnd(uint32_t(trigger->value));
      break;
    case TRIGGER_TYPE_IDLE:
      OnIdleTimer();
      break;
    case TRIGGER_TYPE_FLASH_END:
      m_charState &= ~CHAR_VIEW_HIT_FLASH;
      AvCharModelEffect(m_model, 8, false);
      break;
    case TRIGGER_TYPE_TIMED_ANIMATION:
      // The closing part plays only while the timed state still stands and nothing of a priority
      // above 513 has taken over. The trigger value carries the bits of a float.
      if ((m_animState & CHAR_ANIM_TIMED) && CurrentPriority() <= 513)
        PlayTimedClosing(F(uint32_t(trigger->value)));
      break;
    case TRIGGER_TYPE_FOOTFALL:
      AvCharFootfall(this, uint32_t(trigger->value));
      break;
    case TRIGGER_TYPE_SWING:
      AvCharSwing(this);
      break;
    case TRIGGER_TYPE_ATTACK_DELAYED:
      AvCharAttackDelayed(this, trigger);
      break;
    case TRIGGER_TYPE_CAST_DELAYED:
      AvCharCastDelayed(this, trigger);
      break;
    case TRIGGER_TYPE_LINK_FADE:
      OnLinkFade(trigger->value);
      break;
    case TRIGGER_TYPE_DROP:
      // The carried flag drops.
      AvCharCarriedFlagsForget(m_agent);
      if (m_agent) DropBundle();
      break;
    case AV_CHAR_TRIGGER_ITEM_MOMENT:
      AvCharItemMoment(this);
      break;
    case TRIGGER_TYPE_NOCK:
      AttachLinkObject(LINK_KIND_ARROW, 0, kFileArrow, 1, LINK_NO_DUPLICATE);
      break;
    default:
      // Other trigger types belong to other views.
      break;
  }
}

// ------------------------------------------------------------------ effects

void CCharView::PlayActionEffects(ActionChar* action) {
  // Each turn must take the head off the action's list, by freeing or by playing it, or the loop
  // would not end.
  while (EffectChar* effect = action->effects.Head()) {
    CCharView* target = AvCharFind(effect->target);
    if (!target) {
      EffectCharFree(effect);  // leaves both lists
      continue;
    }
    KillScan scan;
    // The scan stops before this effect, so both the health change and the sign of death have to
    // lie ahead of it. With health, a dead status and then this effect queued, the health effect
    // is marked as the killing blow before it plays.
    for (EffectChar* e = target->m_effectQueue.Head(); e && e != effect;
         e = target->m_effectQueue.Next(e))
      scan.Look(e);
    if (scan.health && scan.killing) scan.health->e5 |= HEALTH_KILLING_BLOW;
    // Earlier effects of the target first, this one last.
    bool played = false;
    // A target's effects appear in the order they arrived, so those ahead play too, even if
    // another action still holds them. That action then finds them gone from its list.
    while (EffectChar* head = target->m_effectQueue.Head()) {
      // The comparison comes before the call because PlayEffect frees the effect.
      played = head == effect;
      target->PlayEffect(head);
      if (played) break;
    }
    if (!played) EffectCharFree(effect);  // not in its target's queue: dropped
    // Effects behind this one that no action holds have been waiting for it and can follow now.
    target->PlayEffectWalk();
    if (target->m_data) {
      CCharData& shown = target->m_dataVisible;
      // The shown pending value never ends above what the record holds. With a record value of 0.4
      // and a pending of 0.6, the view gets 0.4.
      shown.energy.pending = std::min(target->m_data->energy.value, target->m_data->energy.pending);
      shown.health.pending = std::min(target->m_data->health.value, target->m_data->health.pending);
    }
  }
}

void CCharView::PlayEffectWalk() {
  while (EffectChar* e = m_effectQueue.Head()) {
    // The first held effect stops the walk, and unattached ones behind it wait as well; playing
    // them early would break the order of arrival.
    if (e->action) return;
    PlayEffect(e);
  }
}

void CCharView::PlayEffect(EffectChar* e) {
  ActionChar* action = e->action;
  // The effect leaves both lists before it is played, so code reached from the switch cannot meet
  // it again. The action and the attacker are read first. Cases must break and not return, because
  // the effect is freed after the switch.
  e->queueLink.Unlink();
  if (e->effectLink.IsLinked()) e->effectLink.Unlink();
  e->action = nullptr;
  CCharView* attacker = action ? AvCharFind(action->agent) : nullptr;
  // Agent 0 is the shared view, which cannot count as an attacker.
  if (attacker && !action->agent) attacker = nullptr;
  switch (e->code) {
    case EFFECT_AURA:
      if (e->e1 >= kAuraIds) {
        static uint64_t s_logged = 0;
        // One log line per id: id 50 uses bit 50, while ids from 63 upward share bit 63, so that
        // the shift stays within the 64 bits.
        const uint32_t bit = e->e1 < 64 ? e->e1 : 63;
        if (!(s_logged & (uint64_t(1) << bit))) {
          s_logged |= uint64_t(1) << bit;
          LogMsg(2, u"(AgentId=%u) aura id %u out of range", m_agent, e->e1);
        }
      }
      if (e->e1 < kAuraIds) {
        if (!e->e2) {
          RemoveLinkObjects(LINK_KIND_AURA, e->e1);
        } else {
          uint32_t file;
          // The model id is copied out of the record byte by byte, so its offset need not be
          // aligned.
          memcpy(&file, ConstAuraGet(e->e1) + CONST_AURA_MODEL_BYTE, sizeof(file));
          // The size follows the character: a radius of 14 gives 1 and a radius of 28 gives 2.
          AttachLinkObject(LINK_KIND_AURA, e->e1, file, Radius() * (1.0f / 14), 0);
        }
      }
      break;
    case EFFECT_SHAKE: {
      const AvNoticeShake notice = {16.0f, 0.25f, m_agent};
      Broadcast(AV_NOTICE_SHAKE, &notice);
      break;
    }
    case EFFECT_HEALTH: {
      uint32_t flags = e->e5;
      const float amount = F(e->e2);
      // A number is meant for losses and zero. A positive amount, or one that is not a number,
      // fails the test and is shown without one. The flag is added to the local copy only.
      if (!(flags & HEALTH_NO_NUMBER) && !(amount <= 0)) {
        static bool s_logged = false;
        if (LoggedOnce(&s_logged))
          LogMsg(2, u"(AgentId=%u) health effect with amount %g shown without a number", m_agent,
                 double(amount));
        flags |= HEALTH_NO_NUMBER;
      }
      if (!(flags & HEALTH_NO_NUMBER))
        ShowHealthChange(e->e1, amount, e->e3, U(e->e4), false, flags & HEALTH_CRITICAL);
      else if (!IsDead())
        m_dataVisible.health.ApplyDelta(e->e3);
      StartHitFlash();
      EnterCombat();
      AvCharPain(this, amount);
      if (attacker) {
        attacker->EnterCombat();
        // Attacker and target differ in the ally bit, so they stand on opposite sides.
        if (((attacker->m_charState ^ m_charState) & CHAR_VIEW_ALLY) != 0) AvMusicResetCalm();
        // A reaction already played at the hit moment is not repeated. Otherwise the attacker
        // plays it here, and an impact also passes on the value it was queued with.
        if (!(flags & HEALTH_REACTION_PLAYED)) {
          uint32_t reaction = flags;
          if (action->code == ACTION_SKILL_END) reaction |= HEALTH_NO_SOUND;
          if (action->code == ACTION_PROJECTILE_IMPACT) reaction |= HEALTH_PROJECTILE;
          attacker->HitReaction(m_agent, reaction,
                                action->code == ACTION_PROJECTILE_IMPACT ? action->params[1] : 0);
        }
      }
      break;
    }
    case EFFECT_MARKER: {
      m_markerByte = uint8_t(e->e1);
      const AvNoticeMarker notice = {m_agent, e->e1};
      Broadcast(AV_NOTICE_MARKER, &notice);
      break;
    }
    case EFFECT_TEXT_NUMBER:
      FloatText(0, TextEncodeParams(1149, TEXT_PARAM_NUMBER_1, e->e1, 0), 0xFF00FF00u, 0, 0);
      break;
    case EFFECT_TEXT_COLOURED: {
      static constexpr uint32_t kColors[4] = {0xFF0000FFu, 0xFFFF0000u, 0xFFFADC46u, 0xFF7D6E96u};
      const uint32_t color = e->e1 < 4 ? kColors[e->e1] : 0xFFFFFFFFu;
      FloatText(0, TextEncodeParams(1150, TEXT_PARAM_NUMBER_1, e->e2, 0), color, 0, 0);
      break;
    }
    case EFFECT_LEVEL: {
      m_dataVisible.level = uint8_t(e->e1);
      AvCharShowFile(this, kFileLevel, 0,
                     GHOST_FLAG_CENTER_ON_BODY |
                         (m_agent == AvGetFocusAgent() ? GHOST_FLAG_SOUND_MODEL : 0u),
                     0);
      const AvNoticeLevel notice = {m_agent, e->e1 & 0xFF};
      Broadcast(AV_NOTICE_LEVEL, &notice);
      break;
    }
    case EFFECT_DEFENCE: {
      EnterCombat();
      if (attacker) {
        attacker->EnterCombat();
        AvSoundClash(attacker->m_weaponSoundClass, AvCharArmourFlags(this), e->e2, m_position,
                     AvCharSoundFocus(this, attacker));
        if (e->e2 == 0) AvCharSpark(this, e->e1, 1);
      }
      // The word for the result appears only when the focus agent made the attack. Results 0 to 4
      // pick from the table and higher ones share one text.
      if (e->e1 && e->e1 == AvGetFocusAgent()) {
        static constexpr uint32_t kTexts[5] = {471, 473, 475, 476, 478};
        FloatText(0, TextEncode(e->e2 < 5 ? kTexts[e->e2] : 480), 0xFFFFFF00u, 0, 0);
      }
      break;
    }
    case EFFECT_ALLEGIANCE:
      m_allegiance = uint8_t(e->e1);
      if (m_agent) AvSelectRefreshAgent(m_agent);
      RecolorBar();
      break;
    case EFFECT_BAR_CHANGE: {
      const uint32_t focus = AvGetFocusAgent();
      const uint32_t mode = PENDING_GHOST_SCALE | PENDING_GHOST_FOLLOW;
      // Bar 0 is energy; other values are treated as health. Bit 0x1 of e8 leaves the shown bar
      // untouched, while the model files still appear. For health, a positive amount shows the
      // heal model, and a negative one starts combat, the flash and the damage model.
      if (e->e2 == 0) {
        if (!(e->e8 & 0x1)) m_dataVisible.energy.ApplyDelta(e->e4);
        AvCharShowFile(this, kFileEnergy, mode, m_agent == focus ? GHOST_FLAG_SOUND_MODEL : 0u, 0);
      } else {
        // The focus is tested for zero first, or a change without a source would match a missing
        // focus agent.
        const uint32_t flags =
            focus && (m_agent == focus || e->e1 == focus) ? GHOST_FLAG_SOUND_MODEL : 0u;
        if (e->e3 > 0) AvCharShowFile(this, kFileEnergy, mode, flags, 0);
        if (e->e3 < 0) {
          EnterCombat();
          StartHitFlash();
          AvCharShowFile(this, kFileDamage, mode, flags, 0);
        }
        if (!(e->e8 & 0x1)) ShowHealthChange(e->e1, e->e3, e->e4, e->e5, e->e3 > 0, false);
      }
      break;
    }
    case EFFECT_BAR_SET: {
      CCharBar& bar = m_dataVisible.Bar(e->e1);
      bar.value = F(e->e2);
      bar.valueRate = e->e3;
      break;
    }
    case EFFECT_BASE_NUMBER:
      FloatNumber(int32_t(e->e2), m_agent, 0);
      break;
    case EFFECT_BAR_MAX: {
      CCharBar& bar = m_dataVisible.Bar(e->e1);
      // A dead character's maximum is written directly and not through SetMaximum. AvCharBarMax
      // makes the same choice for the record, so the two should be changed together.
      if (IsDead()) bar.maximum = e->e2;
      else bar.SetMaximum(e->e2);
      if (AvMapGetKind() == AV_MAP_OUTPOST) bar.pending = 1;
      break;
    }
    case EFFECT_BAR_RATE:
      m_dataVisible.Bar(e->e1).pendingRate = F(e->e2);
      break;
    case EFFECT_ENERGY_DELTA:
      m_dataVisible.energy.ApplyDelta(F(e->e2));
      break;
    case EFFECT_STATUS:
    case EFFECT_STATUS_SYNC:
      ChangeStatus(e->e1, e->code == EFFECT_STATUS_SYNC);
      break;
    case EFFECT_ANIMATION_TIMED:
      PlayTimed(F(e->e1));
      break;
    case EFFECT_MODEL:
      AvCharShowFile(this, AvCharEffectModelFile(e->e2), PENDING_GHOST_ATTACH, 0, e->e1);
      break;
    case EFFECT_GROUND_MODEL: {
      const uint32_t file = AvCharEffectModelFile(e->e2);
      if (!file) break;
      // The coordinates come straight from the report, and a value that is not finite must not
      // reach the altitude query below.
      if (!std::isfinite(e->e3) || !std::isfinite(e->e4)) {
        static bool s_logged = false;
        if (LoggedOnce(&s_logged))
          LogMsg(2, u"(AgentId=%u) ground model at a point that is not finite", m_agent);
        break;
      }
      PendingGhost* p = AvCharPendingGhostCreate(this, file, 0, float(e->e6), PENDING_GHOST_FREE);
      const uint32_t plane = e->e5 & 0xFFFF;
      p->position = {e->e3, e->e4, MapGetAltitude({e->e3, e->e4, plane, 0}, 0)};
      p->teamColor = e->e7;
      // The release comes last, after the position and colour have been filled in.
      AvCharPendingGhostRelease(p);
      break;
    }
    default:
      break;
  }
  EffectCharFree(e);
}

// ------------------------------------------------------------------ catch-up, flush

void CCharView::CatchUp() {
  // 1. A death waiting to be shown.
  if (m_charState & CHAR_VIEW_DEATH_PENDING) {
    // The block has to go first, because Settle dispatches at once only when it is clear. The
    // pending flag is cleared as well, so that the next call does not show the death again.
    m_animState &= ~CHAR_ANIM_BLOCKED;
    m_charState &= ~CHAR_VIEW_DEATH_PENDING;
    LeaveCombat(false, false);
    m_charState |= CHAR_VIEW_DEAD;
    if (m_agent) AvRefreshFilterStates(this);
    // The remaining actions are settled before the final pose, or one of them could start an
    // animation over it.
    Settle();
    SetGroundOriented(true);
    PlayAnimation(62);
    if (m_agent) AvSelectRefreshAgent(m_agent);
    return;
  }
  // 2.
  ActionChar* head = m_actionQueue.Head();
  if (!head) return;
  const float now = float(TriggerGetClock());
  // 3.
  if (m_animState & CHAR_ANIM_BLOCKED) {
    // The age counts from the creation of the waiting head, not from the start of the block. A
    // head aged 6.5 opens the queue, passes the test against 2 below and goes straight on to the
    // hurried loop.
    if (!(now - head->time > kCongestionBlocked)) return;
    LogMsg(2, u"ActionChar queue congestion (AgentId=%u)", m_agent);
    m_animState &= ~CHAR_ANIM_BLOCKED;
  }
  // 4.
  if (now - head->time < kCatchUpAge) {
    Dispatch();
    return;
  }
  // 5.
  for (unsigned pass = 0; pass < kCatchUpPasses; ++pass) {
    // The clock was read once above, so the work done here does not make the remaining actions
    // look older. A head aged 2.4 starts the loop, and a following head aged 0.03 ends it.
    head = m_actionQueue.Head();
    if (!head || !(now - head->time >= kCatchUpSlack)) return;
    const uintptr_t limit = s_triggerSerial;
    // Pending triggers are fired ahead of their time, in list order, whatever their table row
    // says; ResolveTriggers would cancel some of them. This releases parked actions and the block
    // before the next dispatch.
    for (unsigned guard = 0; guard < 4096; ++guard) {
      CTrigger* next = nullptr;
      for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->value2 <= limit && TriggerIsQueued(t) && !t->fired) {
          next = t;
          break;
        }
      if (!next) break;
      TriggerFire(next);
    }
    Dispatch();
  }
}

void CCharView::Settle() {
  // A blocked queue waits for the loop below, where its trigger is resolved first.
  if (!(m_animState & CHAR_ANIM_BLOCKED)) Dispatch();
  unsigned loop = 0;
  // Resolving releases parked actions, and dispatching can create new triggers, so both repeat
  // until all three lists are empty or the cap is reached.
  while ((!m_triggerList.Empty() || !m_actionQueue.Empty() || !m_actionSidelineQueue.Empty()) &&
         loop < kSettlePasses) {
    ResolveTriggers();
    Dispatch();
    ++loop;
  }
  if (loop >= kSettlePasses) {
    static bool s_logged = false;
    if (LoggedOnce(&s_logged))
      LogMsg(2, u"(AgentId=%u) settling stopped after %u passes", m_agent, loop);
  }
  // After one more round, whatever is left is discarded. Actions removed this way do not play
  // their effects; those stay unattached in their targets' queues.
  ResolveTriggers();
  while (ActionChar* a = m_actionSidelineQueue.Head()) RemoveAction(a);
  while (ActionChar* a = m_actionQueue.Head()) RemoveAction(a);
  while (CTrigger* t = m_triggerList.Head()) TriggerCancel(t);
}

// All effects waiting on this view play first, including those an action still holds. Settling
// then plays the actions, which may still hold effects on other characters.
void CCharView::ReleaseQueued() {
  while (EffectChar* e = m_effectQueue.Head()) PlayEffect(e);
  Settle();
}

// Nothing is played here. This view's effects are freed, but effects its actions hold on other
// characters are only detached and can still play there.
void CCharView::DropQueues() {
  while (EffectChar* e = m_effectQueue.Head()) EffectCharFree(e);
  while (ActionChar* a = m_actionQueue.Head()) RemoveAction(a);
  while (ActionChar* a = m_actionSidelineQueue.Head()) RemoveAction(a);
  while (CTrigger* t = m_triggerList.Head()) TriggerCancel(t);
}

// Actions are freed directly and not through RemoveAction, so waiting callbacks do not run during
// shutdown. The slots go after the actions that refer to them.
void AvCharQueuesShutdown() {
  while (ActionChar* a = s_global.Head()) ActionCharFree(a);
  s_callbacks.Free();
  s_freeSlots.Free();
  s_sourceSet = false;
  s_nextSpecial = false;
  s_activationOverride = std::numeric_limits<float>::infinity();
}

}  // namespace IAgentView

// ------------------------------------------------------------------ module API

bool AvCharQueueCongested() {
  const double clock = TriggerGetClock();
  const ActionChar* head = s_global.Head();
  return head && clock > kGlobalCongestionStart && clock - head->time > kGlobalCongestionAge;
}

void AvCharQueueCallback(AvAfterActionsProc proc, void* param) {
  // With nothing queued the callback runs inside this call, so the caller must be ready for it
  // before this function returns.
  if (s_global.Empty()) {
    proc(param);
    return;
  }
  uint32_t slot;
  if (!s_freeSlots.Empty()) {
    slot = s_freeSlots.Pop();
  } else {
    slot = s_callbacks.Count();
    s_callbacks.Add({nullptr, nullptr});
  }
  s_callbacks[slot] = {proc, param};
  // This action belongs to no view's queue, so Dispatch never meets it. It waits in s_global and
  // is taken by RunHeadCallbacks.
  ActionChar* action = ActionCharAlloc();
  action->code = ACTION_CALLBACK;
  action->time = float(TriggerGetClock());
  action->params[0] = slot;
  s_global.InsertTail(action);
}

unsigned IAgentView::AvCharGlobalActionCount() {
  // The count includes waiting callbacks and parked hits, but not parked impacts, which have left
  // this list.
  unsigned count = 0;
  for (ActionChar* a = s_global.Head(); a; a = s_global.Next(a)) ++count;
  return count;
}

namespace {

// Agent 0 gives no view here, so a report without an agent cannot land on the shared view by way
// of this lookup.
CCharView* Queued(uint32_t agent) { return agent ? AvCharFind(agent) : nullptr; }

void QueueAction(uint32_t agent, uint32_t code, bool source) {
  if (CCharView* view = Queued(agent)) {
    view->CreateAction(code);
    // With a source set, the effects that follow wait for this action. After AvCharAttackHit for
    // agent 7, a health change for agent 9 queues on 9's view but is held by 7's hit, and it plays
    // when 7's action ends.
    if (source) SetSource(agent, code);
    else ClearSource();
  }
}

CCharData* RecordOf(uint32_t agent) { return IAgentView::AvCharDataGet(agent); }

}  // namespace

void AvCharAttackHit(uint32_t agent) { QueueAction(agent, ACTION_ATTACK_HIT, true); }
void AvCharAttackHitLate(uint32_t agent) { QueueAction(agent, ACTION_ATTACK_HIT_LATE, true); }
// A stop leaves the current source as it is, and so do the interrupt and the cancel below.
void AvCharAttackStop(uint32_t agent) {
  if (CCharView* view = Queued(agent)) view->CreateAction(ACTION_ATTACK_STOP);
}
void AvCharSkillHit(uint32_t agent) { QueueAction(agent, ACTION_SKILL_HIT, true); }
void AvCharSkillHitLate(uint32_t agent) { QueueAction(agent, ACTION_SKILL_HIT_LATE, true); }
void AvCharSkillEnd(uint32_t agent) { QueueAction(agent, ACTION_SKILL_END, true); }
void AvCharSkillInterrupt(uint32_t agent) {
  if (CCharView* view = Queued(agent)) view->CreateAction(ACTION_SKILL_INTERRUPT);
}
void AvCharSkillCancel(uint32_t agent) {
  if (CCharView* view = Queued(agent)) view->CreateAction(ACTION_SKILL_CANCEL);
}

void AvCharMarkSource(uint32_t agent) {
  if (Queued(agent)) s_nextSpecial = true;
}

void AvCharAttack(uint32_t agent, uint32_t target, uint32_t value) {
  if (CCharView* view = Queued(agent)) {
    ActionChar* a = view->CreateAction(ACTION_ATTACK);
    a->params[0] = target;
    a->params[2] = value;
    a->params[3] = s_nextSpecial;
  }
  // Cleared outside the test, so a mark cannot pass to a later attack when this agent has no view.
  s_nextSpecial = false;
  ClearSource();
}

void AvCharEmote(uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
  if (CCharView* view = Queued(agent)) {
    ActionChar* e = view->CreateAction(ACTION_EMOTE);
    e->params[0] = a;
    // The third argument goes into params[1] and the second into params[2]; the reader of
    // ACTION_EMOTE has to use the same order.
    e->params[1] = c;
    e->params[2] = b;
  }
  ClearSource();
}

namespace {
void QueueEmote(uint32_t agent, uint32_t code, uint32_t a, uint32_t b) {
  // These emotes leave the current source in place, unlike AvCharEmote.
  if (CCharView* view = Queued(agent)) {
    ActionChar* e = view->CreateAction(code);
    e->params[0] = a;
    e->params[1] = b;
  }
}
}  // namespace

void AvCharEmoteProfession(uint32_t agent, uint32_t a, uint32_t b) {
  QueueEmote(agent, ACTION_EMOTE_PROFESSION, a, b);
}
void AvCharEmoteTiered(uint32_t agent, uint32_t a, uint32_t b) {
  QueueEmote(agent, ACTION_EMOTE_TIERED, a, b);
}
void AvCharEmoteCounted(uint32_t agent, uint32_t a, uint32_t b) {
  QueueEmote(agent, ACTION_EMOTE_COUNTED, a, b);
}

void AvCharSkillAttack(uint32_t agent, uint32_t target, uint32_t value) {
  if (CCharView* view = Queued(agent)) {
    ActionChar* a = view->CreateAction(ACTION_SKILL_ATTACK);
    a->params[0] = target;
    // Only the low 16 bits are kept: 0x12345 becomes 0x2345.
    a->params[2] = value & 0xFFFF;
    a->params[3] = s_nextSpecial;
  }
  s_nextSpecial = false;
  ClearSource();
}

void AvCharSkillActivate(uint32_t agent, uint32_t target, uint32_t value) {
  if (CCharView* view = Queued(agent)) {
    ActionChar* a = view->CreateAction(ACTION_SKILL_ACTIVATE);
    a->params[0] = target;
    a->params[1] = value & 0xFFFF;
  }
  ClearSource();
}

void AvCharSetSkillTime(uint32_t agent, float seconds) {
  // The time travels through the queue instead of being stored directly, so it takes effect in its
  // turn, ahead of the activation queued after it.
  if (CCharView* view = Queued(agent))
    view->CreateAction(ACTION_SKILL_TIME)->params[0] = U(seconds);
}

void AvCharEquip(uint32_t agent, uint32_t slot, uint32_t item) {
  CCharView* view = Queued(agent);
  AV_REFUSE_NO_VIEW(view, agent, "AvCharEquip");
  ActionChar* a = view->CreateAction(ACTION_EQUIP);
  a->params[0] = slot;
  a->params[1] = item;
  ClearSource();
}

void AvCharUnequip(uint32_t agent, uint32_t slot) {
  CCharView* view = Queued(agent);
  AV_REFUSE_NO_VIEW(view, agent, "AvCharUnequip");
  view->CreateAction(ACTION_UNEQUIP)->params[0] = slot;
  ClearSource();
}

void AvCharDropCarried(uint32_t agent, uint32_t value) {
  CCharView* view = Queued(agent);
  if (!view) return;
  view->CreateAction(ACTION_DROP_CARRIED)->params[0] = value;
  ClearSource();
}

void AvCharRefreshComposite(uint32_t agent) { QueueAction(agent, ACTION_COMPOSITE_REFRESH, false); }

void AvCharProjectileImpact(uint32_t agent, uint32_t key, uint32_t value) {
  // An impact without an agent goes to the shared view, where AvCharReleaseImpact finds it by its
  // key.
  CCharView* view = agent ? Queued(agent) : AvCharSharedView();
  if (!view) return;
  ActionChar* a = view->CreateAction(ACTION_PROJECTILE_IMPACT);
  a->params[0] = key;
  a->params[1] = value;
  if (agent) SetSource(agent, ACTION_PROJECTILE_IMPACT);
  else ClearSource();
}

// Effects.
void AvCharHealthChange(uint32_t agent, uint32_t source, float amount, float applied,
                        uint32_t flags) {
  AV_REFUSE_AGENT_ZERO(agent, "AvCharHealthChange");
  // The record takes the change now, with or without a view (the shown bar
  // follows it).
  if (!(flags & HEALTH_NO_NUMBER))
    if (CCharData* data = RecordOf(agent)) data->health.ApplyDelta(amount);
  CCharView* view = Queued(agent);
  if (!view) return;
  EffectChar* e = view->CreateEffect(EFFECT_HEALTH, agent);
  e->e1 = source;
  // The amount is stored as bits because e2 is an integer field; e3 and e4 hold floats. PlayEffect
  // has to read each one the same way.
  e->e2 = U(amount);
  e->e3 = applied;
  e->e4 = F(0);
  e->e5 = flags;
}

void AvCharBarChange(uint32_t agent, uint32_t source, uint32_t bar, float amount, float applied,
                     uint32_t flags) {
  AV_REFUSE_AGENT_ZERO(agent, "AvCharBarChange");
  // PlayEffect tests the same bit in e8, so the record and the shown bar skip the change together.
  if (!(flags & 0x1))
    if (CCharData* data = RecordOf(agent)) data->Bar(bar).ApplyDelta(amount);
  CCharView* view = Queued(agent);
  if (!view) return;
  EffectChar* e = view->CreateEffect(EFFECT_BAR_CHANGE, agent);
  e->e1 = source;
  e->e2 = bar;
  e->e3 = amount;
  e->e4 = applied;
  e->e8 = flags;
}

void AvCharBarSet(uint32_t agent, uint32_t bar, float value, float rate) {
  AV_REFUSE_AGENT_ZERO(agent, "AvCharBarSet");
  // The record takes the values now, while the shown bar gets them when the effect's turn comes.
  // The two differ in between on purpose.
  if (CCharData* data = RecordOf(agent)) {
    data->Bar(bar).value = value;
    data->Bar(bar).valueRate = rate;
  }
  if (CCharView* view = Queued(agent)) {
    EffectChar* e = view->CreateEffect(EFFECT_BAR_SET, agent);
    e->e1 = bar;
    e->e2 = U(value);
    e->e3 = rate;
  }
}

void AvCharBarMax(uint32_t agent, uint32_t bar, uint32_t maximum) {
  AV_REFUSE_AGENT_ZERO(agent, "AvCharBarMax");
  if (CCharData* data = RecordOf(agent)) {
    if (data->TestStatus(CHAR_STATUS_DEAD)) data->Bar(bar).maximum = maximum;
    else data->Bar(bar).SetMaximum(maximum);
  }
  if (CCharView* view = Queued(agent)) {
    EffectChar* e = view->CreateEffect(EFFECT_BAR_MAX, agent);
    e->e1 = bar;
    e->e2 = maximum;
  }
}

void AvCharBarRate(uint32_t agent, uint32_t bar, float rate) {
  AV_REFUSE_AGENT_ZERO(agent, "AvCharBarRate");
  if (CCharData* data = RecordOf(agent)) data->Bar(bar).pendingRate = rate;
  if (CCharView* view = Queued(agent)) {
    EffectChar* e = view->CreateEffect(EFFECT_BAR_RATE, agent);
    e->e1 = bar;
    e->e2 = U(rate);
  }
}

void AvCharEnergyDelta(uint32_t agent, uint32_t stat, float amount) {
  if (stat != AV_CHAR_STAT_ENERGY) {
    LogMsg(2, u"(AgentId=%u) energy delta of stat %u refused", agent, stat);
    return;
  }
  if (CCharData* data = RecordOf(agent)) data->energy.ApplyDelta(amount);
  if (CCharView* view = Queued(agent)) {
    EffectChar* e = view->CreateEffect(EFFECT_ENERGY_DELTA, agent);
    e->e2 = U(amount);
  }
}

namespace {
void SetStatus(uint32_t agent, uint32_t status, bool sync) {
  if (agent == 0) {
    static bool s_setLogged = false, s_syncLogged = false;
    AvRefuseLog(sync ? &s_syncLogged : &s_setLogged, sync ? "AvCharSyncStatus" : "AvCharSetStatus",
                "agent 0", 0);
    return;
  }
  CCharData* data = RecordOf(agent);
  // The old status is read before it is overwritten; the notice below needs it to work out what
  // changed.
  const uint32_t old = data ? data->status : 0;
  if (data) {
    data->status = status;
    // A plain dead status empties both bars in the record at once. The synchronised form leaves
    // their values alone.
    if (!sync && (status & CHAR_STATUS_DEAD)) data->energy.value = data->health.value = 0;
  }
  CCharView* view = Queued(agent);
  if (!view) {
    // Without a view no effect will announce the status, so the notice goes out now. A
    // synchronised status reports only the bits that differ and is silent when none do; a plain
    // one reports the whole mask.
    const uint32_t changed = sync ? (old ^ status) & CHAR_STATUS_NOTICE_MASK
                                  : CHAR_STATUS_NOTICE_MASK;
    if (changed) {
      const AvNoticeStatus notice = {agent, status & CHAR_STATUS_NOTICE_MASK, changed};
      Broadcast(AV_NOTICE_STATUS, &notice);
    }
    return;
  }
  // A plain status puts the character into its dead or living state immediately. A synchronised
  // one changes nothing on the view until its effect plays, so a death can wait for the blow that
  // causes it.
  if (!sync) {
    const bool dead = (status & CHAR_STATUS_DEAD) != 0;
    view->SetCharState(CHAR_VIEW_DEAD, dead);
    view->SetGroundOriented(dead);
  }
  view->CreateEffect(sync ? EFFECT_STATUS_SYNC : EFFECT_STATUS, agent)->e1 = status;
}
}  // namespace

void AvCharSetStatus(uint32_t agent, uint32_t status) { SetStatus(agent, status, false); }
void AvCharSyncStatus(uint32_t agent, uint32_t status) { SetStatus(agent, status, true); }

void AvCharSetMarker(uint32_t agent, uint32_t value) {
  CCharView* view = Queued(agent);
  if (!view) return;
  // Setting a marker waits in the effect queue, while clearing one with 0 happens at once.
  if (value) {
    view->CreateEffect(EFFECT_MARKER, agent)->e1 = value;
    return;
  }
  view->m_markerByte = 0;
  const AvNoticeMarker notice = {agent, 0};
  Broadcast(AV_NOTICE_MARKER, &notice);
}

void AvCharShake(uint32_t agent) {
  if (CCharView* view = Queued(agent)) view->CreateEffect(EFFECT_SHAKE, agent);
}

void AvCharTimedAnimation(uint32_t agent, float seconds) {
  if (CCharView* view = Queued(agent))
    view->CreateEffect(EFFECT_ANIMATION_TIMED, agent)->e1 = U(seconds);
}

void AvCharDefence(uint32_t agent, uint32_t source, uint32_t result) {
  if (CCharView* view = Queued(agent)) {
    EffectChar* e = view->CreateEffect(EFFECT_DEFENCE, agent);
    e->e1 = source;
    e->e2 = result;
  }
}

void AvCharQueueAllegiance(uint32_t agent, uint32_t allegiance) {
  if (CCharView* view = Queued(agent))
    view->CreateEffect(EFFECT_ALLEGIANCE, agent)->e1 = allegiance;
}

// --- the queued commands of effects shown on characters and the ground
void AvCharAura(uint32_t agent, uint32_t aura, uint32_t on) {
  if (CCharView* view = Queued(agent)) {
    EffectChar* e = view->CreateEffect(EFFECT_AURA, agent);
    e->e1 = aura;
    e->e2 = on;
  }
}

void AvCharModelEffect(uint32_t agent, uint32_t source, uint32_t effect) {
  if (CCharView* view = Queued(agent)) {
    EffectChar* e = view->CreateEffect(EFFECT_MODEL, agent);
    e->e1 = source;
    e->e2 = effect;
  }
}

void AvGroundEffect(const MapPoint& point, uint32_t life, uint32_t a, uint32_t effect,
                    uint32_t teamColor) {
  CCharView* view = AvCharSharedView();
  if (!view) return;
  EffectChar* e = view->CreateEffect(EFFECT_GROUND_MODEL, 0);
  e->e1 = a;
  e->e2 = effect;
  e->e3 = point.x;
  e->e4 = point.y;
  e->e5 = point.plane & 0xFFFF;
  // The life is limited before it is narrowed: 300 becomes 255, where a plain cast would give 44.
  e->e6 = uint8_t(std::min<uint32_t>(life, 255));
  e->e7 = uint8_t(teamColor);
  // The shared view has no per-frame update: an effect no action holds plays
  // now.
  view->PlayEffectWalk();
}

void AvCharFloatNumber(uint32_t agent, uint32_t value) {
  if (CCharView* view = Queued(agent)) view->CreateEffect(EFFECT_TEXT_NUMBER, agent)->e1 = value;
}

void AvCharFloatColoured(uint32_t agent, uint32_t value, uint32_t colorKind) {
  if (CCharView* view = Queued(agent)) {
    EffectChar* e = view->CreateEffect(EFFECT_TEXT_COLOURED, agent);
    e->e1 = colorKind;
    e->e2 = value;
  }
}

void AvCharBaseNumber(uint32_t agent, uint32_t a, uint32_t b) {
  if (CCharView* view = Queued(agent)) {
    EffectChar* e = view->CreateEffect(EFFECT_BASE_NUMBER, agent);
    e->e1 = a;
    e->e2 = b;
  }
}

// The record always takes the level, so that it stays true when the view
// goes; the view shows it at once and its effect announces it.
void AvCharLevelEffect(uint32_t agent, uint32_t level) {
  if (CCharData* data = RecordOf(agent)) data->level = uint8_t(level);
  CCharView* view = Queued(agent);
  if (!view) {
    // The level is cut to 8 bits in the notice, to match the byte stored in the record.
    const AvNoticeLevel notice = {agent, level & 0xFF};
    Broadcast(AV_NOTICE_LEVEL, &notice);
    return;
  }
  view->m_dataVisible.level = uint8_t(level);
  view->CreateEffect(EFFECT_LEVEL, agent)->e1 = level;
}

void AvCharLaunchProjectile(uint32_t agent, const MapPoint& target, float flightTime,
                            uint32_t effect, uint32_t key) {
  CCharView* view = Queued(agent);
  if (!view) return;
  ActionChar* a = view->CreateAction(ACTION_PROJECTILE);
  // The coordinates and the flight time are stored as float bits, and AvCharProjectileLaunch
  // receives the action when it is released.
  a->params[0] = key;
  a->params[1] = U(flightTime);
  a->params[2] = effect;
  a->params[3] = U(target.x);
  a->params[4] = U(target.y);
  a->params[5] = target.plane;
  // Effects reported next attach to the launch and play when the action ends, right after the
  // projectile is sent off.
  SetSource(agent, ACTION_PROJECTILE);
}

// The gadget view's impact trigger: the hidden shared view's first impact of
// the key plays its effects and goes (nothing when there is none).
void AvCharReleaseImpact(uint32_t key) {
  CCharView* shared = AvCharSharedView();
  if (!shared) return;
  // Only impacts still in the queue are searched; one already parked is left to its own trigger.
  // The function returns straight after the removal because the action is then freed and the walk
  // cannot go on from it.
  for (ActionChar* a = shared->m_actionQueue.Head(); a; a = shared->m_actionQueue.Next(a))
    if (a->code == ACTION_PROJECTILE_IMPACT && a->params[0] == key) {
      shared->PlayActionEffects(a);
      shared->RemoveAction(a);
      return;
    }
}
