// Composite models (the character composer's data) used by the client's start
// and shutdown.
#pragma once

void CompositeInitialize();
void CompositeShutdown();
