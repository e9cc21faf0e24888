// LEAST FORM of the walking controls' calls the game view makes, until the
// walking controls (gmwalk.cpp) are merged: the player is kept and nothing
// moves. Object library krz_ui_gmwalk_least; delete it with the merge.
#include "krz/ui/game/gmwalk.h"

namespace {
GmWalkState s_walk;
}  // namespace

void GmWalkRegisterKeys(FrameId) {}
void GmWalkSetPlayer(uint32_t playerId) { s_walk.playerId = playerId; }
void GmWalkDetach() { s_walk = GmWalkState{}; }
void GmWalkSetDoubleTap(bool on) {
  if (on)
    s_walk.options |= 1;
  else
    s_walk.options &= ~1u;
}
void GmWalkUpdate(float) {}
void GmWalkSetSteerVector(const Vec2& vector) { s_walk.steerVector = vector; }
const GmWalkState& GmWalkGetState() { return s_walk; }
