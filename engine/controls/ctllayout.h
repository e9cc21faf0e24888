// The layout tree of a window: rows and columns that stack their children,
// frame nodes that stand for child frames (by child code) and fixed spaces.
// A window builds it once at creation, measures it from its message 52
// (CalcSize) and places its children from its message 51 (Arrange), cutting
// each node out of the free part of the parent's rect with the frame system's
// margin operations.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/frame/frame.h"

namespace Ui {

class CLayout {
 public:
  // Margin flags of a node (the frame system's margin placement bits).
  enum : uint32_t {
    BOTTOM = 0x1,
    CENTER = 0x2,
    LEFT = 0x4,
    RIGHT = 0x8,
    TOP = 0x10,
    FILL_H = 0x20,
    FILL_V = 0x40,
    STACK_H = 0x80,
    STACK_V = 0x100,
    HORIZONTAL_MASK = CENTER | LEFT | RIGHT | FILL_H,  // 0x2e
    VERTICAL_MASK = BOTTOM | CENTER | TOP | FILL_V,    // 0x53
  };
  // Node flags: the dims type (one at most) and the reserve option.
  enum : uint8_t {
    DIMS_MAX = 1,
    DIMS_MIN = 2,
    DIMS_FIXED = 4,
    DIMS_MASK = DIMS_MAX | DIMS_MIN | DIMS_FIXED,
    RESERVE_HIDDEN = 8,  // a hidden frame keeps its space
  };
  // Node types.
  enum : uint32_t {
    CODE_COLUMN = 0,
    CODE_FRAME = 1,
    CODE_SPACE = 2,
    CODE_ROW = 3,
  };
  // Placement codes of the adders.
  enum : uint32_t {
    PLACE_NEAR = 0,    // LEFT / TOP
    PLACE_CENTER = 1,  // CENTER
    PLACE_FAR = 2,     // RIGHT / BOTTOM
    PLACE_FILL = 3,    // FILL_H / FILL_V
  };
  // The "unlimited" size of a dimension.
  static constexpr float UNLIMITED = 100000.0f;

  class SizeNode {
   public:
    SizeNode(uint32_t nodeType, uint32_t marginFlags);
    virtual ~SizeNode() = default;
    // Type 0: maximum (a 0 component is unlimited); 1: minimum (0 = none);
    // 2: fixed (0 leaves the component free). Others are fatal.
    virtual void SetDims(const Vec2& dims, uint32_t dimsType);
    virtual void SetMargins(float left, float bottom, float right, float top);
    virtual void SetReserveHidden(bool reserve);

    uint32_t m_id = 0;      // frame: child code; space: its size's bits (see SpaceSize)
    Vec2 m_dims;
    uint8_t m_nodeFlags = 0;
    float m_margins[4] = {0, 0, 0, 0};  // left, bottom, right, top
    uint32_t m_marginFlags;
    uint32_t m_nodeType;

    float SpaceSize() const;
    uint8_t DimsType() const { return uint8_t(m_nodeFlags & DIMS_MASK); }
  };

  CLayout();
  virtual ~CLayout();
  CLayout(const CLayout&) = delete;
  CLayout& operator=(const CLayout&) = delete;

  // Keeps a node's placement bits only along its stacking directions: clears
  // the horizontal bits without STACK_H and the vertical bits without STACK_V.
  // A derived layout may filter differently.
  virtual uint32_t FilterMarginFlags(uint32_t flags) const;

  void SetFrame(FrameId frameId) { m_frameId = frameId; }
  FrameId Frame() const { return m_frameId; }

  SizeNode* BeginColumn(uint32_t hPlace, uint32_t vPlace, bool stacking);
  SizeNode* BeginRow(uint32_t hPlace, uint32_t vPlace, bool stacking);
  SizeNode* AddFrame(int32_t childCode, uint32_t hPlace, uint32_t vPlace, bool stacking);
  SizeNode* AddSpace(float size, uint32_t hPlace, uint32_t vPlace);
  void End();
  // Returns every node to the pool and empties the tree.
  void Clear();

  // The size the tree needs within limit (a 0 component is unlimited).
  Vec2 CalcSize(const Vec2& limit) const;
  // Places the layout frame's children inside rect.
  void Arrange(const FrameRect& rect) const;

  // Fatal unless the flags name one horizontal and one vertical placement
  // without contradictions.
  static void ValidateMarginFlags(uint32_t marginFlags);
  static uint32_t PlaceToMarginFlags(uint32_t hPlace, uint32_t vPlace, bool stacking);

  unsigned NodeCount() const { return m_nodes.Count(); }
  SizeNode* Node(unsigned index) const { return m_nodes[index]; }

 protected:
  Vec2 MeasureNode(unsigned* index, const Vec2& limit, uint32_t mode) const;
  void ArrangeNode(unsigned* index, FrameRect* margins, uint32_t mode) const;

 private:
  SizeNode* Append(uint32_t nodeType, uint32_t marginFlags);
  bool IsVisible(const SizeNode* node) const;

  FrameId m_frameId = 0;
  TArray<SizeNode*> m_nodes;
};

}  // namespace Ui
