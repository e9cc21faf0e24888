/*
 * Checks layout trees against child frames whose measured sizes are fixed in advance. The
 * fixture's tests create children under a 200 by 200 parent, build a tree that names them by child
 * code, measure it with CalcSize and arrange it; the frame system's layout pass then runs before
 * positions are read back. The children's window procedure takes its answers from one global map
 * and records the offered limits in another, so both are emptied before each fixture test. Flag
 * rules and most fatal checks use static calls or bare layouts. Heights run upward: a child at the
 * top of a 100 high rect ends at y 100.
 */
#include "engine/controls/ctllayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frrect.h"
#include "testing/testdir.h"

namespace {

using Ui::CLayout;

// Child frames that answer their measure with a fixed size and remember the
// limits they were measured against.
std::map<FrameId, Vec2> g_sizes;
// Holds the limits of the latest measure per frame, as each new measure overwrites the entry. A
// test must read it right after the CalcSize it wants to check.
std::map<FrameId, Vec2> g_limits;

// Answers a measure by writing through the message's result pointer and returns without the
// default procedure, which could otherwise replace the answer. A frame without an entry in g_sizes
// still has its limits recorded but leaves the result as it was.
uintptr_t SizedProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    auto* msg = static_cast<FrameMsgMeasure*>(param);
    g_limits[hdr->frameId] = {msg->width, msg->height};
    auto size = g_sizes.find(hdr->frameId);
    if (size != g_sizes.end()) *msg->result = size->second;
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// A child's rect in its parent's client area: {x0, y0, x1, y1}.
struct Box {
  float x0, y0, x1, y1;
  // Compares floats exactly, with no tolerance. The cases use whole numbers, which a float holds
  // exactly, so expected boxes must stay free of fractions that would round.
  bool operator==(const Box&) const = default;
};
// Lets googletest print a readable box when an expectation fails; without it the values would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "{" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << "}";
}

// Gives each test one parent frame and one layout bound to it. Trees are built in m_layout by the
// test itself, after creating the children they name.
class LayoutTest : public FrameInputFixture {
 protected:
  void SetUp() override {
    FrameInputFixture::SetUp();
    // The maps are globals and outlive a fixture, so entries of the previous test would otherwise
    // answer for frames of this one that got the same ids.
    g_sizes.clear();
    g_limits.clear();
    m_parent = Placed("parent", 0, 0, 200, 200);
    m_layout.SetFrame(m_parent);
  }
  void TearDown() override {
    // The nodes go back before the base fixture takes the frames down, while the layout's frame id
    // still names a live parent.
    m_layout.Clear();
    FrameInputFixture::TearDown();
  }
  // A child with code and measured size; hidden when asked.
  FrameId Child(int32_t code, float w, float h, bool hidden = false) {
    // The code passed here is what AddFrame later refers to; the returned id is the key of both
    // maps. The size can be filed only after creation, because the id is not known earlier.
    FrameId id = FrameCreate(m_parent, hidden ? uint32_t(FRAME_STYLE_HIDDEN) : 0u, code, SizedProc, 0, nullptr);
    g_sizes[id] = {w, h};
    return id;
  }
  Box BoxOf(int32_t code) {
    FrameId id = FrameGetChild(m_parent, code);
    Vec2 pos, size;
    FrameGetGeometry(id, &pos, &size, nullptr, nullptr);
    // Turns the position and size reported by the frame system into two corners: position 40, 90
    // with size 30, 10 becomes {40, 90, 70, 100}.
    return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  }
  void ArrangeIn(const FrameRect& rect) {
    m_layout.Arrange(rect);
    // Arrange is followed by the frame system's own pass, so BoxOf reads positions from after both
    // steps.
    FrRectLayoutPass();
  }

  FrameId m_parent = 0;
  CLayout m_layout;
};

// CENTER is one bit shared by both directions, so centring both ways gives just that bit. Stacking
// adds a direction's STACK bit unless that direction is centred: place 1, 2 with stacking gives
// STACK_V but no STACK_H.
TEST(LayoutFlags, PlaceCodesMapToMarginFlags) {
  struct Case {
    uint32_t h, v;
    bool stacking;
    uint32_t flags;
  } cases[] = {
      {0, 0, false, CLayout::LEFT | CLayout::TOP},
      {1, 1, false, CLayout::CENTER},
      {2, 2, false, CLayout::RIGHT | CLayout::BOTTOM},
      {3, 3, false, CLayout::FILL_H | CLayout::FILL_V},
      {0, 0, true, CLayout::LEFT | CLayout::TOP | CLayout::STACK_H | CLayout::STACK_V},
      {1, 2, true, CLayout::CENTER | CLayout::BOTTOM | CLayout::STACK_V},
      {3, 1, true, CLayout::FILL_H | CLayout::CENTER | CLayout::STACK_H},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CLayout::PlaceToMarginFlags(c.h, c.v, c.stacking), c.flags) << c.h << " " << c.v;
}

TEST(LayoutFlagsDeathTest, InvalidFlagsAndCodesAreFatal) {
  // TOP is 0x10 and shares no bit with the horizontal mask 0x2e, so no horizontal placement is
  // named. The next check is the mirror case: LEFT, 0x4, shares none with the vertical mask 0x53.
  EXPECT_ASSERTS(CLayout::ValidateMarginFlags(CLayout::TOP), "marginFlags & HORIZONTAL_MASK");
  EXPECT_ASSERTS(CLayout::ValidateMarginFlags(CLayout::LEFT), "marginFlags & VERTICAL_MASK");
  EXPECT_ASSERTS(CLayout::ValidateMarginFlags(CLayout::LEFT | CLayout::RIGHT | CLayout::TOP),
                 "!IS_TRUE(marginFlags & LEFT) || !IS_TRUE(marginFlags & RIGHT)");
  EXPECT_ASSERTS(CLayout::ValidateMarginFlags(CLayout::FILL_V | CLayout::TOP | CLayout::LEFT),
                 "!IS_TRUE(marginFlags & FILL_V)");
  EXPECT_ASSERTS(CLayout::PlaceToMarginFlags(4, 0, false),
                 "No valid case for switch variable 'hPlace'");
  EXPECT_ASSERTS(
      {
        CLayout layout;
        layout.BeginColumn(0, 0, false)->SetDims({1, 1}, 3);
      },
      "No valid case for switch variable 'dimsType'");
  // A frame needs an open row or column around it, so adding one to an empty tree is fatal.
  EXPECT_ASSERTS(
      {
        CLayout layout;
        layout.AddFrame(1, 0, 0, true);
      },
      "m_nodes.Count() != 0");
  // A space has a fixed size, so a filling placement contradicts it; here the horizontal code 3
  // asks for FILL_H.
  EXPECT_ASSERTS(
      {
        CLayout layout;
        layout.BeginColumn(0, 0, false);
        layout.AddSpace(5, 3, 0);
      },
      "!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
}

TEST(LayoutFlags, SetDimsMapsItsTypes) {
  CLayout layout;
  CLayout::SizeNode* node = layout.BeginColumn(0, 0, false);
  EXPECT_EQ(node->DimsType(), CLayout::DIMS_MAX);
  // A 0 component of a maximum becomes UNLIMITED, while 30 is stored as given.
  node->SetDims({0, 30}, 0);
  EXPECT_EQ(node->m_dims.x, CLayout::UNLIMITED);
  EXPECT_EQ(node->m_dims.y, 30);
  node->SetReserveHidden(true);
  // Changing the dims type replaces the old type bit but keeps the reserve option: maximum with
  // reserve, 1 | 8, becomes minimum with reserve, 2 | 8.
  node->SetDims({0, 0}, 1);
  EXPECT_EQ(node->m_nodeFlags, CLayout::DIMS_MIN | CLayout::RESERVE_HIDDEN);
  EXPECT_EQ(node->m_dims.x, 0);
  node->SetDims({50, 0}, 2);
  EXPECT_EQ(node->m_nodeFlags, CLayout::DIMS_FIXED | CLayout::RESERVE_HIDDEN);
  node->SetReserveHidden(false);
  EXPECT_EQ(node->m_nodeFlags, CLayout::DIMS_FIXED);
  // End appends a node of its own that closes the column, which is why one empty column counts two
  // nodes.
  layout.End();
  EXPECT_EQ(layout.NodeCount(), 2u);
  layout.Clear();
  EXPECT_EQ(layout.NodeCount(), 0u);
}

// Each direction is filtered by its own STACK bit: LEFT and TOP with STACK_H keep LEFT and lose
// TOP. With neither bit nothing is left.
TEST(LayoutFlags, FilterKeepsPlacementOnlyAlongStacking) {
  CLayout layout;
  uint32_t lt = CLayout::LEFT | CLayout::TOP;
  EXPECT_EQ(layout.FilterMarginFlags(lt | CLayout::STACK_H), CLayout::LEFT | CLayout::STACK_H);
  EXPECT_EQ(layout.FilterMarginFlags(lt | CLayout::STACK_V), CLayout::TOP | CLayout::STACK_V);
  EXPECT_EQ(layout.FilterMarginFlags(lt), 0u);
}

// The trees of the table: each builds its nodes, measures with limit and
// arranges in rect; the children then occupy the boxes.
struct LayoutCase {
  const char* name;
  // Receives the fixture's child factory as an argument, so the table's lambdas need no capture
  // and can still create frames under the current parent.
  std::function<void(CLayout&, const std::function<FrameId(int32_t, float, float, bool)>&)> build;
  Vec2 limit;
  Vec2 measure;
  FrameRect rect;
  // Children left out of this list are not checked, which is how hidden children and the case with
  // excess margins are handled.
  std::vector<std::pair<int32_t, Box>> boxes;
};

TEST_F(LayoutTest, TreesMeasureAndArrange) {
  using L = CLayout;
  const LayoutCase cases[] = {
      {"column of two top-stacked frames with margins",
       [](L& l, auto child) {
         child(1, 60, 20, false);
         child(2, 60, 30, false);
         l.BeginColumn(0, 0, false);
         // Margins are left, bottom, right, top. Frame 1 starts 5 below 100 and spans 75 to 95;
         // its bottom margin ends at 70, so frame 2 spans 35 to 65. Together they need 20 + 10 +
         // 30 + 10 = 70.
         l.AddFrame(1, 0, 0, true)->SetMargins(0, 5, 0, 5);
         l.AddFrame(2, 0, 0, true)->SetMargins(0, 5, 0, 5);
         l.End();
       },
       {0, 0}, {60, 70}, {0, 0, 200, 100},
       {{1, {0, 75, 60, 95}}, {2, {0, 35, 60, 65}}}},
      {"filling row with a left and a right frame",
       [](L& l, auto child) {
         child(1, 40, 10, false);
         child(2, 30, 10, false);
         // The row fills the width of 200, so the right frame moves to the far edge, 170 to 200.
         // In the next case the row is only 70 wide and the same frame lands at 40 to 70.
         l.BeginRow(3, 0, false);
         l.AddFrame(1, 0, 0, true);
         l.AddFrame(2, 2, 0, true);
         l.End();
       },
       {0, 0}, {70, 10}, {0, 0, 200, 100},
       {{1, {0, 90, 40, 100}}, {2, {170, 90, 200, 100}}}},
      {"left-anchored row takes only its width",
       [](L& l, auto child) {
         child(1, 40, 10, false);
         child(2, 30, 10, false);
         l.BeginRow(0, 0, false);
         l.AddFrame(1, 0, 0, true);
         l.AddFrame(2, 2, 0, true);
         l.End();
       },
       {0, 0}, {70, 10}, {0, 0, 200, 100},
       {{1, {0, 90, 40, 100}}, {2, {40, 90, 70, 100}}}},
      {"hidden frame takes no space",
       [](L& l, auto child) {
         child(1, 40, 10, true);
         child(2, 30, 10, false);
         l.BeginRow(0, 0, false);
         l.AddFrame(1, 0, 0, true);
         l.AddFrame(2, 0, 0, true);
         l.End();
       },
       {0, 0}, {30, 10}, {0, 0, 200, 100},
       {{2, {0, 90, 30, 100}}}},
      {"hidden frame with reserve keeps its space",
       [](L& l, auto child) {
         child(1, 40, 10, true);
         child(2, 30, 10, false);
         l.BeginRow(0, 0, false);
         l.AddFrame(1, 0, 0, true)->SetReserveHidden(true);
         l.AddFrame(2, 0, 0, true);
         l.End();
       },
       {0, 0}, {70, 10}, {0, 0, 200, 100},
       {{2, {40, 90, 70, 100}}}},
      {"missing child takes no space",
       [](L& l, auto child) {
         child(2, 30, 10, false);
         l.BeginRow(0, 0, false);
         l.AddFrame(7, 0, 0, true);
         l.AddFrame(2, 0, 0, true);
         l.End();
       },
       {0, 0}, {30, 10}, {0, 0, 200, 100},
       {{2, {0, 90, 30, 100}}}},
      {"space in a row separates",
       [](L& l, auto child) {
         child(1, 40, 10, false);
         child(2, 30, 10, false);
         l.BeginRow(0, 0, false);
         l.AddFrame(1, 0, 0, true);
         // LEFT gives the space its extent along the row, so the width is 40 + 10 + 30 = 80. The
         // two column cases below show that the placement direction has to match the stacking
         // direction for a space to count.
         l.AddSpace(10, 0, 1);
         l.AddFrame(2, 0, 0, true);
         l.End();
       },
       {0, 0}, {80, 10}, {0, 0, 200, 100},
       {{1, {0, 90, 40, 100}}, {2, {50, 90, 80, 100}}}},
      {"left-anchored space in a column takes nothing",
       [](L& l, auto child) {
         child(1, 40, 10, false);
         child(2, 30, 10, false);
         l.BeginColumn(0, 0, false);
         l.AddFrame(1, 0, 0, true);
         l.AddSpace(10, 0, 1);
         l.AddFrame(2, 0, 0, true);
         l.End();
       },
       {0, 0}, {40, 20}, {0, 0, 200, 100},
       {{1, {0, 90, 40, 100}}, {2, {0, 80, 30, 90}}}},
      {"top-anchored space in a column separates",
       [](L& l, auto child) {
         child(1, 40, 10, false);
         child(2, 30, 10, false);
         l.BeginColumn(0, 0, false);
         l.AddFrame(1, 0, 0, true);
         l.AddSpace(10, 1, 0);
         l.AddFrame(2, 0, 0, true);
         l.End();
       },
       {0, 0}, {40, 30}, {0, 0, 200, 100},
       {{1, {0, 90, 40, 100}}, {2, {0, 70, 30, 80}}}},
      {"nested row in a column",
       [](L& l, auto child) {
         child(1, 40, 10, false);
         child(2, 30, 15, false);
         child(3, 50, 20, false);
         l.BeginColumn(0, 0, false);
         // The row is as high as its tallest frame, 15, and as wide as both, 70. The frame below
         // it therefore starts at 85 and the column needs 15 + 20 = 35.
         l.BeginRow(0, 0, true);
         l.AddFrame(1, 0, 0, true);
         l.AddFrame(2, 0, 0, true);
         l.End();
         l.AddFrame(3, 0, 0, true);
         l.End();
       },
       {0, 0}, {70, 35}, {0, 0, 200, 100},
       {{1, {0, 90, 40, 100}}, {2, {40, 85, 70, 100}}, {3, {0, 65, 50, 85}}}},
      {"fixed width measures its content against that width",
       [](L& l, auto child) {
         child(1, 30, 10, false);
         l.BeginColumn(0, 0, false);
         l.AddFrame(1, 0, 0, true)->SetDims({50, 0}, 2);
         l.End();
       },
       {0, 0}, {50, 10}, {0, 0, 200, 100},
       {{1, {0, 90, 50, 100}}}},
      {"margins consuming the limit report the whole limit",
       [](L& l, auto child) {
         child(1, 30, 10, false);
         l.BeginColumn(0, 0, false);
         // Margins of 60 + 60 exceed the limit of 100, so the reported width is held at 100
         // instead of growing to 150.
         l.AddFrame(1, 0, 0, true)->SetMargins(60, 0, 60, 0);
         l.End();
       },
       {100, 0}, {100, 10}, {0, 0, 200, 100},
       {}},
      {"minimum dims raise the measure",
       [](L& l, auto child) {
         child(1, 30, 10, false);
         l.BeginColumn(0, 0, false);
         l.AddFrame(1, 0, 0, true)->SetDims({45, 0}, 1);
         l.End();
       },
       {0, 0}, {45, 10}, {0, 0, 200, 100},
       {{1, {0, 90, 45, 100}}}},
      {"centred column in a rect",
       [](L& l, auto child) {
         child(1, 40, 20, false);
         // The free space is split evenly: (200 - 40) / 2 = 80 from the left and (100 - 20) / 2 =
         // 40 from the bottom.
         l.BeginColumn(1, 1, false);
         l.AddFrame(1, 0, 0, true);
         l.End();
       },
       {0, 0}, {40, 20}, {0, 0, 200, 100},
       {{1, {80, 40, 120, 60}}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the same child codes under one parent, so the children, sizes and nodes of
    // the previous case have to go before the next tree is built.
    FrameDestroyChildren(m_parent);
    g_sizes.clear();
    g_limits.clear();
    m_layout.Clear();
    c.build(m_layout, [this](int32_t code, float w, float h, bool hidden) {
      return Child(code, w, h, hidden);
    });
    Vec2 size = m_layout.CalcSize(c.limit);
    EXPECT_EQ(size.x, c.measure.x);
    EXPECT_EQ(size.y, c.measure.y);
    ArrangeIn(c.rect);
    for (const auto& [code, box] : c.boxes) EXPECT_EQ(BoxOf(code), box) << "child " << code;
  }
}

TEST_F(LayoutTest, ZeroLimitMeasuresAgainstUnlimited) {
  FrameId child = Child(1, 30, 10);
  m_layout.BeginColumn(3, 3, false);
  m_layout.AddFrame(1, 3, 3, false);
  m_layout.End();
  m_layout.CalcSize({0, 0});
  EXPECT_EQ(g_limits[child].x, CLayout::UNLIMITED);
  EXPECT_EQ(g_limits[child].y, CLayout::UNLIMITED);
}

TEST_F(LayoutTest, FixedWidthIsTheMeasureLimit) {
  FrameId child = Child(1, 30, 10);
  m_layout.BeginColumn(0, 0, false);
  m_layout.AddFrame(1, 0, 0, true)->SetDims({50, 0}, 2);
  m_layout.End();
  m_layout.CalcSize({0, 0});
  EXPECT_EQ(g_limits[child].x, 50);
}

// The tree keeps child codes, not frame ids. The same tree thus measures 30, then 0 once the child
// is destroyed, then 45 for a new child with that code, without being rebuilt.
TEST_F(LayoutTest, ChildIsLookedUpEachTime) {
  Child(1, 30, 10);
  m_layout.BeginRow(0, 0, false);
  m_layout.AddFrame(1, 0, 0, true);
  m_layout.End();
  EXPECT_EQ(m_layout.CalcSize({0, 0}).x, 30);
  FrameDestroyChildren(m_parent);
  FrameReleaseIds();
  EXPECT_EQ(m_layout.CalcSize({0, 0}).x, 0);
  Child(1, 45, 10);
  EXPECT_EQ(m_layout.CalcSize({0, 0}).x, 45);
  ArrangeIn({0, 0, 200, 100});
  EXPECT_EQ(BoxOf(1), (Box{0, 90, 45, 100}));
}

TEST_F(LayoutTest, EmptyLayoutMeasuresNothing) {
  EXPECT_EQ(m_layout.CalcSize({10, 10}).x, 0);
  m_layout.Arrange({0, 0, 10, 10});
}

// A suite name ending in DeathTest makes googletest run it ahead of the other suites.
class LayoutDeathTest : public LayoutTest {};

TEST_F(LayoutDeathTest, UnbalancedTreesAndMissingFrameAreFatal) {
  Child(1, 30, 10);
  EXPECT_ASSERTS(
      {
        m_layout.BeginColumn(0, 0, false);
        m_layout.AddFrame(1, 0, 0, true);
        m_layout.CalcSize({0, 0});
      },
      "node == NULL");
  // The walk ends at the first End, index 1 of three nodes, so the leftover node trips the check
  // that the whole tree was consumed.
  EXPECT_ASSERTS(
      {
        m_layout.BeginColumn(0, 0, false);
        m_layout.End();
        m_layout.End();
        m_layout.CalcSize({0, 0});
      },
      "index == m_nodes.Count() - 1");
  EXPECT_ASSERTS(
      {
        CLayout layout;
        layout.BeginColumn(0, 0, false);
        layout.End();
        layout.CalcSize({0, 0});
      },
      "m_frameId");
  // The left edge 10 lies beyond the right edge 0, which makes the rect invalid.
  EXPECT_ASSERTS(
      {
        m_layout.BeginColumn(0, 0, false);
        m_layout.End();
        m_layout.Arrange({10, 0, 0, 10});
      },
      "MathRectIsValid(rect)");
}

}  // namespace
