// The character views' overhead bar and target marker: the bar's dynamic
// geometry (four quads over texture file 95099) and a marker quad (texture
// file 104587), both with two-stage materials (each layer samples the one
// texture through its own coordinate set and modulates the layer below),
// placed facing the camera above the character's head.
#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avcharview.h"

using namespace IAgentView;

namespace {

constexpr uint32_t kBarTextureFile = 95099;
constexpr uint32_t kMarkerTextureFile = 104587;
// Position and two texture coordinate sets.
constexpr uint32_t kBarVertexFormat = 769;
constexpr uint32_t kTextureFlags = 32;

// Shared by every bar and owned here from AvCharBarResourcesInit to AvCharBarResourcesShutdown.
// Bars use the material directly but clone the marker model.
HandleRec* s_barMaterial = nullptr;
HandleRec* s_markerModel = nullptr;

HandleRec* TwoStageMaterial(uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  HandleRec* texture = GrTextureCreateFromFile(path, kTextureFlags);
  // Both stages get the same texture handle. It is closed below once the material exists, so the
  // material must keep the texture alive itself.
  HandleRec* textures[2] = {texture, texture};
  const uint32_t ops[2] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
  const int32_t sets[2] = {0, 1};
  HandleRec* material = GrMaterialCreate(2, textures, ops, nullptr, sets, nullptr,
                                         GR_MATERIAL_DISABLE_CULLING, 1);
  HandleCloseSafe(texture);
  return material;
}

void Place(HandleRec* model, const Vec3& at, float scale) {
  const Vec2* ground = AvGetCameraGroundDirection();
  // The quads lie in the x = 0 plane, so turning +x against the camera's ground direction shows
  // their face. With direction (1, 0) the turn is half a circle. A NaN direction falls back to no
  // turn.
  const float angle = std::atan2(-ground->y, -ground->x);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformTranslate(GR_TRANSFORM_WORLD, at);
  GrTransformRotate(GR_TRANSFORM_WORLD, std::isfinite(angle) ? angle : 0, Vec3{0, 0, 1});
  GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
  GrModelSetWorldTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

// ------------------------------------------------------------------ overhead bar

namespace IAgentView {

// Splits the bar at the fill position f: a left cap, a stretched middle and a right cap cover 0 to
// f, and a fourth quad covers f to 1. All four are written for any fill, so the counts stay at 16
// vertices and 24 indices; unused quads have zero width, the first three at f = 0 and the last at
// f = 1.
void AvCharBarGeometry(float fill, bool highlighted, AvCharBarVertex* v, uint16_t* indices) {
  constexpr float kHalfWidth = 13.5f, kHalfHeight = 1.5f;
  const float f = fill > 0 ? (fill < 1 ? fill : 1) : 0;  // NaN gives 0
  // A cap is 1/126 of the bar, which u() turns into 252 / 126 = 2 of 256 texture units. Below f =
  // 1/63 two full caps would overlap, so each takes half the fill and the middle has no width.
  const float cap = f >= 1.0f / 63 ? 1.0f / 126 : f / 2;
  auto u = [](float position) { return (position * 252 + 2) / 256; };
  // Rows are 32/128 apart and inset by 2/128 at both edges, so row 2 runs from 66/128 to 94/128
  // and does not touch its neighbours.
  auto row = [](unsigned r) { return (r * 32 + 2) / 128.0f; };
  constexpr float kRowHeight = 28 / 128.0f;
  // {plate from, plate to, texture from, texture to, first-set row}.
  struct Quad {
    float from, to, texFrom, texTo;
    unsigned row;
  } quads[4] = {
      {0, cap, 0, cap, 2},
      {cap, f - cap, cap, 1 - cap, 2},
      {f - cap, f, 1 - cap, 1, 2},
      {f, 1, f, 1, 3},
  };
  const unsigned fillRow = highlighted ? 1 : 0;
  for (unsigned q = 0; q < 4; ++q) {
    const Quad& d = quads[q];
    for (unsigned corner = 0; corner < 4; ++corner) {
      const bool right = corner & 1, bottom = corner & 2;
      const float p = right ? d.to : d.from;
      AvCharBarVertex& out = v[q * 4 + corner];
      out.x = 0;
      // Position 0 to 1 maps to y from -13.5 to 13.5; a fill of 0.5 ends at y = 0.
      out.y = -kHalfWidth + 2 * kHalfWidth * p;
      out.z = bottom ? -kHalfHeight : kHalfHeight;
      out.s1 = u(right ? d.texTo : d.texFrom);
      out.t1 = row(d.row) + (bottom ? kRowHeight : 0);
      // The second set follows the position on the whole bar, not the quad's own texture range, so
      // its layer does not stretch or shift as the fill changes.
      out.s2 = u(p);
      out.t2 = row(fillRow) + (bottom ? kRowHeight : 0);
    }
    static constexpr uint16_t kQuad[6] = {0, 2, 1, 1, 2, 3};
    for (unsigned i = 0; i < 6; ++i) indices[q * 6 + i] = uint16_t(kQuad[i] + 4 * q);
  }
}

}  // namespace IAgentView


namespace IAgentView {

// May be called again: each resource is built only while its pointer is null.
void AvCharBarResourcesInit() {
  if (!s_barMaterial) s_barMaterial = TwoStageMaterial(kBarTextureFile);
  if (s_markerModel) return;
  HandleRec* dynaset = GrDynasetCreate(kBarVertexFormat, 0);
  auto* v = static_cast<AvCharBarVertex*>(GrDynasetLockVertices(dynaset, 4));
  for (unsigned corner = 0; corner < 4; ++corner) {
    const bool right = corner & 1, bottom = corner & 2;
    // The first set covers the right half of the texture and the second set the left half, both at
    // full height, so the marker multiplies the two halves together.
    v[corner] = {0,
                 right ? 4.0f : -4.0f,
                 bottom ? -4.0f : 4.0f,
                 right ? 1.0f : 0.5f,
                 bottom ? 1.0f : 0.0f,
                 right ? 0.5f : 0.0f,
                 bottom ? 1.0f : 0.0f};
  }
  GrDynasetUnlockVertices(dynaset, Vec3{0, -4, -4}, Vec3{0, 4, 4});
  static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
  uint16_t* idx = GrDynasetLockIndices(dynaset, 6);
  for (unsigned i = 0; i < 6; ++i) idx[i] = kIndices[i];
  GrDynasetUnlockIndices(dynaset);
  HandleRec* material = TwoStageMaterial(kMarkerTextureFile);
  const HandleRec* geometry[1] = {dynaset};
  const HandleRec* materials[1] = {material};
  s_markerModel = GrModelCreate(1, geometry, materials, nullptr, nullptr);
  HandleCloseSafe(material);
  HandleCloseSafe(dynaset);
}

void AvCharBarResourcesShutdown() {
  HandleCloseSafe(s_barMaterial);
  HandleCloseSafe(s_markerModel);
  // Cleared so that a later init builds both again and AvCharBarCreate does nothing in between.
  s_barMaterial = s_markerModel = nullptr;
}

// Expects an empty bar, since the handles are overwritten without being closed. Each bar has its
// own dynaset because AvCharBarFill rewrites it, and its own marker clone so that colour and
// placement are set per bar.
void AvCharBarCreate(AvCharBar* bar) {
  if (!s_barMaterial || !s_markerModel) return;
  bar->dynaset = GrDynasetCreate(kBarVertexFormat, 0);
  const HandleRec* geometry[1] = {bar->dynaset};
  const HandleRec* materials[1] = {s_barMaterial};
  bar->model = GrModelCreate(1, geometry, materials, nullptr, nullptr);
  bar->marker = GrModelClone(s_markerModel);
  AvCharBarFill(bar, 1, false);
}

void AvCharBarFree(AvCharBar* bar) {
  HandleCloseSafe(bar->marker);
  HandleCloseSafe(bar->model);
  HandleCloseSafe(bar->dynaset);
  *bar = AvCharBar();
}

void AvCharBarFill(AvCharBar* bar, float fill, bool highlighted) {
  if (!bar->dynaset) return;
  AvCharBarVertex vertices[AV_CHAR_BAR_VERTICES];
  uint16_t indices[AV_CHAR_BAR_INDICES];
  AvCharBarGeometry(fill, highlighted, vertices, indices);
  auto* v = static_cast<AvCharBarVertex*>(GrDynasetLockVertices(bar->dynaset, AV_CHAR_BAR_VERTICES));
  for (unsigned i = 0; i < AV_CHAR_BAR_VERTICES; ++i) v[i] = vertices[i];
  // The bounds are those of the full 27 by 3 bar, which hold for any fill because the fourth quad
  // always completes the width.
  GrDynasetUnlockVertices(bar->dynaset, Vec3{0, -13.5f, -1.5f}, Vec3{0, 13.5f, 1.5f});
  uint16_t* idx = GrDynasetLockIndices(bar->dynaset, AV_CHAR_BAR_INDICES);
  for (unsigned i = 0; i < AV_CHAR_BAR_INDICES; ++i) idx[i] = indices[i];
  GrDynasetUnlockIndices(bar->dynaset);
}

void AvCharBarColor(AvCharBar* bar, uint32_t color) {
  if (bar->model) GrModelSetColor(bar->model, color);
  if (bar->marker) GrModelSetColor(bar->marker, color);
}

// Appends the bar's own handles to the list without taking a reference here, so the bar must not
// be freed while the list is in use. A null markerAt leaves the marker out.
void AvCharBarDraw(AvCharBar* bar, const Vec3& at, float scale, const Vec3* markerAt,
                   TArray<HandleRec*>* models) {
  if (!bar->model) return;
  Place(bar->model, at, scale);
  models->Add(bar->model);
  if (markerAt && bar->marker) {
    // The marker ignores the bar's scale: its 8-unit quad is always drawn 12 units wide.
    Place(bar->marker, *markerAt, 1.5f);
    models->Add(bar->marker);
  }
}

}  // namespace IAgentView
