// Sibling anchor layout.
#include "engine/frame/frlayout.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/frame/frameint.h"
#include "engine/frame/frtext.h"

namespace {

// These bits put a child beside a sibling. On a FRAME_ANCHOR_FIRST anchor they do not move the
// child; AdjustMeasure uses them to reserve room for both.
constexpr uint32_t SIDE_BITS = FRAME_ANCHOR_ABOVE | FRAME_ANCHOR_RIGHT_OF |
                               FRAME_ANCHOR_LEFT_OF | FRAME_ANCHOR_BELOW;
// With any of these bits set, m_pair1 is a margin or a size limit. With none of them it is the
// child's fixed size.
constexpr uint32_t PAIR_BITS =
    FRAME_ANCHOR_AT_MOST_PAIR | FRAME_ANCHOR_AT_LEAST_PAIR | FRAME_ANCHOR_MARGIN;
constexpr uint32_t HIDDEN_STATES = FRAME_STATE_INVISIBLE;  // 0x20202

// One entry per anchor already handled in this pass. chainFlags are those of the anchor that
// started the chain, so every follower counts towards the same cell.
struct FrPlaced {
  int32_t code;
  FrameRect rect;
  uint32_t chainFlags;
};

}  // namespace

// One arrange or measure pass.
struct FrAnchorState {
  // Indexed row * 3 + column, with rows bottom, middle, top and columns centre, left, right. Each
  // cell is the union of the rectangles placed in it.
  FrameRect cells[9];
  TArray<FrPlaced> placed;
  float width, height;
  bool measure;
  // Set when measuring a child destroyed the container. It lives in the pass state because the
  // frame can no longer be asked; callers must stop at once and not touch the frame.
  bool containerGone = false;
};

namespace {

// BOTTOM wins over TOP and LEFT over RIGHT, and no bit on an axis means its centre. TOP with RIGHT
// gives 2 * 3 + 2 = 8; no bits at all give 3, the middle cell.
int CellOf(uint32_t chainFlags) {
  int row = (chainFlags & FRAME_ANCHOR_BOTTOM) ? 0 : (chainFlags & FRAME_ANCHOR_TOP) ? 2 : 1;
  int col = (chainFlags & FRAME_ANCHOR_LEFT) ? 1 : (chainFlags & FRAME_ANCHOR_RIGHT) ? 2 : 0;
  return row * 3 + col;
}

void InitState(FrAnchorState* state, const Vec2& dims, bool measure) {
  state->width = dims.x;
  state->height = dims.y;
  state->measure = measure;
  // Each cell starts as an empty rectangle on its own anchor point, not at zero, so that the
  // unions made in Place grow from the edge or centre line the cell belongs to. The x order
  // follows CellOf: centre, left, right.
  const float xs[3] = {dims.x / 2, 0, dims.x};
  const float ys[3] = {0, dims.y / 2, dims.y};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      state->cells[row * 3 + col] = {xs[col], ys[row], xs[col], ys[row]};
}

// Extent of the column (x) and row (y) of a cell.
void ColumnExtent(const FrAnchorState& s, int cell, float* lo, float* hi) {
  // The outer columns are pinned to the container's edges, so only their inner end comes from the
  // cells. The centre column takes both ends from its cells.
  int col = cell % 3;
  if (col == 1) {
    *lo = 0;
    *hi = std::max({s.cells[1].x1, s.cells[4].x1, s.cells[7].x1});
  } else if (col == 2) {
    *lo = std::min({s.cells[2].x0, s.cells[5].x0, s.cells[8].x0});
    *hi = s.width;
  } else {
    *lo = std::min({s.cells[0].x0, s.cells[3].x0, s.cells[6].x0});
    *hi = std::max({s.cells[0].x1, s.cells[3].x1, s.cells[6].x1});
  }
}
void RowExtent(const FrAnchorState& s, int cell, float* lo, float* hi) {
  int row = cell / 3;
  if (row == 0) {
    *lo = 0;
    *hi = std::max({s.cells[0].y1, s.cells[1].y1, s.cells[2].y1});
  } else if (row == 2) {
    *lo = std::min({s.cells[6].y0, s.cells[7].y0, s.cells[8].y0});
    *hi = s.height;
  } else {
    *lo = std::min({s.cells[3].y0, s.cells[4].y0, s.cells[5].y0});
    *hi = std::max({s.cells[3].y1, s.cells[4].y1, s.cells[5].y1});
  }
}

// Used for the first child of a chain, and for followers with no alignment of their own on this
// axis. The default is centred: W 200 and w 60 give 70.
float FirstX(uint32_t f, float W, float w) {
  if (f & FRAME_ANCHOR_LEFT) return 0;
  if (f & FRAME_ANCHOR_RIGHT) return W - w;
  return (W - w) / 2;
}
float FirstY(uint32_t f, float H, float h) {
  if (f & FRAME_ANCHOR_BOTTOM) return 0;
  if (f & FRAME_ANCHOR_TOP) return H - h;
  return (H - h) / 2;
}

// The placed entry the sibling code names; -1 when none.
int FindSibling(const FrAnchorState& s, int32_t siblingCode) {
  if (s.placed.Empty()) return -1;
  // Code -1 means the entry placed just before. Other codes are searched from the end, so the
  // latest of several entries with the same code is found.
  if (siblingCode == -1) return int(s.placed.Count()) - 1;
  for (int i = int(s.placed.Count()) - 1; i >= 0; --i)
    if (s.placed[unsigned(i)].code == siblingCode) return i;
  return -1;
}

// A centre cell must stay symmetric about the middle line, so its width is twice its farther
// reach. With W 200 and a cell from 80 to 130 the reaches are 20 and 30, giving 60. Side cells
// start on the container's edge, so their extent includes any margin.
float CellWidth(const FrameRect& c, int col, float W) {
  if (col == 0) return 2 * std::max(std::fabs(c.x0 - W / 2), std::fabs(c.x1 - W / 2));
  return c.x1 - c.x0;
}
float CellHeight(const FrameRect& c, int row, float H) {
  if (row == 1) return 2 * std::max(std::fabs(c.y0 - H / 2), std::fabs(c.y1 - H / 2));
  return c.y1 - c.y0;
}

// The sum of one row's (or column's) side cells around its centre cell.
float LineSum(float side0, float centre, float side1, float s0) {
  // Without a centre cell the two sides only have to fit next to each other. With sides 30 and 10
  // and s0 5 that is 45.
  if (centre == 0) {
    float sum = side0 + side1;
    if (side0 > 0 && side1 > 0) sum += s0;
    return sum;
  }
  // A centre cell stays in the middle, so the larger side is reserved on both sides of it. Sides
  // 30 and 10, centre 50 and s0 5 give 50 + 60 + 5 + 5 = 120.
  float sum = centre + 2 * std::max(side0, side1);
  if (side0 > 0) sum += s0;
  if (side1 > 0) sum += s0;
  return sum;
}

}  // namespace

// A layout rule for one child, named by its code and looked up anew in each pass, so the child may
// be missing. The container's frame owns its anchors and runs them in the order they were added,
// because an anchor can only follow siblings placed before it.
class CFrAnchor {
 public:
  CFrAnchor(int32_t childCode, uint32_t flags, int32_t siblingCode, const Vec2& pair1,
            const Vec2& pair2)
      : m_childCode(childCode), m_flags(flags), m_siblingCode(siblingCode), m_pair1(pair1),
        m_pair2(pair2) {}
  virtual ~CFrAnchor() = default;

  // Slot order: destroy, adjust the measured size, place, is-anchor-of.
  virtual void Destroy() {
    // The object was built by placement new in MemAlloc memory, so it is destroyed explicitly and
    // released with MemFree; delete would not match.
    this->~CFrAnchor();
    MemFree(this);
  }
  virtual void AdjustMeasure(const FrAnchorState& state, Vec2* needed) const;
  virtual void Place(FrAnchorState* state, IFrame* container) const;
  virtual bool IsAnchorOf(int32_t childCode) const { return childCode == m_childCode; }

  int32_t m_childCode;
  uint32_t m_flags;
  int32_t m_siblingCode;
  Vec2 m_pair1, m_pair2;
};

// Place ignores the sibling of a FRAME_ANCHOR_FIRST anchor, so the two cells could overlap in a
// container sized from the line sums alone. This raises the needed size until they fit side by
// side, and never lowers it.
void CFrAnchor::AdjustMeasure(const FrAnchorState& state, Vec2* needed) const {
  if (!(m_flags & FRAME_ANCHOR_FIRST) || !(m_flags & SIDE_BITS)) return;
  int sib = FindSibling(state, m_siblingCode);
  if (sib < 0) return;
  float s0 = FrameTextStyleGetHeight(0);
  int sCell = CellOf(state.placed[unsigned(sib)].chainFlags);
  int oCell = CellOf(m_flags);
  const FrameRect& S = state.cells[sCell];
  const FrameRect& O = state.cells[oCell];
  if (m_flags & (FRAME_ANCHOR_RIGHT_OF | FRAME_ANCHOR_LEFT_OF)) {
    float sw = CellWidth(S, sCell % 3, state.width), ow = CellWidth(O, oCell % 3, state.width);
    // A cell on the centre line needs the other's width on both sides to stay centred. With sw 40,
    // ow 100 and s0 10: own cell centred 200, sibling centred 260, neither 150.
    float need = oCell % 3 == 0   ? 2 * (sw + s0) + ow
                 : sCell % 3 == 0 ? 2 * (ow + s0) + sw
                                  : sw + ow + s0;
    needed->x = std::max(needed->x, need);
  }
  if (m_flags & (FRAME_ANCHOR_ABOVE | FRAME_ANCHOR_BELOW)) {
    float sh = CellHeight(S, sCell / 3, state.height), oh = CellHeight(O, oCell / 3, state.height);
    float need = oCell / 3 == 1   ? 2 * (sh + s0) + oh
                 : sCell / 3 == 1 ? 2 * (oh + s0) + sh
                                  : sh + oh + s0;
    needed->y = std::max(needed->y, need);
  }
}

// Works in four steps: find the sibling's edges, settle the size, derive the position, then record
// the rectangle for later anchors. A measure pass does the same but does not move the child.
void CFrAnchor::Place(FrAnchorState* state, IFrame* container) const {
  const uint32_t f = m_flags;
  const float W = state->width, H = state->height;
  FrameId containerId = container->msg.m_id;
  FrameId childId = FrameGetChild(containerId, m_childCode);
  IFrame* child = childId ? FrameLookup(childId) : nullptr;
  bool detached = child && (child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY));
  // Popups and overlays take no room in their container, so a measure pass records nothing for
  // them.
  if (state->measure && detached) return;

  Vec2 margin = (f & FRAME_ANCHOR_MARGIN) ? m_pair1 : Vec2{0, 0};
  float s = (f & FRAME_ANCHOR_SPACING) ? FrameTextStyleGetHeight(0) : 0;

  float left = 0, right = 0, bottom = 0, top = 0;
  uint32_t chainFlags = (f & FRAME_ANCHOR_FIRST) ? f : 0;
  int sib = (f & FRAME_ANCHOR_FIRST) ? -1 : FindSibling(*state, m_siblingCode);
  if (sib >= 0) {
    ASSERTMSG(unsigned(sib) < state->placed.Count(), "siblingIndex < state.anchorFlags.Count()");
    const FrPlaced& p = state->placed[unsigned(sib)];
    left = p.rect.x0;
    right = p.rect.x1;
    bottom = p.rect.y0;
    top = p.rect.y1;
    chainFlags = p.chainFlags;
    // Swaps the sibling's facing edge for that of its whole column or row, so the child clears
    // everything placed there and not just the sibling.
    if (f & FRAME_ANCHOR_CELL_EXTENT) {
      int cell = CellOf(p.chainFlags);
      float lo, hi;
      ColumnExtent(*state, cell, &lo, &hi);
      if (f & FRAME_ANCHOR_RIGHT_OF) right = hi;
      if (f & FRAME_ANCHOR_LEFT_OF) left = lo;
      RowExtent(*state, cell, &lo, &hi);
      if (f & FRAME_ANCHOR_ABOVE) top = hi;
      if (f & FRAME_ANCHOR_BELOW) bottom = lo;
    }
  }
  const float sibW = right - left, sibH = top - bottom;
  const bool vertSide = f & (FRAME_ANCHOR_ABOVE | FRAME_ANCHOR_BELOW);
  const bool horzSide = f & (FRAME_ANCHOR_RIGHT_OF | FRAME_ANCHOR_LEFT_OF);

  float w = 0, h = 0;
  // A zero component is not a size of zero: it stays open and is filled or measured below.
  if (!(f & PAIR_BITS)) {
    w = m_pair1.x;
    h = m_pair1.y;
  }
  // An empty child is still recorded with zero size, so anchors that name it can continue the
  // chain from its position.
  bool empty = !child || ((child->state & HIDDEN_STATES) && (f & FRAME_ANCHOR_SKIP_HIDDEN));
  if (empty) {
    w = h = 0;
  } else {
    float aw, ah;
    if (detached) {
      aw = ah = 1;
    } else if (f & FRAME_ANCHOR_FIRST) {
      aw = W;
      ah = H;
    } else {
      // The space offered runs from the edge the child will touch to the container's far edge. A
      // child centred on its sibling gets twice the shorter distance: W 200 and a sibling from 20
      // to 60 give c = 40 and a width of 80.
      if (f & FRAME_ANCHOR_RIGHT_OF)
        aw = W - right - margin.x - s;
      else if (f & FRAME_ANCHOR_LEFT_OF)
        aw = margin.x + left - s;
      else if (f & FRAME_ANCHOR_LEFT)
        aw = W - left - margin.x;
      else if (f & FRAME_ANCHOR_CENTER) {
        float c = (left + right) / 2;
        aw = 2 * std::min(c + margin.x, W - c - margin.x);
      } else if (f & FRAME_ANCHOR_RIGHT)
        aw = margin.x + right;
      else
        aw = W;
      if (f & FRAME_ANCHOR_ABOVE)
        ah = H - top - margin.y - s;
      else if (f & FRAME_ANCHOR_BELOW)
        ah = margin.y + bottom - s;
      else if (f & FRAME_ANCHOR_BOTTOM)
        ah = H - bottom - margin.y;
      else if (f & FRAME_ANCHOR_CENTER) {
        float c = (bottom + top) / 2;
        ah = 2 * std::min(c + margin.y, H - c - margin.y);
      } else if (f & FRAME_ANCHOR_TOP)
        ah = margin.y + top;
      else
        ah = H;
      aw = std::min(aw, W);
      ah = std::min(ah, H);
    }
    // Filling is left out of a measure pass; otherwise the child would claim all the space offered
    // and the container would ask for all of it.
    if (!state->measure) {
      if (f & FRAME_ANCHOR_FILL_WIDTH) w = aw;
      if (f & FRAME_ANCHOR_FILL_HEIGHT) h = ah;
    }
    if (f & FRAME_ANCHOR_AT_MOST_PAIR) {
      // With both limits set, m_pair1 is the minimum and m_pair2 the maximum. A zero component of
      // the maximum means no limit. The minimum is applied afterwards, so it wins when the two
      // conflict.
      const Vec2& pair = (f & FRAME_ANCHOR_AT_LEAST_PAIR) ? m_pair2 : m_pair1;
      if (pair.x != 0) aw = std::min(aw, pair.x);
      if (pair.y != 0) ah = std::min(ah, pair.y);
    }
    if ((f & FRAME_ANCHOR_AT_MOST_SIBLING) && sib >= 0) {
      if (horzSide) ah = std::min(ah, sibH);
      if (vertSide) aw = std::min(aw, sibW);
    }
    if (f & FRAME_ANCHOR_AT_LEAST_PAIR) {
      aw = std::max(aw, m_pair1.x);
      ah = std::max(ah, m_pair1.y);
    }
    if ((f & FRAME_ANCHOR_AT_LEAST_SIBLING) && sib >= 0) {
      if (vertSide) aw = std::max(aw, sibW);
      if (horzSide) ah = std::max(ah, sibH);
    }
    if ((f & FRAME_ANCHOR_SIBLING_SIZE) && sib >= 0) {
      if (vertSide) w = sibW;
      if (horzSide) h = sibH;
    }
    // Only open dimensions are measured; a known one is passed on as it is, so the other can be
    // measured to suit it.
    if (w == 0 || h == 0) {
      Vec2 measured = FrameCalcSize(childId, {w != 0 ? w : aw, h != 0 ? h : ah});
      // Measuring can destroy the container or the child, so both ids are checked again before
      // either pointer is used.
      if (!FrameIsValid(containerId)) {
        state->containerGone = true;
        return;
      }
      if (w == 0) w = measured.x;
      if (h == 0) h = measured.y;
      if (FrameIsValid(childId))
        child->styles |= FRAME_STYLE_PARENT_REMEASURE | FRAME_STYLE_PARENT_SIZE;
      else
        child = nullptr;
    }
    // The minimums are applied again because they only bounded the space offered so far, and the
    // measured size may be smaller.
    if (f & FRAME_ANCHOR_AT_LEAST_PAIR) {
      w = std::max(w, m_pair1.x);
      h = std::max(h, m_pair1.y);
    }
    if ((f & FRAME_ANCHOR_AT_LEAST_SIBLING) && sib >= 0) {
      if (vertSide) w = std::max(w, sibW);
      if (horzSide) h = std::max(h, sibH);
    }
    if (state->measure) {
      if (f & FRAME_ANCHOR_NO_MEASURE_WIDTH) w = 0;
      if (f & FRAME_ANCHOR_NO_MEASURE_HEIGHT) h = 0;
    }
    // A sibling that reaches the container's edge can leave a negative space to fill.
    w = std::max(w, 0.0f);
    h = std::max(h, 0.0f);
  }

  float x, y;
  if (f & FRAME_ANCHOR_FIRST) {
    x = FirstX(f, W, w);
    y = FirstY(f, H, h);
  } else {
    // The side bit decides one axis. The other aligns with the sibling's edges, or with the
    // chain's own alignment when no bit is given. y grows upwards, so ABOVE starts at the
    // sibling's top.
    if (f & FRAME_ANCHOR_RIGHT_OF)
      x = right + s;
    else if (f & FRAME_ANCHOR_LEFT_OF)
      x = left - w - s;
    else if (f & FRAME_ANCHOR_LEFT)
      x = left;
    else if (f & FRAME_ANCHOR_CENTER)
      x = (left + right) / 2 - w / 2;
    else if (f & FRAME_ANCHOR_RIGHT)
      x = right - w;
    else
      x = FirstX(chainFlags, W, w);
    if (f & FRAME_ANCHOR_ABOVE)
      y = top + s;
    else if (f & FRAME_ANCHOR_BELOW)
      y = bottom - h - s;
    else if (f & FRAME_ANCHOR_BOTTOM)
      y = bottom;
    else if (f & FRAME_ANCHOR_CENTER)
      y = (bottom + top) / 2 - h / 2;
    else if (f & FRAME_ANCHOR_TOP)
      y = top - h;
    else
      y = FirstY(chainFlags, H, h);
  }
  x += margin.x;
  y += margin.y;
  if (child && !(child->styles & FRAME_STYLE_POPUP)) {
    // The inner max keeps the upper bound from falling below zero, which std::clamp does not
    // allow. A child wider than the container starts at 0 and sticks out on the right.
    x = std::clamp(x, 0.0f, std::max(W - w, 0.0f));
    y = std::clamp(y, 0.0f, std::max(H - h, 0.0f));
  }
  FrameRect rect{x, y, x + w, y + h};
  FrameRect& cell = state->cells[CellOf(chainFlags)];
  cell = {std::min(cell.x0, rect.x0), std::min(cell.y0, rect.y0), std::max(cell.x1, rect.x1),
          std::max(cell.y1, rect.y1)};
  state->placed.Add({m_childCode, rect, chainFlags});
  if (!state->measure && child) FrameSetRect(childId, {x, y}, {w, h});
}

// Each anchor is popped before it is destroyed, so the array never holds a dangling pointer.
void FrLayoutDestroy(IFrame* frame) {
  TArray<CFrAnchor*>& anchors = frame->anchors.anchors;
  while (!anchors.Empty()) anchors.Pop()->Destroy();
  anchors.Free();
}

void FrLayoutArrange(IFrame* frame, const Vec2& dims) {
  if (frame->anchors.anchors.Empty()) return;
  FrAnchorState state;
  InitState(&state, dims, false);
  for (unsigned i = 0; i < frame->anchors.anchors.Count(); ++i) {
    frame->anchors.anchors[i]->Place(&state, frame);
    if (state.containerGone) return;
  }
}

// Returns the largest row width and column height, or zero when there are no anchors or the
// container was destroyed on the way.
Vec2 FrLayoutMeasure(IFrame* frame, const Vec2& available) {
  if (frame->anchors.anchors.Empty()) return {0, 0};
  FrAnchorState state;
  InitState(&state, available, true);
  for (unsigned i = 0; i < frame->anchors.anchors.Count(); ++i) {
    frame->anchors.anchors[i]->Place(&state, frame);
    if (state.containerGone) return {0, 0};
  }
  float s0 = FrameTextStyleGetHeight(0);
  Vec2 needed{0, 0};
  for (int row = 0; row < 3; ++row) {
    const FrameRect* c = &state.cells[row * 3];
    needed.x = std::max(needed.x, LineSum(CellWidth(c[1], 1, state.width),
                                          CellWidth(c[0], 0, state.width),
                                          CellWidth(c[2], 2, state.width), s0));
  }
  for (int col = 0; col < 3; ++col) {
    needed.y = std::max(needed.y, LineSum(CellHeight(state.cells[col], 0, state.height),
                                          CellHeight(state.cells[3 + col], 1, state.height),
                                          CellHeight(state.cells[6 + col], 2, state.height), s0));
  }
  // Runs only after all anchors are placed, because a first anchor may name a sibling that was
  // added after it.
  for (unsigned i = 0; i < frame->anchors.anchors.Count(); ++i)
    frame->anchors.anchors[i]->AdjustMeasure(state, &needed);
  return needed;
}

void FrameAddAnchorSized(FrameId frameId, int32_t childCode, uint32_t flags, int32_t siblingCode,
                         const Vec2& pair1, const Vec2& pair2) {
  ASSERTMSG(frameId, "frameId");
  IFrame* frame = FrameLookup(frameId);
  // The first anchor has no earlier sibling to follow, so it must start a chain whatever the
  // caller passed.
  if (frame->anchors.anchors.Empty()) flags |= FRAME_ANCHOR_FIRST;
  void* memory = MemAlloc(sizeof(CFrAnchor), 0, __FILE__, __LINE__);
  frame->anchors.anchors.Add(new (memory) CFrAnchor(childCode, flags, siblingCode, pair1, pair2));
  FrRectQueue(frame, true);
}

// Zero pairs mean no fixed size, margin or limit, so the child is measured unless a flag sets its
// size.
void FrameAddAnchor(FrameId frameId, int32_t childCode, uint32_t flags, int32_t siblingCode) {
  FrameAddAnchorSized(frameId, childCode, flags, siblingCode, {0, 0}, {0, 0});
}
