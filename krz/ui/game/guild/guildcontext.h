// The guild windows' context (made, reset and destroyed with the game UI context).
#pragma once

void GuildContextCreate();
void GuildContextDestroy();
void GuildContextReset();
