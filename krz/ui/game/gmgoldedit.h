// The gold edit's storage limits, used by the money transfers.
#pragma once

#include <cstdint>

// The largest withdrawal from storage the character can carry.
uint32_t GmGoldGetWithdrawable();
