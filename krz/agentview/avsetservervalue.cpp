// The server's music id (message 0x199) picks the music. One function per
// object file, so a module client's test can link a fake of it.
#include "krz/agentview/avserver.h"
#include "krz/agentview/avsound.h"

void AvSetServerValue(uint32_t value) { AvMusicSetById(value); }
