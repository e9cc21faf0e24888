// Materials: how a surface is coloured from its textures. A material is four
// shared pieces, interned so that equal inputs give one object and one driver
// id: the collage (the ordered textures, driver type 0), the shader (stages and
// passes in one of four variants, driver type 7), the material proper (collage,
// shader, material flags, sort order; no driver id) and, for binary shaders, the
// material file. Material programs (precompiled pixel and vertex programs, driver
// types 8 and 9) are shared by kind and bytes. The driver reads everything back
// through the callback slots below by driver id.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

struct HandleRec;
using HGrMaterial = HandleRec*;
using HGrMaterialProgram = HandleRec*;
using HGrTexture = HandleRec*;
class CGrMaterial;
struct GrStageDef;

constexpr uint32_t GR_MATERIAL_TAG = MakeTag("grmt");
constexpr uint32_t GR_MATERIAL_PROGRAM_TAG = MakeTag("grmp");

// Sort orders: GR_SORT_DEFAULT chooses; 1-3 and 12-14 are opaque orders, 11 the
// default translucent one.
enum : uint32_t {
  GR_SORT_DEFAULT = 0,
  GR_SORT_OPAQUE = 2,
  GR_SORT_TRANSLUCENT = 11,
  GR_SORTS = 17,
};

// Material flags (the flags argument of every creation function).
enum : uint32_t {
  GR_MATERIAL_WAIT_TEXTURES = 0x2,
  GR_MATERIAL_DISABLE_CULLING = 0x80,
  GR_MATERIAL_BINARY_INVALID_FLAGS = 0x718418,
};

// Shader flags computed by the engine.
enum : uint32_t {
  GR_SHADER_BUMP_ENV = 0x4000,
  GR_SHADER_CONSTANT_COLOR = 0x20000,
  GR_SHADER_DXTL = 0x40000,
  GR_SHADER_VERTEX_COLOR = 0x80000,
  GR_SHADER_GENERATED_COORDS = 0x100000,
  GR_SHADER_SPLIT_BLEND = 0x400000,
  GR_SHADER_TRANSLUCENT = 0x4000000,
  GR_SHADER_READS_FRAME = 0x8000000,
  GR_SHADER_PROGRAM = 0x10000000,
  GR_SHADER_VERTEX_PROGRAM = 0x20000000,
  GR_SHADER_NEW_PASS = 0x40000000,
  GR_SHADER_IDENTITY_MASK = 0x3381B9FE,
};

// Material flags as shader flags: for layered, passes and program shaders (the
// sort order adds 0x2000 for order 1), and for binary shaders.
uint32_t GrMaterialTranslateFlags(uint32_t materialFlags, uint32_t sortOrder);
uint32_t GrMaterialTranslateBinaryFlags(uint32_t materialFlags);

// Programs and materials. Creation runs on the interactive thread; argument
// errors are fatal assertions.
HGrMaterialProgram GrMaterialProgramCreate(uint32_t isVertex, uint32_t size, const void* data,
                                           uint32_t constantCount,
                                           const char* const* constants);

// A layered material: layer i samples texture i. texFlags, texArray and
// texTransform may be null (zeros).
HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture,
                             const uint32_t* texOp, const uint32_t* texFlags,
                             const int32_t* texArray, const int32_t* texTransform, uint32_t flags,
                             uint32_t sortOrder);
// The same without a handle: the material object with one reference for the
// caller (drop it with GrMaterialRelease).
CGrMaterial* GrMaterialCreateStages(uint32_t layerCount, const HGrTexture* texture,
                                    const uint32_t* texOp, const uint32_t* texFlags,
                                    const int32_t* texArray, const int32_t* texTransform,
                                    uint32_t flags, uint32_t sortOrder);
// A material given as stages: per pass stageCount[pass] texture stages and the
// pass's buffer operation; a null texture leaves its stage without one.
HGrMaterial GrMaterialCreatePasses(uint32_t passCount, const uint32_t* bufferOp,
                                   const uint32_t* stageCount, uint32_t stageTotalCount,
                                   const uint32_t* argFlags, const HGrTexture* texture,
                                   const uint32_t* texColorOp, const uint32_t* texAlphaOp,
                                   const uint32_t* texFlags, const int32_t* texArray,
                                   const int32_t* texTransform, uint32_t flags,
                                   uint32_t sortOrder);
// A program material: per pass a pixel program, a vertex program (null: none),
// textureCount[pass] textures (the list holds those of all passes in order) and
// a frame blend.
HGrMaterial GrMaterialCreateProgram(uint32_t passCount, const HGrMaterialProgram* pixelProgram,
                                    const HGrMaterialProgram* vertexProgram,
                                    const uint32_t* textureCount, const HGrTexture* texture,
                                    const uint32_t* texFlags, const int32_t* texArray,
                                    const int32_t* texTransform, const uint32_t* frameBlend,
                                    uint32_t flags, uint32_t sortOrder);
// Binary materials over "AMAT" data: from bytes (copied; resolved at once) or
// from a file read in the background (resolved on first need). texTransform
// entries are indices into the model's transforms, 0xFFFFFFFF none.
HGrMaterial GrMaterialCreateFromData(uint32_t bytes, const void* data, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const uint32_t* texTransform, uint32_t flags);
HGrMaterial GrMaterialCreateFromFile(const wchar* filename, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const uint32_t* texTransform, uint32_t flags);

// False for an invalid material; true without GR_MATERIAL_WAIT_TEXTURES;
// otherwise true once the material is resolved and all its textures are ready.
bool GrMaterialIsReady(HGrMaterial material);

// The engine's side (device, model renderer): the object behind a handle (a
// handle that does not resolve asserts "materialPtr"), references.
CGrMaterial* GrMaterialFromHandle(HGrMaterial material);
void GrMaterialAddRef(CGrMaterial* material);
void GrMaterialRelease(CGrMaterial* material);

// What the renderer sorts and batches by. A binary material is resolved first.
struct GrMaterialRenderInfo {
  uint32_t shaderId;
  uint32_t shaderFlags;
  uint32_t collageId;
  uint32_t materialFlags;
  uint32_t sortOrder;
};
void GrMaterialGetRenderInfo(CGrMaterial* material, GrMaterialRenderInfo* info);
uint32_t GrMaterialGetTexCoordCount(CGrMaterial* material);
uint32_t GrMaterialGetTextureTransformCount(CGrMaterial* material);
// Resolves a binary material first.
bool GrMaterialIsValid(CGrMaterial* material);
bool GrMaterialIsReady(CGrMaterial* material);
// Marks the collage's textures used on the device for what is queued now, the
// usage index choosing the shader's usage word (all textures for non-binary).
void GrMaterialMarkTexturesUsed(CGrMaterial* material, uint32_t deviceId, uint32_t usage,
                                int32_t depth);

// Material files waiting for their bytes; the device's end of frame polls them
// without blocking.
void GrMaterialFilePoll();
unsigned GrMaterialFilePendingCount();

// Callback slots 0, 23 and 26 to 29 (24 and 25 are in grmatconst.h). Slot 23
// takes a shader id, a stage capacity per pass (in: capacity of the requested
// pass and counts of the earlier ones; out: the pass's count) and room for
// SHADER_MAX_STAGES stage definitions; on failure it writes the 2-stage
// fallback pass (vertex colour, opaque).
void IGrCollageGetIds(uint32_t collageId, uint32_t* count, const uint32_t** ids);
bool IGrMaterialGetPassStages(uint32_t shaderId, uint32_t pass, uint32_t* stageCounts,
                              void* stages, uint32_t* shaderFlags, uint32_t* lastPass);
// kind: the block tag as AmatTag gives it. Returns the block's 8-byte header.
const void* IGrMaterialGetShaderData(uint32_t shaderId, uint32_t kind, uint32_t* shaderFlags,
                                     uint32_t* transformCount, const uint32_t** transforms);
void IGrPixelProgramGetData(uint32_t programId, const void** bytes, uint32_t* size,
                            uint32_t* constantCount, const char* const** constantNames);
void IGrVertexProgramGetData(uint32_t programId, const void** bytes, uint32_t* size,
                             uint32_t* constantCount, const char* const** constantNames);
bool IGrMaterialIsBinary(uint32_t shaderId);

// The fallback pass of slot 23.
void GrMaterialWriteFallbackPass(GrStageDef* stages);
