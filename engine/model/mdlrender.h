// Rendering a model: the level of detail (the geoset set by distance, the
// full-detail counter, hiding clouds and geosets), and ModelRender, which
// decides whether an impostor replaces the model, advances and poses it and
// everything linked to it, fades it in once its textures arrive and queues its
// graphics models into a render list. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/model/mdlobject.h"

class CModel;
using HGrModel = HandleRec*;

// Render flags.
enum : uint32_t {
  MODEL_RENDER_IMPOSTOR_ALONE = 0x1,  // an impostor that replaces the model is queued alone
  // 0x2 (MODEL_RENDER_KEEP_DETAIL, mdleffects.h): keep the level of detail
  MODEL_RENDER_HIDE_CLOUDS = 0x4,
  MODEL_RENDER_NO_QUEUE = 0x8,  // animate, but queue nothing of the model itself
  MODEL_RENDER_HIDE_GEOSETS = 0x10,
};

// Detail state bits besides the level (bits 0..2) and the cloth's reduced mode.
enum : uint32_t {
  MODEL_DETAIL_FADING = 0x10,          // textures were missing at first: fade in once ready
  MODEL_DETAIL_TEXTURES_READY = 0x20,  // the model's materials may be drawn
  MODEL_DETAIL_CLOUDS_HIDDEN = 0x40,
  MODEL_DETAIL_GEOSETS_HIDDEN = 0x80,
};

// Model flags read by the render.
constexpr uint32_t MODEL_FLAG_FULL_DETAIL = 0x10;
// The flags that keep a model in the animation pass (any of them set).
constexpr uint32_t MODEL_FLAGS_ANIMATING = 0xFC000000;

// The level-of-detail thresholds of m = d² × 72 / size.
constexpr float MODEL_LOD_LEVEL1 = 250000.0f;
constexpr float MODEL_LOD_LEVEL2 = 1562500.0f;
// The fade-in of a model whose textures arrived late: 0.4 s of model time.
constexpr int64_t MODEL_FADE_IN_UNITS = 40000;

// The render list: graphics model handles in drawing order.
using ModelRenderList = TArray<HGrModel>;

// Animates the model by seconds (the time since its previous render; 0 draws
// it without advancing), and with a list queues its graphics models and those
// of its linked models. Returns the model flags.
uint32_t ModelRender(HModel model, float seconds, ModelRenderList* list, uint32_t renderFlags);
uint32_t ModelRenderObject(CModel* model, float seconds, ModelRenderList* list,
                           uint32_t renderFlags);

// The level of detail of a built model for the current view.
void ModelApplyLevelOfDetail(CModel* model, uint32_t renderFlags);
// The level (1, 2 or 4) for a squared distance and a skeleton size, without
// the counters.
uint32_t ModelLevelForDistance(float distance2, float size);
