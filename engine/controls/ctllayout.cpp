/*
 * Keeps a window's layout as a flat list of nodes, in which a row or column is followed by its
 * children and closed by a null entry, and walks that list recursively to size it or to place
 * child frames. Begin, Add and End calls must nest so that the root's null is the last entry.
 * Measuring passes down a limit that shrinks as children stack; arranging passes down a rectangle
 * from which stacking nodes cut their share. Arranging measures each container again before
 * placing its children, so both walks must agree on margins, visibility and stacking.
 */
#include "engine/controls/ctllayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/pool.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"

namespace Ui {

namespace {

// Both stacking bits. Masking with ~(STACK_BITS & ~mode) keeps just the bit for the parent's own
// axis.
constexpr uint32_t STACK_BITS = CLayout::STACK_H | CLayout::STACK_V;

// Every layout's nodes come from one pool; it is never destroyed, so layouts
// kept in static objects may still return their nodes at exit.
CBlockPool& NodePool() {
  static auto* pool = new CBlockPool;
  return *pool;
}

// The label the pool gets with a block; CODE_ROW is served by the default case.
const char* NodeTypeName(uint32_t nodeType) {
  switch (nodeType) {
    case CLayout::CODE_COLUMN: return "Ui::CLayout::Column";
    case CLayout::CODE_FRAME: return "Ui::CLayout::Frame";
    case CLayout::CODE_SPACE: return "Ui::CLayout::Space";
    default: return "Ui::CLayout::Row";
  }
}

// A rectangle of no width or height is valid; only crossed edges are not.
bool RectIsValid(const FrameRect& rect) { return rect.x1 >= rect.x0 && rect.y1 >= rect.y0; }

void Shrink(float amount, uint32_t edge, FrameRect* rect) { FrameMarginsShrink(amount, edge, rect); }

}  // namespace

// ---------------------------------------------------------------------------
// Size nodes

CLayout::SizeNode::SizeNode(uint32_t nodeType, uint32_t marginFlags)
    : m_dims{INFINITY, INFINITY}, m_marginFlags(marginFlags), m_nodeType(nodeType) {}

// For a maximum, 0 on an axis is turned into UNLIMITED here. For a minimum or a fixed size 0 is
// stored as it is and means no constraint on that axis, which is why later code tests the dims
// against 0.
void CLayout::SizeNode::SetDims(const Vec2& dims, uint32_t dimsType) {
  m_dims = dims;
  uint8_t type = 0;
  switch (dimsType) {
    case 0:
      type = DIMS_MAX;
      if (m_dims.x == 0) m_dims.x = UNLIMITED;
      if (m_dims.y == 0) m_dims.y = UNLIMITED;
      break;
    case 1:
      type = DIMS_MIN;
      break;
    case 2:
      type = DIMS_FIXED;
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'dimsType'");
      return;
  }
  // Only the dims type bits are replaced, so a reserve setting made earlier survives.
  m_nodeFlags = uint8_t((m_nodeFlags & ~DIMS_MASK) | type);
}

// The storage order matters: the measure and arrange code reads 0 and 2 as the horizontal pair, 1
// and 3 as the vertical pair.
void CLayout::SizeNode::SetMargins(float left, float bottom, float right, float top) {
  m_margins[0] = left;
  m_margins[1] = bottom;
  m_margins[2] = right;
  m_margins[3] = top;
}

// With the reserve set, a hidden child frame keeps its place in the layout instead of letting its
// siblings close up.
void CLayout::SizeNode::SetReserveHidden(bool reserve) {
  m_nodeFlags = uint8_t(reserve ? m_nodeFlags | RESERVE_HIDDEN : m_nodeFlags & ~RESERVE_HIDDEN);
}

// A space keeps the bits of its float in the field where a frame keeps its child code, so this is
// meaningful for space nodes only. Copying the bytes avoids reading an integer through a float
// pointer.
float CLayout::SizeNode::SpaceSize() const {
  float size;
  std::memcpy(&size, &m_id, sizeof(size));
  return size;
}

// ---------------------------------------------------------------------------
// Building the tree

CLayout::CLayout() : m_nodes(64) {}

CLayout::~CLayout() { Clear(); }

// Removes the placement bits of an axis on which the node does not stack. LEFT | TOP | STACK_V
// comes back without LEFT.
uint32_t CLayout::FilterMarginFlags(uint32_t flags) const {
  if (!(flags & STACK_H)) flags &= ~uint32_t(HORIZONTAL_MASK);
  if (!(flags & STACK_V)) flags &= ~uint32_t(VERTICAL_MASK);
  return flags;
}

// Both axes need a placement, and an axis may not name two opposite edges or an edge together with
// fill. CENTER next to an edge is allowed, because that one bit serves both axes.
void CLayout::ValidateMarginFlags(uint32_t marginFlags) {
  ASSERTMSG(marginFlags & HORIZONTAL_MASK, "marginFlags & HORIZONTAL_MASK");
  ASSERTMSG(marginFlags & VERTICAL_MASK, "marginFlags & VERTICAL_MASK");
  ASSERTMSG((marginFlags & (LEFT | RIGHT)) != (LEFT | RIGHT),
            "!IS_TRUE(marginFlags & LEFT) || !IS_TRUE(marginFlags & RIGHT)");
  ASSERTMSG((marginFlags & (BOTTOM | TOP)) != (BOTTOM | TOP),
            "!IS_TRUE(marginFlags & BOTTOM) || !IS_TRUE(marginFlags & TOP)");
  ASSERTMSG(!(marginFlags & FILL_H) || !(marginFlags & (LEFT | RIGHT)),
            "!IS_TRUE(marginFlags & FILL_H) || !IS_TRUE(marginFlags & (LEFT | RIGHT))");
  ASSERTMSG(!(marginFlags & FILL_V) || !(marginFlags & (BOTTOM | TOP)),
            "!IS_TRUE(marginFlags & FILL_V) || !IS_TRUE(marginFlags & (BOTTOM | TOP))");
}

// CENTER is a single bit for both axes: left and vertically centred gives LEFT | CENTER. Code that
// reads the flags therefore has to test the edges and fill of an axis before it takes CENTER to
// mean that axis.
uint32_t CLayout::PlaceToMarginFlags(uint32_t hPlace, uint32_t vPlace, bool stacking) {
  static constexpr uint32_t H[4] = {LEFT, CENTER, RIGHT, FILL_H};
  static constexpr uint32_t V[4] = {TOP, CENTER, BOTTOM, FILL_V};
  ASSERTMSG(hPlace < 4, "No valid case for switch variable 'hPlace'");
  ASSERTMSG(vPlace < 4, "No valid case for switch variable 'vPlace'");
  // After a failed assert an unknown place falls back to centred without stacking, which also
  // keeps the table lookups in range.
  if (hPlace >= 4 || vPlace >= 4) return CENTER;
  uint32_t flags = H[hPlace] | V[vPlace];
  if (stacking) {
    // A centred axis gets no stacking bit, as there is no edge from which to cut its room.
    if (hPlace != PLACE_CENTER) flags |= STACK_H;
    if (vPlace != PLACE_CENTER) flags |= STACK_V;
  }
  return flags;
}

// The list holds pointers, so a node returned to the caller stays put while the list grows. The
// layout owns it until Clear.
CLayout::SizeNode* CLayout::Append(uint32_t nodeType, uint32_t marginFlags) {
  void* block = NodePool().Alloc(sizeof(SizeNode), NodeTypeName(nodeType));
  auto* node = new (block) SizeNode(nodeType, marginFlags);
  m_nodes.Push(node);
  return node;
}

CLayout::SizeNode* CLayout::BeginColumn(uint32_t hPlace, uint32_t vPlace, bool stacking) {
  uint32_t flags = PlaceToMarginFlags(hPlace, vPlace, stacking);
  ValidateMarginFlags(flags);
  SizeNode* node = Append(CODE_COLUMN, flags);
  // An unlimited maximum puts no cap on the container until the caller sets other dims.
  node->SetDims({UNLIMITED, UNLIMITED}, 0);
  return node;
}

CLayout::SizeNode* CLayout::BeginRow(uint32_t hPlace, uint32_t vPlace, bool stacking) {
  uint32_t flags = PlaceToMarginFlags(hPlace, vPlace, stacking);
  ValidateMarginFlags(flags);
  SizeNode* node = Append(CODE_ROW, flags);
  node->SetDims({UNLIMITED, UNLIMITED}, 0);
  return node;
}

CLayout::SizeNode* CLayout::AddFrame(int32_t childCode, uint32_t hPlace, uint32_t vPlace,
                                     bool stacking) {
  // A frame cannot be the root: some container must have been begun before it.
  ASSERTMSG(m_nodes.Count() != 0, "m_nodes.Count() != 0");
  uint32_t flags = PlaceToMarginFlags(hPlace, vPlace, stacking);
  ValidateMarginFlags(flags);
  SizeNode* node = Append(CODE_FRAME, flags);
  // The cast is undone when the child is looked up, so a negative code survives.
  node->m_id = uint32_t(childCode);
  node->SetDims({UNLIMITED, UNLIMITED}, 0);
  return node;
}

CLayout::SizeNode* CLayout::AddSpace(float size, uint32_t hPlace, uint32_t vPlace) {
  uint32_t flags = PlaceToMarginFlags(hPlace, vPlace, false);
  // A space stacks on each axis where it names an edge. The parent's direction later decides which
  // one counts, so one placed left and top works in a row and in a column.
  if (flags & (LEFT | RIGHT)) flags |= STACK_H;
  if (flags & (TOP | BOTTOM)) flags |= STACK_V;
  ASSERTMSG(flags, "marginFlags");
  ASSERTMSG(!(flags & (FILL_H | FILL_V)), "!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
  SizeNode* node = Append(CODE_SPACE, flags);
  std::memcpy(&node->m_id, &size, sizeof(size));
  return node;
}

void CLayout::End() {
  ASSERTMSG(m_nodes.Count(), "m_nodes.Count()");
  // The null closes the innermost open container; both walks end their child loop on it.
  m_nodes.Push(nullptr);
}

void CLayout::Clear() {
  for (SizeNode* node : m_nodes) {
    if (!node) continue;
    // The nodes were built in place in pool blocks, so the destructor is called by hand before the
    // block goes back. Pointers handed out by the Begin and Add calls are dead after this.
    node->~SizeNode();
    NodePool().Free(node);
  }
  m_nodes.SetCount(0);
}

// ---------------------------------------------------------------------------
// Measuring and arranging

bool CLayout::IsVisible(const SizeNode* node) const {
  // Rows, columns and spaces always take part, even when every frame inside a container is hidden.
  if (node->m_nodeType != CODE_FRAME) return true;
  FrameId child = FrameGetChild(m_frameId, int32_t(node->m_id));
  // A child that does not exist takes no room, whatever the reserve setting.
  if (!child) return false;
  return FrameIsShown(child) || (node->m_nodeFlags & RESERVE_HIDDEN);
}

Vec2 CLayout::CalcSize(const Vec2& limit) const {
  // An empty layout gives 0 by 0, which the control instance's window procedure takes as leave to
  // keep the base procedure's answer.
  if (!m_nodes.Count()) return {0, 0};
  ASSERTMSG(m_frameId, "m_frameId");
  // A limit of 0 on an axis means no limit, whereas inside the walk 0 means no room left.
  Vec2 local{limit.x == 0 ? UNLIMITED : limit.x, limit.y == 0 ? UNLIMITED : limit.y};
  unsigned index = 0;
  // The root is treated as if it were the child of a column.
  Vec2 size = MeasureNode(&index, local, STACK_V);
  ASSERTMSG(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
  ASSERTMSG(m_nodes[m_nodes.Count() - 1] == nullptr, "*m_nodes.Top() == NULL");
  return size;
}

// Returns the room the node needs with its margins, within the limit. The mode is the parent's
// stacking direction and matters here only to spaces.
Vec2 CLayout::MeasureNode(unsigned* index, const Vec2& limit, uint32_t mode) const {
  ASSERTMSG(*index < m_nodes.Count(), "node == NULL");
  const SizeNode* node = m_nodes[*index];
  ASSERTMSG(node, "node");
  // 1-2. Visibility, margin sums, the local limit.
  FrameId child = node->m_nodeType == CODE_FRAME ? FrameGetChild(m_frameId, int32_t(node->m_id)) : 0;
  bool visible = IsVisible(node);
  float mw = node->m_margins[0] + node->m_margins[2];
  float mh = node->m_margins[1] + node->m_margins[3];
  Vec2 L = limit;
  // 3. The dims type.
  bool fixedBoth = false;
  uint8_t dimsType = node->DimsType();
  if (dimsType == DIMS_MAX) {
    // A maximum includes the margins, which come off afterwards: a limit of 200, a maximum of 100
    // and margins of 5 and 5 leave 90 for the content.
    L.x = std::min(L.x, node->m_dims.x);
    L.y = std::min(L.y, node->m_dims.y);
  } else if (dimsType == DIMS_FIXED) {
    // With both sizes fixed the content cannot change the result, so a frame is not asked for its
    // size.
    if (node->m_dims.x != 0 && node->m_dims.y != 0)
      fixedBoth = true;
    else if (node->m_dims.y != 0)
      L.y = node->m_dims.y;
    else if (node->m_dims.x != 0)
      L.x = node->m_dims.x;
  }
  // 4.
  L.x = std::max(L.x - mw, 0.0f);
  L.y = std::max(L.y - mh, 0.0f);
  Vec2 R{0, 0};
  // 5. By kind.
  bool counted = visible;
  switch (node->m_nodeType) {
    case CODE_FRAME:
      if (!visible)
        counted = false;
      else if (!fixedBoth)
        R = FrameCalcSize(child, L);
      break;
    case CODE_SPACE: {
      ASSERTMSG(!fixedBoth, "!skipQuery");
      // First the stacking bit across the parent's direction goes, then that axis's edges. A space
      // placed left and top in a column is left with TOP and adds height only.
      uint32_t F = FilterMarginFlags(node->m_marginFlags & ~(STACK_BITS & ~mode));
      if (F & (LEFT | RIGHT))
        R.x = node->SpaceSize();
      else if (F & (TOP | BOTTOM))
        R.y = node->SpaceSize();
      break;
    }
    default: {
      bool row = node->m_nodeType == CODE_ROW;
      uint32_t childMode = row ? STACK_H : STACK_V;
      for (;;) {
        ++*index;
        ASSERTMSG(*index < m_nodes.Count(), "node == NULL");
        const SizeNode* sub = m_nodes[*index];
        if (!sub) break;
        Vec2 C = MeasureNode(index, L, childMode);
        // A child may answer with more than it was offered, so it is held to the room that
        // remains.
        C.x = std::min(C.x, L.x);
        C.y = std::min(C.y, L.y);
        // The children of a fixed container are still walked, because the index has to reach its
        // closing null.
        if (fixedBoth) continue;
        bool stacks = (sub->m_marginFlags & STACK_BITS) != 0;
        if (row) {
          ASSERTMSG(sub->m_marginFlags & HORIZONTAL_MASK,
                    "node->m_marginFlags.TestBits(HORIZONTAL_MASK)");
          if (stacks) {
            // Stacked children add up and leave less for the next. In a row of 100, a child of 40
            // leaves 60, and one that wants 80 is then held to 60.
            R.x += C.x;
            L.x -= C.x;
          }
          // Across the row the tallest child decides.
          R.y = std::max(R.y, C.y);
        } else {
          ASSERTMSG(sub->m_marginFlags & VERTICAL_MASK,
                    "node->m_marginFlags.TestBits(VERTICAL_MASK)");
          R.x = std::max(R.x, C.x);
          if (stacks) {
            R.y += C.y;
            L.y -= C.y;
          }
        }
      }
      break;
    }
  }
  // A hidden frame without a reserve gets neither its minimum or fixed size nor its margins.
  if (counted) {
    // 6. Fixed and minimum dims.
    if (dimsType == DIMS_FIXED) {
      // A fixed size is the content's alone: 80 with margins of 5 and 5 is reported as 90.
      if (node->m_dims.x != 0) R.x = node->m_dims.x;
      if (node->m_dims.y != 0) R.y = node->m_dims.y;
    } else if (dimsType == DIMS_MIN) {
      if (node->m_dims.x != 0) R.x = std::max(R.x, node->m_dims.x);
      if (node->m_dims.y != 0) R.y = std::max(R.y, node->m_dims.y);
    }
    // 7. The margins.
    R.x += mw;
    R.y += mh;
  }
  // 8. A node left with no room reports the whole limit it was given.
  if (L.x == 0) R.x = limit.x;
  if (L.y == 0) R.y = limit.y;
  // 9. The index stays on the node's last entry.
  return R;
}

void CLayout::Arrange(const FrameRect& rect) const {
  if (!m_nodes.Count()) return;
  ASSERTMSG(m_frameId, "m_frameId");
  // The walk uses up its rectangle, so it works on a copy.
  FrameRect margins = rect;
  unsigned index = 0;
  ArrangeNode(&index, &margins, STACK_V);
  ASSERTMSG(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
  ASSERTMSG(m_nodes[m_nodes.Count() - 1] == nullptr, "*m_nodes.Top() == NULL");
}

// M comes in as the room left in the parent and goes out as the room left for the siblings that
// follow. Children share one such rectangle, so their order in the list is their stacking order.
void CLayout::ArrangeNode(unsigned* index, FrameRect* M, uint32_t mode) const {
  ASSERTMSG(RectIsValid(*M), "MathRectIsValid(rect)");
  ASSERTMSG(*index < m_nodes.Count(), "node == NULL");
  const SizeNode* thisNode = m_nodes[*index];
  ASSERTMSG(thisNode, "node");
  const uint32_t flags = thisNode->m_marginFlags;
  const float ml = thisNode->m_margins[0], mb = thisNode->m_margins[1];
  const float mr = thisNode->m_margins[2], mt = thisNode->m_margins[3];
  // 1. Visibility, the local rect, the available size.
  FrameId child =
      thisNode->m_nodeType == CODE_FRAME ? FrameGetChild(m_frameId, int32_t(thisNode->m_id)) : 0;
  bool visible = IsVisible(thisNode);
  FrameRect K = *M;
  Vec2 A{M->x1 - M->x0, M->y1 - M->y0};
  uint8_t dimsType = thisNode->DimsType();
  if (dimsType == DIMS_MAX) {
    A.x = std::min(A.x, thisNode->m_dims.x);
    A.y = std::min(A.y, thisNode->m_dims.y);
  }
  float mw = ml + mr, mh = mb + mt;
  // 2. The effective flags: a centred node never stacks; others stack only
  // along the mode.
  uint32_t E = (flags & ~STACK_BITS) == CENTER ? flags & ~STACK_BITS
                                                : flags & ~(STACK_BITS & ~mode);
  // 3. The node's own margins on its anchored sides.
  if (visible) {
    // An anchored node gives up only the margin at its edge for now; the opposite one is taken in
    // step 5, beyond the node. Centred and filling nodes need both at once.
    if (flags & LEFT)
      Shrink(ml, LEFT, &K);
    else if (flags & RIGHT)
      Shrink(mr, RIGHT, &K);
    else if (flags & (CENTER | FILL_H)) {
      Shrink(ml, LEFT, &K);
      Shrink(mr, RIGHT, &K);
    }
    if (flags & BOTTOM)
      Shrink(mb, BOTTOM, &K);
    else if (flags & TOP)
      Shrink(mt, TOP, &K);
    else if (flags & (CENTER | FILL_V)) {
      Shrink(mb, BOTTOM, &K);
      Shrink(mt, TOP, &K);
    }
  }
  // 4. By kind.
  switch (thisNode->m_nodeType) {
    case CODE_FRAME: {
      // Leaves M untouched, so the next sibling takes this place.
      if (!visible) return;
      FrameMarginsParams params{};
      const Vec2& dims = thisNode->m_dims;
      if (dims.x != 0) {
        // A fixed width on a filling frame acts as an upper bound instead, through the last
        // branch.
        if (dimsType == DIMS_FIXED && !(flags & FILL_H)) {
          params.inputMask |= FrameMarginsParams::INPUT_WIDTH;
          params.width = dims.x;
        } else if (dimsType == DIMS_MIN) {
          params.inputMask |= FrameMarginsParams::INPUT_WIDTH_AT_LEAST;
          params.width = dims.x;
        } else {
          params.inputMask |= FrameMarginsParams::INPUT_WIDTH_AT_MOST;
          // The bound given to the frame excludes the margins, so they come off here: 100 with
          // margins of 5 and 5 allows 90.
          params.width = std::max(dims.x - mw, 0.0f);
        }
      }
      if (dims.y != 0) {
        if (dimsType == DIMS_FIXED && !(flags & FILL_V)) {
          params.inputMask |= FrameMarginsParams::INPUT_HEIGHT;
          params.height = dims.y;
        } else if (dimsType == DIMS_MIN) {
          params.inputMask |= FrameMarginsParams::INPUT_HEIGHT_AT_LEAST;
          params.height = dims.y;
        } else {
          params.inputMask |= FrameMarginsParams::INPUT_HEIGHT_AT_MOST;
          params.height = std::max(dims.y - mh, 0.0f);
        }
      }
      // Passes the effective flags, so the child stacks along the parent's direction at most. What
      // K holds after the call is what step 5 carries on with.
      FrameSetMargins(child, E, &K, &params);
      break;
    }
    case CODE_SPACE: {
      uint32_t F = FilterMarginFlags(E);
      // A space that names no edge along the mode (one anchored only left or
      // right in a column) takes no room, as its measure says.
      if (F & EDGE_FLAGS) Shrink(thisNode->SpaceSize(), F, &K);
      // Step 5 must see the filtered flags, or it would apply margins on an axis where the space
      // takes no room.
      E = F;
      break;
    }
    default: {
      bool row = thisNode->m_nodeType == CODE_ROW;
      uint32_t childMode = row ? STACK_H : STACK_V;
      // Measuring runs over the same entries that are placed below, so it gets its own index.
      unsigned measureIndex = *index;
      Vec2 S = MeasureNode(&measureIndex, A, childMode);
      // The measured size includes the margins, which step 3 has already cut from K.
      S.x = std::max(S.x - mw, 0.0f);
      S.y = std::max(S.y - mh, 0.0f);
      FrameRect X = K;
      // The y axis grows from bottom to top. With K from 0 to 100 and a content height of 30,
      // bottom gives 0 to 30, top 70 to 100 and centre 35 to 65. A filling container keeps the
      // whole height.
      if (flags & BOTTOM) {
        X.y1 = X.y0 + S.y;
      } else if (flags & TOP) {
        X.y0 = X.y1 - S.y;
      } else if ((flags & VERTICAL_MASK) == CENTER) {
        float mid = (X.y0 + X.y1) / 2;
        X.y0 = mid - S.y / 2;
        X.y1 = mid + S.y / 2;
      }
      if (flags & LEFT) {
        X.x1 = X.x0 + S.x;
      } else if (flags & RIGHT) {
        X.x0 = X.x1 - S.x;
      } else if ((flags & CENTER) && !(flags & FILL_H)) {
        float mid = (X.x0 + X.x1) / 2;
        X.x0 = mid - S.x / 2;
        X.x1 = mid + S.x / 2;
      }
      ASSERTMSG(RectIsValid(X), "MathRectIsValid(fixedRect)");
      for (;;) {
        ++*index;
        ASSERTMSG(*index < m_nodes.Count(), "node == NULL");
        const SizeNode* node = m_nodes[*index];
        if (!node) break;
        ASSERTMSG(thisNode->m_nodeType != CODE_ROW || (node->m_marginFlags & HORIZONTAL_MASK),
                  "thisNode->m_nodeType != CODE_ROW || IS_TRUE(node->m_marginFlags & "
                  "HORIZONTAL_MASK)");
        ASSERTMSG(thisNode->m_nodeType != CODE_COLUMN || (node->m_marginFlags & VERTICAL_MASK),
                  "thisNode->m_nodeType != CODE_COLUMN || IS_TRUE(node->m_marginFlags & "
                  "VERTICAL_MASK)");
        // Each child cuts its share from X, not from K, so stacking inside the container stays
        // apart from the container's own.
        ArrangeNode(index, &X, childMode);
      }
      // The container now takes its content size off the parent's room. A filling one has no edge
      // to cut from and takes nothing.
      if (E & STACK_V) {
        if (flags & BOTTOM)
          Shrink(S.y, BOTTOM, &K);
        else if (flags & TOP)
          Shrink(S.y, TOP, &K);
      } else if (E & STACK_H) {
        if (flags & LEFT)
          Shrink(S.x, LEFT, &K);
        else if (flags & RIGHT)
          Shrink(S.x, RIGHT, &K);
      }
      break;
    }
  }
  // 5. The margins on the far side.
  if (visible) {
    // The far margin is cut from the same side as the node. In a row, a left-anchored node with
    // margins 5 and 3 and a width of 40 moves the next sibling's left edge by 48.
    if (E & STACK_H) {
      if (flags & LEFT)
        Shrink(mr, LEFT, &K);
      else if (flags & RIGHT)
        Shrink(ml, RIGHT, &K);
    } else if (mw != 0) {
      // On an axis without stacking the margins belong to this node alone, so the siblings get the
      // parent's full width back.
      K.x0 = M->x0;
      K.x1 = M->x1;
    }
    if (E & STACK_V) {
      if (flags & BOTTOM)
        Shrink(mt, BOTTOM, &K);
      else if (flags & TOP)
        Shrink(mb, TOP, &K);
    } else if (mh != 0) {
      K.y0 = M->y0;
      K.y1 = M->y1;
    }
  }
  // 6.
  ASSERTMSG(RectIsValid(K), "MathRectIsValid(localMargins)");
  *M = K;
}

}  // namespace Ui
