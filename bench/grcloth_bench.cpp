// Cloth stepping.
//
// BM_ClothStep/1024x4: one GrClothStep of a 32 x 32 sheet (top row locked, 2945
// structural and diagonal constraints, 4 iterations, one sphere collider, gravity)
// followed by the driver's fill (positions, normals, one texture set). Against
// BM_ClothStep_Textbook/1024x4: the same integration, constraints, collider and
// fill in plain std::vector code with the exact std::sqrt projection. Items per
// second count particles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/gr/grcloth.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"

namespace {

// Steps one hanging sheet in two ways and writes out its vertices after each step. Sheet supplies
// the same vertices, triangles and constraints to both benchmarks. BM_ClothStep drives the engine
// cloth held by Scene, which is built once and keeps its state between runs, while the textbook
// version starts from the flat sheet on each run. The textbook step integrates first, then repeats
// constraints, collision and the reset of the locked row, and finally rebuilds the normals.
constexpr uint32_t kSide = 32;
constexpr uint32_t kParticles = kSide * kSide;
constexpr uint32_t kIterations = 4;
// The sheet starts in the plane y = 0, 3 units from this centre. With radius 6 the sphere already
// cuts a disc of radius about 5.2 out of it, so the collider has work from the first step.
constexpr Vec3 kSphere = {15.5f, 3, -12};
constexpr float kRadius = 6;
constexpr Vec3 kGravity = {0, 0, -300};

// Reports success without doing anything, so the device can be set up with no real driver behind
// it.
uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

struct Sheet {
  std::vector<float> vertices;  // position, one texture pair
  std::vector<uint16_t> indices;
  std::vector<uint16_t> pairs;
  std::vector<float> lengths;
  Sheet() {
    // Rows are stored one after another, so particle r, c has index r * 32 + c and the top row is
    // indices 0 to 31. The locking code relies on that. Each vertex takes 5 floats, the stride the
    // textbook version reads with.
    for (uint32_t r = 0; r < kSide; ++r)
      for (uint32_t c = 0; c < kSide; ++c)
        vertices.insert(vertices.end(),
                        {float(c), 0, -float(r), float(c) / kSide, float(r) / kSide});
    for (uint32_t r = 0; r < kSide; ++r)
      for (uint32_t c = 0; c < kSide; ++c) {
        const uint16_t i = uint16_t(r * kSide + c);
        // The last column has no right neighbour. Without this test particle 31 would be tied to
        // particle 32, at the far end of the next row.
        if (c + 1 < kSide) {
          pairs.insert(pairs.end(), {i, uint16_t(i + 1)});
          lengths.push_back(1);
        }
        if (r + 1 < kSide) {
          pairs.insert(pairs.end(), {i, uint16_t(i + kSide)});
          lengths.push_back(1);
        }
        // For particle 0 the diagonal constraint joins 0 and 33, while the triangles 0, 32, 1 and
        // 1, 32, 33 share the other diagonal. Both triangles wind the same way, so their normals
        // add up instead of cancelling.
        if (c + 1 < kSide && r + 1 < kSide) {
          pairs.insert(pairs.end(), {i, uint16_t(i + kSide + 1)});
          lengths.push_back(std::sqrt(2.0f));
          const uint16_t b = uint16_t(i + 1), d = uint16_t(i + kSide), e = uint16_t(d + 1);
          indices.insert(indices.end(), {i, d, b, b, d, e});
        }
      }
  }
};

struct Scene {
  Sheet sheet;
  HGrCloth cloth = nullptr;
  HGrModel model = nullptr;
  std::vector<uint8_t> vertexBytes;
  std::vector<uint16_t> indexBytes;

  Scene() {
    DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    GrDeviceValidate(device);
    GrDeviceSetCurrent(device);
    HGrTexture texture = GrTextureCreateBlank(0, {4, 4}, 0, 0);
    const uint32_t op = GR_TEXOP_LOAD, texFlags = 0;
    const int32_t texArray = 0, texTransform = -1;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &texFlags, &texArray, &texTransform, 0, 2);
    std::vector<uint32_t> groups(kSide, 0);
    cloth = GrClothCreate(1, kParticles, sheet.vertices.data(), uint32_t(sheet.indices.size()),
                          sheet.indices.data(), kSide, groups.data(), 1, nullptr, 0, nullptr,
                          GR_CLOTH_NORMALIZE);
    GrClothSetConstraints(cloth, 0, uint32_t(sheet.lengths.size()), sheet.pairs.data(),
                          sheet.lengths.data());
    GrClothAddCollider(cloth, GR_CLOTH_SPHERE, 0, kSphere, {0, 0, 1}, kRadius);
    HandleRec* geometry = cloth;
    model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    GrTransformSetTop(GR_TRANSFORM_WORLD, identity);
    GrModelSetWorldTransform(model, 0);
    CGrCloth* c = GrClothFromHandle(cloth);
    // The buffers are sized once from the cloth's own counts and format, which keeps allocation
    // out of the timed loop.
    vertexBytes.resize(size_t(c->GetVertexCount()) * GrDynasetVertexSize(c->GetVertexFormat()));
    indexBytes.resize(c->GetIndexCount());
  }
};

// Built on first use and kept for the life of the process. The library may call the benchmark
// several times while it settles on an iteration count, and later calls continue with cloth that
// has already moved.
Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void BM_ClothStep(benchmark::State& state) {
  Scene& scene = TheScene();
  CGrCloth* cloth = GrClothFromHandle(scene.cloth);
  uint32_t count = 0;
  for (auto _ : state) {
    GrClothStep(scene.cloth, GR_CLOTH_STEP, kIterations, scene.model, 0, kGravity, 1);
    const GrMatrix* groups =
        IGrModelGetSubmodelTransforms(GrModelFromHandle(scene.model), 0, &count);
    uint32_t transformed = 0;
    cloth->OutputVertices(cloth->GetVertexCount(), scene.vertexBytes.data(),
                          cloth->GetVertexFormat(), cloth->GetIndexCount(), scene.indexBytes.data(),
                          groups, groups[0], &transformed, 0);
    benchmark::DoNotOptimize(scene.vertexBytes.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_ClothStep)->Name("BM_ClothStep/1024x4");

void BM_ClothStep_Textbook(benchmark::State& state) {
  const Sheet sheet;
  struct P {
    float x, y, z;
  };
  std::vector<P> pos(kParticles), prev(kParticles), rest(kSide), normals(kParticles);
  // Equal current and previous positions mean that the sheet starts at rest.
  for (uint32_t i = 0; i < kParticles; ++i)
    pos[i] =
        prev[i] = {sheet.vertices[i * 5], sheet.vertices[i * 5 + 1], sheet.vertices[i * 5 + 2]};
  for (uint32_t i = 0; i < kSide; ++i) rest[i] = pos[i];
  std::vector<float> out(size_t(kParticles) * 8);
  // The square of a 1/30 s step. Gravity of -300 therefore adds -1/3 to z in each step.
  const float dt2 = 1.0f / 900;
  for (auto _ : state) {
    // Verlet integration: velocity is not stored but is the difference between p and q. A resting
    // particle at z = -5 moves to about -5.333. The old p has to go into q before p is
    // overwritten.
    for (uint32_t i = 0; i < kParticles; ++i) {
      P& p = pos[i];
      P& q = prev[i];
      const P next = {2 * p.x - q.x + kGravity.x * dt2, 2 * p.y - q.y + kGravity.y * dt2,
                      2 * p.z - q.z + kGravity.z * dt2};
      q = p;
      p = next;
    }
    for (uint32_t it = 0; it < kIterations; ++it) {
      // Corrections are applied in place, so later pairs see the moves of earlier ones. Each end
      // takes half the error: a pair 1.2 apart with length 1 gives c = 0.0833, and both ends move
      // 0.1 towards each other.
      for (size_t k = 0; k < sheet.lengths.size(); ++k) {
        P& a = pos[sheet.pairs[2 * k]];
        P& b = pos[sheet.pairs[2 * k + 1]];
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Coincident particles have no direction to separate along, and dividing by zero would
        // spread NaN through the sheet.
        if (len == 0) continue;
        const float c = (len - sheet.lengths[k]) / len * 0.5f;
        a = {a.x + dx * c, a.y + dy * c, a.z + dz * c};
        b = {b.x - dx * c, b.y - dy * c, b.z - dz * c};
      }
      // Starts after the locked top row. A particle inside the sphere is pushed out along its
      // radius: at distance 3 the scale is 2, which puts it on the surface. At the exact centre
      // there is no direction, so it is left alone.
      for (uint32_t i = kSide; i < kParticles; ++i) {
        P& p = pos[i];
        const float wx = p.x - kSphere.x, wy = p.y - kSphere.y, wz = p.z - kSphere.z;
        const float d = std::sqrt(wx * wx + wy * wy + wz * wz);
        if (d < kRadius && d > 0) {
          const float s = kRadius / d;
          p = {kSphere.x + wx * s, kSphere.y + wy * s, kSphere.z + wz * s};
        }
      }
      // Integration and constraints move the top row like any other, so it is put back in every
      // iteration. The next iteration then pulls against fixed points.
      for (uint32_t i = 0; i < kSide; ++i) pos[i] = rest[i];
    }
    for (P& n : normals) n = {0, 0, 0};
    for (size_t t = 0; t < sheet.indices.size(); t += 3) {
      const P& a = pos[sheet.indices[t]];
      const P& b = pos[sheet.indices[t + 1]];
      const P& c = pos[sheet.indices[t + 2]];
      const P u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {c.x - a.x, c.y - a.y, c.z - a.z};
      // The cross product is left unnormalised, so larger triangles weigh more in the sum at each
      // vertex.
      const P n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
      for (int k = 0; k < 3; ++k) {
        P& m = normals[sheet.indices[t + size_t(k)]];
        m = {m.x + n.x, m.y + n.y, m.z + n.z};
      }
    }
    for (uint32_t i = 0; i < kParticles; ++i) {
      const P& n = normals[i];
      const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      // A vertex whose normals sum to zero gets a zero normal instead of a division by zero.
      const float s = l > 0 ? 1 / l : 0;
      float* o = &out[size_t(i) * 8];
      o[0] = pos[i].x;
      o[1] = pos[i].y;
      o[2] = pos[i].z;
      o[3] = n.x * s;
      o[4] = n.y * s;
      o[5] = n.z * s;
      o[6] = sheet.vertices[i * 5 + 3];
      o[7] = sheet.vertices[i * 5 + 4];
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_ClothStep_Textbook)->Name("BM_ClothStep_Textbook/1024x4");

}  // namespace
