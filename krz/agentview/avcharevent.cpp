// The character client's one entry into the agent view: each entry id says
// which command its arguments are for. One function per object file, so the
// character client's tests can link a fake of it.
//
// The entries come from server values the character client passed on. Before
// a handler runs, an entry is refused (logged once per entry id and reason,
// nothing done) when it has fewer arguments than its row takes, when it names
// agent 0 but is about one character, or when one of its float arguments is
// not finite. An agent named inside the arguments (a source or target) at or
// above the agents' id limit is taken as none, 0 (logged once per entry id).
// Entries without a row are logged once per id and change nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <unordered_set>

#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avcinematic.h"
#include "krz/agentview/avmannequin.h"
#include "krz/agentview/avrefuse.h"
#include "krz/const/constdata.h"

namespace {

using IAgentView::AvCharFind;
using IAgentView::CCharData;

// What an entry is refused for; each is logged once per entry id.
enum Refusal : unsigned {
  REFUSE_ARGS,    // too few arguments
  REFUSE_AGENT,   // agent 0 for an entry about one character
  REFUSE_FLOAT,   // a float argument that is not finite
  REFUSE_TARGET,  // an agent in the arguments at or above the id limit (taken as none)
  REFUSE_VALUE,   // a value out of its command's range
  REFUSALS,
};

// Float ids 16, 17 and 18 as kinds 0, 1 and 2.
constexpr uint32_t kHealthKinds = 3;
constexpr uint32_t kLevelMax = 255;
constexpr uint32_t kMannequinParts = 5;
constexpr uint32_t kSkillIdMask = 0xFFFF;

struct Row;

// One entry on its way to its command.
struct Call {
  const Row& row;
  uint32_t agent;
  const AvCharEventArg* a;

  uint32_t U(unsigned n) const { return a[n].u; }
  float F(unsigned n) const { return a[n].f; }
  // Logs the refusal's reason (a printf format) once per entry id and reason.
  void Refuse(Refusal why, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  // Argument n as an agent id; one at or above the agents' id limit is taken
  // as none, 0 (logged once per entry id).
  uint32_t Other(unsigned n) const;
  // The entry's agent has a character view (agent 0's is the hidden shared
  // view, which no entry means).
  bool HasView() const { return agent && AvCharFind(agent); }
  MapPoint Point(unsigned x) const { return {F(x), F(x + 1), U(x + 2), 0}; }
};

using Handler = void (*)(const Call& c);

enum : uint8_t {
  ROW_CHARACTER = 0x1,  // about the entry's agent: agent 0 is refused
};

struct Row {
  uint32_t entry;
  uint8_t args;
  uint8_t flags;
  uint32_t floats;  // bit n: argument n is a float that must be finite
  Handler handler;
};

// The skill id of argument n; false (logged) past the skill table.
bool KnownSkill(const Call& c, unsigned n) {
  const uint32_t skill = c.U(n) & kSkillIdMask;
  if (skill < CONST_SKILLS) return true;
  c.Refuse(REFUSE_VALUE, "skill %u past the skill table", skill);
  return false;
}

bool MannequinIndex(const Call& c) {
  if (c.U(0) < AV_MANNEQUINS) return true;
  c.Refuse(REFUSE_VALUE, "mannequin index %u out of range", c.U(0));
  return false;
}

// --- the handlers, in entry order

// The look changed (a costume, the class data of a player, the class used
// for looks): the model is built again from what the character client holds
// now, keeping its items. Nothing for an agent without a view.
void Rebuild(const Call& c) {
  if (c.HasView()) AvCharSetModelVariant(c.agent, 0);
}

// Levels: the record always takes the level. A view shows the level-up
// effect only when the record held a level the server sent before and the
// new one is higher, so a character seen for the first time (whose record
// holds its class's default level, or none) shows no glow.
void Level(const Call& c) {
  const uint32_t level = c.U(0);
  if (level > kLevelMax) {
    c.Refuse(REFUSE_VALUE, "level %u above 255", level);
    return;
  }
  CCharData* data = IAgentView::AvCharDataGet(c.agent);
  const bool rises =
      data && data->levelFromServer && data->level != kLevelMax && data->level < level;
  if (c.HasView() && rises)
    AvCharLevelEffect(c.agent, level);
  else
    AvCharSetLevel(c.agent, level);
  if (data) data->levelFromServer = true;
}

void HealthChange(const Call& c) {
  // {source, amount, skill, 0, kind}: the skill has no field in the command.
  const uint32_t kind = c.U(4);
  if (kind >= kHealthKinds) {
    c.Refuse(REFUSE_VALUE, "health kind %u out of range", kind);
    return;
  }
  static constexpr uint32_t kFlags[kHealthKinds] = {
      0, IAgentView::HEALTH_NO_NUMBER, IAgentView::HEALTH_NO_NUMBER | IAgentView::HEALTH_CRITICAL};
  AvCharHealthChange(c.agent, c.Other(0), c.F(1), 0.0f, kFlags[kind]);
}

void SkillAttack(const Call& c) {
  if (KnownSkill(c, 1)) AvCharSkillAttack(c.agent, c.Other(0), c.U(1));
}

void SkillActivate(const Call& c) {
  if (KnownSkill(c, 1)) AvCharSkillActivate(c.agent, c.Other(0), c.U(1));
}

void SkillTime(const Call& c) {
  if (c.F(0) < 0) {
    c.Refuse(REFUSE_VALUE, "negative skill time");
    return;
  }
  AvCharSetSkillTime(c.agent, c.F(0));
}

void TimedAnimation(const Call& c) {
  if (!(c.F(0) > 0)) {
    c.Refuse(REFUSE_VALUE, "animation time not positive");
    return;
  }
  AvCharTimedAnimation(c.agent, c.F(0));
}

// {index, appearance, count, 5 ids, 5 colours, 5 materials}.
void MannequinSet(const Call& c) {
  if (!MannequinIndex(c)) return;
  const uint32_t count = c.U(2);
  if (count > kMannequinParts) {
    c.Refuse(REFUSE_VALUE, "mannequin part count %u above 5", count);
    return;
  }
  uint32_t ids[kMannequinParts], colors[kMannequinParts], materials[kMannequinParts];
  for (unsigned n = 0; n < kMannequinParts; ++n) {
    ids[n] = c.U(3 + n);
    colors[n] = c.U(3 + kMannequinParts + n);
    materials[n] = c.U(3 + 2 * kMannequinParts + n);
  }
  AvMannequinSet(c.U(0), c.U(1), count, ids, colors, materials);
}

void MannequinClear(const Call& c) {
  if (MannequinIndex(c)) AvMannequinClear(c.U(0));
}

// {index, x, y, z (words read as floats), facing x, facing y}.
void MannequinPlace(const Call& c) {
  if (MannequinIndex(c))
    AvMannequinSetPlacement(c.U(0), {c.F(1), c.F(2), c.F(3)}, {c.F(4), c.F(5)});
}

// {x, y, plane, effect, life, team colour}: always on the hidden shared view.
void GroundEffect(const Call& c) { AvGroundEffect(c.Point(0), c.U(4), c.agent, c.U(3), c.U(5)); }

// {x, y, plane, flight time, effect, key, d}: d has no field in either
// command.
void Projectile(const Call& c) {
  const float flight = c.F(3);
  if (flight < 0) {
    c.Refuse(REFUSE_VALUE, "negative flight time");
    return;
  }
  if (c.HasView())
    AvCharLaunchProjectile(c.agent, c.Point(0), flight, c.U(4), c.U(5));
  else
    AvGadgetQueueProjectile(c.agent, c.Point(0), flight, c.U(4), c.U(5));
}

void ProjectileImpact(const Call& c) {
  if (c.HasView())
    AvCharProjectileImpact(c.agent, c.U(0), c.U(1));
  else
    AvGadgetQueueImpact(c.agent, c.U(0), c.U(1));
}

void NotShown(const Call& c) { c.Refuse(REFUSE_VALUE, "no command takes entry 0x%x", c.row.entry); }

constexpr uint32_t T(uint32_t type) { return AV_CHAR_EVENT_TYPE + type; }
constexpr uint32_t Fl(uint32_t id) { return AV_CHAR_EVENT_FLOAT + id; }
constexpr uint32_t M(uint32_t message) { return AV_CHAR_EVENT_MSG + message; }
constexpr uint8_t C = ROW_CHARACTER;

// The program's reading of the server's entries, one row each: {entry,
// argument count, flags, float arguments, handler}. The character client fixes
// the argument tuples; which command an entry drives is this table's choice,
// so a correction is a change of one row. Sorted by entry id.
constexpr Row kRows[] = {
    // Agent value types. 0 (and 14, 15 and message 0xBD): the costume record
    // changed.
    {T(0), 0, C, 0, Rebuild},
    {T(1), 0, C, 0, [](const Call& c) { AvCharAttackHit(c.agent); }},
    {T(2), 0, C, 0, [](const Call& c) { AvCharAttackHitLate(c.agent); }},
    {T(3), 0, C, 0, [](const Call& c) { AvCharAttackStop(c.agent); }},
    // {source, variant (0)}: the plain attack on the source.
    {T(4), 2, C, 0, [](const Call& c) { AvCharAttack(c.agent, c.Other(0), c.U(1)); }},
    {T(9), 0, C, 0, [](const Call& c) { AvCharMarkSource(c.agent); }},
    {T(11), 1, C, 0, [](const Call& c) { AvCharSetGlow(c.agent, c.U(0)); }},
    {T(12), 0, C, 0, [](const Call& c) { AvCharShake(c.agent); }},
    {T(13), 0, C, 0, [](const Call& c) { AvCharRefreshComposite(c.agent); }},
    {T(19), 0, C, 0, [](const Call& c) { AvCharStopAnimation(c.agent); }},
    // {source, effect} (21 sends this entry with the agent as the source).
    {T(20), 2, C, 0, [](const Call& c) { AvCharModelEffect(c.agent, c.Other(0), c.U(1)); }},
    // {sequence, variant B, flags A} (28: A with the looping bit 0x10).
    {T(22), 3, C, 0, [](const Call& c) { AvCharEmote(c.agent, c.U(0), c.U(1), c.U(2)); }},
    {T(28), 3, C, 0, [](const Call& c) { AvCharEmote(c.agent, c.U(0), c.U(1), c.U(2)); }},
    {T(29), 1, C, 0, [](const Call& c) { AvCharFloatNumber(c.agent, c.U(0)); }},
    {T(30), 1, C, 0, [](const Call& c) { AvCharDropCarried(c.agent, c.U(0)); }},
    {T(31), 1, C, 0, [](const Call& c) { AvCharSetIdleVariant(c.agent, c.U(0)); }},
    {T(36), 1, C, 0, Level},
    {T(37), 1, C, 0, Level},
    {T(38), 2, C, 0, [](const Call& c) { AvCharDefence(c.agent, c.Other(0), c.U(1)); }},
    {T(39), 1, C, 0, [](const Call& c) { AvCharShowCape(c.agent, c.U(0) != 0); }},
    // {bar, maximum} (types 41 and 42).
    {T(41), 2, C, 0, [](const Call& c) { AvCharBarMax(c.agent, c.U(0), c.U(1)); }},
    {T(45), 0, C, 0, [](const Call& c) { AvCharSkillInterrupt(c.agent); }},  // and 57
    {T(46), 0, C, 0, [](const Call& c) { AvCharSkillHit(c.agent); }},
    {T(47), 0, C, 0, [](const Call& c) { AvCharSkillHitLate(c.agent); }},
    {T(49), 0, C, 0, [](const Call& c) { AvCharSkillEnd(c.agent); }},
    // {source, skill}: the skill used as an attack on the source.
    {T(50), 2, C, 0, SkillAttack},
    {T(54), 2, C, 0, [](const Call& c) { AvCharBaseNumber(c.agent, c.U(0), c.U(1)); }},
    {T(58), 0, C, 0, [](const Call& c) { AvCharSkillCancel(c.agent); }},
    // No command is left that takes an agent alone.
    {T(59), 0, C, 0, NotShown},
    // {source, skill}: the skill cast toward the source.
    {T(60), 2, C, 0, SkillActivate},
    {T(65), 1, C, 0, [](const Call& c) { AvCharSetGuild(c.agent, c.U(0)); }},
    {T(66), 1, C, 0, [](const Call& c) { AvCharReapplyItems(c.agent, c.U(0)); }},
    // Float ids. 16 (17 and 18 as kinds 1 and 2): {source, amount, skill, 0,
    // kind}.
    {Fl(16), 5, C, 0x2, HealthChange},
    // {bar, fraction} (33, 34); {bar, rate} (43, 44).
    {Fl(33), 2, C, 0x2, [](const Call& c) { AvCharSetBarPending(c.agent, c.U(0), c.F(1)); }},
    {Fl(43), 2, C, 0x2, [](const Call& c) { AvCharBarRate(c.agent, c.U(0), c.F(1)); }},
    // {source, bar, amount, skill, flags} (52, 53 and 55, 56): the skill is no
    // change of the bar; the shown bar follows the record.
    {Fl(52), 5, C, 0x4,
     [](const Call& c) { AvCharBarChange(c.agent, c.Other(0), c.U(1), c.F(2), 0.0f, c.U(4)); }},
    {Fl(55), 5, C, 0x4,
     [](const Call& c) { AvCharBarChange(c.agent, c.Other(0), c.U(1), c.F(2), 0.0f, c.U(4)); }},
    {Fl(61), 1, C, 0x1, SkillTime},
    {Fl(62), 2, C, 0x2, [](const Call& c) { AvCharEnergyDelta(c.agent, c.U(0), c.F(1)); }},
    {Fl(63), 1, C, 0x1, TimedAnimation},
    // Messages: {interval, modifier}.
    {M(0x35), 2, C, 0x3,
     [](const Call& c) {
       if (c.HasView()) AvCharSetAttackTiming(c.agent, c.F(0), c.F(1));
     }},
    {M(0x47), 1, C, 0, [](const Call& c) { AvCharSetTeamColor(c.agent, c.U(0)); }},
    // A player's class data.
    {M(0x58), 2, C, 0, Rebuild},
    // {agent, value}: the mark the player's own client is told about.
    {M(0x5B), 2, C, 0, [](const Call& c) { AvCharSetMarker(c.Other(0), c.U(1)); }},
    {M(0x86), 18, 0, 0, MannequinSet},
    {M(0x87), 1, 0, 0, MannequinClear},
    {M(0x88), 6, 0, 0x3E, MannequinPlace},
    // {value, rate} of the energy bar.
    {M(0x9C), 2, C, 0x3, [](const Call& c) { AvCharBarSet(c.agent, 0, c.F(0), c.F(1)); }},
    {M(0xA0), 6, 0, 0x3, GroundEffect},
    {M(0xA3), 7, C, 0xB, Projectile},
    {M(0xA5), 2, C, 0, [](const Call& c) { AvCharSetProfessions(c.agent, c.U(0), c.U(1)); }},
    {M(0xA6), 2, C, 0, ProjectileImpact},
    // The class used for looks.
    {M(0xAD), 1, C, 0, Rebuild},
    {M(0xEF), 1, C, 0, [](const Call& c) { AvCharSetStatus(c.agent, c.U(0)); }},
    {M(0xF0), 1, C, 0, [](const Call& c) { AvCharSyncStatus(c.agent, c.U(0)); }},
    // Named entries: the controlled character's statistics {delta} and
    // {colour kind, delta}.
    {AV_CHAR_EVENT_STAT_0, 1, C, 0, [](const Call& c) { AvCharFloatNumber(c.agent, c.U(0)); }},
    {AV_CHAR_EVENT_STAT, 2, C, 0,
     [](const Call& c) { AvCharFloatColoured(c.agent, c.U(1), c.U(0)); }},
    {AV_CHAR_EVENT_AURA, 2, C, 0, [](const Call& c) { AvCharAura(c.agent, c.U(0), c.U(1)); }},
    // {part, item}: item 0 clears the part.
    {AV_CHAR_EVENT_PART, 2, C, 0,
     [](const Call& c) {
       if (c.U(1))
         AvCharEquip(c.agent, c.U(0), c.U(1));
       else
         AvCharUnequip(c.agent, c.U(0));
     }},
    // {sequence, word}: the profession emote's effect tier (C), the tiered
    // emote's rank (D), the counted emote's count (E).
    {AV_CHAR_EVENT_EMOTE_C, 2, C, 0,
     [](const Call& c) { AvCharEmoteProfession(c.agent, c.U(0), c.U(1)); }},
    {AV_CHAR_EVENT_EMOTE_D, 2, C, 0,
     [](const Call& c) { AvCharEmoteTiered(c.agent, c.U(0), c.U(1)); }},
    {AV_CHAR_EVENT_EMOTE_E, 2, C, 0,
     [](const Call& c) { AvCharEmoteCounted(c.agent, c.U(0), c.U(1)); }},
};
constexpr unsigned kRowCount = unsigned(std::size(kRows));

constexpr bool Sorted() {
  for (unsigned n = 1; n < kRowCount; ++n)
    if (!(kRows[n - 1].entry < kRows[n].entry)) return false;
  return true;
}
static_assert(Sorted(), "the rows are looked up by entry id");

constexpr bool ArgumentsFit() {
  for (const Row& row : kRows)
    if (row.args > AV_CHAR_EVENT_MAX_ARGS || (row.floats >> row.args) != 0) return false;
  return true;
}
static_assert(ArgumentsFit(), "a row takes at most the entry's arguments");

bool s_logged[kRowCount][REFUSALS];

uint32_t Call::Other(unsigned n) const {
  if (U(n) < AgentGetIdLimit()) return U(n);
  char line[128];
  snprintf(line, sizeof(line),
           "Character event 0x%x: agent %u at or above the id limit taken as none (AgentId=%u)",
           row.entry, U(n), agent);
  AvRefuseNote(&s_logged[&row - kRows][REFUSE_TARGET], line);
  return 0;
}

void Call::Refuse(Refusal why, const char* format, ...) const {
  bool* logged = &s_logged[&row - kRows][why];
  if (*logged) return;
  char command[32], reason[96];
  snprintf(command, sizeof(command), "Character event 0x%x", row.entry);
  va_list args;
  va_start(args, format);
  vsnprintf(reason, sizeof(reason), format, args);
  va_end(args);
  AvRefuseLog(logged, command, reason, agent);
}

// Entries without a row, logged once each (bounded: past it nothing more is
// logged).
constexpr size_t kUnknownLoggedMax = 1024;
void LogUnknown(uint32_t entry) {
  static std::unordered_set<uint32_t> s_unknown;
  if (s_unknown.size() >= kUnknownLoggedMax || !s_unknown.insert(entry).second) return;
  LogMsgA(1, "Character event 0x%x is not shown", entry);
}

}  // namespace

void AvCharEvent(const AvCharEventArgs& event) {
  const Row* row = std::lower_bound(std::begin(kRows), std::end(kRows), event.entry,
                                    [](const Row& r, uint32_t entry) { return r.entry < entry; });
  if (row == std::end(kRows) || row->entry != event.entry) {
    LogUnknown(event.entry);
    return;
  }
  const Call call = {*row, event.agent, event.args};
  if (event.argCount < row->args || event.argCount > AV_CHAR_EVENT_MAX_ARGS) {
    call.Refuse(REFUSE_ARGS, "%u arguments", event.argCount);
    return;
  }
  if ((row->flags & ROW_CHARACTER) && event.agent == 0) {
    call.Refuse(REFUSE_AGENT, "agent 0");
    return;
  }
  for (unsigned n = 0; n < row->args; ++n)
    if ((row->floats >> n & 1) && !std::isfinite(event.args[n].f)) {
      call.Refuse(REFUSE_FLOAT, "argument %u not finite", n);
      return;
    }
  row->handler(call);
}

unsigned AvCharEventEntries(const uint32_t** entries) {
  static const auto s_entries = [] {
    std::array<uint32_t, kRowCount> list = {};
    for (unsigned n = 0; n < kRowCount; ++n) list[n] = kRows[n].entry;
    return list;
  }();
  *entries = s_entries.data();
  return kRowCount;
}
