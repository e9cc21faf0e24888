// The pregame scene object shared by the pregame frame (uipregame.cpp: slots,
// children, deferred parts) and its 3D scene (uipregamescene.cpp: models,
// lights, camera, drawing).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "engine/frame/frame.h"
#include "krz/ui/char/uichsummary.h"

struct HandleRec;
class UiChModel;

constexpr uint32_t UI_PREGAME_NONE = uint32_t(-1);
constexpr unsigned UI_PREGAME_NAME_CHARS = 20;

// One character shown: a counted model reference (none for an empty slot) and
// the name (always terminated; empty for an empty slot).
struct UiPregameCharSlot {
  UiChModel* model;
  wchar name[UI_PREGAME_NAME_CHARS];
};

// A summary whose parts wait for their content files.
struct UiPregameDeferredParts {
  uint32_t slot;
  UiChSummary summary;
  TLink<UiPregameDeferredParts> link;
};

// The scene models, in creation order.
enum : unsigned {
  UI_PREGAME_MODEL_STAGE,
  UI_PREGAME_MODEL_MARKER,
  UI_PREGAME_MODEL_PLAIN,
  UI_PREGAME_MODEL_RICH,
  UI_PREGAME_MODEL_MIRROR,
  UI_PREGAME_MODEL_BASE,
  UI_PREGAME_MODEL_SKY,
  UI_PREGAME_MODEL_SCENERY1,
  UI_PREGAME_MODEL_SCENERY2,
  UI_PREGAME_MODELS,
};

struct UiPregameScene {
  FrameId frameId = 0;
  HandleRec* keyLight = nullptr;
  HandleRec* mirrorTexture = nullptr;
  HandleRec* models[UI_PREGAME_MODELS] = {};
  MathSpring1 pitch = {1, 0, 0, 0};
  Vec3 eye = {0, 0, 0};
  Vec3 target = {0, 0, 0};
  MathSpring2 offset = {1, {-50, 75}, {-50, 75}, {0, 0}};
  MathSpring1 distance = {1, 100, 100, 0};
  MathSpring1 fov = {1, 1.3089970f, 1.3089970f, 0};
  float measures[3] = {70, 70, 70};
  MathSpring1 yaw = {1, 0, 0, 0};
  MathSpring1 blend = {1, 1, 1, 0};
  float windClock = 0;
  Vec3 stagePoint = {0, 0, 0};
  Vec3 stageFacing = {0, 1, 0};
  HandleRec* sceneLights[2] = {};
  HandleRec* lightZone = nullptr;
  TArray<HandleRec*> mainList{64};
  TArray<HandleRec*> mirrorList{64};

  TArray<UiPregameCharSlot> charSlots{5};
  uint32_t charCreation = UI_PREGAME_NONE;
  uint32_t createSlot = UI_PREGAME_NONE;
  uint32_t selected = UI_PREGAME_NONE;
  uint32_t savedSelected = UI_PREGAME_NONE;
  uint32_t cameraMode = 0;
  LIST_DECLARE(UiPregameDeferredParts, link) listDeferred;
};

// The one scene of the process (null while no pregame frame lives).
UiPregameScene* UiPregameGetScene();

// --- the scene (uipregamescene.cpp)

// Construct: the material mode and the first framing.
void UiPregameSceneConstruct(UiPregameScene* scene);
// Create, first half: sounds, subscriptions, models, lights, post-processing,
// the stage point.
void UiPregameSceneSetupFirst(UiPregameScene* scene);
// Create, second half: the content request, the music, timer 2, fog and haze.
void UiPregameSceneSetupSecond(UiPregameScene* scene);
// Message 11: everything the scene holds (the deferred list and the slot
// models too).
void UiPregameSceneDestroy(UiPregameScene* scene);
void UiPregameSceneOnTimer2(UiPregameScene* scene);
void UiPregameSceneUpdate(UiPregameScene* scene, float dt);
void UiPregameSceneDraw(UiPregameScene* scene, float dt);
// Message 43 (relative motion) and 45 (wheel amount); the wheel is refused by
// the caller in UI state 6.
void UiPregameSceneDrag(UiPregameScene* scene, float dx, float dy, uint32_t buttonState);
void UiPregameSceneWheel(UiPregameScene* scene, int32_t amount);
void UiPregameSetCameraMode(UiPregameScene* scene, uint32_t mode);
void UiPregameFrameCharacter(UiPregameScene* scene, bool updateComposites);
// The character base takes the creation model's scale.
void UiPregameSetBaseScale(UiPregameScene* scene, float scale);
void UiPregamePlaceMarker(UiPregameScene* scene, UiChModel* model);
// Message 73: (min, max) projected y of the creation model's two heights.
void UiPregameCreationExtent(UiPregameScene* scene, float extent[2]);
// Eye and target from the springs' values, or from their targets.
void UiPregameComputeEyeTarget(const UiPregameScene* scene, bool fromTargets, Vec3* eye,
                               Vec3* target);
// The framed character: the selected slot, else the creation slot (none when
// neither holds a model).
UiChModel* UiPregameFramedModel(const UiPregameScene* scene);
// Whether a content file is present (the test hook, else the archive).
bool UiPregameHasFile(uint32_t fileId);
bool UiPregameHasPath(uint32_t fileId);

// The drag's pitch range and the zoom's distance range.
constexpr float UI_PREGAME_PITCH_MIN = -0.24504423f;
constexpr float UI_PREGAME_PITCH_MAX = 0.9424779f;
constexpr float UI_PREGAME_ZOOM_MIN = 85;
constexpr float UI_PREGAME_ZOOM_MAX = 250;
