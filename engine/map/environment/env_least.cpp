// Least forms of the sky, the cloud layers and the fireworks show until they
// exist: construct and destruct keep nothing, the cloud bands, updates and
// renders do nothing, and no show ever runs. To be replaced.
#include "engine/map/environment/envint.h"

void EnvCloudsConstruct(Environment*) {}
void EnvCloudsDestruct(Environment*) {}
void EnvCloudsBuildBands(Environment*, ITerrain::CTerrain*) {}
void EnvCloudsUpdate(Environment*, float, const Vec3&) {}
uint32_t EnvCloudsRender(Environment*, const Vec3&, uint32_t count, HandleRec**) { return count; }
void EnvSkyConstruct(Environment*) {}
void EnvSkyDestruct(Environment*) {}
void EnvSkyUpdate(Environment*, float, const EnvData&) {}
uint32_t EnvSkyRender(Environment*, const Vec3&, uint32_t count, HandleRec**) { return count; }
void EnvFireworksUpdate(Environment*, float, const Vec3&, const Vec3&) {}
uint32_t EnvFireworksRender(Environment*, uint32_t count, HandleRec**) { return count; }
void EnvFireworksStop(Environment*) {}
