// The walking controls: the movement keys, the mouse buttons in the world and
// the steering vector turned into movement of the controlled character. One
// process-wide state; the game view passes its input events on and calls
// GmWalkUpdate once per tick. Every decision ends in the character client
// (local move, and the movement messages to the game server) and in the
// camera's three walking mode requests (3 steering, 4 keyboard walking, 6
// walking toward the cursor). Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/map/mappath.h"

// The key actions the controls take (codes of the key remap table).
enum : uint32_t {
  GMWALK_ACTION_STRAFE_LEFT = 145,
  GMWALK_ACTION_STRAFE_RIGHT = 146,
  GMWALK_ACTION_TURN_LEFT = 162,
  GMWALK_ACTION_TURN_RIGHT = 163,
  GMWALK_ACTION_BACKWARD = 172,
  GMWALK_ACTION_TURN_AROUND = 177,
  GMWALK_ACTION_FORWARD = 173,
  GMWALK_ACTION_AUTORUN = 183,
};
// The flags of their registration on the game view's frame.
constexpr uint32_t GMWALK_KEY_FLAGS = 4;

// Options bits.
enum : uint32_t {
  GMWALK_OPTION_DOUBLE_TAP = 0x1,  // a double press of forward / backward
  GMWALK_OPTION_ORDER = 0x2,       // an order given elsewhere stands: no keyboard sends
};
// Mouse buttons held in the world (the frame system's masks).
enum : uint32_t {
  GMWALK_BUTTON_LEFT = 0x1,
  GMWALK_BUTTON_MIDDLE = 0x2,
  GMWALK_BUTTON_RIGHT = 0x4,
};
// Double-tap slots: 1 forward (auto-run), 2 backward (turn around).
constexpr uint32_t GMWALK_KEYSTATES = 7;
constexpr uint32_t GMWALK_SLOT_FORWARD = 1;
constexpr uint32_t GMWALK_SLOT_BACKWARD = 2;
// The plane of a remembered direction move.
constexpr uint32_t GMWALK_PLANE_DIRECTION = 0xFFFFFFFFu;

struct GmWalkState {
  uint32_t options;
  uint32_t playerId;  // 0: detached
  uint32_t autoRun;
  uint32_t forward, backward;
  uint32_t strafeLeft, strafeRight;
  uint32_t turnLeft, turnRight;
  uint32_t doubleTap[GMWALK_KEYSTATES];
  uint32_t buttons;
  Vec2 clickPoint;     // normalised screen point of the last left press or drag
  uint32_t clickTime;  // ms; 0 none
  uint32_t mouseWalk;  // walking toward the cursor (camera mode 6)
  Vec2 steerVector;
  uint32_t mouseSteer;  // steering (camera mode 3)
  uint32_t lastSteerTime;
  uint32_t turnAroundPending;
  uint32_t turnAroundTime;
  float turnTime;  // seconds turned while moving; infinity after turning on the spot
  int32_t lastForward, lastLateral;
  float lastTurn;
  float lastTurnRate;
  uint32_t lastSendTime;
  MapPoint lastMoveTarget;  // plane GMWALK_PLANE_DIRECTION: a direction move
  uint32_t walkCamera;      // camera mode 4 requested
};

void GmWalkRegisterKeys(FrameId frameId);
void GmWalkSetPlayer(uint32_t playerId);
void GmWalkDetach();
void GmWalkSetDoubleTap(bool on);
// *handled = 1 for the eight actions (and an order no longer stands), else 0.
void GmWalkKeyDown(uint32_t action, uint32_t* handled);
// *handled = 1 for the six movement actions; a release never ends an order.
void GmWalkKeyUp(uint32_t action, uint32_t* handled);
void GmWalkUpdate(float elapsed);
void GmWalkSetSteerVector(const Vec2& vector);
// Screen points are the game view's normalised points (-1..1).
void GmWalkClickGround(const Vec2& screenPoint);
void GmWalkCancelClick();
void GmWalkMouseMove(const Vec2& screenPoint);
// The mask of the buttons held after a press (pressed) or a release.
void GmWalkButtonsChanged(uint32_t buttons, bool pressed);
void GmWalkLeftReleased();
void GmWalkBeginOrder();
// Walks to the world point {x, y, plane, word} (also the core actions' way of
// resuming a walk toward an agent).
void GmWalkGoToPoint(const MapPoint& point);
void GmWalkStopAutoRun();
void GmWalkGmGoToScreenPoint(const Vec2& screenPoint);
// The index-th start point of type 1 of the current map.
void GmWalkGmGoToMapPoint(unsigned index);
// The double-tap timer's handler (param: the slot).
void GmWalkDoubleTapExpired(const EventInfo* info, const EventTimerInfo* timer);

const GmWalkState& GmWalkGetState();
// Tests: the state back at its program-start values (all zero).
void GmWalkTestInitState();
