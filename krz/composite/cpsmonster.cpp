// Monster composites: non-player characters and creatures drawn from one model
// file named by their character class, optionally given geometry from the
// class's composite ids and a hue-shifted skin that every monster of the class
// shares (the monster-skin table of the texture cache). Also used for plain
// models shown in the user interface.
#include <unordered_set>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/model/mdlcomposite.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "krz/char/charcli.h"
#include "krz/composite/cpsbase.h"
#include "krz/composite/cpscache.h"
#include "krz/mission/missioncli.h"

namespace {

// Class record words (CharCliClassGetData) and the flag word of an agent's
// class data (CharCliAgentGetClassData).
constexpr unsigned CLASS_WORD_MODEL = 0, CLASS_WORD_SKIN = 1;
constexpr uint32_t CLASS_FLAG_SPECIAL_MODEL = 0x8000;
// Created with MODEL_CREATE_NO_SOUNDS on outpost-like maps for a special model.
constexpr uint32_t SPECIAL_MODEL_OUTPOST_FLAGS = 0x4;
constexpr uint32_t SPECIAL_MODEL_SEQUENCE = 0xD0997AE3;
constexpr uint32_t MONSTER_DRAW_LAYER = 1;
constexpr uint32_t SKIN_BLIT = 0;
constexpr uint32_t SKIN_TEXTURE_FLAGS = 0x40;
constexpr float HUE_UNIT = 0.0628f;  // radians per step of byte 0
// Look-word scale bytes below this would make the model vanish (and the
// character model refuses them): they count as 100 percent.
constexpr uint32_t LOOK_SCALE_MIN = 6;
// Classes remembered for the once-per-class log lines; past it, no more lines.
constexpr size_t LOGGED_CLASSES_MAX = 1024;

class CICompositeMonster final : public CIComposite {
 public:
  explicit CICompositeMonster(HModel model) : CIComposite(model) {}
  ~CICompositeMonster() override = default;
};

// True the first time a class is named to the set (bounded).
bool FirstForClass(std::unordered_set<uint32_t>* logged, uint32_t classId) {
  if (logged->size() >= LOGGED_CLASSES_MAX) return false;
  return logged->insert(classId).second;
}

std::unordered_set<uint32_t> s_noModelLogged;
std::unordered_set<uint32_t> s_scaleLogged;

// The class record; zeros for a class id whose kind bits name no class (the
// class of a transformed form is a server value).
const uint32_t* ClassRecord(uint32_t classId) {
  static const uint32_t s_zero[CHAR_CLASS_DATA_WORDS] = {};
  const uint32_t base = classId & CHAR_CLASS_BASE_MASK;
  if (base != CHAR_CLASS_MONSTER_BASE && base != CHAR_CLASS_PLAYER_BASE) return s_zero;
  return CharCliClassGetData(classId);
}

HModel CreateModelFromFile(uint32_t modelFile, uint32_t geometryFile, const float* position) {
  wchar path[FILE_ID_MAX_PATH] = {};
  CompositeFilePath(modelFile, path);  // none: an empty model
  HModel model = nullptr;
  if (path[0] && geometryFile && !(geometryFile & FILE_ID_RESERVED_BIT)) {
    model = ModelCreateComposite(path, position, 0, nullptr);
    if (ModelIsComposite(model)) {
      ModelSetCompositeGeometryIds(model, 1, &geometryFile, nullptr);
    } else {
      // The file's skeleton is not meant for composing.
      HandleClose(model);
      model = nullptr;
    }
  }
  if (!model) model = ModelCreate(path, position, 0, nullptr);
  ModelSetDrawLayer(model, MONSTER_DRAW_LAYER);
  return model;
}

// The model of an agent's class: its skin, geometry, hue shift and flags.
HModel CreateModelForAgent(uint32_t agent, uint32_t classId, const float* position) {
  // 1.
  const uint32_t look = CharCliAgentGetColor(agent);
  const uint32_t* record = ClassRecord(classId);
  const uint32_t classFlags = CharCliAgentGetClassData(agent)[CHAR_CLASS_DATA_FLAGS];
  const uint32_t modelFile = record[CLASS_WORD_MODEL], skinFile = record[CLASS_WORD_SKIN];
  const bool hue = (look & 0xFFFFFF) != 0;
  wchar path[FILE_ID_MAX_PATH] = {};
  if (!CompositeFilePath(modelFile, path)) {
    // No record for the class: nothing to draw (a path for file id 0 would
    // be fatal).
    if (FirstForClass(&s_noModelLogged, classId))
      LogMsg(2, u"Monster class %x has no model file; drawn empty.", classId);
    HModel model = ModelCreateBasic(u"", position);
    ModelSetDrawLayer(model, MONSTER_DRAW_LAYER);
    return model;
  }

  // 2.
  HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {};
  blit[SKIN_BLIT] = CompositeCacheFindMonsterSkin(classId);
  const bool shared = blit[SKIN_BLIT] != nullptr;
  wchar skinPath[FILE_ID_MAX_PATH];
  if (!shared && CompositeFilePath(skinFile, skinPath))
    blit[SKIN_BLIT] = GrTextureCreateFromFile(skinPath, SKIN_TEXTURE_FLAGS);

  // 3.
  const uint32_t flags =
      (classFlags & CLASS_FLAG_SPECIAL_MODEL) && MissionCliGetMap() == 0 ? SPECIAL_MODEL_OUTPOST_FLAGS : 0;

  // 4.
  HModel model = nullptr;
  if (classFlags & CHAR_CLASS_FLAG_COMPOSITE) {
    uint32_t ids[COMPOSITE_NPC_GEOMETRY_IDS];
    const unsigned count = CompositeReadNpcGeometryIds(agent, ids);
    if (count) {
      model = ModelCreateComposite(path, position, flags, blit);
      if (ModelIsComposite(model)) {
        ModelSetCompositeGeometryIds(model, count, ids, nullptr);
      } else {
        // The class's skeleton is not meant for composing.
        HandleClose(model);
        model = nullptr;
      }
    }
  }
  if (!model) model = ModelCreate(path, position, flags, blit);

  // 5, 6.
  if (classFlags & CLASS_FLAG_SPECIAL_MODEL) ModelSetSequenceValue(model, SPECIAL_MODEL_SEQUENCE, 1.0f);
  ModelSetDrawLayer(model, MONSTER_DRAW_LAYER);
  HandleCloseSafe(blit[SKIN_BLIT]);

  // 7.
  if (shared || (!hue && !skinFile)) return model;
  // 8.
  HGrTexture skin = nullptr;
  ModelGetTexture(model, SKIN_BLIT, &skin, nullptr);
  if (skin && !CompositeTextureIsChangeable(skin, modelFile)) {
    HandleClose(skin);
    return model;
  }
  if (hue) {
    if (skin) {
      GrTextureAdjustColor(skin, 0, 1, float(int8_t(look & 0xFF)) * HUE_UNIT,
                           1 + float(int8_t(look >> 8)) * 0.01f, 1 + float(int8_t(look >> 16)) * 0.01f);
    } else {
      LogMsg(2,
             u"Monster class %u specifies a hue shift but model does not use "
             u"MODEL_TEX_BLITID_SKIN.  FileId=%x.",
             classId, modelFile);
    }
  }
  // 9: the class's later monsters share the skin.
  if (skin) {
    CompositeCacheAddMonsterSkin(classId, skin);
    HandleClose(skin);
  }
  return model;
}

}  // namespace

HComposite CompositeCreateMonster(uint32_t modelFile, uint32_t geometryFile, const float* position,
                                  HModel* model, float* scale) {
  HModel main = CreateModelFromFile(modelFile, geometryFile, position);
  if (model) *model = HandleDuplicate(main);
  if (scale) *scale = 1.0f;
  return CompositeCreateHandle(new CICompositeMonster(main), "HComposite");
}

HComposite CompositeCreateMonsterForAgent(uint32_t agent, uint32_t classId, const float* position,
                                          HModel* model, float* scale) {
  HModel main = CreateModelForAgent(agent, classId, position);
  ASSERTMSG(main, "model");
  uint32_t percent = CharCliAgentGetColor(agent) >> 24;
  if (percent < LOOK_SCALE_MIN) {
    if (FirstForClass(&s_scaleLogged, classId))
      LogMsg(2, u"Monster class %x has a scale of %u percent; drawn at 100.", classId, percent);
    percent = 100;
  }
  const float s = float(percent) * 0.01f;
  if (percent != 100) ModelSetScale(main, s);
  if (scale) *scale = s;
  if (model) *model = HandleDuplicate(main);
  return CompositeCreateHandle(new CICompositeMonster(main), "HComposite");
}
