// Test support of the frame queue: the process-wide sequence counter.
#pragma once

#include <cstdint>

// Sets the number the next queued frame takes.
void UiFrameQueueSetNextSequence(uint32_t value);
