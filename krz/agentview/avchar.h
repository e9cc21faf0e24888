// The agent view's character services that the character client calls, and
// the other character commands of the agent view (the HUD, windows and the
// module clients call them too).
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/map/mappath.h"

void AvCreateChar(uint32_t agent, uint32_t classId);
void AvCreatePlayerChar(uint32_t agent, uint32_t classId, uint32_t playerId);
void AvCharSetAllegiance(uint32_t agent, uint32_t allegiance);
// Resets what the agent view keeps of an agent.
void AvCharDataReset(uint32_t agent);
void AvDestroyAgent(uint32_t agent);
void AvSetFocusAgent(uint32_t agent);
void AvSetFocusMarker(uint32_t markerId);
void AvSelectSetTarget(uint32_t agent);
// Plays the sound file (a path) at the agent's character view.
void AvCharPlaySound(uint32_t agent, const wchar* path, uint32_t flags);
// Whether the view manager is in its cinematic mode.
bool AvIsCinematic();
uint32_t AvSelectGetManualTarget();
// Calls proc(param) once the global action list is idle.
using AvAfterActionsProc = void (*)(void* param);
void AvRunAfterActions(AvAfterActionsProc proc, void* param);

// Character events the character client passes to the agent view: one entry
// point, the entry id saying what the arguments mean.
enum : uint32_t {
  AV_CHAR_EVENT_TYPE = 0x1000,   // + agent value type
  AV_CHAR_EVENT_FLOAT = 0x2000,  // + float value id
  AV_CHAR_EVENT_MSG = 0x3000,    // + forwarded message id
  // A statistic of the controlled character grew: statistic 0 {delta}; the
  // others shown {kind 0..3, delta}.
  AV_CHAR_EVENT_STAT_0 = 0x4000,
  AV_CHAR_EVENT_STAT = 0x4001,
  // An aura shown (1) or taken away (0): {aura, 1 or 0} (value types 6 and 7,
  // costume auras).
  AV_CHAR_EVENT_AURA = 0x4002,
  // An item shown on a view part 0..8, or the part cleared (item 0): {part,
  // item}.
  AV_CHAR_EVENT_PART = 0x4003,
  // Value type 22 with one of the pending words C, D or E set (the first
  // non-zero of D, E, C): {value, that word}. Type 22 with none of them set
  // stays AV_CHAR_EVENT_TYPE + 22 {value, B, A}.
  AV_CHAR_EVENT_EMOTE_C = 0x4004,
  AV_CHAR_EVENT_EMOTE_D = 0x4005,
  AV_CHAR_EVENT_EMOTE_E = 0x4006,
};
// Message 0x86's forward carries 18 values.
constexpr unsigned AV_CHAR_EVENT_MAX_ARGS = 18;
union AvCharEventArg {
  uint32_t u;
  float f;
};
struct AvCharEventArgs {
  uint32_t entry;
  uint32_t agent;
  unsigned argCount;
  AvCharEventArg args[AV_CHAR_EVENT_MAX_ARGS];
};
void AvCharEvent(const AvCharEventArgs& event);
// The entry ids AvCharEvent maps to commands, in ascending order (tests and
// the fuzz target walk them); *entries stays valid for the process.
unsigned AvCharEventEntries(const uint32_t** entries);

// Refreshes the ally colours of every character view / of one agent's view
// (party and team changes).
void AvRefreshAllAllies();
void AvCharRefreshAlly(uint32_t agent);

// --- the character records and views (the HUD reads these for characters out
// of sight too). Agent ids come from the server: an id at or above the
// agents' id limit keeps no record (readers answer the defaults).
struct AvCharBarRecord {
  float fraction;  // 0..1
  uint32_t maximum;
  float pendingRate;
  float value;  // at least 0
  uint32_t status;
};
constexpr uint32_t AV_CHAR_BAR_ENERGY = 0;
constexpr uint32_t AV_CHAR_BAR_HEALTH = 1;
constexpr uint32_t AV_CHAR_STAT_ENERGY = 0;
void AvGetCharEnergyStats(uint32_t agent, AvCharBarRecord* out);
void AvGetCharStats(uint32_t agent, AvCharBarRecord* out);
uint32_t AvGetCharLevel(uint32_t agent);
void AvGetCharProfessions(uint32_t agent, uint32_t* primary, uint32_t* secondary);
uint32_t AvGetCharAllegiance(uint32_t agent);  // 7 without a view
uint32_t AvGetCharFlags(uint32_t agent);       // the status word
uint32_t AvGetCharPlayerId(uint32_t agent);
bool AvHasCharData(uint32_t agent);
bool AvIsPlayerChar(uint32_t agent);
// The character colour (ARGB); the view must exist.
uint32_t AvGetCharColor(uint32_t agent, bool textVariant);
uint32_t AvCharGetMarker(uint32_t agent);
uint32_t AvGetCharTeamColor(uint32_t agent);
// The name plate's coded text (guild tag, dead NPCs); null when unnamed.
const wchar* AvCharGetName(uint32_t agent);

// Immediate setters.
void AvCharSetGuild(uint32_t agent, uint32_t guild);
void AvCharSetLevel(uint32_t agent, uint32_t level);
void AvCharSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary);
void AvCharSetBarPending(uint32_t agent, uint32_t bar, float fraction);
void AvCharSetTeamColor(uint32_t agent, uint32_t color);
void AvCharSetIdleVariant(uint32_t agent, uint32_t variant);
// Both must be finite and non-zero; otherwise the pair is ignored (logged).
void AvCharSetAttackTiming(uint32_t agent, float interval, float modifier);
void AvCharSetGlow(uint32_t agent, uint32_t glow);
void AvCharShowCape(uint32_t agent, bool show);
// Fades the character's opacity to target (0..1) over ms milliseconds.
void AvSetAgentAlpha(uint32_t agent, float target, uint32_t ms);

// Queued setters: the shared record changes now, the view shows the change
// when the effect plays.
void AvCharBarSet(uint32_t agent, uint32_t bar, float value, float rate);
void AvCharBarMax(uint32_t agent, uint32_t bar, uint32_t maximum);
void AvCharBarRate(uint32_t agent, uint32_t bar, float rate);
void AvCharEnergyDelta(uint32_t agent, uint32_t stat, float amount);
void AvCharSetStatus(uint32_t agent, uint32_t status);
void AvCharSyncStatus(uint32_t agent, uint32_t status);
void AvCharHealthChange(uint32_t agent, uint32_t source, float amount, float applied,
                        uint32_t flags);
void AvCharBarChange(uint32_t agent, uint32_t source, uint32_t bar, float amount, float applied,
                     uint32_t flags);
void AvCharSetMarker(uint32_t agent, uint32_t value);
void AvCharShake(uint32_t agent);
void AvCharTimedAnimation(uint32_t agent, float seconds);
void AvCharDefence(uint32_t agent, uint32_t source, uint32_t result);
// Actions.
void AvCharAttackHit(uint32_t agent);
void AvCharAttackHitLate(uint32_t agent);
void AvCharAttackStop(uint32_t agent);
void AvCharAttack(uint32_t agent, uint32_t target, uint32_t value);
void AvCharMarkSource(uint32_t agent);
void AvCharSkillHit(uint32_t agent);
void AvCharSkillHitLate(uint32_t agent);
void AvCharSkillInterrupt(uint32_t agent);
void AvCharSkillEnd(uint32_t agent);
void AvCharSkillCancel(uint32_t agent);
void AvCharSetSkillTime(uint32_t agent, float seconds);
// A skill used as an attack on the target / a skill's activation (the skill
// id in the low 16 bits of the value).
void AvCharSkillAttack(uint32_t agent, uint32_t target, uint32_t value);
void AvCharSkillActivate(uint32_t agent, uint32_t target, uint32_t value);
// Emotes: sequence a, variant b, flags c; the profession emote (a unused, b
// its effect 1 or 2, 0 none); tiered and counted emotes (sequence a, tier
// value or count b).
void AvCharEmote(uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
void AvCharEmoteProfession(uint32_t agent, uint32_t a, uint32_t b);
void AvCharEmoteTiered(uint32_t agent, uint32_t a, uint32_t b);
void AvCharEmoteCounted(uint32_t agent, uint32_t a, uint32_t b);
void AvCharEquip(uint32_t agent, uint32_t slot, uint32_t item);
void AvCharUnequip(uint32_t agent, uint32_t slot);
void AvCharDropCarried(uint32_t agent, uint32_t value);
void AvCharRefreshComposite(uint32_t agent);
void AvCharProjectileImpact(uint32_t agent, uint32_t key, uint32_t value);
// Releases the hidden shared view's first impact of the key: its effects play
// and it goes (the gadget view's impact trigger).
void AvCharReleaseImpact(uint32_t key);

// The agent view's own entries behind AvRunAfterActions and
// AvCharSetAllegiance (each of those in its own object file).
void AvCharQueueCallback(AvAfterActionsProc proc, void* param);
void AvCharQueueAllegiance(uint32_t agent, uint32_t allegiance);

// --- the other character commands (avapichar, avcharaction). Each does
// nothing for an agent without a character view unless it says otherwise.
struct HandleRec;
// Queued effects: an aura on (on != 0) or off; the effect's model on the
// character with the source agent; floating numbers (a colour kind 0..3 or
// another for white); the base view's number (b).
void AvCharAura(uint32_t agent, uint32_t aura, uint32_t on);
void AvCharModelEffect(uint32_t agent, uint32_t source, uint32_t effect);
void AvCharFloatNumber(uint32_t agent, uint32_t value);
void AvCharFloatColoured(uint32_t agent, uint32_t value, uint32_t colorKind);
void AvCharBaseNumber(uint32_t agent, uint32_t a, uint32_t b);
// The level shown with its effect; without a view the record takes it and
// the level notice goes out at once.
void AvCharLevelEffect(uint32_t agent, uint32_t level);
// A projectile from the character to the target point (flight in seconds).
void AvCharLaunchProjectile(uint32_t agent, const MapPoint& target, float flightTime,
                            uint32_t effect, uint32_t key);
// The effect's model standing on the ground at the point for life seconds
// (at most 255; 0: its sequence's length) in the team colour; always shown
// (by the hidden shared view).
void AvGroundEffect(const MapPoint& point, uint32_t life, uint32_t a, uint32_t effect,
                    uint32_t teamColor);
// A carried bundle's models linked to the character, or taken away.
void AvCharSetBundle(uint32_t agent, uint32_t bundle);
void AvCharClearBundle(uint32_t agent);
// The guild, with the cape and team colour applied again whether or not it
// changed (record without a view).
void AvCharSetGuildRefresh(uint32_t agent, uint32_t guild);
// Whether the character's class record has flag 0x10 (false without a view).
bool AvIsCharClassFlagged(uint32_t agent);
// A separate model and composite of the character for a window, posed; both
// none without a view. The caller closes both.
void AvCharCreateModelCopy(uint32_t agent, HandleRec** model, HandleRec** composite);
// The composite's nine item slots applied again.
void AvCharReapplyItems(uint32_t agent, uint32_t value);
// The model built again keeping its items (the appearance changed), and the
// composite's rebuilt model taken; refused (logged once) without a view.
void AvCharSetModelVariant(uint32_t agent, uint32_t value);
void AvCharRebuildModel(uint32_t agent);
