// Agent value updates: the controlled character's queries and turning a
// character toward the agent a value came from.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"

class CCharacter;

// The rate of turning toward a source: a third of a turn per second.
constexpr float CHAR_TURN_TOWARD_RATE = 2.0943952f;
// How long an agent event of the controlled character counts as recent.
constexpr uint32_t CHAR_RECENT_EVENT_MS = 2500;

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
