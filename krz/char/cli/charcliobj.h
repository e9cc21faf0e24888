// The character object: one per character agent of the local agent world, made
// by the factory the character client registers for agent class 1. It reacts to
// the agents' notices about its agent, creates and destroys the agent's view and
// keeps what the server reports per character.
#pragma once

#include <cstdint>

#include "engine/agent/agent.h"

constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
constexpr uint32_t CHAR_STATUS_NO_MOVE = 0x100;
constexpr unsigned CHAR_EQUIP_SLOTS = 9;
constexpr unsigned CHAR_PATH_POINTS = 8;
constexpr uint32_t CHAR_WEAPON_NONE = 46;
// Turning at full keyboard rate: a third of a circle per second.
constexpr float CHAR_TURN_RATE = 2.0943952f;
constexpr uint32_t CHAR_HEADING_DELAY_MS = 250;
constexpr uint32_t CHAR_VELOCITY_DELAY_MS = 100;
constexpr uint32_t CHAR_VELOCITY_WATCH_MS = 2000;

struct CharPathPoint {
  float x, y;
  uint32_t plane;
  uint32_t extra;
};

class CCharacter : public CAgentTimer {
 public:
  enum : uint32_t {
    FLAG_HELD = 0x1,
    FLAG_CONTROLLED = 0x2,
    FLAG_FACE_MOVEMENT = 0x4,
    FLAG_CLASS_BIT4 = 0x8,    // bit 4 of the monster class flags
    FLAG_CLASS_BIT5 = 0x10,   // bit 5
    FLAG_CLASS_BIT12 = 0x20,  // bit 12
    FLAG_DISPLAYED = 0x40,    // in the display table of a game map at creation
  };
  enum : uint32_t {
    TIMER_HEADING = 0x1,
    TIMER_VELOCITY = 0x2,
  };

  CCharacter(uint32_t agent, uint32_t classId);
  ~CCharacter() override;
  void OnTimer() override;

  static void OnAgentNotify(const AgentNotice* notice);

  bool IsPlayer() const { return (m_class & 0xF0000000) == 0x30000000; }
  uint32_t PlayerId() const { return m_class & 0x0FFFFFFF; }
  uint32_t EffectiveClass() const { return m_overrideClass ? m_overrideClass : m_class; }
  bool IsDead() const { return m_status & CHAR_STATUS_DEAD; }
  bool IsHeld() const { return m_flags & FLAG_HELD; }
  bool IsControlled() const { return m_flags & FLAG_CONTROLLED; }
  void SetEquippedItem(unsigned part, uint32_t item);
  void SetEventValue(uint32_t type, float value);
  void OnAgentEvent(uint32_t type, uint32_t agent, uint32_t value);

  // Movement of the controlled character. Keyboard: from start along the key
  // direction (a unit vector) for the walk vector (direction times distance);
  // false when no step could be found. Click: to the point; false when no
  // path leads there. While the character cannot move or is held (or, by
  // keyboard, is dead) the agent's track is released and the result is true.
  bool MoveInDirection(const MapPoint& start, const Vec2& direction, const Vec2& walk,
                       uint32_t directionCode);
  bool MoveToPoint(const MapPoint& point);
  void StopMoving();
  void StopAgent();
  void SetMoveDirection(const Vec2& direction);
  void SetFaceMovement(bool face);
  // Keyboard turning at rate -1..1 (0 stops).
  void Rotate(float rate);
  void SetStateFlags(uint32_t flags);
  // Turns towards the desired direction (the heading timer's step).
  void UpdateHeading();

  uint32_t m_agent;
  uint32_t m_class;
  uint32_t m_overrideClass = 0;
  uint32_t m_eventWord = 0;
  uint32_t m_equipment[CHAR_EQUIP_SLOTS] = {};
  uint32_t m_weaponType = CHAR_WEAPON_NONE;
  float m_desiredDir[2] = {};
  float m_keyDir[2] = {};
  uint32_t m_directionCode = 1;
  uint32_t m_facingMode = 1;
  uint32_t m_flags = 0;
  uint32_t m_pathSequence = 0;
  float m_speedFactor = 1.0f;
  CharPathPoint m_path[CHAR_PATH_POINTS];
  CharPathPoint m_eventTarget = {};
  float m_turnRate = 0;
  float m_sentHeading[2] = {};
  uint32_t m_status = 0;  // state flags: CHAR_STATUS_*
  uint32_t m_timerFlags = 0;
  uint32_t m_headingTime = 0;
  uint32_t m_velocityTime = 0;
  uint32_t m_eventTime = 0;
  uint32_t m_lastMoveTime = 0;
  float m_eventFloat = 0;

 private:
  void OnCreate();
  void OnDestroy();
  void OnControlChange(uint32_t flags);
  void OnTargetReached(uint32_t sequence);
  void OnMovementStopped();
  // Keeps the points after the first walked one (at most 8); the rest empty.
  void SetPath(const MapPoint* points, unsigned count);
  void StartHeadingTimer();
  void StartVelocityTimer();
  void RelinkTimer();
  void SendHeading(float angle, float ratio);
};

// The factory registered for KRZ_AGENTDEF_CHAR.
void CharCliCharacterCreate(uint32_t agent, uint32_t classId, uint32_t param,
                            AgentNotifyProc* outCallback, void** outInstance,
                            float outRadius[3], uint32_t outMask[3]);
// The character object of an agent, or null when the agent is not a character
// with an object.
CCharacter* CharCliAgentGetChar(uint32_t agent);
