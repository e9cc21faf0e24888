// Cloth expansion: each downloaded cloth record becomes an expanded record with
// its vertices reordered (locked first, then the vertices of a coarser second
// level), the springs of both levels with their rest lengths, the transitions
// that let the vertices the second level drops follow it, and the second level
// validated against the locked vertices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"

struct MeshAdjacency;

// Expands count downloaded records from data (the cloth section after its
// 8-byte head) and appends the expanded records to out. False when a record
// breaks the downloaded form's rules (its size runs past the section, more
// locks than vertices, a soft lock outside the simulated vertices, an index
// count not a multiple of 3 or an index at or beyond the vertex count, more
// than 8 texture sets, a position that is not finite, a spring whose rest
// length is not finite, a count that does not fit its expanded field) or when
// bytes are left after the records; out may then hold a partial record.
bool MdlClothExpandSection(const uint8_t* data, size_t bytes, uint32_t count, TArray<uint8_t>* out);

// The springs of a triangle list: every triangle edge as (smaller, larger) in
// order of first appearance, with bend pairs (the opposite corners of two
// triangles across an edge, by index adjacency) after each triangle's edges
// when bend is set; pairs of two locked vertices (below lockCount) are
// skipped, and so are rest lengths at or below 0.001. False when a rest length
// is not finite.
bool MdlClothSprings(unsigned vertexCount, unsigned vertexSize, const uint8_t* vertices,
                     unsigned indexCount, const uint16_t* indices, unsigned lockCount,
                     const MeshAdjacency& adjacency, bool bend, TArray<uint16_t>* pairs,
                     TArray<float>* lengths);

// The transition of a vertex at position (3 floats) that the second level
// drops: the triangle of indices (over vertices of vertexSize bytes) whose
// barycentric reconstruction of the position lies nearest, the first on equal
// distances, and its weights. A degenerate triangle with the position on its
// line (weights 0/0) is skipped; when every one is, the first triangle takes
// the weights (1, 0, 0).
void MdlClothTransition(const uint8_t* position, const uint8_t* vertices, unsigned vertexSize,
                        unsigned indexCount, const uint16_t* indices, float weights[3],
                        uint16_t triangle[3]);

// Whether a second level is valid: a non-empty list of whole triangles, at
// least one lock, every locked vertex used, and every edge reachable from a
// locked vertex (the first edge that is not is logged).
bool MdlClothValidate(unsigned level2VertexCount, unsigned indexCount, const uint16_t* indices,
                      unsigned lockCount);
