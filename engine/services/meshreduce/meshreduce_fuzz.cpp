// Runs the adjacency and both reducers over small meshes made from arbitrary
// bytes: {mode, vertex count, 8 lock bytes, the vertices (20 bytes each:
// position and first texture pair; a record starting with 0xFF takes the
// position of an earlier vertex, so welded copies are common), the indices
// (one byte each, modulo the vertex count)}. Positions may be NaN or huge.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/gr/grfvf.h"
#include "engine/services/meshreduce/meshreduce.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  const uint8_t mode = data[0];
  const unsigned vertexCount = data[1] % 64 + 1;
  const uint8_t* lockBits = data + 2;
  size_t at = 10;
  if (size - at < size_t(vertexCount) * 20) return 0;
  std::vector<float> vertices(size_t(vertexCount) * 5);
  std::vector<uint16_t> locked;
  for (unsigned v = 0; v < vertexCount; ++v, at += 20) {
    std::memcpy(&vertices[v * 5], data + at, 20);
    if (data[at] == 0xFF && v > 0) std::memcpy(&vertices[v * 5], &vertices[(data[at + 1] % v) * 5], 12);
    if (lockBits[v % 8] & (1u << (v / 8 % 8))) locked.push_back(uint16_t(v));
  }
  std::vector<uint16_t> indices;
  for (; at < size && indices.size() < 3 * 256; ++at) indices.push_back(uint16_t(data[at] % vertexCount));
  indices.resize(indices.size() / 3 * 3);
  const unsigned indexCount = unsigned(indices.size());

  MeshAdjacency adjacency;
  MeshReduceBuildAdjacency(20, vertexCount, vertices.data(), indexCount, indices.data(), 0.1f,
                           &adjacency);
  if (adjacency.adjacency.Count() != indexCount) std::abort();

  const uint32_t fvf = (mode & 1) ? GR_FVF_POSITION | GR_FVF_TEXCOORD_FIRST : GR_FVF_POSITION;
  TArray<uint16_t> out;
  const float thresholds[4] = {0.0f, 0.01f, 1.0f, 1e30f};
  if (!MeshReduceToCost(fvf, vertexCount, vertices.data(), indexCount, indices.data(),
                        unsigned(locked.size()), locked.data(), adjacency, thresholds[(mode >> 1) & 3],
                        100, 100, &out))
    std::abort();
  if (out.Count() % 3 || out.Count() > indexCount) std::abort();
  for (uint16_t index : out)
    if (index >= vertexCount) std::abort();

  out.Clear();
  const unsigned triangles = indexCount / 3;
  const unsigned target = triangles ? (mode >> 3) % (triangles + 1) : 0;
  if (!MeshReduceToCount(fvf, vertexCount, vertices.data(), indexCount, indices.data(),
                         unsigned(locked.size()), locked.data(), adjacency, target, 100, 100, &out))
    std::abort();
  if (out.Count() % 3 || out.Count() > indexCount) std::abort();
  for (uint16_t index : out)
    if (index >= vertexCount) std::abort();
  return 0;
}
