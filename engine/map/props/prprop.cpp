// A prop's record and model: adding a prop from its placement record, the
// shared per-file model data, the model made at the prop's first render with
// its blit textures, texture treatment, switch distance, display mode, bounds
// and placement, and the display modes of the props' debug views.
#include <cmath>
#include <limits>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/map/cubemap/cubemap.h"
#include "engine/map/mapapi.h"
#include "engine/map/props/props.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "engine/services/postproc/postproc.h"

namespace IProps {

namespace {

// The model display modes a props display mode sends.
enum : uint32_t {
  DISPLAY_NORMAL = 0,
  DISPLAY_HULLS = 1,
  DISPLAY_GEOSETS = 2,
  DISPLAY_GEOSETS_HULLS = 3,
  DISPLAY_BEAM = 9,
  DISPLAY_SOUNDS = 10,
};
constexpr uint32_t kTextureModeNormal = 0;
constexpr uint32_t kTextureModeFlat = 2;
constexpr uint32_t kDrawLayer = 3;

// Blit texture 2, else 1, blitted from the geometry's default; null when the
// model has neither.
HGrTexture BlitTreatedTexture(HModel model, uint32_t* second) {
  HGrTexture texture = nullptr;
  ModelGetTexture(model, 2, &texture, nullptr);
  *second = 1;
  if (!texture) {
    ModelGetTexture(model, 1, &texture, nullptr);
    *second = 0;
  }
  if (!texture) return nullptr;
  ModelBlitTexture(model, *second ? 2 : 1);
  return texture;
}

}  // namespace

PropModelData* PropsGetModelData(Props* props, const wchar* name) {
  if (PropModelData* data = HashFindStrI(&props->modelData, name)) return data;
  auto* data = new PropModelData(name);
  props->modelData.Add(data);
  return data;
}

Prop* PropsAddProp(Props* props, uint32_t index, const wchar* name, const Vec3& position,
                   const Vec3& up, const Vec3& forward, float scale, float radius,
                   uint32_t flags) {
  Prop* prop = props->propPool.New();
  prop->index = index;
  prop->position = position;
  prop->up = up;
  prop->forward = forward;
  prop->scale = scale;
  prop->modelData = PropsGetModelData(props, name);
  prop->flags = flags;
  if (radius == 0)
    radius = prop->modelData->radius != 0 ? prop->modelData->radius * scale : PROPS_DEFAULT_RADIUS;
  if (flags & PROP_FLAG_ALWAYS_VISIBLE)
    props->alwaysVisible.Push(prop);
  else
    PartitionMoveCircle(&props->partition, prop, position.x, position.y, radius);
  if (index >= props->propArray.Count()) {
    const unsigned from = props->propArray.Count();
    props->propArray.SetCount(index + 1);
    for (unsigned i = from; i < index; ++i) props->propArray[i] = nullptr;
  }
  props->propArray[index] = prop;
  return prop;
}

void PropApplyColorAdjust(Props* props, Prop* prop) {
  ASSERTMSG(prop->model, "prop->model");
  uint32_t second = 0;
  HGrTexture texture = BlitTreatedTexture(prop->model, &second);
  if (!texture) return;
  if (prop->colorIndex) {
    const float* v = props->colorTable[prop->colorIndex].values;
    GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
  }
  HandleClose(texture);
}

void PropApplyBlitCallback(Props* props, Prop* prop) {
  ASSERTMSG(prop->model, "prop->model");
  uint32_t second = 0;
  HGrTexture texture = BlitTreatedTexture(prop->model, &second);
  if (!texture) return;
  if (prop->callbackIndex) {
    const PropsCallbackEntry& entry = props->callbackTable[prop->callbackIndex];
    entry.callback(texture, entry.userValue, second);
  }
  HandleClose(texture);
}

void PropApplyVisMode(Prop* prop, uint32_t newMode, int32_t oldMode) {
  ASSERTMSG(prop->model, "prop->model");
  if (oldMode == 5) ModelSetDebugMaterialMode(prop->model, kTextureModeNormal);
  const uint32_t flags = prop->flags;
  uint32_t display = DISPLAY_NORMAL;
  switch (newMode) {
    case 0:
      display = (flags & PROP_FLAG_NO_MODEL_OUTLINE) ? DISPLAY_NORMAL : DISPLAY_GEOSETS;
      break;
    case 1:
      display = (flags & PROP_FLAG_DISPLAY) ? DISPLAY_NORMAL : DISPLAY_HULLS;
      break;
    case 2:
      display = (flags & (PROP_FLAG_NO_MODEL_OUTLINE | PROP_FLAG_DISPLAY)) ? DISPLAY_NORMAL
                                                                           : DISPLAY_GEOSETS_HULLS;
      break;
    case 3:
      display = DISPLAY_BEAM;
      break;
    case 4:
      display = DISPLAY_SOUNDS;
      break;
    case 5:
      ModelSetDebugMaterialMode(prop->model, kTextureModeFlat);
      display = DISPLAY_NORMAL;
      break;
    case 6:
      display = DISPLAY_NORMAL;
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'props->visMode'");
  }
  ModelSetDebugEffectModel(prop->model, display);
}

void PropCreateModel(Props* props, Prop* prop) {
  ASSERTMSG(prop->modelData, "prop->modelData");
  ASSERTMSG(!prop->model, "!prop->model");
  // 1. The blit texture slots.
  HGrTexture slots[6] = {};
  if (prop->textureName) slots[3] = GrTextureCreateFromFile(prop->textureName, 0);
  if (prop->flags & PROP_FLAG_CUBE_MAP) {
    WorldMap* map = MapGetCurrent();
    if (map && map->cubeMap)
      if (HandleRec* cube = CubeMapFindNearest(map->cubeMap, prop->position))
        slots[4] = HandleDuplicate(cube);
  }
  if (prop->flags & PROP_FLAG_SCENE_TARGET)
    if (HGrTexture target = PostProcGetTarget(PROPS_SCENE_TARGET)) slots[5] = HandleDuplicate(target);
  // 2. The model and its sequence.
  prop->model = ModelCreate(prop->modelData->GetString(), &prop->position.x,
                            (prop->flags & PROP_FLAG_CREATE_IMPOSTOR) << 3, slots);
  ModelPlaySequence(prop->model, prop->sequenceId, prop->sequenceFlags);
  // 3. The texture treatment: the callback wins over the colour.
  if (prop->callbackIndex)
    PropApplyBlitCallback(props, prop);
  else if (prop->colorIndex)
    PropApplyColorAdjust(props, prop);
  // 4. Props always shown or keyed never switch to an impostor.
  if (prop->flags & (PROP_FLAG_ALWAYS_VISIBLE | PROP_FLAG_KEYED))
    ModelSetImpostorDistance(prop->model, std::numeric_limits<float>::infinity());
  // 5. The display mode.
  PropApplyVisMode(prop, props->visMode, -1);
  // 6. The model keeps its own references.
  for (HGrTexture& slot : slots) HandleCloseSafe(slot);
  // 7. The bounds of the first model of this file.
  PropModelData* data = prop->modelData;
  if (!(data->state & PROP_MODEL_BOUNDS_READ)) {
    ModelGetBounds(prop->model, 0, &data->radius, &data->top, &data->bottom);
    data->state |= PROP_MODEL_BOUNDS_READ;
    if (ModelGetGeomFlags(prop->model) & 0x40) data->state |= PROP_MODEL_NO_FADE;
  }
  // 8. Placement.
  ModelSetPosition(prop->model, &prop->position.x, &prop->forward.x, &prop->up.x);
  if (prop->scale != 1.0f) ModelSetScale(prop->model, prop->scale);
  // 9. The partition circle from the model's radius (a model without bounds
  // keeps the circle it was placed with, so the prop stays findable).
  if (!(prop->flags & PROP_FLAG_ALWAYS_VISIBLE) && data->radius > 0 && std::isfinite(data->radius))
    PartitionMoveCircle(&props->partition, prop, prop->position.x, prop->position.y,
                        data->radius * prop->scale);
  // 10.
  ModelSetDrawLayer(prop->model, kDrawLayer);
}

}  // namespace IProps
