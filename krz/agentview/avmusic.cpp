// The combat music and the dancer registry (avsound.h): once a second the
// danger around the focus point is measured; the music switches between its
// normal (0) and combat (2) states by the danger, the allies' alert count and
// the calm clock; players dancing near the focus point are registered by
// dance group while the music allows dances (states 1 and 3).
#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avsound.h"
#include "krz/const/constdata.h"
#include "engine/sound/sound.h"

using IAgentView::CCharView;

namespace {

// Runs a small state machine over one shared record, s_music. Init resets it and registers a sound
// hook; each update then advances the clocks, refreshes the danger, decides the combat flag and
// pushes it into the sound parameters. The hook can end combat between updates through the same
// flag and parameter. The calm clock grows with every update and is set back from outside, which
// is what lets combat start. Dancer records live on a clock of their own and are dropped whenever
// the music state allows no dances.
constexpr uint32_t kAllyMask = 0x1F981;
constexpr uint32_t kHostileMask = 0x1F808;
constexpr float kDangerReach = 2400, kDangerNear = 1200;
// The calm clock starts at this limit, so combat music cannot begin after init until the clock is
// set back below 30.
constexpr float kCalmStart = 30;
// The gap between 0.5 for on and 0.1 for off keeps the music from flickering when the danger
// hovers around one value.
constexpr float kOnDanger = 0.5f, kOffDanger = 0.1f, kOffCalm = 5, kHookDanger = 0.2f;
constexpr float kBossDanger = 1.5f;
constexpr uint32_t kParamBoss = 0xCCBDD8BD;
constexpr uint32_t kParamHigh = 0x44F40CE5;
constexpr uint32_t kParamCombat = 0x8F249BB0;
constexpr uint32_t kMusicNormal = 0, kMusicCombat = 2;

// Dancers: seven groups of at most four, 28 records.
constexpr unsigned kGroups = 7, kGroupSize = 4, kDancers = kGroups * kGroupSize;
constexpr float kDanceReach = 1800, kDanceLife = 12;
struct DanceRow {
  uint32_t sequence, group;
};
constexpr DanceRow kDances[] = {{0x363540B9, 0}, {0x303BDCAA, 1}, {0x31939CBB, 2},
                                {0x43394F1D, 2}, {0x36B83630, 3}, {0x31D95054, 4},
                                {0xBD7C136B, 5}, {0x9D210D0E, 6}};
struct Dancer {
  uint32_t agent;
  float expiry;
};
struct Group {
  Dancer dancers[kGroupSize];  // oldest first
  unsigned count;
};

struct Music {
  float dangerClock = 0;
  float danger = 0;
  uint32_t combat = 0;
  float calm = kCalmStart;
  uint32_t boss = 0;
  float danceClock = 0;
  Group groups[kGroups] = {};
  TArray<uint32_t> agents;  // the measurement's scratch
  bool hooked = false;
};
Music s_music;

bool DanceAllowed() {
  const uint32_t state = SndGetParam(SND_PARAM_MUSIC_STATE);
  return state == 1 || state == 3;
}

float DistanceToFocus(const Vec3& at) {
  const Vec3& f = *AvGetFocusPoint();
  const float dx = at.x - f.x, dy = at.y - f.y, dz = at.z - f.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The level of a living character's view (0 without a view or dead).
CCharView* LivingChar(uint32_t agent) {
  CCharView* view = IAgentView::AvCharFind(agent);
  return view && !view->IsDead() ? view : nullptr;
}

// The danger is the hostile levels near the focus point divided by the allies' levels. With allies
// of 20 and 20, a hostile of level 8 at 600 units counts 8, and one of level 24 with the glow flag
// at 1500 counts 24 * 4 / 3 = 32, so the danger is 40 / 40 = 1.
void MeasureDanger() {
  Music& m = s_music;
  float allies = 0;
  m.agents.Clear();
  AvFindAgents(kAllyMask, &m.agents);
  for (uint32_t agent : m.agents)
    if (CCharView* view = LivingChar(agent))
      if (view->m_charState & IAgentView::CHAR_VIEW_ALLY) allies += float(AvGetCharLevel(agent));
  // At least 1, so that the division below is defined when no living ally is found.
  allies = std::max(allies, 1.0f);
  float hostile = 0;
  m.boss = 0;
  m.agents.Clear();
  AvFindAgents(kHostileMask, &m.agents);
  for (uint32_t agent : m.agents) {
    CCharView* view = LivingChar(agent);
    if (!view) continue;
    const float distance = DistanceToFocus(view->Position());
    if (!(distance < kDangerReach)) continue;
    uint32_t level = AvGetCharLevel(agent);
    if (view->m_charState & IAgentView::CHAR_VIEW_GLOW_KEEP) {
      level *= 4;
      m.boss = 1;
    }
    // Integer division: beyond 1200 units a level below 3 counts as nothing.
    if (distance > kDangerNear) level /= 3;
    hostile += float(level);
  }
  m.agents.Clear();
  m.danger = hostile / allies;
}

// Closes the gap by shifting, which keeps the group oldest first. The index must be below the
// count; on an empty group the unsigned count would wrap.
void DropDancer(unsigned group, unsigned index) {
  Group& g = s_music.groups[group];
  for (unsigned i = index; i + 1 < g.count; ++i) g.dancers[i] = g.dancers[i + 1];
  --g.count;
}

// The outputs are written only when the agent is found. The first match is enough, since adding a
// dancer removes the agent's earlier record.
bool FindDancer(uint32_t agent, unsigned* group, unsigned* index) {
  for (unsigned g = 0; g < kGroups; ++g)
    for (unsigned i = 0; i < s_music.groups[g].count; ++i)
      if (s_music.groups[g].dancers[i].agent == agent) {
        *group = g;
        *index = i;
        return true;
      }
  return false;
}

void DropAllDancers() {
  for (Group& g : s_music.groups) g.count = 0;
}

}  // namespace

void AvMusicInit() {
  // Survives the reset, so a second init without a shutdown does not register the hook again.
  const bool hooked = s_music.hooked;
  s_music.dangerClock = 0;
  s_music.danger = 0;
  s_music.combat = 0;
  s_music.calm = kCalmStart;
  s_music.boss = 0;
  s_music.danceClock = 0;
  DropAllDancers();
  s_music.agents.Clear();
  s_music.agents.ReserveExtra(64);
  if (!hooked) SndRegisterFile(AvMusicHook, AV_MUSIC_HOOK_KEY, nullptr);
  s_music.hooked = true;
}

void AvMusicShutdown() {
  if (s_music.hooked) SndUnregisterFile(AV_MUSIC_HOOK_KEY);
  s_music.hooked = false;
  s_music.agents.Free();
  DropAllDancers();
}

void AvMusicUpdate(float dt) {
  Music& m = s_music;
  // A NaN or infinite step would otherwise stay in the clocks and spoil every later comparison.
  if (!std::isfinite(dt)) dt = 0;
  // 1. The danger, once a second, on maps with combat music.
  m.dangerClock += dt;
  bool measured = false;
  if (AvMapGetKind() != AV_MAP_OUTPOST) {
    if (m.dangerClock >= 1.0f) {
      // The remainder is dropped, so a step of 3 seconds still gives a single measurement.
      m.dangerClock = 0;
      MeasureDanger();
      measured = true;
    }
  } else {
    // Zero danger blocks the start of combat below and lets a running one end once the calm clock
    // reaches 5.
    m.danger = 0;
  }
  // 2. The calm clock; 3. on or off.
  m.calm += dt;
  const bool alert = AvIsAlert();
  // Starting needs an alert, a calm clock below 30 and a danger of at least 0.5. Ending takes
  // either no alert with the clock at 30 or more, or a danger of at most 0.1 with the clock at 5
  // or more.
  if (!m.combat) {
    if (alert && m.calm < kCalmStart && m.danger >= kOnDanger) m.combat = 1;
  } else if ((!alert && m.calm >= kCalmStart) || (m.danger <= kOffDanger && m.calm >= kOffCalm)) {
    m.combat = 0;
  }
  // 4. The music state follows.
  const uint32_t state = SndGetParam(SND_PARAM_MUSIC_STATE);
  // Only states 0 and 2 are switched here; with any other state, such as the dance states, the
  // music is left alone.
  if (m.combat && state == kMusicNormal) {
    SndSetParam(kParamBoss, 0);
    SndSetParam(kParamHigh, 0);
    SndSetParam(SND_PARAM_MUSIC_STATE, int32_t(kMusicCombat));
  } else if (!m.combat && state == kMusicCombat) {
    SndSetParam(kParamBoss, measured ? int32_t(m.boss) : 0);
    // Can be 1 when combat ended through the calm clock, since that way out does not look at the
    // danger.
    SndSetParam(kParamHigh, m.danger >= kBossDanger ? 1 : 0);
    SndSetParam(SND_PARAM_MUSIC_STATE, int32_t(kMusicNormal));
  }
  // 5. The combat parameter.
  SndSetParam(kParamCombat, int32_t(m.combat));
  // 6. Dancers.
  if (!DanceAllowed()) {
    DropAllDancers();
    return;
  }
  m.danceClock += dt;
  for (unsigned g = 0; g < kGroups; ++g)
    for (unsigned i = 0; i < m.groups[g].count;) {
      // After a drop the next dancer has moved into slot i, so i advances only when the record is
      // kept.
      if (m.groups[g].dancers[i].expiry <= m.danceClock) DropDancer(g, i);
      else ++i;
    }
}

void AvMusicHook(void*) {
  Music& m = s_music;
  // Looser than the update's rule: a danger of 0.2 is enough and the calm clock is not asked. The
  // combat parameter itself follows at the next update.
  if (m.combat && SndGetParam(SND_PARAM_MUSIC_STATE) == kMusicCombat && m.danger <= kHookDanger) {
    m.combat = 0;
    SndSetParam(SND_PARAM_MUSIC_STATE, int32_t(kMusicNormal));
  }
}

void AvMusicResetCalm() { s_music.calm = 0; }

void AvMusicSetById(uint32_t id) {
  if (id >= CONST_MUSIC_IDS) return;
  uint32_t state = 0, second = 0;
  ConstMusicGetState(id, &state, &second);
  SndSetMusicState(state, id);
}

void AvMusicDancerAdd(uint32_t agent, const Vec3& position, uint32_t sequence) {
  if (!DanceAllowed()) return;
  // One past the last group means that the sequence is no known dance.
  unsigned group = kGroups;
  for (const DanceRow& row : kDances)
    if (row.sequence == sequence) group = row.group;
  if (group >= kGroups) return;
  if (!(DistanceToFocus(position) <= kDanceReach)) return;
  Group& g = s_music.groups[group];
  if (g.count == kGroupSize) DropDancer(group, 0);
  unsigned oldGroup, oldIndex;
  // Searched only after the eviction above, which shifts slots and would make an index found
  // earlier stale.
  if (FindDancer(agent, &oldGroup, &oldIndex)) DropDancer(oldGroup, oldIndex);
  unsigned used = 0;
  for (const Group& each : s_music.groups) used += each.count;
  if (used >= kDancers) return;
  // The new record goes last with the clock plus 12 seconds, so a dancer added again gets a fresh
  // lifetime and the order stays oldest first.
  g.dancers[g.count++] = {agent, s_music.danceClock + kDanceLife};
}

void AvMusicDancerRemove(uint32_t agent) {
  unsigned group, index;
  if (FindDancer(agent, &group, &index)) DropDancer(group, index);
}

AvMusicState AvMusicGetState() {
  const Music& m = s_music;
  return {m.dangerClock, m.danger, m.combat, m.calm, m.boss};
}

// Fills only the first slots, up to the returned count; the rest of the array is left as it was.
unsigned AvMusicGetDancers(unsigned group, uint32_t agents[4]) {
  if (group >= kGroups) return 0;
  const Group& g = s_music.groups[group];
  for (unsigned i = 0; i < g.count; ++i) agents[i] = g.dancers[i].agent;
  return g.count;
}

void AvMusicSetCalm(float calm) { s_music.calm = calm; }
