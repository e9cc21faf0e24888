// The observer-mode UI context (made, reset and destroyed with the game UI context).
#pragma once

void ObContextCreate();
void ObContextDestroy();
void ObContextReset();
