// Character attacks: how an attack action of the character queue is shown.
// The server reports an attack ahead of its hit; the view times the swing,
// the hit, the end and a second hit as triggers so that the blow lands on the
// server's moment however fast the attack, either by waiting in a ready
// stance before the animation starts or by scaling the animation so that its
// own hit event falls on the hit. Server timings and items reach these paths:
// an attack without a usable timing is refused with one log line.
#include <algorithm>
#include <cmath>

#include <bit>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avnotice.h"
#include "krz/const/constdata.h"
#include "krz/agentview/avseq.h"
#include "krz/agentview/avtrigger.h"
#include "krz/char/charcli.h"

namespace IAgentView {

namespace {

// Trigger types this module creates.
enum : uint32_t {
  TRIGGER_NOCK = 2,
  TRIGGER_ATTACK_DELAYED = 4,
  // Due at the moment the blow lands (tE in AvCharTimedAttack), not when the animation has
  // finished. AvCharAttackDelayed also reads its due time to learn how long the swing has left.
  TRIGGER_ACTION_END = 6,
  TRIGGER_HIT_LATE = 7,
  TRIGGER_HIT = 8,
  TRIGGER_SWING = 18,
};

// Sequence event keys: the animation's own hit, the bow's nock, a second hit.
constexpr uint32_t kEventHit = 1;
constexpr uint32_t kEventNock = 19;
constexpr uint32_t kEventHitLate = 21;

// Packs its value differently from trigger 4: the animation sits in bits 16..23 and there is no
// streak class, so AvCharCastDelayed and AvCharAttackDelayed cannot read each other's values.
constexpr uint32_t TRIGGER_CAST_DELAYED = 5;

constexpr uint32_t kAnimReady = 35;
constexpr uint32_t kAnimSkillAttack = 45;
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
// Records whether a form's animation set was in place when the sequence was chosen, so the handler
// can tell that the stored index belongs to another set.
constexpr uint32_t kPackTransformed = 1u << 23;

// Skill types and flags the view shows differently.
constexpr uint32_t kSkillTypeAttack = 14;
constexpr uint32_t kSkillTypeAltCast = 22;
constexpr uint32_t kSkillTypeSignet = 27;
constexpr uint32_t kSkillFlagAltCast = 0x100;
// Effects: the activation glow (short, long) and the attack skill's flash.
constexpr uint32_t kEffectActivationShort = 1587;
constexpr uint32_t kEffectActivationLong = 1588;
constexpr uint32_t kEffectAttackSkill = 620;
// The packed word of trigger 5: sequence index (bits 0..15), release
// animation (16..23), transformed (24).
constexpr uint32_t kPackCastTransformed = 1u << 24;

// The fields of a skill's record the view reads.
struct SkillShow {
  float activation;
  uint32_t type;
  uint32_t flags;
  uint32_t effect;
  uint32_t animations[2];
  uint32_t streakClass;
};

// Does no range check of its own: callers must pass the id through KnownSkill first, as both skill
// actions do.
SkillShow ReadSkill(uint32_t skill) {
  const uint8_t* r = ConstSkillGetData(skill);
  SkillShow s;
  // The record holds the float as raw bits, so it is reinterpreted rather than converted. The
  // result can be any float, NaN included, which is why the timing code tests it before use.
  s.activation = std::bit_cast<float>(LoadU32(r + CONST_SKILL_ACTIVATION_BYTE));
  s.type = r[CONST_SKILL_TYPE_BYTE];
  s.flags = LoadU32(r + CONST_SKILL_FLAGS_BYTE);
  s.effect = LoadU32(r + CONST_SKILL_EFFECTS_BYTE);
  s.animations[0] = LoadU32(r + CONST_SKILL_ANIMATION_A_BYTE);
  s.animations[1] = LoadU32(r + CONST_SKILL_ANIMATION_B_BYTE);
  s.streakClass = r[CONST_SKILL_STREAK_BYTE];
  return s;
}

// Refuses a skill id the constant data does not hold (logged once per id).
bool KnownSkill(const CCharView* view, uint32_t skill) {
  if (skill < CONST_SKILLS) return true;
  LOG_MSG_ONCE(2, u"(AgentId=%u) skill %u unknown: not shown", view->m_agent, skill);
  return false;
}

// The notice lives on this stack frame, so a receiver must copy what it wants to keep. The
// const_cast only satisfies the broadcast's parameter type.
void SkillStarted(const CCharView* view, uint32_t skill, float t1, float t2) {
  const AvNoticeSkillTime notice = {view->m_agent, skill, t1, t2};
  FrameBroadcast(AV_NOTICE_SKILL_STARTED, const_cast<AvNoticeSkillTime*>(&notice), nullptr);
}

// The preload and the effects every shown skill starts with.
void SkillEffects(CCharView* view, uint32_t skill, const SkillShow& s) {
  AvCharSkillPreload(skill);
  // The glow is limited to players, heroes and henchmen. An activation of 1.0 gets the short
  // effect, 1.5 already the long one.
  if (s.type == kSkillTypeSignet &&
      (view->IsPlayer() || (view->ClassFlags() & (CHAR_CLASS_HERO | CHAR_CLASS_HENCHMAN))))
    AvCharShowEffect(view, s.activation < 1.5f ? kEffectActivationShort : kEffectActivationLong);
  // An effect of 0 means the skill has none; the upper bound keeps a bad record from asking for an
  // effect outside the table.
  if (s.effect != 0 && s.effect < CONST_EFFECTS) AvCharShowEffect(view, s.effect);
}

// Emotes: flags, animations, and the effect files of the profession, tiered
// and counted emotes.
constexpr uint32_t kEmoteFlagLooping = 0x10;
constexpr uint32_t kEmoteFlagKeep = 0x8;
constexpr uint32_t kAnimEmote = 12;
constexpr uint32_t kAnimEmoteLooping = 13;
constexpr uint32_t kEmotePriorityMax = 0x20;
constexpr uint32_t kProfessionEmoteFiles[2] = {352171, 352174};
constexpr uint32_t kTieredEmoteFiles[5] = {143808, 143811, 151825, 157995, 345363};
constexpr uint32_t kCountedEmoteFiles[12] = {344776, 344787, 344798, 344801, 344804, 344807,
                                             344810, 344813, 344816, 344819, 344822, 344825};
// The profession emote's sequence by profession 1..10: {slot 6 value 1, other}.
constexpr uint32_t kProfessionEmotes[10][2] = {
    {0x3730E013, 0x3730E023}, {0x3730E013, 0x3730E013}, {0x4EF90442, 0x51A96BA6},
    {0x352AB742, 0x3730E013}, {0x4FA342D5, 0x352AB742}, {0x51A96BB6, 0x3730E013},
    {0x3730E015, 0x352AB742}, {0x3730E015, 0x3730E015}, {0xD18C4B39, 0xD18C4B3A},
    {0xD559E6F2, 0xD559E6F2}};
constexpr uint32_t kProfessionEmoteOther = 0x3730E023;
// The class words: appearance (its slot 3 is the class's profession).
constexpr unsigned kClassWordAppearance = 3;
constexpr unsigned kAppearanceProfession = 3;

// Reads the profession from the class data, not from the visible data. The two can differ, and
// EmoteProps compares both before it hands out a ghost or a prop.
uint32_t ClassProfession(const CCharView* view) {
  return CharCliAppearanceDecodeSlot(kAppearanceProfession,
                                     view->ClassData()[kClassWordAppearance]);
}

// Plays the sequence (its variant) as the emote animation, or the movement or
// idle animation when the model lacks it.
void PlayEmoteSequence(CCharView* view, uint32_t animation, uint32_t sequenceId,
                       uint32_t variant) {
  // A view without a model takes the same path as a model that lacks the sequence, so the caller
  // need not check for either.
  const uint32_t index = view->m_model ? AvSeqFindVariant(view->m_model, sequenceId, variant)
                                       : SEQ_NONE;
  if (index == SEQ_NONE) {
    view->PlayMovementOrIdle();
    return;
  }
  view->PlayAnimationSequence(animation, sequenceId, int32_t(index), INFINITY);
}

bool Transformed(const CCharView* view) { return view->m_formAnimSet != nullptr; }

// The dance: flag 2 keeps it for professions 7 and 8 with a dance ghost,
// flag 4 for professions 9 and 10 with a held prop; otherwise it becomes the
// generic dance. Flag 1 gives other emotes the profession's prop.
constexpr uint32_t kSequenceDance = 0x43394F1D;
constexpr uint32_t kSequenceDanceGeneric = 0x31939CBB;
constexpr uint32_t kEmoteFlagProp = 0x1, kEmoteFlagDancer = 0x2, kEmoteFlagDanceProp = 0x4;

// Expects profession 7 or 8, since any value but 7 takes the second pair of files. On failure the
// state bit stays clear and EmoteProps falls back to the generic dance.
bool MakeDanceGhost(CCharView* view, uint32_t profession) {
  const bool slot6 = (view->m_charState & CHAR_VIEW_SLOT6) != 0;
  const uint32_t file = profession == 7 ? (slot6 ? 193192 : 193187) : (slot6 ? 193194 : 193193);
  Ghost* ghost = GhostCreate(file, kSequenceDance, INFINITY, view->Position(),
                             GHOST_FLAG_NO_PRELOAD);
  if (!ghost) {
    LOG_MSG_ONCE(2, u"(AgentId=%u) dancer model %u not made", view->m_agent, file);
    return false;
  }
  GhostSetDirection(ghost, view->Facing());
  // The ghost is registered under the agent id, the key by which AvCharEmoteAction removes it
  // later, which is why EmoteProps asks for a nonzero agent first.
  AvCharDanceGhostAdd(view->m_agent, ghost);
  view->SetCharState(CHAR_VIEW_DANCE_GHOST, true);
  return true;
}

uint32_t EmoteProps(CCharView* view, uint32_t sequence, uint32_t flags);

float SequenceLength(HandleRec* model, int32_t index) {
  // Without a sequence the length counts as 1, so callers that scale it still get a usable
  // duration.
  if (!model || index < 0) return 1;
  return AvSeqGetDuration(model, uint32_t(index));
}

// The time of the sequence's event; +infinity when there is none.
float SequenceEvent(HandleRec* model, int32_t index, uint32_t key) {
  if (!model || index < 0) return INFINITY;
  return AvSeqGetEventTime(model, uint32_t(index), key);
}

}  // namespace

// Returns false only before anything is played or any trigger is created, with both outputs left
// at 0. After that point the attack is committed: the animation, the triggers and the combat state
// all follow from the three moments computed in step 3.
bool AvCharTimedAttack(CCharView* view, const AvCharAttackTiming& in, ActionChar* action,
                       float* animDuration, float* endTime) {
  *animDuration = 0;
  *endTime = 0;
  float d = in.duration;
  // The stretch cancels out for the first blow: 1.25 * 0.4 is 0.5, so a special attack lands it at
  // half the unstretched duration, as a plain one does. Only the second hit made up below uses the
  // longer time.
  if (in.special) d *= 1.25f;
  // Zero, negative, infinite and NaN durations all stop here, so every moment derived below is
  // finite.
  if (!std::isfinite(d) || !(d > 0)) {
    LOG_MSG_ONCE(2, u"(AgentId=%u) attack of duration %g not shown", view->m_agent, double(d));
    return false;
  }
  // 2. Streaks: a status byte 3 of 2 gives some weapons their own.
  uint32_t streakClass = in.streakClass;
  uint32_t streakKind = in.streakKind;
  // The mask drops the top bit of the byte, so 0x02 and 0x82 both count as 2.
  if (((view->m_dataVisible.status >> 24) & 0x7F) == 2) {
    switch (view->m_mainType) {
      case kItemType36:
        streakClass = 10;
        streakKind = 10;
        // Changing the local streakKind would not be enough, because step 6 takes the view's
        // streak class from the action's parameter and the copy below covers only two other item
        // types.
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
  // For a plain attack of duration 1.75 the swing is at 0.775, the hit at 0.825 and the end at
  // 0.875.
  const float tS = d * k - 0.1f;
  const float tH = d * k - 0.05f;
  const float tE = d * k;
  HandleRec* model = view->m_model;
  // Infinity stands for "no such event" from here on: adding a delay or scaling leaves it
  // infinite, and the finite test in step 5 then skips the trigger.
  float tN = view->m_mainType == kItemBow ? SequenceEvent(model, in.sequenceIndex, kEventNock)
                                          : INFINITY;
  float tL = SequenceEvent(model, in.sequenceIndex, kEventHitLate);
  // An event time is on the animation's clock; a second hit made up here is
  // on the attack's own clock and neither shifts nor scales.
  const bool lateFromEvent = std::isfinite(tL);
  // Duration 1.75 stretched to 2.1875 gives a first blow at 0.875 and a second at about 1.53.
  if (!lateFromEvent && in.special) tL = tE + 0.3f * d;
  // 4. Wait in the ready stance, or scale the animation's hit onto tE.
  float h = SequenceEvent(model, in.sequenceIndex, kEventHit);
  // A missing or unusable hit event counts as one just after the start. That keeps tE / h from
  // dividing by zero, and in the waiting case the animation then begins practically at the blow.
  if (!std::isfinite(h) || !(h > 0)) h = 0.001f;
  const float length = SequenceLength(model, in.sequenceIndex);
  // With tE at 0.875 and the animation's hit at 0.3, the view waits 0.575 and then plays at normal
  // speed. With the hit at 1.0 the animation is scaled instead. Gaps of up to 0.05 are also
  // absorbed by scaling, which avoids a barely visible flash of the ready stance.
  if (h + 0.05f < tE) {
    const float delay = tE - h;
    view->PlayAnimation(kAnimReady, INFINITY);
    // Index 12, streak class 9 and animation 41 without a form give 0x2909000C. An index of -1
    // becomes 0xFFFF, which the handler turns back into -1.
    const uint32_t packed = (uint32_t(in.sequenceIndex) & 0xFFFF) | (streakClass & 0x7F) << 16 |
                            (Transformed(view) ? kPackTransformed : 0) | (in.animation & 0xFF) << 24;
    view->CreateTrigger(TRIGGER_ATTACK_DELAYED, delay,
                        uintptr_t(uint64_t(in.sequenceId) << 32 | packed));
    // The animation starts late by the delay, so the events on its clock move by the same amount.
    tN += delay;
    if (lateFromEvent) tL += delay;
    *animDuration = length;
  } else {
    // Hit event at 1.0 and tE at 0.875 give a ratio of 0.875: an animation of length 1.6 is played
    // in 1.4, and its nock and second hit move by the same ratio.
    const float r = tE / h;
    *animDuration = length * r;
    view->PlayAnimationSequence(in.animation, in.sequenceId, in.sequenceIndex, *animDuration);
    tN *= r;
    if (lateFromEvent) tL *= r;
    // The waiting branch draws no streak here; AvCharAttackDelayed does so once the swing has
    // begun. Class 0 means no streak, and a fully transparent view shows none.
    if (streakClass && view->m_opacity != 0) AvCharStreak(view, streakClass, tE);
  }
  // 5.
  view->CreateTrigger(TRIGGER_SWING, tS);
  // Must come due before the end trigger: an action parked on the hit trigger is handed on to a
  // pending end trigger when the hit fires, and its tied effects play when that one releases it.
  view->CreateTrigger(TRIGGER_HIT, tH);
  view->CreateTrigger(TRIGGER_ACTION_END, tE);
  if (std::isfinite(tN)) view->CreateTrigger(TRIGGER_NOCK, tN);
  if (std::isfinite(tL)) {
    // The second hit gets a swing trigger of its own. The clamp covers an event that falls less
    // than 0.05 after the start.
    view->CreateTrigger(TRIGGER_SWING, std::max(tL - 0.05f, 0.0f));
    view->CreateTrigger(TRIGGER_HIT_LATE, tL);
  }
  // 6.
  if (action) {
    // For item types other than the bow, 28 and the special case of 36, this is the value the
    // action arrived with, cut to its low 8 bits.
    view->m_streakClass = uint8_t(action->params[1]);
    // The target enters combat when the attack is first shown, not when the blow lands. Target 0
    // means none, and an agent without a view is skipped.
    if (CCharView* target = action->params[0] ? AvCharFind(action->params[0]) : nullptr)
      target->EnterCombat();
  }
  *endTime = tE;
  return true;
}

void AvCharAttackAction(CCharView* view, ActionChar* action) {
  // Either value at zero means the timing has not been set. Stopping here gives a log line that
  // says so, where the duration test in AvCharTimedAttack would only report a duration of 0.
  if (view->m_attackInterval == 0 || view->m_attackModifier == 0) {
    LOG_MSG_ONCE(2, u"(AgentId=%u) attack before the attack timing: not shown", view->m_agent);
    return;
  }
  const bool special = action->params[3] != 0;
  uint32_t animation = kAnimAttack;
  // The order decides when several apply: special beats variant, and variant beats the animation
  // picked by the view's state.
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
  // Required by the call but not used here; AvCharSkillAttackAction puts the same two results into
  // its notice.
  float animDuration, endTime;
  AvCharTimedAttack(view, in, action, &animDuration, &endTime);
}

// Works like AvCharAttackAction, but the skill's record supplies the animation, duration and
// streak, and a notice goes out at the end. The skill id is in parameter 2 here, whereas
// AvCharSkillActivateAction reads it from parameter 1.
void AvCharSkillAttackAction(CCharView* view, ActionChar* action) {
  const uint32_t skill = action->params[2];
  if (!KnownSkill(view, skill)) return;
  view->m_skillId = uint16_t(skill);
  const SkillShow s = ReadSkill(skill);
  SkillEffects(view, skill, s);
  // These values stand when the skill is not an attack or its timing is refused, so the notice is
  // sent in those cases too.
  float t1 = s.activation, t2 = s.activation;
  if (s.type == kSkillTypeAttack) {
    AvCharShowEffect(view, kEffectAttackSkill);
    const bool special = action->params[3] != 0;
    AvCharAttackTiming in;
    in.animation = kAnimSkillAttack;
    bool found = false;
    // The first animation of the record that the current set and stance provide wins; 0 marks an
    // empty slot.
    for (uint32_t base : s.animations) {
      if (found || !base) continue;
      int32_t index;
      if (AvAnimHasSequence(view->AnimSet(), view->m_stance, base, &index)) {
        found = true;
        in.sequenceIndex = index;
        in.sequenceId = AvCharSequenceIdAt(view->m_model, index);
      }
    }
    if (!found)
      AvAnimChoose(view->AnimSet(), view->m_stance, special ? kAnimAttackSpecial : kAnimAttack,
                   &in.sequenceId, &in.sequenceIndex);
    in.special = special;
    // An activation of 0 means the skill swings at the weapon's own interval. The interval is not
    // checked in this method: a product of 0 is refused by AvCharTimedAttack.
    in.duration = (s.activation != 0 ? s.activation : view->m_attackInterval) *
                  view->m_attackModifier;
    in.streakClass = s.streakClass;
    in.streakKind = s.streakClass ? s.streakClass : 2;
    float animDuration, endTime;
    if (AvCharTimedAttack(view, in, action, &animDuration, &endTime)) {
      t1 = endTime;
      // This is the length of the animation alone; time spent waiting in the ready stance is not
      // included.
      t2 = animDuration;
    }
  }
  SkillStarted(view, skill, t1, t2);
}

// Holds a casting loop and then plays a release animation so that its hit event falls on the end
// of the activation. An infinite override means the time in the skill's record is used.
void AvCharSkillActivateAction(CCharView* view, ActionChar* action, float activationOverride) {
  const uint32_t skill = action->params[1];
  if (!KnownSkill(view, skill)) return;
  view->m_skillId = uint16_t(skill);
  const SkillShow s = ReadSkill(skill);
  SkillEffects(view, skill, s);
  if (s.type == kSkillTypeAttack) AvCharShowEffect(view, kEffectAttackSkill);
  float T = std::isinf(activationOverride) ? s.activation : activationOverride;
  if (!std::isfinite(T) || T < 0) {
    LOG_MSG_ONCE(2, u"(AgentId=%u) activation time %g taken as 0", view->m_agent, double(T));
    // The activation goes on with 0 instead of being refused, so the end trigger and the notice
    // below still happen.
    T = 0;
  }
  // Shorter activations play no animation and leave the view in the one it has.
  if (T >= 0.1f) {
    const uint32_t target = action->params[0];
    // Casting on oneself and casting without a target look the same.
    const bool other = target != 0 && target != view->m_agent;
    uint32_t release, loop;
    if (s.flags & kSkillFlagAltCast) {
      release = s.type == kSkillTypeAltCast ? 46 : 47;
      loop = s.type == kSkillTypeAltCast ? 38 : 39;
    } else {
      // A time of 1.0 at another agent gives loop 37 and release 51; 2.0 on oneself gives 36 and
      // 48. Up to 0.667 the release is 52 for both.
      loop = other ? 37 : 36;
      if (T <= 0.667f) release = 52;
      else if (T <= 1.5f) release = other ? 51 : 50;
      else release = other ? 49 : 48;
    }
    uint32_t sequenceId = 0xFFFFFFFFu;
    int32_t index = -1;
    bool found = false;
    for (uint32_t base : s.animations) {
      if (found || !base) continue;
      if (AvAnimHasSequence(view->AnimSet(), view->m_stance, base, &index)) {
        found = true;
        sequenceId = AvCharSequenceIdAt(view->m_model, index);
      }
    }
    if (!found) AvAnimChoose(view->AnimSet(), view->m_stance, release, &sequenceId, &index);
    float e = SequenceEvent(view->m_model, index, kEventHit);
    // Without a hit event the release counts as hitting at its start, so it begins when the full
    // activation time is over.
    if (!std::isfinite(e) || e < 0) e = 0;
    // With an activation of 2.0 and the hit event at 0.4, the loop runs for 1.6 and the release
    // then hits at 2.0.
    if (T - e > 0.1f) {
      view->PlayAnimation(loop, INFINITY);
      const uint32_t packed = (uint32_t(index) & 0xFFFF) | (release & 0xFF) << 16 |
                              (Transformed(view) ? kPackCastTransformed : 0);
      view->CreateTrigger(TRIGGER_CAST_DELAYED, T - e,
                          uintptr_t(uint64_t(sequenceId) << 32 | packed));
    } else {
      // e > 0 here: T - e <= 0.1 with T >= 0.1.
      const float length = SequenceLength(view->m_model, index);
      // Length 1.2 with its event at 0.6 and an activation of 0.5 plays in 1.0, which puts the
      // event at 0.5.
      view->PlayAnimationSequence(release, sequenceId, index, e > 0 ? length * T / e : INFINITY);
    }
  }
  view->CreateTrigger(TRIGGER_ACTION_END, T);
  SkillStarted(view, skill, T, T);
}

void AvCharCastDelayed(CCharView* view, const CTrigger* trigger) {
  const uint64_t value = uint64_t(trigger->value);
  const uint32_t packed = uint32_t(value);
  uint32_t sequenceId = uint32_t(value >> 32);
  const uint32_t animation = (packed >> 16) & 0xFF;
  int32_t index = (packed & 0xFFFF) == 0xFFFF ? -1 : int32_t(packed & 0xFFFF);
  // A form taken on or dropped during the wait makes the stored index and id refer to the wrong
  // set, so the choice is made again for the animation now in use.
  if (Transformed(view) != ((packed & kPackCastTransformed) != 0))
    AvAnimChoose(view->AnimSet(), view->m_stance, animation, &sequenceId, &index);
  view->PlayAnimationSequence(animation, sequenceId, index, INFINITY);
}

namespace {

// Returns the sequence to play, which may be the generic dance in place of the one asked for, and
// attaches the ghost or prop that goes with it.
uint32_t EmoteProps(CCharView* view, uint32_t sequence, uint32_t flags) {
  const uint32_t own = ClassProfession(view);
  // A visible profession of 0 means none is shown, and the class's own is used.
  const uint32_t shown = view->m_dataVisible.primary ? view->m_dataVisible.primary : own;
  const bool transformed = Transformed(view);
  const bool prop = (view->m_charState & CHAR_VIEW_PROP) != 0;
  if (sequence == kSequenceDance) {
    bool keep = false;
    // An existing ghost is reused. A new one also needs the class's own profession to be 7 or 8,
    // so a character of another profession that merely shows 7 gets the generic dance. Making the
    // ghost comes last because it must not happen unless every other test has passed.
    if ((flags & kEmoteFlagDancer) && (shown == 7 || shown == 8) && !transformed && view->m_agent)
      keep = (view->m_charState & CHAR_VIEW_DANCE_GHOST) ||
             ((own == 7 || own == 8) && MakeDanceGhost(view, own));
    if (!keep) {
      // Attaching is the last test for the same reason: it changes the view, and success is what
      // keeps the special dance.
      if ((flags & kEmoteFlagDanceProp) && (shown == 9 || shown == 10) && !transformed && !prop &&
          (own == 9 || own == 10) &&
          view->AttachLinkObject(LINK_KIND_AURA, 0, own == 9 ? 272500 : 272495, 1,
                                 LINK_NO_DUPLICATE | LINK_EVEN_IF_NOT_LOADED))
        view->SetCharState(CHAR_VIEW_PROP, true);
      else
        sequence = kSequenceDanceGeneric;
    }
  }
  // The sequence may have been replaced above, so a dance that became the generic one counts as
  // another emote and can still receive the prop.
  if ((flags & kEmoteFlagProp) && sequence != kSequenceDance && !transformed &&
      !(view->m_charState & CHAR_VIEW_PROP)) {
    static constexpr uint32_t kProps[11] = {144780, 144781, 144782, 144780, 144779, 144776,
                                            175338, 175337, 175343, 275022, 275021};
    // Entry 0 serves a class without a profession and any value above 10.
    const uint32_t file = kProps[own <= 10 ? own : 0];
    if (view->AttachLinkObject(LINK_KIND_PROFESSION_PROP, 0, file, 1, LINK_EVEN_IF_NOT_LOADED))
      view->SetCharState(CHAR_VIEW_PROP, true);
  }
  return sequence;
}

}  // namespace

// Rows start at profession 1: profession 3 with the flag set gives 0x4EF90442, without it
// 0x51A96BA6.
uint32_t AvCharProfessionEmote(uint32_t profession, bool slot6One) {
  if (profession < 1 || profession > 10) return kProfessionEmoteOther;
  return kProfessionEmotes[profession - 1][slot6One ? 0 : 1];
}

void AvCharEmoteAction(CCharView* view, ActionChar* action) {
  // The parameters change meaning with the code: the profession emote ignores the first, and only
  // the plain emote reads the second as flags and the third as a variant.
  const uint32_t sequenceId = action->params[0];
  const uint32_t flags = action->params[1];
  const uint32_t variant = action->params[2];
  switch (action->code) {
    case AV_CHAR_ACTION_EMOTE: {
      // An emote that meets a more important animation is dropped, not kept for later.
      if (view->CurrentPriority() > kEmotePriorityMax) return;
      const bool looping = (flags & kEmoteFlagLooping) != 0;
      // Repeating a kept loop that is already playing does nothing, so the animation does not jump
      // back to its start.
      if (looping && (flags & kEmoteFlagKeep) && view->m_seqId == sequenceId) return;
      if (!(flags & kEmoteFlagKeep)) {
        // Has to happen before EmoteProps, which may make a new ghost for this very emote; done
        // afterwards, it would remove that one. Clearing the bit as well stops EmoteProps from
        // taking the removed ghost for a live one.
        if (view->m_agent) AvCharDanceGhostRemove(view->m_agent);
        view->SetCharState(CHAR_VIEW_DANCE_GHOST, false);
        if (looping) view->SetCharState(CHAR_VIEW_REPLAY, true);
      }
      const uint32_t sequence = EmoteProps(view, sequenceId, flags);
      PlayEmoteSequence(view, looping ? kAnimEmoteLooping : kAnimEmote, sequence, variant);
      return;
    }
    case AV_CHAR_ACTION_EMOTE_PROFESSION: {
      const bool slot6 = (view->m_charState & CHAR_VIEW_SLOT6) != 0;
      PlayEmoteSequence(view, kAnimEmote, AvCharProfessionEmote(ClassProfession(view), slot6), 0);
      // 0 shows no model, 1 the first file, and 2 or more the second.
      if (action->params[1])
        AvCharShowModelFile(view, kProfessionEmoteFiles[std::min(action->params[1], 2u) - 1]);
      return;
    }
    case AV_CHAR_ACTION_EMOTE_TIERED: {
      PlayEmoteSequence(view, kAnimEmote, sequenceId, 0);
      // Values up to 5 give tier 0, 6 to 8 tier 1, and 15 or more tier 4. The signed cast matters
      // below 3, where an unsigned subtraction would wrap to a huge number and pick the top tier.
      const int32_t tier = std::clamp((int32_t(action->params[1]) - 3) / 3, 0, 4);
      AvCharShowModelFile(view, kTieredEmoteFiles[tier]);
      return;
    }
    case AV_CHAR_ACTION_EMOTE_COUNTED: {
      PlayEmoteSequence(view, kAnimEmote, sequenceId, 0);
      // A count of 0 shows no model; counts above 12 share the last file.
      if (action->params[1])
        AvCharShowModelFile(view, kCountedEmoteFiles[std::clamp(action->params[1], 1u, 12u) - 1]);
      return;
    }
    default:
      return;
  }
}

void AvCharAttackDelayed(CCharView* view, const CTrigger* trigger) {
  const uint64_t value = uint64_t(trigger->value);
  const uint32_t packed = uint32_t(value);
  uint32_t sequenceId = uint32_t(value >> 32);
  // The animation fills the top eight bits, so the shift alone isolates it.
  const uint32_t animation = packed >> 24;
  const uint32_t streakClass = (packed >> 16) & 0x7F;
  int32_t index = (packed & 0xFFFF) == 0xFFFF ? -1 : int32_t(packed & 0xFFFF);
  if (Transformed(view) != ((packed & kPackTransformed) != 0))
    AvAnimChoose(view->AnimSet(), view->m_stance, animation, &sequenceId, &index);
  view->PlayAnimationSequence(animation, sequenceId, index, INFINITY);
  if (!streakClass || view->m_opacity == 0) return;
  // The streak lasts until the blow. For a hit at 0.3 and an end at 0.875, this runs at 0.575 and
  // leaves 0.3; if the trigger fires late, the streak is shorter. With the end trigger gone or
  // already due there is nothing left to draw.
  if (CTrigger* end = view->FindPendingTrigger(TRIGGER_ACTION_END)) {
    const float left = end->dueTime - float(TriggerGetClock());
    if (left > 0) AvCharStreak(view, streakClass, left);
  }
}

}  // namespace IAgentView
