// Vertex writers: small registered objects that write vertices as position,
// normal (negated for back faces) and one to four texture-coordinate pairs. The
// cloth geometry writes its front faces with the plain writer and, for
// double-sided cloth, its back faces with the negating one behind them.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"

class CGrVertexWriter {
 public:
  // Registers itself under its key: the set count, shifted left by one when the
  // normals are negated.
  CGrVertexWriter(uint32_t texCoordSets, uint32_t negateNormals);
  CGrVertexWriter(const CGrVertexWriter&) = delete;
  CGrVertexWriter& operator=(const CGrVertexWriter&) = delete;

  uint32_t TexCoordSets() const { return m_texCoordSets; }
  uint32_t NegatesNormals() const { return m_negateNormals; }
  // Bytes per written vertex: 24 + 8 per texture-coordinate set.
  uint32_t VertexBytes() const { return 24 + 8 * m_texCoordSets; }
  // Writes count vertices packed from dest: positions[3 i..], normals[3 i..] and
  // the i-th group of 2 n floats of texCoords.
  void Write(void* dest, const float* positions, const float* normals, const float* texCoords,
             uint32_t count) const;

  static uint32_t Key(uint32_t texCoordSets, uint32_t negateNormals) {
    return negateNormals ? texCoordSets << 1 : texCoordSets;
  }

  // Public, so the class stays standard-layout for the registry's link offset.
  THashLink<CGrVertexWriter> m_link;
  const uint32_t m_texCoordSets;
  const uint32_t m_negateNormals;
};

// The registry (made on first use, so writers register from static initialisers
// in any order of translation units).
THash<CGrVertexWriter>& GrVertexWriterRegistry();
// The writer of the set count (1..4) and negate flag, or null.
const CGrVertexWriter* GrVertexWriterFind(uint32_t texCoordSets, uint32_t negateNormals);
