// The agent view's command the mission client passes a server value to.
// One function in an object file of its own (avsetservervalue), so a
// module client's test can link a fake of it.
#pragma once

#include <cstdint>

// The music id of message 0x199: the agent view plays that music (ids above
// 22 are ignored).
void AvSetServerValue(uint32_t value);
