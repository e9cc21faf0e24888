// The frame's content layers: ten arrays of graphics models per frame, their
// invalidation and once-per-render rebuild queue, the content opacity with
// timed fades, the blinking caret layer and the dimming shade of modal frames.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "engine/frame/frame.h"

struct IFrame;
using HGrModel = HandleRec*;

// Layer roles (the others are up to the frame's classes). Layers 0-3 and 9
// are drawn in the frame's viewport, 4-8 in its client viewport.
enum : uint32_t {
  FRAME_LAYER_BACKGROUND = 0,  // the skin element and the modal shade
  FRAME_LAYER_TEXT = 6,        // FrameContentAddTextRecord writes here
  FRAME_LAYER_CARET = 7,       // shown only on the focused frame, blinking
};
constexpr uint32_t FRAME_LAYERS_FRAME_VIEWPORT = 0x20F;   // 0-3, 9
constexpr uint32_t FRAME_LAYERS_CLIENT_VIEWPORT = 0x1F0;  // 4-8
constexpr uint32_t FRAME_LAYERS_ALL = 0x3FF;

// Fade flags.
enum : uint32_t {
  FRAME_FADE_DESTROY = 0x1,  // destroy the frame when the fade ends
  FRAME_FADE_FOCUS = 0x2,    // give it the keyboard focus when the fade ends
  FRAME_FADE_FROM_SOURCE = 0x4,  // start from the source opacity (else the current one)
};

// Elements of FrContentInvalidate.
enum : uint32_t {
  FRAME_CONTENT_FRAME_RESIZED = 0,  // every layer
  FRAME_CONTENT_FRAME_MOVED = 1,    // re-place the models
  FRAME_CONTENT_CLIENT_RESIZED = 2, // every layer
  FRAME_CONTENT_CLIENT_MOVED = 3,   // re-place the models
  FRAME_CONTENT_LAYERS_MASK = 4,    // the layers of the mask
};

// Message 8 (paint): rebuild the invalid layers.
struct FrameMsgPaint {
  uint32_t invalid;          // the layers being rebuilt
  float clientWidth, clientHeight;
  FrameRect clientRect;      // {0, 0, w, h}
  FrameRect frameRect;       // relative to the client origin
};

struct FrShade;

// A node of the fade list and of the destroy list; a node without a frame is
// a walk's marker.
struct FrFadeNode {
  TLink<FrFadeNode> link;
  IFrame* frame = nullptr;
};

// The content part of a frame record.
struct FrContent {
  uint32_t invalid = 0xFFFFFFFF;
  FrShade* shade = nullptr;
  uint32_t layerCount = 0;  // layers that exist (grown to the highest used + 1)
  TArray<HGrModel> layers[FRAME_CONTENT_LAYERS];
  float opacity = 1.0f;
  float fadeDuration = 0, fadeElapsed = 0;
  uint32_t fadeFlags = 0;
  float fadeSource = 0, fadeTarget = 0;
  TLink<FrContent> queueLink;  // the rebuild queue
  FrFadeNode fade;             // the fade list, then the destroy list
  IFrame* owner = nullptr;
  bool pending = false;  // in the batch the running update rebuilds
  enum : uint8_t { FADE_NONE, FADE_RUNNING, FADE_DESTROY };
  uint8_t fadeState = FADE_NONE;
};

// Frame record hooks.
void FrContentCreate(IFrame* frame);
void FrContentOnCreate(IFrame* frame);
void FrContentOnState(IFrame* frame, uint32_t state, uint32_t changed);
void FrContentDestroy(IFrame* frame);

// Appends models to a layer that is being rebuilt (asserts "modelCount",
// "models" and "s_layerInvalid & 1 << layer"), taking them over when take is
// set, else taking a reference to each.
void FrContentAddModels(IFrame* frame, uint32_t modelCount, const HGrModel* models,
                        uint32_t layer, bool take);
// Element 0 or 2: every layer invalid; 1 or 3: re-place the models; 4: the
// layers of the mask invalid.
void FrContentInvalidate(IFrame* frame, uint32_t element, uint32_t layerMask);
// The per-render step: rebuilds, destroys, the caret blink, fades and shades.
void FrContentUpdate(float elapsed);
// The opacity of the frame and its ancestors up to the first popup or overlay.
float FrContentGetEffectiveOpacity(IFrame* frame);
// Whether the frame is the caret frame and its caret is shown.
bool FrContentIsCaretShown(IFrame* frame);
// The modal shade's model, or null (the render cache draws it first in layer 0).
HGrModel FrContentGetShadeModel(IFrame* frame);

void FrameSetOpacity(FrameId frameId, float opacity);
float FrameGetOpacity(FrameId frameId);
void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds,
                      uint32_t flags);
