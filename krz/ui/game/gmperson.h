// The person notices (friends and guild members coming online or going
// offline), gathered and shown after a short delay.
#pragma once

void GmPersonInit();
void GmPersonShutdown();
void GmPersonClear();
// Advances every notice by the elapsed seconds.
void GmPersonTick(float seconds);
