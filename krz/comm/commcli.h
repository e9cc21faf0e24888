// The comm client (the parts other subsystems call). Until it is built its least
// form (krz_comm_least) stands in: nothing is printed.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Prints a coded text as a chat line on a channel.
void CommCliPrintMessage(uint32_t channel, const wchar* coded);
