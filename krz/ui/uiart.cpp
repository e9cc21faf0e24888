/*
 * Puts shared pieces of UI art into a frame's content layers and builds small flat geosets for
 * callers. Drawing starts from a content file id, which becomes a path on the stack and goes to a
 * frame content call; the loading banner instead builds its own vertices, material and model. Two
 * handles outlive a paint: the small button's image list, tied to its class being registered, and
 * the banner texture, which stays until UiArtRelease. The frame procedures answer a few messages
 * themselves and pass the rest to FrameDefProc.
 */
#include "krz/ui/uiart.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Texture operation and layer values of the art.
constexpr uint32_t ART_TEX_OP = 7;
constexpr uint32_t IMAGE_LAYER_VALUE = 18;  // as the markup images
constexpr uint32_t BORDER_LAYER_VALUE = 0;
constexpr uint32_t LOADING_BANNER_MATERIAL_FLAGS = 0x3E0;

constexpr ImgDims BANNER_ART{256, 64};
constexpr float BANNER_HEIGHT = 64;
constexpr ImgDims HIGHLIGHT_ART{16, 16};
constexpr float HIGHLIGHT_GROW = 2;
constexpr ImgDims PANEL_ART{128, 128};
constexpr ImgDims BULLET_ART{16, 16};
constexpr ImgDims SMALL_BUTTON_ART{64, 32};
constexpr ImgDims SMALL_BUTTON_IMAGE{32, 16};
// The 64 x 32 art has room for four 32 x 16 places, of which three are used: images 0 and 1 share
// the first row and image 2 starts the second, at (0, 16).
constexpr uint32_t SMALL_BUTTON_IMAGES = 3;

constexpr float LOADING_BANNER_HEIGHT = 128;
constexpr float LOADING_SEGMENT = 384;
constexpr float LOADING_SEGMENT_U = 0.75f;

// The order must match the results of UiArtHighlightIndex, which index this table directly.
constexpr uint32_t HIGHLIGHT_FILES[3] = {UI_ART_FILE_HIGHLIGHT, UI_ART_FILE_SELECTED,
                                         UI_ART_FILE_SELECTED_HIGHLIGHT};

// The small button's images, made when the class registers and freed when its
// last frame is gone.
HFrameImageList s_smallButtonImages = nullptr;
// The foot banner's texture, kept from its first use until UiArtRelease: a
// file texture whose last handle closes while its file still loads never
// finishes loading for the materials that hold it.
HGrTexture s_loadingBannerTexture = nullptr;

// The path buffer lives inside the object, so callers hold it in a named local for the length of
// the call that reads it.
struct ArtPath {
  explicit ArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
  wchar path[FILE_ID_MAX_PATH];
};

// The common settings of the frame's own models: one submodel, identity world.
HGrModel MakeModel(HGrGeoset geoset, HGrMaterial material) {
  // GrModelCreate takes arrays of handles, so these two locals serve as arrays of one element.
  const HandleRec* geometry = geoset;
  const HandleRec* materials = material;
  HGrModel model = GrModelCreate(1, &geometry, &materials, nullptr, nullptr);
  ASSERTMSG(model, "model");
  GrModelSetLayer(model, FRAME_MODEL_LAYER);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(model, 0);
  return model;
}

}  // namespace

// Only size.x is used: the art stretches to the width while the strip stays 64 high, whatever
// size.y is.
void UiArtAddBanner(FrameId frameId, const Vec2& size, uint32_t layer) {
  const ArtPath art(UI_ART_FILE_BANNER);
  FrameContentAddArt(frameId, {0, 0, size.x, BANNER_HEIGHT}, art.path, BANNER_ART, {0, 0},
                     BANNER_ART, ART_TEX_OP, IMAGE_LAYER_VALUE, layer, nullptr);
}

int32_t UiArtHighlightIndex(bool selected, bool highlighted) {
  if (!selected && !highlighted) return -1;
  if (selected) return highlighted ? 2 : 1;
  return 0;
}

void UiArtAddHighlight(FrameId frameId, const FrameRect& rect, uint32_t layer, bool selected,
                       bool highlighted, HGrModel* outModel) {
  // Cleared before the early return, so a caller that reuses its variable is not left with an old
  // handle when nothing is drawn.
  if (outModel) *outModel = nullptr;
  const int32_t index = UiArtHighlightIndex(selected, highlighted);
  if (index < 0) return;
  if (!selected) ASSERTMSG(highlighted, "highlighted");
  // For example, {10, 10, 50, 30} becomes {8, 8, 52, 32}, so the border lies just outside the
  // item.
  const FrameRect grown{rect.x0 - HIGHLIGHT_GROW, rect.y0 - HIGHLIGHT_GROW,
                        rect.x1 + HIGHLIGHT_GROW, rect.y1 + HIGHLIGHT_GROW};
  const ArtPath art(HIGHLIGHT_FILES[index]);
  FrameContentAddArtBorderThirds(frameId, grown, art.path, HIGHLIGHT_ART, ART_TEX_OP,
                                 BORDER_LAYER_VALUE, layer, outModel);
}

void UiArtBuildLoadingBanner(const Vec2& size, UiArtBannerVertex vertices[UI_ART_BANNER_VERTICES],
                             uint16_t indices[UI_ART_BANNER_INDICES]) {
  float s = LOADING_SEGMENT, u = LOADING_SEGMENT_U;
  // True for widths under 768, where two full segments would overlap. A width of 600 gives s = 300
  // and u = 300 / 384 = 0.78125; both inner columns then fall at 300 and the middle quad has no
  // width. At exactly 768 the segments stay 384 wide.
  if (size.x - LOADING_SEGMENT < LOADING_SEGMENT) {
    s = size.x / 2;
    u = s / LOADING_SEGMENT;
  }
  // Snapping keeps the column edges on whole pixels: a width of 601 has both inner columns at
  // 300.5, and both move to 301, so no gap opens between the halves.
  const float xs[4] = {FrameSnapToPixel(0), FrameSnapToPixel(s), FrameSnapToPixel(size.x - s),
                       FrameSnapToPixel(size.x)};
  // The two inner columns share one u, which makes the middle quad repeat a single texel column.
  // The last quad runs from u back to 0, which mirrors the first.
  const float us[4] = {1.0f / 1024, u, u, 0};
  // Despite the names, yBottom holds the larger y: a height of 768 gives yBottom 768 and yTop 640.
  // It also takes the small v, so v falls as y rises, as in the geosets further down.
  const float yBottom = FrameSnapToPixel(size.y);
  const float yTop = FrameSnapToPixel(size.y - LOADING_BANNER_HEIGHT);
  // Column i owns vertices 2i (at yBottom) and 2i + 1 (at yTop). The index table below relies on
  // this numbering.
  for (uint32_t i = 0; i < 4; ++i) {
    vertices[2 * i] = {xs[i], yBottom, 0, us[i], 1.0f / 256};
    vertices[2 * i + 1] = {xs[i], yTop, 0, us[i], 255.0f / 256};
  }
  // Six indices make one quad of two triangles, for the left, middle and right parts in turn.
  // Neighbouring quads share a column, so eight vertices are enough.
  static constexpr uint16_t kIndices[UI_ART_BANNER_INDICES] = {0, 2, 3, 0, 3, 1, 2, 4, 5,
                                                               2, 5, 3, 4, 6, 7, 4, 7, 5};
  for (uint32_t i = 0; i < UI_ART_BANNER_INDICES; ++i) indices[i] = kIndices[i];
}

void UiArtAddLoadingBanner(FrameId frameId, const Vec2& size, uint32_t layer) {
  UiArtBannerVertex vertices[UI_ART_BANNER_VERTICES];
  uint16_t indices[UI_ART_BANNER_INDICES];
  UiArtBuildLoadingBanner(size, vertices, indices);
  if (!s_loadingBannerTexture) {
    const ArtPath art(UI_ART_FILE_LOADING_BANNER);
    // A missing file gives the device's placeholder texture, never none.
    s_loadingBannerTexture = GrTextureCreateFromFile(art.path, FRAME_ART_TEXTURE_FLAGS);
    ASSERTMSG(s_loadingBannerTexture, "texture");
  }
  const uint32_t texOp = ART_TEX_OP, layerValue = IMAGE_LAYER_VALUE;
  HGrMaterial material = GrMaterialCreate(1, &s_loadingBannerTexture, &texOp, &layerValue,
                                          nullptr, nullptr, LOADING_BANNER_MATERIAL_FLAGS, 0);
  HGrGeoset geoset = GrGeosetCreate(UI_ART_BANNER_VERTICES, FRAME_MODEL_FVF, vertices,
                                    UI_ART_BANNER_INDICES, indices, 0);
  HGrModel model = MakeModel(geoset, material);
  // The model goes on being used after these closes, so it must hold its own references to the
  // geoset and material. The handles made here are dropped on each call; otherwise every repaint
  // would leak them.
  HandleClose(geoset);
  HandleClose(material);
  FrameContentAddModels(frameId, 1, &model, layer);
  HandleClose(model);
}

void UiArtRelease() {
  HandleCloseSafe(s_loadingBannerTexture);
  // Without the reset, a later UiArtAddLoadingBanner would take the closed handle for a live
  // texture instead of creating a new one.
  s_loadingBannerTexture = nullptr;
}

HGrGeoset UiCreateQuadGeoset(const Vec2& size, uint32_t count, const Vec2* extents,
                             const Vec2* origins) {
  ASSERTMSG(count >= 1 && count <= UI_QUAD_GEOSET_MAX_SETS, "count");
  ASSERTMSG(extents && origins, "extents && origins");
  constexpr uint32_t kMaxFloats = 3 + 2 * UI_QUAD_GEOSET_MAX_SETS;
  // The stride counts floats, not bytes: two sets give 3 + 2 * 2 = 7. Vertices are packed at this
  // stride, as the vertex format passed below implies, and the buffer is sized for the largest
  // count.
  const uint32_t stride = 3 + 2 * count;
  float data[4 * kMaxFloats];
  // The corner order must agree with the rows of shares and with the index table. The corners at y
  // = size.y come first and take the start of the v range.
  const Vec2 corners[4] = {{0, size.y}, {size.x, size.y}, {0, 0}, {size.x, 0}};
  // The share of each set's extent at the corner: (u, v).
  const float shares[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (uint32_t v = 0; v < 4; ++v) {
    float* out = data + v * stride;
    out[0] = corners[v].x;
    out[1] = corners[v].y;
    out[2] = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // With origin {0.25, 0.5} and extent {0.5, 0.25}, u runs from 0.25 to 0.75 along x, and v
      // from 0.5 at y = size.y to 0.75 at y = 0.
      out[3 + 2 * i] = origins[i].x + shares[v][0] * extents[i].x;
      out[4 + 2 * i] = origins[i].y + shares[v][1] * extents[i].y;
    }
  }
  static constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
  return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(count), data, 6, kIndices, 0);
}

HGrGeoset UiCreateOutlineGeoset(const Vec2* outline, uint32_t count, const Vec2& size,
                                const FrameRect& texRect) {
  ASSERTMSG(outline, "outline");
  // Fewer than three points make no triangle and would wrap the unsigned count - 2 below; more
  // than the maximum would overrun the stack arrays.
  ASSERTMSG(count >= 3 && count <= UI_OUTLINE_MAX_POINTS, "count");
  struct Vertex {
    float x, y, z, u, v;
  };
  Vertex vertices[UI_OUTLINE_MAX_POINTS];
  uint16_t indices[3 * (UI_OUTLINE_MAX_POINTS - 2)];
  for (uint32_t i = 0; i < count; ++i) {
    const Vec2& p = outline[i];
    // With size {24, 16} and texRect {0.25, 0.5, 0.75, 1}, the point (1, 0) lands at (24, 0) with
    // u = 0.75 and v = 1.
    vertices[i] = {p.x * size.x, p.y * size.y, 0, texRect.x0 + p.x * (texRect.x1 - texRect.x0),
                   texRect.y0 + (1.0f - p.y) * (texRect.y1 - texRect.y0)};
  }
  // Four points give the triangles 0, 1, 2 and 0, 2, 3. The outline has to be convex because a
  // triangle drawn from point 0 could otherwise cover area outside it. The winding follows the
  // order of the points.
  for (uint32_t t = 0; t + 2 < count; ++t) {
    indices[3 * t] = 0;
    indices[3 * t + 1] = uint16_t(t + 1);
    indices[3 * t + 2] = uint16_t(t + 2);
  }
  return GrGeosetCreate(count, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices, 3 * (count - 2),
                        indices, 0);
}

uintptr_t UiArtPanelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // The shift binds tighter than the &, so this tests the background layer's bit, and the
      // border is added only when that layer is being rebuilt.
      if (paint->invalid & 1u << FRAME_LAYER_BACKGROUND) {
        const ArtPath art(UI_ART_FILE_PANEL);
        FrameContentAddArtBorderThirds(hdr->frameId, paint->frameRect, art.path, PANEL_ART,
                                       ART_TEX_OP, BORDER_LAYER_VALUE, FRAME_LAYER_BACKGROUND,
                                       nullptr);
      }
      // Paint goes on to FrameDefProc, so classes below the panel can still draw.
      break;
    }
    case FRAME_MSG_INSETS:
      ASSERTMSG(reply, "reply");
      *static_cast<FrameMsgInsets*>(reply) = {8, 10, 16, 14};
      return 0;
    // Returning here keeps the message from FrameDefProc, and so from the classes below.
    case FRAME_MSG_HIT_TEST:
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiArtBulletProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT) {
    const auto* paint = static_cast<const FrameMsgPaint*>(param);
    if (paint->invalid & 1u << FRAME_LAYER_BACKGROUND) {
      const FrameRect& r = paint->frameRect;
      const ArtPath art(UI_ART_FILE_BULLET);
      // A frame rect of {0, 0, 300, 100} puts the bullet at {-16, 88, 0, 104}: wholly left of the
      // frame and 4 units past its top edge.
      FrameContentAddArt(hdr->frameId, {r.x0 - 16, r.y1 - 12, r.x0, r.y1 + 4}, art.path,
                         BULLET_ART, {0, 0}, BULLET_ART, ART_TEX_OP, IMAGE_LAYER_VALUE,
                         FRAME_LAYER_BACKGROUND, nullptr);
    }
  }
  return FrameDefProc(hdr, param, reply);
}

uint32_t UiArtSmallButtonImage(bool enabled, bool hovered, bool checked, bool pushed) {
  // Disabled is tested first, so it wins even when the button is also checked or hovered.
  if (!enabled) return 2;
  return hovered || checked || pushed ? 1 : 0;
}

uintptr_t UiArtSmallButtonProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlBtnProc;
      break;
    case FRAME_MSG_CLASS_REGISTER: {
      const ArtPath art(UI_ART_FILE_SMALL_BUTTON);
      // Closes a list left from an earlier registration before the handle is overwritten.
      HandleCloseSafe(s_smallButtonImages);
      s_smallButtonImages =
          FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_TEX_OP, BORDER_LAYER_VALUE,
                                      SMALL_BUTTON_IMAGE, SMALL_BUTTON_ART, art.path,
                                      SMALL_BUTTON_IMAGES);
      break;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
      HandleCloseSafe(s_smallButtonImages);
      s_smallButtonImages = nullptr;
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      auto* record = static_cast<FrameDrawElementRecord*>(param);
      // Other elements, and element 0 while there is no image list, are left to the base button's
      // drawing.
      if (record->element != 0 || !s_smallButtonImages) break;
      const FrameId id = hdr->frameId;
      // The state is read afresh at each draw. The CtlBtn queries work on this frame because the
      // class names CtlBtnProc as its base.
      const uint32_t image = UiArtSmallButtonImage(FrameIsEnabled(id), FrameIsMouseOver(id),
                                                   CtlBtnGetChecked(id), CtlBtnIsPushed(id));
      FrameContentAddImage(id, record->rect, s_smallButtonImages, image, record->layer,
                           record->model);
      return 0;
    }
    case FRAME_MSG_INSETS:
      // The image is the whole button (the base's caption insets do not apply).
      ASSERTMSG(reply, "reply");
      *static_cast<FrameMsgInsets*>(reply) = {0, 0, 0, 0};
      return 0;
    case FRAME_MSG_MEASURE: {
      auto* measure = static_cast<FrameMsgMeasure*>(param);
      // The result pointer may be null; the message still counts as answered.
      if (measure->result)
        *measure->result = {float(SMALL_BUTTON_IMAGE.x), float(SMALL_BUTTON_IMAGE.y)};
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

HFrameImageList UiArtCreateRuleMarks() {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(UI_ART_RULE_MARKS, path);
  // The 64 x 64 art holds the four 32 x 32 marks as two rows of two. Nothing is kept here, so each
  // call makes a list that its caller must close.
  return FrameImageListCreateFromArt(0, 7, 26, {32, 32}, {64, 64}, path, 4);
}
