// The character client's allegiance change: queued as an effect, shown when
// it plays (its own object file, so the character client's tests can link a
// fake of it).
#include "krz/agentview/avchar.h"

void AvCharSetAllegiance(uint32_t agent, uint32_t allegiance) {
  AvCharQueueAllegiance(agent, allegiance);
}
