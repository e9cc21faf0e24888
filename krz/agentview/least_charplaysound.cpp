// Least form, replaced when the agent view is built (one function per object
// file, so a test can link a fake of some and this of the rest).
#include "krz/agentview/avchar.h"

void AvCharPlaySound(uint32_t, const wchar*, uint32_t) {}
