// The character doll: state, the view and light tables, the messages, the
// mouse, the springs, framing and zoom, the drawing and the background sphere.
#include "krz/ui/game/gmdoll.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlrender.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/item/itemcli.h"
#include "krz/ui/game/gmdoll_internal.h"
#include "krz/ui/uicharmodel.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kFigureFov = 0.9075712f;  // 52 degrees
constexpr float kMinFov = 0.1745329f;     // 10 degrees
constexpr float kInitialYaw = 1.5707964f;
constexpr float kEyeDistance = 110.0f;
// The far eye stands 110 units away, 7 degrees above the look-at point.
constexpr float kFarEyeCos = 0.99254614f;
constexpr float kFarEyeRise = 13.405627f;
constexpr float kFarDistance = 250.0f;
constexpr float kCentreHeight = 40.12f;
constexpr float kScaledCentreHeight = 34.0f;
constexpr float kScaledHeight = 72.0f;
constexpr float kYawPerUnit = 0.002f;
constexpr float kZoomPerUnit = 0.001f;
constexpr float kZoomGoalToFigure = 0.9f;
constexpr Vec3 kUp = {0, 0, -1};
constexpr uint32_t kCursorArt = 16900420;
constexpr int32_t kCursorHot = 16;
constexpr uint32_t kCompositeItemLimit = 3803;
constexpr uint32_t kPartMaskHidden = 0xFFFFFFFF;
// The player composite's creation flags: full detail and link models only
// when loaded, with the alternative skeleton under DOLL_STYLE_PLAYER_TYPE_7.
constexpr uint32_t kCreateFlags = 6, kCreateFlagsType7 = 7;
// The attachment point kind that gives a bounding sphere.
constexpr unsigned kAttachKind = 2;
// Bounds record 1 gives the figure's top.
constexpr unsigned kBoundsFigure = 1;

// The background.
constexpr uint32_t kBackgroundTextures[2] = {16900396, 16900397};
constexpr Vec3 kSphereCentre = {0, 0, 131.26253f};
constexpr float kSphereRadius = 184.36874f;
constexpr uint32_t kSphereRings = 32;
constexpr Vec3 kSphereEye = {0, 220.22021f, 0};
constexpr float kSphereFar = 48000.0f;
constexpr float kPhasePeriod = 4096.0f;
constexpr float kPhaseRate = 0.1f;  // phase units per second
constexpr float kLayerScroll[2] = {0.4f, -0.6f};
constexpr float kLayerScale[2] = {6.1414142f, 3.8787879f};
constexpr uint32_t kBackgroundMaterialFlags = 0x3E0;

struct ViewRow {
  uint32_t key;
  float height;
  float fov;  // infinity: computed from the head's size
  float eyeHeight;
  bool turn;
};
constexpr float kComputed = HUGE_VALF;
constexpr ViewRow kViews[DOLL_VIEWS] = {
    {0x8EBF, 8.7f, 0.22f, 0, false},
    {0x8EBF, -13.5f, 0.51f, 0, true},
    {0x9A20, -9.5f, 0.53f, 0, false},
    {0x9A20, 0.1f, kComputed, 0, false},
    {0x9A20, 0, 0.09f, 0, false},
    {0x9A20, 0.1f, 0.18f, -27.7f, false},
    {0x2483CC, 34.0f, kFigureFov, 0, false},
    {0x5F19EA9B, 3.7f, 0.42f, 0, false},
    {0x932B878, 3.7f, 0.42f, 0, false},
    {0x8EBF, 0, 0.33f, 0, false},
    {0x8EBF, -20.0f, 0.5f, 0, false},
    {0x9A20, 0, 0.22f, 0, false},
    {0x932A411, 12.0f, 0.4f, 0, false},
    {0x932B878, 0, 0.25f, 0, false},
};

struct LightRow {
  uint8_t color[3];
  float intensity;
  uint8_t second[3];
  float secondIntensity;
  float turn, tilt;
};
constexpr LightRow kLights[2] = {
    {{134, 164, 209}, 0.347f * 1.5f, {112, 98, 98}, 1.0f, 0.253866f, 0.507732f},
    {{255, 205, 125}, 0.323232f * 1.5f, {0, 0, 0}, 0, 0, 0},
};

std::vector<GmDoll*> s_dolls;

GmDoll* DollOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<GmDoll*>(*hdr->param) : nullptr;
}

bool HasStyle(const GmDoll* d, uint32_t style) { return FrameTestStyles(d->frame, style) != 0; }

void Jump(MathSpring1* s) {
  s->value = s->target;
  s->velocity = 0;
}

// --- the background sphere

HGrMaterial PassMaterial(HandleRec* const textures[2]) {
  // Pass 0 lays the first texture, pass 1 doubles it by the second, pass 2
  // tints by the model's colour.
  const uint32_t bufferOp[3] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE_2X, GR_TEXOP_MODULATE};
  const uint32_t stageCount[3] = {1, 1, 1};
  const uint32_t argFlags[3] = {0, 0,
                                GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT};
  const HGrTexture texture[3] = {textures[0], textures[1], textures[1]};
  const uint32_t colorOp[3] = {GR_TEXOP_LOAD, GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
  const uint32_t alphaOp[3] = {GR_TEXOP_LOAD, GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
  const uint32_t texFlags[3] = {GR_TEXFLAG_TRANSFORM, GR_TEXFLAG_TRANSFORM, 0};
  const int32_t texTransform[3] = {0, 1, -1};
  return GrMaterialCreatePasses(3, bufferOp, stageCount, 3, argFlags, texture, colorOp, alphaOp,
                                texFlags, nullptr, texTransform, kBackgroundMaterialFlags, 0);
}

HGrMaterial LayerMaterial(HandleRec* const textures[2]) {
  // The first texture, doubled by the second, the second again tinted by the
  // model's colour.
  const HGrTexture texture[3] = {textures[0], textures[1], textures[1]};
  const uint32_t texOp[3] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE_2X, GR_TEXOP_MODULATE};
  const uint32_t texFlags[3] = {GR_TEXFLAG_TRANSFORM, GR_TEXFLAG_TRANSFORM,
                                GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_MODULATE_ARG |
                                    GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT};
  const int32_t texTransform[3] = {0, 1, 1};
  return GrMaterialCreate(3, texture, texOp, texFlags, nullptr, texTransform,
                          kBackgroundMaterialFlags, 0);
}

GmDollBackgroundSphere* CreateBackground(bool separatePass) {
  auto* b = new GmDollBackgroundSphere;
  b->color = {0.25f, {}, {}, {}};
  for (unsigned i = 0; i < 2; ++i) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(kBackgroundTextures[i], path);
    b->textures[i] = GrTextureCreateFromFile(path, 0);
  }
  if (separatePass && b->textures[0] && b->textures[1]) {
    b->material = PassMaterial(b->textures);
    if (b->material && !GrDeviceValidateMaterial(nullptr, b->material)) {
      HandleClose(b->material);
      b->material = nullptr;
    }
    b->separatePass = b->material != nullptr;
  }
  if (!b->material && b->textures[0] && b->textures[1]) b->material = LayerMaterial(b->textures);
  b->model = GrBuildSphereModel(kSphereCentre, kSphereRadius, {1, 1}, kSphereRings, b->material);
  if (b->model) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(b->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
  }
  return b;
}

void DestroyBackground(GmDollBackgroundSphere* b) {
  if (!b) return;
  HandleCloseSafe(b->model);
  HandleCloseSafe(b->material);
  for (HandleRec* t : b->textures) HandleCloseSafe(t);
  delete b;
}

// Step 2 of the drawing: the colour spring, the scroll and the colour.
void AdvanceBackground(GmDollBackgroundSphere* b, float dt) {
  GmDollColorSpring& c = b->color;
  for (unsigned i = 0; i < 4; ++i) {
    MathSpring1 s = {c.smoothTime, c.value[i], c.target[i], c.velocity[i]};
    MathSpringDamp1(&s, dt);
    c.value[i] = s.value;
    c.velocity[i] = s.velocity;
  }
  b->phase = std::fmod(b->phase + dt * kPhaseRate, kPhasePeriod);
  if (!b->model) return;
  GrTransformPush(GR_TRANSFORM_TEXTURE);
  for (unsigned layer = 0; layer < 2; ++layer) {
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {b->phase * kLayerScroll[layer], 0, 0});
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, kLayerScale[layer]);
    GrModelSetTextureTransform(b->model, layer);
  }
  GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
  const auto Byte = [](float v) {
    if (!(v > 0)) return 0u;
    return v >= 255.0f ? 255u : uint32_t(v);
  };
  const uint32_t argb = Byte(b->opacity * 255.0f) << 24 | Byte(c.value[2]) << 16 |
                        Byte(c.value[1]) << 8 | Byte(c.value[0]);
  GrModelSetColor(b->model, argb);
}

// The sphere's transforms under its own view, so the doll's turning does
// not move it.
void CaptureBackground(GmDollBackgroundSphere* b) {
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, kSphereEye, {0, 0, 0}, kUp);
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformPerspectiveScreen(GR_TRANSFORM_PROJECTION, kFigureFov, kSphereFar,
                               GR_PERSPECTIVE_DIAGONAL);
  GrModelsCaptureTransforms(1, &b->model);
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// --- composites, items and team colours

void ApplyTeamColors(GmDoll* d);
void ItemsAndScale(GmDoll* d);

void ApplyItemSlot(GmDoll* d, unsigned slot, uint32_t item, uint32_t color, bool immediate) {
  if (HasStyle(d, DOLL_STYLE_IGNORE_ITEMS)) return;
  if (slot >= DOLL_ITEM_SLOTS) {
    // The slot comes from the owner, often from the server's records.
    LOG_MSG_ONCE(2, u"Doll: item slot %u out of range", slot);
    return;
  }
  d->items[slot] = item;
  d->itemColors[slot] = color;
  if (!d->compositeBasic) return;
  ASSERTMSG(d->model, "m_model");
  uint32_t flags = 0;
  if (d->displayFlags & DOLL_DISPLAY_NO_SLOT4) flags |= UI_CHAR_MODEL_NO_SLOT4;
  if (immediate) flags |= UI_CHAR_MODEL_STANCE_BLEND;
  if (d->displayFlags & DOLL_DISPLAY_NO_SLOT7) flags |= UI_CHAR_MODEL_NO_SLOT7;
  if (d->displayFlags & DOLL_DISPLAY_NO_SLOT8) flags |= UI_CHAR_MODEL_NO_SLOT8;
  uint32_t ids[DOLL_ITEM_SLOTS];
  std::memcpy(ids, d->items, sizeof(ids));
  if (!d->compositePlayer)
    for (unsigned i = 2; i < DOLL_ITEM_SLOTS; ++i) ids[i] = 0;
  UiCharModelSetItemSlot(d->compositeBasic, d->model, ids, d->itemColors, slot, flags);
}

void ItemsAndScale(GmDoll* d) {
  for (uint32_t& item : d->items)
    if (item && !ItemCliValidate(item)) item = 0;
  for (unsigned slot = 0; slot < DOLL_ITEM_SLOTS; ++slot)
    ApplyItemSlot(d, slot, d->items[slot], d->itemColors[slot], false);
  if (HasStyle(d, DOLL_STYLE_SCALE_TO_HEIGHT) && d->model) {
    float radius = 0, top = 0, bottom = 0;
    ModelGetBounds(d->model, 0, &radius, &top, &bottom);
    const float height = top - bottom;
    // A model without height keeps its scale.
    if (height > 0 && std::isfinite(height)) ModelSetScale(d->model, kScaledHeight / height);
  }
  ApplyItemSlot(d, 0, d->items[0], d->itemColors[0], true);
}

void ReleaseComposites(GmDoll* d) {
  HandleCloseSafe(d->compositeBasic);
  HandleCloseSafe(d->compositePlayer);
  HandleCloseSafe(d->model);
  d->compositeBasic = d->compositePlayer = d->model = nullptr;
  d->modelLoaded = false;
  d->renderList.Clear();
}

void ApplyPartMask(GmDoll* d) {
  const uint32_t mask = ~d->partMask;
  CompositeSetVisibility(d->compositePlayer, mask, 0xFFFFFFFF, mask, 0xFFFFFFFF);
}

void MakePlayer(GmDoll* d) {
  ASSERTMSG(!d->compositeBasic, "!m_compositeBasic");
  ASSERTMSG(!d->compositePlayer, "!m_compositePlayer");
  ASSERTMSG(!d->model, "!m_model");
  const uint32_t appearance = d->appearance ? d->appearance : CharCliAppearanceEncodeSlot(3, 1);
  const uint32_t flags = HasStyle(d, DOLL_STYLE_PLAYER_TYPE_7) ? kCreateFlagsType7 : kCreateFlags;
  const unsigned resolution = HasStyle(d, DOLL_STYLE_HALF_RESOLUTION) ? 1 : 0;
  const float origin[3] = {0, 0, 0};
  float scale = 1;
  d->compositePlayer =
      CompositeCreatePlayer(flags, resolution, appearance, origin, &d->model, &scale);
  if (!d->compositePlayer) return;
  ApplyTeamColors(d);
  if (d->partMask) ApplyPartMask(d);
  d->compositeBasic = HandleDuplicate(d->compositePlayer);
  ItemsAndScale(d);
}

// Whether a player composite is shown, made on demand (not while a
// composite of the owner's is shown).
bool NeedPlayer(GmDoll* d) {
  if (d->compositeBasic && !d->compositePlayer) return false;
  if (!d->compositePlayer) MakePlayer(d);
  return d->compositePlayer != nullptr;
}

void ApplyTeamColors(GmDoll* d) {
  ASSERTMSG(d->compositePlayer, "m_compositePlayer");
  if (!d->compositePlayer) return;
  if ((d->displayFlags & DOLL_DISPLAY_NO_TEAM_COLOR) || (!d->teamRecord && !d->teamColor))
    CompositeRemoveEmblem(d->compositePlayer);
  else if (d->teamRecord)
    CompositeSetTeamTabard(d->compositePlayer, d->teamRecord, d->teamColor);
  else
    CompositeSetTeamColor(d->compositePlayer, d->teamColor);
}

// --- views, framing and zoom

bool PointOf(GmDoll* d, uint32_t view, GmDollPoint* out) {
  if (view >= DOLL_VIEWS || !d->model || !ModelIsLoaded(d->model)) return false;
  if (!ModelIsPosed(d->model)) {
    ModelRender(d->model, 0, &d->renderList, 0);
    d->renderList.Clear();
  }
  const ViewRow& row = kViews[view];
  out->fov = row.fov;
  out->turn = row.turn;
  out->eyeHeight = row.eyeHeight;
  float centre[3] = {}, radius = 0;
  const bool attached = ModelGetBoundsSphere(d->model, kAttachKind, centre, &radius) != 0;
  Vec3 position = {centre[0], centre[1], centre[2]};
  if (!attached || row.turn) {
    TArray<float> positions, directions;
    ModelGetActionPoints(d->model, row.key, &positions, &directions);
    Vec3 first = {0, 0, 0}, direction = {0, 1, 0};
    if (positions.Count() >= 3 && directions.Count() >= 3) {
      first = {positions[0], positions[1], positions[2]};
      direction = {directions[0], directions[1], directions[2]};
    }
    positions.Free();
    directions.Free();
    if (!attached) position = {first.x, first.y, first.z - row.height};
    if (row.turn) {
      const float yaw = std::fmod(d->yaw.value, kTwoPi);
      float target = std::atan2(-direction.y, -direction.x);
      if (std::fabs(target + kTwoPi - yaw) < std::fabs(target - yaw))
        target += kTwoPi;
      else if (std::fabs(target - kTwoPi - yaw) < std::fabs(target - yaw))
        target -= kTwoPi;
      out->yaw0 = yaw;
      out->yaw1 = target;
    }
  }
  out->position = position;
  if (!std::isfinite(row.fov)) {
    float h = 0;
    if (attached) {
      h = ModelGetScale(d->model) * radius;
    } else {
      float boundsRadius = 0, top = 0, bottom = 0;
      ModelGetBounds(d->model, kBoundsFigure, &boundsRadius, &top, &bottom);
      h = 0.7f * std::fabs(-top * ModelGetScale(d->model) - position.z);
    }
    out->fov = std::fmax(2.0f * std::atan2(h, kEyeDistance), kMinFov);
  }
  return true;
}

Vec3 Base(const GmDoll* d) {
  return {0, 0, -(HasStyle(d, DOLL_STYLE_SCALE_TO_HEIGHT) ? kScaledCentreHeight : kCentreHeight)};
}

void Reframe(GmDoll* d) {
  if (d->cameraView == DOLL_VIEW_NONE) return;
  GmDollPoint p;
  if (!PointOf(d, d->cameraView, &p)) {
    p.position = d->lookAt.value;
    p.fov = d->fov.value;
  }
  const float t = d->zoom.value;
  d->fov.target = d->fov.value = kFigureFov + t * (p.fov - kFigureFov);
  const Vec3 base = Base(d);
  const Vec3 at = {base.x + (p.position.x - base.x) * t, base.y + (p.position.y - base.y) * t,
                   base.z + (p.position.z - base.z) * t};
  d->lookAt.target = d->lookAt.value = at;
}

void Zoom(GmDoll* d, float delta) {
  const float t = std::fmin(std::fmax(d->zoom.value + 2.0f * delta, 0.0f), 1.0f);
  d->zoom.value = d->zoom.target = t;
  Reframe(d);
}

void FrameView(GmDoll* d, uint32_t view, bool immediate) {
  GmDollPoint p;
  if (!PointOf(d, view, &p)) {
    d->pendingView = view;
    d->pendingImmediate = immediate;
    return;
  }
  d->pendingView = DOLL_VIEW_NONE;
  d->focusView = view;
  if (d->closeUp) p.fov = kMinFov;
  if (view == d->cameraView) {
    d->zoom.target = 1;
    d->lookAt.target = p.position;
    d->fov.target = p.fov;
  } else if (view == DOLL_VIEW_FIGURE && d->cameraView != DOLL_VIEW_NONE) {
    if (d->zoom.target > kZoomGoalToFigure) d->zoom.target = 0;
  } else {
    d->zoom.target = 0;
    d->lookAt.target = p.position;
    d->fov.target = p.fov;
  }
  d->pointHeight = p.eyeHeight;
  if (p.turn) {
    d->yaw.value = p.yaw0;
    d->yaw.target = p.yaw1;
  }
  if (immediate) {
    Jump(&d->fov);
    Jump(&d->yaw);
    Jump(&d->zoom);
    d->lookAt.value = d->lookAt.target;
    d->lookAt.velocity = {0, 0, 0};
  }
}

void SetMouseFlags(GmDoll* d) {
  uint32_t flags = FRAME_MOUSE_FLAG_LEFT | FRAME_MOUSE_FLAG_OVER;
  if (d->rotatable) flags |= FRAME_MOUSE_FLAG_RIGHT;
  if (d->cameraView != DOLL_VIEW_NONE) flags |= FRAME_MOUSE_FLAG_MIDDLE | FRAME_MOUSE_FLAG_WHEEL;
  FrameSetMouseFlags(d->frame, flags, ~flags);
}

// --- messages

void Create(FrameId frame, uintptr_t* word) {
  auto* d = new GmDoll;
  d->frame = frame;
  d->lookAt = {0.25f, {0, 0, -34}, {0, 0, -34}, {0, 0, 0}};
  d->fov = {0.25f, kFigureFov, kFigureFov, 0};
  d->zoom = {0.5f, 0, 0, 0};
  d->yaw = {0.25f, kInitialYaw, kInitialYaw, 0};
  *word = reinterpret_cast<uintptr_t>(d);
  s_dolls.push_back(d);
  d->lightZone = GrLightZoneCreate(1);
  for (unsigned i = 0; i < 2; ++i)
    d->lights[i] = GrLightCreateInZone(d->lightZone, 0, kLights[i].color, kLights[i].intensity);
  if (HasStyle(d, DOLL_STYLE_BACKGROUND))
    d->background = CreateBackground(HasStyle(d, DOLL_STYLE_BACKGROUND_PASS));
  SetMouseFlags(d);
}

void Destroy(GmDoll* d) {
  for (HandleRec*& light : d->lights) HandleCloseSafe(light);
  HandleCloseSafe(d->lightZone);
  ReleaseComposites(d);
  DestroyBackground(d->background);
  delete d->teamRecord;
  d->renderList.Free();
  std::erase(s_dolls, d);
  delete d;
}

void SetAppearance(GmDoll* d, uint32_t word) {
  const uint32_t old = d->appearance;
  d->appearance = word;
  if (d->compositePlayer || !d->compositeBasic) {
    if (!d->compositePlayer) MakePlayer(d);
    if (d->compositePlayer && !CompositeSetAppearance(d->compositePlayer, word, nullptr)) {
      // Another profession, race or sex: a new composite.
      ReleaseComposites(d);
      MakePlayer(d);
    }
  }
  const uint32_t keep = CharCliAppearanceEncodeSlot(3, 0xFFFFFFFF);
  const uint32_t face = CharCliAppearanceEncodeSlot(5, 0xFFFFFFFF);
  if (((word ^ old) & keep) == 0 && ((word ^ old) & face) != 0 && d->model &&
      ModelIsLoaded(d->model)) {
    ModelRender(d->model, 0, &d->renderList, 0);
    d->renderList.Clear();
    if (d->pendingView == DOLL_VIEW_NONE) Reframe(d);
    d->lookAt.value = d->lookAt.target;
    d->fov.value = d->fov.target;
  }
}

void ShowComposite(GmDoll* d, HComposite composite, bool closeUp) {
  const bool basicOnly = d->compositeBasic && !d->compositePlayer;
  ReleaseComposites(d);
  if (closeUp) d->closeUp = true;
  if (composite) {
    d->compositeBasic = HandleDuplicate(composite);
    d->model = CompositeGetModel(d->compositeBasic);
    ItemsAndScale(d);
  } else if (basicOnly) {
    MakePlayer(d);
  }
}

void SetDisplayFlags(GmDoll* d, const GmDollDisplayFlags& f) {
  const uint32_t old = d->displayFlags;
  d->displayFlags = (old & ~f.clear) | f.set;
  const uint32_t changed = old ^ d->displayFlags;
  if ((changed & DOLL_DISPLAY_NO_TEAM_COLOR) && d->compositePlayer) ApplyTeamColors(d);
  if (changed & (DOLL_DISPLAY_NO_SLOT4 | DOLL_DISPLAY_NO_SLOT7 | DOLL_DISPLAY_NO_SLOT8))
    for (unsigned slot : {4u, 7u, 8u})
      ApplyItemSlot(d, slot, d->items[slot], d->itemColors[slot], false);
}

void OnMouseMove(GmDoll* d, const FrameMsgMouse& m) {
  // The frame system delivers the held buttons: 2 middle, 4 right.
  if (!(m.buttonState & 2)) {
    d->yaw.value -= m.x * kYawPerUnit;
    d->yaw.target -= m.x * kYawPerUnit;
  }
  if (d->cameraView != DOLL_VIEW_NONE) Zoom(d, m.y * kZoomPerUnit);
}

void Interaction(GmDoll* d, const GmDollInteraction& rec) {
  d->rotatable = rec.rotatable != 0;
  d->cameraView = rec.cameraView;
  SetMouseFlags(d);
  if (rec.cursor) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(kCursorArt, path);
    FrameSetCursorArt(d->frame, path, kCursorHot, kCursorHot);
  } else {
    FrameClearCursor(d->frame);
  }
}

// --- drawing

Vec3 LightDirection(float yaw, const LightRow& row) {
  const Vec3 w = {-std::cos(yaw), -std::sin(yaw), 0};
  const Vec3 v = MathVec3RotateAxis(w, {0, 0, -1}, row.turn);
  Vec3 axis = {-v.y, v.x, 0};
  MathVec3Normalize(&axis);
  return MathVec3RotateAxis(v, axis, row.tilt);
}

void Draw(GmDoll* d, float dt) {
  if (!d->model) return;
  // 1.
  MathSpringDamp1(&d->fov, dt);
  MathSpringDamp1(&d->yaw, dt);
  MathSpringDamp1(&d->zoom, dt);
  MathSpringDamp3(&d->lookAt, dt);
  // 2.
  if (d->background) AdvanceBackground(d->background, dt);
  // 3.
  if (!d->modelLoaded && ModelIsLoaded(d->model)) {
    d->modelLoaded = true;
    if (d->pendingView != DOLL_VIEW_NONE) FrameView(d, d->pendingView, d->pendingImmediate);
  }
  // 4.
  if (d->cameraView == DOLL_VIEW_NONE) {
    GmDollPoint p;
    if (d->focusView == DOLL_VIEW_HEAD_COMPUTED && PointOf(d, d->focusView, &p))
      d->lookAt.value = d->lookAt.target = p.position;
  } else {
    Reframe(d);
  }
  // 5.
  const Vec3 at = d->lookAt.value;
  const float dx = std::cos(d->yaw.value), dy = std::sin(d->yaw.value);
  const Vec3 far = {at.x + dx * kEyeDistance * kFarEyeCos, at.y + dy * kEyeDistance * kFarEyeCos,
                    at.z - kFarEyeRise};
  const Vec3 close = {at.x + dx * kEyeDistance, at.y + dy * kEyeDistance, at.z + d->pointHeight};
  const float t = d->zoom.value;
  const Vec3 eye = {far.x + (close.x - far.x) * t, far.y + (close.y - far.y) * t,
                    far.z + (close.z - far.z) * t};
  // 6.
  const float half = ModelGetMaterialMode() ? 0.5f : 1.0f;
  for (unsigned i = 0; i < 2; ++i) {
    if (!d->lights[i]) continue;
    GrLightSetColor(d->lights[i], kLights[i].color, kLights[i].intensity * half);
    GrLightSetSecondaryColor(d->lights[i], kLights[i].second, kLights[i].secondIntensity * half);
    d->lightDirections[i] = LightDirection(d->yaw.value, kLights[i]);
    GrLightSetDirection(d->lights[i], d->lightDirections[i], 0);
  }
  // 7.
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, eye, at, kUp);
  FrameSetPerspective(d->frame, d->fov.value, kFarDistance, 0);
  Vec3 viewer, ray;
  GrTransformScreenToWorld(&viewer, 0, 0, 0);
  GrTransformScreenToRay(&ray, 0, 0);
  ModelPushView();
  ModelSetView(viewer.x, viewer.y, viewer.z, ray.x, ray.y, ray.z);
  // 8.
  float step = dt;
  if (d->freezeTime > 0) {
    d->freezeTime -= dt;
    step = 0;
  }
  d->renderList.Clear();
  if (d->partMask != kPartMaskHidden) ModelRender(d->model, step, &d->renderList, 0);
  ModelPopView();
  if (d->renderList.Count()) {
    GrModelsCaptureTransforms(d->renderList.Count(), d->renderList.Data());
    GrModelsSetLightZone(d->renderList.Count(), d->renderList.Data(), d->lightZone);
  }
  // 9.
  GrDevicePushFog(nullptr);
  const uint32_t noColor = 0;
  GrDeviceSetFog(nullptr, &noColor, 0, 0);
  GrDeviceSetHaze(nullptr, 0, 0);
  // 10.
  GmDollBackgroundSphere* b = d->background;
  const bool withBackground = b && b->model && GrDeviceGetDebugMode(nullptr) == 0;
  if (withBackground) CaptureBackground(b);
  if (HasStyle(d, DOLL_STYLE_BACKGROUND_PASS)) {
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, nullptr);
    if (withBackground && HasStyle(d, DOLL_STYLE_BACKGROUND))
      GrDeviceRenderModels(nullptr, 1, &b->model, 0);
    if (d->renderList.Count())
      GrDeviceRenderModels(nullptr, d->renderList.Count(), d->renderList.Data(), 0);
  } else {
    if (withBackground) d->renderList.Add(b->model);
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, nullptr);
    if (d->renderList.Count())
      GrDeviceRenderModels(nullptr, d->renderList.Count(), d->renderList.Data(), 0);
  }
  GrDevicePopFog(nullptr);
  // 11.
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

}  // namespace

GmDoll* GmDollGetForTest(FrameId frame) {
  for (GmDoll* d : s_dolls)
    if (d->frame == frame) return d;
  return nullptr;
}

bool GmDollGetPointForTest(FrameId frame, uint32_t view, GmDollPoint* point) {
  GmDoll* d = GmDollGetForTest(frame);
  return d && PointOf(d, view, point);
}

uintptr_t GmDollFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  GmDoll* d = DollOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->styles |= FRAME_STYLE_3D_VIEW;
      break;
    case FRAME_MSG_CREATE:
      Create(hdr->frameId, hdr->param);
      break;
    case FRAME_MSG_DESTROY:
      if (d) Destroy(d);
      *hdr->param = 0;
      break;
    default:
      if (!d) break;
      switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN: {
          const auto& m = *static_cast<const FrameMsgMouse*>(param);
          if (m.button <= FRAME_MOUSE_BUTTON_RIGHT && d->rotatable) FrameLockMouse(m.button);
          FrameNotifyParent(d->frame, DOLL_NOTIFY_MOUSE_DOWN, 0, 0);
          break;
        }
        case FRAME_MSG_MOUSE_OVER:
          FrameNotifyParent(d->frame, DOLL_NOTIFY_MOUSE_OVER, 0, 0);
          break;
        case FRAME_MSG_MOUSE_MOVE_RELATIVE:
          OnMouseMove(d, *static_cast<const FrameMsgMouse*>(param));
          break;
        case FRAME_MSG_MOUSE_WHEEL:
          if (d->cameraView != DOLL_VIEW_NONE) {
            const auto& m = *static_cast<const FrameMsgMouse*>(param);
            Zoom(d, float(int32_t(m.button)) * kZoomPerUnit);
          }
          break;
        case FRAME_MSG_DRAW:
          Draw(d, static_cast<const FrameMsgDraw*>(param)->elapsed);
          break;
        case FRAME_MSG_REMEASURED: {
          const auto& m = *static_cast<const FrameMsgRemeasured*>(param);
          std::memcpy(d->layoutSize, &m, sizeof(d->layoutSize));
          break;
        }
        case DOLL_MSG_FREEZE:
          d->freezeTime = *static_cast<const float*>(param);
          break;
        case DOLL_MSG_SET_APPEARANCE:
          SetAppearance(d, uint32_t(reinterpret_cast<uintptr_t>(param)));
          break;
        case DOLL_MSG_SET_BACKGROUND: {
          ASSERTMSG(HasStyle(d, DOLL_STYLE_BACKGROUND),
                    "FrameTestStyles(m_frame, DOLL_STYLE_BACKGROUND)");
          if (!d->background) break;
          const auto& rec = *static_cast<const GmDollBackground*>(param);
          GmDollColorSpring& c = d->background->color;
          const float goal[4] = {float(rec.color & 0xFF), float((rec.color >> 8) & 0xFF),
                                 float((rec.color >> 16) & 0xFF), float(rec.color >> 24)};
          for (unsigned i = 0; i < 4; ++i) {
            c.target[i] = goal[i];
            if (rec.immediate) {
              c.value[i] = goal[i];
              c.velocity[i] = 0;
            }
          }
          break;
        }
        case DOLL_MSG_SET_PART_MASK: {
          const uint32_t mask = uint32_t(reinterpret_cast<uintptr_t>(param));
          if (mask == d->partMask) break;
          d->partMask = mask;
          if (NeedPlayer(d)) ApplyPartMask(d);
          break;
        }
        case DOLL_MSG_SHOW_COMPOSITE:
        case DOLL_MSG_SHOW_CLOSE_UP:
          ShowComposite(d, param ? static_cast<const GmDollComposite*>(param)->composite : nullptr,
                        hdr->msgId == DOLL_MSG_SHOW_CLOSE_UP);
          break;
        case DOLL_MSG_SET_ITEM_SLOT: {
          const auto& rec = *static_cast<const GmDollItemSlot*>(param);
          ApplyItemSlot(d, rec.slot, rec.item, rec.color, false);
          break;
        }
        case DOLL_MSG_SET_INTERACTION:
          Interaction(d, *static_cast<const GmDollInteraction*>(param));
          break;
        case DOLL_MSG_SET_OPACITY: {
          const float opacity = std::fmin(std::fmax(*static_cast<const float*>(param), 0.0f), 1.0f);
          if (d->model) ModelSetOpacity(d->model, uint32_t(std::floor(opacity * 255.0f)));
          if (d->background) d->background->opacity = opacity;
          break;
        }
        case DOLL_MSG_SET_TEAM_RECORD: {
          delete d->teamRecord;
          d->teamRecord = nullptr;
          if (param)
            d->teamRecord = new CompositeTabard(*static_cast<const CompositeTabard*>(param));
          if (!(d->displayFlags & DOLL_DISPLAY_NO_TEAM_COLOR) && NeedPlayer(d)) ApplyTeamColors(d);
          break;
        }
        case DOLL_MSG_SET_TEAM_COLOR: {
          const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(param));
          if (id == d->teamColor) break;
          d->teamColor = id;
          if (!(d->displayFlags & DOLL_DISPLAY_NO_TEAM_COLOR) && NeedPlayer(d)) ApplyTeamColors(d);
          break;
        }
        case DOLL_MSG_SET_DISPLAY_FLAGS:
          SetDisplayFlags(d, *static_cast<const GmDollDisplayFlags*>(param));
          break;
        case DOLL_MSG_FRAME_VIEW: {
          const auto& rec = *static_cast<const GmDollFrameView*>(param);
          if (rec.view >= DOLL_VIEWS) {
            LOG_MSG_ONCE(2, u"Doll: view %u out of range", rec.view);
            break;
          }
          FrameView(d, rec.view, rec.immediate != 0);
          break;
        }
        case DOLL_MSG_SET_ITEM: {
          const auto& rec = *static_cast<const GmDollCompositeItem*>(param);
          if (rec.id < kCompositeItemLimit && NeedPlayer(d))
            CompositeSetItem(d->compositePlayer, rec.id, rec.color, rec.material);
          break;
        }
        default:
          break;
      }
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
