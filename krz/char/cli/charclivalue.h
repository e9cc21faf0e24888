// Agent value updates: the per-agent state (three regenerating pools and the
// status word), the integer and float value updates the server sends many
// times a second per agent, the status and pair messages, equipment with its
// costume auras, positional sounds and the plain agent-view forwards. Each
// passes what it changed on to the agent view (AvCharEvent entries).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/map/mappath.h"
#include "krz/char/charpool.h"

class CCharacter;
struct CharPosition;
struct HandleRec;

// The rate of turning toward a source: a third of a turn per second.
constexpr float CHAR_TURN_TOWARD_RATE = 2.0943952f;
// How long an agent event of the controlled character counts as recent.
constexpr uint32_t CHAR_RECENT_EVENT_MS = 2500;

constexpr unsigned CHAR_AGENT_POOLS = 3;
// The per-agent state of every agent the values name. Pool 1's range follows
// pool 0's.
struct CharAgentState {
  CharPool pools[CHAR_AGENT_POOLS];
  uint32_t status;  // 0xEF/0xF0: CHAR_STATUS_*
};
// Pending effect words A..E (value types 23..27).
constexpr unsigned CHAR_PENDING_WORDS = 5;
// Value types 67 and above are not passed to the agent view.
constexpr uint32_t CHAR_VALUE_TYPE_LAST = 66;
// Message 0x6E names slots 0..8.
constexpr unsigned CHAR_EQUIP_PART_BODY = 7, CHAR_EQUIP_PART_HAT = 8;
// The fade of the sounds the reset stops.
constexpr uint32_t CHAR_SOUND_RESET_FADE_MS = 500;

struct CharValueStore {
  TArray<CharAgentState> states{4};  // indexed by agent id
  uint32_t pending[CHAR_PENDING_WORDS] = {};
  uint32_t pendingSkill = 0;  // value type 10
  uint32_t word64 = 0;        // the agent of value type 64
  TArray<HandleRec*> sounds{8};  // 0xA7's sounds, owned until they end or the reset
};

// --- server operations
// Integer update (0x9E with source 0, 0x9F).
void CharCliAgentUpdate(uint32_t type, uint32_t agent, uint32_t source, uint32_t value);
// Float update (0xA1 with source 0, 0xA2). Non-finite values are dropped.
void CharCliAgentUpdateFloat(uint32_t id, uint32_t agent, uint32_t source, float value);
void CharCliAgentSetPair(uint32_t agent, float a, float b);  // 0x9C
void CharCliAgentSetStatusA(uint32_t agent, uint32_t flags);  // 0xEF
void CharCliAgentSetStatusB(uint32_t agent, uint32_t flags);  // 0xF0
void CharCliAgentSetWeapons(uint32_t agent, const uint32_t items[2]);  // 0x6C: slots 0, 1
void CharCliAgentSetEquipment(uint32_t agent, const uint32_t items[9]);  // 0x6D: slots 0..8
void CharCliAgentSetEquipmentSlot(uint32_t agent, uint32_t slot, uint32_t item);  // 0x6E
void CharCliPlaySoundAt(const CharPosition& position, uint32_t fileId);  // 0xA7
void CharCliAgentPlaySound(uint32_t agent, uint32_t fileId);  // 0xA8
void CharCliAgentViewDialog(uint32_t agent);  // 0xBD

// Plain agent-view forwards: entry AV_CHAR_EVENT_MSG + the message id with the
// message's values in field order (arrays and positions spread into words).
void CharCliAgentViewForward0(uint32_t agent, float a, float b);  // 0x35
void CharCliAgentViewForward1(uint32_t a, uint32_t b, uint32_t c, const uint32_t d[5],
                              const uint32_t e[5], const uint32_t f[5]);  // 0x86
void CharCliAgentViewForward2(uint32_t a);  // 0x87
void CharCliAgentViewForward3(uint32_t a, const uint32_t words[3], const float xy[2]);  // 0x88
void CharCliAgentViewForward4(const CharPosition& point, uint32_t agent, uint32_t c, uint32_t d,
                              uint32_t e);  // 0xA0
void CharCliAgentViewForward5(uint32_t agent, uint32_t a, uint32_t b);  // 0xA5
void CharCliAgentViewForward6(uint32_t agent, uint32_t a);  // 0x47
// 0xA3 and 0xA6: only for characters and gadgets (agent class 1 or 2).
void CharCliAgentViewForward7(uint32_t agent, const CharPosition& point, float a, uint32_t b,
                              uint32_t c, uint32_t d);  // 0xA3
void CharCliAgentViewForward8(uint32_t agent, uint32_t a, uint32_t b);  // 0xA6
// 0x5B: only for the controlled character; the view gets the other two values.
void CharCliControlledViewForward(uint32_t agent, uint32_t a, uint32_t b);

// --- queries
// The agent's state, or null when no value named it.
const CharAgentState* CharCliAgentGetState(uint32_t agent);
// The item shown on view part 0..8 (a part above 8 is a caller's error); 0
// for an agent without a character object.
uint32_t CharCliAgentGetEquipment(uint32_t agent, unsigned part);
// The slot 0 item when it is a bundle (item type 6), else 0.
uint32_t CharCliAgentGetBundle(uint32_t agent);
uint32_t CharCliGetAgentWord64();

// Turns the character's agent toward agent's position. Nothing for an agent
// that is not live, a character whose class forbids turning (movement flag
// 0x20) or two agents on the same x and y.
void CharCliTurnToward(CCharacter* character, uint32_t agent);
// The controlled character's desired direction; {0, 0} without one.
Vec2 CharCliGetControlledDirection();
// Whether the controlled character's last agent event (types 4 and 50) is
// less than 2500 ms of synchronised time old.
bool CharCliControlledHadRecentEvent();
bool CharCliIsControlledHeld();

// --- test seam
// The sound calls of 0xA7 and the reset; null restores the real ones.
struct CharSoundCalls {
  HandleRec* (*play3d)(const wchar* path, uint32_t flags, const float* position, float rangeScale);
  void (*stop)(HandleRec* sound, uint32_t fadeMs);
  uint32_t (*isActive)(HandleRec* sound);
  void (*close)(HandleRec* sound);
};
void CharCliSetSoundCallsForTest(const CharSoundCalls* calls);

struct CharCliContext;
// The reset's part: the states, the pending words and values, and the sounds
// (stopped with a 500 ms fade and closed).
void CharValueStoreClear(CharCliContext* context);
// The status the per-agent state holds for a new character object (0 when no
// value named the agent yet).
uint32_t CharValueInitialStatus(uint32_t agent);

// The camera's hidden-by-camera mark of the controlled character (the camera
// sets it while its eye is inside the character). A word of its own: bit 2 of
// the character's flags already means "face the movement direction".
void CharCliSetHiddenByCamera(bool hidden);
bool CharCliIsHiddenByCamera();
