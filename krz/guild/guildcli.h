// The guild client (module slot 15). So far only the calls the mission client
// makes, with empty bodies in cli/gucliapi.cpp that the guild client's issue
// fills.
#pragma once

#include <cstdint>

// Empties the guild client's records after a lost connection.
void GuildCliReset();
// The game connection came up.
void GuildCliOnConnect();
// Asks for the guild's data again (before a reconnect).
void GuildCliRefresh();
// The value a map connection request carries for the guild; 0 for none.
uint32_t GuildCliGetConnectValue();
