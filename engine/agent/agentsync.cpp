// The synchronised clock: the server's advances and resets of the worlds' clocks.
#include "engine/agent/agentpriv.h"

namespace {
constexpr int32_t kLocalAheadLimit = -10000;  // local more than 10 s ahead
constexpr int32_t kLocalBehindLimit = 1000;   // local more than 1 s behind

uint32_t Shifted(uint32_t time, uint32_t shift) { return time ? AgentTimeNonZero(time + shift) : 0; }
}  // namespace

void AgentSyncAdvance(uint32_t elapsedMs) {
  AgentContext* c = AgentGetContext();
  AgentTimerAdvance(&c->world[WORLD_SYNC].timerQueue, elapsedMs);
  c->sinceSyncAdvance = 0;
  int32_t diff = TimeDiff(c->world[WORLD_SYNC].timerQueue.time, c->world[WORLD_LOCAL].timerQueue.time);
  c->clockDiff = diff;
  if (diff < kLocalAheadLimit) {
    AgentTimerAdvance(&c->world[WORLD_LOCAL].timerQueue, 0x7FFFFFFF);
    c->clockDiff = 0;
  } else if (diff > kLocalBehindLimit) {
    AgentTimerAdvance(&c->world[WORLD_LOCAL].timerQueue, uint32_t(diff));
    c->clockDiff = 0;
  }
  AgentNotifyDeliver();
}

void AgentSyncReset(uint32_t time) {
  AgentContext* c = AgentGetContext();
  // Removals still waiting (a removal of every agent just before) go first.
  AgentNotifyDeliver();
  c->clockDiff = 0;
  c->sinceSyncAdvance = 0;
  // The agents' own times move with their world's clock, as their timers do, so
  // no segment end falls behind the clock.
  for (uint32_t w : {uint32_t(WORLD_LOCAL), uint32_t(WORLD_SYNC)}) {
    AgentWorld& world = c->world[w];
    uint32_t shift = time - world.timerQueue.time;
    for (CAgent* a : world.agentArray) {
      if (!a) continue;
      a->m_timeRef += shift;
      a->m_timeCellEvent = Shifted(a->m_timeCellEvent, shift);
      a->m_timeObstacleEvent = Shifted(a->m_timeObstacleEvent, shift);
      a->m_timeRadiusEvent = Shifted(a->m_timeRadiusEvent, shift);
      a->m_timeStopMovement = Shifted(a->m_timeStopMovement, shift);
      a->m_timeStopRotation = Shifted(a->m_timeStopRotation, shift);
    }
    AgentTimerSetClock(&world.timerQueue, time);
  }
  // Recorded histories hold times of the old clocks: they go (control stays).
  for (AgentTrackRecord& r : c->track.states) r.history = nullptr;
  for (AgentTrackChunk* chunk : c->track.chunks) chunk->used = 0;
}

void AgentCreateTwins(const AgentCreateInfo& info) {
  // An id still being destroyed is freed first: its removal notice goes out now.
  for (uint32_t w = 0; w < AGENT_WORLDS; ++w) {
    CAgent* old = AgentFind(w, info.agent);
    if (old && old->Destroying()) {
      AgentNotifyDeliver();
      break;
    }
  }
  AgentContext* c = AgentGetContext();
  AgentCreate(WORLD_SYNC, info);
  // The local twin's end times are on the local clock.
  AgentCreateInfo local = info;
  uint32_t shift = c->world[WORLD_LOCAL].timerQueue.time - c->world[WORLD_SYNC].timerQueue.time;
  local.timeStopMovement = Shifted(info.timeStopMovement, shift);
  local.timeStopRotation = Shifted(info.timeStopRotation, shift);
  AgentCreate(WORLD_LOCAL, local);
  AgentNotifyDeliver();
}
