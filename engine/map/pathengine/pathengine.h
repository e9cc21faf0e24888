// The outside path-finding library's wrapper (map chunk kind 22, "PathEngine"):
// when the library file is present and the map carries a mesh for it, the map
// answers altitude, path and move queries through it. The library is loaded by
// absolute path only (by default "PathEngine.so" in the program's folder), one
// load per object; without it the object has no mesh and the map falls back to
// its own path finding.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

struct PeObject;

// Sets the library's file (an absolute path; null restores the default).
void PeSetLibraryPath(const wchar* path);
// An object with the library loaded when possible, without a mesh.
PeObject* PeCreate();
// An object with the chunk's mesh; with no bytes or no library, an object
// without a mesh; null when the library refuses the bytes.
PeObject* PeCreateFromChunk(unsigned bytes, const void* data);
void PeDestroy(PeObject* object);
bool PeHasMesh(const PeObject* object);
// The altitude under point {x, y}; false and 0 off the mesh.
bool PeQueryAltitude(PeObject* object, const float point[2], float* altitude);
// Path points (x, y, 0, 0) from start to goal, at most maxCount; smooth asks
// the library to smooth the path. *count 0 when an end is off the mesh or no
// path exists. The radius is not used.
void PeQueryPath(PeObject* object, const float start[2], const float goal[2], bool smooth,
                 float radius, unsigned maxCount, unsigned* count, float (*points)[4]);
// The points reached moving from start along vector with one slide along the
// first blocking edge (at most two): the target when free, else the contact
// point and, unless stopAtContact, the end of the slide.
void PeQueryMove(PeObject* object, const float start[2], const float vector[2], bool stopAtContact,
                 unsigned maxCount, unsigned* count, float (*points)[4]);
