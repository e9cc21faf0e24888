// The card carousel's geometry.
#include "krz/ui/uicardselect.h"

#include <array>
#include <cmath>

#include "base/rtl/assert.h"

namespace {
constexpr float PI_F = 3.14159265358979323846f;
}  // namespace

// Cards are spaced 1 / (v - 1) apart and centred as a row on 0.5 before the scroll is added. With
// n = 3 and v = 5 the cards stand at 0.25, 0.5 and 0.75. Results below 0 or above 1 are normal and
// mean that the card is off the path. v must be at least 2, or the span is zero.
float UiCardPathPosition(uint32_t i, uint32_t n, uint32_t v, float scroll) {
  const float span = float(v) - 1;
  return 0.5f - 0.5f * (float(n) - 1) / span + float(i) / span + scroll;
}

// Chooses the horizontal view first, then lays the points on half an ellipse sized to that view.
// It depends on the pixel aspect, so it has to run again after each resize.
void UiCardPathSetup(const UiCardSelectParams& params, const Vec2& size, UiCardPath* path) {
  ASSERTMSG(params.visibleCards >= 2, "m_params.visibleCards >= 2");
  // A size that is not known yet counts as square, the same fallback that Projection uses.
  const float aspect = (size.x > 0 && size.y > 0) ? size.x / size.y : 1.0f;
  const float b = 1.2f * params.cardHeight;
  // The view is at least 2 units wide and at least 1.2 card heights high. On a wide frame where 2
  // / aspect falls below that height, the width grows instead.
  if (2 / aspect > b) {
    path->viewWidth = 2;
    path->fov = 1.308997f;
  } else {
    path->viewWidth = aspect * b;
    // The factor is half of tan(37.5 degrees), so at a width of 2 this gives the same 75 degrees
    // as the branch above and the view does not jump when a resize crosses the limit.
    path->fov = 2 * std::atan(aspect * b * 0.3836635f);
  }
  const uint32_t k = params.visibleCards - 1;
  // Half the view plus half a card, so that a card standing at either end of the path has its
  // centre half a card beyond the view's half width.
  const float e = 0.5f * params.cardWidth + 0.5f * path->viewWidth;
  const float f = e * (params.referenceDepth - params.endDepth);
  path->points.resize(k);
  for (uint32_t j = 0; j < k; ++j) {
    // One point has no span to spread over: it stands at the left end (angle 0).
    const float angle = k > 1 ? PI_F * float(j) / float(k - 1) : 0.0f;
    // The x runs from -e to e while the depth leaves endDepth and returns to it. With three points
    // the angles are 0, 90 and 180 degrees, giving x = -e, 0, e and depths endDepth, f + endDepth,
    // endDepth.
    path->points[j] = {-e * std::cos(angle), 0, f * std::sin(angle) + params.endDepth};
  }
}

// Interpolates with a Catmull-Rom cubic, which passes through each path point. The tangent is the
// derivative along the current segment and is not normalised, so only its direction is useful to a
// caller. t outside 0..1 asserts; PushCardFrame clamps before it calls.
void UiCardPathEvaluate(const UiCardPath& path, float t, Vec3* position, Vec3* tangent) {
  ASSERTMSG(t >= 0.0f && t <= 1.0f, "t >= 0.0f && t <= 1.0f");
  const uint32_t count = uint32_t(path.points.size());
  ASSERTMSG(count > 0, "count > 0");
  // With four points and t = 0.5, b is 1.5: the segment runs from point 1 to point 2, u is 0.5,
  // and points 0 and 3 shape the curve.
  const float b = t * float(count - 1);
  const uint32_t i0 = uint32_t(std::floor(b));
  const uint32_t i1 = uint32_t(std::ceil(b));
  ASSERTMSG(i0 < count, "i0 < count");
  ASSERTMSG(i1 < count, "i1 < count");
  // The outer neighbours repeat the end point where the path has no further point, which keeps the
  // index in range on the first and last segments.
  const Vec3& p0 = path.points[i0 > 0 ? i0 - 1 : 0];
  const Vec3& p1 = path.points[i0];
  const Vec3& p2 = path.points[i1];
  const Vec3& p3 = path.points[i1 + 1 < count ? i1 + 1 : i1];
  const float u = b - float(i0);
  auto axis = [u](float q0, float q1, float q2, float q3, float* pos, float* tan) {
    const float a = (-q0 + 3 * q1 - 3 * q2 + q3) / 2;
    const float bb = (2 * q0 - 5 * q1 + 4 * q2 - q3) / 2;
    const float c = (q2 - q0) / 2;
    const float d = q1;
    *pos = ((a * u + bb) * u + c) * u + d;
    *tan = (3 * a * u + 2 * bb) * u + c;
  };
  axis(p0.x, p1.x, p2.x, p3.x, &position->x, &tangent->x);
  axis(p0.y, p1.y, p2.y, p3.y, &position->y, &tangent->y);
  axis(p0.z, p1.z, p2.z, p3.z, &position->z, &tangent->z);
}

// Limits value and target together, since a target left outside the range would pull the spring
// back out on the next frame.
void UiCardClampScroll(uint32_t n, uint32_t v, float* value, float* target) {
  // At scroll m the first card stands 1.5 card steps from the left end, and at -m the last card
  // stands as far from the right end. With n = 9 and v = 5, m is 0.875 and card 0 stops at
  // position 0.375.
  const float m = (0.5f * (float(n) - 1) - (0.5f * float(v) - 2)) / (float(v) - 1);
  // A row of at most v - 2 cards fits without scrolling and is held centred at 0.
  if (m >= 0 && float(n) > float(v) - 2) {
    *value = std::fmin(std::fmax(*value, -m), m);
    *target = std::fmin(std::fmax(*target, -m), m);
  } else {
    *value = 0;
    *target = 0;
  }
}

// Returns a new scroll target and changes nothing itself. A selected card in the middle of the
// path (0.1 to 0.9) leaves the target alone; one near or past an end is moved to a slot further
// in. Positions are measured at the current scroll value, not at the target.
float UiCardScrollIntoView(uint32_t selected, uint32_t n, uint32_t v, float scrollValue,
                           float scrollTarget) {
  if (selected >= n) return scrollTarget;
  uint32_t first = n;
  for (uint32_t i = 0; i < n; ++i) {
    const float p = UiCardPathPosition(i, n, v, scrollValue);
    if (p >= 0 && p <= 1) {
      first = i;
      break;
    }
  }
  // With no card on the path there is no slot to measure from, so the target stays.
  if (first == n) return scrollTarget;
  const float p = UiCardPathPosition(selected, n, v, scrollValue);
  // Signed and wide, because first + v - 3 goes below zero when v is 2 and first is 0.
  int64_t goal;
  if (p > 0.9f) {
    // With n = 9, v = 5 and scroll 0, card 2 is the first on the path and card 6 stands at 1.0.
    // The goal is slot 4 at 0.5, so the returned target is -0.5 and card 6 comes to rest in the
    // middle.
    goal = int64_t(first) + int64_t(v) - 3;
  } else if (p < 0.1f) {
    goal = int64_t(first) + 1;
  } else {
    return scrollTarget;
  }
  // The goal's position by the same formula (a goal past either end is a
  // position on the path's extension).
  const float span = float(v) - 1;
  const float pGoal = 0.5f - 0.5f * (float(n) - 1) / span + float(goal) / span + scrollValue;
  // Scroll adds directly to every position, so the distance from the card to its goal is also the
  // change in scroll.
  return scrollValue - (p - pGoal);
}

// Searches from the neighbour of from and wraps round. The last of the n tries lands on from
// itself, so a lone enabled card finds itself again. Returns -1 for an empty list or when nothing
// is enabled.
int32_t UiCardNextEnabled(const std::vector<bool>& enabled, int32_t from, bool forward) {
  const int32_t n = int32_t(enabled.size());
  if (n == 0) return -1;
  int32_t at = from;
  // No valid start (such as -1 for no selection) begins just outside the list, so the first step
  // reaches card 0 going forward or card n - 1 going back.
  if (at < 0 || at >= n) at = forward ? -1 : n;
  for (int32_t tries = 0; tries < n; ++tries) {
    at = forward ? at + 1 : at - 1;
    if (at >= n) at = 0;
    if (at < 0) at = n - 1;
    if (enabled[size_t(at)]) return at;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The carousel frame.

#include <string>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uilanguage.h"
#include "krz/ui/uistatic.h"

namespace {

constexpr uint32_t FILE_BORDER = 164397;
constexpr uint32_t FILE_GLOW = 164307;
constexpr uint32_t SOUND_CARD = 175326;
constexpr uint32_t SOUND_HIGHLIGHT = 175324;
constexpr uint32_t SOUND_SELECT = 175330;
// Set once a card's fade has begun, so that its sound plays once per fade and not on each frame.
constexpr uint32_t CARD_FADE_STARTED = 0x1;
constexpr uint32_t CARD_ENABLED = 0x2;
constexpr uint32_t CARD_HIGHLIGHTED = 0x4;
constexpr uint32_t CARD_SELECTED = 0x8;
constexpr uint32_t CARD_VERTICAL = 0x10;
// Written by OnRender and read by OnCache; it is the only thing that decides whether a card is
// drawn.
constexpr uint32_t CARD_VISIBLE = 0x20;
constexpr float BORDER_WIDTH = 0.0234375f;
// Border and face have different depths so that the two never lie in one plane.
constexpr float BORDER_DEPTH = -0.015f;
constexpr float FACE_DEPTH = -0.005f;
constexpr float GLOW_INSET = 0.18036f;
// A fraction of the caption box measured from its centre. The box edge is at 0.5, so captions
// start just inside it.
constexpr float CAPTION_DROP = 0.46875f;
constexpr uint32_t CAPTION_DISABLED_COLOR = 0xFFA0A0A0u;
constexpr uint32_t TEXT_LANGUAGE_STACKED = 7;
constexpr uint32_t FVF_POS_UV = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);

// Counts the cards of all carousels together. Add raises it and the UiCard destructor lowers it;
// when it reaches zero the shared glow is released.
uint32_t s_cardCount = 0;
// Built by the first Add and cloned for each card; it is null while no card exists.
HGrModel s_glowModel = nullptr;
// The glow's file texture, kept with the model: a file texture whose last
// handle closes while its file still loads never finishes loading for the
// materials that hold it.
HGrTexture s_glowTexture = nullptr;

// The member order has to match FVF_POS_UV: the position first, then one pair of texture
// coordinates.
struct PosUv {
  float x, y, z, u, v;
};

// The callers close their own geoset handles straight after this returns, so the model has to hold
// its own references to them.
HGrModel MakeModel(uint32_t count, const HandleRec* const* geosets, const HandleRec* const* materials) {
  HGrModel model = GrModelCreate(count, geosets, materials, nullptr, nullptr);
  ASSERTMSG(model, "model");
  return model;
}

// The shared glow: the static mesh with the glow texture over a radial grey.
HGrModel MakeGlowModel() {
  // The mesh has four groups, numbered 0 to 3, so that PlaceCard can give each corner its own
  // world transform.
  HGrGeoset geoset = GrGeosetCreateGrouped(
      UI_GLOW_VERTICES, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1),
      UiGlowMeshVertices(), UI_GLOW_INDICES, UiGlowMeshIndices(), UI_GLOW_GROUPS, nullptr,
      UI_GLOW_GROUPS, std::array<uint32_t, 4>{0, 1, 2, 3}.data(), 0);
  std::vector<uint32_t> radial(32 * 32);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      const float dx = (float(x) / 32 - 0.5f) * 2, dy = (float(y) / 32 - 0.5f) * 2;
      const float r = std::sqrt(dx * dx + dy * dy);
      // Clamped before squaring, because 1 - r is negative in the corners and its square would
      // light them up again.
      const float k = std::fmax(0.0f, 1 - r);
      // The centre texel (16, 16) has r = 0 and gets 200; texel (24, 16) has r = 0.5 and gets 50;
      // everything from r = 1 outwards is black.
      const uint32_t grey = uint32_t(std::floor(200 * k * k));
      radial[y * 32 + x] = 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
  }
  void* bits = radial.data();
  HGrTexture textures[2];
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(FILE_GLOW, path);
  textures[0] = GrTextureCreateFromFile(path, 0);
  s_glowTexture = textures[0];
  textures[1] = GrTextureCreate(&bits, GR_FORMAT_ARGB8888, {32, 32}, 1, GR_TEXTURE_SINGLE_LEVEL);
  const uint32_t texOps[2] = {0, 0}, texFlags[2] = {0, 0};
  HGrMaterial material = GrMaterialCreate(2, textures, texOps, texFlags, nullptr, nullptr, 0, 0);
  const HandleRec* geometry = geoset;
  const HandleRec* materials = material;
  HGrModel model = MakeModel(1, &geometry, &materials);
  HandleClose(material);
  // Only the radial texture is closed here. The handle of the file texture lives on in
  // s_glowTexture until the last card goes.
  HandleCloseSafe(textures[1]);
  HandleClose(geoset);
  return model;
}

// The sheen border: two rings inside the rectangle, each over its own
// material of the border texture (the second with layer flag 0x800).
HGrModel MakeBorderModel(const FrameRect& r, HGrTexture* keep) {
  // The first corner is repeated as the fifth so that the texture's u can run on from 0 to 1 round
  // the rectangle; sharing the vertex would make the last side run back from 0.75 to 0.
  const float corners[5][2] = {{r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}, {r.x0, r.y0}, {r.x0, r.y1}};
  const float w = BORDER_WIDTH;
  const float inner[5][2] = {{r.x0 + w, r.y1 - w}, {r.x1 - w, r.y1 - w}, {r.x1 - w, r.y0 + w},
                             {r.x0 + w, r.y0 + w}, {r.x0 + w, r.y1 - w}};
  uint16_t indices[24];
  for (uint16_t k = 0; k < 4; ++k) {
    const uint16_t o = k, o1 = uint16_t(k + 1), i = uint16_t(5 + k), i1 = uint16_t(6 + k);
    // Vertices 0 to 4 are the outer edge and 5 to 9 the inner edge. Side 0 becomes the triangles
    // 0, 1, 5 and 5, 1, 6.
    const uint16_t quad[6] = {o, o1, i, i, o1, i1};
    for (int q = 0; q < 6; ++q) indices[k * 6 + q] = quad[q];
  }
  HandleRec* geosets[2];
  for (int ring = 0; ring < 2; ++ring) {
    // Both rings have the same shape and differ only in the half of the texture they show: 0.5 to
    // 1 for the first, 0 to 0.5 for the second.
    const float vOuter = ring == 0 ? 0.5f : 0.0f, vInner = ring == 0 ? 1.0f : 0.5f;
    PosUv v[10];
    for (int k = 0; k < 5; ++k) {
      v[k] = {corners[k][0], corners[k][1], BORDER_DEPTH, 0.25f * float(k), vOuter};
      v[5 + k] = {inner[k][0], inner[k][1], BORDER_DEPTH, 0.25f * float(k), vInner};
    }
    geosets[ring] = GrGeosetCreate(10, FVF_POS_UV, v, 24, indices, 0);
  }
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(FILE_BORDER, path);
  HGrTexture texture = GrTextureCreateFromFile(path, 32);
  const uint32_t texOp = 0, plainFlags = 0, sheenFlags = 0x800;
  HGrMaterial materials[2] = {
      GrMaterialCreate(1, &texture, &texOp, &plainFlags, nullptr, nullptr, 0, 0),
      GrMaterialCreate(1, &texture, &texOp, &sheenFlags, nullptr, nullptr, 0, 0)};
  const HandleRec* g[2] = {geosets[0], geosets[1]};
  const HandleRec* m[2] = {materials[0], materials[1]};
  HGrModel model = MakeModel(2, g, m);
  for (HandleRec* h : materials) HandleClose(h);
  for (HandleRec* h : geosets) HandleClose(h);
  *keep = texture;
  return model;
}

// tex holds left u, top v, right u and bottom v in that order. The material stays the caller's and
// is not closed here, unlike the geoset.
HGrModel MakeFaceModel(const FrameRect& r, const float tex[4], HGrMaterial material) {
  const PosUv v[4] = {{r.x0, r.y1, FACE_DEPTH, tex[0], tex[1]},
                      {r.x1, r.y1, FACE_DEPTH, tex[2], tex[1]},
                      {r.x0, r.y0, FACE_DEPTH, tex[0], tex[3]},
                      {r.x1, r.y0, FACE_DEPTH, tex[2], tex[3]}};
  static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
  HGrGeoset geoset = GrGeosetCreate(4, FVF_POS_UV, v, 6, kIndices, 0);
  const HandleRec* g = geoset;
  const HandleRec* m = material;
  HGrModel model = MakeModel(1, &g, &m);
  HandleClose(geoset);
  return model;
}

// One card with everything it owns. Only Add should create one, because the destructor counts
// s_cardCount down and asserts if it is already zero.
struct UiCard {
  HGrModel glow = nullptr;
  uint32_t flags = 0;
  HGrModel face = nullptr;
  FrameRect rect{};
  MathSpring1 scale{0.1f, 1, 1, 0};
  // The border texture's shift, kept in 0..1 by OnRender.
  float sheen = 0;
  HGrModel border = nullptr;
  HGrTexture borderTexture = nullptr;  // kept while the border lives (see s_glowTexture)
  // The coded caption as asked for, and its decoded text once it arrived.
  std::u16string coded;
  std::u16string decoded;
  // Tells a caption that was decoded to an empty text from one whose answer is still due.
  bool hasDecoded = false;
  // The key of the decode this card waits for (0 none): an answer with any
  // other key is stale.
  uint32_t requestKey = 0;
  std::vector<FrameRect> glyphRects;
  TArray<HGrModel> captionModels{8};
  Vec3 captionOffset{};
  // Per caption model: its offset within the block (stacked glyphs).
  std::vector<Vec3> glyphOffsets;

  // Clears the models and their offsets together, because PlaceCard pairs them by index. The coded
  // and decoded texts stay, so BuildCaption can lay the caption out again.
  void ReleaseCaption() {
    for (unsigned i = 0; i < captionModels.Count(); ++i) HandleClose(captionModels[i]);
    captionModels.Clear();
    glyphRects.clear();
    glyphOffsets.clear();
  }
  // The card's own glow clone is closed before the count is lowered, so the shared model is
  // released only after the last clone has been closed.
  ~UiCard() {
    ReleaseCaption();
    HandleCloseSafe(glow);
    HandleCloseSafe(face);
    HandleCloseSafe(border);
    HandleCloseSafe(borderTexture);
    ASSERTMSG(s_cardCount, "s_cardCount");
    if (--s_cardCount == 0) {
      HandleClose(s_glowModel);
      s_glowModel = nullptr;
      HandleCloseSafe(s_glowTexture);
      s_glowTexture = nullptr;
    }
  }
};

class UiCardSelect;
// The live carousels, for the caption query.
std::vector<UiCardSelect*> s_carousels;

class UiCardSelect : public UiCtlInstance {
 public:
  UiCardSelect() { s_carousels.push_back(this); }
  ~UiCardSelect() override {
    Clear();
    std::erase(s_carousels, this);
  }
  FrameId Frame() const { return m_frameId; }
  // Hands out the card's own handles without taking references. They hold only until the caption
  // is next released or rebuilt. An index out of range gives an empty list.
  std::vector<HandleRec*> CaptionModels(uint32_t index) const {
    std::vector<HandleRec*> out;
    if (index >= Count()) return out;
    const TArray<HGrModel>& models = m_cards[index]->captionModels;
    for (unsigned k = 0; k < models.Count(); ++k) out.push_back(models[k]);
    return out;
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  void OnCreate(const uintptr_t* createParam) override;
  void OnKeyCommand(const FrameMsgKey* msg) override;
  void OnMouseDown(const FrameMsgMouse* msg) override;
  // Only remembers the position. Hover and edge scrolling are worked out from it in OnRender, so
  // they also respond when the cards move under a still mouse.
  void OnMouseMove(const FrameMsgMouse* msg) override { m_mouse = {msg->x, msg->y}; }
  void OnCache(const FrameMsgDraw* msg) override;
  void OnResized(const FrameMsgRemeasured* msg) override;
  void OnDecodedText(const FrameMsgDecodedText* msg) override;
  void OnLanguageChange(const FrameMsgLanguage* msg) override;
  void OnRender(const FrameMsgLayoutDone* msg) override;

 private:
  uintptr_t ClassMessage(uint32_t msgId, void* param);
  uint32_t Count() const { return uint32_t(m_cards.size()); }
  float Position(uint32_t i) const {
    return UiCardPathPosition(i, Count(), m_params.visibleCards, m_scroll.value);
  }
  bool InView(uint32_t i) const {
    const float p = Position(i);
    return p >= 0 && p <= 1;
  }
  void Add(const UiCardAddMsg& msg);
  void Clear();
  void Select(uint32_t index, uint32_t doubleClick);
  void ScrollIntoView();
  void RequestCaption(UiCard* card);
  void BuildCaption(UiCard* card);
  void Projection();
  void MouseRay(const Vec2& at, Vec3* origin, Vec3* direction);
  void PlaceCard(uint32_t i);
  int32_t HitCard(const Vec2& at);

  UiCardSelectParams m_params{};
  FrameRect m_inner{}, m_outer{};
  Vec2 m_pixels{0, 0};
  std::vector<UiCard*> m_cards;
  // Runs parallel to m_cards: Add and Clear have to change both lists together.
  std::vector<MathSpring1> m_fadeIn;
  Vec2 m_mouse{0, 0};
  std::vector<HGrModel> m_drawList;
  int32_t m_selected = -1;
  MathSpring1 m_scroll{0.5f, 0, 0, 0};
  UiCardPath m_path;
  // 0 before the first frame, 1 during it, 2 from the second frame on. The fade clock runs only
  // from the frame after that.
  uint32_t m_fadeState = 0;
  float m_fadeClock = 0;
  // Size of the inner rectangle in caption layout units, set by OnResized from its size on screen.
  Vec2 m_captionScale{1, 1};
  // World units per caption layout unit, the factor that brings laid out text back to card size.
  Vec3 m_captionTransformScale{1, 1, 1};
  uint32_t m_nextKey = 1;
};

// Returns true when the message was dealt with here and false to leave it to the caller.
bool UiCardSelect::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply,
                              uintptr_t* result) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    *static_cast<FrameClassInfo*>(param)->styles |= FRAME_STYLE_3D_VIEW;
    *result = FrameDefProc(hdr, param, reply);
    return true;
  }
  // Class messages need a live instance; without one the message is passed on.
  if (hdr->msgId < FRAME_MSG_EX || !hdr->param || !*hdr->param) return false;
  *result = UiCtlInstanceGet<UiCardSelect>(hdr)->ClassMessage(hdr->msgId, param);
  if (reply) *static_cast<uint32_t*>(reply) = uint32_t(*result);
  return true;
}

// For messages that name a single card the index travels in param itself. ADD, SET_MATERIAL and
// SET_CAPTION pass a pointer to a struct instead, and index then has no meaning.
uintptr_t UiCardSelect::ClassMessage(uint32_t msgId, void* param) {
  const uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(param));
  switch (msgId) {
    case UI_CARD_MSG_ADD:
      Add(*static_cast<const UiCardAddMsg*>(param));
      return 0;
    case UI_CARD_MSG_CLEAR:
      Clear();
      return 0;
    case UI_CARD_MSG_DISABLE: {
      ASSERTMSG(index < Count(), "msg.index < m_cards.Count()");
      m_cards[index]->flags &= ~CARD_ENABLED;
      // The caption's colour is fixed when its models are made, so a change of the enabled state
      // needs a rebuild.
      BuildCaption(m_cards[index]);
      if (m_selected == int32_t(index)) {
        std::vector<bool> enabled;
        for (UiCard* card : m_cards) enabled.push_back(card->flags & CARD_ENABLED);
        // The flag is already cleared at this point, so the search cannot return the card being
        // disabled. If no other card is enabled the selection stays where it is.
        const int32_t next = UiCardNextEnabled(enabled, int32_t(index), true);
        // Select notifies the parent, which may destroy this carousel, so no member may be used
        // after it.
        if (next >= 0) Select(uint32_t(next), 0);
      }
      return 0;
    }
    case UI_CARD_MSG_ENABLE:
      ASSERTMSG(index < Count(), "msg.index < m_cards.Count()");
      m_cards[index]->flags |= CARD_ENABLED;
      BuildCaption(m_cards[index]);
      return 0;
    case UI_CARD_MSG_GET_SELECTED:
      // No selection (-1) reaches the caller as 0xFFFFFFFF.
      return uintptr_t(uint32_t(m_selected));
    case UI_CARD_MSG_IS_IN_VIEW:
      ASSERTMSG(index < Count(), "msg.index < m_cards.Count()");
      return InView(index) ? 1 : 0;
    case UI_CARD_MSG_RESTART_FADE:
      ASSERTMSG(m_fadeIn.size() == m_cards.size(), "m_fadeIn.Count() == m_cards.Count()");
      m_fadeState = 0;
      m_fadeClock = 0;
      for (MathSpring1& s : m_fadeIn) s.value = 0, s.target = 1;
      for (UiCard* card : m_cards) card->flags &= ~CARD_FADE_STARTED;
      return 0;
    case UI_CARD_MSG_SELECT:
      ASSERTMSG(index < Count(), "msg.index < m_cards.Count()");
      // Set directly and not through Select, so a selection made by message plays no sound and
      // sends no notice back.
      m_selected = int32_t(index);
      ScrollIntoView();
      return 0;
    case UI_CARD_MSG_SET_MATERIAL: {
      const auto* msg = static_cast<const UiCardMaterialMsg*>(param);
      ASSERTMSG(msg->index < Count(), "msg.index < m_cards.Count()");
      GrModelSetSubmodelMaterial(m_cards[msg->index]->face, 0, msg->material);
      return 0;
    }
    case UI_CARD_MSG_SET_CAPTION: {
      const auto* msg = static_cast<const UiCardCaptionMsg*>(param);
      ASSERTMSG(msg->index < Count(), "msg.index < m_cards.Count()");
      UiCard* card = m_cards[msg->index];
      card->flags = (card->flags & ~CARD_VERTICAL) |
                    ((msg->flags & UI_CARD_CAPTION_VERTICAL) ? CARD_VERTICAL : 0u);
      card->coded = msg->coded ? msg->coded : u"";
      card->decoded.clear();
      card->hasDecoded = false;
      // The old caption goes at once and the card stays without one until the new text is decoded.
      // RequestCaption changes the key, so an answer to the earlier request no longer matches.
      card->ReleaseCaption();
      RequestCaption(card);
      return 0;
    }
    default:
      return 0;
  }
}

void UiCardSelect::OnCreate(const uintptr_t* createParam) {
  // The create parameter is the address of a pointer to the parameters. They are copied, so the
  // struct need not outlive this call.
  const auto* params = reinterpret_cast<const UiCardSelectParams*>(*createParam);
  ASSERTMSG(params, "params");
  m_params = *params;
  ASSERTMSG(m_params.visibleCards >= 2, "m_params.visibleCards >= 2");
  const float hw = m_params.cardWidth / 2, hh = m_params.cardHeight / 2;
  m_outer = {-hw, -hh, hw, hh};
  m_inner = {-hw * 0.875f, -hh * 0.875f, hw * 0.875f, hh * 0.875f};
  // A placeholder for a square frame, so that the path has points before OnResized brings the real
  // size.
  UiCardPathSetup(m_params, {1, 1}, &m_path);
  FrameRegisterMessage(m_frameId, FRAME_MSG_LANGUAGE);
  FrameRegisterMessage(m_frameId, FRAME_MSG_LAYOUT_DONE);
  for (uint32_t key = 28; key <= 31; ++key) FrameRegisterKey(m_frameId, key, 4);
}

void UiCardSelect::Add(const UiCardAddMsg& msg) {
  auto* card = new UiCard;
  card->rect = m_inner;
  // Raised before anything can delete the card, as its destructor expects to be counted.
  ++s_cardCount;
  card->flags = msg.enabled ? CARD_ENABLED : 0u;
  card->border = MakeBorderModel(card->rect, &card->borderTexture);
  card->face = MakeFaceModel(card->rect, msg.texRect, msg.material);
  if (!s_glowModel) s_glowModel = MakeGlowModel();
  // Each card needs its own clone because PlaceCard stores the corner transforms in the model;
  // with one shared model every card would show the glow of the card placed last.
  card->glow = GrModelClone(s_glowModel);
  m_cards.push_back(card);
  // The fade starts at 0 and heads for 1. At 0 PushCardFrame has the card turned edge-on, and
  // OnRender keeps it hidden.
  m_fadeIn.push_back({0.2f, 0, 1, 0});
}

void UiCardSelect::Clear() {
  for (UiCard* card : m_cards) delete card;
  m_cards.clear();
  m_fadeIn.clear();
}

void UiCardSelect::Select(uint32_t index, uint32_t doubleClick) {
  UiPlaySound(SOUND_SELECT);
  m_selected = int32_t(index);
  // Copied first, because m_frameId cannot be read once the parent has destroyed the carousel.
  const FrameId id = m_frameId;
  UiCardNotice notice{doubleClick, index};
  FrameNotifyParent(id, UI_CARD_NOTIFY_SELECTED, reinterpret_cast<uintptr_t>(&notice), 0);
  // The parent may have destroyed the carousel.
  if (!FrameIsValid(id) || doubleClick) return;
  for (UiCard* card : m_cards) card->flags &= ~CARD_SELECTED;
  // The bound is tested again because the parent may have removed cards while it handled the
  // notice.
  if (index < Count()) m_cards[index]->flags |= CARD_SELECTED;
  ScrollIntoView();
}

void UiCardSelect::ScrollIntoView() {
  if (m_selected < 0) return;
  // Sets only the target; the spring in OnRender carries the value there over the following
  // frames.
  m_scroll.target = UiCardScrollIntoView(uint32_t(m_selected), Count(), m_params.visibleCards,
                                         m_scroll.value, m_scroll.target);
}

void UiCardSelect::OnKeyCommand(const FrameMsgKey* msg) {
  if (msg->key < 28 || msg->key > 31 || m_cards.empty()) return;
  std::vector<bool> enabled;
  for (UiCard* card : m_cards) enabled.push_back(card->flags & CARD_ENABLED);
  // Keys 28 and 29 step back, 30 and 31 step forward. Disabled cards are skipped and both
  // directions wrap round at the ends.
  const bool forward = msg->key >= 30;
  const int32_t next = UiCardNextEnabled(enabled, m_selected, forward);
  if (next >= 0) Select(uint32_t(next), 0);
}

// Overwrites the current projection and view, so callers push both stacks first and pop them
// afterwards.
void UiCardSelect::Projection() {
  const float w = m_pixels.x, h = m_pixels.y;
  const float ratio = (w > 0 && h > 0) ? h / w : 1.0f;
  // Half the frustum's width at distance 100. For a fov of 75 degrees this is about 76.7; the
  // height follows from the pixel ratio, so fov is the horizontal angle.
  const float d = 100 * std::tan(m_path.fov / 2);
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-d, -d * ratio, d, d * ratio}, 100);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, UI_CARD_EYE_Z}, {0, 0, 0}, {0, 1, 0});
}

// Uses whatever projection and view are loaded, so Projection has to run first.
void UiCardSelect::MouseRay(const Vec2& at, Vec3* origin, Vec3* direction) {
  GrTransformScreenToWorld(origin, at.x, at.y, 0);
  GrTransformScreenToRay(direction, at.x, at.y);
}

// The card frame at its path position with the flip-in and the scale, on top
// of the world stack (pushed; the caller pops).
void PushCardFrame(const UiCardPath& path, float p, float fade, float scale) {
  Vec3 origin, tangent;
  UiCardPathEvaluate(path, std::fmin(std::fmax(p, 0.0f), 1.0f), &origin, &tangent);
  Vec3 x = tangent;
  const float len2 = x.x * x.x + x.y * x.y + x.z * x.z;
  // The tangent vanishes at p = 0, where the first point stands in for three of the four curve
  // points, and for a path of one point. The card then faces straight ahead.
  if (len2 < 1e-8f) {
    x = {1, 0, 0};
  } else {
    const float inv = 1 / std::sqrt(len2);
    x = {x.x * inv, x.y * inv, x.z * inv};
  }
  // z = x cross (0, 1, 0), y = z cross x.
  Vec3 z{-x.z, 0, x.x};
  const float zl = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
  if (zl > 0) z = {z.x / zl, z.y / zl, z.z / zl};
  const Vec3 y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
  const float row0[4] = {x.x, y.x, z.x, origin.x};
  const float row1[4] = {x.y, y.y, z.y, origin.y};
  const float row2[4] = {x.z, y.z, z.z, origin.z};
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
  // A fade of 0 tips the card back by 90 degrees about its own x axis, 0.5 by 45 degrees, and 1
  // leaves it standing.
  GrTransformRotate(GR_TRANSFORM_WORLD, (fade - 1) * PI_F / 2, {1, 0, 0});
  GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
}

// Stores the card's current position, fade and scale in its models. Ray tests and drawing use
// these stored transforms, so it has to run after a change and before either of them. The stacks
// are left as they were found.
void UiCardSelect::PlaceCard(uint32_t i) {
  UiCard* card = m_cards[i];
  PushCardFrame(m_path, Position(i), m_fadeIn[i].value, card->scale.value);
  GrModelSetWorldTransform(card->face, 0);
  GrModelSetWorldTransform(card->border, 0);
  // The glow's corners at the rectangle's corners moved inwards.
  const FrameRect& r = card->rect;
  const Vec3 corners[4] = {{r.x0 + GLOW_INSET, r.y1 - GLOW_INSET, 0},
                           {r.x1 - GLOW_INSET, r.y1 - GLOW_INSET, 0},
                           {r.x0 + GLOW_INSET, r.y0 + GLOW_INSET, 0},
                           {r.x1 - GLOW_INSET, r.y0 + GLOW_INSET, 0}};
  for (uint32_t g = 0; g < UI_GLOW_GROUPS; ++g) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, corners[g]);
    GrModelSetWorldTransform(card->glow, g);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
  }
  // The caption block.
  for (unsigned k = 0; k < card->captionModels.Count(); ++k) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Scaled before the offsets are applied, so captionOffset and glyphOffsets are in caption
    // layout units, not world units.
    GrTransformScale(GR_TRANSFORM_WORLD, m_captionTransformScale);
    GrTransformTranslate(GR_TRANSFORM_WORLD, card->captionOffset);
    // Only the stacked layout fills glyphOffsets. Its glyphs are already placed one below the
    // other and must not be turned like a vertical line of text.
    const bool stacked = k < card->glyphOffsets.size();
    if (stacked) {
      GrTransformTranslate(GR_TRANSFORM_WORLD, card->glyphOffsets[k]);
    } else if (card->flags & CARD_VERTICAL) {
      GrTransformRotate(GR_TRANSFORM_WORLD, -PI_F / 2, {0, 0, 1});
    }
    GrModelSetWorldTransform(card->captionModels[k], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
  }
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  // Textures: the border's sheen scrolls, the glow maps -1..1 onto 0..1.
  GrTransformPush(GR_TRANSFORM_TEXTURE);
  GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
  GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-card->sheen, 0, 0});
  GrModelSetTextureTransform(card->border, 0);
  GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
  GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
  // The negative factor flips the vertical direction: 1 lands on v = 0 and -1 on v = 1.
  GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1});
  GrModelSetTextureTransform(card->glow, 0);
  GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Returns the first card in index order that the ray meets, or -1. It loads its own projection
// because a mouse message arrives outside OnRender, where no camera is set up.
int32_t UiCardSelect::HitCard(const Vec2& at) {
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  Projection();
  Vec3 origin, direction;
  MouseRay(at, &origin, &direction);
  int32_t hit = -1;
  for (uint32_t i = 0; i < Count() && hit < 0; ++i) {
    if (!InView(i)) continue;
    PlaceCard(i);
    float dist = 1e30f;
    if (GrModelIntersectRay(m_cards[i]->face, origin, direction, 0.01f, &dist, 0)) hit = int32_t(i);
  }
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
  return hit;
}

void UiCardSelect::OnMouseDown(const FrameMsgMouse* msg) {
  const int32_t hit = HitCard({msg->x, msg->y});
  if (hit < 0) return;
  if (m_cards[uint32_t(hit)]->flags & CARD_ENABLED) {
    Select(uint32_t(hit), msg->doubleClick & 1);
  } else {
    // This notice carries the bare index, whereas the selected and highlight notices carry a
    // pointer to a UiCardNotice.
    FrameNotifyParent(m_frameId, UI_CARD_NOTIFY_DISABLED_CLICK, uint32_t(hit), 0);
  }
}

void UiCardSelect::OnRender(const FrameMsgLayoutDone* msg) {
  const float dt = msg->elapsed;
  const uint32_t n = Count();
  const uint32_t v = m_params.visibleCards;
  // The first two frames do not advance the clock, so a long first frame cannot swallow the start
  // of the fade.
  if (m_fadeState == 0) {
    m_fadeState = 1;
  } else if (m_fadeState == 1) {
    m_fadeState = 2;
  } else {
    m_fadeClock += dt;
  }
  const FrameId id = m_frameId;
  // The starts are spread over 0.5 on the fade clock: five cards begin at 0, 0.125, 0.25, 0.375
  // and 0.5.
  for (uint32_t i = 0; i < n; ++i) {
    // One card has nothing to stagger against: it fades in at once.
    const float start = n > 1 ? 0.5f * float(i) / float(n - 1) : 0.0f;
    if (m_fadeClock > start || (n == 1 && m_fadeState == 2)) {
      MathSpringDamp1(&m_fadeIn[i], dt);
      if (!(m_cards[i]->flags & CARD_FADE_STARTED)) {
        m_cards[i]->flags |= CARD_FADE_STARTED;
        UiPlaySound(SOUND_CARD);
      }
    }
  }
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  Projection();
  Vec3 origin, direction;
  MouseRay(m_mouse, &origin, &direction);
  const bool over = FrameIsMouseOver(id);
  MathSpringDamp1(&m_scroll, dt);
  // Edge scrolling waits until the spring has settled. It then moves value and target by the same
  // amount, so their difference stays small and the test keeps passing.
  if (over && std::fabs(m_scroll.value - m_scroll.target) < 0.001f) {
    if (m_mouse.x < -0.75f) {
      // The speed grows with the square of the distance into the edge zone. With v = 5 it is 1.6
      // path lengths per unit of time at x = -1 and 0.4 at x = -0.875.
      const float g = 4 * (-0.75f - m_mouse.x);
      m_scroll.value += 8 * g * g * dt / float(v);
      m_scroll.target += 8 * g * g * dt / float(v);
    } else if (m_mouse.x > 0.75f) {
      const float g = 4 * (m_mouse.x - 0.75f);
      m_scroll.value -= 8 * g * g * dt / float(v);
      m_scroll.target -= 8 * g * g * dt / float(v);
    }
  }
  // Has to follow the edge scrolling above, which can push the scroll past the ends, and come
  // before the positions are read below.
  UiCardClampScroll(n, v, &m_scroll.value, &m_scroll.target);
  // Count() is read afresh on each round, because the highlight notice runs parent code that may
  // change the list.
  for (uint32_t i = 0; i < Count(); ++i) {
    UiCard* card = m_cards[i];
    if (!InView(i)) {
      card->flags &= ~CARD_VISIBLE;
      continue;
    }
    // A card whose fade has not begun is edge-on, so it stays out of the draw list.
    card->flags = m_fadeIn[i].value > 0 ? (card->flags | CARD_VISIBLE) : (card->flags & ~CARD_VISIBLE);
    card->scale.target = (card->flags & CARD_SELECTED)      ? 1.2f
                         : (card->flags & CARD_HIGHLIGHTED) ? 1.1f
                                                            : 1.0f;
    MathSpringDamp1(&card->scale, dt);
    card->sheen = card->sheen + 0.5f * dt;
    // Keeps only the fraction: 0.95 + 0.1 becomes 0.05. The value stays small however long the
    // carousel runs.
    card->sheen -= std::floor(card->sheen);
    // Before the ray test, which would otherwise hit the card where it stood in the previous
    // frame.
    PlaceCard(i);
    float dist = 1e30f;
    const bool hit = over && GrModelIntersectRay(card->face, origin, direction, 0.01f, &dist, 0);
    // While the mouse is elsewhere the highlight follows the selected card, so keyboard use shows
    // it too.
    const bool highlighted = over ? hit : int32_t(i) == m_selected;
    if (highlighted != bool(card->flags & CARD_HIGHLIGHTED)) {
      card->flags ^= CARD_HIGHLIGHTED;
      // The first field is 1 only when the mouse has reached the card. It is 0 when a highlight
      // ends or when it follows the selection.
      UiCardNotice notice{hit && over ? 1u : 0u, i};
      FrameNotifyParent(id, UI_CARD_NOTIFY_HIGHLIGHT, reinterpret_cast<uintptr_t>(&notice), 0);
      // Leaves the loop and not the function, since both stacks still have to be popped. Nothing
      // after the loop reads a member, which matters once the carousel is gone.
      if (!FrameIsValid(id)) break;
      // Silent in the first frame after creation or a fade restart, so a highlight that is merely
      // being set up makes no sound.
      if (m_fadeState != 1) UiPlaySound(SOUND_HIGHLIGHT);
    }
  }
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// Draws with the transforms that PlaceCard stored during OnRender and adds only the camera. Cards
// go in index order, each with its face, then its caption, the border if it is selected, and the
// glow.
void UiCardSelect::OnCache(const FrameMsgDraw* msg) {
  (void)msg;
  m_drawList.clear();
  for (uint32_t i = 0; i < Count(); ++i) {
    UiCard* card = m_cards[i];
    if (!(card->flags & CARD_VISIBLE)) continue;
    m_drawList.push_back(card->face);
    for (unsigned k = 0; k < card->captionModels.Count(); ++k) m_drawList.push_back(card->captionModels[k]);
    if (int32_t(i) == m_selected) m_drawList.push_back(card->border);
    m_drawList.push_back(card->glow);
  }
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  Projection();
  GrModelsCaptureTransforms(uint32_t(m_drawList.size()), m_drawList.data());
  GrDeviceClear(nullptr, 2, nullptr);
  GrDeviceRenderModels(nullptr, uint32_t(m_drawList.size()), m_drawList.data(), 0);
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void UiCardSelect::OnResized(const FrameMsgRemeasured* msg) {
  m_pixels = {msg->clientWidth, msg->clientHeight};
  UiCardPathSetup(m_params, m_pixels, &m_path);
  // The inner rectangle's corners projected at the reference depth.
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  Projection();
  // Distance from the eye to a card at the reference depth, the depth at which captions are sized.
  const float eye = m_params.referenceDepth - UI_CARD_EYE_Z;
  const float d = 100 * std::tan(m_path.fov / 2);
  const float ratio = (m_pixels.x > 0 && m_pixels.y > 0) ? m_pixels.y / m_pixels.x : 1.0f;
  // Normalised screen units per world unit at that distance.
  const float sx = 100 / (d * eye), sy = 100 / (d * ratio * eye);
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
  const float innerW = m_inner.x1 - m_inner.x0, innerH = m_inner.y1 - m_inner.y0;
  const float divisor = m_params.pixelScale > 0 ? m_params.pixelScale : 1.0f;
  // The inner rectangle's size in pixels divided by pixelScale. The factor 0.5 is there because
  // the normalised screen is 2 units wide: with fov 90 degrees, distance 2 and 1000 pixels, one
  // world unit covers 250.
  m_captionScale = {innerW * sx * 0.5f * m_pixels.x / divisor, innerH * sy * 0.5f * m_pixels.y / divisor};
  m_captionTransformScale = {m_captionScale.x > 0 ? innerW / m_captionScale.x : 1,
                             m_captionScale.y > 0 ? innerH / m_captionScale.y : 1, 1};
  // Box and scale have both changed, so finished captions are laid out again. Cards still waiting
  // for their text get theirs built in OnDecodedText.
  for (UiCard* card : m_cards)
    if (card->hasDecoded) BuildCaption(card);
}

void UiCardSelect::RequestCaption(UiCard* card) {
  if (card->coded.empty()) {
    // Key 0 matches no answer, so a late reply cannot bring back a caption that was cleared.
    card->requestKey = 0;
    return;
  }
  // Stored before the request goes out, so the card recognises its answer whenever it arrives.
  card->requestKey = m_nextKey++;
  // Skips 0 when the counter wraps, because 0 means that no request is pending.
  if (m_nextKey == 0) m_nextKey = 1;
  FrameDecodeText(m_frameId, card->coded.c_str(), card->requestKey);
}

void UiCardSelect::OnDecodedText(const FrameMsgDecodedText* msg) {
  // Only the answer a card still waits for: a card removed (message 71) or a
  // caption replaced since the request leaves a stale answer, dropped here.
  for (UiCard* card : m_cards) {
    if (!card->requestKey || card->requestKey != msg->key) continue;
    card->requestKey = 0;
    card->decoded = msg->text ? msg->text : u"";
    card->hasDecoded = true;
    BuildCaption(card);
    return;
  }
}

// The coded text is kept and decoded again for the new language. The old caption is removed first,
// so it does not stay up while the answer is due.
void UiCardSelect::OnLanguageChange(const FrameMsgLanguage* msg) {
  (void)msg;
  for (UiCard* card : m_cards) {
    if (card->coded.empty()) continue;
    card->decoded.clear();
    card->hasDecoded = false;
    card->ReleaseCaption();
    RequestCaption(card);
  }
}

// Can be called at any time: it drops the old models first and builds nothing until both the frame
// size and the decoded text are known. Whichever of the two comes last triggers the real build.
void UiCardSelect::BuildCaption(UiCard* card) {
  card->ReleaseCaption();
  if (m_pixels.x == 0 || m_pixels.y == 0 || !card->hasDecoded) return;
  const uint32_t colour = (card->flags & CARD_ENABLED) ? 0xFFFFFFFFu : CAPTION_DISABLED_COLOR;
  const bool vertical = card->flags & CARD_VERTICAL;
  const FrameRect box{0, 0, m_captionScale.x, m_captionScale.y};
  const wchar* text = card->decoded.c_str();
  const uint32_t length = uint32_t(card->decoded.size());
  if (vertical && UiLanguageGetEffective(0) == int32_t(TEXT_LANGUAGE_STACKED)) {
    // Each glyph laid out alone and stacked downwards, centred on the row.
    float y = 0, widest = 0;
    std::vector<float> widths;
    for (uint32_t c = 0; c < length; ++c) {
      FrameRect bounds{};
      FrameTextParams params;
      params.flags = FRAME_TEXT_PARAM_BOUNDS;
      params.bounds = &bounds;
      // One glyph may yield any number of models, so the loop below adds one offset and one width
      // for each new model and the lists keep matching captionModels.
      const unsigned before = card->captionModels.Count();
      FrameCreateTextModels(m_frameId, text + c, 1, box, 1, -1, 64, colour, &params,
                            &card->captionModels);
      for (unsigned k = before; k < card->captionModels.Count(); ++k) {
        // Moves the glyph's left edge to 0 and its top to y. With bounds from 0 to 10 in height,
        // the first glyph gets -10 and the next one starts at y = -10.
        card->glyphOffsets.push_back({-bounds.x0, y - bounds.y1, 0});
        widths.push_back(bounds.x1 - bounds.x0);
      }
      card->glyphRects.push_back(bounds);
      widest = std::fmax(widest, bounds.x1 - bounds.x0);
      y -= bounds.y1 - bounds.y0;
    }
    // Can only run after the loop, when the widest glyph is known. Widths of 8 and 12 move the
    // narrower glyph 2 to the right.
    for (size_t k = 0; k < card->glyphOffsets.size(); ++k)
      card->glyphOffsets[k].x += (widest - widths[k]) / 2;
    card->captionOffset = {-CAPTION_DROP * m_captionScale.x, 0, 0};
    return;
  }
  FrameRect bounds{};
  FrameTextParams params;
  params.flags = FRAME_TEXT_PARAM_BOUNDS;
  params.bounds = &bounds;
  FrameCreateTextModels(m_frameId, text, length, box, 1, -1, 64, colour, &params,
                        &card->captionModels);
  card->glyphRects.push_back(bounds);
  if (vertical) {
    card->captionOffset = {-CAPTION_DROP * m_captionScale.x, -(bounds.x0 + bounds.x1) / 2, 0};
  } else {
    // Centres the text and hangs its top just inside the rectangle's lower edge. With a box height
    // of 100 and y1 = 20 the offset is -66.875, which puts the top at -46.875.
    card->captionOffset = {-(bounds.x0 + bounds.x1) / 2, -CAPTION_DROP * m_captionScale.y - bounds.y1,
                           0};
  }
}

}  // namespace

uintptr_t UiCardSelectProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<UiCardSelect>(hdr, param, reply);
}

// Covers all carousels, not one; zero also means that the shared glow has been released.
uint32_t UiCardSelectLiveCards() { return s_cardCount; }

// An unknown carousel gives an empty list, just as an index out of range does. The handles remain
// the card's own and must not be closed by the caller.
std::vector<HandleRec*> UiCardSelectCaptionModels(FrameId carousel, uint32_t index) {
  for (const UiCardSelect* c : s_carousels)
    if (c->Frame() == carousel) return c->CaptionModels(index);
  return {};
}
