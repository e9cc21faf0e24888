// The model object behind an HModel, for the model system's own modules.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlseq.h"

constexpr uint32_t MODEL_HANDLE_KEY = 0x6D646C20;  // "mdl "

// Model flags (the creation flags share the word).
enum : uint32_t {
  MODEL_FLAG_ORIENTED = 0x20000,
  MODEL_FLAG_ANIMATED = 0x40000,
  MODEL_FLAG_LINKED = 0x800000,
  MODEL_FLAG_BUILT = 0x1000000,
  MODEL_FLAG_POSED = 0x2000000,
  MODEL_FLAG_POSE_DIRTY = 0x4000000,
  MODEL_FLAG_IMPOSTOR = 0x8000000,
};

class CModel;

// One per skeleton action point.
// A fresh state has no position yet (infinite), no direction, is enabled and
// has no key.
struct MdlActionPointState {
  float position[3] = {INFINITY, INFINITY, INFINITY};
  float direction[3] = {0, 0, 0};
  int32_t enabled = 1;
  uint32_t key = 0;
  std::vector<CModel*> children;
};

struct MdlSequenceState {
  uint32_t playFlags = 0;
  int32_t time = 0;
  const MdlSequence* sequence = nullptr;
};

class CModel final : public CHandleObject {
 public:
  CModel() = default;
  ~CModel() override;

  CModelGeometry* m_geom = nullptr;
  CModelSkeleton* m_skel = nullptr;
  float m_position[3] = {};
  float m_forward[3] = {0, 1, 0};
  float m_up[3] = {0, 0, -1};
  float m_scale = 1.0f;
  HandleRec* m_grModel = nullptr;
  HandleRec* m_grEffectModel = nullptr;
  uint32_t m_impostor = 0;
  float m_impostorDistance = INFINITY;
  int32_t m_blendElapsed = 0;
  float m_blendScale = 0;
  int32_t m_blendDuration = 0, m_blendFadeIn = 0, m_blendFadeOut = 0;
  uint32_t m_linkCount = 0;
  MdlSequenceState m_main, m_previous;
  std::vector<HandleRec*> m_lights;
  std::vector<MdlActionPointState> m_actionPoints;
  HGrTexture m_blitTextures[MODEL_NUM_TEX_BLITIDS] = {};
  uint8_t m_effectIds[4] = {};
  MdlMaterialSet* m_opaqueMtls = nullptr;       // the set of the effect key
  MdlMaterialSet* m_translucentMtls = nullptr;  // the set of type 1
  uint32_t m_debugMaterialMode = 0;
  uint32_t m_debugEffectModelType = 0;
  uint32_t m_visibility = 0xFFFFFFFF;
  uint32_t m_opacity = 255;
  uint32_t m_appliedOpacity = 255;
  uint32_t m_flags = 0;
  uint32_t m_detailState = 0;
  std::vector<HandleRec*> m_eventSounds;
  std::vector<std::array<uint32_t, 2>> m_soundParams;
  std::vector<HandleRec*> m_ambientSounds;
  float m_params[4][4] = {};
  // The parts the build made (mdlbuild.h): clouds, cloths, lightnings and
  // streaks with one 7-word state per streak emitter, and the model-space
  // position of each ambient sound.
  std::vector<HandleRec*> m_clouds, m_cloths, m_lightnings, m_streaks;
  std::vector<std::array<uint32_t, 7>> m_streakStates;
  std::vector<std::array<float, 3>> m_ambientPositions;
  // --- sequence playback (mdlseq.h): the deformer entries, sorted by bone
  // index (entries of one bone in the order they were started), and the
  // weight of the previous sequence that the last advance returned. The main
  // and previous states and the blend values are above.
  std::vector<MdlDeformerState> m_deformers;
  float m_blendWeight = 0;
  // Values by sequence id (ModelSetSequenceValue), in the order first set.
  std::vector<std::pair<uint32_t, float>> m_sequenceValues;

  // --- pose and tracks (mdlpose.h, mdltracks.h)
  // Per particle cloud: its emitting flag (1 until a visibility track switches
  // it off); sized to the clouds by MdlCloudEmitting, emptied with the parts.
  std::vector<int32_t> m_cloudEmitting;
  // --- end of pose and tracks

  // --- effects (mdleffects.h)
  // The model-space offset of each event sound (beside m_eventSounds, as
  // m_ambientPositions is beside m_ambientSounds).
  std::vector<std::array<float, 3>> m_eventPositions;
  // Model time gathered for the particle clouds (units), up to one 5-ms step.
  int64_t m_particleTime = 0;
  // 0 for a model made otherwise; a model made by an attachment event has
  // the maker's + 1.
  uint8_t m_attachmentDepth = 0;
  // --- end of effects

  // --- rendering (mdlrender.h)
  // The model clock at which the fade-in began; 0 until the textures were
  // first found ready (the 64-bit form of the fade start above, which stays
  // unused).
  int64_t m_fadeStartClock = 0;
  // --- end of rendering
};

// The model behind a handle ("iModel" on a null or wrong one).
CModel* ModelFromHandle(HModel model);

// A model of the data (each gains an instance): constructed, given the blit
// textures (duplicated) and built.
HModel ModelCreateFromData(CModelSkeleton* skel, CModelGeometry* geom, const float* position,
                           uint32_t flags, const HGrTexture* blitTextures);

// The build (mdlbuild.h).
void ModelBuild(CModel* model);
// The placeholder: a closed upright cylinder of radius 36 from -72 to 0.
HandleRec* ModelBuildPlaceholder();
