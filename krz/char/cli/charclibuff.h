// Buffs: lasting skill effects the server reports twice, on the agent that
// keeps them up (its sources) and on the agent they affect (its targets; some
// are timed). The store lists both per agent for the effect windows and the
// party and target frames; it changes only on server messages and times
// nothing out itself. Inconsistent messages are logged and change nothing.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct CharBuffSource {
  uint32_t skill;
  uint32_t value;
  uint32_t buffId;
  uint32_t targetAgent;
  bool operator<(const CharBuffSource& other) const { return buffId < other.buffId; }
};

struct CharBuffTarget {
  uint32_t skill;
  uint32_t value;
  uint32_t buffId;
  uint32_t sourceAgent;  // 0 for a timed buff
  float duration;        // seconds; 0 for a maintained buff
  uint32_t startTime;    // TimeGetMs; 0 for a maintained buff
  bool operator<(const CharBuffTarget& other) const { return buffId < other.buffId; }
};

struct CharBuffState {
  uint32_t agent;
  TSortedArray<CharBuffSource> sources{16};
  TSortedArray<CharBuffTarget> targets{10};
};

struct CharBuffStore {
  TArray<CharBuffState*> states{7};  // sorted by agent
};

void BuffSourceAdd(uint32_t targetAgent, uint32_t sourceAgent, uint32_t skill, uint32_t value,
                   uint32_t buffId);                     // 0x3E
void BuffSourceRemove(uint32_t agent, uint32_t buffId);  // 0x3F
void BuffTargetAdd(uint32_t targetAgent, uint32_t sourceAgent, uint32_t skill, uint32_t value,
                   uint32_t buffId);  // 0x40
void BuffTargetAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId,
                        float duration);  // 0x41
void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId,
                           float duration);              // 0x42
void BuffTargetRemove(uint32_t agent, uint32_t buffId);  // 0x43
// The next record in buff id order; null at the end or without a state.
const CharBuffSource* BuffSourceEnum(uint32_t agent, unsigned* index);
const CharBuffTarget* BuffTargetEnum(uint32_t agent, unsigned* index);
bool BuffHasState(uint32_t agent);
void BuffStateRemove(uint32_t agent);
void BuffStoreClear();
struct CharCliContext;
void CharBuffStoreFree(CharCliContext* context);
