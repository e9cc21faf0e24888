// Test seams of the transform stacks (tests only).
#pragma once

#include <cstdint>

struct GrMatrix;

// Puts every stack and the inverse projection stack back to their start-up
// state (identity at entry 0, no saved position) and drops the current
// snapshot, as any change of the projection does.
void GrTransformResetForTest();
// The stack's bookkeeping (t = GR_TRANSFORMS: the inverse projection stack).
uint32_t GrTransformGetMatrixIndexForTest(uint32_t t);
uint32_t GrTransformGetPushIndexForTest(uint32_t t);
// The top of the inverse projection stack.
const GrMatrix* GrTransformGetInverseTopForTest();
// The number of snapshots on the spare list.
uint32_t GrTransformGetSpareCountForTest();
