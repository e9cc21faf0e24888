// Generated meshes for the reducer's tests, fuzz seeds and benchmarks (never in
// the program): vertices of {position, first texture pair} (GR_FVF_POSITION |
// GR_FVF_TEXCOORD_FIRST, 20 bytes), 16-bit indices.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct TestVertex {
  float x, y, z, u, v;
};

struct TestMesh {
  std::vector<TestVertex> vertices;
  std::vector<uint16_t> indices;
  std::vector<uint16_t> seam;  // the vertices of a texture seam (locked by the geoset expansion)
};

// A flat n x n grid of quads in z = 0 (noise > 0 lifts z by a fixed pseudo-random
// amount). With seamColumn in 1..n-1 the vertices of that column are split into
// two copies: the left copy ends the left half with u = 1, the right copy starts
// the right half with u = 0.
inline TestMesh MakeGrid(unsigned n, float noise = 0, unsigned seamColumn = 0) {
  TestMesh mesh;
  uint32_t seed = 12345;
  auto rnd = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1u << 24) - 0.5f;
  };
  std::vector<uint16_t> left((n + 1) * (n + 1)), right((n + 1) * (n + 1));
  for (unsigned y = 0; y <= n; ++y) {
    for (unsigned x = 0; x <= n; ++x) {
      float z = noise > 0 ? noise * rnd() : 0.0f;
      float fx = float(x), fy = float(y);
      float u = float(x) / float(n), v = float(y) / float(n);
      if (seamColumn) u = x <= seamColumn ? float(x) / float(seamColumn) : float(x - seamColumn) / float(n - seamColumn);
      uint16_t id = uint16_t(mesh.vertices.size());
      mesh.vertices.push_back({fx, fy, z, u, v});
      left[y * (n + 1) + x] = right[y * (n + 1) + x] = id;
      if (seamColumn && x == seamColumn) {
        uint16_t copy = uint16_t(mesh.vertices.size());
        mesh.vertices.push_back({fx, fy, z, 0.0f, v});
        right[y * (n + 1) + x] = copy;
        mesh.seam.push_back(id);
        mesh.seam.push_back(copy);
      }
    }
  }
  for (unsigned y = 0; y < n; ++y) {
    for (unsigned x = 0; x < n; ++x) {
      const std::vector<uint16_t>& map = (seamColumn && x >= seamColumn) ? right : left;
      uint16_t a = map[y * (n + 1) + x], b = map[y * (n + 1) + x + 1];
      uint16_t c = map[(y + 1) * (n + 1) + x + 1], d = map[(y + 1) * (n + 1) + x];
      mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, d});
    }
  }
  return mesh;
}

// A closed, seamless icosphere of radius 1 (20 × 4^level triangles).
inline TestMesh MakeIcosphere(unsigned level) {
  TestMesh mesh;
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  float base[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                       {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  auto add = [&mesh](float x, float y, float z) {
    float len = std::sqrt(x * x + y * y + z * z);
    mesh.vertices.push_back({x / len, y / len, z / len, 0.5f + x / len * 0.5f, 0.5f + y / len * 0.5f});
    return uint16_t(mesh.vertices.size() - 1);
  };
  for (auto& p : base) add(p[0], p[1], p[2]);
  mesh.indices = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2,
                  10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11,
                  6, 2, 10, 8, 6, 7, 9, 8, 1};
  for (unsigned l = 0; l < level; ++l) {
    std::vector<uint16_t> next;
    std::vector<std::pair<uint32_t, uint16_t>> mids;
    auto mid = [&](uint16_t a, uint16_t b) {
      uint32_t key = a < b ? (uint32_t(a) << 16 | b) : (uint32_t(b) << 16 | a);
      for (auto& m : mids)
        if (m.first == key) return m.second;
      const TestVertex &va = mesh.vertices[a], &vb = mesh.vertices[b];
      uint16_t id = add(va.x + vb.x, va.y + vb.y, va.z + vb.z);
      mids.push_back({key, id});
      return id;
    };
    for (size_t i = 0; i < mesh.indices.size(); i += 3) {
      uint16_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
      uint16_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    mesh.indices.swap(next);
  }
  return mesh;
}

// A UV sphere of radius 1: rings × segments quads with a texture seam at u = 0/1
// (the seam column is duplicated) and fans at the poles.
inline TestMesh MakeUvSphere(unsigned rings, unsigned segments) {
  TestMesh mesh;
  const float pi = 3.14159265f;
  for (unsigned r = 0; r <= rings; ++r) {
    float phi = pi * float(r) / float(rings);
    for (unsigned s = 0; s <= segments; ++s) {
      float theta = 2 * pi * float(s % segments) / float(segments);
      mesh.vertices.push_back({std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta),
                               std::cos(phi), float(s) / float(segments), float(r) / float(rings)});
      if (s == segments && r > 0 && r < rings) {
        mesh.seam.push_back(uint16_t(r * (segments + 1)));
        mesh.seam.push_back(uint16_t(r * (segments + 1) + s));
      }
    }
  }
  for (unsigned r = 0; r < rings; ++r) {
    for (unsigned s = 0; s < segments; ++s) {
      uint16_t a = uint16_t(r * (segments + 1) + s), b = uint16_t(a + 1);
      uint16_t c = uint16_t(a + segments + 1), d = uint16_t(c + 1);
      if (r != 0) mesh.indices.insert(mesh.indices.end(), {a, c, b});
      if (r != rings - 1) mesh.indices.insert(mesh.indices.end(), {b, c, d});
    }
  }
  return mesh;
}
