// Mesh reduction and geoset expansion against meshoptimizer and OpenMesh.
//
// BM_MeshReduce/<mesh> builds the adjacency and reduces to half the triangles
// with MeshReduceToCount (texture term and seam weights on, seam vertices
// free); BM_MeshReduce_meshopt runs meshopt_simplify on the positions to the
// same index count (error limit 1, so the count decides) and
// BM_MeshReduce_OpenMesh OpenMesh's decimater with the quadric module
// (decimate_to_faces). Throughput is in input triangles; the counters are the
// output triangles and the largest distance from an input vertex to the output
// surface, computed the same way for all three outside the timed loop.
//
// BM_ExpandGeoset/capsule expands a downloaded geometry chunk holding one
// skinned geoset (decoding and interleaving, detail factors 0) against
// meshopt_decodeVertexBuffer and meshopt_decodeIndexBuffer of the same
// vertices (position, normal, texture pair, group word) and indices.
//
// BM_Pose/60bones poses a generated 60-bone skeleton (a tree by parent index;
// every bone has 20 translation, rotation and scale keys) with the previous
// sequence at weight 0.3 into a graphics model of 60 world slots: the stack
// codes on world stack 2, the key searches, nlerp and the slot writes.
// BM_Pose_glm/60bones evaluates the same keys with the same key search,
// glm::normalize of the lerp, glm::mat3_cast and parent-index multiplication
// into an array of matrices (no transform stack, no model slots). Items are
// bones.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#define GLM_FORCE_SILENT_WARNINGS
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <random>

#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlpose.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/testlib/mdltestlib.h"
#include "engine/services/meshreduce/meshreduce.h"
#include "engine/services/meshreduce/meshtestgen.h"

namespace {

constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_TEXCOORD_FIRST;

// A capsule: a UV sphere whose halves are pulled apart along z, one group per
// ring band (the skinned groups of a limb).
TestMesh MakeCapsule(unsigned rings, unsigned segments, float half) {
  TestMesh mesh = MakeUvSphere(rings, segments);
  for (TestVertex& v : mesh.vertices) v.z += v.z > 0 ? half : -half;
  return mesh;
}

// Model units: the reducer welds within 0.1, so curved meshes are made at a
// scale where neighbouring vertices lie well apart.
TestMesh Scaled(TestMesh mesh, float scale) {
  for (TestVertex& v : mesh.vertices) {
    v.x *= scale;
    v.y *= scale;
    v.z *= scale;
  }
  return mesh;
}

const TestMesh& Mesh(int which) {
  static const TestMesh grid = MakeGrid(128, 0.3f, 64);
  static const TestMesh sphere = Scaled(MakeUvSphere(64, 128), 50);
  static const TestMesh capsule = Scaled(MakeCapsule(48, 64, 1.5f), 20);
  return which == 0 ? grid : which == 1 ? sphere : capsule;
}
const char* MeshName(int which) { return which == 0 ? "grid" : which == 1 ? "sphere" : "capsule"; }

struct P {
  float x, y, z;
};
P Pos(const TestMesh& m, unsigned v) { return {m.vertices[v].x, m.vertices[v].y, m.vertices[v].z}; }
P Sub(P a, P b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(P a, P b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Squared distance from p to triangle abc (the closest-point regions).
float PointTriangleDistSq(P p, P a, P b, P c) {
  P ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  auto at = [&](P q) { P d = Sub(p, q); return Dot(d, d); };
  if (d1 <= 0 && d2 <= 0) return at(a);
  P bp = Sub(p, b);
  float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return at(b);
  float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    float v = d1 / (d1 - d3);
    return at({a.x + v * ab.x, a.y + v * ab.y, a.z + v * ab.z});
  }
  P cp = Sub(p, c);
  float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return at(c);
  float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    float w = d2 / (d2 - d6);
    return at({a.x + w * ac.x, a.y + w * ac.y, a.z + w * ac.z});
  }
  float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    P bc = Sub(c, b);
    return at({b.x + w * bc.x, b.y + w * bc.y, b.z + w * bc.z});
  }
  float denom = 1 / (va + vb + vc);
  float v = vb * denom, w = vc * denom;
  return at({a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w});
}

// The largest distance from an input vertex to the output triangles (positions
// of the output given as a separate list, so every reducer is measured alike).
float MaxDistance(const TestMesh& mesh, const std::vector<P>& outPositions,
                  const std::vector<unsigned>& outIndices) {
  float worst = 0;
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    P p = Pos(mesh, unsigned(v));
    float best = INFINITY;
    for (size_t i = 0; i + 2 < outIndices.size() && best > 0; i += 3)
      best = std::min(best, PointTriangleDistSq(p, outPositions[outIndices[i]], outPositions[outIndices[i + 1]],
                                                outPositions[outIndices[i + 2]]));
    if (std::isfinite(best)) worst = std::max(worst, best);
  }
  return std::sqrt(worst);
}

std::vector<P> Positions(const TestMesh& mesh) {
  std::vector<P> out;
  for (unsigned v = 0; v < mesh.vertices.size(); ++v) out.push_back(Pos(mesh, v));
  return out;
}

void BM_MeshReduce(benchmark::State& state, int which) {
  const TestMesh& mesh = Mesh(which);
  const unsigned triangles = unsigned(mesh.indices.size() / 3);
  TArray<uint16_t> out;
  for (auto _ : state) {
    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(sizeof(TestVertex), unsigned(mesh.vertices.size()), mesh.vertices.data(),
                             unsigned(mesh.indices.size()), mesh.indices.data(), 0.1f, &adjacency);
    out.Clear();
    MeshReduceToCount(kFvf, unsigned(mesh.vertices.size()), mesh.vertices.data(), unsigned(mesh.indices.size()),
                      mesh.indices.data(), 0, nullptr, adjacency, triangles / 2, 100, 100, &out);
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * triangles);
  std::vector<unsigned> indices(out.begin(), out.end());
  state.counters["out_triangles"] = double(indices.size() / 3);
  state.counters["max_distance"] = MaxDistance(mesh, Positions(mesh), indices);
}

void BM_MeshReduce_meshopt(benchmark::State& state, int which) {
  const TestMesh& mesh = Mesh(which);
  const unsigned triangles = unsigned(mesh.indices.size() / 3);
  std::vector<unsigned> in(mesh.indices.begin(), mesh.indices.end()), out(in.size());
  size_t count = 0;
  for (auto _ : state) {
    count = meshopt_simplify(out.data(), in.data(), in.size(), &mesh.vertices[0].x, mesh.vertices.size(),
                             sizeof(TestVertex), size_t(triangles / 2) * 3, 1.0f, 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * triangles);
  out.resize(count);
  state.counters["out_triangles"] = double(count / 3);
  state.counters["max_distance"] = MaxDistance(mesh, Positions(mesh), out);
}

using OmMesh = OpenMesh::TriMesh_ArrayKernelT<>;

void BM_MeshReduce_OpenMesh(benchmark::State& state, int which) {
  const TestMesh& mesh = Mesh(which);
  const unsigned triangles = unsigned(mesh.indices.size() / 3);
  std::vector<P> outPositions;
  std::vector<unsigned> outIndices;
  for (auto _ : state) {
    state.PauseTiming();
    OmMesh om;
    std::vector<OmMesh::VertexHandle> handles;
    for (const TestVertex& v : mesh.vertices) handles.push_back(om.add_vertex(OmMesh::Point(v.x, v.y, v.z)));
    for (size_t i = 0; i < mesh.indices.size(); i += 3)
      om.add_face(handles[mesh.indices[i]], handles[mesh.indices[i + 1]], handles[mesh.indices[i + 2]]);
    state.ResumeTiming();
    OpenMesh::Decimater::DecimaterT<OmMesh> decimater(om);
    OpenMesh::Decimater::ModQuadricT<OmMesh>::Handle quadric;
    decimater.add(quadric);
    decimater.module(quadric).unset_max_err();
    decimater.initialize();
    decimater.decimate_to_faces(0, triangles / 2);
    om.garbage_collection();
    state.PauseTiming();
    outPositions.clear();
    outIndices.clear();
    for (auto v : om.vertices()) {
      const auto& p = om.point(v);
      outPositions.push_back({p[0], p[1], p[2]});
    }
    for (auto f : om.faces())
      for (auto v : om.fv_range(f)) outIndices.push_back(unsigned(v.idx()));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * triangles);
  state.counters["out_triangles"] = double(outIndices.size() / 3);
  state.counters["max_distance"] = MaxDistance(mesh, outPositions, outIndices);
}

// The capsule as one downloaded geoset: one texture set, a group per 64 vertices.
MdlBytes CapsuleChunk() {
  const TestMesh& mesh = Mesh(2);
  MdlTestDlGeometry g;
  g.reduction2 = 0;
  g.reduction4 = 0;
  MdlTestDlGeoset s;
  s.indices = mesh.indices;
  s.positions.clear();
  s.normals.clear();
  std::vector<std::array<float, 2>> uv;
  for (const TestVertex& v : mesh.vertices) {
    s.positions.push_back({v.x, v.y, v.z});
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    s.normals.push_back({v.x / len, v.y / len, v.z / len});
    uv.push_back({v.u, v.v});
  }
  s.texSets = {uv};
  s.groupVertexCounts.clear();
  s.groupTransformCounts.clear();
  s.groupTransforms.clear();
  for (size_t left = mesh.vertices.size(); left; left -= std::min<size_t>(left, 64)) {
    s.groupVertexCounts.push_back(uint16_t(std::min<size_t>(left, 64)));
    s.groupTransformCounts.push_back(1);
    s.groupTransforms.push_back(uint8_t(s.groupTransforms.size()));
  }
  g.geosets = {s};
  return MdlTestBuildDlGeometry(g);
}

void BM_ExpandGeoset(benchmark::State& state) {
  const MdlBytes chunk = CapsuleChunk();
  TArray<uint8_t> out;
  for (auto _ : state) {
    out.Clear();
    uint32_t flags;
    if (!MdlExpandGeometry(chunk.data(), chunk.size(), &out, &flags)) state.SkipWithError("expansion failed");
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Mesh(2).vertices.size()));
  state.counters["source_bytes"] = double(chunk.size());
}

void BM_ExpandGeoset_meshopt(benchmark::State& state) {
  const TestMesh& mesh = Mesh(2);
  struct V {
    float pos[3], normal[3], uv[2];
    uint32_t group;
  };
  std::vector<V> vertices;
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const TestVertex& t = mesh.vertices[i];
    float len = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    vertices.push_back({{t.x, t.y, t.z}, {t.x / len, t.y / len, t.z / len}, {t.u, t.v}, uint32_t(i / 64)});
  }
  std::vector<unsigned> indices(mesh.indices.begin(), mesh.indices.end());
  std::vector<unsigned char> vbuf(meshopt_encodeVertexBufferBound(vertices.size(), sizeof(V)));
  vbuf.resize(meshopt_encodeVertexBuffer(vbuf.data(), vbuf.size(), vertices.data(), vertices.size(), sizeof(V)));
  std::vector<unsigned char> ibuf(meshopt_encodeIndexBufferBound(indices.size(), vertices.size()));
  ibuf.resize(meshopt_encodeIndexBuffer(ibuf.data(), ibuf.size(), indices.data(), indices.size()));
  std::vector<V> decoded(vertices.size());
  std::vector<unsigned> decodedIndices(indices.size());
  for (auto _ : state) {
    meshopt_decodeVertexBuffer(decoded.data(), decoded.size(), sizeof(V), vbuf.data(), vbuf.size());
    meshopt_decodeIndexBuffer(decodedIndices.data(), decodedIndices.size(), ibuf.data(), ibuf.size());
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vertices.size()));
  state.counters["source_bytes"] = double(vbuf.size() + ibuf.size());
}

const bool kRegistered = [] {
  for (int which = 0; which < 3; ++which) {
    std::string input = std::string("/") + MeshName(which);
    benchmark::RegisterBenchmark(("BM_MeshReduce" + input).c_str(), BM_MeshReduce, which)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MeshReduce_meshopt" + input).c_str(), BM_MeshReduce_meshopt, which)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MeshReduce_OpenMesh" + input).c_str(), BM_MeshReduce_OpenMesh, which)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_ExpandGeoset/capsule", BM_ExpandGeoset)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_ExpandGeoset_meshopt/capsule", BM_ExpandGeoset_meshopt)
      ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace

namespace {

// ------------------------------------------------------------------ pose

constexpr uint32_t kBones = 60;
constexpr uint32_t kKeys = 20;
constexpr int32_t kSpan = 100000;  // each sequence's length in units

uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

uint32_t FloatBits(float f) {
  uint32_t w;
  memcpy(&w, &f, 4);
  return w;
}

// The generated skeleton: parents, pivots and keys, held both as the model
// data and in GLM form for the anchor.
struct PoseScene {
  std::vector<int> parent;
  std::vector<glm::vec3> pivot;
  std::vector<uint32_t> times;  // kKeys key times, shared by every track
  std::vector<std::vector<glm::vec3>> t, s;
  std::vector<std::vector<glm::quat>> r;
  CModel* model = nullptr;

  PoseScene() {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (uint32_t k = 0; k < kKeys; ++k) times.push_back(uint32_t(k * (2 * kSpan) / (kKeys - 1)));
    auto* skel = new CModelSkeleton(u"");
    // A tree in stack order: each bone's parent is the previous bone (3 in 4)
    // or one of its ancestors, so the stack codes can reach it. chain holds
    // the previous bone and its ancestors, root first; chains stay within 12
    // levels (the stack keeps 30 saved positions).
    std::vector<int> chain;
    for (uint32_t i = 0; i < kBones; ++i) {
      uint32_t code = 0;
      if (i > 0 && (rng() % 4 == 0 || chain.size() >= 12)) {
        const size_t keep = 1 + rng() % chain.size();  // the parent is chain[keep - 1]
        code = uint32_t(chain.size() - keep);
        chain.resize(keep);
      }
      parent.push_back(chain.empty() ? -1 : chain.back());
      chain.push_back(int(i));
      pivot.push_back({unit(rng), unit(rng), unit(rng)});
      std::vector<glm::vec3> tv, sv;
      std::vector<glm::quat> rv;
      for (uint32_t k = 0; k < kKeys; ++k) {
        tv.push_back({unit(rng), unit(rng), unit(rng)});
        sv.push_back({1.0f + 0.2f * unit(rng), 1.0f + 0.2f * unit(rng), 1.0f + 0.2f * unit(rng)});
        rv.push_back(glm::normalize(glm::quat(unit(rng), unit(rng), unit(rng), unit(rng))));
      }
      t.push_back(tv);
      s.push_back(sv);
      r.push_back(rv);
      MdlBone bone{};
      memcpy(bone.pivot, &pivot.back(), 12);
      bone.flags = code;
      bone.translationCount = bone.rotationCount = bone.scaleCount = kKeys;
      bone.keys = uint32_t(skel->m_words.size());
      auto& w = skel->m_words;
      w.insert(w.end(), times.begin(), times.end());
      for (auto& v : tv) w.insert(w.end(), {FloatBits(v.x), FloatBits(v.y), FloatBits(v.z)});
      w.insert(w.end(), times.begin(), times.end());
      for (auto& v : rv) w.insert(w.end(), {FloatBits(v.x), FloatBits(v.y), FloatBits(v.z), FloatBits(v.w)});
      w.insert(w.end(), times.begin(), times.end());
      for (auto& v : sv) w.insert(w.end(), {FloatBits(v.x), FloatBits(v.y), FloatBits(v.z)});
      bone.sharedTimes = MdlBoneSharedTimes(skel, bone);  // as the loader marks it
      skel->m_bones.push_back(bone);
    }
    skel->m_finalPops = int32_t(chain.size());
    skel->m_sequences.push_back(MdlSequence{1, 0, 0, kSpan, 0, 0, 0, 0});
    skel->m_sequences.push_back(MdlSequence{2, 0, kSpan, 2 * kSpan, 0, 0, 0, 0});
    auto* geom = new CModelGeometry(u"");
    geom->m_worldSlotCount = kBones;

    // A null device and a graphics model of one geoset with 60 slots.
    DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    GrDeviceValidate(device);
    GrDeviceSetCurrent(device);
    HGrTexture texture = GrTextureCreateBlank(0, {4, 4}, 0, 0);
    const uint32_t op = GR_TEXOP_LOAD, texFlags = 0;
    const int32_t texArray = 0, texTransform = -1;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &texFlags, &texArray, &texTransform, 0, 2);
    struct V {
      float x, y, z;
      uint32_t group;
    };
    std::vector<V> v;
    std::vector<uint32_t> indices;
    for (uint32_t g = 0; g < kBones; ++g) {
      v.push_back({float(g), 0, 0, g});
      indices.push_back(g);
    }
    std::vector<uint16_t> idx(kBones * 3);
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint16_t(i / 3);
    HandleRec* geoset = GrGeosetCreateGrouped(kBones, GR_FVF_POSITION | GR_FVF_GROUP, v.data(), uint32_t(idx.size()),
                                              idx.data(), kBones, nullptr, kBones, indices.data(), 0);
    model = new CModel;
    model->m_skel = skel;
    model->m_geom = geom;
    model->m_grModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    model->m_flags = MODEL_FLAG_BUILT;
    model->m_main = {0, 0, &skel->m_sequences[0]};
    model->m_previous = {0, kSpan, &skel->m_sequences[1]};
    HandleClose(geoset);
  }
};

PoseScene& ThePose() {
  static PoseScene* scene = new PoseScene;  // kept for the process
  return *scene;
}

constexpr float kBlend = 0.3f;

void BM_Pose(benchmark::State& state) {
  PoseScene& scene = ThePose();
  CModel* m = scene.model;
  int32_t step = 0;
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  for (auto _ : state) {
    step = (step + 997) % kSpan;
    m->m_main.time = step;
    m->m_previous.time = kSpan + (kSpan - 1 - step);
    MdlPose(m, kBlend);
  }
  benchmark::DoNotOptimize(GrTransformGetTop(GR_TRANSFORM_WORLD)->m[0][0]);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}

// The same key search as the pose's.
std::pair<uint32_t, float> Search(const std::vector<uint32_t>& times, int32_t t) {
  const uint32_t n = uint32_t(times.size());
  if (t <= int32_t(times[0])) return {0, 0.0f};
  if (t >= int32_t(times[n - 1])) return {n - 2, 1.0f};
  uint32_t lo = 0, hi = n - 1;
  while (hi - lo >= 2) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (t < int32_t(times[mid]))
      hi = mid;
    else
      lo = mid;
  }
  return {lo, float(int64_t(t) - int32_t(times[lo])) / float(int64_t(times[lo + 1]) - int32_t(times[lo]))};
}

glm::quat Nlerp(const glm::quat& a, const glm::quat& b, float f) {
  const float s = glm::dot(a, b) < 0 ? -f : f;
  return glm::normalize(glm::quat((1 - f) * a.w + s * b.w, (1 - f) * a.x + s * b.x, (1 - f) * a.y + s * b.y,
                                  (1 - f) * a.z + s * b.z));
}

void BM_Pose_glm(benchmark::State& state) {
  PoseScene& scene = ThePose();
  std::vector<glm::mat4> world(kBones);
  const glm::mat4 placement(1.0f);
  int32_t step = 0;
  for (auto _ : state) {
    step = (step + 997) % kSpan;
    const int32_t t1 = step, t2 = kSpan + (kSpan - 1 - step);
    for (uint32_t i = 0; i < kBones; ++i) {
      const auto& tv = scene.t[i];
      const auto& sv = scene.s[i];
      const auto& rv = scene.r[i];
      // Every track searched on its own, as the pose does.
      auto lerp = [&](const std::vector<glm::vec3>& v, int32_t t) {
        const auto [lo, f] = Search(scene.times, t);
        return glm::mix(v[lo], v[lo + 1], f);
      };
      auto nlerp = [&](int32_t t) {
        const auto [lo, f] = Search(scene.times, t);
        return Nlerp(rv[lo], rv[lo + 1], f);
      };
      const glm::vec3 ta = lerp(tv, t1), tb = lerp(tv, t2);
      const glm::vec3 sa = lerp(sv, t1), sb = lerp(sv, t2);
      const glm::quat q = Nlerp(nlerp(t1), nlerp(t2), kBlend);
      const glm::vec3 p = scene.pivot[i] + (1 - kBlend) * ta + kBlend * tb;
      const glm::vec3 sc = (1 - kBlend) * sa + kBlend * sb;
      const glm::mat3 r = glm::mat3_cast(q);
      glm::mat4 local(1.0f);
      for (int c = 0; c < 3; ++c) local[c] = glm::vec4(r[c] * sc[c], 0);
      local[3] = glm::vec4(p - glm::mat3(local) * scene.pivot[i], 1);
      const int parent = scene.parent[i];
      world[i] = (parent < 0 ? placement : world[size_t(parent)]) * local;
    }
    benchmark::DoNotOptimize(world.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBones);
}

}  // namespace

BENCHMARK(BM_Pose)->Name("BM_Pose/60bones");
BENCHMARK(BM_Pose_glm)->Name("BM_Pose_glm/60bones");

BENCHMARK_MAIN();
