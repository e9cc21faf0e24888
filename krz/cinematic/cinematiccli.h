// The cinematic client (module slot 12): in-game cutscenes the game server
// sends as scripts and drives track by track. While one runs the game camera
// hands the camera to CinematicCliUpdate every frame.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Whether a cinematic script exists (built, playing or ending).
bool CinematicCliIsRunning();
// Asks the server to skip the running cinematic (0x61); nothing without one.
uint32_t CinematicCliSkip();
// Advances the running cinematic by seconds and gives the camera: position,
// look-at point (three floats each) and field of view (radians); flags 0x2
// while the look-at point moves between keys, 0x1 when the cinematic ended
// with this update (the client has given the camera back). Requires a
// running cinematic.
void CinematicCliUpdate(float seconds, float position[3], float lookAt[3], float* fov,
                        uint32_t* flags);
// After a lost connection: ends a cinematic without its notice, empties the
// script buffer and forgets the cinematic agent.
void CinematicCliReset();

// The notices of the cinematic client (global frame messages) and their records.
enum : uint32_t {
  CINEMATIC_NOTICE_GAME_CAMERA = 0x1000006e,  // CinematicCameraRecord: the game camera fills it
  CINEMATIC_NOTICE_FADE = 0x10000070,         // CinematicNoticeFade
  CINEMATIC_NOTICE_EFFECT = 0x10000071,       // CinematicNoticeEffect
  CINEMATIC_NOTICE_SKIP_COUNT = 0x10000074,   // CinematicNoticeSkipCount
  CINEMATIC_NOTICE_STARTED = 0x10000075,      // the number 0 (0x100) or 1 (0x102) itself
  CINEMATIC_NOTICE_TEXT = 0x10000076,         // CinematicNoticeText
  CINEMATIC_NOTICE_TITLE = 0x10000077,        // CinematicNoticeTitle
  CINEMATIC_NOTICE_ENDED = 0x10000079,        // none
  CINEMATIC_NOTICE_NO_SKIP = 0x1000007a,      // none: the skip button is disabled
  CINEMATIC_NOTICE_LETTERBOX = 0x1000007b,    // CinematicNoticeSeconds
  CINEMATIC_NOTICE_SCREEN_FADE = 0x1000007c,  // CinematicNoticeScreenFade
};
// The game camera's answer: three floats, three floats and one float, preset
// to +infinity.
struct CinematicCameraRecord {
  float* position;
  float* lookAt;
  float* fov;
};
struct CinematicNoticeFade {
  float value;  // A x 0.32
  float seconds;
};
struct CinematicNoticeEffect {
  uint32_t value;
  float amount;  // B x 0.01
  float seconds;
};
struct CinematicNoticeSkipCount {
  uint32_t skipCount, second;
};
struct CinematicNoticeText {
  const wchar* text;
  uint32_t ms;
};
struct CinematicNoticeTitle {
  const wchar* first;
  const wchar* second;
  uint32_t value;
};
struct CinematicNoticeSeconds {
  float seconds;
};
struct CinematicNoticeScreenFade {
  float seconds;
  uint32_t colour;  // ARGB
  uint32_t mode;
};
