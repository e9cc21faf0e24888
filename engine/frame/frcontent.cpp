// The content layers of frames: invalidation and the rebuild queue, the
// content opacity and its fades, the caret blink and the modal shade.
//
// The rebuild queue, the fade list and the destroy list deliver messages whose
// handlers may destroy any frame, which unlinks it from every list. The queue
// and the destroy list are therefore swapped out before they are walked, and
// the fade list is walked with a marker node.
#include <cmath>
#include <new>

#include "base/rtl/log.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frmodel.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"

// The dimming rect of one modal frame, owned by that frame's FrContent. The model is null until
// the background layer is rebuilt, and elapsed keeps the reached position of the fade-in, so that
// a model built later starts there. The link is on the shade list just while the fade-in runs.
struct FrShade {
  float elapsed = 0;
  HGrModel model = nullptr;
  TLink<FrShade> link;
};

namespace {

constexpr float CARET_BLINK = 0.5f;
constexpr float SHADE_TIME = 0.25f;
constexpr uint32_t SHADE_COLOR = 0xFF000000;
constexpr uint32_t SHADE_TEXOP = 7;
constexpr uint32_t SHADE_LAYER_VALUE = 18;
constexpr uint32_t SHADE_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t SHADE_SORT_ORDER = 10;

using Queue = LIST_DECLARE(FrContent, queueLink);
using FadeList = LIST_DECLARE(FrFadeNode, link);
using ShadeList = LIST_DECLARE(FrShade, link);

Queue s_queue;
FadeList s_fades;
// Frames whose destroying fade has ended. They use the same link as s_fades, so a frame is on one
// of the two lists at most.
FadeList s_destroys;
ShadeList s_shades;
IFrame* s_caretFrame = nullptr;
bool s_caretShown = false;
float s_blinkTime = 0;
HGrMaterial s_material = nullptr;
uint32_t s_materialUsers = 0;
// The layers being rebuilt right now, zero outside Rebuild. FrContentAddModels asserts against it,
// which ties adding models to the messages that Rebuild sends.
uint32_t s_layerInvalid = 0;

bool Alive(FrameId id) { return CMsg::Validate(id); }

uint32_t RoundAlpha(float opacity) { return uint32_t(std::lround(opacity * 255.0f)); }

// Eases out from 0 to a fifth of full alpha. The factor 4 is 1 / SHADE_TIME, so the two must
// change together. At 0 s c is 1 and the alpha 0; at 0.25 s c is 0 and the alpha 0.2 * 255 = 51.
// Later times clamp c to 0 and stay at 51.
uint32_t ShadeAlpha(float elapsed) {
  float c = std::fmax(0.0f, (SHADE_TIME - elapsed) * 4.0f);
  return uint32_t(std::lround((0.2f - 0.2f * c * c) * 255.0f));
}

// The layers of the mask that the frame has, as a mask.
uint32_t ExistingLayers(const FrContent& content, uint32_t mask) {
  // Shifting a 32-bit value by 32 is undefined, hence the separate case. Five layers give 0x1F.
  uint32_t have = content.layerCount >= 32 ? ~0u : (1u << content.layerCount) - 1;
  return mask & have;
}

void ShowCaretLayer(IFrame* frame, bool show) {
  FrContent& content = frame->content;
  if (content.layerCount <= FRAME_LAYER_CARET) return;
  for (HGrModel model : content.layers[FRAME_LAYER_CARET]) GrModelSetVisible(model, show);
}

void InvalidateLayers(IFrame* frame, uint32_t mask) {
  ASSERTMSG(mask, "layerFlags");
  FrContent& content = frame->content;
  content.invalid |= mask;
  // A frame waiting in the swapped-out queue of the running update is rebuilt
  // there with the new bits; any other moves to the tail of the queue.
  if (content.pending) return;
  content.queueLink.Unlink();
  s_queue.InsertTail(&content);
}

// Children are queued before their parent and so are rebuilt before it.
void InvalidateSubtree(IFrame* frame) {
  for (IFrame* child = FrRelationGetRelative(frame, FRAME_REL_FIRST_CHILD, nullptr); child;
       child = FrRelationGetRelative(frame, FRAME_REL_NEXT_SIBLING, child))
    InvalidateSubtree(child);
  InvalidateLayers(frame, ~0u);
}

void ReleaseLayers(IFrame* frame, uint32_t mask) {
  FrContent& content = frame->content;
  for (uint32_t layer = 0; layer < content.layerCount; ++layer) {
    TArray<HGrModel>& models = content.layers[layer];
    if (!(mask & 1u << layer) || models.Empty()) continue;
    // The draw cache lists these same model handles, so it is reset before they are closed.
    FrCacheReset();
    for (unsigned i = models.Count(); i-- > 0;) HandleClose(models[i]);
    models.Clear();
  }
}

// Rebinds the transforms of the models of the mask's layers to the frame's
// draw transforms: layers 0-3 and 9 in the frame viewport, 4-8 in the client
// viewport.
void ReplaceModels(IFrame* frame, uint32_t mask) {
  FrContent& content = frame->content;
  // With five layers and a mask of ~0 this leaves 0x1F, of which the first pass takes 0xF and the
  // second 0x10.
  mask = ExistingLayers(content, mask);
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t passMask = mask & (pass ? FRAME_LAYERS_CLIENT_VIEWPORT : FRAME_LAYERS_FRAME_VIEWPORT);
    bool any = false;
    for (uint32_t layer = 0; layer < content.layerCount; ++layer)
      any = any || ((passMask & 1u << layer) && !content.layers[layer].Empty());
    // The draw transforms are set up only for a pass that has a model to capture them.
    if (!any) continue;
    FrRectSetDrawTransforms(frame, pass != 0);
    for (uint32_t layer = 0; layer < content.layerCount; ++layer) {
      TArray<HGrModel>& models = content.layers[layer];
      if ((passMask & 1u << layer) && !models.Empty())
        GrModelsCaptureTransforms(models.Count(), models.Data());
    }
  }
}

void SetAlpha(IFrame* frame, uint32_t alpha) {
  FrContent& content = frame->content;
  for (uint32_t layer = 0; layer < content.layerCount; ++layer)
    for (HGrModel model : content.layers[layer]) GrModelSetOpacity(model, alpha);
}

// Applies the opacity v to the frame and, multiplied by their own, to its
// children in child order (popups and overlays keep their own).
void ApplyOpacity(IFrame* frame, float v) {
  // The id is read up front because the state change and the message can both destroy the frame.
  // After either of them, Alive must confirm the id before the frame is touched again.
  FrameId id = frame->msg.m_id;
  uint32_t alpha = RoundAlpha(v);
  bool transparent = frame->state & FRAME_STATE_TRANSPARENT;
  // The state follows the rounded alpha, not the float: 0.001 * 255 = 0.255 rounds to 0 and makes
  // the frame transparent. It changes just when the alpha crosses zero, so a running fade does not
  // invalidate the layers at each step.
  if (!alpha && !transparent)
    FrameStateChange(frame, FRAME_STATE_TRANSPARENT, 0, 0);
  else if (alpha && transparent)
    FrameStateChange(frame, 0, FRAME_STATE_TRANSPARENT, 0);
  if (!Alive(id)) return;
  if (frame->state & FRAME_STATE_OPACITY_BY_MESSAGE) {
    frame->msg.Send(FRAME_MSG_OPACITY, &v, nullptr);
    if (!Alive(id)) return;
  } else {
    SetAlpha(frame, alpha);
  }
  // A handler may destroy children or the frame: the marker keeps the place
  // and leaves the list with the frame.
  FrRelation marker;
  for (IFrame* child = FrRelationGetRelativeMarker(frame, FRAME_REL_FIRST_CHILD, &marker); child;
       child = FrRelationGetRelativeMarker(frame, FRAME_REL_NEXT_SIBLING, &marker)) {
    if (child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) continue;
    ApplyOpacity(child, child->content.opacity * v);
    if (!Alive(id)) return;
  }
}

// Elapsed time of a fade for the current opacity, so that a fade started (or
// an opacity set) between source and target runs only the remaining part.
void FitFadeElapsed(FrContent& content) {
  // Solves the interpolation of AdvanceFades for the time. A fade from 0 to 1 in 2 s at opacity
  // 0.5 gets 2 * 0.5 / 1 = 1 s. Without a duration or a distance the result is the whole duration,
  // so the fade ends at its next step. An opacity before the source gives a negative time: from
  // 0.5 to 1 in 1 s, starting at 0, gives -1 s, and the fade runs 2 s at the same slope.
  float d = content.fadeDuration, s = content.fadeSource, t = content.fadeTarget;
  content.fadeElapsed = (d > 0 && t != s) ? d * (content.opacity - s) / (t - s) : d;
}

// One material serves all shades: the first user creates it and the last ReleaseShadeMaterial
// closes it. Each call needs one matching release.
HGrMaterial AcquireShadeMaterial() {
  if (!s_materialUsers++) {
    const uint32_t color = SHADE_COLOR;
    HGrTexture texture = GrBuildColorTextureEx(&color, 0);
    const uint32_t op = SHADE_TEXOP, value = SHADE_LAYER_VALUE;
    const int32_t zero = 0;
    s_material = GrMaterialCreate(1, &texture, &op, &value, &zero, &zero, SHADE_MATERIAL_FLAGS,
                                  SHADE_SORT_ORDER);
    HandleClose(texture);
  }
  return s_material;
}

void ReleaseShadeMaterial() {
  ASSERTMSG(s_material, "s_material");
  if (--s_materialUsers) return;
  HandleClose(s_material);
  s_material = nullptr;
}

void DropShadeModel(FrShade* shade) {
  if (!shade->model) return;
  FrCacheReset();
  HandleClose(shade->model);
  shade->model = nullptr;
}

// A rect over the whole root frame under the root's client transform.
void RebuildShadeModel(FrShade* shade) {
  DropShadeModel(shade);
  IFrame* root = FrRelationGetRoot();
  if (!root) return;
  const FrameRect& f = root->rect.frame;
  const FrameRect& c = root->rect.client;
  // The rect is relative to the root's client origin because it is drawn under the client
  // transform. A root frame starting at 0 with its client at 10 gives a left edge of -10.
  FrameRect rect{f.x0 - c.x0, f.y0 - c.y0, f.x1 - c.x0, f.y1 - c.y0};
  HGrModel model = FrModelCreateRect(rect, {0, 0}, {1, 1}, s_material);
  FrRectSetDrawTransforms(root, true);
  GrModelCaptureTransforms(model);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(model, 0);
  // The alpha comes from the shade's own time, so rebuilding the background does not restart the
  // fade-in.
  GrModelSetOpacity(model, ShadeAlpha(shade->elapsed));
  shade->model = model;
}

void Rebuild(IFrame* frame) {
  FrContent& content = frame->content;
  FrameId id = frame->msg.m_id;
  const FrameRect& client = frame->rect.client;
  const FrameRect& rect = frame->rect.frame;
  float w = client.x1 - client.x0, h = client.y1 - client.y0;
  FrameMsgPaint paint{0, w, h, {0, 0, w, h},
                      {rect.x0 - client.x0, rect.y0 - client.y0, rect.x1 - client.x0,
                       rect.y1 - client.y0}};
  const FrameRect& r = paint.frameRect;
  // A frame that is invisible or has an empty rect gives up its models but keeps its invalid bits.
  // It also leaves the queue, and a later change of visibility or size queues it again.
  if (!FrameIsVisible(id) || r.x0 >= r.x1 || r.y0 >= r.y1) {
    ReleaseLayers(frame, ~0u);
    return;
  }
  uint32_t mask = content.invalid;
  // The old models go before the handlers run, since FrContentAddModels appends to what a layer
  // holds. The invalid bits are cleared here too, so that bits found after the paint message must
  // have been set by a handler.
  ReleaseLayers(frame, mask);
  s_layerInvalid = mask;
  content.invalid = 0;
  paint.invalid = mask;
  if (mask & 1u << FRAME_LAYER_BACKGROUND) {
    if (content.shade) RebuildShadeModel(content.shade);
    uint32_t click = 0, track = 0;
    FrameNonclientGetState(id, &click, &track);
    // The value word carries 0: no class reads it for the background element.
    FrameDrawElementRecord record{0, 0, paint.frameRect, FRAME_LAYER_BACKGROUND, nullptr};
    frame->msg.Send(FRAME_MSG_DRAW_ELEMENT, &record, nullptr);
  }
  if (Alive(id)) frame->msg.Send(FRAME_MSG_PAINT, &paint, nullptr);
  // The background handler or the paint handler may have destroyed the frame, and content with it.
  if (Alive(id)) {
    ReplaceModels(frame, mask);
    if (content.invalid)
      LogMsg(1, u"Frame: Cyclical model invalidation detected (layers:%u)", content.invalid);
  }
  s_layerInvalid = 0;
}

void RebuildQueued() {
  Queue batch;
  batch.Splice(&s_queue);
  // Marks the whole batch, so that a handler invalidating a frame further back adds its bits in
  // place instead of moving the frame to the next update.
  for (FrContent* c = batch.Head(); c; c = batch.Next(c)) c->pending = true;
  while (FrContent* content = batch.PopHead()) {
    // Cleared before the rebuild: a frame that invalidates itself while painting then joins
    // s_queue and waits for the next update, which keeps this loop finite.
    content->pending = false;
    Rebuild(content->owner);
  }
}

void DestroyListed() {
  FadeList batch;
  batch.Splice(&s_destroys);
  // Destroying a frame can destroy others in the batch. They unlink themselves in
  // FrContentDestroy, so popping the head each time stays valid where a saved next node would not.
  while (FrFadeNode* node = batch.PopHead()) {
    node->frame->content.fadeState = FrContent::FADE_NONE;
    FrameDestroyInternal(node->frame);
  }
}

void BlinkCaret(float dt) {
  // The phase flips even without a caret frame, which does no harm because gaining the focus
  // resets it. The time restarts at zero without carrying a remainder, so one long update flips
  // the caret once.
  s_blinkTime += dt;
  if (s_blinkTime < CARET_BLINK) return;
  if (s_caretFrame) ShowCaretLayer(s_caretFrame, !s_caretShown);
  s_caretShown = !s_caretShown;
  s_blinkTime = 0;
}

// Fades started or restarted during the walk join the list behind the end
// marker and advance from the next update on.
void AdvanceFades(float dt) {
  FrFadeNode marker, end;
  s_fades.InsertTail(&end);
  // The marker sits right behind the current node while its handlers run. The node may leave the
  // list or move behind the end marker, and the one after it may be destroyed; the walk goes on
  // from the marker in each case.
  for (FrFadeNode* node = s_fades.Head(); node && node != &end; node = s_fades.Next(&marker)) {
    marker.link.Unlink();
    s_fades.InsertAfter(&marker, node);
    if (!node->frame) continue;  // another walk's marker
    IFrame* frame = node->frame;
    FrameId id = frame->msg.m_id;
    FrContent& content = frame->content;
    content.fadeElapsed += dt;
    float d = content.fadeDuration;
    // The time is capped at the duration, so the last step lands on the target. From 0 to 1 in 2
    // s, 1.5 s gives 0.75. A zero duration skips the division and takes the target at once.
    content.opacity = d > 0 ? content.fadeSource + (content.fadeTarget - content.fadeSource) *
                                                       std::fmin(1.0f, content.fadeElapsed / d)
                            : content.fadeTarget;
    ApplyOpacity(frame, FrContentGetEffectiveOpacity(frame));
    if (!Alive(id) || content.fadeElapsed < d) continue;
    uint32_t flags = content.fadeFlags;
    if (flags & FRAME_FADE_FOCUS) {
      FrameSetFocus(id);
      if (!Alive(id)) continue;
    }
    // The focus may have started another fade: only the finished one ends.
    if (content.fadeElapsed < content.fadeDuration) continue;
    // The node must leave the fade list first, because the destroy list uses the same link.
    // DestroyListed has already run in this update, so the frame lives until the next one.
    content.fade.link.Unlink();
    if (flags & FRAME_FADE_DESTROY) {
      content.fadeState = FrContent::FADE_DESTROY;
      s_destroys.InsertTail(&content.fade);
    } else {
      content.fadeState = FrContent::FADE_NONE;
    }
  }
  // Both nodes live on this stack frame and must be off the list before it returns.
  marker.link.Unlink();
  end.link.Unlink();
}

void AdvanceShades(float dt) {
  for (FrShade* shade = s_shades.Head(); shade;) {
    // The next shade is fetched first because a finished shade unlinks itself from the list. It
    // stays owned by its frame, with its model at the final alpha.
    FrShade* next = s_shades.Next(shade);
    shade->elapsed += dt;
    if (shade->model) GrModelSetOpacity(shade->model, ShadeAlpha(shade->elapsed));
    if (shade->elapsed >= SHADE_TIME) shade->link.Unlink();
    shade = next;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame record hooks

void FrContentCreate(IFrame* frame) {
  // The invalid mask starts with all bits set, so queueing the frame is enough to have the first
  // update build every layer.
  FrContent& content = frame->content;
  content.owner = frame;
  content.fade.frame = frame;
  for (TArray<HGrModel>& layer : content.layers) layer = TArray<HGrModel>(16);
  s_queue.InsertTail(&content);
}

void FrContentOnCreate(IFrame* frame) {
  // A frame that already has a shade is left alone, so a repeated call takes no second material
  // reference. The material must exist before the first background rebuild, which makes the
  // shade's model from it.
  if (!(frame->styles & FRAME_STYLE_MODAL) || frame->content.shade) return;
  FrShade* shade = new (MemAlloc(sizeof(FrShade), 0, __FILE__, __LINE__)) FrShade;
  AcquireShadeMaterial();
  frame->content.shade = shade;
  s_shades.InsertTail(shade);
}

void FrContentOnState(IFrame* frame, uint32_t state, uint32_t changed) {
  if (changed & FRAME_STATE_FOCUS) {
    bool focused = state & FRAME_STATE_FOCUS;
    // Either change of focus restarts the blink in its shown phase, so a newly focused frame shows
    // its caret for a full half second.
    ShowCaretLayer(frame, focused);
    s_caretShown = true;
    s_blinkTime = 0;
    // A frame losing the focus after another gained it leaves that one the caret.
    if (focused)
      s_caretFrame = frame;
    else if (s_caretFrame == frame)
      s_caretFrame = nullptr;
  }
  // The bits before the change are the new state with the changed bits flipped back. Comparing
  // both sides as bool means that a further invisible bit on a frame that is already invisible
  // rebuilds nothing.
  uint32_t old = state ^ changed;
  if (bool(old & FRAME_STATE_INVISIBLE) != bool(state & FRAME_STATE_INVISIBLE))
    InvalidateSubtree(frame);
}

// Takes the frame off every list and out of the caret state, which the list walks and BlinkCaret
// rely on, since they keep bare pointers. The models are released while layerCount still covers
// them; setting it to 0 then keeps later loops off the freed arrays.
void FrContentDestroy(IFrame* frame) {
  FrContent& content = frame->content;
  ReleaseLayers(frame, ~0u);
  for (TArray<HGrModel>& layer : content.layers) layer.Free();
  content.layerCount = 0;
  if (FrShade* shade = content.shade) {
    DropShadeModel(shade);
    shade->link.Unlink();
    shade->~FrShade();
    MemFree(shade);
    content.shade = nullptr;
    ReleaseShadeMaterial();
  }
  content.queueLink.Unlink();
  content.fade.link.Unlink();
  content.fadeState = FrContent::FADE_NONE;
  if (s_caretFrame == frame) s_caretFrame = nullptr;
}

// ---------------------------------------------------------------------------
// Layers

void FrContentAddModels(IFrame* frame, uint32_t modelCount, const HGrModel* models,
                        uint32_t layer, bool take) {
  ASSERTMSG(modelCount, "modelCount");
  ASSERTMSG(models, "models");
  ASSERTMSG(layer < FRAME_CONTENT_LAYERS && (s_layerInvalid & 1u << layer),
            "s_layerInvalid & 1 << layer");
  FrContent& content = frame->content;
  if (content.layerCount < layer + 1) content.layerCount = layer + 1;
  TArray<HGrModel>& array = content.layers[layer];
  unsigned first = array.Count();
  for (uint32_t i = 0; i < modelCount; ++i)
    array.Add(take ? models[i] : HandleDuplicate(models[i]));
  // Only the models added by this call are touched. Full alpha is skipped, as new models are taken
  // to be opaque, and a frame that handles its opacity by message keeps the alpha its models came
  // with.
  if (!(frame->state & FRAME_STATE_OPACITY_BY_MESSAGE)) {
    uint32_t alpha = RoundAlpha(FrContentGetEffectiveOpacity(frame));
    if (alpha != 255)
      for (unsigned i = first; i < array.Count(); ++i) GrModelSetOpacity(array[i], alpha);
  }
  FrCacheReset();
  // A caret layer rebuilt in the hidden phase, or on a frame without the caret, must not flash up
  // until the next blink.
  if (layer == FRAME_LAYER_CARET && !(s_caretFrame == frame && s_caretShown))
    ShowCaretLayer(frame, false);
}

void FrContentInvalidate(IFrame* frame, uint32_t element, uint32_t layerMask) {
  switch (element) {
    case FRAME_CONTENT_FRAME_RESIZED:
    case FRAME_CONTENT_CLIENT_RESIZED:
      InvalidateLayers(frame, ~0u);
      break;
    case FRAME_CONTENT_FRAME_MOVED:
    case FRAME_CONTENT_CLIENT_MOVED:
      ReplaceModels(frame, ~0u);
      break;
    case FRAME_CONTENT_LAYERS_MASK:
      InvalidateLayers(frame, layerMask);
      break;
    default:
      ErrAssert("No valid case for switch variable 'element'", __FILE__, __LINE__);
  }
}

// The rebuild comes first, so the later steps work on the new models. What the caret, fade and
// shade steps queue or put up for destruction waits for the next call.
void FrContentUpdate(float elapsed) {
  RebuildQueued();
  DestroyListed();
  BlinkCaret(elapsed);
  AdvanceFades(elapsed);
  AdvanceShades(elapsed);
}

float FrContentGetEffectiveOpacity(IFrame* frame) {
  float opacity = 1.0f;
  for (IFrame* f = frame; f; f = f->relation.GetParent()) {
    // A popup or overlay counts its own opacity before the walk stops there. A child at 0.5 in a
    // parent at 0.5 gives 0.25.
    opacity *= f->content.opacity;
    if (f->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) break;
  }
  return std::fmin(1.0f, std::fmax(0.0f, opacity));
}

HGrModel FrContentGetShadeModel(IFrame* frame) {
  return frame->content.shade ? frame->content.shade->model : nullptr;
}

bool FrContentIsCaretShown(IFrame* frame) { return s_caretFrame == frame && s_caretShown; }

// ---------------------------------------------------------------------------
// Opacity and fades

void FrameSetOpacity(FrameId frameId, float opacity) {
  ASSERTMSG(opacity >= 0.0f, "opacity >= 0.0f");
  ASSERTMSG(opacity <= 1.0f, "opacity <= 1.0f");
  IFrame* frame = FrameLookup(frameId);
  FrContent& content = frame->content;
  if (content.opacity == opacity) return;
  content.opacity = opacity;
  // Moves a running fade to the point that matches the new opacity, so it goes on from there
  // instead of jumping back at the next update.
  if (content.fadeState == FrContent::FADE_RUNNING) FitFadeElapsed(content);
  ApplyOpacity(frame, FrContentGetEffectiveOpacity(frame));
}

float FrameGetOpacity(FrameId frameId) { return FrameLookup(frameId)->content.opacity; }

void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds,
                      uint32_t flags) {
  ASSERTMSG(seconds >= 0.0f, "seconds >= 0.0f");
  ASSERTMSG(sourceOpacity >= 0.0f, "sourceOpacity >= 0.0f");
  ASSERTMSG(sourceOpacity <= 1.0f, "sourceOpacity <= 1.0f");
  ASSERTMSG(targetOpacity >= 0.0f, "targetOpacity >= 0.0f");
  ASSERTMSG(targetOpacity <= 1.0f, "targetOpacity <= 1.0f");
  FrContent& content = FrameLookup(frameId)->content;
  // The opacity changes here, but the models keep their alpha until the fade's first step applies
  // it.
  if (flags & FRAME_FADE_FROM_SOURCE) content.opacity = sourceOpacity;
  content.fadeDuration = seconds;
  content.fadeFlags = flags;
  content.fadeSource = sourceOpacity;
  content.fadeTarget = targetOpacity;
  FitFadeElapsed(content);
  // The link may be on the fade list or on the destroy list. Taking it off the latter means that a
  // new fade cancels a pending destruction.
  content.fade.link.Unlink();
  content.fadeState = FrContent::FADE_RUNNING;
  s_fades.InsertTail(&content.fade);
}
