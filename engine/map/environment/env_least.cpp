// Least form of the fireworks show until it exists: its update and render
// do nothing and no show ever runs. To be replaced.
#include "engine/map/environment/envint.h"

void EnvFireworksUpdate(Environment*, float, const Vec3&, const Vec3&) {}
uint32_t EnvFireworksRender(Environment*, uint32_t count, HandleRec**) { return count; }
void EnvFireworksStop(Environment*) {}
