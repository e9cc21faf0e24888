// The character view: every character in the world (players, NPCs, monsters,
// heroes, henchmen) with its shown bars and status, colour and name, its
// opacity fade, its filter answers and its ally mark; and the shared
// per-agent character records the HUD reads for characters out of sight.
// The model build, item display, link objects, ghosts, sparks, sounds,
// shadows and the overhead bar's geometry are later modules' (their steps
// are marked below and do nothing yet).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"
#include "engine/agent/agent.h"
#include "engine/frame/frame.h"
#include "engine/model/mdlrender.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avflag.h"
#include "krz/agentview/avitemview.h"
#include "krz/agentview/avfootprint.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avrefuse.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avselect.h"
#include "krz/agentview/avshadow.h"
#include "krz/agentview/avsound.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpstex.h"
#include "krz/const/constcolor.h"
#include "krz/const/constdata.h"
#include "krz/guild/guildcli.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"

using namespace IAgentView;

namespace {

// The sequences of an agent's water-effect ghost while it moves and stands.
constexpr uint32_t kWaterMoving = 0x58EF8DB8;
constexpr uint32_t kWaterStill = 0xC45A93E0;

// Class data words.
constexpr unsigned kClassWordAppearance = 3;
constexpr unsigned kClassWordFlags = 4;
constexpr unsigned kClassWordLevel = 7;  // byte 0: the class's default level
constexpr unsigned kAppearanceProfession = 3;
constexpr unsigned kAppearanceSlot6 = 6;
// The map flag of maps that use team colours.
constexpr uint32_t kMapFlagTeamColors = 0x40000;
// Model effects.
constexpr uint32_t kModelEffectStatus = 3;
// One model effect carries both the glow table's colour and a non-player's team colour. SetGlow
// and ApplyTeamColorAndCape both write it, and CHAR_VIEW_GLOW_KEEP stops the latter from switching
// off what SetGlow turned on.
constexpr uint32_t kModelEffectGlow = 10;
// The overhead bar's fill threshold.
constexpr float kBarFillStep = 0.005f;
// The overhead bar's camera distances.
constexpr float kBarDistanceMin = 100, kBarDistanceMax = 3000;
// Glow ids of the constant table.
constexpr uint32_t kGlowIds = 11;
// The status aura (status 0x200) and the player marker (maps of type 3, 19).
constexpr uint32_t kStatusAuraFile = 195371;
constexpr uint32_t kMarkerFile = 14930;

// The pool owns the records, while s_data only maps an agent id to a pointer. Growing s_data
// therefore moves no record, and a view can hold its m_data pointer for as long as the pool lives.
TBlockPool<CCharData> s_dataPool;
TArray<CCharData*> s_data;
// The view of agent 0, which AvCharFind(0) returns. The commands go through ViewOf, which turns
// agent 0 into null, so they don't reach it.
CCharView* s_shared = nullptr;
float s_bobPhase = 0;

// Stands in for class data that can't be found, so callers can index any class word without a null
// test and read 0.
const uint32_t kZeroClass[CHAR_CLASS_DATA_WORDS] = {};

float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN gives 0

// The fraction rule: at most 1, at least 0, except that a fraction already
// below 0 never decreases further. A NaN result keeps the old fraction.
float ClampFraction(float old, float next) {
  // The old fraction -0.2 shows the last rule: a next of -0.3 stays at -0.2, while -0.1 is taken.
  // From 0.1, a next of -0.05 stops at 0. Negative fractions come from SetMaximum, which may lower
  // a bar below empty.
  if (std::isnan(next)) return old;
  if (next > 1) return 1;
  if (next < 0) return old < 0 ? std::max(old, next) : 0;
  return next;
}

// Scales red, green and blue to three quarters and keeps alpha. Each channel is masked out before
// the multiplication, so nothing carries into its neighbour: 0xFFFF0000 gives 255 * 3 / 4 = 191,
// which is 0xFFBF0000.
uint32_t ColorScale34(uint32_t color) {
  uint32_t out = color & 0xFF000000u;
  for (unsigned shift = 0; shift < 24; shift += 8)
    out |= (((color >> shift) & 0xFF) * 3 / 4) << shift;
  return out;
}

// FrameBroadcast takes a pointer to non-const data, hence the cast. The records passed here are
// locals of the callers, so the pointer must not be kept after the broadcast.
void Broadcast(uint32_t id, const void* record) {
  FrameBroadcast(id, const_cast<void*>(record), nullptr);
}

// Ids of logged-once server values (glow ids).
bool FirstTime(uint32_t* seen, uint32_t bit) {
  // A bit of 32 or more can't be remembered in the mask and counts as new on each call; shifting
  // by it would be undefined. Callers that want one log line must bring the id below 32 first.
  if (bit >= 32 || (*seen & (1u << bit))) return bit < 32 ? false : true;
  *seen |= 1u << bit;
  return true;
}

}  // namespace

// ------------------------------------------------------------------ bars

float CCharBar::Shown() const { return Clamp01(std::min(value, pending)); }

// Moves both fractions by rate times elapsed time. A rate of 0 skips the clamp as well, so a
// fraction stored out of range stays as it is until a rate applies, and Shown() clamps it for
// display.
void CCharBar::Advance(float dt) {
  if (valueRate != 0) value = ClampFraction(value, value + valueRate * dt);
  if (pendingRate != 0) pending = ClampFraction(pending, pending + pendingRate * dt);
}

// Changes the maximum while keeping the number of missing points. Half of 100 raised to 200 gives
// (100 * 0.5 + 100) / 200 = 0.75, still 50 short. Going from 200 to 100 at 0.25 gives (50 - 100) /
// 100 = -0.5, a fraction below empty that ClampFraction later lets climb back.
void CCharBar::SetMaximum(uint32_t n) {
  const uint32_t m = maximum;
  if (n == 0) {
    Reset();
    return;
  }
  maximum = n;
  // With no earlier maximum there are no points to carry over, so the fractions and rates are kept
  // as they stand under the new maximum.
  if (m == 0 || m == n) return;
  const double md = m, nd = n;
  auto move = [&](float f) {
    double next = n > m ? (md * f + (nd - md)) / nd : (md * f - (md - nd)) / nd;
    if (n > m && next > 1) next = 1;
    return float(next);
  };
  value = move(value);
  pending = move(pending);
  // The rates are fractions of the maximum, so they shrink as it grows to keep the same points:
  // 0.1 of 100 becomes 0.05 of 200, which is 10 points both times.
  valueRate = float(valueRate * (md / nd));
  pendingRate = float(pendingRate * (md / nd));
}

// Only pending moves, starting from the lower of the two fractions. Since Shown() also takes the
// lower one, a loss is visible at once: 1.0 with -0.2 shows 0.8. A gain from 0.5 to 0.7 keeps
// showing 0.5 until value rises too.
void CCharBar::ApplyDelta(float delta) {
  const float base = std::min(value, pending);
  pending = ClampFraction(base, base + delta);
}

// ------------------------------------------------------------------ shared records

namespace IAgentView {

// Looks up without creating, so the result is null for an id that never got a record. Use it for
// reading, and AvCharDataGet for storing.
CCharData* AvCharDataFind(uint32_t agent) {
  return agent < s_data.Count() ? s_data[agent] : nullptr;
}

CCharData* AvCharDataGet(uint32_t agent) {
  // Ids past the engine's limit are refused before the array grows, so a wild id can't make it
  // allocate a huge table.
  if (agent >= AgentGetIdLimit()) return nullptr;
  if (agent >= s_data.Count()) {
    const unsigned old = s_data.Count();
    s_data.SetCount(agent + 1);
    // The new entries are set to null by hand because the test below tells a missing record by its
    // null pointer. Every id in the gap gets an entry, but only the requested one gets a record.
    for (unsigned i = old; i <= agent; ++i) s_data[i] = nullptr;
  }
  if (!s_data[agent]) s_data[agent] = s_dataPool.New();
  return s_data[agent];
}

// Accepts null and views of other types and answers null for both, so callers can pass the result
// of any view lookup straight in.
CCharView* AvCharViewOf(CView* view) {
  return view && view->Type() == VIEW_TYPE_CHAR ? dynamic_cast<CCharView*>(view) : nullptr;
}

CCharView* AvCharFind(uint32_t agent) {
  // Agent 0 means the shared view, which is null before AvCharInit and after AvCharShutdown.
  if (!agent) return s_shared;
  return AvCharViewOf(AvFindCharView(agent));
}

CCharView* AvCharSharedView() { return s_shared; }

}  // namespace IAgentView

void AvCharInit() {
  AvCharBarResourcesInit();
  // Agent 0 makes the constructor stop early, so this view has no model, no overhead bar and no
  // shared record. A second call keeps the view that already exists.
  if (!s_shared) s_shared = new CCharView(0, 0, 1, 0);
  s_bobPhase = 0;
}

void AvCharShutdown() {
  // The queues go back to their pools before the pools are freed.
  for (CView* view = AvManagerGet().charViews.Head(); view;
       view = AvManagerGet().charViews.Next(view))
    if (CCharView* c = AvCharViewOf(view)) {
      c->DropQueues();
      c->RemoveEveryLinkObject();
      c->SetAnimSet(nullptr);
      AvCharBarFree(&c->m_bar);
    }
  // The destructor drops queues, link objects and the bar, so it has to run before the bar
  // resources, queues and models below are shut down.
  delete s_shared;
  s_shared = nullptr;
  AvCharBarResourcesShutdown();
  AvCharQueuesShutdown();
  AvCharModelShutdown();
  s_data.Free();
  s_dataPool.Destroy();
}

void AvCharAdvanceBob(float dt) {
  // The phase runs at 8 radians per second, one turn in about 0.79 seconds. Folding it back into
  // one turn keeps the sine precise however long the game runs.
  s_bobPhase = std::fmod(s_bobPhase + 8 * dt, 6.2831853f);
  // Without this reset a single bad frame time would leave the phase at NaN for good, since each
  // step builds on the one before.
  if (!std::isfinite(s_bobPhase)) s_bobPhase = 0;
}

void AvCharUpdateBars(float dt) {
  // Advances the records of all agents, also of those in sight. Views advance their own copy in
  // CCharView::Update, so the two sets of bars run side by side.
  for (CCharData* data : s_data)
    if (data) {
      data->energy.Advance(dt);
      data->health.Advance(dt);
    }
}

void AvCharReleaseShared() {
  if (s_shared) s_shared->ReleaseQueued();
}

void AvCharSetFocus(CView* view, bool focus) {
  if (CCharView* c = AvCharViewOf(view)) c->SetCharState(CHAR_VIEW_FOCUS, focus);
}

void AvCharSetWeapon(CView* view, unsigned slot, uint32_t item) {
  if (CCharView* c = AvCharViewOf(view)) c->Equip(slot, item);
}

IAgentView::CView* AvCharViewCreate(uint32_t agent, uint32_t classCode, uint32_t allegiance,
                                    uint32_t playerId) {
  return new CCharView(agent, classCode, allegiance, playerId);
}

// ------------------------------------------------------------------ the view

namespace IAgentView {

CCharView::CCharView(uint32_t agent, uint32_t classCode, uint32_t allegiance, uint32_t playerId)
    : CView(agent, VIEW_TYPE_CHAR) {
  m_class = classCode;
  m_allegiance = uint8_t(allegiance);
  m_playerId = playerId;
  // 2. The overhead bar starts full.
  m_barFill = 1;
  if (!agent) return;  // 3. the hidden shared view stops here
  // Needs the bar resources that AvCharInit sets up, and is matched by AvCharBarFree in the
  // destructor.
  AvCharBarCreate(&m_bar);
  // 4. Own player, model (the character model module), appearance slot 6.
  if (playerId && playerId == MissionCliGetPlayerId()) m_charState |= CHAR_VIEW_OWN_PLAYER;
  BuildModel();
  if (CharCliAppearanceDecodeSlot(kAppearanceSlot6, ClassData()[kClassWordAppearance]) == 1)
    m_charState |= CHAR_VIEW_SLOT6;
  // 5. The shared record, with the class's default level.
  m_data = AvCharDataGet(agent);
  if (m_data) {
    // Level 255 marks a record whose level was not set yet. A level the server sent before the
    // view existed is kept, and the default must be filled in before the record is copied into
    // m_dataVisible.
    if (m_data->level == 255) m_data->level = uint8_t(ClassData()[kClassWordLevel] & 0xFF);
    m_dataVisible = *m_data;
  }
  // 6. No weapons shown; the idle timer; the bar colour.
  ShowItems(0, 0);
  StartIdleTimer();
  RecolorBar();
  // 7. The copied status.
  const uint32_t status = m_dataVisible.status;
  // ChangeStatus reacts only to bits that differ from the shown status. The copied status already
  // counts as shown, so its lasting effects have to be started here by hand.
  if ((status & CHAR_STATUS_EFFECT3) && m_model) AvCharModelEffect(m_model, kModelEffectStatus, true);
  if (status & CHAR_STATUS_DEAD) {
    m_charState |= CHAR_VIEW_DEAD;
    SetGroundOriented(true);
  }
  if (status & CHAR_STATUS_POSE) PoseHold();
  else PlayIdle();
  if (status & CHAR_STATUS_AURA) AttachLinkObject(LINK_KIND_STATUS_AURA, 0, kStatusAuraFile, 1, 0);
  // 8. Ally.
  if (ComputeAlly()) m_charState |= CHAR_VIEW_ALLY;
}

CCharView::~CCharView() {
  // 1. Sounds. 2. A non-ally's record resets.
  AvCharSoundsRelease(this);
  // An ally's record outlives its view so that it can still be read out of sight. For others the
  // contents go back to defaults, but the record itself stays in the pool and pointers to it
  // remain valid.
  if (m_agent && !(m_charState & CHAR_VIEW_ALLY)) {
    if (CCharData* data = AvCharDataFind(m_agent)) *data = CCharData();
  }
  // 3. Effects, actions (queue and sideline), triggers; a player's dance.
  DropQueues();
  AvCharPendingGhostsDrop(this);
  if (IsPlayer() && m_agent) AvMusicDancerRemove(m_agent);
  // The items it still holds back reach their moment; a dead carrier's flags
  // drop.
  if (m_agent) AvCharItemViewGone(this);
  if (IsDead()) AvCharCarriedFlagsForget(m_agent);
  // 4. Combat stance ends without its trigger.
  if (m_charState & CHAR_VIEW_COMBAT) {
    // Only allies in combat are counted in the alert, so the count is taken back only when both
    // flags are set. RefreshAlly keeps the same balance when the ally flag changes during combat.
    m_charState &= ~CHAR_VIEW_COMBAT;
    if (m_charState & CHAR_VIEW_ALLY) AvAlertRemove();
  }
  // 5. The dance ghost.
  if (m_agent) AvCharDanceGhostRemove(m_agent);
  // 6. The link objects, the animation sets, the overhead bar.
  RemoveEveryLinkObject();
  SetAnimSet(nullptr);
  HandleCloseSafe(m_formComposite);
  HandleCloseSafe(m_composite);
  HandleCloseSafe(m_shadow);
  AvCharBarFree(&m_bar);
}

// Never returns null: a class code outside the monster and player ranges, or one the character
// client has no data for, gives the zero words.
const uint32_t* CCharView::ClassData() const {
  const uint32_t base = m_class & CHAR_CLASS_BASE_MASK;
  if (base != CHAR_CLASS_MONSTER_BASE && base != CHAR_CLASS_PLAYER_BASE) return kZeroClass;
  const uint32_t* data = CharCliClassGetData(m_class);
  return data ? data : kZeroClass;
}

uint32_t CCharView::ClassFlags() const { return ClassData()[kClassWordFlags]; }

uint32_t CCharView::GetMarkerStyle(uint32_t flag, MarkerStyle* out) {
  const uint32_t color = Color(false);
  // Replaces only the alpha of the plain character colour: a hostile's 0xFFFF0000 becomes
  // 0xC0FF0000 with the flag and 0x60FF0000 without it.
  out->color = (color & 0x00FFFFFFu) | (flag ? 0xC0000000u : 0x60000000u);
  out->art = (AvMapGetFlags() & kMapFlagTeamColors) && m_allegiance == CHAR_ALLEGIANCE_HOSTILE
                 ? 0
                 : 1;
  return out->color;
}

void CCharView::GetOverlayInfo(AvOverlayPlate* plate, AvOverlayLine* line) {
  const uint32_t color = Color(true);
  plate->text = AvCharGetName(m_agent);
  plate->emphasis = 0;
  plate->color = color;
  // The same colour as the plate at three quarters opacity (0xC0 of 0xFF).
  plate->proximityColor = (color & 0x00FFFFFFu) | 0xC0000000u;
  plate->extra = 0;
  // The line is optional and may be null; the plate is written without a test and must be given.
  if (line) line->text = nullptr;
}

bool CCharView::Pick(const Vec3& origin, const Vec3& direction, float* distance) {
  // A character faded out completely can't be picked, though its view still exists.
  if (m_opacity <= 0) return false;
  const float h = Height();
  // Up is toward smaller z. With a height of 100 at z 0, a living character is hit between -80 and
  // -20, the middle of its body, and a dead one between -20 and 0, close to the ground.
  const float top = IsDead() ? m_position.z - 0.2f * h : m_position.z - 0.8f * h;
  const float bottom = IsDead() ? m_position.z : m_position.z - 0.2f * h;
  return PickCylinder(origin, direction, top, bottom, distance);
}

uint32_t CCharView::Color(bool textVariant) const {
  // 1. By allegiance.
  uint32_t color = IsDead() ? 0xFFA0A0A0u
                   : m_allegiance == CHAR_ALLEGIANCE_HOSTILE ? 0xFFFF0000u
                   : m_allegiance == 6                       ? 0xFFA0FF00u
                                                             : 0xFF00FF00u;
  const uint32_t kind = AvMapGetKind();
  // 2. Players on outposts.
  if (IsPlayer() && kind == AV_MAP_OUTPOST) {
    // The outpost colours return at once, so neither the grey of the dead nor the team colours
    // below apply to players there.
    if (m_charState & CHAR_VIEW_OWN_PLAYER) return 0xFF40FF40u;
    const uint32_t* standing = CharCliPlayerGetStandingRecord(m_playerId);
    // A player without a standing record gets the same colour as one whose second word is 2 or
    // more.
    return standing && standing[1] < 2 ? 0xFF9BBEFFu : 0xFF6060FFu;
  }
  // 3. Team colours on game maps.
  if (kind == AV_MAP_GAME && (AvMapGetFlags() & kMapFlagTeamColors)) {
    // Read from the shared record, not from the view's copy, so callers that change the colour
    // must store it there before they ask for a redraw.
    const uint32_t team = m_data ? m_data->teamColor : 0;
    if (team) {
      // The team colour replaces the grey chosen above for the dead, so a dead team member is
      // shown by darkening its colour to three quarters instead.
      color = textVariant ? ConstColorGetTeamColor2(team) : ConstColorGetTeamColor(team);
      if (IsDead()) color = ColorScale34(color);
    } else if (m_allegiance == CHAR_ALLEGIANCE_HOSTILE && MissionCliGetTeamCount() >= 2) {
      // When two or more teams play, a hostile without a team turns grey, so that the red for
      // hostiles isn't taken for a team's colour.
      color = 0xFFA0A0A0u;
    }
  }
  return color;
}

bool CCharView::ComputeAlly() const {
  if (!m_agent) return false;
  const uint32_t flags = ClassFlags();
  // On game maps an ally is a member of the own party, tested by kind: player, henchman, hero,
  // then any other party agent. Elsewhere every player and every henchman counts, whatever the
  // party.
  if (AvMapGetKind() == AV_MAP_GAME) {
    unsigned position;
    uint32_t owner;
    if (IsPlayer()) return PartyCliFindPlayer(0, m_playerId, &position);
    if (flags & CHAR_CLASS_HENCHMAN) return PartyCliFindHenchman(0, m_agent, &position);
    if (flags & CHAR_CLASS_HERO) return PartyCliFindHeroOwner(0, m_agent, &owner);
    return CharCliIsPartyAgent(m_agent);
  }
  return IsPlayer() || (flags & CHAR_CLASS_HENCHMAN);
}

void CCharView::RefreshAlly() {
  const bool was = (m_charState & CHAR_VIEW_ALLY) != 0;
  const bool now = ComputeAlly();
  // Leaving early when nothing changed keeps the alert count right, since a second add or remove
  // for the same character would unbalance it.
  if (was == now) return;
  SetCharState(CHAR_VIEW_ALLY, now);
  if (m_charState & CHAR_VIEW_COMBAT) {
    if (now) AvAlertAdd();
    else AvAlertRemove();
  }
}

// Answers whether the character matches the mask. The penalty is separate from the answer: 1 marks
// a match that still counts, but should rank behind others.
bool CCharView::TestFilter(uint32_t mask, uint32_t* penalty) {
  *penalty = 0;
  const uint32_t flags = ClassFlags();
  // 1.
  if (flags & CHAR_CLASS_HIDDEN) return false;
  // 2.
  static constexpr uint32_t kAllegianceBit[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
  // The table skips bits 0x4 and 0x20 because the special tests below use them, so allegiance 3
  // maps to 0x8. Allegiance 0 and values above 6 have no bit and can match only through a special
  // test.
  const uint32_t allegianceBit = m_allegiance <= 6 ? kAllegianceBit[m_allegiance] : 0;
  // A special match replaces the type and allegiance test but not the exclusions that follow: a
  // dead or focused character can still be turned away.
  const bool special = ((mask & 0x100) && IsPlayer()) || ((mask & 0x20) && (flags & 0x10)) ||
                       ((mask & 0x4) && (m_charState & CHAR_VIEW_BUNDLE));
  if (!special && (!(mask & Type()) || !(mask & allegianceBit))) return false;
  // 3.
  const unsigned a = m_allegiance >= 1 && m_allegiance <= 6 ? m_allegiance - 1 : 6;
  if (IsDead()) {
    if (!(flags & CHAR_CLASS_DEAD_FOUND)) return false;
    // The exclusion bits run in allegiance order from 1. For allegiance 3, a is 2: the dead are
    // excluded by 0x800 << 2 = 0x2000 and the living by 0x40000 << 2 = 0x100000. The value 6 means
    // no valid allegiance and skips both tests.
    if (a < 6 && (mask & (0x800u << a))) return false;
    if ((m_dataVisible.status & CHAR_STATUS_EFFECT3) && (mask & 0x20000)) return false;
    if (mask & 0x4000000) *penalty = 1;
  } else if (a < 6 && (mask & (0x40000u << a))) {
    return false;
  }
  // 4.
  if ((mask & 0x2000000) && m_agent == AvGetFocusAgent()) return false;
  if ((mask & 0x8000000) && m_allegiance == 6) *penalty = 1;
  return true;
}

// The bar keeps the colour it was given, so this has to be called again after a change that
// Color() depends on, such as death or resurrection.
void CCharView::RecolorBar() { AvCharBarColor(&m_bar, Color(false)); }

void CCharView::UpdateBarFill() {
  const float fill = m_dataVisible.health.Shown();
  const bool marked = State() & (VIEW_STATE_HIGHLIGHTED | VIEW_STATE_TARGETED |
                                 VIEW_STATE_SECONDARY);
  // An unmarked character at full health shows no bar, so the work is skipped. m_barFill may then
  // hold an older fraction until the character is marked or hurt.
  if (!marked && fill >= 1) return;
  // Changes below half a percent are ignored to spare the bar from being refilled each frame.
  // Reaching zero always passes: from 0.004 to 0 is under the step, but would otherwise leave a
  // sliver on an empty bar.
  if (std::fabs(fill - m_barFill) >= kBarFillStep || (fill == 0 && m_barFill != 0)) {
    m_barFill = fill;
    AvCharBarFill(&m_bar, m_barFill, m_barHighlighted);
  }
}

void CCharView::Update(float dt) {
  // 1. Base update; the focus character's position is the focus point.
  CView::Update(dt);
  if (m_agent && m_agent == AvGetFocusAgent()) AvSetFocusPoint(m_position);
  // 2. Water.
  UpdateWater();
  // 3. Effects, the shown pending fractions, the catch-up.
  PlayEffectWalk();
  if (m_data) {
    // Pending is taken from the shared record each frame, so changes made there reach the shown
    // bar. The view's own value is left alone here and moves by its rate at the end of the update.
    m_dataVisible.energy.pending = std::min(m_data->energy.value, m_data->energy.pending);
    m_dataVisible.health.pending = std::min(m_data->health.value, m_data->health.pending);
  }
  CatchUp();
  AvCharSoundsUpdate(this);
  // 4. Movement animation.
  if (m_agent) {
    const uint32_t move = MovementAnimation();
    if (move != CHAR_ANIM_NONE) {
      static constexpr uint32_t kPriorityMove = 0x40;
      // Movement gives way to animations of higher priority and isn't restarted when it already
      // plays. The trail mark below stands outside this test, so it is made even while another
      // animation covers the walk.
      if (kPriorityMove >= CurrentPriority() && move != m_animation) {
        PlayAnimation(move);
        if (Ghost* water = GhostFindWaterEffect(m_agent)) GhostPlaySequence(water, kWaterMoving);
      }
      // The own player marks its trail for the world map.
      if ((m_charState & CHAR_VIEW_OWN_PLAYER) && !AvIsObserving())
        AvPathMarkAdd(m_position.x, m_position.y);
    } else if (m_animState & CHAR_ANIM_MOVING) {
      // Reached only while the animation state still says moving although the character has
      // stopped, so standing characters don't restart their idle animation here.
      if (IsPlayer()) StartIdleTimer();
      PlayIdle();
      if (Ghost* water = GhostFindWaterEffect(m_agent)) GhostPlaySequence(water, kWaterStill);
    }
  }
  // 7 (before the fade): emote props outside the emote rows.
  if ((m_charState & (CHAR_VIEW_PROP | CHAR_VIEW_DANCE_GHOST)) && m_animation != 12 &&
      m_animation != 13) {
    RemoveLinkObjects(LINK_KIND_PROFESSION_PROP, 0);
    RemoveLinkObjects(LINK_KIND_AURA, 0);
    if (m_agent) AvCharDanceGhostRemove(m_agent);
    m_charState &= ~(CHAR_VIEW_PROP | CHAR_VIEW_DANCE_GHOST);
  }
  // 6. Opacity fade.
  if (m_opacity != m_opacityTarget) {
    // The rate is opacity per second: fading from 1 at -2 with a frame of 0.1 seconds gives 0.8.
    // The sign of the rate chooses which side of the target counts as passed, and the last step
    // lands exactly on it, which ends the fade.
    float next = m_opacity + m_opacityRate * dt;
    if (!std::isfinite(next) || (m_opacityRate >= 0 ? next >= m_opacityTarget
                                                      : next <= m_opacityTarget))
      next = m_opacityTarget;
    m_opacity = next;
    const float byte = Clamp01(m_opacity) * 255;
    SetBaseOpacity(uint8_t(byte));
    // Tested on the unrounded number, so 254.9 still counts as translucent although the stored
    // byte is 254.
    SetKeepOpacity(byte < 255);
  }
  // 8. The shown bars.
  if (!IsDead()) {
    // A dead character's bars stand still, so a remaining rate can't refill them.
    m_dataVisible.energy.Advance(dt);
    m_dataVisible.health.Advance(dt);
  }
  // 9. The overhead bar's fill.
  UpdateBarFill();
}

bool CCharView::Render(bool culled, float dt, TArray<HandleRec*>* models) {
  // 1. Distance fade.
  UpdateFade();
  // 2. The scale stays below 50 (avanim); a corrupt elapsed time is logged
  // and counts as 0.
  const float scale = m_timeScale == 0 ? 1 : m_timeScale;
  float elapsed = scale * dt;
  // Written as a negated range so that NaN, which fails every comparison, also ends up in the log
  // branch.
  if (!(elapsed >= 0 && elapsed < 10000)) {
    LogMsg(2, u"scale=%g elapsed=%g", double(scale), double(dt));
    elapsed = 0;
  }
  // 3. A pending sequence change.
  if (m_charState & (CHAR_VIEW_REPLAY | CHAR_VIEW_SEQ_CHANGED)) ApplySequenceStart();
  // 4. Shadow.
  const bool drewLastFrame = m_drewLastFrame;
  // Cleared before the early return for culled views and set again only once something was drawn.
  // The saved copy is what the shadow test uses, so a shadow appears at the earliest on the second
  // drawn frame in a row.
  m_drewLastFrame = false;
  const float cameraDistance = AvGetCameraDistance(m_position);
  if (culled || !m_model || !ShadowModelCasts(m_model) || !drewLastFrame ||
      !(cameraDistance < ShadowGetDistanceMax()) || (m_dataVisible.status & CHAR_STATUS_POSE)) {
    // Any failed condition releases the shadow at once, and it is created anew when all hold
    // again. The pointer is cleared because the destructor closes it too.
    HandleCloseSafe(m_shadow);
    m_shadow = nullptr;
  } else {
    if (!m_shadow)
      m_shadow = ShadowCreate(m_model, m_position, m_agent && m_agent == AvGetFocusAgent());
    bool shadowDrawn = false;
    ShadowUpdate(m_shadow, m_model, m_position, m_plane, dt, scale, cameraDistance, &shadowDrawn);
    // The shadow update was given this frame's time already, so the model gets 0 below and doesn't
    // advance twice in one frame.
    if (shadowDrawn) elapsed = 0;
  }
  // 5. The model.
  if (culled) return false;
  // The count before drawing is compared with the count after it to learn whether this view added
  // anything.
  const unsigned before = models->Count();
  if (m_model) {
    PlaceModel();
    ModelRender(m_model, elapsed, models, 0);
  }
  // 6. The overhead bar and the target marker.
  const uint32_t marks = VIEW_STATE_HIGHLIGHTED | VIEW_STATE_TARGETED | VIEW_STATE_SECONDARY;
  const float distance = AvGetCameraDistance(m_position);
  // The bar is left out for the own player, the dead and on outposts. Elsewhere it shows for
  // marked characters or those below full health, within 100 to 3000 units of the camera, while
  // overlays are on.
  if (!(m_charState & CHAR_VIEW_OWN_PLAYER) && !IsDead() && AvMapGetKind() != AV_MAP_OUTPOST &&
      distance >= kBarDistanceMin && distance <= kBarDistanceMax &&
      ((State() & marks) || m_dataVisible.health.Shown() < 1) && AvOverlaysShown()) {
    const uint32_t highlighted = (State() & marks) != 0;
    // The fill depends on the highlight as well as the fraction, and UpdateBarFill reacts only to
    // the fraction, so a changed highlight has to refill the bar here.
    if (highlighted != m_barHighlighted) {
      m_barHighlighted = highlighted;
      AvCharBarFill(&m_bar, m_barFill, highlighted);
    }
    const float top = m_position.z - Height();
    const Vec3 at = {m_position.x, m_position.y, top - 16};
    // The marker floats around 29 units above the head and swings 2.5 units each way. All
    // characters share one phase, so their markers move together.
    const Vec3 markerAt = {m_position.x, m_position.y, top - 29 + 2.5f * std::sin(s_bobPhase)};
    AvCharBarDraw(&m_bar, at, highlighted ? 2.25f : 1.0f,
                  State() & VIEW_STATE_TARGETED ? &markerAt : nullptr, models);
  }
  // A view that added no model counts as not drawn, and its first-drawing step below waits for a
  // later frame.
  if (models->Count() == before) return false;
  m_drewLastFrame = true;
  // 7. First drawing: team colour and cape.
  if (!(State() & VIEW_STATE_DRAWN)) {
    // The state has to be set before the call, because ApplyTeamColorAndCape does nothing for a
    // view that was never drawn. Guild, cape and colour changes that came earlier take effect
    // here.
    SetState(VIEW_STATE_DRAWN, true);
    ApplyTeamColorAndCape();
  }
  return true;
}

void CCharView::SetGlow(uint32_t glow) {
  if (glow >= kGlowIds) {
    static uint32_t s_logged = 0;
    // Ids from 31 up share bit 31, so after the first of them no other is logged; ids 11 to 30 are
    // each logged once.
    if (FirstTime(&s_logged, glow < 32 ? glow : 31))
      LogMsg(2, u"Glow id %u out of range", glow);
    return;
  }
  const uint8_t* record = ConstGlowGet(glow);
  if (m_model && record) {
    // Bytes 4 to 6 of the record are the red, green and blue of the glow, scaled from 0-255 to
    // 0-1; alpha is always full.
    const float rgba[4] = {record[4] / 255.0f, record[5] / 255.0f, record[6] / 255.0f, 1.0f};
    AvCharModelEffect(m_model, kModelEffectGlow, true, rgba);
  }
  // Set even when there is no model yet or the record is missing, so the request for a glow is
  // remembered in the state.
  m_charState |= CHAR_VIEW_GLOW | CHAR_VIEW_GLOW_KEEP;
}

void CCharView::ApplyTeamColorAndCape() {
  if (!(State() & VIEW_STATE_DRAWN)) return;
  const bool teamMap = (AvMapGetFlags() & kMapFlagTeamColors) != 0;
  const uint32_t team = m_data ? m_data->teamColor : 0;
  // On team maps a character with a team gets the cape branch even if its cape was switched off.
  const bool cape = (teamMap && team) || !(m_charState & CHAR_VIEW_CAPE_OFF);
  if (IsPlayer()) {
    // The old emblem goes first in every case, so a player whose cape is now hidden, or who left
    // the guild, ends up without one.
    CompositeRemoveEmblem(m_composite);
    const uint32_t guild = m_data ? m_data->guild : 0;
    if (cape) {
      if (const uint32_t* cape = guild ? GuildCliGetGuildCape(guild) : nullptr) {
        CompositeTabard tabard;
        // Copies a whole tabard out of the guild client's words, so the two layouts have to stay
        // the same.
        memcpy(&tabard, cape, sizeof(tabard));
        CompositeSetTeamTabard(m_composite, &tabard, teamMap ? team : 0);
      } else if (team && teamMap) {
        // A player without a guild cape still shows the team, by colour alone.
        CompositeSetTeamColor(m_composite, team);
      }
    }
  } else if (cape && teamMap && team) {
    m_charState |= CHAR_VIEW_GLOW;
    if (m_model) {
      const uint32_t c = ConstColorGetTeamColor(team);
      const float rgba[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f,
                             (c & 0xFF) / 255.0f, (c >> 24) / 255.0f};
      AvCharModelEffect(m_model, kModelEffectGlow, true, rgba);
    }
  } else if ((m_charState & CHAR_VIEW_GLOW) && !(m_charState & CHAR_VIEW_GLOW_KEEP)) {
    // Switches off only a glow that came from a team colour; one requested through SetGlow carries
    // the keep flag and stays.
    m_charState &= ~CHAR_VIEW_GLOW;
    if (m_model) AvCharModelEffect(m_model, kModelEffectGlow, false);
  }
}

void CCharView::StartHitFlash() {
  // A flash that is already running isn't restarted, so a quick series of hits leaves just one
  // trigger pending.
  if (!AvOverlaysShown() || (m_charState & CHAR_VIEW_HIT_FLASH)) return;
  m_charState |= CHAR_VIEW_HIT_FLASH;
  if (m_model) AvCharModelEffect(m_model, 8, true);
  // The trigger runs after 0.15 seconds. Death doesn't wait for it: ChangeStatus clears the flag
  // and the effect at once.
  CreateTrigger(13, 0.15f);
}

// Takes the change twice: amount is the fraction turned into the displayed number, applied is the
// fraction that moves the bar. The bar follows even when no number is shown.
void CCharView::ShowHealthChange(uint32_t source, float amount, float applied, uint32_t style,
                                 bool heal, bool critical) {
  const bool observing = AvIsObserving();
  const uint32_t focus = AvGetFocusAgent();
  const bool own = (m_charState & CHAR_VIEW_OWN_PLAYER) != 0;
  const bool sourceOwn = source && source == CharCliAgentGetControlled();
  // Numbers appear for the own player, for the focused character while observing, and for changes
  // caused by the agent the player controls.
  const bool shown = own || (observing && m_agent == focus) || sourceOwn;
  if (shown) {
    // Points = amount × maximum, rounded, clamped into range first.
    double points = double(amount) * double(m_dataVisible.health.maximum);
    // Has to come before the clamp, which passes NaN through, and converting NaN to an integer is
    // undefined. An amount of -0.25 with a maximum of 480 gives -120 points.
    if (std::isnan(points)) points = 0;
    points = std::clamp(std::round(points), -2147483647.0, 2147483647.0);
    const int32_t p = int32_t(points);
    const uint32_t color = heal                                        ? 0xFF00FFFFu
                           : m_allegiance == CHAR_ALLEGIANCE_HOSTILE ? 0xFFFFFF00u
                                                                     : 0xFFFF8080u;
    // The pink colour means damage to a character that isn't hostile. Zero points count as damage
    // here unless the change is a heal.
    if ((p < 0 || (p == 0 && !heal)) && (color == 0xFFFF8080u || observing)) {
      // Sends the size without its sign, so -120 is reported as 120.
      const AvNoticeDamage notice = {uint32_t(-int64_t(p)), style};
      Broadcast(AV_NOTICE_DAMAGE, &notice);
    }
    if (CurrentOpacity() > 0 && m_opacity > 0) {
      // The lowest bit of the style marks a critical hit, on top of whatever the style already
      // carries.
      FloatNumber(p, source, (style ? style : 0) | (critical ? 1 : 0));
    } else if (color == 0xFFFF8080u && !(observing && m_agent == focus)) {
      // An invisible character can't carry a floating number, so its damage is announced to the
      // frames instead, except for the focused character while observing.
      const AvNoticeHiddenDamage notice = {0xFFFF8080u, 1};
      Broadcast(AV_NOTICE_HIDDEN_DAMAGE, &notice);
    }
  }
  if (!IsDead()) m_dataVisible.health.ApplyDelta(applied);
}

void CCharView::ChangeStatus(uint32_t newStatus, bool sync) {
  (void)sync;
  const uint32_t old = m_dataVisible.status;
  const uint32_t changed = old ^ newStatus;
  // Stored before any branch runs, so the calls below that read the shown status already find the
  // new one; the old value lives on only in the changed bits.
  m_dataVisible.status = newStatus;
  if ((changed & CHAR_STATUS_EFFECT3) && m_model) {
    if (newStatus & CHAR_STATUS_EFFECT3) AvCharModelEffect(m_model, kModelEffectStatus, true);
    else AvCharModelEffect(m_model, kModelEffectStatus, false);
  }
  if (changed & CHAR_STATUS_DEAD) {
    if (newStatus & CHAR_STATUS_DEAD) {
      // Becoming dead.
      m_dataVisible.energy.pending = m_dataVisible.health.pending = 0;
      // With pending at 0 and no rate the shown fraction stays 0, because Shown() takes the lower
      // of value and pending.
      m_dataVisible.energy.pendingRate = m_dataVisible.health.pendingRate = 0;
      if (m_allegiance != 1 && m_agent) AvSelectAgentRemoved(m_agent, false);
      if (m_charState & CHAR_VIEW_HIT_FLASH) {
        m_charState &= ~CHAR_VIEW_HIT_FLASH;
        if (m_model) AvCharModelEffect(m_model, 8, false);
      }
      m_animState &= ~CHAR_ANIM_BLOCKED;
      // Death by a status change only marks it as pending; CHAR_VIEW_DEAD isn't set at this point,
      // unlike in the constructor for a character first seen dead. Resurrection clears both flags.
      m_charState |= CHAR_VIEW_DEATH_PENDING;
      RemoveAllLinkObjectsBut(LINK_KIND_AURA, false);
      // Carried flags drop.
      AvCharCarriedFlagsForget(m_agent);
      if (m_agent) DropBundle();
      if (!IsPlayer() && (m_mainItem || m_offItem)) {
        ShowItems(0, 0);
        SetSlotItem(0, 0);
        // Emptying both hand slots applies to non-players only. Resurrection equips them again
        // from what the character client holds.
        SetSlotItem(1, 0);
        if (FormByte()) RefreshWeaponDisplay();
        else RefreshHolsterDisplay();
      }
      if (m_agent) GhostDestroyAfter(GhostFindWaterEffect(m_agent), 0);
      RefreshWeaponDisplay();
    } else {
      // Becoming alive.
      if (m_dataVisible.health.Shown() != 0) LogMsg(2, u"Health non-zero on resurrect");
      // An NPC shows its equipment again.
      for (unsigned hand = 0; hand < 2 && !IsPlayer() && m_agent; ++hand)
        if (const uint32_t item = CharCliAgentGetEquipment(m_agent, hand)) Equip(hand, item);
      m_charState &= ~(CHAR_VIEW_DEAD | CHAR_VIEW_DEATH_PENDING);
      // Undoes the ground alignment a dead character has, once the dead flags are gone.
      SetGroundOriented(false);
      if (m_agent) AvRefreshFilterStates(this);
      // Comes after the status and flags were updated, since Color() gives grey or darkened
      // colours to the dead.
      RecolorBar();
      if (m_shadow) ShadowSetFade(m_shadow, 0);
      PlayAnimation(34);
      if (m_agent && m_agent == AvGetFocusAgent()) {
        const uint32_t agent = m_agent;
        Broadcast(AV_NOTICE_RESURRECTED, &agent);
      }
      if (m_agent) AvSelectRefreshAgent(m_agent);
      if (IsPlayer() && AvCharMarkerMap())
        AttachLinkObject(LINK_KIND_MARKER, 0, kMarkerFile, 1, LINK_EVEN_IF_NOT_LOADED);
      RefreshWeaponDisplay();
    }
  }
  if (changed & CHAR_STATUS_FORM) RefreshWeaponDisplay();
  if (changed & CHAR_STATUS_HOLSTERED) RefreshHolsterDisplay();
  if (changed & CHAR_STATUS_AURA) {
    if (newStatus & CHAR_STATUS_AURA)
      AttachLinkObject(LINK_KIND_STATUS_AURA, 0, kStatusAuraFile, 1, 0);
    else
      RemoveLinkObjects(LINK_KIND_STATUS_AURA, 0);
  }
  if (changed & CHAR_STATUS_POSE) {
    // Entering the pose plays 14 and leaving it plays 16, except that a held pose skips the
    // leaving animation.
    if (newStatus & CHAR_STATUS_POSE) PlayAnimation(14);
    else if (!(m_charState & CHAR_VIEW_POSE_HOLD)) PlayAnimation(16);
  }
  if (changed & CHAR_STATUS_POSE_B) PlayAnimation(newStatus & CHAR_STATUS_POSE_B ? 10 : 11);
  if (changed & CHAR_STATUS_POSE_C) PlayAnimation(newStatus & CHAR_STATUS_POSE_C ? 8 : 9);
  // Frames hear only about bits in the notice mask, and get both the current bits and the ones
  // that changed.
  if (changed & CHAR_STATUS_NOTICE_MASK) {
    const AvNoticeStatus notice = {m_agent, newStatus & CHAR_STATUS_NOTICE_MASK,
                                   changed & CHAR_STATUS_NOTICE_MASK};
    Broadcast(AV_NOTICE_STATUS, &notice);
  }
}

}  // namespace IAgentView

// ------------------------------------------------------------------ API

namespace {


void FillBar(const CCharBar& bar, bool dead, bool fromView, uint32_t status,
             AvCharBarRecord* out) {
  out->fraction = bar.Shown();
  out->maximum = bar.maximum;
  out->pendingRate = bar.pendingRate;
  // Unlike the fraction, the value is limited only from below: negative and NaN become 0, but a
  // value above 1 passes through.
  out->value = std::isnan(bar.value) ? 0 : std::max(bar.value, 0.0f);
  out->status = status;
  if (dead) {
    out->fraction = 0;
    out->pendingRate = 0;
    // For the dead, the value reads 1 when it comes from a view and is left as stored when it
    // comes from the shared record.
    if (fromView) out->value = 1;
  }
}

void GetBar(uint32_t agent, uint32_t which, AvCharBarRecord* out) {
  ASSERTMSG(out, "stat");
  // The view's copy is preferred because it is what the player sees. Agent 0 would find the shared
  // view, so it is sent on to the record lookup.
  if (CCharView* view = AvCharFind(agent); view && agent) {
    const CCharData& d = view->m_dataVisible;
    FillBar(which ? d.health : d.energy, view->IsDead(), true, d.status, out);
    return;
  }
  const CCharData* data = AvCharDataFind(agent);
  if (!data) {
    *out = {1, 0, 0, 0, 0};
    return;
  }
  FillBar(which ? data->health : data->energy, data->TestStatus(CHAR_STATUS_DEAD), false,
          data->status, out);
}

// Turns agent 0 into null instead of the shared view, so that a command for no agent does nothing.
CCharView* ViewOf(uint32_t agent) { return agent ? AvCharFind(agent) : nullptr; }

// For queries whose answer makes no sense without a view; the caller must know that the agent has
// one.
CCharView* RequireView(uint32_t agent) {
  CCharView* view = ViewOf(agent);
  ASSERTMSG(view, "agent");
  return view;
}

void NoticeLevel(uint32_t agent, uint32_t level) {
  const AvNoticeLevel notice = {agent, level};
  Broadcast(AV_NOTICE_LEVEL, &notice);
}

}  // namespace

void AvGetCharEnergyStats(uint32_t agent, AvCharBarRecord* out) { GetBar(agent, 0, out); }
void AvGetCharStats(uint32_t agent, AvCharBarRecord* out) { GetBar(agent, 1, out); }

uint32_t AvGetCharLevel(uint32_t agent) {
  if (CCharView* view = ViewOf(agent)) return view->m_dataVisible.level;
  const CCharData* data = AvCharDataFind(agent);
  // 255 means the level is unknown, the same mark AvHasCharData and the constructor test for.
  return data ? data->level : 255;
}

void AvGetCharProfessions(uint32_t agent, uint32_t* primary, uint32_t* secondary) {
  if (CCharView* view = ViewOf(agent)) {
    *primary = view->m_dataVisible.primary;
    *secondary = view->m_dataVisible.secondary;
    const uint32_t* cls = view->ClassData();
    // Characters whose class carries a profession take it from the class's appearance word when no
    // primary was set. The secondary has no such fallback.
    if (!*primary && (cls[kClassWordFlags] & CHAR_CLASS_PROFESSION))
      *primary = CharCliAppearanceDecodeSlot(kAppearanceProfession, cls[kClassWordAppearance]);
    return;
  }
  const CCharData* data = AvCharDataFind(agent);
  *primary = data ? data->primary : 0;
  *secondary = data ? data->secondary : 0;
}

uint32_t AvGetCharAllegiance(uint32_t agent) {
  CCharView* view = ViewOf(agent);
  // 7 lies outside the valid allegiances, so it can't be mistaken for a real one.
  return view ? view->m_allegiance : 7;
}

uint32_t AvGetCharFlags(uint32_t agent) {
  if (CCharView* view = ViewOf(agent)) return view->m_dataVisible.status;
  const CCharData* data = AvCharDataFind(agent);
  return data ? data->status : 0;
}

uint32_t AvGetCharPlayerId(uint32_t agent) {
  CCharView* view = ViewOf(agent);
  return view ? view->m_playerId : 0;
}

bool AvIsPlayerChar(uint32_t agent) { return AvGetCharPlayerId(agent) != 0; }

bool AvHasCharData(uint32_t agent) {
  if (ViewOf(agent)) return true;
  const CCharData* data = AvCharDataFind(agent);
  // A record alone isn't enough, because AvCharDataGet makes one for any agent a setter touches;
  // the level has to be known too.
  return data && data->level != 255;
}

uint32_t AvGetCharColor(uint32_t agent, bool textVariant) {
  return RequireView(agent)->Color(textVariant);
}

uint32_t AvCharGetMarker(uint32_t agent) { return RequireView(agent)->m_markerByte; }
uint32_t AvGetCharTeamColor(uint32_t agent) {
  return RequireView(agent)->m_dataVisible.teamColor;
}

const wchar* AvCharGetName(uint32_t agent) {
  CCharView* view = ViewOf(agent);
  const wchar* name = CharCliAgentGetName(agent);
  // Without a view only the bare name is given: the guild tag and the text for the dead both
  // depend on it.
  if (!view || !name) return name;
  const uint32_t guild = view->m_data ? view->m_data->guild : 0;
  if (view->IsPlayer() && guild) {
    const wchar* tag = GuildCliGetGuildTag(guild);
    const bool own = (view->m_charState & CHAR_VIEW_OWN_PLAYER) != 0;
    // The guild tag is added for other players, and for the own player only while the own-tag flag
    // is off.
    if (tag && tag[0] && (!own || !CharCliGetOwnTagFlag())) {
      // The text id decides how name and tag are combined. On outposts the own guild has its own
      // text, and so has a flagged guild of alliance rank above 1.
      uint32_t id = 2067;
      if (AvMapGetKind() == AV_MAP_OUTPOST) {
        const GuildClient::Guild* g = GuildCliGetGuild(guild);
        if (guild == GuildCliGetPlayerGuild()) id = 2068;
        else if (g && (g->flags & 1) && GuildCliGetAllianceRank(guild) > 1) id = 32577;
      }
      return TextEncodeParams(id, TEXT_PARAM_SEGMENT_1, name, TEXT_PARAM_LITERAL_1, tag, 0);
    }
  }
  if (!view->IsPlayer() && view->IsDead())
    return TextEncodeParams(2027, TEXT_PARAM_SEGMENT_1, name, 0);
  return name;
}

void AvCharSetGuild(uint32_t agent, uint32_t guild) {
  CCharData* data = AvCharDataGet(agent);
  if (!data) return;
  // Compared as 16 bits, the size stored, so a larger number that shortens to the same value
  // doesn't count as a change.
  const bool changed = data->guild != uint16_t(guild);
  data->guild = uint16_t(guild);
  CCharView* view = ViewOf(agent);
  if (!view) return;
  view->m_dataVisible.guild = uint16_t(guild);
  if (changed) view->ApplyTeamColorAndCape();
}

void AvCharSetLevel(uint32_t agent, uint32_t level) {
  if (CCharData* data = AvCharDataGet(agent)) data->level = uint8_t(level);
  if (CCharView* view = ViewOf(agent)) view->m_dataVisible.level = uint8_t(level);
  // Sent with or without a view, and cut to the byte that was stored: a level of 300 is kept and
  // announced as 44.
  NoticeLevel(agent, level & 0xFF);
}

void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary) {
  AV_REFUSE_AGENT_ZERO(agent, "AvCharSetProfessions");
  if (CCharData* data = AvCharDataGet(agent)) {
    data->primary = uint8_t(primary);
    data->secondary = uint8_t(secondary);
  }
  if (CCharView* view = ViewOf(agent)) {
    view->m_dataVisible.primary = uint8_t(primary);
    view->m_dataVisible.secondary = uint8_t(secondary);
  }
  const AvNoticeProfessions notice = {agent, primary & 0xFF, secondary & 0xFF};
  Broadcast(AV_NOTICE_PROFESSIONS, &notice);
}

void AvCharSetBarPending(uint32_t agent, uint32_t bar, float fraction) {
  AV_REFUSE_AGENT_ZERO(agent, "AvCharSetBarPending");
  // A NaN is dropped here so that it can't settle in the record. Other values are stored
  // unclamped, and Shown() limits them for display.
  if (std::isnan(fraction)) return;
  if (CCharData* data = AvCharDataGet(agent)) data->Bar(bar).pending = fraction;
  if (CCharView* view = ViewOf(agent)) view->m_dataVisible.Bar(bar).pending = fraction;
}

void AvCharSetTeamColor(uint32_t agent, uint32_t color) {
  AV_REFUSE_AGENT_ZERO(agent, "AvCharSetTeamColor");
  CCharData* data = AvCharDataGet(agent);
  // Judged on the shared record, which the view's colour reads, so repeating the same team colour
  // causes no new tinting.
  const bool changed = data && data->teamColor != uint8_t(color);
  if (data) data->teamColor = uint8_t(color);
  CCharView* view = ViewOf(agent);
  if (!view) {
    AvSelectRefreshAgent(agent);
    return;
  }
  view->m_dataVisible.teamColor = uint8_t(color);
  if (changed) view->ApplyTeamColorAndCape();
}

void AvCharSetIdleVariant(uint32_t agent, uint32_t variant) {
  AV_REFUSE_AGENT_ZERO(agent, "AvCharSetIdleVariant");
  if (CCharData* data = AvCharDataGet(agent)) data->idleVariant = uint8_t(variant);
  if (CCharView* view = ViewOf(agent)) view->m_dataVisible.idleVariant = uint8_t(variant);
}

void AvCharSetAttackTiming(uint32_t agent, float interval, float modifier) {
  CCharView* view = ViewOf(agent);
  AV_REFUSE_NO_VIEW(view, agent, "AvCharSetAttackTiming");
  // Both numbers have to be finite and nonzero. Otherwise neither is taken and the earlier timing
  // stays in force.
  if (!std::isfinite(interval) || !std::isfinite(modifier) || interval == 0 || modifier == 0) {
    LogMsg(2, u"(AgentId=%u) attack timing %g, %g refused", agent, double(interval),
           double(modifier));
    return;
  }
  view->m_attackInterval = interval;
  view->m_attackModifier = modifier;
}

void AvCharSetGlow(uint32_t agent, uint32_t glow) {
  if (CCharView* view = ViewOf(agent)) view->SetGlow(glow);
}

void AvCharShowCape(uint32_t agent, bool show) {
  CCharView* view = ViewOf(agent);
  if (!view) return;
  const uint32_t before = view->m_charState;
  view->SetCharState(CHAR_VIEW_CAPE_OFF, !show);
  // Comparing the whole state before and after skips the costly emblem work when the cape setting
  // stays the same.
  if (before != view->m_charState) view->ApplyTeamColorAndCape();
}

void AvSetAgentAlpha(uint32_t agent, float target, uint32_t ms) {
  CCharView* view = ViewOf(agent);
  if (!view) return;
  if (std::isnan(target)) target = 0;
  target = Clamp01(target);
  view->m_opacityTarget = target;
  if (ms > 0) {
    // The rate is per second, as Update expects: from 1 to 0 in 500 ms gives -1 / 0.5 = -2.
    view->m_opacityRate = (target - view->m_opacity) / (float(ms) / 1000.0f);
  } else {
    view->m_opacity = target;
    view->m_opacityRate = 0;
  }
  // Uses the current opacity, not the target, so a timed fade starts from what is on screen and an
  // immediate change shows at once.
  const float byte = view->m_opacity * 255;
  view->SetBaseOpacity(uint8_t(byte));
  view->SetKeepOpacity(byte < 255);
}

// The bob phase of the marker (radians).
float AvCharGetBobPhase() { return s_bobPhase; }
