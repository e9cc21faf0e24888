// The product's progress, health and energy bars over the engine progress
// control (CtlProgressProc): the action bar, the colour bar, the thin bar and
// the stat bar. This header holds the bars' shared arithmetic: the filled
// fraction (clamped, since server values overshoot the maximum between
// updates), the fill strip's geometry, the ease of every fade, colour fades,
// the action flash, the thin bar's spring, the rate arrows' places and the
// stat bar's fill source. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The filled fraction value / maximum, clamped to 0..1; 0 for a maximum of 0.
float UiCtlProgressFraction(uint32_t value, uint32_t maximum);

// A fill source's image: its width and height in texels and its two tip
// values. The image shows the filled look at its left and the empty look at
// its right with an edge (the tip) between. The rule for the tip values, in
// UiCtlProgressTipColumns: the first is the column where the filled look
// ends; the second is the column where the empty look begins when it lies
// past the first (the 256-wide action images: 180, 186), otherwise the tip's
// width in columns (the 16-wide stat and colour images: 5, 4 gives the empty
// look from column 9).
struct UiCtlProgressImage {
  float width, height;
  float tipA, tipB;
};
struct UiCtlProgressTip {
  float fillEnd;     // texture u where the filled look ends
  float emptyStart;  // texture u where the empty look begins
};
UiCtlProgressTip UiCtlProgressTipColumns(const UiCtlProgressImage& image);

// The fill strip for a horizontal rect: quads of {x0, x1, u0, u1} over the
// rect's height. The boundary lies at x0 + fraction x width. The filled quad
// covers x0..boundary with the filled look, the tip quad the tip's columns
// centred on the boundary (as wide as its columns at the rect's height over
// the image's height, cut at the rect's edges with its texture cut alike),
// the empty quad the rest with the empty look. Quads of no width are left
// out.
struct UiCtlProgressQuad {
  float x0, x1, u0, u1;
};
struct UiCtlProgressStrip {
  float boundary;
  uint32_t count;
  UiCtlProgressQuad quads[3];
};
UiCtlProgressStrip UiCtlProgressBuildStrip(const FrameRect& rect, float fraction,
                                           const UiCtlProgressImage& image);

// The ease of every fade for remaining time r of a span s: 1 when s is not
// positive, else 3c^2 - 2c^3 with c = 1 - r / s held in 0..1 (so a time
// past the end gives 1).
float UiCtlProgressEase(float remaining, float span);
// A colour fade from `from` to `to` with `remaining` of `span` seconds left:
// each ARGB channel in floats by the ease, rounded once per channel.
uint32_t UiCtlProgressFadeColor(uint32_t from, uint32_t to, float remaining, float span);

// The action bar's flash amount at t seconds after it started: rising over
// 0.2 s, falling over the next second; done (returns false) from 1.2 s.
bool UiCtlProgressFlashAmount(float t, float* amount);

// One step of the thin bar's critically damped spring (time 0.5 s) of dt
// seconds towards target.
void UiCtlProgressSpringStep(float* amount, float* velocity, float target, float dt);

// The rate arrows' left edges for a signed count in a horizontal rect, arrows
// as high as `height` and 10/16 of it wide, beside a centred text of
// textWidth (0: none). Writes at most maxArrows places and returns how many
// fit: placing stops at the first arrow that would leave the rect.
uint32_t UiCtlProgressArrowPlaces(const FrameRect& rect, int32_t count, float height,
                                  float textWidth, float* xs, uint32_t maxArrows);

// The stat bar's fill source for a skin 0..9 and colour id 0..8 (8: the
// skin's own); UI_CTL_PROGRESS_FILL_NONE for none.
constexpr uint32_t UI_CTL_PROGRESS_FILL_NONE = 18;
constexpr uint32_t UI_CTL_PROGRESS_STAT_SKINS = 9;
constexpr uint32_t UI_CTL_PROGRESS_COLOR_IDS = 8;
uint32_t UiCtlProgressStatFillSource(uint32_t skin, uint32_t colorId);

// ---------------------------------------------------------------------------
// The skins

// The stat bar (health and energy): ten skins, team colours, a marker, rate
// arrows and two state overlays.
enum : uint32_t {
  UI_CTL_PROGRESS_STAT_STYLE_FRAMELESS = 0x10000,  // no insets, the wide border art
  UI_CTL_PROGRESS_STAT_STYLE_FAINT = 0x20000,      // every model at alpha 60, no crossfade
  UI_CTL_PROGRESS_STAT_STYLE_TEXT_ALWAYS = 0x8000, // the caption however small or turned
};
enum : uint32_t {
  UI_CTL_PROGRESS_STAT_MSG_STATE_A = 80,   // value on: state flag 0x1
  UI_CTL_PROGRESS_STAT_MSG_MARKER = 81,    // value: the marker value (-1 none)
  UI_CTL_PROGRESS_STAT_MSG_ARROWS = 82,    // value: the signed arrow count
  UI_CTL_PROGRESS_STAT_MSG_STATE_B = 83,   // value on: state flag 0x2
  UI_CTL_PROGRESS_STAT_MSG_SKIN = 84,      // value: skin 0..9
  UI_CTL_PROGRESS_STAT_MSG_COLOR_ID = 85,  // value: colour id 0..8
};
uintptr_t UiCtlProgressStatProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The thin bar: a line three pixels high (colour rects on layers 0 and 1)
// that eases a flash back with a spring.
enum : uint32_t {
  UI_CTL_PROGRESS_THIN_MSG_FLASH = 80,  // none
  UI_CTL_PROGRESS_THIN_MSG_COLOR = 81,  // value: {r, g, b, a} bytes, r lowest
};
uintptr_t UiCtlProgressThinProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The action bar (casting and other timed actions): four skins with a fill
// source each and skin 4 with none (the flat bar); a change of skin
// crossfades for 0.3 s; two kinds of flash over the frame art. It takes its
// opacity by message (33) and applies it to its own models.
constexpr uint32_t UI_CTL_PROGRESS_ACTION_SKINS = 4;
enum : uint32_t {
  UI_CTL_PROGRESS_ACTION_MSG_FLASH = 80,        // none: flash kind 0
  UI_CTL_PROGRESS_ACTION_MSG_FLASH_OTHER = 81,  // none: flash kind 1
  UI_CTL_PROGRESS_ACTION_MSG_SKIN = 82,         // value: skin 0..4
};
uintptr_t UiCtlProgressActionProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The colour bar: a base fill tinted by the fill colour under a marker fill,
// rate arrows, and a border tinted by the border colour; both colours fade
// to a new one over 0.5 s. Colours start white.
enum : uint32_t {
  UI_CTL_PROGRESS_COLOR_MSG_BORDER = 80,  // value: ARGB border colour
  UI_CTL_PROGRESS_COLOR_MSG_FILL = 81,    // value: ARGB fill colour
  UI_CTL_PROGRESS_COLOR_MSG_ARROWS = 82,  // value: the signed arrow count
};
uintptr_t UiCtlProgressColorProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The flat bar drawn for a missing fill source.
constexpr uint32_t UI_CTL_PROGRESS_FLAT_FILL = 0xFFFF00FF;
constexpr uint32_t UI_CTL_PROGRESS_FLAT_REST = 0xFF800080;

// The fill sources' art (content file ids): action sources 0..3 (256 x 16),
// stat sources 0..9 and the team health image whose copies recoloured per
// team are stat sources 10..17 (16 x 16).
constexpr uint32_t UI_CTL_PROGRESS_ART_STAT[10] = {205426, 205427, 205428, 205429, 205430,
                                                   205431, 205432, 205433, 205434, 205436};
constexpr uint32_t UI_CTL_PROGRESS_ART_TEAM = 205435;
constexpr uint32_t UI_CTL_PROGRESS_ART_ACTION[UI_CTL_PROGRESS_ACTION_SKINS] = {205419, 205420,
                                                                             205421, 205422};
enum : uint32_t {
  UI_CTL_PROGRESS_ART_ACTION_FRAME = 205424,       // 32 x 32 nine-slice, corners 16
  UI_CTL_PROGRESS_ART_ACTION_FLASH = 205423,       // flash kind 0, as the frame art
  UI_CTL_PROGRESS_ART_ACTION_FLASH_OTHER = 205425, // flash kind 1
  UI_CTL_PROGRESS_ART_COLOR_BASE = 198581,         // 16 x 16 fill sources
  UI_CTL_PROGRESS_ART_COLOR_MARKER = 198582,
  UI_CTL_PROGRESS_ART_COLOR_BORDER = 198583,       // 16 x 16 nine-slice
  UI_CTL_PROGRESS_ART_STAT_BORDER = 205438,       // 16 x 16 nine-slice
  UI_CTL_PROGRESS_ART_STAT_BORDER_WIDE = 205437,  // 32 x 32 nine-slice
  UI_CTL_PROGRESS_ART_STATE_A = 205439,           // 16 x 16
  UI_CTL_PROGRESS_ART_STATE_B = 205440,
  UI_CTL_PROGRESS_ART_STATE_AB = 205441,
  UI_CTL_PROGRESS_ART_RATE_ARROWS = 31522,        // 32 x 16: two 10 x 16 arrows
};
