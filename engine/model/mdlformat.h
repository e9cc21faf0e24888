// The bytes of model files: every chunk id, header offset, section flag, record
// size and count width of the downloaded form (stream 0), the expanded form
// (stream 2), the collision stream (11) and the interface pictures (1, 12); the
// bounded read cursor and the writer that every reader and writer of model data
// uses; the layout walkers of the expanded geometry and skeleton chunks; string
// lists and the picture rule.
//
// A model file is downloaded data: nothing here trusts a count or an offset
// before it has been checked against the end of its chunk, and every size is
// computed in 64 bits, so no product of counts can wrap past a check. Fields
// lie at any byte offset and are read with byte loads only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/endian.h"
#include "base/rtl/types.h"

// ------------------------------------------------------------------ streams and chunks

enum : uint8_t {
  MDL_STREAM_DOWNLOADED = 0,
  MDL_STREAM_PICTURE = 1,
  MDL_STREAM_EXPANDED = 2,
  MDL_STREAM_COLLISION = 11,
  MDL_STREAM_PICTURE2 = 12,
};

// Chunk-file types of model streams: 5 also carries the interface pictures.
constexpr uint32_t MDL_RIFF_TYPE = 2;
constexpr uint32_t MDL_RIFF_TYPE_PICTURES = 5;

enum : uint32_t {
  // Downloaded form (stream 0).
  MDL_CHUNK_DL_GEOMETRY = 3000,
  MDL_CHUNK_DL_SKELETON = 3001,
  MDL_CHUNK_DL_SHAPES = 3002,
  MDL_CHUNK_DL_TEXTURES = 3003,
  MDL_CHUNK_DL_SOUNDS = 3004,
  MDL_CHUNK_DL_LINEAGE = 3005,
  MDL_CHUNK_DL_VERSION1 = 3006,
  MDL_CHUNK_DL_PLANES = 3007,
  MDL_CHUNK_DL_MATERIALS = 3008,
  MDL_CHUNK_DL_ATTACHMENTS = 3009,
  MDL_CHUNK_PICTURE = 4003,   // stream 0, copied whole to stream 1
  MDL_CHUNK_PICTURE2 = 4010,  // stream 0, copied whole to stream 12
  // Expanded form (stream 2).
  MDL_CHUNK_GEOMETRY = 4000,
  MDL_CHUNK_SKELETON = 4001,
  MDL_CHUNK_TEXTURES = 4005,
  MDL_CHUNK_SOUNDS = 4006,
  MDL_CHUNK_LINEAGE = 4008,
  MDL_CHUNK_VERSION1 = 4009,
  MDL_CHUNK_MATERIALS = 4013,
  MDL_CHUNK_ATTACHMENTS = 4014,
  // Collision stream (stream 11).
  MDL_CHUNK_SHAPES = 4004,
  MDL_CHUNK_CYLINDERS = 4007,
  MDL_CHUNK_PLANES = 4011,
  MDL_CHUNK_CLASS_FLAGS = 4012,
};

// Version words.
constexpr uint32_t MDL_VERSION = 38;             // chunks 3000, 3001, 4000, 4001
constexpr uint32_t MDL_SHAPES_VERSION = 2;       // 3002, 4004
constexpr uint32_t MDL_SMALL_CHUNK_VERSION = 1;  // 3003..3009, 4007, 4011, 4012; 4009 begins with 1
// A downloaded geometry or skeleton chunk of at most this many bytes stands for none.
constexpr size_t MDL_DL_ABSENT_BYTES = 4;

// Collision stream records.
constexpr size_t MDL_SHAPE_BYTES = 16;
constexpr size_t MDL_CYLINDER_BYTES = 16;  // {u32 slot 0..2, f32 radius, f32 top, f32 bottom}
constexpr size_t MDL_PLANE_BYTES = 16;
constexpr size_t MDL_PLANE_SET_HEAD_BYTES = 8;  // {u32 kind 0..4, u32 plane count}
constexpr uint32_t MDL_PLANE_KIND_MAX = 4;
constexpr size_t MDL_SHAPES_HEAD_BYTES = 8;       // {u32 version, u32 n}
constexpr size_t MDL_CLASS_FLAGS_BYTES = 12;      // {u32 version, u32 geometry, u32 skeleton}

// ------------------------------------------------------------------ chunk 4000, geometry

// Header: the 48 downloaded bytes, then 36 bytes of section counts.
constexpr size_t MDL_DL_GEO_HEADER_BYTES = 48;
constexpr size_t MDL_GEO_COUNTS_BYTES = 36;
constexpr size_t MDL_GEO_HEADER_BYTES = 84;
static_assert(MDL_GEO_HEADER_BYTES == MDL_DL_GEO_HEADER_BYTES + MDL_GEO_COUNTS_BYTES);

enum : size_t {
  MDL_GEO_OFS_VERSION = 0,             // u32 38
  MDL_GEO_OFS_RESERVED0 = 4,           // u32, carried unchanged
  MDL_GEO_OFS_FLAGS = 8,               // u32 section flags
  MDL_GEO_OFS_MODEL_SIGNATURE = 12,    // u32
  MDL_GEO_OFS_VIS_SIGNATURE = 16,      // u32
  MDL_GEO_OFS_RESERVED1 = 20,          // u32, carried unchanged
  MDL_GEO_OFS_LAYERED_MATERIALS = 24,  // u8, 255 invalid
  MDL_GEO_OFS_BINARY_MATERIALS = 25,   // u8, 255 invalid
  MDL_GEO_OFS_BINARY_CONSTANTS = 26,   // u16, below 256
  MDL_GEO_OFS_LAYERS = 28,             // u8, below 128
  MDL_GEO_OFS_BINARY_TEXREFS = 29,     // u8
  MDL_GEO_OFS_BINARY_VALUES = 30,      // u16, below 256
  MDL_GEO_OFS_TEXTURE_TRANSFORM = 32,  // u32, below 8
  MDL_GEO_OFS_CLASS_FLAGS = 36,        // u32
  MDL_GEO_OFS_REDUCTION2 = 40,         // f32
  MDL_GEO_OFS_REDUCTION4 = 44,         // f32
  // The expansion's counts.
  MDL_GEO_OFS_LIGHT_COUNT = 48,           // u8
  MDL_GEO_OFS_STREAK_COUNT = 49,          // u8
  MDL_GEO_OFS_STREAK_EMITTER_COUNT = 50,  // u8
  MDL_GEO_OFS_PAD = 51,                   // u8 0
  MDL_GEO_OFS_CLOUD_BYTES = 52,           // u32
  MDL_GEO_OFS_CLOUD_COUNT = 56,           // u32
  MDL_GEO_OFS_CLOUD_EMITTER_COUNT = 60,   // u32, at most 256
  MDL_GEO_OFS_CLOUD_OBSTACLE_COUNT = 64,  // u32
  MDL_GEO_OFS_GEOSET_COUNT = 68,          // u32, at most 254
  MDL_GEO_OFS_VIS_LIST_COUNT = 72,        // u32
  MDL_GEO_OFS_COLLISION_COUNT = 76,       // u16
  MDL_GEO_OFS_TAGGED_COLLISION_COUNT = 78,  // u16
  MDL_GEO_OFS_LIGHT_ANIM_COUNT = 80,        // u16
  MDL_GEO_OFS_LIGHTNING_COUNT = 82,         // u16
};

// Section flags (header offset 8).
enum : uint32_t {
  MDL_GEO_FLAG_GROUPS_FORCED = 0x1,  // every geoset carries a group index per vertex
  MDL_GEO_FLAG_LIGHTS = 0x2,
  MDL_GEO_FLAG_CLOUDS = 0x4,
  MDL_GEO_FLAG_GEOSETS = 0x8,
  MDL_GEO_FLAG_COLLISION = 0x10,
  MDL_GEO_FLAG_CLOTHS = 0x20,
  MDL_GEO_FLAG_LIGHT_ANIMS = 0x40,
  MDL_GEO_FLAG_LIGHTNING = 0x80,
  MDL_GEO_FLAG_VIS_LISTS = 0x100,
  MDL_GEO_FLAG_STREAKS = 0x200,
  MDL_GEO_FLAG_TAGGED_COLLISION = 0x400,
};

constexpr uint32_t MDL_MAX_GEOSETS = 254;
constexpr uint32_t MDL_MAX_CLOUD_EMITTERS = 256;
constexpr uint32_t MDL_DL_MAX_LIGHTS = 4;
constexpr uint32_t MDL_MAX_STREAKS = 32;
constexpr uint32_t MDL_MAX_STREAK_EMITTERS = 255;

// Record sizes of the geometry sections.
constexpr size_t MDL_LIGHT_BYTES = 28;
constexpr size_t MDL_LIGHT_ANIM_HEAD_BYTES = 24;  // {u32 light id, u32, u32 a, u32 b, u32 c, u32 d}
constexpr size_t MDL_LIGHT_ANIM_OFS_KEYS = 8;     // a, b, c, d
constexpr size_t MDL_LIGHT_COLOUR_KEY_BYTES = 4 + 3;  // f32 time, 3 colour bytes
constexpr size_t MDL_LIGHT_FLOAT_KEY_BYTES = 4 + 4;   // f32 time, f32 value
constexpr size_t MDL_LAYERED_MATERIAL_BYTES = 8;
constexpr size_t MDL_LAYER_BYTES = 9;  // + 1 blit byte with the texture transform flag
constexpr size_t MDL_BINARY_MATERIAL_BYTES = 9;
constexpr size_t MDL_BINARY_TEXREF_BYTES = 3;  // + 1 blit byte with the texture transform flag
constexpr size_t MDL_BINARY_CONSTANT_BYTES = 8;
constexpr size_t MDL_BINARY_VALUE_BYTES = 8;
constexpr size_t MDL_CLOTHS_HEAD_BYTES = 8;  // {u32 expanded bytes, u32 cloth count}
constexpr size_t MDL_LIGHTNING_BYTES = 48;
constexpr size_t MDL_LIGHTNING_OFS_SOURCES = 40;  // word 10: source count
constexpr size_t MDL_LIGHTNING_OFS_TARGETS = 44;  // word 11: target count
constexpr size_t MDL_LIGHTNING_SOURCE_BYTES = 24;
constexpr size_t MDL_LIGHTNING_TARGET_BYTES = 16;
constexpr size_t MDL_COLLISION_HEAD_BYTES = 8;          // {u32 index count, u32 vertex count}
constexpr size_t MDL_TAGGED_COLLISION_HEAD_BYTES = 12;  // {u32 tag, u32 index count, u32 vertex count}
constexpr size_t MDL_COLLISION_VERTEX_BYTES = 12;
constexpr size_t MDL_STREAK_BYTES = 16;
constexpr size_t MDL_STREAK_EMITTER_BYTES = 84;
constexpr size_t MDL_VIS_LIST_HEAD_BYTES = 4;  // {u32 k}
constexpr size_t MDL_VIS_LIST_ENTRY_BYTES = 8;
constexpr size_t MDL_CLOUD_BYTES = 88;
constexpr size_t MDL_CLOUD_EMITTER_BYTES = 80;
constexpr size_t MDL_CLOUD_OBSTACLE_BYTES = 20 + 4;  // the record and its u32 type
// The byte size a cloud block must have for its counts (64-bit: no wrap).
constexpr uint64_t MdlCloudBlockBytes(uint32_t clouds, uint32_t emitters, uint32_t obstacles) {
  return MDL_CLOUD_BYTES * uint64_t(clouds) + MDL_CLOUD_EMITTER_BYTES * uint64_t(emitters) +
         MDL_CLOUD_OBSTACLE_BYTES * uint64_t(obstacles);
}
constexpr size_t MDL_INDEX_BYTES = 2;

// Expanded geoset head.
constexpr size_t MDL_GEOSET_HEAD_BYTES = 36;
enum : size_t {
  MDL_GEOSET_OFS_MATERIAL = 0,          // u16
  MDL_GEOSET_OFS_FLAGS = 2,             // u16
  MDL_GEOSET_OFS_INDICES1 = 4,          // u32, not 0
  MDL_GEOSET_OFS_INDICES2 = 8,          // u32
  MDL_GEOSET_OFS_INDICES4 = 12,         // u32
  MDL_GEOSET_OFS_VERTEX_COUNT = 16,     // u32, not 0
  MDL_GEOSET_OFS_FVF = 20,              // u32 model vertex format
  MDL_GEOSET_OFS_GROUP_COUNT = 24,      // u32, not 0
  MDL_GEOSET_OFS_TRANSFORM_TOTAL = 28,  // u32, not 0
  MDL_GEOSET_OFS_SEAM_COUNT = 32,       // u32
};
static_assert(MDL_GEOSET_OFS_SEAM_COUNT + 4 == MDL_GEOSET_HEAD_BYTES);
constexpr uint16_t MDL_GEOSET_FLAG_HIDDEN_LOD4 = 0x1;
constexpr size_t MDL_GROUP_COUNT_BYTES = 4;
constexpr size_t MDL_GROUP_TRANSFORM_BYTES = 4;
constexpr size_t MDL_SEAM_BYTES = 12;  // {u32 vertex, u32 key a, u32 key b}

// Expanded cloth head.
constexpr size_t MDL_CLOTH_HEAD_BYTES = 46;
enum : size_t {
  MDL_CLOTH_OFS_N0 = 0,              // u32
  MDL_CLOTH_OFS_N1 = 4,              // u32
  MDL_CLOTH_OFS_MATERIAL = 8,        // u32
  MDL_CLOTH_OFS_FLAGS = 12,          // u8
  MDL_CLOTH_OFS_MASS = 13,           // f32
  MDL_CLOTH_OFS_RIGIDNESS = 17,      // u8 1..31
  MDL_CLOTH_OFS_BEND = 18,           // u8
  MDL_CLOTH_OFS_TEXSETS = 19,        // u8 T
  MDL_CLOTH_OFS_VERTEX_COUNT = 20,   // u16 V
  MDL_CLOTH_OFS_INDICES1 = 22,       // u32
  MDL_CLOTH_OFS_LOCK_COUNT = 26,     // u32 L
  MDL_CLOTH_OFS_COLLIDERS = 30,      // u32
  MDL_CLOTH_OFS_SOFT_LOCKS = 34,     // u16
  MDL_CLOTH_OFS_SPRINGS1 = 36,       // u16
  MDL_CLOTH_OFS_SPRINGS2 = 38,       // u16
  MDL_CLOTH_OFS_VERTICES2 = 40,      // u16
  MDL_CLOTH_OFS_INDICES2 = 42,       // u32
};
static_assert(MDL_CLOTH_OFS_INDICES2 + 4 == MDL_CLOTH_HEAD_BYTES);
enum : uint8_t {
  MDL_CLOTH_FLAG_1 = 0x1,          // handed to the graphics cloth
  MDL_CLOTH_FLAG_NO_LEVEL2 = 0x2,  // no level-2 indices, springs or transitions
  MDL_CLOTH_FLAG_ALL_WORDS = 0x40, // one vertex word per vertex, not per locked vertex
};
constexpr size_t MDL_CLOTH_VERTEX_BASE_BYTES = 12;  // + 8 per texture set
constexpr size_t MDL_CLOTH_TEXSET_BYTES = 8;
constexpr size_t MDL_CLOTH_COLLIDER_BYTES = 36;
constexpr size_t MDL_CLOTH_SPRING_BYTES = 4;       // {u16 v0, u16 v1}
constexpr size_t MDL_CLOTH_TRANSITION_BYTES = 12 + 6;  // 3 × f32 weights, 3 × u16 vertices

// ------------------------------------------------------------------ chunk 4001, skeleton

constexpr size_t MDL_DL_SKEL_HEADER_BYTES = 44;
constexpr size_t MDL_SKEL_COUNTS_BYTES = 44;
constexpr size_t MDL_SKEL_HEADER_BYTES = 88;
static_assert(MDL_SKEL_HEADER_BYTES == MDL_DL_SKEL_HEADER_BYTES + MDL_SKEL_COUNTS_BYTES);

enum : size_t {
  MDL_SKEL_OFS_VERSION = 0,           // u32 38
  MDL_SKEL_OFS_RESERVED0 = 4,         // u32, carried unchanged
  MDL_SKEL_OFS_FLAGS = 8,             // u32 skeleton and section flags
  MDL_SKEL_OFS_MODEL_SIGNATURE = 12,  // u32
  MDL_SKEL_OFS_VIS_SIGNATURE = 16,    // u32
  MDL_SKEL_OFS_CYLINDER_COUNT = 20,   // u32
  MDL_SKEL_OFS_SEQUENCE_COUNT = 24,   // u32
  MDL_SKEL_OFS_CLASS_FLAGS = 28,      // u32
  MDL_SKEL_OFS_IMPOSTOR_DISTANCE = 32,  // f32
  MDL_SKEL_OFS_LINK_ID = 36,            // u32
  MDL_SKEL_OFS_SCALE = 40,              // f32, 0 reads as 1
  // The expansion's counts.
  MDL_SKEL_OFS_BONE_COUNT = 44,           // u32
  MDL_SKEL_OFS_FINAL_POPS = 48,           // i32
  MDL_SKEL_OFS_ACTION_POINT_COUNT = 52,   // u32
  MDL_SKEL_OFS_VIS_TRACK_COUNT = 56,      // u32
  MDL_SKEL_OFS_EVENT_COUNT = 60,          // u16
  MDL_SKEL_OFS_ATTACHMENT_COUNT = 62,     // u16 paired words
  MDL_SKEL_OFS_SOUND_COUNT = 64,          // u32
  MDL_SKEL_OFS_KEY_TABLE_COUNT = 68,      // u32
  MDL_SKEL_OFS_SECONDARY_COUNT = 72,      // u32
  MDL_SKEL_OFS_SECONDARY_WORD = 76,       // u32
  MDL_SKEL_OFS_COLOUR_TRACK_COUNT = 80,   // u16 8-byte key blocks
  MDL_SKEL_OFS_DEFORMER_COUNT = 82,       // u16
  MDL_SKEL_OFS_CLOUD_SCALE_COUNT = 84,    // u8 8-byte key blocks
  MDL_SKEL_OFS_SCALAR_TRACK_COUNT = 85,   // u8 8-byte key blocks
  MDL_SKEL_OFS_BYTE_TRACK_COUNT = 86,     // u8 5-byte key blocks
  MDL_SKEL_OFS_VECTOR_TRACK_COUNT = 87,   // u8 20-byte key blocks
};

// Skeleton flags and the section flags of the downloaded form (header offset 8).
enum : uint32_t {
  MDL_SKEL_FLAG_IMPOSTOR = 0x1,  // in a composited skeleton: bone flags hold parent indices
  MDL_SKEL_FLAG_2 = 0x2,
  MDL_SKEL_FLAG_4 = 0x4,
  MDL_SKEL_FLAG_ACTION_POINTS = 0x8,
  MDL_SKEL_FLAG_BONES = 0x10,
  MDL_SKEL_FLAG_SECONDARY = 0x20,
  MDL_SKEL_FLAG_COLOUR_TRACKS = 0x40,
  MDL_SKEL_FLAG_VIS_TRACKS = 0x80,
  MDL_SKEL_FLAG_EVENTS = 0x100,
  MDL_SKEL_FLAG_SOUNDS = 0x200,
  MDL_SKEL_FLAG_CLOUD_SCALES = 0x400,
  MDL_SKEL_FLAG_SCALAR_TRACKS = 0x800,
  MDL_SKEL_FLAG_VECTOR_TRACKS = 0x1000,
  MDL_SKEL_FLAG_BYTE_TRACKS = 0x2000,
  MDL_SKEL_FLAG_DEFORMERS = 0x4000,
  MDL_SKEL_FLAG_ATTACHMENTS = 0x8000,
};

// Record sizes of the skeleton sections.
constexpr size_t MDL_ACTION_POINT_BYTES = 24;
constexpr size_t MDL_BONE_HEAD_BYTES = 16;  // {3 × f32 pivot, u32 bone flags}
constexpr size_t MDL_BONE_KEYS_HEAD_BYTES = 6;  // {u16 t, u16 r, u16 s}
constexpr size_t MDL_KEY_TIME_BYTES = 4;
constexpr size_t MDL_VEC3_BYTES = 12;
constexpr size_t MDL_QUAT_BYTES = 16;
constexpr size_t MDL_VIS_TRACK_HEAD_BYTES = 12;  // {u32 track word, u32 k, u32 default state}
constexpr size_t MDL_EVENT_BYTES = 4 + 1;        // u32 time, u8 kind
constexpr size_t MDL_SEQUENCE_BYTES = 23;
constexpr size_t MDL_DEFORMER_HEAD_BYTES = 16;  // {u32, u32 sequence id, u32 sub id, u32 k}
constexpr size_t MDL_SOUND_INDEX_BYTES = 4;
constexpr size_t MDL_SOUND_BODY_BYTES = 18;
constexpr size_t MDL_KEY_TABLE_BYTES = 12;
constexpr size_t MDL_SECONDARY_HEAD_BYTES = 20;  // {3 × f32 base, u32 flags, u32 key}
constexpr size_t MDL_SECONDARY_KEYS_HEAD_BYTES = 4;  // {u16 a, u16 b}
constexpr size_t MDL_KEY_BLOCK_HEAD_BYTES = 8;   // {u32 key, u32 k}
constexpr size_t MDL_KEY_BLOCK_OFS_COUNT = 4;
constexpr size_t MDL_KEY8_BYTES = 4 + 4;         // time, 4-byte value
constexpr size_t MDL_KEY5_BYTES = 4 + 1;         // time, byte value
constexpr size_t MDL_KEY20_BYTES = 4 + 16;       // time, 4 × f32
constexpr size_t MDL_ATTACHMENT_BYTES = 4 + 8;   // i32 time, {u32 skip, u32 file index}

// Expanded sequence record.
enum : size_t {
  MDL_SEQ_OFS_LINEAGE = 0,      // u8
  MDL_SEQ_OFS_ID = 1,           // u32, not 0
  MDL_SEQ_OFS_START = 5,        // i32
  MDL_SEQ_OFS_END = 9,          // i32
  MDL_SEQ_OFS_FIRST_EVENT = 13, // u8
  MDL_SEQ_OFS_END_EVENT = 14,   // u8
  MDL_SEQ_OFS_LOOP_START = 15,  // i32
  MDL_SEQ_OFS_VALUE = 19,       // f32
};
static_assert(MDL_SEQ_OFS_VALUE + 4 == MDL_SEQUENCE_BYTES);

// Expanded sound body (the n-th body belongs to the n-th sequence index).
enum : size_t {
  MDL_SOUND_OFS_TIME = 0,       // i32, relative to the sequence start
  MDL_SOUND_OFS_PATH = 4,       // u32 index into chunk 4006
  MDL_SOUND_OFS_DISTANCE = 8,   // f32
  MDL_SOUND_OFS_OFFSET = 12,    // 3 × i16
};
static_assert(MDL_SOUND_OFS_OFFSET + 6 == MDL_SOUND_BODY_BYTES);
constexpr uint32_t MDL_SOUND_NO_SEQUENCE_INDEX = 0x10000;

// ------------------------------------------------------------------ downloaded form (stream 0)

// Chunk 3000: sections after the 48-byte header carry their own counts.
constexpr size_t MDL_DL_COUNT_BYTES = 4;
constexpr size_t MDL_DL_CLOTHS_HEAD_BYTES = 8;     // {u32 bytes, u32 cloth count}
constexpr size_t MDL_DL_LIGHTNING_HEAD_BYTES = 12; // {u32 a, u32 p, u32 q}
constexpr size_t MDL_DL_STREAKS_HEAD_BYTES = 8;    // {u32 streaks, u32 emitters}
constexpr size_t MDL_DL_CLOUDS_HEAD_BYTES = 16;    // {u32 bytes, u32 clouds, u32 emitters, u32 obstacles}

// Downloaded geoset head.
constexpr size_t MDL_DL_GEOSET_HEAD_BYTES = 32;
enum : size_t {
  MDL_DL_GEOSET_OFS_FLAGS = 0,            // u32
  MDL_DL_GEOSET_OFS_MATERIAL = 4,         // u16
  MDL_DL_GEOSET_OFS_RESERVED = 6,         // u16
  MDL_DL_GEOSET_OFS_INDEX_COUNT = 8,      // u32, not 0
  MDL_DL_GEOSET_OFS_VERTEX_COUNT = 12,    // u32, not 0
  MDL_DL_GEOSET_OFS_TEXSETS = 16,         // u32 0..8
  MDL_DL_GEOSET_OFS_GROUP_COUNT = 20,     // u32
  MDL_DL_GEOSET_OFS_TRANSFORM_TOTAL = 24, // u32
  MDL_DL_GEOSET_OFS_SEAM_COUNT = 28,      // u32
};
static_assert(MDL_DL_GEOSET_OFS_SEAM_COUNT + 4 == MDL_DL_GEOSET_HEAD_BYTES);
enum : uint32_t {
  MDL_DL_GEOSET_FLAG_NO_LOD2 = 0x2,
  MDL_DL_GEOSET_FLAG_NO_LOD4 = 0x4,
  MDL_DL_GEOSET_FLAG_TANGENTS = 0x8,
  MDL_DL_GEOSET_FLAG_BITANGENTS = 0x10,
  MDL_DL_GEOSET_FLAG_HIDDEN_LOD4 = 0x20,
};
constexpr size_t MDL_DL_POSITION_BYTES = 12;
constexpr size_t MDL_PACKED_VECTOR_BYTES = 4;   // {u16 x code, u16 y code | z sign << 15}
constexpr size_t MDL_DL_RUN_COUNTS_BYTES = 4;   // {u16 nu, u16 nv}
constexpr size_t MDL_DL_RUN_LENGTH_BYTES = 2;
constexpr size_t MDL_DL_RUN_BASE_BYTES = 2;
constexpr size_t MDL_DL_TEXCOORD_BYTES = 4;     // {u16 u fraction, u16 v fraction}
constexpr size_t MDL_DL_GROUP_COUNT_BYTES = 2;
constexpr size_t MDL_DL_GROUP_TRANSFORM_COUNT_BYTES = 1;
constexpr size_t MDL_DL_GROUP_TRANSFORM_BYTES = 1;

// Downloaded cloth head.
constexpr size_t MDL_DL_CLOTH_HEAD_BYTES = 31;
enum : size_t {
  MDL_DL_CLOTH_OFS_N0 = 0,            // u32
  MDL_DL_CLOTH_OFS_N1 = 4,            // u32
  MDL_DL_CLOTH_OFS_MATERIAL = 8,      // u32
  MDL_DL_CLOTH_OFS_FLAGS = 12,        // u8
  MDL_DL_CLOTH_OFS_MASS = 13,         // f32
  MDL_DL_CLOTH_OFS_RIGIDNESS = 17,    // u8
  MDL_DL_CLOTH_OFS_BEND = 18,         // u8
  MDL_DL_CLOTH_OFS_TEXSETS = 19,      // u8
  MDL_DL_CLOTH_OFS_VERTEX_COUNT = 20, // u16
  MDL_DL_CLOTH_OFS_INDEX_COUNT = 22,  // u32
  MDL_DL_CLOTH_OFS_LOCK_COUNT = 26,   // u16
  MDL_DL_CLOTH_OFS_COLLIDERS = 28,    // u8
  MDL_DL_CLOTH_OFS_SOFT_LOCKS = 29,   // u16
};
static_assert(MDL_DL_CLOTH_OFS_SOFT_LOCKS + 2 == MDL_DL_CLOTH_HEAD_BYTES);
constexpr size_t MDL_DL_SOFT_LOCK_BYTES = 3;  // {u16 vertex index, u8 weight in 255ths}

// The byte size of a downloaded cloth record from its head's counts (64 bits).
constexpr uint64_t MdlDlClothBytes(uint32_t n0, uint32_t n1, uint8_t flags, uint8_t texSets,
                                   uint16_t vertices, uint32_t indices, uint16_t locks,
                                   uint8_t colliders, uint16_t softLocks) {
  uint64_t words = (flags & MDL_CLOTH_FLAG_ALL_WORDS) ? vertices : locks;
  return MDL_DL_CLOTH_HEAD_BYTES + MDL_DL_SOFT_LOCK_BYTES * uint64_t(softLocks) +
         4 * (uint64_t(n0) + n1 + words) +
         uint64_t(vertices) * (MDL_CLOTH_VERTEX_BASE_BYTES + MDL_CLOTH_TEXSET_BYTES * texSets) +
         MDL_INDEX_BYTES * uint64_t(indices) + MDL_CLOTH_COLLIDER_BYTES * uint64_t(colliders);
}

// Chunk 3001.
constexpr size_t MDL_DL_BONES_HEAD_BYTES = 8;       // {u32 bone count, u32 bone section word}
constexpr size_t MDL_DL_BONE_HEAD_BYTES = 22;       // 16-byte bone head, u16 t, u16 r, u16 s
static_assert(MDL_DL_BONE_HEAD_BYTES == MDL_BONE_HEAD_BYTES + MDL_BONE_KEYS_HEAD_BYTES);
constexpr size_t MDL_DL_ANGLE_CODES = 3;            // per rotation key: three packed angles
constexpr size_t MDL_DL_SECONDARY_HEAD_BYTES = 24;  // 20-byte head, u16 a, u16 b
static_assert(MDL_DL_SECONDARY_HEAD_BYTES == MDL_SECONDARY_HEAD_BYTES + MDL_SECONDARY_KEYS_HEAD_BYTES);
constexpr size_t MDL_DL_SECONDARY_SECTION_HEAD_BYTES = 8;  // {u32 n, u32 word}
constexpr size_t MDL_DL_SOUNDS_HEAD_BYTES = 8;      // {u32 count word, u32 key table entries}
constexpr size_t MDL_DL_ATTACHMENT_BYTES = 4 + 1 + 1;  // i32 time, u8 skip, u8 file index

// Downloaded sequence record: the value lies before the loop start, and there is
// no lineage byte (the expanded record exchanges the two and adds it in front).
constexpr size_t MDL_DL_SEQUENCE_BYTES = 22;
enum : size_t {
  MDL_DL_SEQ_OFS_ID = 0,           // u32
  MDL_DL_SEQ_OFS_START = 4,        // i32
  MDL_DL_SEQ_OFS_END = 8,          // i32
  MDL_DL_SEQ_OFS_FIRST_EVENT = 12, // u8
  MDL_DL_SEQ_OFS_END_EVENT = 13,   // u8
  MDL_DL_SEQ_OFS_VALUE = 14,       // f32
  MDL_DL_SEQ_OFS_LOOP_START = 18,  // i32
};
static_assert(MDL_DL_SEQ_OFS_LOOP_START + 4 == MDL_DL_SEQUENCE_BYTES);
static_assert(MDL_SEQUENCE_BYTES == MDL_DL_SEQUENCE_BYTES + 1);

// Downloaded sound records: the count word's low 16 bits count them; bit 0x10000
// selects 21-byte records with a u16 variant, else 20-byte records with a u8 variant.
constexpr uint32_t MDL_DL_SOUND_COUNT_MASK = 0xFFFF;
constexpr uint32_t MDL_DL_SOUND_WIDE = 0x10000;
constexpr size_t MDL_DL_SOUND_BYTES = 20;
constexpr size_t MDL_DL_SOUND_WIDE_BYTES = 21;
enum : size_t {
  MDL_DL_SOUND_OFS_TIME = 0,         // i32
  MDL_DL_SOUND_OFS_SEQUENCE_ID = 4,  // u32
  MDL_DL_SOUND_OFS_VARIANT = 8,      // u8, or u16 in the wide form
};
// The remaining fields follow the variant: u8 sound path index, f32 distance, 3 × i16 offset.
constexpr size_t MDL_DL_SOUND_TAIL_BYTES = 1 + 4 + 6;
static_assert(MDL_DL_SOUND_OFS_VARIANT + 1 + MDL_DL_SOUND_TAIL_BYTES == MDL_DL_SOUND_BYTES);
static_assert(MDL_DL_SOUND_OFS_VARIANT + 2 + MDL_DL_SOUND_TAIL_BYTES == MDL_DL_SOUND_WIDE_BYTES);
constexpr uint32_t MDL_DL_SOUND_NO_SEQUENCE = 0xD3BDF2C9;

// ------------------------------------------------------------------ interface pictures

constexpr size_t MDL_PICTURE_HEAD_BYTES = 16;  // {u32 1, u32, u32 1, u32 image offset}

// Whether a picture (stream 1, or chunk 4003) may be handed to an image decoder:
// words 0 and 2 are 1 and the image offset lies in [16, bytes). Writes the offset.
bool MdlPictureIsValid(const void* data, size_t bytes, size_t* imageOffset);

// ------------------------------------------------------------------ the read cursor

// A bounded little-endian read cursor. Every block is taken as count × record
// bytes, computed in 64 bits and checked against the end before any of it is
// read. A failure is sticky: later reads give 0 and null.
class MdlCursor {
 public:
  MdlCursor(const void* data, size_t bytes)
      : m_begin(static_cast<const uint8_t*>(data)),
        m_pos(m_begin),
        m_end(m_begin + bytes),
        m_failed(false) {}

  bool Failed() const { return m_failed; }
  bool AtEnd() const { return !m_failed && m_pos == m_end; }
  size_t Remaining() const { return m_failed ? 0 : size_t(m_end - m_pos); }
  size_t Offset() const { return size_t(m_pos - m_begin); }
  const uint8_t* Begin() const { return m_begin; }
  const uint8_t* Pos() const { return m_pos; }
  void Fail() { m_failed = true; }

  // Whether count × recordBytes more bytes are there (no failure when not).
  bool Has(uint64_t count, uint64_t recordBytes) const {
    if (m_failed) return false;
    if (recordBytes && count > UINT64_MAX / recordBytes) return false;
    return count * recordBytes <= uint64_t(m_end - m_pos);
  }
  // The next count × recordBytes bytes, or null (and failed) when they are not there.
  const uint8_t* Take(uint64_t count, uint64_t recordBytes = 1) {
    if (!Has(count, recordBytes)) {
      m_failed = true;
      return nullptr;
    }
    const uint8_t* block = m_pos;
    m_pos += size_t(count * recordBytes);
    return block;
  }
  bool Skip(uint64_t count, uint64_t recordBytes = 1) { return Take(count, recordBytes) != nullptr; }
  // One byte, or false (and failed) at the end.
  bool ReadByte(uint8_t* value) {
    const uint8_t* p = Take(1);
    *value = p ? *p : 0;
    return p != nullptr;
  }

  uint8_t U8() {
    const uint8_t* p = Take(1);
    return p ? *p : 0;
  }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    return p ? LoadU16(p) : 0;
  }
  int16_t I16() { return int16_t(U16()); }
  uint32_t U32() {
    const uint8_t* p = Take(4);
    return p ? LoadU32(p) : 0;
  }
  int32_t I32() { return int32_t(U32()); }
  float F32() {
    uint32_t bits = U32();
    float value;
    memcpy(&value, &bits, 4);
    return value;
  }

 private:
  const uint8_t* m_begin;
  const uint8_t* m_pos;
  const uint8_t* m_end;
  bool m_failed;
};

inline float MdlLoadF32(const uint8_t* p) {
  uint32_t bits = LoadU32(p);
  float value;
  memcpy(&value, &bits, 4);
  return value;
}

// ------------------------------------------------------------------ the writer

// Appends little-endian fields to a byte array; the expansion patches header
// counts once their sections are written.
class MdlWriter {
 public:
  explicit MdlWriter(TArray<uint8_t>* out) : m_out(out) {}
  size_t Offset() const { return m_out->Count(); }
  uint8_t* Append(size_t bytes);
  void U8(uint8_t v) { *Append(1) = v; }
  void U16(uint16_t v) { StoreU16(Append(2), v); }
  void I16(int16_t v) { U16(uint16_t(v)); }
  void U32(uint32_t v) { StoreU32(Append(4), v); }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Bytes(const void* data, size_t bytes);
  void Zero(size_t bytes);
  void PatchU32(size_t offset, uint32_t v);
  void PatchU16(size_t offset, uint16_t v);
  void PatchU8(size_t offset, uint8_t v);

 private:
  TArray<uint8_t>* m_out;
};

// ------------------------------------------------------------------ string lists

// A string list read from a chunk: {u32 count, count wide strings each ending
// in a 0 character}. The strings are copied into aligned storage (in the file
// they lie at any offset).
class MdlStringList {
 public:
  unsigned Count() const { return m_starts.Count(); }
  const wchar* Get(unsigned index) const { return m_chars.Data() + m_starts[index]; }
  unsigned Length(unsigned index) const;
  // The file id of an entry that is an archive file id written as a path (two
  // characters, both 256 or above), else 0.
  uint32_t FileId(unsigned index) const;
  void Clear() {
    m_chars.Clear();
    m_starts.Clear();
  }

  TArray<wchar> m_chars;
  TArray<unsigned> m_starts;
};

// Reads a string list at the cursor. False (the list emptied, the cursor
// failed) when the count cannot be met: a string with no terminator before the
// end, or a count above the remaining bytes / 2.
bool MdlReadStringList(MdlCursor* cursor, MdlStringList* list);

// ------------------------------------------------------------------ layout walkers

// A byte span inside a chunk.
struct MdlSpan {
  size_t offset;
  size_t bytes;
};

// The sections of chunk 4000, in file order.
enum MdlGeoSection : unsigned {
  MDL_GEO_SECTION_HEADER,
  MDL_GEO_SECTION_LIGHTS,
  MDL_GEO_SECTION_LIGHT_ANIMS,
  MDL_GEO_SECTION_LAYERED_MATERIALS,
  MDL_GEO_SECTION_BINARY_MATERIALS,
  MDL_GEO_SECTION_CLOTHS,
  MDL_GEO_SECTION_LIGHTNING,
  MDL_GEO_SECTION_GEOSETS,
  MDL_GEO_SECTION_COLLISION,
  MDL_GEO_SECTION_TAGGED_COLLISION,
  MDL_GEO_SECTION_STREAKS,
  MDL_GEO_SECTION_VIS_LISTS,
  MDL_GEO_SECTION_CLOUDS,
  MDL_GEO_SECTIONS,
};

// The sections of chunk 4001, in file order.
enum MdlSkelSection : unsigned {
  MDL_SKEL_SECTION_HEADER,
  MDL_SKEL_SECTION_CYLINDERS,
  MDL_SKEL_SECTION_ACTION_POINTS,
  MDL_SKEL_SECTION_BONES,
  MDL_SKEL_SECTION_VIS_TRACKS,
  MDL_SKEL_SECTION_EVENTS,
  MDL_SKEL_SECTION_SEQUENCES,
  MDL_SKEL_SECTION_DEFORMERS,
  MDL_SKEL_SECTION_SOUNDS,
  MDL_SKEL_SECTION_SECONDARY,
  MDL_SKEL_SECTION_COLOUR_TRACKS,
  MDL_SKEL_SECTION_CLOUD_SCALES,
  MDL_SKEL_SECTION_SCALAR_TRACKS,
  MDL_SKEL_SECTION_BYTE_TRACKS,
  MDL_SKEL_SECTION_VECTOR_TRACKS,
  MDL_SKEL_SECTION_ATTACHMENTS,
  MDL_SKEL_SECTIONS,
};

enum MdlWalkResult : unsigned {
  MDL_WALK_OK,
  MDL_WALK_VERSION,   // fewer than 4 bytes, or a version word other than 38
  MDL_WALK_SECTION,   // a section (the header included) did not fit: see failedSection
  MDL_WALK_TRAILING,  // bytes left after the last section
};

// A variable-sized record of a section: a light animation, cloth, geoset,
// collision layer, visibility list; a bone's key block, visibility track,
// deformer entry, secondary animation's key block, key block.
struct MdlRecordSpan {
  unsigned section;
  size_t offset;
  size_t bytes;
};

struct MdlChunkLayout {
  MdlWalkResult result = MDL_WALK_VERSION;
  unsigned failedSection = 0;        // with MDL_WALK_SECTION
  MdlSpan sections[MDL_SKEL_SECTIONS] = {};  // indexed by MdlGeoSection or MdlSkelSection
  TArray<MdlRecordSpan> records;     // in file order
  uint64_t lightningSources = 0;     // p: the lightnings' source counts added up
  uint64_t lightningTargets = 0;     // q: their target counts added up
};

// Walks chunk 4000: the version, the 84-byte header, then the sections by the
// header's flags and counts, each record checked against the end before it is
// read, every geoset's stored format checked by MdlFvfIsValid, and the chunk's
// end reached exactly. True when the whole chunk fits.
bool MdlWalkGeometry(const void* data, size_t bytes, MdlChunkLayout* layout);
// Walks chunk 4001 the same way (88-byte header).
bool MdlWalkSkeleton(const void* data, size_t bytes, MdlChunkLayout* layout);

// The loader's result code for a failed walk (6 version, 3 header, 4 trailing
// bytes, else the code of the section that did not fit); 0 for success.
unsigned MdlGeometryLoadCode(const MdlChunkLayout& layout);
unsigned MdlSkeletonLoadCode(const MdlChunkLayout& layout);

// The data bytes of an expanded geoset from its head (36 bytes): its index
// lists by the sharing rule, vertices, group counts, transform ids and seams.
// False when the stored format fails MdlFvfIsValid.
bool MdlGeosetDataBytes(const uint8_t* head, uint64_t* bytes);
// The data bytes of an expanded cloth record from its head (46 bytes). False
// when, without flag 0x2, the level-2 vertex count is above the vertex count.
bool MdlClothDataBytes(const uint8_t* head, uint64_t* bytes);
