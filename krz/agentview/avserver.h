// The agent view's command the mission client passes a server value to.
// Until the agent view is built its least form (krz_agentview_least) stands in.
#pragma once

#include <cstdint>

// The music id of message 0x199: the agent view plays that music.
void AvSetServerValue(uint32_t value);
