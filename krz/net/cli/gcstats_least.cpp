// LEAST FORM, replaced when the connection learns its statistics mode: no
// message sets it yet, so the mode is always 0 and the server-CPU graph is
// never made.
#include "krz/net/cli/gcapi.h"

uint32_t GcApiGetStatsMode() { return 0; }
