// The debug drawers of debug modes 2 to 5: replacement materials over 4 x 4
// textures of one DXT1 block of one colour.
#include "engine/gr/grdebug.h"

#include "base/rtl/assert.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"

namespace {

// The material flags of the two materials of a pair: the second draws without
// culling (the substitution's record for draws with 0x80).
constexpr uint32_t FIRST_FLAGS = 0x100;
// This is FIRST_FLAGS plus 0x80, the bit that DRAW_NO_CULLING tests, so a draw that asked for no
// culling still carries that bit after Substitute has overwritten its flags.
constexpr uint32_t SECOND_FLAGS = 0x180;
constexpr uint32_t DRAW_NO_CULLING = 0x80;
constexpr uint32_t DRAW_SPECIAL_CLASSES = 0xE0000;
constexpr uint32_t SHADER_TRANSLUCENT = 0x4000000;
constexpr uint32_t CLEAR_COLOR = 0x00000080;

// A texture of one 4 x 4 DXT1 block of the colour, with one reference.
HGrTexture MakeSolidTexture(uint32_t argb) {
  const ImgDims dims = {4, 4};
  void** block = ImgMemAlloc(GR_FORMAT_DXT1, dims, 1, nullptr);
  ImgDxtEncodeSolidBlock(static_cast<uint32_t*>(block[0]), argb, true);
  // Ownership of the block passes to the texture here, so this function must not free it.
  CGrTextureRef* ref =
      IGrTextureCreate(block, GR_FORMAT_DXT1, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
  HGrTexture handle = GrTextureRefCreateHandle(ref);
  // The handle keeps the texture alive from here on. Dropping the creation's reference leaves the
  // caller with a single thing to close.
  ref->Release();
  return handle;
}

// The op and flags arrays run in parallel, one entry per layer. A one-layer description sets count
// to 1 and leaves zeros in the second entries.
struct Layers {
  uint32_t count;
  uint32_t op[2];
  uint32_t flags[2];
};

CGrMaterial* MakeMaterial(const Layers& layers, const HGrTexture* textures, uint32_t flags) {
  const int32_t sets[2] = {-1, -1};
  CGrMaterial* material = GrMaterialCreateStages(layers.count, textures, layers.op, layers.flags,
                                                 sets, nullptr, flags, 0);
  ASSERT(material);
  return material;
}

}  // namespace

CGrDebugDrawer::CGrDebugDrawer(uint32_t recordCount, bool clearOverride)
    : m_clearOverride(clearOverride ? 1 : 0), m_recordCount(recordCount) {}

CGrDebugDrawer::~CGrDebugDrawer() {
  // Just the first m_recordCount entries are visited; the rest keep their null material. Create
  // must therefore fill every record it asks for, or the assertion fires.
  for (uint32_t i = 0; i < m_recordCount; ++i) {
    ASSERTMSG(m_record[i].material, "m_material");
    GrMaterialRelease(m_record[i].material);
  }
}

// Takes over the caller's reference to the material: none is added here, and the destructor
// releases it. The render description is copied once, so Substitute need not ask the material for
// each draw.
void CGrDebugDrawer::SetRecord(uint32_t index, CGrMaterial* material) {
  GrMaterialRenderInfo info;
  GrMaterialGetRenderInfo(material, &info);
  // The order follows the fields of Record, with the collage ahead of the shader, unlike the
  // parameters of Substitute.
  m_record[index] = {material, info.collageId, info.shaderId, info.shaderFlags,
                     info.materialFlags};
}

CGrDebugDrawer* CGrDebugDrawer::Create(uint32_t mode) {
  CGrDebugDrawer* drawer = nullptr;
  switch (mode) {
    case 2:
    case 3: {
      drawer = new CGrDebugDrawer(2, true);
      HGrTexture texture = MakeSolidTexture(0xFF202020);
      const HGrTexture textures[2] = {texture, texture};
      // Mode 3 lays the same texture down twice, the second time with layer flag 0x400000; mode 2
      // uses it once.
      const Layers layers = mode == 2 ? Layers{1, {3, 0}, {0, 0}} : Layers{2, {3, 3}, {0, 0x400000}};
      drawer->SetRecord(0, MakeMaterial(layers, textures, FIRST_FLAGS));
      drawer->SetRecord(1, MakeMaterial(layers, textures, SECOND_FLAGS));
      // The materials hold the texture by now, so the local handle can go.
      HandleClose(texture);
      break;
    }
    case 4: {
      // The second layer loads (operation 0), so the layered creation drops the
      // first: these materials sample only the second texture.
      drawer = new CGrDebugDrawer(2, false);
      const HGrTexture textures[2] = {MakeSolidTexture(0xFFE0E0FF), MakeSolidTexture(0xFF303040)};
      const Layers layers = {2, {0, 0}, {0x22, 0x400000}};
      drawer->SetRecord(0, MakeMaterial(layers, textures, FIRST_FLAGS));
      drawer->SetRecord(1, MakeMaterial(layers, textures, SECOND_FLAGS));
      for (HGrTexture texture : textures) HandleClose(texture);
      break;
    }
    case 5: {
      drawer = new CGrDebugDrawer(6, false);
      // The colours follow the pairs of ChooseRecord: 0 and 1 for plain draws, 2 and 3 for
      // translucent ones, 4 and 5 for the special classes. Only the plain pair has two different
      // colours.
      static constexpr uint32_t colors[6] = {0xFFE0E0E0, 0xFF00A0FF, 0xFFFF0000,
                                             0xFFFF0000, 0xFFE000E0, 0xFFE000E0};
      const Layers layers = {1, {0, 0}, {0x22, 0}};
      for (uint32_t i = 0; i < 6; ++i) {
        HGrTexture texture = MakeSolidTexture(colors[i]);
        // Odd records get the no-culling flags, matching the 1 that ChooseRecord adds for such
        // draws.
        drawer->SetRecord(i, MakeMaterial(layers, &texture, (i & 1) ? SECOND_FLAGS : FIRST_FLAGS));
        HandleClose(texture);
      }
      break;
    }
    default:
      return nullptr;
  }
  drawer->AddRef();
  return drawer;
}

uint32_t CGrDebugDrawer::ChooseRecord(uint32_t shaderFlags, uint32_t drawFlags) const {
  uint32_t index = (drawFlags & DRAW_NO_CULLING) ? 1 : 0;
  // Drawers with two records must skip the class offsets, which would lead to entries without a
  // material. With six, draw flags 0x20080 give 1 + 4 = 5, and a special class wins over a
  // translucent shader.
  if (m_recordCount == 6) {
    if (drawFlags & DRAW_SPECIAL_CLASSES)
      index += 4;
    else if (shaderFlags & SHADER_TRANSLUCENT)
      index += 2;
  }
  return index;
}

void CGrDebugDrawer::Substitute(uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                                uint32_t* drawFlags) const {
  // The record is chosen from the caller's flags before the assignments below overwrite them.
  const Record& record = m_record[ChooseRecord(*shaderFlags, *drawFlags)];
  ASSERTMSG(record.material, "m_material");
  *shaderId = record.shaderId;
  *shaderFlags = record.shaderFlags;
  *collageId = record.collageId;
  *drawFlags = record.drawFlags;
}

void CGrDebugDrawer::AdjustClear(uint32_t* flags, uint32_t* color) const {
  // With the override on, bit 1 is added to the caller's flags and the others stay, so 2 becomes
  // 3; the caller's colour is replaced.
  if (!m_clearOverride) return;
  *flags |= 1;
  *color = CLEAR_COLOR;
}
