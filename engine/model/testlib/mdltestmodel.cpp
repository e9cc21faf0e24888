// The drawable test model of mdltestlib.h: a lit, skinned cylinder written as
// an expanded model file with its texture beside it. Kept in its own object
// file so the fuzz targets that link the test library do not pull in the
// image encoder and the texture cache.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfile.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/testlib/mdltestlib.h"

namespace {

constexpr uint32_t kSides = 16;
constexpr uint32_t kRings = 5;               // z = 0, -h/4, -h/2, -3h/4, -h
constexpr uint32_t kRingVertices = kSides + 1;  // the seam doubled for u
constexpr uint32_t kCapVertices = kSides + 1;   // centre and rim
constexpr uint32_t kVertexCount = kRings * kRingVertices + 2 * kCapVertices;
constexpr double kPi = 3.14159265358979323846;

// Vertex numbers: group 0 holds rings 0 and 1 and the bottom cap, group 1
// rings 2 to 4 and the top cap, each group's vertices together.
uint32_t RingBase(uint32_t ring) {
  return ring < 2 ? ring * kRingVertices : 2 * kRingVertices + kCapVertices + (ring - 2) * kRingVertices;
}
constexpr uint32_t kBottomCap = 2 * kRingVertices;                     // centre, then the rim
constexpr uint32_t kTopCap = 5 * kRingVertices + kCapVertices;         // centre, then the rim
constexpr uint32_t kGroup0Vertices = 2 * kRingVertices + kCapVertices;  // 51

void WriteFileOrFail(const std::string& path, const MdlBytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERTMSG(f, "test model file could not be created");
  const size_t written = fwrite(bytes.data(), 1, bytes.size(), f);
  const int closed = fclose(f);
  ASSERTMSG(written == bytes.size() && closed == 0, "test model file could not be written");
}

// Stored layer flags: bit 1 modulate by the argument, bit 3 the argument is
// the vertex colour, bit 4 a layer without a texture (the argument alone).
constexpr uint16_t kLayerModulateVertex = 0x2 | 0x8;
constexpr uint16_t kLayerNoTexture = 0x10;

}  // namespace

MdlTestCylinderMesh MdlTestCylinder(float h, float r) {
  MdlTestCylinderMesh mesh;
  mesh.positions.resize(3 * kVertexCount);
  mesh.normals.resize(3 * kVertexCount);
  mesh.uv.resize(2 * kVertexCount);
  mesh.groupVertices[0] = kGroup0Vertices;
  mesh.groupVertices[1] = kVertexCount - kGroup0Vertices;
  auto set = [&](uint32_t v, float x, float y, float z, float nx, float ny, float nz, float u,
                 float t) {
    float* p = &mesh.positions[3 * v];
    float* n = &mesh.normals[3 * v];
    p[0] = x, p[1] = y, p[2] = z;
    n[0] = nx, n[1] = ny, n[2] = nz;
    mesh.uv[2 * v] = u, mesh.uv[2 * v + 1] = t;
  };
  for (uint32_t k = 0; k < kRings; ++k)
    for (uint32_t j = 0; j < kRingVertices; ++j) {
      const double a = 2 * kPi * j / kSides;
      const float c = float(std::cos(a)), s = float(std::sin(a));
      set(RingBase(k) + j, r * c, r * s, -h * float(k) / (kRings - 1), c, s, 0, float(j) / kSides,
          float(k) / (kRings - 1));
    }
  for (int cap = 0; cap < 2; ++cap) {
    const uint32_t base = cap ? kTopCap : kBottomCap;
    const float z = cap ? -h : 0, nz = cap ? -1.0f : 1.0f;
    set(base, 0, 0, z, 0, 0, nz, 0.5f, 0.5f);
    for (uint32_t j = 0; j < kSides; ++j) {
      const double a = 2 * kPi * j / kSides;
      const float c = float(std::cos(a)), s = float(std::sin(a));
      set(base + 1 + j, r * c, r * s, z, 0, 0, nz, 0.5f + 0.5f * c, 0.5f + 0.5f * s);
    }
  }
  // Every triangle (p0, p1, p2) has (p1 - p0) x (p2 - p0) pointing outward.
  std::vector<uint16_t>& indices = mesh.indices;
  for (uint32_t k = 0; k + 1 < kRings; ++k)
    for (uint32_t j = 0; j < kSides; ++j) {
      const uint16_t a = uint16_t(RingBase(k) + j), b = uint16_t(a + 1);
      const uint16_t c = uint16_t(RingBase(k + 1) + j), d = uint16_t(c + 1);
      indices.insert(indices.end(), {a, c, b, b, c, d});
    }
  for (uint32_t j = 0; j < kSides; ++j) {
    const uint16_t next = uint16_t((j + 1) % kSides);
    indices.insert(indices.end(), {uint16_t(kBottomCap), uint16_t(kBottomCap + 1 + j),
                                   uint16_t(kBottomCap + 1 + next)});
    indices.insert(indices.end(),
                   {uint16_t(kTopCap), uint16_t(kTopCap + 1 + next), uint16_t(kTopCap + 1 + j)});
  }
  return mesh;
}

MdlTestExpandedGeometry MdlTestLitSkinnedGeometry(const MdlTestLitModelOptions& options) {
  ASSERT(options.bones == 1 || options.bones == 2);
  const bool skinned = options.bones == 2;
  const float h = options.height, r = options.height / 7;

  const MdlTestCylinderMesh mesh = MdlTestCylinder(h, r);
  const std::vector<uint16_t>& indices = mesh.indices;

  MdlTestGeoset geoset;
  geoset.fvf = MDL_FVF_POSITION | MDL_FVF_NORMAL | MDL_FVF_TEXCOORD0 | (skinned ? uint32_t(MDL_FVF_GROUP) : 0u);
  geoset.vertexCount = kVertexCount;
  for (auto& list : geoset.indices) list = indices;
  const uint32_t grFvf = MdlConvertFileFvf(geoset.fvf);
  const unsigned stride = MdlFvfGetVertexSize(geoset.fvf);
  geoset.vertices.assign(size_t(kVertexCount) * stride, 0);
  MdlFillSource source;
  source.positions = mesh.positions.data();
  source.normals = mesh.normals.data();
  source.texSets[0] = mesh.uv.data();
  source.groupCount = skinned ? 2 : 0;
  source.groupVertexCounts = skinned ? mesh.groupVertices : nullptr;
  MdlFillVertices(geoset.vertices.data(), grFvf, stride, kVertexCount, source);
  if (skinned) {
    geoset.groupCounts = {1, 1};  // one transform per group
    geoset.groupTransforms = {0, 1};
  }

  MdlTestExpandedGeometry g;
  g.geosets.push_back(geoset);
  // One layered material of one layer: material flags byte 0 (culled), sort
  // byte 2 (opaque), no texture animation, no pixel program.
  MdlTestMaterials& m = g.materials;
  m.layered = 1;
  m.layers = 1;
  m.layeredBytes = {0, 2, 0, 0, 0, 0, 0, 1};
  const uint16_t layerFlags = kLayerModulateVertex | (options.textured ? 0 : kLayerNoTexture);
  // Layer: u16 flags, i8 coordinate set, u32 key, stored op (0 load), path 0.
  m.layeredBytes.insert(m.layeredBytes.end(),
                        {uint8_t(layerFlags), uint8_t(layerFlags >> 8), 0, 0, 0, 0, 0, 0, 0});
  return g;
}

MdlTestExpandedSkeleton MdlTestLitSkinnedSkeleton(const MdlTestLitModelOptions& options) {
  ASSERT(options.bones == 1 || options.bones == 2);
  const float h = options.height, r = options.height / 7;
  MdlTestExpandedSkeleton s;
  s.bones.resize(options.bones);
  s.finalPops = int32_t(options.bones);  // every bone pushes (stack code 0)
  if (options.bones == 2) {
    MdlTestBone& bend = s.bones[1];
    bend.pivot = {0, 0, -h / 2};
    // 50 degrees about (1, -1, 0) / sqrt 2 at the middle, straight at both ends.
    const double half = 25.0 * kPi / 180.0;
    const float k = float(std::sin(half) / std::sqrt(2.0));
    bend.rotationTimes = {0, 50000, 100000};
    bend.rotations = {{0, 0, 0, 1}, {k, -k, 0, float(std::cos(half))}, {0, 0, 0, 1}};
  }
  MdlTestSequence sequence;
  sequence.id = options.sequenceId;
  sequence.start = 0;
  sequence.end = 100000;
  s.sequences = {sequence};
  std::array<uint8_t, 16> cylinder{};
  const float bounds[3] = {r, h, 0};
  memcpy(cylinder.data() + 4, bounds, sizeof(bounds));
  s.cylinders = {cylinder};
  if (options.impostor) {
    s.flags |= 0x2;
    s.impostorDistance = options.impostorDistance;
  }
  return s;
}

MdlBytes MdlTestLitTextureFile() {
  std::vector<uint32_t> pixels(64);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) pixels[y * 8 + x] = (x / 2) % 2 ? 0xFFF0E0C0u : 0xFFE07020u;
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  const int encoded = ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, {8, 8}, 1, &bytes);
  ASSERTMSG(encoded == 1, "test texture could not be encoded");
  return MdlBytes(bytes.begin(), bytes.begin() + bytes.Count());
}

std::string MdlTestWriteLitSkinnedModel(const std::string& dir, const std::string& name,
                                        const MdlTestLitModelOptions& options) {
  MdlChunkLayout layout;
  const MdlBytes geometry = MdlTestBuildGeometry(MdlTestLitSkinnedGeometry(options), &layout);
  const MdlBytes skeleton = MdlTestBuildSkeleton(MdlTestLitSkinnedSkeleton(options), &layout);
  const std::string texture = name + ".dds";
  const MdlBytes textures =
      MdlTestBuildStringList({std::u16string(texture.begin(), texture.end())});
  std::vector<std::pair<uint32_t, MdlBytes>> chunks = {{MDL_CHUNK_GEOMETRY, geometry},
                                                       {MDL_CHUNK_SKELETON, skeleton}};
  // Untextured, the list stays out: the layer's path is beyond it, which the
  // loader allows for a layer without a texture.
  if (options.textured) chunks.push_back({MDL_CHUNK_TEXTURES, textures});
  const MdlBytes image = MdlTestBuildRiff(MDL_RIFF_TYPE, chunks);
  const std::string path = dir + "/" + name + ".mdl";
  WriteFileOrFail(path, image);
  if (options.textured) WriteFileOrFail(dir + "/" + texture, MdlTestLitTextureFile());
  return path;
}

MdlBytes MdlTestLitCylinderFile(const MdlTestLitCylinderOptions& cylinder) {
  MdlTestLitModelOptions options;
  options.bones = cylinder.bones;
  options.height = cylinder.height;
  MdlTestExpandedGeometry g = MdlTestLitSkinnedGeometry(options);
  for (MdlTestGeoset& set : g.geosets) {
    const size_t stride = set.vertices.size() / set.vertexCount;
    for (uint32_t v = 0; v < set.vertexCount; ++v) {
      float p[3];
      memcpy(p, set.vertices.data() + v * stride, 12);
      p[0] *= cylinder.widen;
      p[1] *= cylinder.widen;
      p[2] -= cylinder.lift;
      memcpy(set.vertices.data() + v * stride, p, 12);
    }
  }
  MdlTestExpandedSkeleton s = MdlTestLitSkinnedSkeleton(options);
  s.cylinders = {s.cylinders[0], s.cylinders[0], s.cylinders[0]};
  if (cylinder.composing) s.flags |= 0x1;
  if (!cylinder.sequences.empty()) s.sequences = cylinder.sequences;
  s.linkId = cylinder.linkId;
  s.actionPoints = cylinder.actionPoints;
  MdlChunkLayout layout;
  const MdlBytes geometry = MdlTestBuildGeometry(g, &layout);
  const MdlBytes skeleton = MdlTestBuildSkeleton(s, &layout);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(cylinder.texture, path);
  const MdlBytes textures = MdlTestBuildStringList({std::u16string(path)});
  return MdlTestBuildRiff(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, geometry},
                                          {MDL_CHUNK_SKELETON, skeleton},
                                          {MDL_CHUNK_TEXTURES, textures}});
}

void MdlTestFinishTextureLoads(HandleRec* model) {
  CModel* object = ModelFromHandle(model);
  ASSERT(object);
  if (!object->m_geom) return;
  for (HandleRec* texture : object->m_geom->m_baseTexs)
    if (texture) GrTextureRefPrepare(GrTextureRefFromHandle(texture));
}
