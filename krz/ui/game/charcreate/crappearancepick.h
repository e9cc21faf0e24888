// The appearance value picker (CrAppearancePickFrameProc): a grid of up to
// sixteen cells, each a character doll (gmdoll.h) showing the character with
// one choice of the picker's property; a click sets that choice in the
// creation context. The cells are filled one per 1/32 s; the active picker
// is lit and takes the arrow keys (actions 28..31).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

class CrContext;

// Children of a picker: the backdrop, the label, the selection frame and the
// cells from CR_APPEARANCE_PICK_CHILD_CELL on ("Face1" .. "Face16").
enum : int32_t {
  CR_APPEARANCE_PICK_CHILD_BACKGROUND = 0,
  CR_APPEARANCE_PICK_CHILD_LABEL = 1,
  CR_APPEARANCE_PICK_CHILD_SELECTION = 2,
  CR_APPEARANCE_PICK_CHILD_CELL = 3,
};
constexpr uint32_t CR_APPEARANCE_PICK_CELLS = 16;
// Messages: activate (value 1 or 0); the cells' current flag and fade.
constexpr uint32_t CR_APPEARANCE_PICK_MSG_ACTIVATE = 70;
constexpr uint32_t CR_APPEARANCE_CELL_MSG_CURRENT = 84;
constexpr uint32_t CR_APPEARANCE_CELL_MSG_FADE = 85;  // const CrAppearanceFade*
struct CrAppearanceFade {
  float from, to, duration;
};
// The picker's create parameter (read at creation).
struct CrAppearancePickParam {
  CrContext* context;
  uint32_t property;
  uint32_t viewKind;
};
// Art (content values): the label, the backdrop (128 x 128, in thirds), the
// selection frame and the cells' frame (64 x 64).
constexpr uint32_t CR_APPEARANCE_ART_LABEL = 175170;
constexpr uint32_t CR_APPEARANCE_ART_BACKGROUND = 175171;
constexpr uint32_t CR_APPEARANCE_ART_SELECTION = 175172;
constexpr uint32_t CR_APPEARANCE_ART_CELL = 175173;
// The cell size at rest and grown, the offset when grown, the springs'
// smoothing time and the fades.
constexpr float CR_APPEARANCE_CELL_SIZE = 68, CR_APPEARANCE_CELL_GROWN = 78.2f;
constexpr float CR_APPEARANCE_CELL_OFFSET = 5.1f, CR_APPEARANCE_SPRING_TIME = 0.075f;
constexpr float CR_APPEARANCE_FADE_SECONDS = 0.5f, CR_APPEARANCE_FADE_TICK = 0.01666f;
constexpr float CR_APPEARANCE_FILL_TICK = 1.0f / 32;
constexpr float CR_APPEARANCE_BACKGROUND_DIM = 0.1f;

uintptr_t CrAppearancePickFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrAppearanceCellProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The label-art class of the pickers' and colour panes' labels: the label art
// (256 x 64) from (left - 5, top + 8) to (right, bottom + 8), no insets.
uintptr_t CrLabelArtProc(const FrameMsgHeader* hdr, void* param, void* reply);

// A cell's state (tests): current, hovered, the springs' values; false for a
// frame without the cell class.
struct CrAppearanceCellState {
  bool current, hovered;
  float offset, size, opacityTarget;
};
bool CrAppearanceCellGetState(FrameId cell, CrAppearanceCellState* state);
// A picker's active flag and filled cells (tests).
bool CrAppearancePickGetState(FrameId picker, bool* active, uint32_t* filled);
