// The eight vertex writers and their registry.
#include "engine/gr/grvtxwriter.h"

#include <cstring>

#include "base/rtl/assert.h"

// Interleaves separate position, normal and coordinate arrays into packed vertices, through eight
// constant writer objects that add themselves to a shared hash table as they are constructed. A
// lookup hashes the set count and negate flag to a key, walks the entries with that key and
// compares both fields. Writers hold no state that changes, so one object can serve any number of
// calls.
THash<CGrVertexWriter>& GrVertexWriterRegistry() {
  // Kept to the end of the process: the writers below outlive main's end.
  static auto* registry = new THash<CGrVertexWriter>(offsetof(CGrVertexWriter, m_link));
  return *registry;
}

CGrVertexWriter::CGrVertexWriter(uint32_t texCoordSets, uint32_t negateNormals)
    : m_texCoordSets(texCoordSets), m_negateNormals(negateNormals ? 1 : 0) {
  ASSERT(texCoordSets >= 1 && texCoordSets <= 4);
  HashLinkInit(&m_link);
  GrVertexWriterRegistry().Add(this, Key(m_texCoordSets, m_negateNormals));
}

void CGrVertexWriter::Write(void* dest, const float* positions, const float* normals,
                            const float* texCoords, uint32_t count) const {
  const uint32_t coordFloats = 2 * m_texCoordSets;
  auto* out = static_cast<uint8_t*>(dest);
  for (uint32_t i = 0; i < count; ++i) {
    // Sized for four coordinate sets: 6 floats of position and normal plus 8 of coordinates. With
    // fewer sets the tail stays unset, and the copy of VertexBytes() leaves it out.
    float vertex[6 + 8];
    memcpy(vertex, positions + 3 * size_t(i), 12);
    const float* normal = normals + 3 * size_t(i);
    for (int c = 0; c < 3; ++c) vertex[3 + c] = m_negateNormals ? -normal[c] : normal[c];
    memcpy(vertex + 6, texCoords + coordFloats * size_t(i), coordFloats * 4);
    memcpy(out, vertex, VertexBytes());
    out += VertexBytes();
  }
}

const CGrVertexWriter* GrVertexWriterFind(uint32_t texCoordSets, uint32_t negateNormals) {
  const uint32_t negate = negateNormals ? 1 : 0;
  THash<CGrVertexWriter>& registry = GrVertexWriterRegistry();
  // The key alone is ambiguous: {2, 0} and {1, 1} both give 2, so each candidate's own fields
  // decide.
  for (CGrVertexWriter* writer = registry.FindFirst(CGrVertexWriter::Key(texCoordSets, negate));
       writer; writer = registry.FindNext(writer))
    if (writer->TexCoordSets() == texCoordSets && writer->NegatesNormals() == negate)
      return writer;
  return nullptr;
}

namespace {
// Registered in this order at start-up.
CGrVertexWriter s_writers[8] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
}  // namespace
