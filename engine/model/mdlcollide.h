// Model collision: the collision stream of a model file (shape records,
// bounding cylinders, class flags and plane sets) and the queries on the
// collision layers of a model's geometry. Interactive thread only: the
// triangle query shares one work buffer between calls.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/model/mdlmodel.h"

struct HandleRec;

// A 16-byte shape record (chunk 4004) or bounding cylinder (chunk 4007), as stored.
struct MdlCollisionRecord {
  uint8_t bytes[16];
};
// A plane of a 4011 plane set: n · p + d = 0.
struct MdlCollisionPlane {
  float normal[3];
  float d;
};

// Every vertical query starts this far above the point (up is -z).
constexpr float MDL_COLLISION_QUERY_RISE = 12000.0f;
// The most triangles a collision geoset takes: its 16-bit indices then stay
// below 65536.
constexpr uint32_t MDL_COLLISION_GEOSET_MAX_TRIANGLES = 21845;

// Opens the collision stream (stream 11) of an encoded file id for reading,
// rebuilding it from stream 0 when it is missing; a plain path opens the model
// file itself. Null (logged at severity 2, error set when given) on failure.
HandleRec* ModelOpenCollisionFile(const wchar* name, unsigned* error);
// Appends the shape records (4004) and bounding cylinders (4007) and fills the
// class flags (4012) of an open collision file. Every output is optional; the
// flags are both 0 unless a valid 4012 holds them. A null file reads nothing.
void ModelReadCollisionData(HandleRec* file, uint32_t* skeletonFlags, uint32_t* geometryFlags,
                            TArray<MdlCollisionRecord>* shapes, TArray<MdlCollisionRecord>* cylinders);
// Appends one flag (the record's kind mapped 0..4 to 12, 13, 14, 4, 8) and one
// plane count per 4011 record and all its planes. A record of another kind, or
// one past the chunk's end, ends the reading.
void ModelReadCollisionPlanes(HandleRec* file, TArray<uint32_t>* flags, TArray<uint32_t>* planeCounts,
                              TArray<MdlCollisionPlane>* planes);

// The layers (1..count) against a ray (radius 0) or a swept cylinder: 1 and
// the first hitting layer with its nearest distance in *dist; else 0, layer 0.
uint32_t ModelIntersectCollision(HModel model, const float* origin, const float* direction, float radius,
                                 float* dist, uint32_t* layer);
// 1 and the height of the first surface of the layer below the point.
uint32_t ModelGetCollisionHeight(HModel model, const float* point, uint32_t layer, float radius,
                                 float* height);
// Refreshes *geoset with the layer's triangles (in world space) under the
// point; *geosetChanged = 0 and nothing else changes when their checksum is
// *checksum. Returns *geosetChanged. At most the first
// MDL_COLLISION_GEOSET_MAX_TRIANGLES triangles are taken (logged).
uint32_t ModelGetCollisionGeoset(HModel model, const float* point, uint32_t layer, float radius,
                                 HandleRec** geoset, uint32_t* checksum, uint32_t* geosetChanged);
