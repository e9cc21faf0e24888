// The model object behind an HModel, for the model system's own modules.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlobject.h"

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
struct MdlActionPointState {
  float position[3];
  float direction[3];
  int32_t enabled;
  uint32_t key;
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
  int32_t m_fadeStart = 0;
  uint32_t m_linkCount = 0;
  MdlSequenceState m_main, m_previous;
  std::vector<HandleRec*> m_lights;
  std::vector<MdlActionPointState> m_actionPoints;
  std::vector<uint32_t> m_deformers;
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
};

// The model behind a handle ("iModel" on a null or wrong one).
CModel* ModelFromHandle(HModel model);

// The build (Models II replaces the least form, which always takes the
// placeholder path).
void ModelBuild(CModel* model);
// The placeholder: a closed upright cylinder of radius 36 from -72 to 0.
HandleRec* ModelBuildPlaceholder();
