// Zone definitions (what grows in a zone: layers of props or ground-cover
// sprites with weighted variations) and the model tables (one measured record
// per prop model, the ground-cover texture names with their size classes).
// Definitions are reference counted by the zones that name their id.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/types.h"

namespace IZones {

constexpr unsigned ZONE_LEVEL_COUNT = 5;
// The largest definition id a chunk may use (the table grows to id + 1 slots).
constexpr uint32_t ZONE_DEF_MAX_ID = 65535;
// The most variations of one layer (a prop records its variation in a byte).
constexpr uint32_t ZONE_LAYER_MAX_VARIATIONS = 256;
constexpr uint32_t ZONE_PATTERN_COUNT = 5;

struct Layer {
  uint32_t level;
  uint32_t fadeClass;
  float fadeStart;
  float size;
  float spacingRadius;
  float density;
  float scale;
  uint32_t pattern;
  uint32_t variationCount;
  float* weights;
  uint32_t* flags;
  const wchar** names;
  void** records;  // Model (levels 1..4) or TextureName (level 0), looked up at first use
  float* fadeStarts;
};

// One memory block: this header, the inline name, the layers, then the
// per-variation arrays (weights, flags, names text, name pointers, records,
// fade starts), each layer's variations a consecutive slice.
struct Def {
  wchar* name;  // heap copy, the hash key; null without name
  uint32_t id;
  uint32_t refCount;
  uint32_t layerCount;
  wchar* inlineName;
  Layer* layers;
  THashLink<Def> link;
};

class CDefTable {
 public:
  CDefTable();
  CDefTable(const CDefTable&) = delete;
  CDefTable& operator=(const CDefTable&) = delete;

  TArray<Def*> m_defArray{64};
  HASH_DECLARE(Def, link) m_nameHash;
  TArray<uint32_t> m_freeIds{64};
  uint32_t m_changeCounter = 0;
  // The zone detail the fade starts are computed at.
  uint32_t m_detail = 1;
};

// The arrays of ZoneDefCreate: per layer (layerCount entries) and per
// variation (the sum of variationCounts).
struct ZoneDefArrays {
  const uint32_t* fadeClasses;
  const float* sizes;
  const float* spacingRadii;
  const float* densities;
  const float* scales;
  const uint8_t* patterns;
  const uint32_t* variationCounts;
  const float* weights;
  const wchar* const* names;
  const uint32_t* flags;
};

// The scaled range base R(L) of a level at a zone detail.
uint32_t ZoneLevelRange(unsigned level, uint32_t detail);
// The level of a layer of that size: smallest L with size < 9.6 x 2^L, else 4.
uint32_t ZoneLayerLevel(float size);
// max(R - {500, 1000, 2000}[class], R / 2) in unsigned arithmetic; class 3 or
// more counts as 1.
float ZoneLayerFadeStart(uint32_t level, uint32_t fadeClass, uint32_t detail);

void ZoneDefTableInit(CDefTable* table, uint32_t detail);
// Why a definition cannot be made (null: it can); checks what ZoneDefCreate
// asserts and what the population relies on.
const char* ZoneDefCheck(const CDefTable* table, uint32_t id, uint32_t layerCount,
                         const ZoneDefArrays& arrays, uint64_t variationTotal);
Def* ZoneDefCreate(CDefTable* table, uint32_t id, const wchar* name, uint32_t layerCount,
                   const ZoneDefArrays& arrays);
void ZoneDefAddRef(Def* def);
void ZoneDefRelease(Def* def);
void ZoneDefTableCollect(CDefTable* table);
void ZoneDefTableDestroy(CDefTable* table);
// The distinct level-0 variation names, first seen first (case-insensitive).
void ZoneDefGroundTextureNames(const CDefTable* table, bool onlyReferenced,
                               TArray<const wchar*>* names);
// The definition of an id, or null.
Def* ZoneDefFind(const CDefTable* table, uint32_t id);

struct Model : THashKeyStrICopy {
  explicit Model(const wchar* modelName) : THashKeyStrICopy(modelName) {}
  float radius = 0;
  float extent = 0;
  float drawDistance = 3000;
  uint32_t noSeeThrough = 0;
  THashLink<Model> link;
};

struct TextureName : THashKeyStrICopy {
  explicit TextureName(const wchar* textureName) : THashKeyStrICopy(textureName) {}
  uint32_t number = 0;  // 1-based, in order of first appearance
  uint32_t width = 0;
  uint32_t height = 0;
  THashLink<TextureName> link;
};

struct ZoneSizeClass {
  uint32_t width, height;
};

class CModelTable {
 public:
  CModelTable() = default;
  CModelTable(const CModelTable&) = delete;
  CModelTable& operator=(const CModelTable&) = delete;

  HASHTABLE_DECLARE(TextureName, THashKeyStrICopy, link) m_textureNames;
  HASHTABLE_DECLARE(Model, THashKeyStrICopy, link) m_models;
};

void ZoneModelTablesInit(CModelTable* table);
void ZoneModelTablesDestroy(CModelTable* table);
Model* ZoneModelGet(CModelTable* table, const wchar* name);
Model* ZoneModelLoad(CModelTable* table, const wchar* name);
void ZoneTextureNamesSet(CModelTable* table, unsigned count, const wchar* const* names,
                         const ZoneSizeClass* sizes);
void ZoneTextureSizesGet(const CModelTable* table, unsigned count, const wchar* const* names,
                         ZoneSizeClass* sizes);
TextureName* ZoneTextureNameFind(const CModelTable* table, const wchar* name);

}  // namespace IZones
