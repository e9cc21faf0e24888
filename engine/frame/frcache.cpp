// The render cache: the draw order (every drawable frame with its depth,
// sorted) and the command list built from it, replayed each rendered frame.
// A frame where neither the tree nor any content changed is a pure replay:
// nothing is rebuilt and nothing allocated.
#include <algorithm>

#include "base/rtl/log.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmodel.h"

namespace {

constexpr unsigned BATCH_GROWTH = 64;
// One slot per content layer is enough, because a frame moves on by at most one slot for each
// layer.
constexpr uint32_t BATCH_SLOTS = FRAME_CONTENT_LAYERS;
constexpr uint32_t HIDDEN_STATES = FRAME_STATE_INVISIBLE;

// A run of layers, both ends included, that share a viewport. The three passes cover layers 0 to 9
// in drawing order, with 4 to 8 clipped to the client area.
struct Pass {
  uint32_t firstLayer, lastLayer;
  uint32_t viewportKind;
};
constexpr Pass PASSES[3] = {
    {0, 3, FRCACHE_CMD_FRAME_VIEWPORT},
    {4, 8, FRCACHE_CMD_CLIENT_VIEWPORT},
    {9, 9, FRCACHE_CMD_FRAME_VIEWPORT},
};

// Live frame records; when it falls to zero, FrCacheDestroy frees the arrays below.
uint32_t s_cacheCount = 0;
int32_t s_interfaceCount = 0;
bool s_orderValid = false;
TArray<IFrame*> s_order(64);
TArray<IFrame*> s_popups(16);
TArray<IFrame*> s_overlays(16);
TArray<FrCacheCommand> s_commands(64);
// The models of the whole list, back to back. A models command names a range in it by first index
// and count.
TArray<HGrModel> s_models(BATCH_GROWTH);
// The frames that viewport and callback commands refer to by index.
TArray<IFrame*> s_frames(64);
// Models waiting for the next Flush. Slot n holds the n-th layer that added something for a frame,
// not layer n.
TArray<HGrModel> s_batch[BATCH_SLOTS] = {
    TArray<HGrModel>(BATCH_GROWTH), TArray<HGrModel>(BATCH_GROWTH),
    TArray<HGrModel>(BATCH_GROWTH), TArray<HGrModel>(BATCH_GROWTH),
    TArray<HGrModel>(BATCH_GROWTH), TArray<HGrModel>(BATCH_GROWTH),
    TArray<HGrModel>(BATCH_GROWTH), TArray<HGrModel>(BATCH_GROWTH),
    TArray<HGrModel>(BATCH_GROWTH), TArray<HGrModel>(BATCH_GROWTH)};
// Counts resets, so a replay notices a handler that dropped the list under it.
uint32_t s_resetCount = 0;
// These counts grow and are never reset, so callers compare two readings.
FrCacheStats s_stats{};

bool Hidden(const IFrame* frame) { return (frame->state & HIDDEN_STATES) != 0; }

// Appends the frame and its subtree at depth d; *enclosingMax is raised to
// the deepest depth given out.
void Walk(IFrame* frame, uint32_t d, uint32_t* enclosingMax) {
  // A hidden frame takes its whole subtree out. The interface mark below leaves out the frame
  // alone, and its children are still walked at the depths they would have had.
  if (Hidden(frame)) return;
  if (!(s_interfaceCount < 0 && (frame->state & FRAME_STATE_HIDE_WITH_INTERFACE))) {
    // Frames are added depth first, so two siblings with a child each give depths 1, 2, 1, 2.
    // RebuildOrder's sort then brings equal depths together, which BuildList needs for batching.
    s_order.Add(frame);
    frame->cache.depth = d;
  }
  // running is the deepest depth handed out in this subtree so far; next is the depth for the
  // coming children.
  uint32_t running = d, next = d + 1;
  bool first = true;
  int32_t previousLayer = 0;
  auto& list = frame->relation.m_depthList;
  for (FrRelation* rel = list.Head(); rel; rel = list.Next(rel)) {
    IFrame* child = rel->m_frame;
    if (!child) continue;  // a marker
    // A change of layer lifts the next siblings above the subtrees before them. If b is at 1 and
    // its child at 2, a sibling on another layer starts at 3.
    if (!first && rel->m_layer != previousLayer) next = running + 1;
    first = false;
    previousLayer = rel->m_layer;
    // RebuildOrder walks these from its own lists; walking them here too would enter them twice.
    if (child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) continue;
    Walk(child, next, &running);
  }
  *enclosingMax = std::max(*enclosingMax, running);
}

// Walks the root's tree, then the popups, then the overlays. Each popup or overlay starts one
// above the deepest depth so far, so its subtree lies above what was walked earlier.
void RebuildOrder() {
  s_order.Clear();
  s_popups.Clear();
  s_overlays.Clear();
  FrRelationEnumPopups(&s_popups);
  FrRelationEnumOverlays(&s_overlays);
  uint32_t maxDepth = 0;
  if (IFrame* root = FrRelationGetRoot()) Walk(root, 0, &maxDepth);
  // Popups are not reached through their parents, so FrameIsVisible has to catch a hidden
  // ancestor, which Walk does for other frames by stopping at it.
  for (IFrame* popup : s_popups)
    if (FrameIsVisible(popup->msg.m_id)) Walk(popup, maxDepth + 1, &maxDepth);
  // The stable sort leaves overlays of the same layer in the order they were enumerated.
  std::stable_sort(s_overlays.begin(), s_overlays.end(), [](const IFrame* a, const IFrame* b) {
    return a->relation.m_layer < b->relation.m_layer;
  });
  for (IFrame* overlay : s_overlays)
    if (FrameIsVisible(overlay->msg.m_id)) Walk(overlay, maxDepth + 1, &maxDepth);
  // Equal depths keep the walk's order, so hit tests and comparisons repeat.
  std::stable_sort(s_order.begin(), s_order.end(), [](const IFrame* a, const IFrame* b) {
    return a->cache.depth < b->cache.depth;
  });
  s_orderValid = true;
  ++s_stats.orderBuilds;
}

// The reset goes with the rebuild because the command list was built from the old order. The list
// then stays empty until FrCacheDraw builds it.
void EnsureOrder() {
  if (s_orderValid) return;
  RebuildOrder();
  FrCacheReset();
}

// Turns each filled slot into one models command, in slot order. Slots of 2, 1 and 1 models
// written to an empty list become the ranges 0+2, 2+1 and 3+1.
void Flush() {
  for (TArray<HGrModel>& slot : s_batch) {
    if (slot.Empty()) continue;
    ASSERTMSG(slot.Data(), "models");
    // Read before the list grows, so the count is still the index where this slot's models will
    // start.
    s_commands.Add({FRCACHE_CMD_MODELS, s_models.Count(), slot.Count()});
    unsigned first = s_models.Count();
    s_models.GrowSetCount(first + slot.Count(), first + slot.Count());
    std::copy(slot.begin(), slot.end(), s_models.begin() + first);
    // Paired with the uncache in FrCacheReset, which covers the same entries of s_models.
    GrModelsCache(slot.Count(), slot.Data());
    slot.Clear();
  }
}

bool SameRect(const FrameRect& a, const FrameRect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Shared by BuildList and the replay, so both work from the same rect. The client case snaps a
// copy and leaves the frame's clip as it is.
FrameRect ViewportRect(IFrame* frame, uint32_t kind) {
  if (kind == FRCACHE_CMD_FRAME_VIEWPORT) return FrRectGivenClip(frame, true);
  FrameRect r = frame->rect.clip;
  FrameSnapRectOutward(&r);
  return r;
}

// Tells whether any area is left after clamping to the screen. A rect wholly to the right gets x1
// = ui.x, which is not above x0; a zero width or height fails too.
bool Usable(const FrameRect& r, const Vec2& ui) {
  float x0 = std::max(r.x0, 0.0f), y0 = std::max(r.y0, 0.0f);
  float x1 = std::min(r.x1, ui.x), y1 = std::min(r.y1, ui.y);
  return x1 > x0 && y1 > y0;
}

void BuildList() {
  Vec2 ui = FrameGetUiSize();
  FrameRect current{0, 0, 0, 0};
  bool usable = false;
  uint32_t previousDepth = 0;
  for (IFrame* frame : s_order) {
    // Deeper frames must draw over shallower ones, so batches never span two depths.
    if (frame->cache.depth != previousDepth) {
      Flush();
      previousDepth = frame->cache.depth;
    }
    const FrContent& content = frame->content;
    bool view3d = frame->styles & FRAME_STYLE_3D_VIEW;
    bool callbackDone = false;
    // ~0u means the frame is not in s_frames yet; index() adds it on first use, so a frame's
    // commands share one entry.
    uint32_t frameIndex = ~0u;
    auto index = [&] {
      if (frameIndex == ~0u) frameIndex = s_frames.Push(frame);
      return frameIndex;
    };
    // Starts again at 0 for each frame, so siblings share slots. With layers 0, 4 and 9 a frame
    // fills slots 0 to 2, and a sibling with layer 0 joins slot 0.
    uint32_t slot = 0;
    bool done = false;
    for (uint32_t pass = 0; pass < 3 && !done; ++pass) {
      const Pass& p = PASSES[pass];
      FrameRect r = ViewportRect(frame, p.viewportKind);
      // Equal rects need no new command, so frames under the same clip share a viewport. current
      // also takes unusable rects, so going back to an earlier rect emits its command again.
      if (!SameRect(r, current)) {
        current = r;
        usable = Usable(r, ui);
        if (usable) {
          // Batched models belong to the viewport before this one and must be written ahead of the
          // new command.
          Flush();
          s_commands.Add({p.viewportKind, index(), 0});
        }
      }
      // Skips this pass alone, since the next pass may have a usable viewport.
      if (!usable) continue;
      if (view3d && pass == 1 && !callbackDone) {
        s_commands.Add({FRCACHE_CMD_CALLBACK, index(), 0});
        callbackDone = true;
      }
      for (uint32_t layer = p.firstLayer; layer <= p.lastLayer; ++layer) {
        ASSERTMSG(slot < BATCH_SLOTS, "slot");
        TArray<HGrModel>& batch = s_batch[slot];
        unsigned before = batch.Count();
        // Tested before the layer's existence, so a frame without content layers can still get its
        // shade.
        if (layer == FRAME_LAYER_BACKGROUND)
          if (HGrModel shade = FrContentGetShadeModel(frame)) batch.Add(shade);
        bool exists = layer < content.layerCount;
        if (exists)
          for (HGrModel model : content.layers[layer]) batch.Add(model);
        if (batch.Count() != before) ++slot;
        if (!exists) {
          // A missing layer means the higher ones are missing too, so the frame is finished,
          // unless it is a 3D view still owed its callback. Then just this pass ends, and pass 1
          // can add it.
          done = !(view3d && !callbackDone);
          break;
        }
      }
    }
  }
  if (usable) Flush();
  ++s_stats.listBuilds;
}

void SetViewport(const float* viewport) { GrDeviceSetViewport(nullptr, viewport); }

// The command index just after the frame's callback in the current list, or
// the list's end when the frame has none.
unsigned FindAfterCallback(IFrame* frame) {
  for (unsigned i = 0; i < s_commands.Count(); ++i)
    if (s_commands[i].kind == FRCACHE_CMD_CALLBACK && s_frames[s_commands[i].index] == frame)
      return i + 1;
  return s_commands.Count();
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame record hooks

void FrCacheCreate(IFrame* frame) {
  frame->cache.depth = 0;
  ++s_cacheCount;
  FrCacheInvalidateOrder();
}

void FrCacheOnState(IFrame*, uint32_t state, uint32_t changed) {
  // Undoes the toggled bits to get the state before the change. The order is invalidated just when
  // the frame goes from no hidden bit to some or back, not when a second one joins.
  uint32_t old = state ^ changed;
  if (bool(old & HIDDEN_STATES) != bool(state & HIDDEN_STATES)) FrCacheInvalidateOrder();
}

void FrCacheDestroy(IFrame*) {
  ASSERTMSG(s_cacheCount, "s_cacheCount");
  --s_cacheCount;
  // The lists name the frame: both are rebuilt before they are read again.
  FrCacheInvalidateOrder();
  FrCacheReset();
  // FrCacheReset leaves the order alone, so the pointer to the dying frame has to be dropped here.
  s_order.Clear();
  if (s_cacheCount) return;
  s_order.Free();
  s_popups.Free();
  s_overlays.Free();
  s_commands.Free();
  s_models.Free();
  s_frames.Free();
  for (TArray<HGrModel>& slot : s_batch) slot.Free();
}

// ---------------------------------------------------------------------------
// Operations

void FrCacheInvalidateOrder() {
  s_orderValid = false;
  FrameMouseMarkDirty();
}

void FrCacheReset() {
  // Must run before the list is cleared, as the list says what was cached.
  if (!s_models.Empty()) GrModelsUncache(s_models.Count(), s_models.Data());
  s_models.Clear();
  s_frames.Clear();
  s_commands.Clear();
  // The draw order is kept, so a content change costs a new list but no new sort.
  ++s_resetCount;
}

// Rebuilds order and list, the list alone, or nothing, then replays the commands. A draw handler
// may change the tree or content in the middle of the replay.
void FrCacheDraw(float elapsed) {
  if (!s_orderValid) {
    RebuildOrder();
    FrCacheReset();
    BuildList();
  } else if (s_commands.Empty()) {
    BuildList();
  }
  Vec2 ui = FrameGetUiSize();
  float viewport[4] = {0, 0, 0, 0};
  bool stopped = false;
  for (unsigned i = 0; i < s_commands.Count() && !stopped; ++i) {
    // Copied because a draw handler can empty s_commands while the command is in use.
    const FrCacheCommand cmd = s_commands[i];
    switch (cmd.kind) {
      case FRCACHE_CMD_MODELS:
        GrDeviceRenderModels(nullptr, cmd.count, s_models.Data() + cmd.index, 0);
        break;
      case FRCACHE_CMD_CALLBACK: {
        IFrame* frame = s_frames[cmd.index];
        ASSERTMSG(frame, "frame");
        // Checked on replay, so switching the message on or off needs no new list.
        if (frame->state & FRAME_STATE_NO_DRAW_MESSAGE) break;
        FrameId id = frame->msg.m_id;
        // If the count differs after the message, the handler caused a reset and the index i no
        // longer fits the list.
        uint32_t resets = s_resetCount;
        FrameMsgDraw msg{{viewport[0], viewport[1], viewport[2], viewport[3]}, elapsed};
        frame->msg.Send(FRAME_MSG_DRAW, &msg, nullptr);
        if (resets == s_resetCount) break;
        // The handler changed content or the tree: the list it dropped still
        // named its models. Rebuild and go on after this frame's callback.
        if (!CMsg::Validate(id)) {
          // break leaves only the switch, so the flag ends the loop. The frame is gone and its
          // pointer must not be used.
          stopped = true;
          break;
        }
        // Sorts again if the tree changed; after a plain content change the order is still valid
        // and only the list is missing.
        EnsureOrder();
        if (s_commands.Empty()) BuildList();
        // The loop's increment makes up for the minus one. If the callback is gone, i lands on the
        // list's end and this replay stops.
        i = FindAfterCallback(frame) - 1;
        break;
      }
      case FRCACHE_CMD_CLIENT_VIEWPORT:
      case FRCACHE_CMD_FRAME_VIEWPORT: {
        IFrame* frame = s_frames[cmd.index];
        ASSERTMSG(frame, "frame");
        FrameRect r = ViewportRect(frame, cmd.kind);
        // Converts to fractions of the screen and clamps to 0 and 1: an edge at 100 on a width of
        // 1600 becomes 0.0625.
        viewport[0] = std::max(r.x0 / ui.x, 0.0f);
        viewport[1] = std::max(r.y0 / ui.y, 0.0f);
        viewport[2] = std::min(r.x1 / ui.x, 1.0f);
        viewport[3] = std::min(r.y1 / ui.y, 1.0f);
        // An inverted rect is logged and the previous viewport stays in force.
        if (viewport[2] >= viewport[0] && viewport[3] >= viewport[1]) {
          SetViewport(viewport);
        } else {
          LogMsgA(1,
                  cmd.kind == FRCACHE_CMD_CLIENT_VIEWPORT
                      ? "FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                      : "FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
                  double(viewport[0]), double(viewport[1]), double(viewport[2]),
                  double(viewport[3]));
        }
        break;
      }
      default:
        break;
    }
  }
  // Later drawing starts from the whole target again, even if the replay stopped early.
  const float whole[4] = {0, 0, 1, 1};
  SetViewport(whole);
}

// A frame left out of the order keeps the depth it was last given, or 0 if it never had one.
uint32_t FrCacheGetDepth(IFrame* frame) {
  EnsureOrder();
  return frame->cache.depth;
}

IFrame* const* FrCacheGetFrames(uint32_t* count) {
  ASSERTMSG(count, "count");
  EnsureOrder();
  *count = s_order.Count();
  return s_order.Data();
}

int32_t FrCacheGetInterfaceCount() { return s_interfaceCount; }

void FrCacheSetInterfaceCount(int32_t count) {
  // Going from -1 to -2 hides nothing more, so the order stays valid.
  bool signChanged = (count < 0) != (s_interfaceCount < 0);
  s_interfaceCount = count;
  if (signChanged) FrCacheInvalidateOrder();
}

// ---------------------------------------------------------------------------
// Tests

const FrCacheCommand* FrCacheGetCommandsForTest(uint32_t* count) {
  *count = s_commands.Count();
  return s_commands.Data();
}

const HandleRec* const* FrCacheGetModelsForTest(uint32_t* count) {
  *count = s_models.Count();
  return s_models.Data();
}

IFrame* const* FrCacheGetCommandFramesForTest(uint32_t* count) {
  *count = s_frames.Count();
  return s_frames.Data();
}

FrCacheStats FrCacheGetStatsForTest() { return s_stats; }
