// Test helpers for frame content: model geometry and material read back, art
// files written into a test folder, and texture pixels read through the
// driver's callback.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/frame/frmodel.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"

struct FrVertex {
  float x, y, z, u, v;
  bool operator==(const FrVertex&) const = default;
};
void PrintTo(const FrVertex& v, std::ostream* os);

std::vector<FrVertex> FrModelVertices(HGrModel model);
std::vector<uint16_t> FrModelIndices(HGrModel model);
GrMaterialRenderInfo FrModelMaterialInfo(HGrModel model);
// The driver ids of the textures of the model's material, layer order.
std::vector<uint32_t> FrModelTextureIds(HGrModel model);
std::vector<uint32_t> FrMaterialTextureIds(HGrMaterial material);
// Level 0 of a texture by driver id, as ARGB 8888.
std::vector<uint32_t> FrReadTexture(uint32_t textureId, ImgDims dims);
uint32_t FrTextureId(HandleRec* texture);
// Writes a one-level ARGB 8888 DDS file of one colour; returns its wide path.
std::u16string FrWriteArt(const std::string& dir, const std::string& name, ImgDims dims,
                          uint32_t argb);
