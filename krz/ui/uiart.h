// The UI's small shared drawing helpers: the banner strip, the highlight and
// selection frame around an item, the loading screen's foot banner, a quad
// with several texture-coordinate sets, and three frame classes (a framed
// panel, a list bullet and a small three-state button). They draw only through
// the frame system's content layers and the graphics device's geosets,
// materials and models. Interactive thread only; the content helpers run while
// a frame rebuilds its layers (message 8 or 1).
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/frame/frame.h"
#include "engine/frame/frimglist.h"

struct HandleRec;
using HGrModel = HandleRec*;
using HGrGeoset = HandleRec*;

// The content files of the art (the game data's choices).
constexpr uint32_t UI_ART_FILE_BANNER = 192396;            // 256 x 64
constexpr uint32_t UI_ART_FILE_HIGHLIGHT = 192397;         // 16 x 16 nine-slice frame
constexpr uint32_t UI_ART_FILE_SELECTED = 192398;          // 16 x 16 nine-slice frame
constexpr uint32_t UI_ART_FILE_SELECTED_HIGHLIGHT = 192399;  // 16 x 16 nine-slice frame
constexpr uint32_t UI_ART_FILE_LOADING_BANNER = 192400;    // the foot banner's texture
constexpr uint32_t UI_ART_FILE_PANEL = 192401;             // 128 x 128 nine-slice frame
constexpr uint32_t UI_ART_FILE_BULLET = 192402;            // 16 x 16, the markup bullet
constexpr uint32_t UI_ART_FILE_SMALL_BUTTON = 192403;      // 64 x 32: three 32 x 16 images

// The banner art (256 x 64) over {0, 0, width, 64}.
void UiArtAddBanner(FrameId frameId, const Vec2& size, uint32_t layer);

// The frame around rect grown by 2 on each side: the selected-and-highlighted
// art when both flags are set, the selected art when only selected, the
// highlighted art when only highlighted. Neither flag adds nothing (and stores
// null through outModel). outModel, when given, receives a reference of the
// caller's.
void UiArtAddHighlight(FrameId frameId, const FrameRect& rect, uint32_t layer, bool selected,
                       bool highlighted, HGrModel* outModel);
// The art index the flags choose: 2 both, 1 selected, 0 highlighted; -1 for
// neither.
int32_t UiArtHighlightIndex(bool selected, bool highlighted);

// The loading screen's foot banner: three quads of one texture over the 128
// units below the rect's top edge (y from height - 128 to height): a left
// segment, a middle one stretching one texel column, and the left segment
// mirrored on the right. Segments are 384 wide with 0.75 of the texture; a rect
// narrower than 768 gets two halves with s / 384 of it and no middle.
void UiArtAddLoadingBanner(FrameId frameId, const Vec2& size, uint32_t layer);

// Lets go of the textures the helpers keep (the foot banner's); the UI's
// shutdown calls it before the device goes.
void UiArtRelease();

// The foot banner's vertices and indices (what UiArtAddLoadingBanner draws).
struct UiArtBannerVertex {
  float x, y, z, u, v;
};
constexpr uint32_t UI_ART_BANNER_VERTICES = 8;
constexpr uint32_t UI_ART_BANNER_INDICES = 18;
void UiArtBuildLoadingBanner(const Vec2& size, UiArtBannerVertex vertices[UI_ART_BANNER_VERTICES],
                             uint16_t indices[UI_ART_BANNER_INDICES]);

// A geoset of one quad of size with count texture-coordinate sets (1..8): set i
// spans origins[i] to origins[i] + extents[i], u along x and v downward.
// The caller owns the geoset (one reference).
constexpr uint32_t UI_QUAD_GEOSET_MAX_SETS = 8;
HGrGeoset UiCreateQuadGeoset(const Vec2& size, uint32_t count, const Vec2* extents,
                             const Vec2* origins);

// A flat geoset of a convex outline: its count (3..64) points, each in 0..1
// of the size, scaled to size and joined as a fan from the first point; the
// texture coordinates map the unit square over texRect {u0, v0, u1, v1} (u
// along x, v downward, so y = 1 takes v0). The caller owns the geoset.
constexpr uint32_t UI_OUTLINE_MAX_POINTS = 64;
HGrGeoset UiCreateOutlineGeoset(const Vec2* outline, uint32_t count, const Vec2& size,
                                const FrameRect& texRect);

// The tick and cross marks of the pages that check what the player types (the
// name creator, the e-mail and postal address pages): four 32 x 32 images of
// one art file. Each page class makes its list on class message 5 and closes
// it on 6.
constexpr uint32_t UI_ART_RULE_MARKS = 157942;
HFrameImageList UiArtCreateRuleMarks();

// Panel class: a nine-slice border of the panel art over the frame's rect
// (layer 0), insets {left 8, bottom 10, right 16, top 14}; the hit test
// (message 21) stops here.
uintptr_t UiArtPanelProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Bullet class: the bullet art to the left of the frame's top edge, at
// {x0 - 16, y1 - 12, x0, y1 + 4} (layer 0).
uintptr_t UiArtBulletProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Small button: a button (its base class is the engine's button) drawn as one
// of three 32 x 16 images: 2 while disabled, 1 while hovered, checked or
// pushed, else 0. It measures 32 x 16.
uintptr_t UiArtSmallButtonProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The image the small button's state chooses.
uint32_t UiArtSmallButtonImage(bool enabled, bool hovered, bool checked, bool pushed);
