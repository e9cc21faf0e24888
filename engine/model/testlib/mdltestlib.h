// Test support for model files: the inverse encoders of the packing codes, a
// builder of the downloaded form (stream 0) and a builder of the expanded form
// (chunks 4000 and 4001, string lists, the collision stream), all from plain
// C++ descriptions. The expanded builders record the span of every section and
// variable record they write, so tests can compare a walker against them or
// place one exact fault. Linked into tests, fuzz targets and benchmarks only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/mdlformat.h"

using MdlBytes = std::vector<uint8_t>;

// ------------------------------------------------------------------ encoders

// One signed delta code taking previous to value (the shorter of adding and
// subtracting; subtract on a tie when preferSubtract).
void MdlTestEncodeSignedDelta(MdlBytes* out, uint16_t previous, uint16_t value,
                              bool preferSubtract = false);
// Second-order delta codes of count non-decreasing values.
void MdlTestEncodeDeltaDelta(MdlBytes* out, const uint32_t* values, size_t count);
// Rotation keys: the times, then per key the three angle words as signed delta
// codes against the previous key's words.
void MdlTestEncodeRotationKeys(MdlBytes* out, const uint32_t* times,
                               const std::array<uint16_t, 3>* words, size_t count);
// The angle word nearest to an angle in [−π, π].
uint16_t MdlTestAngleWord(double angle);
// A packed unit vector {u16 x code, u16 y code | z sign << 15} appended as 4 bytes.
void MdlTestPackUnitVector(MdlBytes* out, float x, float y, float z);

// Texture coordinates as fractions and runs (file form: u16 lengths, i16 bases).
struct MdlTestTexRuns {
  MdlBytes fractions;  // 4 bytes per pair
  std::vector<uint16_t> uLengths, vLengths;
  std::vector<int16_t> uBases, vBases;
};
// Pairs u, v (2 × pairs floats) in storage order; each component's base is its
// floor and a run lasts while the base stays (at most 65535 pairs).
MdlTestTexRuns MdlTestEncodeTexCoords(const float* uv, size_t pairs);
MdlBytes MdlTestU16Bytes(const std::vector<uint16_t>& values);
MdlBytes MdlTestI16Bytes(const std::vector<int16_t>& values);

// ------------------------------------------------------------------ shared descriptions

struct MdlTestVec3 {
  float x = 0, y = 0, z = 0;
};

// A key block {u32 key, u32 k, k × u32 times, k × values}: valueBytes holds the
// k values of the block's width, one after another.
struct MdlTestKeyBlock {
  uint32_t key = 0;
  std::vector<uint32_t> times;
  MdlBytes values;
};

struct MdlTestBone {
  MdlTestVec3 pivot;
  uint32_t flags = 0;
  std::vector<uint32_t> translationTimes;
  std::vector<MdlTestVec3> translations;
  std::vector<uint32_t> rotationTimes;
  std::vector<std::array<float, 4>> rotations;       // expanded form: unit quaternions
  std::vector<std::array<uint16_t, 3>> rotationWords; // downloaded form: angle words
  std::vector<uint32_t> scaleTimes;
  std::vector<MdlTestVec3> scales;
};

struct MdlTestSecondary {
  MdlTestVec3 base;
  uint32_t flags = 0, key = 0;
  std::vector<uint32_t> translationTimes;
  std::vector<MdlTestVec3> translations;
  std::vector<uint32_t> scaleTimes;
  std::vector<MdlTestVec3> scales;
};

struct MdlTestVisTrack {
  uint32_t word = 0, defaultState = 0;
  std::vector<int32_t> times;
};

struct MdlTestEvent {
  uint32_t time = 0;
  uint8_t kind = 0;
};

struct MdlTestSequence {
  uint8_t lineage = 0;  // expanded form only
  uint32_t id = 1;
  int32_t start = 0, end = 100000;
  uint8_t firstEvent = 0, endEvent = 0;
  int32_t loopStart = 0;
  float value = 0;
};

struct MdlTestDeformer {
  uint32_t word = 0, sequenceId = 0, subId = 0;
  std::vector<uint32_t> bones;
};

struct MdlTestSound {
  uint32_t sequence = 0;  // expanded: sequence index; downloaded: sequence id
  uint16_t variant = 0;   // downloaded form only
  int32_t time = 0;
  uint32_t path = 0;
  float distance = 0;
  int16_t offset[3] = {0, 0, 0};
};

struct MdlTestKeyTableEntry {
  uint32_t name = 0, word = 0, key = 0;
};

struct MdlTestAttachment {
  int32_t time = 0;
  uint32_t skip = 0, file = 0;
};

struct MdlTestCollisionLayer {
  uint32_t tag = 0;  // tagged layers only
  std::vector<uint16_t> indices;
  std::vector<MdlTestVec3> vertices;
};

struct MdlTestLightAnim {
  uint32_t lightId = 1, word = 0;
  std::vector<float> colourTimes;
  MdlBytes colours;  // 3 per key
  std::vector<float> intensityTimes, intensities;
  std::vector<float> firstTimes, firstDistances;
  std::vector<float> secondTimes, secondDistances;
};

struct MdlTestLightning {
  uint32_t sources = 1, targets = 1;  // words 10 and 11 of the 48-byte record
};

// Material sections, filled with a byte pattern; raw bytes replace them when given.
struct MdlTestMaterials {
  uint8_t layered = 0, layers = 0;
  // When not empty: the whole layered-material section (layered records of
  // MDL_LAYERED_MATERIAL_BYTES, then their layers), written as it stands.
  MdlBytes layeredBytes;
  uint8_t binary = 0, texRefs = 0;
  std::vector<std::string> constantNames;
  uint16_t values = 0;
  uint32_t textureTransform = 0;
};

struct MdlTestClouds {
  uint32_t clouds = 0, emitters = 0, obstacles = 0;
  bool present = false;
};

// ------------------------------------------------------------------ expanded form

struct MdlTestGeoset {
  uint16_t material = 0, flags = 0;
  std::vector<uint16_t> indices[3];  // detail levels 1, 2 and 4
  uint32_t vertexCount = 3;
  uint32_t fvf = 0x5;                // model vertex format
  MdlBytes vertices;                 // vertexCount × stride; zeroes when empty
  std::vector<uint32_t> groupCounts{1};
  std::vector<uint32_t> groupTransforms{0};
  std::vector<std::array<uint32_t, 3>> seams;
};

struct MdlTestCloth {
  std::vector<uint32_t> words0, words1;
  uint32_t material = 0;
  uint8_t flags = 0;
  float mass = 1;
  uint8_t rigidness = 1, bend = 0, texSets = 1;
  uint16_t vertexCount = 3;
  uint32_t lockCount = 1;
  std::vector<uint32_t> vertexWords;  // V words with flag 0x40, else L
  MdlBytes vertices;                  // V × (12 + 8T); zeroes when empty
  std::vector<uint16_t> indices1{0, 1, 2};
  MdlBytes colliders;                 // 36 per collider
  std::vector<float> softLocks;
  std::vector<std::array<uint16_t, 2>> springs1;
  std::vector<std::array<uint16_t, 2>> springs2;  // absent with flag 0x2
  uint16_t vertices2 = 3;
  std::vector<uint16_t> indices2;                 // absent with flag 0x2
};

struct MdlTestExpandedGeometry {
  uint32_t version = MDL_VERSION;
  uint32_t reserved0 = 0, reserved1 = 0;
  uint32_t extraFlags = 0;  // MDL_GEO_FLAG_GROUPS_FORCED and other bits without a section
  uint32_t modelSignature = 0, visSignature = 0, classFlags = 0;
  float reduction2 = 0.5f, reduction4 = 0.25f;
  std::vector<MdlBytes> lights;  // present when not empty; 28 bytes each (zero-padded)
  bool lightsPresent = false;
  std::vector<MdlTestLightAnim> lightAnims;
  bool lightAnimsPresent = false;
  MdlTestMaterials materials;
  std::vector<MdlTestCloth> cloths;  // present when not empty
  std::vector<MdlTestLightning> lightning;
  std::vector<MdlTestGeoset> geosets;
  bool geosetsPresent = false;
  std::vector<MdlTestCollisionLayer> collision;
  bool collisionPresent = false;
  std::vector<MdlTestCollisionLayer> taggedCollision;
  bool taggedCollisionPresent = false;
  uint8_t streaks = 0, streakEmitters = 0;  // present when either is not 0
  std::vector<std::vector<std::array<uint32_t, 2>>> visLists;
  bool visListsPresent = false;
  MdlTestClouds clouds;
};

struct MdlTestExpandedSkeleton {
  uint32_t version = MDL_VERSION;
  uint32_t reserved0 = 0, flags = 0;
  uint32_t modelSignature = 0, visSignature = 0, classFlags = 0;
  float impostorDistance = 0;
  uint32_t linkId = 0;
  float scale = 1;
  int32_t finalPops = 0;
  uint32_t secondaryWord = 0;
  std::vector<std::array<uint8_t, 16>> cylinders;
  std::vector<std::array<uint8_t, 24>> actionPoints;
  std::vector<MdlTestBone> bones;
  std::vector<MdlTestVisTrack> visTracks;
  std::vector<MdlTestEvent> events;
  std::vector<MdlTestSequence> sequences;
  std::vector<MdlTestDeformer> deformers;
  std::vector<MdlTestSound> sounds;
  std::vector<MdlTestKeyTableEntry> keyTable;
  std::vector<MdlTestSecondary> secondaries;
  std::vector<MdlTestKeyBlock> colourTracks, cloudScales, scalarTracks, byteTracks, vectorTracks;
  std::vector<MdlTestAttachment> attachments;
};

// Writes chunk data and fills layout with what was written: result OK, the
// span of every section and the record spans in file order.
MdlBytes MdlTestBuildGeometry(const MdlTestExpandedGeometry& geometry, MdlChunkLayout* layout);

// The geometry chunk with one layered material of one layer that draws texture
// path 0 (what a geometry with geosets or cloths needs to build); the rest of
// the material section keeps the builder's byte pattern.
MdlBytes MdlTestBuildOneMaterialGeometry(MdlTestExpandedGeometry geometry);
MdlBytes MdlTestBuildSkeleton(const MdlTestExpandedSkeleton& skeleton, MdlChunkLayout* layout);

// A string list {u32 count, strings each ending in 0} (UTF-16).
MdlBytes MdlTestBuildStringList(const std::vector<std::u16string>& strings);

// Collision stream chunks.
MdlBytes MdlTestBuildShapes(const std::vector<std::array<uint8_t, 16>>& shapes);  // 4004 / 3002
MdlBytes MdlTestBuildCylinders(const std::vector<std::array<uint8_t, 16>>& cylinders);  // 4007
struct MdlTestPlaneSet {
  uint32_t kind = 0;
  std::vector<std::array<float, 4>> planes;
};
MdlBytes MdlTestBuildPlanes(const std::vector<MdlTestPlaneSet>& sets);  // 4011 / 3007
MdlBytes MdlTestBuildClassFlags(uint32_t geometry, uint32_t skeleton);  // 4012

// An interface picture: {1, word, 1, 16} then the image bytes.
MdlBytes MdlTestBuildPicture(const MdlBytes& image, uint32_t word = 0);

// ------------------------------------------------------------------ downloaded form

struct MdlTestDlGeoset {
  uint32_t flags = 0;  // MDL_DL_GEOSET_FLAG_*; tangents and bitangents follow their vectors
  uint16_t material = 0, reserved = 0;
  std::vector<uint16_t> indices{0, 1, 2};
  std::vector<MdlTestVec3> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::vector<MdlTestVec3> normals{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  std::vector<MdlTestVec3> tangents, bitangents;
  std::vector<std::vector<std::array<float, 2>>> texSets;  // T sets of V pairs
  std::vector<uint16_t> groupVertexCounts{3};
  std::vector<uint8_t> groupTransformCounts{1};
  std::vector<uint8_t> groupTransforms{0};
  std::vector<std::array<uint32_t, 3>> seams;
};

struct MdlTestDlCloth {
  std::vector<uint32_t> words0, words1;
  uint32_t material = 0;
  uint8_t flags = 0;
  float mass = 1;
  uint8_t rigidness = 1, bend = 0, texSets = 1;
  uint16_t vertexCount = 3;
  uint16_t lockCount = 1;
  std::vector<uint32_t> vertexWords;  // V words with flag 0x40, else L
  MdlBytes vertices;                  // V × (12 + 8T); zeroes when empty
  std::vector<uint16_t> indices{0, 1, 2};
  MdlBytes colliders;                 // 36 per collider
  std::vector<std::pair<uint16_t, uint8_t>> softLocks;  // {vertex, weight in 255ths}
};

struct MdlTestDlGeometry {
  uint32_t version = MDL_VERSION;
  uint32_t extraFlags = 0;
  uint32_t modelSignature = 0, visSignature = 0, classFlags = 0;
  float reduction2 = 0.5f, reduction4 = 0.25f;
  std::vector<MdlBytes> lights;
  bool lightsPresent = false;
  std::vector<MdlTestLightAnim> lightAnims;
  bool lightAnimsPresent = false;
  MdlTestMaterials materials;
  std::vector<MdlTestDlCloth> cloths;
  std::vector<MdlTestLightning> lightning;
  std::vector<MdlTestDlGeoset> geosets;
  bool geosetsPresent = false;
  std::vector<MdlTestCollisionLayer> collision;
  bool collisionPresent = false;
  std::vector<MdlTestCollisionLayer> taggedCollision;
  bool taggedCollisionPresent = false;
  uint8_t streaks = 0, streakEmitters = 0;
  std::vector<std::vector<std::array<uint32_t, 2>>> visLists;
  bool visListsPresent = false;
  MdlTestClouds clouds;
};

struct MdlTestDlSkeleton {
  uint32_t version = MDL_VERSION;
  uint32_t reserved0 = 0;
  uint32_t skeletonFlags = 0;  // bits 0x1, 0x2, 0x4; section flags follow the content
  uint32_t modelSignature = 0, visSignature = 0, classFlags = 0;
  float impostorDistance = 0;
  uint32_t linkId = 0;
  float scale = 1;
  int32_t boneWord = 0;
  uint32_t secondaryWord = 0;
  bool wideSounds = false;  // 21-byte sound records
  std::vector<std::array<uint8_t, 16>> cylinders;
  std::vector<std::array<uint8_t, 24>> actionPoints;
  std::vector<MdlTestBone> bones;
  std::vector<MdlTestEvent> events;
  std::vector<MdlTestSequence> sequences{MdlTestSequence{}};
  std::vector<MdlTestDeformer> deformers;
  std::vector<MdlTestSound> sounds;
  std::vector<MdlTestKeyTableEntry> keyTable;
  bool soundsPresent = false;
  std::vector<MdlTestKeyBlock> colourTracks, scalarTracks, byteTracks, vectorTracks, cloudScales;
  std::vector<MdlTestSecondary> secondaries;
  std::vector<MdlTestAttachment> attachments;
  std::vector<MdlTestVisTrack> visTracks;
};

MdlBytes MdlTestBuildDlGeometry(const MdlTestDlGeometry& geometry);  // chunk 3000
MdlBytes MdlTestBuildDlCloth(const MdlTestDlCloth& cloth);            // one record of section 0x20
MdlBytes MdlTestBuildDlSkeleton(const MdlTestDlSkeleton& skeleton);  // chunk 3001
// {u32 version 1, string list}: chunks 3003, 3004, 3008, 3009; 3005 is the same layout.
MdlBytes MdlTestBuildDlStringChunk(const std::vector<std::u16string>& strings);

// A whole stream 0: the chunks given (an empty one is left out), as a chunk-file image.
struct MdlTestStream0 {
  uint32_t type = MDL_RIFF_TYPE;
  MdlBytes geometry, skeleton, shapes, textures, sounds, lineage, version1, planes, materials,
      attachments, picture, picture2;
};
MdlBytes MdlTestBuildStream0(const MdlTestStream0& stream);

// A chunk-file image of the given chunks, in order.
MdlBytes MdlTestBuildRiff(uint32_t type, const std::vector<std::pair<uint32_t, MdlBytes>>& chunks);

// ------------------------------------------------------------------ a drawable model

// A small model that really draws and lights: an upright cylinder standing on
// the origin (model up is -z: from z = 0 up to z = -height, radius height / 7,
// 16 sides, five rings and two caps, 119 vertices and 480 indices) with
// positions, normals and one texture coordinate set (u around, v along).
//   - Two bones (the default): bone 0 at the origin holds the lower two rings
//     and the bottom cap (vertex group 0); bone 1, its child, pivots at
//     z = -height / 2 and holds the upper three rings and the top cap
//     (group 1). The one sequence (id `sequenceId`, 0 .. 100000 units) bends
//     bone 1 by 50 degrees about the horizontal axis (1, -1, 0) at time 50000
//     and back to straight at 0 and 100000: the top half leans across that
//     axis, so seen from -y, from +x or from (1, -1, 0) the bend is plain.
//   - One bone: every vertex in one group of bone 0; the sequence has no keys.
// The one layered material is lit: one layer (op load, modulated by the
// vertex colour, which the device's lighting writes) over a 8 x 8 texture of
// four vertical stripes, orange and cream, that the writer puts beside the
// model as "<name>.dds" (named relative to the model in its texture list);
// or, with textured = false, a layer without a texture (the lighting alone,
// white under white light), which needs no file. The material is in the file
// itself (no patching after the load). The bounding cylinder is (radius,
// height, 0); with impostor set the skeleton asks for an impostor (file flag
// 0x2) at the given distance (0: the loader's default for the bounds).
struct MdlTestLitModelOptions {
  uint32_t bones = 2;  // 1 or 2
  bool textured = true;
  float height = 144;
  uint32_t sequenceId = 1;
  bool impostor = false;
  float impostorDistance = 0;
};

// The lit cylinder's mesh, shared by every writer of it: 16 sides, five rings
// from z = 0 down to z = -height (z grows downward), a cap at each end (the
// bottom one facing +z, the top one -z), the seam doubled for u. Vertices of
// group 0 (rings 0 and 1 and the bottom cap) come first, then group 1 (rings
// 2 to 4 and the top cap); every triangle is wound outward, the winding the
// device draws as front faces.
struct MdlTestCylinderMesh {
  std::vector<float> positions, normals;  // 3 per vertex
  std::vector<float> uv;                  // 2 per vertex
  std::vector<uint16_t> indices;
  uint32_t groupVertices[2] = {0, 0};
};
MdlTestCylinderMesh MdlTestCylinder(float height, float radius);

// The descriptions the writer uses, for tests that change a field first.
MdlTestExpandedGeometry MdlTestLitSkinnedGeometry(const MdlTestLitModelOptions& options = {});
MdlTestExpandedSkeleton MdlTestLitSkinnedSkeleton(const MdlTestLitModelOptions& options = {});
// The texture file's bytes (a DDS of 8 x 8 ARGB pixels).
MdlBytes MdlTestLitTextureFile();

// Writes "<dir>/<name>.mdl" (chunks 4000 and 4001, and when textured the
// texture list 4005) and, when textured, "<dir>/<name>.dds"; returns the
// model's path (an OS path; use TestWidePath for ModelCreate). Fails (ASSERT)
// when a file cannot be written.
// Textures arrive through the texture file cache like any other: a test that
// draws at once either raises ModelSetTexturesForcedReady or, after the model
// was created, finishes the load with MdlTestFinishTextureLoads.
std::string MdlTestWriteLitSkinnedModel(const std::string& dir, const std::string& name,
                                        const MdlTestLitModelOptions& options = {});
// The writer's model as a lit cylinder file for an archive: `bones` bones
// (1, or 2 for a skinned one), the height, radius height / 7 times `widen`,
// every vertex lowered by `lift` units (z grows downward), its texture list
// naming the archive file `texture`, three equal bounds records (views place
// and pick by the second) and, with composing, the skeleton flag 0x1 of a
// skeleton meant for composing. Sequences, when given, replace the
// skeleton's one; the link id and the action point records go into the
// skeleton as given. Composed player parts and their skeleton have two
// bones: only skinned parts carry the group data that composing needs.
struct MdlTestLitCylinderOptions {
  float height = 144;
  uint32_t texture = 0;
  float lift = 0;
  bool composing = false;
  uint32_t bones = 1;
  float widen = 1;
  std::vector<MdlTestSequence> sequences;
  uint32_t linkId = 0;
  std::vector<std::array<uint8_t, 24>> actionPoints;
};
MdlBytes MdlTestLitCylinderFile(const MdlTestLitCylinderOptions& options);

// Finishes (a blocking read) the load of every base texture the model's
// geometry holds, so the model counts as ready at its first render.
struct HandleRec;
void MdlTestFinishTextureLoads(HandleRec* model);
