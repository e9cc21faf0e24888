// The character view's own records, shared by its three modules: the view
// (avchar), its action and effect queues (avcharaction) and its animation
// (avanim). Only the agent view includes this; other subsystems use avchar.h.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avtrigger.h"

struct HandleRec;
struct Ghost;

namespace IAgentView {

// Status word bits.
enum : uint32_t {
  CHAR_STATUS_EFFECT3 = 0x4,
  CHAR_STATUS_DEAD = 0x10,
  CHAR_STATUS_AURA = 0x200,
  CHAR_STATUS_POSE = 0x1000,
  CHAR_STATUS_POSE_B = 0x2000,
  CHAR_STATUS_POSE_C = 0x4000,
  CHAR_STATUS_HOLSTERED = 0x8000,
  CHAR_STATUS_FORM = 0x7FFF0000,
  // The bits whose change the status notice reports.
  CHAR_STATUS_NOTICE_MASK = 0x80008892,
};

// Character view state bits (the view's own word, beside the base view's).
enum : uint32_t {
  CHAR_VIEW_COMBAT = 0x1,
  CHAR_VIEW_BUNDLE = 0x2,
  CHAR_VIEW_OWN_PLAYER = 0x4,
  CHAR_VIEW_DEAD = 0x8,
  CHAR_VIEW_PROP = 0x40,
  CHAR_VIEW_DANCE_GHOST = 0x80,
  CHAR_VIEW_SLOT6 = 0x200,
  CHAR_VIEW_GLOW = 0x400,
  CHAR_VIEW_GLOW_KEEP = 0x800,
  CHAR_VIEW_CAPE_OFF = 0x1000,
  CHAR_VIEW_HIT_FLASH = 0x2000,
  CHAR_VIEW_IN_WATER = 0x4000,
  CHAR_VIEW_DEEP_WATER = 0x8000,
  CHAR_VIEW_DEATH_PENDING = 0x10000,
  CHAR_VIEW_ALLY = 0x20000,
  CHAR_VIEW_POSE_HOLD = 0x40000,
  CHAR_VIEW_REPLAY = 0x100000,
  CHAR_VIEW_SEQ_CHANGED = 0x200000,
  CHAR_VIEW_FOCUS = 0x400000,
};

// Animation-state word bits held while rows or triggers are pending.
enum : uint32_t {
  CHAR_ANIM_CASTING = 0x1,
  CHAR_ANIM_EMOTE = 0x2,
  CHAR_ANIM_ONCE = 0x4,
  CHAR_ANIM_MOVING = 0x8,
  CHAR_ANIM_TIMED = 0x10,
  CHAR_ANIM_KEEP = 0x20,
  CHAR_ANIM_SEQ_END = 0x40,
  CHAR_ANIM_FOOTFALL = 0x80,
  CHAR_ANIM_ATTACK_DELAYED = 0x100,
  CHAR_ANIM_CAST_DELAYED = 0x200,
  CHAR_ANIM_BLOCKED = 0x400,
};

// Class flag word bits (word 4 of the class data).
enum : uint32_t {
  CHAR_CLASS_HENCHMAN = 0x10,
  CHAR_CLASS_HERO = 0x20,
  CHAR_CLASS_DEAD_FOUND = 0x8,
  CHAR_CLASS_FIDGETS = 0x200,
  CHAR_CLASS_PROFESSION = 0x2030,
  CHAR_CLASS_COMBAT_IDLES = 0x8000,
  CHAR_CLASS_HIDDEN = 0x10000,
};

constexpr uint32_t CHAR_ALLEGIANCE_HOSTILE = 3;
constexpr uint32_t CHAR_ANIMATIONS = 63;
constexpr uint32_t CHAR_ANIM_NONE = 63;
constexpr uint32_t CHAR_STANCES = 12;

// A bar: fractions of the maximum with their rates per second.
struct CCharBar {
  float valueRate = 0;
  float pendingRate = 0;
  float value = 1;
  float pending = 1;
  uint32_t maximum = 0;

  // min(value, pending) clamped to 0..1 (NaN as 0).
  float Shown() const;
  void Advance(float dt);
  // The maximum from m to n keeps the absolute amount moved by n - m; 0
  // resets the bar; from 0 the fractions stay.
  void SetMaximum(uint32_t maximum);
  // pending = min(value, pending) + delta, clamped.
  void ApplyDelta(float delta);
  void Reset() { *this = CCharBar(); }
};

// The per-agent character record, kept with or without a view.
struct CCharData {
  uint16_t guild = 0;
  uint8_t primary = 0;
  uint8_t secondary = 0;
  uint8_t level = 255;
  uint8_t teamColor = 0;
  uint8_t idleVariant = 0;
  // The level came from the server (not the class's default a view puts in):
  // only a rise from such a level shows the level-up effect.
  bool levelFromServer = false;
  CCharBar energy;
  CCharBar health;
  uint32_t status = 0;

  bool TestStatus(uint32_t bits) const { return (status & bits) != 0; }
  // 0 energy, 1 health (anything else: health).
  CCharBar& Bar(uint32_t bar) { return bar == 0 ? energy : health; }
};

// The overhead bar's geometry (vertex format 769: position and two texture
// coordinate sets): four quads on a 27 x 3 plate centred on the origin in
// the x = 0 plane, for the fill 0..1 and the highlighted fill row.
struct AvCharBarVertex {
  float x, y, z;
  float s1, t1, s2, t2;
};
constexpr unsigned AV_CHAR_BAR_VERTICES = 16;
constexpr unsigned AV_CHAR_BAR_INDICES = 24;
void AvCharBarGeometry(float fill, bool highlighted, AvCharBarVertex* vertices,
                       uint16_t* indices);
// A view's bar: its dynamic geometry, bar model and marker model (a clone of
// the shared marker). The shared material and marker live from
// AvCharBarResourcesInit to AvCharBarResourcesShutdown.
struct AvCharBar {
  HandleRec* dynaset = nullptr;
  HandleRec* model = nullptr;
  HandleRec* marker = nullptr;
};
void AvCharBarResourcesInit();
void AvCharBarResourcesShutdown();
void AvCharBarCreate(AvCharBar* bar);
void AvCharBarFree(AvCharBar* bar);
void AvCharBarFill(AvCharBar* bar, float fill, bool highlighted);
void AvCharBarColor(AvCharBar* bar, uint32_t color);
// Places the bar at (scale) and the marker at markerAt (1.5) facing the
// camera and appends them to the frame's models.
void AvCharBarDraw(AvCharBar* bar, const Vec3& at, float scale, const Vec3* markerAt,
                   TArray<HandleRec*>* models);

// Health effect flags (AvCharHealthChange; the others are the effect's own).
enum : uint32_t {
  HEALTH_CRITICAL = 0x1,
  HEALTH_NO_NUMBER = 0x2,
  HEALTH_KILLING_BLOW = 0x10000,
  HEALTH_REACTION_PLAYED = 0x20000,
  HEALTH_NO_SOUND = 0x40000,
  HEALTH_PROJECTILE = 0x80000,
};

class CCharAnimSet;

// Link object kinds (avcharmodel).
enum : uint32_t {
  LINK_KIND_ARROW = 0,
  LINK_KIND_AURA = 1,
  LINK_KIND_MARKER = 2,
  LINK_KIND_BUNDLE = 3,
  LINK_KIND_PROFESSION_PROP = 5,
  LINK_KIND_STATUS_AURA = 6,
  LINK_KIND_WEAPON_PAIR = 7,
  LINK_KIND_WEAPON_BACK = 8,
  LINK_KIND_WEAPON_HAND = 9,
  LINK_KIND_WEAPON_OFF = 10,
};
// Attach flags: no second object of the same kind and key; attach even when
// the file is still downloading.
enum : uint32_t { LINK_NO_DUPLICATE = 0x1, LINK_EVEN_IF_NOT_LOADED = 0x2 };
// The link point of a kind's first (which 0) or second model; 0 for "the
// attached model's own link id".
uint32_t AvCharLinkPointOfKind(uint32_t kind, unsigned which);
// The weapon stance and weapon sound class of the shown items' types (46: no
// item); flagged: the item client flags the main-hand item; subType: the
// main-hand item's sub-type.
struct AvCharStance {
  uint8_t stance;
  uint8_t soundClass;
};
AvCharStance AvCharStanceOf(uint32_t mainType, uint32_t subType, bool flagged, uint32_t offType);
uint32_t AvCharProjectileSoundClass(uint32_t subType);
// The holstered model of a main-hand type: false when the type shows nothing
// different.
bool AvCharHolsterModel(uint32_t mainType, uint32_t* kind, uint32_t* fileId);
// The form table: the replacements of form byte f (top byte g) for a
// main-hand type; false when the form changes nothing. A file id of 0 is no
// replacement.
struct AvCharFormWeapons {
  uint32_t mainFile;  // kind 9
  uint32_t offKind;
  uint32_t offFile;
  uint8_t stance;
};
bool AvCharFormWeaponsOf(uint32_t f, uint32_t g, uint32_t mainType, AvCharFormWeapons* out);

class CCharView : public CView {
 public:
  CCharView(uint32_t agent, uint32_t classCode, uint32_t allegiance, uint32_t playerId);
  ~CCharView() override;

  uint32_t GetMarkerStyle(uint32_t flag, MarkerStyle* out) override;
  void GetOverlayInfo(AvOverlayPlate* plate, AvOverlayLine* line) override;
  void Update(float dt) override;
  void ReleaseQueued() override;  // the flush (avcharaction)
  bool Pick(const Vec3& origin, const Vec3& direction, float* distance) override;
  bool Render(bool culled, float dt, TArray<HandleRec*>* models) override;
  bool TestFilter(uint32_t mask, uint32_t* penalty) override;
  void OnTrigger(CTrigger* trigger) override;  // avcharaction

  // --- view (avchar)
  uint32_t Color(bool textVariant) const;
  const uint32_t* ClassData() const;
  uint32_t ClassFlags() const;
  bool IsPlayer() const { return m_playerId != 0; }
  bool IsDead() const { return (m_charState & CHAR_VIEW_DEAD) != 0; }
  void SetCharState(uint32_t bits, bool on) {
    m_charState = on ? m_charState | bits : m_charState & ~bits;
  }
  bool ComputeAlly() const;
  void RefreshAlly();
  void ChangeStatus(uint32_t newStatus, bool sync);
  void ApplyTeamColorAndCape();
  void SetGlow(uint32_t glow);
  void ShowHealthChange(uint32_t source, float amount, float applied, uint32_t style,
                        bool heal, bool critical);
  void RecolorBar();
  void UpdateBarFill();
  void StartHitFlash();

  // --- queues (avcharaction)
  ActionChar* CreateAction(uint32_t code);
  EffectChar* CreateEffect(uint32_t code, uint32_t target);
  void Dispatch();
  void CatchUp();
  void Settle();
  void RemoveAction(ActionChar* action);
  void PlayEffectWalk();
  void PlayEffect(EffectChar* effect);
  void PlayActionEffects(ActionChar* action);
  void DropQueues();
  CTrigger* FindPendingTrigger(uint32_t type, bool withValue = false, uintptr_t value = 0) const;
  CTrigger* CreateTrigger(uint32_t type, float delay, uintptr_t value = 0);
  void ClearTriggerStateBits(uint32_t type, const CTrigger* firing);
  void ResolveTriggers();
  void ParkAction(ActionChar* action, uint32_t triggerType);
  void CancelUnparked(uint32_t type);
  void HitReaction(uint32_t victim, uint32_t flags, uint32_t soundValue);

  // --- animation (avanim)
  void PlayAnimation(uint32_t animation, float duration = -1);
  void PlayAnimationSequence(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex,
                             float duration);
  void PlayIdle();
  void PlayMovementOrIdle();
  uint32_t MovementAnimation() const;
  uint32_t IdleAnimation() const;
  uint32_t CurrentPriority() const;
  void StartIdleTimer();
  void EnterCombat();
  void LeaveCombat(bool callerAsked, bool withTrigger);
  void OnSequenceEnd(uint32_t animation);
  void OnIdleTimer();
  void ApplySequenceStart();
  void SetAnimSet(CCharAnimSet* set);
  CCharAnimSet* AnimSet() const;
  // Takes the animation set of the view's model (the model build's step).
  void TakeAnimSet();
  void PoseHold();
  void PlayTimed(float duration);
  void PlayTimedClosing(float length);

  // --- model, equipment and link objects (avcharmodel)
  // (Re)creates the composite, the model and the animation set.
  void BuildModel();
  bool LinkCostumeModel(HandleRec* model, uint32_t fileId);
  // Records the shown items and their types; sets the stance and sound class.
  void ShowItems(uint32_t mainItem, uint32_t offItem);
  void SetStance(uint32_t stance);
  void SetSlotItem(unsigned slot, uint32_t item);  // slots 0 and 1 on the form too
  bool CheckHand(uint32_t hand);                   // a server slot above 8 is refused
  void Equip(uint32_t hand, uint32_t item);
  void Unequip(uint32_t hand);
  uint32_t FormByte() const;
  void RemoveWeaponLinks();  // kinds 7..10, at once
  void RefreshWeaponDisplay();
  void RefreshHolsterDisplay();
  bool AttachLinkObject(uint32_t kind, uint32_t key, uint32_t fileId, float scale, uint32_t flags);
  void RemoveLinkObjects(uint32_t kind, uint32_t key);
  void RemoveAllLinkObjectsBut(uint32_t kind, bool immediate);
  void RemoveEveryLinkObject();
  // Stops the object's emitters; it goes at once (immediate, or no particle
  // left) or fades until the link-fade trigger removes it.
  void RetireLinkObject(LinkObject* object, bool immediate);
  void OnLinkFade(uintptr_t value);  // the fade trigger (kind << 32 | key)
  unsigned CountLinkObjects(uint32_t kind, bool withFading) const;
  void CarryBundle(uint32_t bundle);
  void DropBundle();
  // Rebuilds the model keeping the nine slot items; team colour, cape,
  // animation 6.
  void AppearanceChange();
  // A transformed form (the class v's monster) and back to the own model.
  void EnterForm(uint32_t form);
  void LeaveForm();
  // The water step of the update (entering: entry effect and ripple ghost for
  // the focus character; leaving: the water-effect ghost ends).
  void UpdateWater();
  // A new model and composite of the character for the user interface, posed
  // with the portrait sequence (the caller closes both); false without one.
  bool CreatePortraitCopy(HandleRec** model, HandleRec** composite);

  // Members.
  LIST_DECLARE(ActionChar, queueLink) m_actionQueue;
  LIST_DECLARE(ActionChar, queueLink) m_actionSidelineQueue;
  LIST_DECLARE(EffectChar, queueLink) m_effectQueue;
  LIST_DECLARE(CTrigger, ownerLink) m_triggerList;
  uint32_t m_animation = CHAR_ANIM_NONE;
  float m_timeScale = 1;
  CCharAnimSet* m_animSet = nullptr;
  CCharAnimSet* m_formAnimSet = nullptr;
  float m_attackInterval = 0;
  float m_attackModifier = 1;
  uint32_t m_class = 0;
  uint32_t m_formParam = 0;
  HandleRec* m_composite = nullptr;
  HandleRec* m_formComposite = nullptr;
  CCharData* m_data = nullptr;  // the shared record (null past the id limit)
  CCharData m_dataVisible;
  float m_opacity = 1;
  float m_opacityRate = 0;
  float m_opacityTarget = 1;
  uint32_t m_animState = 0;
  uint32_t m_charState = 0;
  float m_barFill = 1;
  uint32_t m_barHighlighted = 0;
  AvCharBar m_bar;
  HandleRec* m_shadow = nullptr;  // the shadow (avshadow), created on first need
  bool m_drewLastFrame = false;   // the last render added models
  HandleRec* m_voiceSound = nullptr;    // the current voice (avsound)
  HandleRec* m_lipSyncSound = nullptr;  // the lip-sync sound (avsound)
  TArray<HandleRec*> m_extraSounds;     // extra sounds following the character (avsound)
  uint32_t m_playerId = 0;
  float m_seqLength = 1;
  uint32_t m_seqId = 0xFFFFFFFFu;
  int32_t m_seqIndex = -1;
  uint8_t m_markerByte = 0;
  uint8_t m_allegiance = 0;
  uint8_t m_weaponSoundClass = 0;
  uint8_t m_streakClass = 0;
  uint16_t m_skillId = 0;
  uint8_t m_stance = 0;
  uint8_t m_mainType = 46;
  uint8_t m_offType = 46;
  uint16_t m_mainItem = 0;
  uint16_t m_offItem = 0;
  // The last play flags the render handed to the model, and the last flinch
  // {animation, blend-in, blend-out, weight} (tests read them).
  uint32_t m_lastPlayFlags = 0;
  struct Flinch {
    uint32_t animation = 0;
    float in = 0, out = 0, weight = 0;
  } m_lastFlinch;
};

// The character view of a view (null for other views).
CCharView* AvCharViewOf(CView* view);
CCharView* AvCharFind(uint32_t agent);
// The hidden shared character view (agent 0); null outside AvCharInit..Shutdown.
CCharView* AvCharSharedView();
// The agent's shared record, created on first use; null for ids at or above
// the agents' id limit.
CCharData* AvCharDataGet(uint32_t agent);
// The record when it exists.
CCharData* AvCharDataFind(uint32_t agent);

// The trigger type table (every type 0..21).
struct AvTriggerRow {
  uint32_t stateBits;
  bool fireOnFlush;
};
constexpr uint32_t AV_TRIGGER_TYPES = 22;
const AvTriggerRow& AvTriggerGetRow(uint32_t type);

// A model effect on or off; with a colour (r, g, b, a in 0..1) the effect
// colour parameter is set too. Nothing without a model.
void AvCharModelEffect(HandleRec* model, uint32_t effect, bool on, const float* rgba = nullptr);

// Attacks (avcharattack). A timed attack plays the animation (sequence as
// chosen for it) so that its hit falls on the end time D * k and creates the
// swing, hit, end, nock and second-hit triggers; false (logged once) when the
// duration is not a positive finite number. The action's p2 receives the
// projectile streak kind.
struct AvCharAttackTiming {
  uint32_t animation = 0;
  uint32_t sequenceId = 0xFFFFFFFFu;
  int32_t sequenceIndex = -1;
  bool special = false;
  float duration = 0;  // D before the special factor
  uint32_t streakClass = 0;
  uint32_t streakKind = 0;
};
bool AvCharTimedAttack(CCharView* view, const AvCharAttackTiming& timing, ActionChar* action,
                       float* animDuration, float* endTime);
// The attack action (code 3): refused with one log line before the server
// set the attack timing.
void AvCharAttackAction(CCharView* view, ActionChar* action);
// Trigger 4: the delayed attack animation starts.
void AvCharAttackDelayed(CCharView* view, const CTrigger* trigger);
// The skill attack (code 21) and skill activation (code 25) actions: effects,
// animation, the end trigger and the skill notice; a skill id the constant
// data lacks is refused with one log line. The activation override is the
// server's activation time, infinity when none is set.
void AvCharSkillAttackAction(CCharView* view, ActionChar* action);
void AvCharSkillActivateAction(CCharView* view, ActionChar* action, float activationOverride);
// Trigger 5: the delayed cast release starts.
void AvCharCastDelayed(CCharView* view, const CTrigger* trigger);
// The emote actions (codes 5..8: sequence, flags or count, variant). The
// profession emote's sequence by profession (1..10) and the appearance slot
// 6 value being 1.
enum : uint32_t {
  AV_CHAR_ACTION_EMOTE = 5,
  AV_CHAR_ACTION_EMOTE_PROFESSION = 6,
  AV_CHAR_ACTION_EMOTE_TIERED = 7,
  AV_CHAR_ACTION_EMOTE_COUNTED = 8,
};
void AvCharEmoteAction(CCharView* view, ActionChar* action);
uint32_t AvCharProfessionEmote(uint32_t profession, bool slot6One);
// A model file shown once on the character (the character model's step).
void AvCharShowModelFile(CCharView* view, uint32_t fileId);
// The character model's steps the attacks use: an effect's model shown on
// the character (effect ids at or above the effect count show nothing), and
// the preload of a skill's effect models.
void AvCharShowEffect(CCharView* view, uint32_t effect);
// The id of the model's sequence at the index (SEQ_NONE without one).
uint32_t AvCharSequenceIdAt(HandleRec* model, int32_t index);
void AvCharSkillPreload(uint32_t skill);
// A weapon streak of the class lasting the duration on the view's main-hand
// model, or its model without one (the character model's step).
void AvCharStreak(CCharView* view, uint32_t streakClass, float duration);
// The three model files of a carried bundle; false (logged once per value)
// for an id outside the table.
bool AvCharBundleFiles(uint32_t bundle, uint32_t files[3]);
// The model file of an effect id (0: none, the "none" id 2077, or an id
// outside the table, logged once per value).
uint32_t AvCharEffectModelFile(uint32_t effect);
// Test seam: eight 16-byte rows read in place of the table (null: the table).
void AvCharBundleSetRowsForTest(const uint8_t* rows);
// Frees the link-object pool (every view's objects are gone).
void AvCharModelShutdown();

// Maps of type 3 and 19 show the player marker (link kind 2).
bool AvCharMarkerMap();

// Pending ghosts (avcharmodel): effect models that wait for their file before
// they appear as ghosts or links on a character.
enum : uint32_t {
  PENDING_GHOST_ATTACH = 0x1,  // link by the model's own link id when it has one
  PENDING_GHOST_SCALE = 0x2,   // scaled by the owner's radius / 14
  PENDING_GHOST_FOLLOW = 0x4,  // follows the owner
  PENDING_GHOST_FREE = 0x8,    // free-standing at the position
};
struct PendingGhost {
  CCharView* owner = nullptr;
  float life = 0;
  uint32_t fileId = 0;
  wchar fileName[FILE_ID_MAX_PATH] = {};
  TLink<PendingGhost> link;
  uint32_t mode = 0;
  uint32_t sequenceKey = 0;
  uint32_t teamColor = 0;
  uint32_t ghostFlags = 0;
  uint32_t modelFlags = 0;
  Vec3 position = {0, 0, 0};
  uint32_t otherAgent = 0;
};
// A record for the owner's file (the creator sets the other fields), then
// released: made at once when the file is loaded, else waiting.
PendingGhost* AvCharPendingGhostCreate(CCharView* owner, uint32_t fileId, uint32_t sequenceKey,
                                       float life, uint32_t mode);
void AvCharPendingGhostRelease(PendingGhost* pending);
// Frees the waiting records owned by the view or naming its agent.
void AvCharPendingGhostsDrop(CCharView* view);
unsigned AvCharPendingGhostCount();
// A spark on the view facing the other character (kind 0, 1 or 2).
void AvCharSpark(CCharView* view, uint32_t other, uint32_t kind);
// The dance ghosts by agent id: removing one destroys its ghost.
void AvCharDanceGhostAdd(uint32_t agent, Ghost* ghost);
void AvCharDanceGhostRemove(uint32_t agent);
Ghost* AvCharDanceGhostFind(uint32_t agent);
// A model file shown on the character with the ghost flags (a pending ghost
// of the mode, life 0, model flags 8 for the focus character).
void AvCharShowFile(CCharView* view, uint32_t fileId, uint32_t mode, uint32_t ghostFlags,
                    uint32_t otherAgent);
// The projectile of a released projectile action (code 11: p1 key, p2
// flight time as float bits, p3 effect id, p4 and p5 the target x and y as
// float bits, p6 the target plane).
void AvCharProjectileLaunch(CCharView* view, const ActionChar* action);

// Queue module state (avcharaction).
void AvCharQueuesShutdown();
// The number of actions on the global list (callbacks included).
unsigned AvCharGlobalActionCount();

// Animation sets (avanim): the set cache by model file name.
CCharAnimSet* AvAnimSetGet(HandleRec* model, bool fidgets);
void AvAnimSetRelease(CCharAnimSet* set);
// Choose (set, stance, animation): false when none.
bool AvAnimChoose(CCharAnimSet* set, uint32_t stance, uint32_t animation, uint32_t* sequenceId,
                  int32_t* sequenceIndex);
bool AvAnimHasSequence(CCharAnimSet* set, uint32_t stance, uint32_t base, int32_t* index);
bool AvAnimHasLinkPoint(const CCharAnimSet* set, uint32_t id);
uint32_t AvAnimRandomFidget(const CCharAnimSet* set);
// The stanced id of a base id.
uint32_t AvAnimStancedId(uint32_t base, uint32_t stance);
// Test hooks: the set cache's millisecond clock (null: TimeGetMs) and the
// number of cached sets.
void AvAnimSetTestClock(uint32_t (*clock)());
unsigned AvAnimSetCount();

}  // namespace IAgentView
