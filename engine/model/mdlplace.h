// Model placement (position, forward, up, uniform scale), the placement matrix,
// the model world transform and the stack of model views (the eye that level
// of detail, impostors and billboards judge from). Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/model/mdlobject.h"

class CModel;

constexpr uint32_t MODEL_VIEW_ABUSE = 10;

// A model view: the eye and the two billboard matrices (3 rows × 4).
struct MdlView {
  float eye[3] = {};
  float spherical[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  float cylindrical[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// Forward and up whose squared lengths differ from 1 by 0.01 or more are
// logged and replaced by the defaults. Always 0.
int ModelSetPosition(HModel model, const float* position, const float* forward, const float* up);
// Logs a forward off unit length but keeps it; up is the default.
int ModelSetPositionForward(HModel model, const float* position, const float* forward);
// Only translated.
int ModelSetPositionOnly(HModel model, const float* position);
// 0 < scale < 10000.
void ModelSetScale(HModel model, float scale);
float ModelGetScale(HModel model);

void ModelSetView(float eyeX, float eyeY, float eyeZ, float dirX, float dirY, float dirZ);
// At most 10 entries; the base entry cannot be popped.
void ModelPushView();
void ModelPopView();
// The current (top) view.
const MdlView* ModelGetView();
unsigned ModelGetViewDepth();

// The placement rows (rotation scaled by scale).
void ModelBuildPlacementMatrix(const float* position, const float* forward, const float* up,
                               float scale, float row0[4], float row1[4], float row2[4]);

// --- for the model system's own modules

// Stores position, forward and up, clears 0x20000, sets flags and hands the
// placement to the model's impostor.
void ModelStorePlacement(CModel* model, const float* position, const float* forward,
                         const float* up, uint32_t flags);
// Multiplies the model's placement (or translation when not oriented) and its
// scale onto the top of world stack 2.
void ModelApplyPlacement(const CModel* model);
// Identity on world stack 2, then the placement and scale; with store, the
// result becomes world transform 0 of both graphics models.
void ModelLoadWorldTransform(CModel* model, bool store);
