// The C interface of the outside path-finding library (a shared library loaded
// at run time). Every object is a pointer to a struct whose first member points
// to a table of function pointers; each function takes the object first. The
// positions of the used functions in the tables are fixed by the library and
// pinned below; the other positions are reserved. Plain C++ virtual tables
// would not do: a virtual destructor takes two slots there, and "release" is a
// call with an argument, not a destructor.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// A point on the library's mesh: integer x and y and its cell (-1: off the mesh).
struct PePosition {
  int32_t x, y, cell;
};
// A blocking edge from (x0, y0) to (x1, y1).
struct PeEdge {
  int32_t x0, y0, x1, y1;
};

struct PeRoot;
struct PeMesh;
struct PePath;
struct PeCollision;
struct PeShape;
struct PeErrorHandler;

struct PeRootOps {
  void* reserved0[8];
  // 8: a convex agent shape of count vertices (x, y pairs).
  PeShape* (*newShape)(PeRoot* root, int32_t count, const int32_t* coords);
  // 9: a mesh from chunk bytes in the named format; null when refused.
  PeMesh* (*loadMesh)(PeRoot* root, const char* format, const void* data, uint32_t bytes,
                      void* options);
  void* reserved10[8];
  // 18: releases the loaded mesh and what was made for it.
  void (*release)(PeRoot* root);
};
struct PeRoot {
  const PeRootOps* ops;
};

struct PeMeshOps {
  void* reserved0[18];
  // 18: the position under (x, y) searched from height.
  PePosition (*position)(PeMesh* mesh, int32_t x, int32_t y, int32_t height);
  void* reserved19[11];
  // 30: the mesh's height at a position (the map's altitude is its negation).
  float (*height)(PeMesh* mesh, const PePosition* position);
  void* reserved31[13];
  // 44, 45: prepare collision and path finding for a shape.
  void (*prepareCollision)(PeMesh* mesh, PeShape* shape, void* options);
  void (*preparePaths)(PeMesh* mesh, PeShape* shape, void* options);
  void* reserved46[17];
  // 63: the first collision moving from a position to (x, y); null when free.
  PeCollision* (*firstCollision)(PeMesh* mesh, PeShape* shape, void* context,
                                 const PePosition* from, int32_t x, int32_t y, int32_t* cell);
  void* reserved64[2];
  // 66: a path between two positions; null when there is none.
  PePath* (*findPath)(PeMesh* mesh, PeShape* shape, void* context, const PePosition* start,
                      const PePosition* goal);
  void* reserved67[3];
  // 70: a smoothed copy of a path; null when it cannot be smoothed.
  PePath* (*smoothPath)(PeMesh* mesh, PeShape* shape, PePath* path, void* context, void* a,
                        void* b, float distance, float f1, float f2);
};
struct PeMesh {
  const PeMeshOps* ops;
};

struct PePathOps {
  void (*release)(PePath* path, int32_t flags);  // 0
  void* reserved1;
  int32_t (*count)(PePath* path);  // 2
  void* reserved3[2];
  const PePosition* (*positions)(PePath* path);  // 5
};
struct PePath {
  const PePathOps* ops;
};

struct PeCollisionOps {
  void (*release)(PeCollision* collision, int32_t flags);  // 0
  void* reserved1;
  void (*edge)(PeCollision* collision, PeEdge* edge);  // 2
};
struct PeCollision {
  const PeCollisionOps* ops;
};

// The program's error handler, handed to the library's entry.
struct PeErrorHandlerOps {
  void (*destroy)(PeErrorHandler* handler);  // 0
  // 1: logs the report; the third argument is ignored. Returns 0.
  int32_t (*report)(PeErrorHandler* handler, const char* type, const char* text, void* extra);
};
struct PeErrorHandler {
  const PeErrorHandlerOps* ops;
};

// The library's one export (the entry point): its root interface, or null.
using PeEntryProc = PeRoot* (*)(PeErrorHandler* handler);
}

constexpr const char* PE_ENTRY_NAME = "PathLibraryEntry";

#define PE_SLOT(table, member, n) static_assert(offsetof(table, member) == (n) * sizeof(void*))
PE_SLOT(PeRootOps, newShape, 8);
PE_SLOT(PeRootOps, loadMesh, 9);
PE_SLOT(PeRootOps, release, 18);
PE_SLOT(PeMeshOps, position, 18);
PE_SLOT(PeMeshOps, height, 30);
PE_SLOT(PeMeshOps, prepareCollision, 44);
PE_SLOT(PeMeshOps, preparePaths, 45);
PE_SLOT(PeMeshOps, firstCollision, 63);
PE_SLOT(PeMeshOps, findPath, 66);
PE_SLOT(PeMeshOps, smoothPath, 70);
PE_SLOT(PePathOps, release, 0);
PE_SLOT(PePathOps, count, 2);
PE_SLOT(PePathOps, positions, 5);
PE_SLOT(PeCollisionOps, release, 0);
PE_SLOT(PeCollisionOps, edge, 2);
PE_SLOT(PeErrorHandlerOps, destroy, 0);
PE_SLOT(PeErrorHandlerOps, report, 1);
#undef PE_SLOT
