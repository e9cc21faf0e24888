// Refusals of the agent view's commands. Server values reach the commands
// unchecked (the character and gadget clients forward them): an agent id the
// command cannot take is refused and logged once per command, and the client
// goes on. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Logs "<command>: <reason> (AgentId=<agent>) ignored" the first time
// *logged is false, then sets it.
void AvRefuseLog(bool* logged, const char* command, const char* reason, uint32_t agent);
// Logs the line the first time *logged is false, then sets it (a value taken
// in another form, not refused).
void AvRefuseNote(bool* logged, const char* line);
// Tests: every refusal logs again.
void AvRefuseResetForTest();

// Agent 0 is the hidden shared view's record: commands that change one
// character's record or view ignore it.
#define AV_REFUSE_AGENT_ZERO(agent, command)                      \
  do {                                                            \
    if ((agent) == 0) {                                           \
      static bool s_refusedZero = false;                          \
      AvRefuseLog(&s_refusedZero, command, "agent 0", 0);         \
      return;                                                     \
    }                                                             \
  } while (0)

// Commands that need the agent's view do nothing without it.
#define AV_REFUSE_NO_VIEW(view, agent, command)                   \
  do {                                                            \
    if (!(view)) {                                                \
      static bool s_refusedView = false;                          \
      AvRefuseLog(&s_refusedView, command, "no view", agent);     \
      return;                                                     \
    }                                                             \
  } while (0)
