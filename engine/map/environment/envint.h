// The environment object and the steps its files share.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "engine/map/environment/envapi.h"
#include "engine/map/environment/envlights.h"
#include "engine/services/partition.h"

struct Environment {
  EnvLayerSelection clouds;
  void* fireworks = nullptr;  // the running show: none until the show exists
  EnvLights lights;
  EnvLayerSelection sky;
  float skyFarDist = 0;
  // What the device, the lights and the water were last given.
  EnvData applied{};
  float detailInForce = 1;
  Vec3 windDirection = {1, 0, 0};
  uint32_t waterState = 0;
  EnvRecord base;
  TArray<EnvRecord*> envArray{64};
  CPartition partition;
  HASHTABLE_DECLARE(EnvTag, THashKeyVal<uint32_t>, link) tags;
  TArray<EnvRecord*> found{16};  // the update's collected regions
};

// The names of a data block, interned in EnvStrings(): acquiring replaces
// each name by the table's copy.
void EnvAcquireStrings(EnvSettings* s);
void EnvReleaseStrings(const EnvSettings& s);
// An empty environment with the default settings in its base and an empty
// partition (not yet created).
Environment* EnvConstruct();
// Frees everything; sends nothing to the device.
void EnvFree(Environment* environment);
// Creates the lights, the partition with the regions, gives the water its
// names and sends fog and haze.
void EnvAttach(Environment* environment, const float rect[4], ITerrain::CTerrain* terrain,
               MapWater* water);
// The global detail factor.
float EnvDetail();
// A colour as the device and the screen effects take it (ARGB, alpha 0xFF).
uint32_t EnvColorWord(const uint8_t bgr[3]);
// Sends fog when a device is current.
void EnvSendFog(const EnvSettings& s, float detail);
void EnvSendHaze(const EnvSettings& s);
// Adds weight under index to a layer selection.
void EnvLayerSelect(EnvLayerSelection* selection, int32_t index, float weight);

// Sky, clouds and fireworks.
void EnvCloudsConstruct(Environment* environment);
void EnvCloudsDestruct(Environment* environment);
void EnvCloudsBuildBands(Environment* environment, ITerrain::CTerrain* terrain);
void EnvCloudsUpdate(Environment* environment, float seconds, const Vec3& wind);
uint32_t EnvCloudsRender(Environment* environment, const Vec3& eye, uint32_t count,
                         HandleRec** models);
void EnvSkyConstruct(Environment* environment);
void EnvSkyDestruct(Environment* environment);
void EnvSkyUpdate(Environment* environment, float seconds, const EnvData& blended);
uint32_t EnvSkyRender(Environment* environment, const Vec3& eye, uint32_t count,
                      HandleRec** models);
void EnvFireworksUpdate(Environment* environment, float seconds, const Vec3& focus,
                        const Vec3& viewDir);
uint32_t EnvFireworksRender(Environment* environment, uint32_t count, HandleRec** models);
void EnvFireworksStop(Environment* environment);
