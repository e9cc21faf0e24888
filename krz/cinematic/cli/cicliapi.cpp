// The cinematic client's API. An empty body until the cinematic client is built.
#include "krz/cinematic/cinematiccli.h"

void CinematicCliReset() {}
