// Material construction: the material descriptions of a loaded geometry and the
// builders that turn one description into one graphics material. The builders
// map a description's texture layers onto the device's ways of making a
// material (layered, passes, program, material file), chosen by the device's
// capability bits (metric 19), the material mode and the effect key.
//
// The loader fills MdlMaterials from the geometry chunk; the material sets of a
// geometry call the builders. Everything runs on the interactive thread.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

struct HandleRec;
using HGrMaterial = HandleRec*;
using HGrTexture = HandleRec*;
struct MdlEffectTable;

constexpr uint32_t MDLEXP_MAX_MTL_SHADERS = 16;   // a layered material has fewer layers
constexpr uint32_t MDLEXP_PIXELSHADER_AMAT = 8;   // never in a loaded description
constexpr uint32_t MODEL_NUM_TEX_BLITIDS = 6;
constexpr uint32_t MODEL_TEX_BLITID_SKIN = 0;

// Device capability bits of metric 19 that the builders read.
enum : uint32_t {
  MDL_CAPS_PROGRAMS = 0x8000,  // pixel-program materials allowed
  MDL_CAPS_GLOW = 0x200,       // two-layer program materials use the glow program
};

// Words of a layer (and of a binary texture reference).
enum : uint32_t {
  MDL_BLIT_ID_MASK = 0x1F,     // blit id; above 5: no blit slot
  MDL_BLIT_SOURCE = 0x20,      // the slot has a source texture (next path)
  MDL_BLIT_NONE = 6,
  MDL_PATH_INDEX_MASK = 0x7F,  // texture path index
  MDL_PATH_CUBE = 0x80,        // a cube texture
};

// One layered material (the geometry's m_layeredMtls).
struct MdlLayeredMtl {
  uint32_t flags;          // material flags (0x80 GR_MATERIAL_DISABLE_CULLING)
  uint32_t flags2;         // 0x8: texture flag 0x20 on its base and default blit textures
  uint32_t shaderCount;    // layer count, below MDLEXP_MAX_MTL_SHADERS
  uint32_t sortOrder;      // below 17; 11 has a meaning of its own
  uint32_t texAnimKey;     // texture-animation (colour track) key
  uint32_t texAnimIndex;   // its resolved index (the build sets it)
  uint32_t pixelShaderId;  // 0 none, 1 or 2 a pixel-program material
};

// One binary material (the geometry's m_binaryMtls).
struct MdlBinaryMtl {
  uint32_t flags;        // material flags
  uint32_t flags2;       // second flag word (0x1 always set)
  uint32_t nameIndex;    // its material file name in the geometry's material names
  uint32_t texAnimKey;   // colour track key
  uint32_t texAnimIndex;
  uint32_t texRefCount;  // K texture references, following the previous materials'
  uint32_t constFirst;   // first and one-past-last of its constants
  uint32_t constEnd;
  uint32_t valueCount;   // V texture transform references, following the previous ones'
};

// A binary material's texture reference (12 bytes in the Part's model).
struct MdlBinaryTexRef {
  uint32_t flags;  // layer flags (not read by the builders)
  uint32_t path;   // path word
  uint32_t blit;   // blit word
};

// A binary material's texture transform reference.
struct MdlBinaryValue {
  uint32_t flags;  // bit 0: the projection transform
  uint32_t value;  // handed to the material file loader (the build sets it)
  uint32_t key;    // texture-transform key; 0 needs a reserved slot
};

// A binary material's constant: the two stored words and the id of its name.
struct MdlBinaryConst {
  uint32_t word0;
  uint32_t word1;
  uint32_t constId;  // GrMatConstGetId of the stored name
  // The 1-based row of word1's key among the skeleton's tracks of the kind
  // word0 selects (0: none); the build binds it.
  uint32_t track = 0;
};

// All material descriptions of one geometry. The layers of all layered
// materials lie one after another in the seven parallel layer arrays, a
// material's layers starting where the previous material's end; binary texture
// references and values likewise.
struct MdlMaterials {
  TArray<MdlLayeredMtl> layered;
  // Layer arrays (one entry per layer of all layered materials).
  TArray<uint32_t> layerBlit;       // blit word
  TArray<uint32_t> layerFlags;      // engine layer flags
  TArray<int32_t> layerTexArray;    // coordinate source: 0.. a set, -1..-3 generated
  TArray<uint32_t> layerKey;        // texture-transform key (not read here)
  TArray<int32_t> layerValue;       // layer value (texture transform; the build sets it)
  TArray<uint32_t> layerOp;         // engine texture op
  TArray<uint32_t> layerPath;       // path word

  TArray<MdlBinaryMtl> binary;
  TArray<MdlBinaryTexRef> texRefs;
  TArray<MdlBinaryValue> values;
  TArray<MdlBinaryConst> consts;

  void Clear();  // frees every array
};

// Where a geometry's and a model's textures come from: the texture choice rule
// and the material file loader read this. Arrays are borrowed.
struct MdlTexSource {
  const wchar* fileName = nullptr;             // the model file (textures live in its folder)
  uint32_t pathCount = 0;                      // texture names (chunk 4005)
  const HGrTexture* baseTexs = nullptr;        // pathCount base textures (loaded on demand)
  const HGrTexture* mipTexs = nullptr;         // pathCount mip-view textures (type -1 sets)
  uint32_t mtlNameCount = 0;                   // material file names (chunk 4013)
  const wchar* const* mtlNames = nullptr;
  const HGrTexture* blitTexs = nullptr;        // the model's six blit textures (may be null)
};

// The material mode (0 or 1, 0 at start), read by the builders and the material
// file loader. Models with material sets purge their free sets on a change.
uint32_t ModelGetMaterialMode();
void ModelSetMaterialMode(uint32_t mode);

// Texture choice for one layer: p = path & 0x7F, b = blit & 0x1F. The missing
// texture when p is not below the path count; else the model's blit texture b
// when b < 6 and it exists; else base texture p, which must be loaded
// ("baseTexs[texPathIndex]"). Borrowed, not a new handle.
HGrTexture MdlTexChoose(const MdlTexSource& source, uint32_t path, uint32_t blit);

// Sort rule: 15 when the sort order is 11 or the first op is 1, 2, 7 or 8; else 11.
uint32_t MdlMtlSortRule(uint32_t sortOrder, uint32_t firstOp);

// Mode filter: in material mode 1 with layer flags given, layers with both 0x2
// and 0x20 get 0x2 cleared and 0x4 set and the material gets 0x2000; then
// GrMaterialCreate. The layer flags are not changed in place.
HGrMaterial MdlMtlCreateFiltered(uint32_t layerCount, const HGrTexture* textures,
                                 const uint32_t* ops, const uint32_t* layerFlags,
                                 const int32_t* texArray, const int32_t* values, uint32_t flags,
                                 uint32_t sortOrder);

// One material's layers as the pixel-program path, the multi-pass fallback and
// the two-stage and all-op-3 builders take them.
struct MdlMtlLayerSet {
  uint32_t count;
  const HGrTexture* textures;
  const uint32_t* ops;
  const uint32_t* flags;
  const int32_t* texArray;
  const int32_t* values;
};

// Pixel-program path (pixelShaderId 1 or 2): the glow program, a built-in
// material file or the multi-pass fallback; none when nothing fits.
HGrMaterial MdlMtlBuildProgram(const MdlMtlLayerSet& layers, uint32_t flags, uint32_t sortOrder,
                               uint32_t effectFlag, uint32_t translucent);
HGrMaterial MdlMtlBuildMultiPass(const MdlMtlLayerSet& layers, uint32_t flags, uint32_t sortOrder,
                                 uint32_t effectFlag, uint32_t translucent);
HGrMaterial MdlMtlBuildTwoStage(const MdlMtlLayerSet& layers, uint32_t flags, uint32_t sortOrder);
HGrMaterial MdlMtlBuildAllOp3(const MdlMtlLayerSet& layers, uint32_t flags, uint32_t sortOrder);

// The builders of one description. mtlIndex counts the layered materials
// (layered builders) or the binary ones (binary builders); the first layer,
// reference and value follow from the earlier materials' counts. setFlags is
// the material set's flags word (effect records add 0x1000 and 0x800).
// Every builder returns a new handle; a material that cannot be made is a new
// handle of the fallback material, logged.
class CMdlMtlBuilder {
 public:
  CMdlMtlBuilder(const MdlMaterials& materials, const MdlTexSource& source);

  HGrMaterial Layered(uint32_t mtlIndex, uint32_t effectKey, int32_t projection,
                      uint32_t setMtlFlags, const MdlEffectTable* table, uint32_t* setFlags);
  HGrMaterial Translucent(uint32_t mtlIndex, int32_t projection, uint32_t setMtlFlags,
                          const MdlEffectTable* table, uint32_t* setFlags);
  HGrMaterial Effect2(uint32_t mtlIndex, uint32_t setMtlFlags);
  // entry receives the effect entry used (null when the material's own file was
  // used or when the fallback was returned).
  HGrMaterial Binary(uint32_t mtlIndex, uint32_t setMtlFlags, uint32_t effectKey,
                     const MdlEffectTable* table, const uint8_t** entry);
  HGrMaterial MipLayered(uint32_t mtlIndex);
  HGrMaterial MipBinary(uint32_t mtlIndex);

  // First layer of a layered material, first reference and value of a binary one.
  uint32_t FirstLayer(uint32_t mtlIndex) const;
  uint32_t FirstTexRef(uint32_t mtlIndex) const;
  uint32_t FirstValue(uint32_t mtlIndex) const;

 private:
  const MdlMaterials& m_materials;
  const MdlTexSource& m_source;
};

// Material file loader: a relative name with a folder path (not a file-id path)
// is joined to that path's folder; then GrMaterialCreateFromFile with material
// flag 0x4000 added in mode 0. Null when the device yields no material.
HGrMaterial MdlMtlLoadFile(const wchar* folderPath, const wchar* name, uint32_t textureCount,
                           const HGrTexture* textures, uint32_t valueCount,
                           const uint32_t* values, uint32_t flags);

// The built-in material files (AMAT version 4): two-layer files in a mode-0
// and a mode-1 variant (opaque: sort order 2 and not translucent; blended) and
// the three-layer file of mode 1; the one-layer impostor picture material
// (the cell's sheet blended by the picture's alpha, translucent).
enum MdlBuiltinMtl : unsigned {
  MDL_BUILTIN_OPAQUE2,
  MDL_BUILTIN_BLEND2,
  MDL_BUILTIN_THREE,
  MDL_BUILTIN_IMPOSTOR,
};
const uint8_t* MdlBuiltinMaterial(MdlBuiltinMtl which, uint32_t mode, uint32_t* bytes);
