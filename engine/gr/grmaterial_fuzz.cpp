// Fuzzes binary materials: arbitrary "AMAT" bytes with three textures and two
// transform indices. The material is resolved, its passes are asked for as the
// driver asks (capacity 7 for the requested pass, the delivered counts for the
// earlier ones) until the last pass or the eighth, and the driver's "DX9S"
// block is looked up. Every pass must be proper stages or the fallback pass.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/rtl/handle.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"

#define Check(ok)                                                                      \
  do {                                                                                 \
    if (!(ok)) {                                                                       \
      fprintf(stderr, "grmaterial_fuzz: check failed, line %d: %s\n", __LINE__, #ok); \
      abort();                                                                         \
    }                                                                                  \
  } while (0)

namespace {

const HGrTexture* Textures() {
  static HGrTexture textures[3] = {
      GrTextureCreateBlank(GR_FORMAT_ARGB8888, {4, 4}, 0, 0),
      GrTextureCreateBlank(GR_FORMAT_ARGB8888, {8, 8}, 0, 0),
      GrTextureCreateBlank(GR_FORMAT_RGB565, {4, 4}, 0, 0),
  };
  return textures;
}

void CheckPass(const GrStageDef* stages, uint32_t count, bool ok) {
  if (!ok) {
    GrStageDef fallback[2];
    GrMaterialWriteFallbackPass(fallback);
    Check(count == 2);
    Check(!memcmp(stages, fallback, sizeof(fallback)));
    return;
  }
  Check(count >= 1 && count <= SHADER_MAX_STAGES);
  for (uint32_t i = 0; i + 1 < count; ++i) {
    Check(stages[i].alphaOp < GR_TEXOPS);
    Check(stages[i].colorOp < GR_TEXOPS);
    Check(stages[i].texLayer >= -1 && stages[i].texLayer < 3);
    Check(stages[i].texArray == GR_STAGE_NONE ||
          (stages[i].texArray >= -3 && stages[i].texArray < int32_t(AMAT_MAX_RANGE)));
  }
  Check(stages[count - 1].alphaOp == GR_TEXOPS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size || size > 0xFFFFFF) return 0;
  const uint32_t transforms[2] = {4, 9};
  HGrMaterial material =
      GrMaterialCreateFromData(uint32_t(size), data, 3, Textures(), 2, transforms, 0);
  CGrMaterial* object = GrMaterialFromHandle(material);
  const bool valid = GrMaterialIsValid(object);
  GrMaterialRenderInfo info{};
  GrMaterialGetRenderInfo(object, &info);
  Check(info.sortOrder != GR_SORT_DEFAULT && info.sortOrder < GR_SORTS);
  Check(GrMaterialGetTexCoordCount(object) <= AMAT_MAX_RANGE);
  if (valid) {
    uint32_t counts[SHADER_MAX_PASSES] = {};
    for (uint32_t pass = 0; pass < SHADER_MAX_PASSES; ++pass) {
      counts[pass] = SHADER_MAX_STAGES;
      GrStageDef stages[SHADER_MAX_STAGES];
      uint32_t flags = 0, last = 0;
      const bool ok =
          IGrMaterialGetPassStages(info.shaderId, pass, counts, stages, &flags, &last);
      CheckPass(stages, counts[pass], ok);
      if (!ok || last) break;
    }
  }
  uint32_t flags = 0, transformCount = 0;
  const uint32_t* list = nullptr;
  const auto* block = static_cast<const uint8_t*>(IGrMaterialGetShaderData(
      info.shaderId, AmatTag("DX9S"), &flags, &transformCount, &list));
  Check(transformCount == 2 && list[1] == 9);
  if (block) Check(!memcmp(block, "DX9S", 4));
  HandleClose(material);
  return 0;
}
