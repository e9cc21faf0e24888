// The colour pick control: a grid of colour swatches of which the player picks
// one. Each swatch is a radio button (click on press, drawn alike checked or
// not) whose image is the class's swatch shape tinted with its colour; the
// swatch under the mouse, with the focus or checked grows from 0.85 to full
// size on a critically damped spring. Character creation picks its equipment
// colours with it, the PvP item window its dyes and the vendor's tabard page
// its guild colours. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

struct HandleRec;
using HFrameImageList = HandleRec*;

// The swatch art: 128 x 32, four 32 x 32 images (0 the plain frame, 2 the
// highlighted frame, 3 the shape that is tinted).
constexpr uint32_t GM_CTL_COLOR_PICK_ART = 175123;
constexpr uint32_t GM_CTL_COLOR_PICK_IMAGE_FRAME = 0;
constexpr uint32_t GM_CTL_COLOR_PICK_IMAGE_FRAME_HIGHLIGHT = 2;
constexpr uint32_t GM_CTL_COLOR_PICK_IMAGE_SHAPE = 3;
constexpr uint32_t GM_CTL_COLOR_PICK_IMAGE_SIDE = 32;

// Palettes of the colours.
enum : uint32_t {
  GM_CTL_COLOR_PALETTE_ITEM = 0,   // packed item dye colours
  GM_CTL_COLOR_PALETTE_GUILD = 1,  // guild colour bytes: hue row * 16 + shade
};

// The create parameter (the address of this record; the colours are read at
// creation and not kept).
struct GmCtlColorPickCreate {
  const uint32_t* colors;
  uint32_t palette;
  uint32_t hideFirst;  // non-zero: swatch 0 gets no colour image
  uint32_t count;
  uint32_t rows;       // at least 1
  int32_t selected;    // -1: none
};

// Messages of the control.
enum : uint32_t {
  GM_CTL_COLOR_PICK_MSG_GET_SELECTED = 70,  // reply int32_t: the selected index, -1 none
  GM_CTL_COLOR_PICK_MSG_SELECT = 71,        // value: index below the count; clicks that swatch
  GM_CTL_COLOR_PICK_MSG_SET_COLORS = 72,    // const GmCtlColorPickColors* (the same count)
};
struct GmCtlColorPickColors {
  const uint32_t* colors;
  int32_t selected;
};

// Notification to the parent: a swatch was clicked (value 1: its index).
constexpr uint32_t GM_CTL_COLOR_PICK_NOTIFY_PICKED = 6;

// The swatch's message: {shared list, control's list, hide flag}.
constexpr uint32_t GM_CTL_COLOR_SWATCH_MSG_SET_LISTS = 81;
struct GmCtlColorSwatchLists {
  HFrameImageList shared;
  HFrameImageList own;
  uint32_t hide;
};

// The swatch's spring: smooth time and the resting and grown scales.
constexpr float GM_CTL_COLOR_SWATCH_SMOOTH_TIME = 0.075f;
constexpr float GM_CTL_COLOR_SWATCH_SCALE_REST = 0.85f;
constexpr float GM_CTL_COLOR_SWATCH_SCALE_GROWN = 1.0f;

// The swatch's child: the animated selection band shown while checked or pushed.
constexpr int32_t GM_CTL_COLOR_SWATCH_CHILD_SELECTION = 0;

// One step of the critically damped spring toward target over dt seconds
// (smooth time T): updates current and velocity.
void GmCtlColorSwatchSpringStep(float* current, float* velocity, float target, float smoothTime,
                                float dt);

// The colour-shift values the swatch of a colour is tinted with.
struct ConstColorShift;
void GmCtlColorPickShift(uint32_t color, uint32_t palette, ConstColorShift* shift);


// The class's swatch art list: null while no colour pick exists.
HFrameImageList GmCtlColorPickGetSharedList();

uintptr_t GmCtlColorPickProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmCtlColorSwatchProc(const FrameMsgHeader* hdr, void* param, void* reply);
