// LEAST FORM, replaced by the game view: the game UI context holds nothing
// yet, and the camera settings are kept for it.
#include "krz/ui/game/gmapi.h"

namespace {
float s_cameraFov = 75.0f;
float s_cameraRotationSpeed = 1.0f;
}  // namespace

void GmContextCreate() {}
void GmContextDestroy() {}
void GmContextReset() {}
void GmApiSetCameraFov(float degrees) { s_cameraFov = degrees; }
void GmApiSetCameraRotationSpeed(float speed) { s_cameraRotationSpeed = speed; }
