/*
 * Turns frame models back into plain vectors that tests can compare, and makes the art files those
 * tests load. Geometry comes from the model's single submodel; texture ids are reached from its
 * material through the render info and the collage. Those ids can then be used to fetch pixels
 * from the driver.
 */
#include "engine/frame/frmodel_testutil.h"

#include <ostream>

#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfile.h"
#include "testing/testdir.h"

void PrintTo(const FrVertex& v, std::ostream* os) {
  *os << "{" << v.x << ", " << v.y << ", " << v.z << ", " << v.u << ", " << v.v << "}";
}

namespace {
const GrGeosetData* Data(HGrModel model) {
  CGrModel* m = GrModelFromHandle(model);
  EXPECT_EQ(m->m_submodel.Count(), 1u);
  return m->m_submodel[0].geoset->m_data;
}
}  // namespace

std::vector<FrVertex> FrModelVertices(HGrModel model) {
  const GrGeosetData* d = Data(model);
  EXPECT_EQ(d->vertexFvf, FRAME_MODEL_FVF);
  // The raw vertex memory is read as FrVertex, so the stride must be exactly five floats, 20
  // bytes.
  EXPECT_EQ(d->stride, sizeof(FrVertex));
  const auto* v = reinterpret_cast<const FrVertex*>(d->vertices);
  return std::vector<FrVertex>(v, v + d->vertexCount);
}

std::vector<uint16_t> FrModelIndices(HGrModel model) {
  const GrGeosetData* d = Data(model);
  return std::vector<uint16_t>(d->indices, d->indices + d->indexCount);
}

GrMaterialRenderInfo FrModelMaterialInfo(HGrModel model) {
  GrMaterialRenderInfo info{};
  GrMaterialGetRenderInfo(GrModelFromHandle(model)->m_submodel[0].material, &info);
  return info;
}

namespace {
std::vector<uint32_t> CollageIds(CGrMaterial* material) {
  GrMaterialRenderInfo info{};
  GrMaterialGetRenderInfo(material, &info);
  uint32_t count = 0;
  const uint32_t* ids = nullptr;
  IGrCollageGetIds(info.collageId, &count, &ids);
  return std::vector<uint32_t>(ids, ids + count);
}
}  // namespace

std::vector<uint32_t> FrModelTextureIds(HGrModel model) {
  return CollageIds(GrModelFromHandle(model)->m_submodel[0].material);
}

std::vector<uint32_t> FrMaterialTextureIds(HGrMaterial material) {
  return CollageIds(GrMaterialFromHandle(material));
}

std::vector<uint32_t> FrReadTexture(uint32_t textureId, ImgDims dims) {
  // The filler makes texels the driver left unwritten stand out; zero would not do, since it is a
  // valid expected colour.
  std::vector<uint32_t> out(size_t(dims.x) * dims.y, 0xDEADBEEF);
  DdiTextureBlt(textureId, out.data(), GR_FORMAT_ARGB8888, dims.x * 4, 0);
  return out;
}

uint32_t FrTextureId(HandleRec* texture) {
  return GrTextureRefGetId(GrTextureRefFromHandle(texture));
}

std::u16string FrWriteArt(const std::string& dir, const std::string& name, ImgDims dims,
                          uint32_t argb) {
  std::vector<uint32_t> pixels(size_t(dims.x) * dims.y, argb);
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  EXPECT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes), 1);
  const std::string path = dir + "/" + name;
  // The length is passed explicitly because DDS bytes contain zeros that would end a C string
  // early.
  TestWriteFile(path, std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.Count()));
  return TestWidePath(path);
}
