// The guild client's API. Empty bodies until the guild client is built: no
// records to reset, nothing to refresh, no connect value.
#include "krz/guild/guildcli.h"

void GuildCliReset() {}
void GuildCliOnConnect() {}
void GuildCliRefresh() {}
uint32_t GuildCliGetConnectValue() { return 0; }
