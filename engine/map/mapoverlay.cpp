/*
 * Keeps textured marks on the ground of a map and prepares their models for drawing. Setters for
 * place, shape, scale and texture store values and raise FLAG_REBUILD; MapOverlaysRender later has
 * BuildGeometry fetch the ground under the mark and make a model of it. Animate then sets one
 * texture matrix per layer on every drawn frame, so the texture can turn and pulse while the
 * geometry stays as it is. Colour needs no rebuild and goes straight to an existing model. An
 * overlay belongs to its handles and not to the map's list, so either may go first.
 */
#include "engine/map/mapoverlay.h"

#include <cmath>
#include <numbers>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/path.h"
#include "engine/map/props/props.h"
#include "engine/map/terrain/terrain.h"
#include "engine/model/mdlcollide.h"

namespace {
constexpr uint32_t kOverlayKey = MakeTag("ovrl");
// In the order of the MAP_OVERLAY_ parameter enum: by default alpha pulses once in two seconds,
// scale twice a second, and a full turn takes eight seconds.
constexpr float kDefaultParams[MAP_OVERLAY_PARAMS] = {0.5f, 0, 0.5f, 0.1f, 0, 2.0f,
                                                      std::numbers::pi_v<float> / 4};
constexpr float kLift = 0.5f;  // the model floats above the ground it covers
constexpr uint32_t kTextureOp = 7;
constexpr uint32_t kStageValue = 0x980, kSecondStageValue = 0x99A;
constexpr uint32_t kMaterialFlags = 64, kSortOrder = 4;

enum : uint32_t {
  // Chooses the terrain query in BuildGeometry: a circle when set, a turned rectangle when clear.
  FLAG_SIZE_MODE = 0x1,
  FLAG_REBUILD = 0x2,
  FLAG_HIDDEN = 0x4,
};

// The texture is a duplicated handle with no destructor to close it, so whoever replaces or drops
// a layer must close it first.
struct OverlayLayer {
  HandleRec* texture = nullptr;
  uint32_t flags = 0;
  float params[MAP_OVERLAY_PARAMS] = {};
};
}  // namespace

class MapOverlay final : public CHandleObject {
 public:
  ~MapOverlay() override;

  // Kept between rebuilds with geoset: the ground queries take both and report whether the
  // geometry changed.
  uint32_t checksum = 0;
  uint8_t color[4] = {255, 255, 255, 255};  // blue, green, red, alpha
  Vec2 direction = {0, 0};
  uint32_t flags = 0;
  HandleRec* geoset = nullptr;
  TArray<OverlayLayer> layers;
  HandleRec* material = nullptr;
  HandleRec* model = nullptr;
  MapPoint position = {};
  // Reach of the ground query: half the diagonal of a rectangle, or the half-size in size mode.
  float radius = 0;
  // Corners x0, y0, x1, y1 relative to position, before turning by direction.
  float rect[4] = {};
  // Texture widths and heights per world unit, so that the texture spans rect once.
  float texScale[2] = {};
  // The reciprocal of what MapOverlaySetScale was given: 0.5 is stored as 2.
  float scale = 1;
  TLink<MapOverlay> link;
  MapOverlays* list = nullptr;  // null once unlinked
};

struct MapOverlays {
  // One clock for the whole list, so overlays with equal parameters pulse in step.
  double time = 0;
  LIST_DECLARE(MapOverlay, link) list;
  int32_t rebuildAll = 0;
};

namespace {

MapOverlay* Resolve(HMapOverlay handle) {
  MapOverlay* overlay = HandleGet<MapOverlay>(handle, kOverlayKey);
  ASSERTMSG(overlay, "overlay");
  return overlay;
}

// Alpha is passed separately because a pulse replaces the stored one. Colour bytes 10, 20, 30 with
// alpha 255 give 0xFF1E140A.
uint32_t Argb(const uint8_t color[4], uint32_t alpha) {
  return (alpha << 24) | (uint32_t(color[2]) << 16) | (uint32_t(color[1]) << 8) | color[0];
}

void CloseModel(MapOverlay* o) {
  HandleCloseSafe(o->model);
  o->model = nullptr;
}

// Makes the material anew from parallel arrays with one entry per layer. A model built earlier
// does not pick it up by itself; MapOverlaySetTexture hands it over.
void BuildMaterial(MapOverlay* o) {
  HandleCloseSafe(o->material);
  o->material = nullptr;
  const uint32_t n = o->layers.Count();
  TArray<HandleRec*> textures;
  TArray<uint32_t> ops, values;
  TArray<int32_t> arrays, transforms;
  for (uint32_t i = 0; i < n; ++i) {
    const OverlayLayer& layer = o->layers[i];
    textures.Add(layer.texture);
    ops.Add(kTextureOp | (layer.flags & MAP_OVERLAY_TEXTURE_OP));
    values.Add(layer.flags & MAP_OVERLAY_SECOND_STAGE ? kSecondStageValue : kStageValue);
    arrays.Add(-1);
    // Layer i uses texture transform i, the slot Animate fills for it.
    transforms.Add(int32_t(i));
  }
  o->material = GrMaterialCreate(n, textures.Data(), ops.Data(), values.Data(), arrays.Data(),
                                 transforms.Data(), kMaterialFlags, kSortOrder);
}

void SetLayers(MapOverlay* o, uint32_t count, HandleRec* const* textures,
               const uint32_t* layerFlags) {
  o->scale = 1;
  for (uint8_t& c : o->color) c = 255;
  // The old handles must be closed before the loop below overwrites them.
  for (OverlayLayer& layer : o->layers) HandleCloseSafe(layer.texture);
  o->layers.SetCountExact(count);
  for (uint32_t i = 0; i < count; ++i) {
    OverlayLayer& layer = o->layers[i];
    // Duplicated, so the caller keeps and closes its own handle.
    layer.texture = textures && textures[i] ? HandleDuplicate(textures[i]) : nullptr;
    layer.flags = layerFlags ? layerFlags[i] : 0;
    std::copy(kDefaultParams, kDefaultParams + MAP_OVERLAY_PARAMS, layer.params);
  }
  BuildMaterial(o);
}

// Width and height are divisors and must not be zero. A rectangle of -30, -40, 30, 40 is 60 by 80:
// the radius becomes 50 and the texture scale 1/60 and -1/80, the minus flipping the texture
// vertically.
void SetRectMode(MapOverlay* o, const float rect[4]) {
  std::copy(rect, rect + 4, o->rect);
  const float w = rect[2] - rect[0], h = rect[3] - rect[1];
  o->radius = std::sqrt(w * w + h * h) / 2;
  o->texScale[0] = 1 / w;
  o->texScale[1] = -1 / h;
  o->flags = (o->flags & ~FLAG_SIZE_MODE) | FLAG_REBUILD;
}

// Sizes below one unit, and sizes that are not a number, count as one unit:
// the size is the radius of the ground queries, which refuse a negative one.
float OverlaySize(float size) { return size >= 1 ? size : 1; }

// A size of 50 gives a square from -50 to 50 and a texture scale of 0.01, one texture across 100
// units.
void SetSizeMode(MapOverlay* o, float size) {
  size = OverlaySize(size);
  const float r[4] = {-size, -size, size, size};
  std::copy(r, r + 4, o->rect);
  o->radius = size;
  o->texScale[0] = o->texScale[1] = 0.5f / size;
  o->flags |= FLAG_SIZE_MODE | FLAG_REBUILD;
}

// Finishes a new overlay whose shape is already set. It needs a current map, whose list it joins
// at the tail, so overlays are handed to the renderer in the order they were made.
HMapOverlay Create(MapOverlay* o, uint32_t layerCount, HandleRec* const* textures,
                   const uint32_t* layerFlags) {
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  SetLayers(o, layerCount, textures, layerFlags);
  o->list = map->overlays;
  map->overlays->list.InsertTail(o);
  return HandleCreate(o, "HMapOverlay", kOverlayKey, nullptr, nullptr);
}

// Without a model there is nothing to do: BuildGeometry passes the stored colour when it makes
// one.
void Recolor(MapOverlay* o) {
  if (o->model) GrModelSetSubmodelColor(o->model, 0, Argb(o->color, o->color[3]));
}

// The ground under the overlay: a prop's walkable layer or the terrain.
void BuildGeometry(WorldMap* map, MapOverlay* o) {
  const MapPoint& p = o->position;
  uint32_t changed = 0;
  // Planes above 0 lie on props; plane 0 is the terrain.
  if (p.plane > 0) {
    int32_t prop = -1, layer = -1;
    HandleRec* model = nullptr;
    // Without a path both stay -1, which leads to the branch without a model below.
    if (map->path) PathGetProp(map->path, p.plane, &prop, &layer);
    if (prop >= 0 && layer >= 0 && map->props) model = PropsGetModel(map->props, uint32_t(prop));
    if (!model) {
      // No prop model: no geometry until a later rebuild finds one.
      HandleCloseSafe(o->geoset);
      o->geoset = nullptr;
      CloseModel(o);
      return;
    }
    const float point[3] = {p.x, p.y, MapGetAltitude(p, o->radius)};
    ModelGetCollisionGeoset(model, point, uint32_t(layer) + 1, o->radius, &o->geoset, &o->checksum,
                            &changed);
    // Closes the handle PropsGetModel returned; the geoset is kept in the overlay.
    HandleClose(model);
  } else if (!map->terrain) {
    return;
  } else if (o->flags & FLAG_SIZE_MODE) {
    changed = TerrainQueryGeoCircle(map->terrain, MathCircle{p.x, p.y, o->radius}, &o->geoset,
                                    &o->checksum);
  } else {
    const float dx = o->direction.x, dy = o->direction.y;
    const Vec2 local[4] = {{o->rect[0], o->rect[1]},
                           {o->rect[0], o->rect[3]},
                           {o->rect[2], o->rect[3]},
                           {o->rect[2], o->rect[1]}};
    // Direction (0, 1) leaves the rectangle unturned. The vector is not normalised here, so any
    // length other than 1 also scales the corners.
    Vec2 corners[4];
    for (int i = 0; i < 4; ++i)
      corners[i] = {p.x + local[i].x * dy - local[i].y * dx, p.y + local[i].x * dx + local[i].y * dy};
    changed = TerrainQueryGeoQuad(map->terrain, corners, &o->geoset, &o->checksum);
  }
  // Unchanged ground keeps the present model. If there is a geoset but no model yet, the code goes
  // on and makes one.
  if (!changed && (o->model || !o->geoset)) return;
  CloseModel(o);
  if (!o->geoset) return;
  const uint32_t color = Argb(o->color, o->color[3]);
  o->model = GrModelCreate(1, &o->geoset, &o->material, nullptr, &color);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  // Up is negative z. The push and pop around this leave the caller's world transform as it was.
  GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{0, 0, -kLift});
  GrModelSetWorldTransform(o->model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Sets the texture matrix of each layer for this moment; the overlay must have a model.
void Animate(MapOverlay* o, double time) {
  const float t = float(time);
  const float twoPi = 2 * std::numbers::pi_v<float>;
  GrTransformPush(GR_TRANSFORM_TEXTURE);
  for (uint32_t i = 0; i < o->layers.Count(); ++i) {
    const OverlayLayer& layer = o->layers[i];
    const float* q = layer.params;
    if (layer.flags & MAP_OVERLAY_ALPHA_PULSE) {
      // With depth 0.5 and frequency 0.5, a colour alpha of 200 starts at 100 when phase is 0,
      // reaches 200 after one second and is back at 100 after two.
      const float pulse = (std::cos(twoPi * q[2] * (t + q[1])) + 1) * q[0] / 2;
      const uint32_t alpha = uint32_t(std::lround(o->color[3] * (1 - pulse)));
      GrModelSetSubmodelColor(o->model, 0, Argb(o->color, alpha));
    }
    // Direction serves as the cosine and sine of a fixed turn; a rotating layer ignores it and
    // turns with time instead.
    float c = o->direction.x, s = o->direction.y;
    if (layer.flags & MAP_OVERLAY_ROTATE) {
      c = std::cos(q[6] * t);
      s = std::sin(q[6] * t);
    }
    float sx = o->scale * o->texScale[0], sy = o->scale * o->texScale[1];
    if (layer.flags & MAP_OVERLAY_SCALE_PULSE) {
      // Larger texture coordinates make the image smaller. With depth 0.1 the factor runs between
      // 1 and 1/0.9, so the image shrinks to 90 percent and grows back.
      const float f = 2 / (2 - (std::cos(twoPi * q[5] * (q[4] + t)) + 1) * q[3]);
      sx *= f;
      sy *= f;
    }
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // The steps apply to a position in reverse order of these calls: view to world, centre to the
    // origin, turn, scale, then add 0.5. In a rectangle 60 wide, a point 30 from the centre lands
    // on 30/60 + 0.5 = 1, the texture's edge.
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, Vec3{sx, sy, 1}, Vec3{0.5f, 0.5f, 0});
    const float r0[4] = {s, -c, 0, 0}, r1[4] = {c, s, 0, 0}, r2[4] = {0, 0, 1, 0};
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, r0, r1, r2);
    const float cx = o->position.x + (o->rect[0] + o->rect[2]) / 2;
    const float cy = o->position.y + (o->rect[1] + o->rect[3]) / 2;
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Vec3{-cx, -cy, 0});
    // The material generates view-space positions: back to the world first.
    GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(o->model, i);
  }
  GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Layers with a pulse share one alpha: the whole model has one colour.
bool Validated(const MapOverlay* o) {
  const OverlayLayer* pulse = nullptr;
  for (const OverlayLayer& layer : o->layers) {
    const float* q = layer.params;
    if (layer.flags & MAP_OVERLAY_ALPHA_PULSE) {
      // Written as a negated test so that values that are not numbers fail as well.
      if (!(q[0] > 0 && q[0] <= 1 && q[2] >= 0)) return false;
      if (pulse && (pulse->params[0] != q[0] || pulse->params[1] != q[1] ||
                    pulse->params[2] != q[2]))
        return false;
      pulse = &layer;
    }
    if ((layer.flags & MAP_OVERLAY_SCALE_PULSE) && !(q[3] > 0 && q[3] <= 1 && q[5] >= 0))
      return false;
  }
  return true;
}

}  // namespace

MapOverlay::~MapOverlay() {
  // The pointer is null when MapOverlaysDestroy has already unlinked this overlay and freed the
  // list.
  if (list) list->list.Unlink(this);
  HandleCloseSafe(model);
  HandleCloseSafe(geoset);
  HandleCloseSafe(material);
  for (OverlayLayer& layer : layers) HandleCloseSafe(layer.texture);
}

HMapOverlay MapCreateOverlay(const float rect[4], uint32_t layerCount, HandleRec* const* textures,
                             const uint32_t* layerFlags) {
  const MathRect r = {rect[0], rect[1], rect[2], rect[3]};
  ASSERTMSG(!MathRectIsEmpty(r), "!MathRectIsEmpty(rect)");
  auto* o = new MapOverlay;
  // Thin sides grow at the far edge: 0, 0, 0.2, 5 becomes 0, 0, 1, 5.
  const float wide[4] = {rect[0], rect[1], std::max(rect[2], rect[0] + 1),
                         std::max(rect[3], rect[1] + 1)};
  ASSERTMSG(MathRectIsValid(MathRect{wide[0], wide[1], wide[2], wide[3]}),
            "MathRectIsValid(rect)");
  SetRectMode(o, wide);
  // Drops the rebuild flag SetRectMode raised: there is no position yet, so the first build waits
  // for a setter or a rebuild of the whole list.
  o->flags = 0;
  return Create(o, layerCount, textures, layerFlags);
}

HMapOverlay MapCreateOverlayBySize(float size, uint32_t layerCount, HandleRec* const* textures,
                                   const uint32_t* layerFlags) {
  auto* o = new MapOverlay;
  SetSizeMode(o, size);
  o->flags = FLAG_SIZE_MODE;
  return Create(o, layerCount, textures, layerFlags);
}

void MapOverlaySetPosition(HMapOverlay overlay, const MapPoint& position, const Vec2& direction) {
  MapOverlay* o = Resolve(overlay);
  if (position.x != o->position.x || position.y != o->position.y ||
      position.plane != o->position.plane || direction.x != o->direction.x ||
      direction.y != o->direction.y)
    o->flags |= FLAG_REBUILD;
  o->position = position;
  o->direction = direction;
}

void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]) {
  SetRectMode(Resolve(overlay), rect);
}

void MapOverlaySetSize(HMapOverlay overlay, float size) { SetSizeMode(Resolve(overlay), size); }

void MapOverlaySetScale(HMapOverlay overlay, float scale) {
  ASSERTMSG(scale <= 1.0f, "scale <= 1.0f");
  MapOverlay* o = Resolve(overlay);
  // Texture coordinates are multiplied by this, so 0.25 is stored as 4 and the image takes up a
  // quarter of the width. The argument is a divisor and must not be zero.
  o->scale = 1 / scale;
  o->flags |= FLAG_REBUILD;
}

void MapOverlaySetColor(HMapOverlay overlay, const uint8_t color[4]) {
  MapOverlay* o = Resolve(overlay);
  if (std::equal(color, color + 4, o->color)) return;
  std::copy(color, color + 4, o->color);
  Recolor(o);
}

void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha) {
  MapOverlay* o = Resolve(overlay);
  if (o->color[3] == alpha) return;
  o->color[3] = alpha;
  Recolor(o);
}

void MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParam* entries) {
  MapOverlay* o = Resolve(overlay);
  for (const MapOverlayParam* ptr = entries; ptr < entries + count; ++ptr) {
    ASSERTMSG(ptr->layerIndex < o->layers.Count(), "ptr->layerIndex < m_layerArray.Count()");
    ASSERTMSG(ptr->param < MAP_OVERLAY_PARAMS, "ptr->param < MAP_OVERLAY_PARAMS");
    o->layers[ptr->layerIndex].params[ptr->param] = ptr->value;
  }
  // Checked once after all entries are stored. Layers with an alpha pulse must agree on depth,
  // phase and frequency, so a change to several of them has to come in one call.
  ASSERTMSG(Validated(o), "validated");
}

void MapOverlaySetTexture(HMapOverlay overlay, uint32_t layerIndex, HandleRec* texture) {
  MapOverlay* o = Resolve(overlay);
  ASSERTMSG(layerIndex < o->layers.Count(), "layerIndex < m_layerArray.Count()");
  OverlayLayer& layer = o->layers[layerIndex];
  HandleCloseSafe(layer.texture);
  layer.texture = texture ? HandleDuplicate(texture) : nullptr;
  // The material is made from all the layers' textures, so replacing one means making it again.
  BuildMaterial(o);
  if (o->model) GrModelSetMaterial(o->model, o->material);
  o->flags |= FLAG_REBUILD;
}

HandleRec* MapOverlayGetTexture(HMapOverlay overlay, uint32_t layerIndex) {
  MapOverlay* o = Resolve(overlay);
  ASSERTMSG(layerIndex < o->layers.Count(), "layerIndex < m_layerArray.Count()");
  HandleRec* texture = o->layers[layerIndex].texture;
  return texture ? HandleDuplicate(texture) : nullptr;
}

void MapOverlayHide(HMapOverlay overlay) { Resolve(overlay)->flags |= FLAG_HIDDEN; }
void MapOverlayShow(HMapOverlay overlay) { Resolve(overlay)->flags &= ~FLAG_HIDDEN; }

MapOverlays* MapOverlaysCreate() { return new MapOverlays; }

// Overlays outlive the list while handles to them are open. Their list pointer must be cleared
// before the delete, or their destructors would unlink from freed memory.
void MapOverlaysDestroy(MapOverlays* overlays) {
  if (!overlays) return;
  while (MapOverlay* o = overlays->list.PopHead()) o->list = nullptr;
  delete overlays;
}

void MapOverlaysMarkRebuild(MapOverlays* overlays) { overlays->rebuildAll = 1; }

void MapOverlaysRender(WorldMap* map, float seconds, TArray<HandleRec*>* models) {
  MapOverlays* overlays = map->overlays;
  overlays->time += seconds;
  // Restarting the clock while nothing is listed keeps it small; Animate narrows it to float,
  // which loses fractions of a second as the value grows.
  if (overlays->list.Empty()) overlays->time = 0;
  for (MapOverlay* o = overlays->list.Head(); o; o = overlays->list.Next(o)) {
    // Skipped overlays keep FLAG_REBUILD, so what setters changed meanwhile is built on the first
    // frame they are drawn again.
    if ((o->flags & FLAG_HIDDEN) || !o->color[3]) continue;
    if ((o->flags & FLAG_REBUILD) || overlays->rebuildAll) {
      // Cleared whatever the outcome, so a build that finds no ground is not repeated on every
      // frame.
      o->flags &= ~FLAG_REBUILD;
      BuildGeometry(map, o);
    }
    if (!o->model) continue;
    Animate(o, overlays->time);
    // Added without duplicating the handle: the overlay still owns the model, and the receiver
    // must not close it.
    models->Add(o->model);
  }
  // Cleared after the loop, so that all the overlays drawn in this pass have seen it.
  overlays->rebuildAll = 0;
}
