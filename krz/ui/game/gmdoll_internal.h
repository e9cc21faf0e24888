// The character doll's per-frame state, for the doll and its tests.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "krz/composite/cpstex.h"
#include "krz/ui/game/gmdoll.h"

struct HandleRec;

// Four-component colour spring of the background: B, G, R and the top byte.
struct GmDollColorSpring {
  float smoothTime;
  float value[4], target[4], velocity[4];
};

struct GmDollBackgroundSphere {
  GmDollColorSpring color;
  HandleRec* model = nullptr;  // HGrModel
  HandleRec* textures[2] = {};
  HandleRec* material = nullptr;
  float opacity = 1.0f;
  float phase = 0;
  bool separatePass = false;  // the three-pass material
};

struct GmDoll {
  uint32_t appearance = 0;
  GmDollBackgroundSphere* background = nullptr;
  MathSpring3 lookAt;
  HandleRec* compositeBasic = nullptr;
  uint32_t partMask = 0;
  HandleRec* compositePlayer = nullptr;
  uint32_t layoutSize[2] = {};
  MathSpring1 fov;
  FrameId frame = 0;
  uint32_t items[DOLL_ITEM_SLOTS] = {};
  uint32_t itemColors[DOLL_ITEM_SLOTS] = {};
  HandleRec* lights[2] = {};
  HandleRec* lightZone = nullptr;
  HandleRec* model = nullptr;
  bool modelLoaded = false;
  bool rotatable = true;
  MathSpring1 zoom;
  uint32_t cameraView = DOLL_VIEW_NONE;
  TArray<HandleRec*> renderList{64};
  MathSpring1 yaw;
  float freezeTime = 0;
  CompositeTabard* teamRecord = nullptr;
  uint32_t teamColor = 0;
  uint32_t displayFlags = 0;
  float pointHeight = 0;
  uint32_t focusView = DOLL_VIEW_NONE;
  uint32_t pendingView = DOLL_VIEW_NONE;
  bool pendingImmediate = false;
  bool closeUp = false;
  // The light directions set by the last draw (tests read them).
  Vec3 lightDirections[2] = {};
};

// The point a view frames.
struct GmDollPoint {
  Vec3 position;
  float fov;
  float eyeHeight;
  bool turn;
  float yaw0 = 0, yaw1 = 0;  // with turn: from the current yaw to the point's side
};

// The live doll of a frame, or null (tests).
GmDoll* GmDollGetForTest(FrameId frame);
// The point of a view; false while the model has not loaded.
bool GmDollGetPointForTest(FrameId frame, uint32_t view, GmDollPoint* point);
