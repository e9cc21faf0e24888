// A recording fake of the cinematic client's neighbours (tests and fuzz
// targets): the calls as lines, a map with a rectangle and a terrain height of
// 7, agents valid by id with positions, a game camera that answers.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "krz/cinematic/cli/ciclicalls.h"

struct CinematicFake {
  std::vector<std::string> calls;
  bool record = true;  // false: calls are not kept (fuzz targets)
  bool map = false;
  float rect[4] = {-100, -100, 100, 100};
  std::set<uint32_t> valid;
  std::map<uint32_t, std::vector<float>> pos;
  float height = 100;
  float volumes[5] = {0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
  // The game camera's answer (none: the record stays at +infinity).
  bool gameCamera = true;
  float camera[3] = {10, 0, 0}, cameraLookAt[3] = {0, 0, 0};
  uintptr_t nextSound = 0x1000;
};
CinematicFake& CinematicFakeState();
const CinematicCalls* CinematicFakeCalls();
// The game camera's part: fills a camera record from the fake (a notice
// formatter of the session calls it).
void CinematicFakeAnswerCamera(const void* record);
// The calls since the last take.
std::vector<std::string> CinematicFakeTakeCalls();

// The fuzz targets' session (ModCliFuzzSession) with the fake answering the
// game camera.
class ModCliSession;
ModCliSession& CinematicFakeFuzzSession(const char* archiveFolder);
