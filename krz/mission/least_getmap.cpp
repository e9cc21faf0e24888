// Least form, replaced when the mission client is built (one function per
// object file, so a test can link a fake of some and this of the rest).
#include "krz/mission/missioncli.h"

uint32_t MissionCliGetMap() { return 2; }
