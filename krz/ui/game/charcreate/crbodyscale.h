// The creation wizard's body scale pane (frame "BodyScale",
// CrBodyScaleFrameProc in crcontext.h): a vertical slider of the body scale
// (appearance property 5, -8..7) that stands beside the creation model in the
// pregame scene, from its feet to its head, with a label and a marker bar.
// Moving the slider changes the context at once.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children.
constexpr int32_t CR_BODY_SCALE_CHILD_LABEL = 0;
constexpr int32_t CR_BODY_SCALE_CHILD_SLIDER = 1;
constexpr int32_t CR_BODY_SCALE_CHILD_MARKER = 2;
// The slider's range.
constexpr int32_t CR_BODY_SCALE_MIN = -8, CR_BODY_SCALE_MAX = 7;
// The pane's class message from the slider's track class: the track model it
// made (param: HGrModel; the pane takes its own reference).
constexpr uint32_t CR_BODY_SCALE_MSG_TRACK = 70;
// Art (content files; placeholders until the content gives them): the
// track (512 x 64, its last 87 columns the end), the marker (32 x 32, drawn
// in thirds) and the pane's edge strip.
constexpr uint32_t CR_BODY_SCALE_ART_TRACK = 175150;
constexpr uint32_t CR_BODY_SCALE_ART_MARKER = 175151;
constexpr uint32_t CR_BODY_SCALE_ART_EDGE = 175152;
constexpr uint32_t CR_BODY_SCALE_TRACK_ART_WIDTH = 512;
constexpr float CR_BODY_SCALE_TRACK_END = 87;
constexpr float CR_BODY_SCALE_TRACK_SPLIT_U = 0.830078f;

// The slider's span around the model's heights, in the pane's y-up units: its
// top this far above the upper height, its bottom this far below the lower.
constexpr float CR_BODY_SCALE_ABOVE_UPPER = 48;
constexpr float CR_BODY_SCALE_BELOW_LOWER = 32;
constexpr float CR_BODY_SCALE_SLIDER_WIDTH = 32;

// The body scale of an appearance word as the slider shows it: the 4-bit
// field read as a signed value.
int32_t CrBodyScaleOfWord(uint32_t word);
// Whether the model's normalized heights are off the screen (both 0, the
// upper above 1, the lower below -1, or either not a finite number).
bool CrBodyScaleOffScreen(float lower, float upper);
// Whether the pane places itself again: the upper height moved by more than
// a tenth of the last one (any move from 0), or the slider is nearly hidden.
bool CrBodyScaleNeedsPlacing(float lastUpper, float upper, float sliderOpacity);
// The slider's rect (x0, y0 bottom, x1, y1 top) in the pane's y-up units for
// the pane's width and the heights mapped into the pane.
FrameRect CrBodyScaleSliderRect(float paneWidth, float lowerY, float upperY);
// The track's sideways shimmer at a phase (seconds).
float CrBodyScaleShimmer(float phase);
