// Model impostors: the entry a model with an impostor keeps (0 for none).
// Until the impostor system exists, creation hands out no entries.
#pragma once

#include <cstdint>

class CModelGeometry;
class CModelSkeleton;

// An impostor entry for a model of geometry and skeleton at the placement
// (3 floats each), with angles view angles; 0 when there is none.
uint32_t ModelImpostorCreate(CModelGeometry* geometry, CModelSkeleton* skeleton,
                             const float* position, const float* forward, const float* up,
                             uint32_t angles, uint32_t flags);
// Releases an entry; 0 does nothing.
void ModelImpostorRelease(uint32_t id);

// Hands a new placement (3 floats each) to an entry; 0 does nothing.
void ModelImpostorMove(uint32_t id, const float* position, const float* forward, const float* up);
// The per-frame impostor tick at the model clock as it was before the frame.
void ModelImpostorTick(int64_t clock);

// Test seam of the least form: the id the next creations hand out (0: none).
void ModelImpostorSetNextIdForTest(uint32_t id);
