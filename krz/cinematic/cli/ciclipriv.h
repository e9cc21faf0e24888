// The cinematic client's context (module slot 12) and the calls between its
// files; private to the client.
#pragma once

#include <cstdint>
#include <vector>

#include "krz/cinematic/cli/cicliscript.h"

// The script bytes of 0x103 kept at most (a further chunk drops them).
constexpr unsigned CINEMATIC_BUFFER_MAX = 1u << 20;

struct CinematicCliContext {
  uint32_t agent = 0;              // the agent of class 5, 0 none
  CineScript* script = nullptr;
  std::vector<uint8_t> buffer;     // the script bytes of 0x103
  bool bufferDropped = false;      // until the next empty chunk
  // The camera last reported (kept when the script's camera is broken).
  float position[3] = {}, lookAt[3] = {}, fov = 1.308997f;
};

CinematicCliContext* CinematicCliCreate();
void CinematicCliDestroy(CinematicCliContext* context);
CinematicCliContext* CinematicCliGetContext();
void CinematicCliRegisterMessages();
// Agent class 5 (cicliagent).
void CinematicCliAgentRegister();
