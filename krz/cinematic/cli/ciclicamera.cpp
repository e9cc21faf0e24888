// The cinematic camera: reading the game camera as an angle around a look-at
// point, and the camera position of an angle.
#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "krz/cinematic/cinematiccli.h"
#include "krz/cinematic/cli/cicliscript.h"
#include "krz/mission/modcli.h"

namespace {

float Wrap(float angle) {
  constexpr float kPi = 3.14159265358979f;
  if (angle > kPi) angle -= 2 * kPi;
  if (angle < -kPi) angle += 2 * kPi;
  return angle;
}

}  // namespace

void CinematicCliGetGameCamera(CineAngle* angle, float lookAt[3]) {
  float position[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
  float at[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
  float fov = HUGE_VALF;
  CinematicCameraRecord record = {position, at, &fov};
  ModCliNotify(CINEMATIC_NOTICE_GAME_CAMERA, &record);
  const float v[3] = {position[0] - at[0], position[1] - at[1], position[2] - at[2]};
  const float distance = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // No game view answered (as while loading), or a camera on its own look-at
  // point: a neutral start the script's keys move from.
  if (!std::isfinite(distance) || distance == 0) {
    LogMsgA(2, "Cinematic: no game camera (map #%d), starting from (0, 0, 0)",
            CinematicCliLogMapId());
    *angle = {1.0f, 0.0f, 0.0f, 0};
    lookAt[0] = lookAt[1] = lookAt[2] = 0;
    return;
  }
  // Straight down (v.x = v.y = 0) the yaw is 0: atan2(0, 0).
  angle->distance = distance;
  angle->pitch = Wrap(std::asin(std::clamp(-v[2] / distance, -1.0f, 1.0f)));
  angle->yaw = Wrap(std::atan2(v[1] / distance, v[0] / distance));
  angle->word = 0;
  for (int n = 0; n < 3; ++n) lookAt[n] = at[n];
}

void CinematicCliCameraPosition(const CineAngle& angle, const float lookAt[3], float heightOffset,
                                float position[3]) {
  const float flat = std::cos(angle.pitch) * angle.distance;
  position[0] = lookAt[0] + std::cos(angle.yaw) * flat;
  position[1] = lookAt[1] + std::sin(angle.yaw) * flat;
  position[2] = lookAt[2] - std::sin(angle.pitch) * angle.distance - heightOffset;
}
