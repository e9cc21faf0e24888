// The material effects table: what an effect key (up to four material effect
// ids, Part of a model's state) does to a model's materials, read from one
// "AMET" file. Per key it gives texture layers appended to every layered
// material, a replacement material file per binary material and constants
// bound per submodel. Table A comes from a content file id, table B from a
// path; geometries with flag 0x40 use table B.
//
// The file comes from the download: every offset and count is checked when it
// is read, and a file that breaks a limit is refused whole (the table stays
// empty). Readers below then trust what the table holds. Everything runs on the
// interactive thread.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

struct HandleRec;
using HGrTexture = HandleRec*;

constexpr uint32_t MDL_EFFECT_FILE_ID = 206255;  // table A's content file
constexpr uint32_t MDL_EFFECT_HEADER_BYTES = 76;
constexpr uint32_t MDL_EFFECT_ENTRY_BYTES = 32;
constexpr unsigned MDL_ART_ROOT_CHARS = 260;

enum : uint32_t {
  MDL_EFFECT_FILE_IDS = 0x1,     // header flag: names are archive file ids
  MDL_EFFECT_TAKES_COLOR = 0x1,  // record flag: the material set gets 0x1000
  MDL_EFFECT_PROJECTION = 0x2,   // record flag: 0x800, layers take the projection value
};

// Constant kinds of a binary entry.
enum : uint32_t {
  MDL_EFFECT_CONST_VALUE = 3,     // a table value bound per submodel
  MDL_EFFECT_CONST_ANIMATED = 4,  // a constant of the replaced material, animated
};

struct MdlEffectTable {
  TArray<uint8_t> bytes;        // the whole file
  bool valid = false;           // a header was read and checked
  TArray<HGrTexture> textures;  // texCount
  TArray<HGrTexture> colors;    // colorCount colour textures
};

// Tables A (0) and B (1).
MdlEffectTable* MdlEffectGetTable(unsigned which);
// The art root (the environment's "ArtRoot", else "C:\art\"), read by
// ModelEffectsInitialize.
const wchar* MdlEffectGetArtRoot();

// Clears both tables; reads table A from the file id when not 0, table B from
// the path when given.
void ModelEffectsSetup(uint32_t fileId, const wchar* path);
// Reads and checks one file into the table, converts its layers, sets the art
// root and makes the textures. False (logged, table empty) when the file is
// missing or malformed.
bool ModelEffectsInitialize(MdlEffectTable* table, const wchar* fileName);
void ModelEffectsClear(MdlEffectTable* table);
// Converts every layer of every layered record of a checked table in place.
void ModelConvertEffectStages(MdlEffectTable* table);

// Conversion of stored layer ops and layer flags to the engine's; the loader
// converts a model file's own layers with the same two tables.
uint32_t MdlEffectConvertOp(uint32_t storedOp);
uint32_t MdlEffectConvertLayerFlags(uint32_t storedFlags);

// The key's index among the table's keys, or -1 (also for an empty table).
int32_t MdlEffectFindKey(const MdlEffectTable* table, uint32_t key);

// Appends the key's layers to a layered material's arrays (at most 16 layers
// in all; *count grows). False when the table is empty, the key is not found or
// a layer is of no known kind. On success *record is the key's layered record
// and setFlags gains 0x1000 / 0x800 by its flags.
bool MdlEffectApplyLayers(const MdlEffectTable* table, uint32_t key, HGrTexture* textures,
                          uint32_t* ops, uint32_t* layerFlags, int32_t* texArray, int32_t* values,
                          uint32_t* count, int32_t projection, uint32_t* setFlags,
                          const uint8_t** record);
uint32_t MdlEffectRecordFlags(const uint8_t* record);

// The binary entry of the key for a binary material name (a file-id path in a
// file-id table, else a name relative to the model's folder), or null, with
// the log lines of a miss. modelPath is the model's file.
const uint8_t* MdlEffectFindEntry(const MdlEffectTable* table, uint32_t key, const wchar* modelPath,
                                  const wchar* name);

// Readers of a binary entry of a table.
struct MdlEffectEntryInfo {
  uint32_t replacementId;          // file-id tables
  const uint8_t* replacementName;  // path tables: UTF-16LE, terminated, unaligned
  uint32_t texCount;
  uint32_t constCount;
};
void MdlEffectGetEntry(const uint8_t* entry, MdlEffectEntryInfo* info);
// Texture i: kind 1 the table's texture, 2 the replaced material's reference.
void MdlEffectGetEntryTexture(const uint8_t* entry, uint32_t i, uint32_t* kind, uint32_t* index);
// Constant i: its name (narrow, in the table), kind and value index.
void MdlEffectGetEntryConst(const MdlEffectTable* table, const uint8_t* entry, uint32_t i,
                            const char** name, uint32_t* kind, uint32_t* value);
// A 16-byte value of the table.
void MdlEffectGetValue(const MdlEffectTable* table, uint32_t index, uint32_t value[4]);
