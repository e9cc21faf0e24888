// The frame tree: child codes and names, child and depth order, relatives,
// markers, popups and overlays.
#include "base/rtl/str.h"
#include "engine/frame/frame_testutil.h"

using Lines = std::vector<std::string>;

namespace {

// The labels of the parent's children, walked by first and next relations.
class FrameRelations : public FrameFixture {
 protected:
  std::string L(FrameId id) { return labels.count(id) ? labels[id] : id ? "?" : "0"; }
  FrameId M(const std::string& label, FrameId parent = 0, uint32_t styles = 0,
            int32_t code = 0, const wchar* name = nullptr, FrameProc proc = ProcA) {
    FrameId id = Make(label, proc, parent, styles, code, name);
    labels[id] = label;
    return id;
  }
  Lines Walk(FrameId parent, uint32_t first, uint32_t next) {
    Lines out;
    for (FrameId f = FrameGetRelative(parent, first, 0); f; f = FrameGetRelative(parent, next, f))
      out.push_back(L(f));
    return out;
  }
  Lines ChildOrder(FrameId parent) {
    return Walk(parent, FRAME_REL_FIRST_CHILD, FRAME_REL_NEXT_SIBLING);
  }
  Lines DepthOrder(FrameId parent) {
    return Walk(parent, FRAME_REL_FIRST_DEPTH, FRAME_REL_NEXT_DEPTH);
  }
  Lines Popups() {
    TArray<IFrame*> frames;
    FrRelationEnumPopups(&frames);
    Lines out;
    for (IFrame* f : frames) out.push_back(L(f->msg.m_id));
    return out;
  }
  Lines Overlays() {
    TArray<IFrame*> frames;
    FrRelationEnumOverlays(&frames);
    Lines out;
    for (IFrame* f : frames) out.push_back(L(f->msg.m_id));
    return out;
  }

  std::map<FrameId, std::string> labels;
};

}  // namespace

TEST_F(FrameRelations, LayersOrderTheDepthListAndChildOrderIsSeparate) {
  FrameId p = M("p");
  FrameId f1 = M("1", p);
  FrameId f2 = M("2", p);
  FrameId f3 = M("3", p);
  FrameSetLayer(f2, 5);
  EXPECT_EQ(DepthOrder(p), (Lines{"1", "3", "2"}));
  // Equal layers: the one inserted last comes last.
  FrameSetLayer(f1, 5);
  EXPECT_EQ(DepthOrder(p), (Lines{"3", "2", "1"}));
  // Layers are signed: -1 sorts below 0.
  FrameSetLayer(f1, -1);
  EXPECT_EQ(DepthOrder(p), (Lines{"1", "3", "2"}));
  FrameId f4 = M("4", p);
  EXPECT_EQ(DepthOrder(p), (Lines{"1", "3", "4", "2"}));

  EXPECT_EQ(ChildOrder(p), (Lines{"1", "2", "3", "4"}));
  FrameSetChildOrder(f3, 0, 0);
  EXPECT_EQ(ChildOrder(p), (Lines{"3", "1", "2", "4"}));
  FrameSetChildOrder(f3, 1, 0);
  EXPECT_EQ(ChildOrder(p), (Lines{"1", "2", "4", "3"}));
  FrameSetChildOrder(f1, 0, f2);
  EXPECT_EQ(ChildOrder(p), (Lines{"2", "1", "4", "3"}));
  FrameSetChildOrder(f3, 1, f2);
  EXPECT_EQ(ChildOrder(p), (Lines{"3", "2", "1", "4"}));
  FrameSetChildOrder(f4, 2, f2);
  EXPECT_EQ(ChildOrder(p), (Lines{"3", "2", "1", "4"}));
  EXPECT_EQ(DepthOrder(p), (Lines{"1", "3", "4", "2"}));
  EXPECT_EQ(FrameGetRelative(p, FRAME_REL_LAST_CHILD, 0), f4);
}

TEST_F(FrameRelations, RelativesSkipMarkersInBothLists) {
  FrameId p = M("p");
  FrameId c1 = M("c1", p), c2 = M("c2", p), c3 = M("c3", p), c4 = M("c4", p);
  FrameSetLayer(c1, 2);
  FrameSetLayer(c3, 1);
  // Child order c1 c2 c3 c4; depth order c2 c4 c3 c1. Markers at both ends and
  // in the middle of each list.
  FrRelation& rel = FrameLookup(p)->relation;
  FrRelation markers[6];
  rel.m_childList.InsertHead(&markers[0]);
  rel.m_childList.InsertAfter(&markers[1], &FrameLookup(c2)->relation);
  rel.m_childList.InsertTail(&markers[2]);
  rel.m_depthList.InsertHead(&markers[3]);
  rel.m_depthList.InsertAfter(&markers[4], &FrameLookup(c4)->relation);
  rel.m_depthList.InsertTail(&markers[5]);
  struct Case {
    uint32_t relation;
    FrameId reference;
    FrameId expected;
  };
  const Case cases[] = {
      {FRAME_REL_FIRST_DEPTH, 0, c2},    {FRAME_REL_FIRST_CHILD, 0, c1},
      {FRAME_REL_NEXT_DEPTH, c2, c4},    {FRAME_REL_NEXT_DEPTH, c4, c3},
      {FRAME_REL_NEXT_DEPTH, c1, 0},     {FRAME_REL_LAST_CHILD, c2, c4},
      {FRAME_REL_PREV_DEPTH, c3, c4},    {FRAME_REL_PREV_DEPTH, c2, 0},
      {FRAME_REL_NEXT_SIBLING, c2, c3},  {FRAME_REL_NEXT_SIBLING, c4, 0},
      {FRAME_REL_PREV_SIBLING, c3, c2},  {FRAME_REL_PREV_SIBLING, c1, 0},
      {FRAME_REL_LAST_DEPTH, 0, c1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(L(FrameGetRelative(p, c.relation, c.reference)), L(c.expected))
        << c.relation << " " << L(c.reference);
  // A marker of a destroyed parent is let go with its lists.
  FrameDestroy(p);
  for (FrRelation& marker : markers) EXPECT_FALSE(marker.m_childLink.IsLinked());
  for (FrRelation& marker : markers) EXPECT_FALSE(marker.m_depthLink.IsLinked());
}

TEST_F(FrameRelations, AMarkerWalkGoesOnWhenFramesComeAndGo) {
  struct Case {
    uint32_t first, next;
    int victim;  // destroyed after the first frame is found; then "n" is made
    Lines expected;
  };
  // Child order c1 c2 c3 (then n at the end); depth order c2 c3 c1 (n goes
  // before c1, which has the higher layer).
  const Case cases[] = {
      {FRAME_REL_FIRST_CHILD, FRAME_REL_NEXT_SIBLING, 2, {"c1", "c3", "n"}},
      {FRAME_REL_FIRST_DEPTH, FRAME_REL_NEXT_DEPTH, 3, {"c2", "n", "c1"}},
      {FRAME_REL_LAST_CHILD, FRAME_REL_PREV_SIBLING, 2, {"c3", "c1"}},
      {FRAME_REL_LAST_DEPTH, FRAME_REL_PREV_DEPTH, 3, {"c1", "c2"}},
  };
  for (const Case& c : cases) {
    FrameId p = M("p");
    FrameId children[] = {M("c1", p), M("c2", p), M("c3", p)};
    FrameSetLayer(children[0], 1);
    IFrame* parent = FrameLookup(p);
    FrRelation marker;
    Lines seen;
    uint32_t relation = c.first;
    while (IFrame* f = FrRelationGetRelativeMarker(parent, relation, &marker)) {
      seen.push_back(L(f->msg.m_id));
      relation = c.next;
      if (seen.size() == 1) {
        FrameDestroy(children[c.victim - 1]);
        M("n", p);
      }
    }
    EXPECT_EQ(seen, c.expected) << c.first;
    FrameDestroy(p);
    EXPECT_FALSE(marker.m_childLink.IsLinked());
    EXPECT_FALSE(marker.m_depthLink.IsLinked());
  }
}

TEST_F(FrameRelations, TheLayerWalkTellsWhereTheLayerChanges) {
  FrameId p = M("p");
  FrameId a = M("a", p), b = M("b", p), c = M("c", p);
  FrameSetLayer(c, 3);
  IFrame* parent = FrameLookup(p);
  bool changed = true;
  EXPECT_EQ(FrRelationGetRelativeLayer(parent, FRAME_REL_NEXT_DEPTH, FrameLookup(a), &changed),
            FrameLookup(b));
  EXPECT_FALSE(changed);
  EXPECT_EQ(FrRelationGetRelativeLayer(parent, FRAME_REL_NEXT_DEPTH, FrameLookup(b), &changed),
            FrameLookup(c));
  EXPECT_TRUE(changed);
  EXPECT_EQ(FrRelationGetRelativeLayer(parent, FRAME_REL_NEXT_DEPTH, FrameLookup(c), &changed),
            nullptr);
  EXPECT_FALSE(changed);
}

TEST_F(FrameRelations, CodesAndNamesFindTheEarliestChild) {
  FrameId p = M("p");
  FrameId q = M("q");
  FrameId first = M("first", p, 0, 4, u"Name");
  FrameId second = M("second", p, 0, 4, u"NAME");
  FrameId other = M("other", q, 0, 4, u"name");
  EXPECT_EQ(FrameGetChild(p, 4), first);
  EXPECT_EQ(FrameGetChild(q, 4), other);
  EXPECT_EQ(FrameGetChild(p, 5), 0u);
  EXPECT_EQ(FrameGetChild(0, 0), p);  // 0 is the root
  uint32_t hash = StrHashI(u"name");
  EXPECT_EQ(FrRelationFindNamed(FrameLookup(p), hash), FrameLookup(first));
  EXPECT_EQ(FrRelationFindNamed(FrameLookup(q), hash), FrameLookup(other));
  FrameDestroy(first);
  EXPECT_EQ(FrameGetChild(p, 4), second);
  // The duplicate name was never entered: nothing has it now.
  EXPECT_EQ(FrRelationFindNamed(FrameLookup(p), hash), nullptr);
}

TEST_F(FrameRelations, ParentsAndAncestors) {
  FrameId a = M("a");
  FrameId b = M("b", a);
  EXPECT_EQ(FrameGetParent(a), m_root);
  EXPECT_EQ(FrameGetParent(b), a);
  EXPECT_EQ(FrameGetParent(m_root), 0u);
  EXPECT_TRUE(FrameIsAncestor(a, a));
  EXPECT_TRUE(FrameIsAncestor(m_root, b));
  EXPECT_FALSE(FrameIsAncestor(b, a));
  EXPECT_FALSE(FrameIsAncestor(a, 0));
  EXPECT_EQ(FrameLookup(b)->textStyle, 0);
  FrameLookup(a)->textStyle = 3;
  EXPECT_EQ(FrameLookup(M("c", a))->textStyle, 3);
}

TEST_F(FrameRelations, PopupsActivateInFrontAndHandOverWhenTheFrontGoes) {
  FrameId p1 = M("p1", 0, FRAME_STYLE_POPUP, 0, nullptr, ProcA);
  FrameId p2 = M("p2", 0, FRAME_STYLE_POPUP, 0, nullptr, ProcB);
  FrameId inner = M("in", p2);
  FrameId plain = M("plain");
  // Registration activates the new popup before any of its classes listens.
  EXPECT_EQ(g_rec.Take({FRAME_MSG_ACTIVATE}), Lines{});
  EXPECT_EQ(Popups(), (Lines{"p1", "p2"}));

  FrameActivate(p1);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_ACTIVATE}), (Lines{"B p2 m2 c0 v0", "A p1 m2 c0 v1"}));
  EXPECT_EQ(Popups(), (Lines{"p2", "p1"}));
  FrameActivate(inner);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_ACTIVATE}), (Lines{"A p1 m2 c0 v0", "B p2 m2 c0 v1"}));
  EXPECT_EQ(Popups(), (Lines{"p1", "p2"}));
  // Outside every popup: the front is only deactivated.
  FrameActivate(plain);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_ACTIVATE}), (Lines{"B p2 m2 c0 v0"}));
  EXPECT_EQ(Popups(), (Lines{"p1", "p2"}));

  FrameDestroy(p2);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_ACTIVATE}), (Lines{"B p2 m2 c0 v0", "A p1 m2 c0 v1"}));
  EXPECT_EQ(Popups(), (Lines{"p1"}));
  FrameDestroy(p1);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_ACTIVATE}), (Lines{"A p1 m2 c0 v0"}));
  EXPECT_EQ(Popups(), Lines{});
}

TEST_F(FrameRelations, OnlyAFrontPopupHandsOverAndOverlaysKeepCreationOrder) {
  FrameId p1 = M("p1", 0, FRAME_STYLE_POPUP, 0, nullptr, ProcA);
  M("p2", 0, FRAME_STYLE_POPUP, 0, nullptr, ProcB);
  FrameId o1 = M("o1", 0, FRAME_STYLE_OVERLAY, 0, nullptr, ProcC);
  M("o2", 0, FRAME_STYLE_OVERLAY, 0, nullptr, ProcC);
  EXPECT_EQ(Overlays(), (Lines{"o1", "o2"}));
  FrameDestroy(p1);  // behind the front: no message
  FrameDestroy(o1);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_ACTIVATE}), Lines{});
  EXPECT_EQ(Popups(), (Lines{"p2"}));
  EXPECT_EQ(Overlays(), (Lines{"o2"}));
}

TEST_F(FrameRelations, TheToolTipAndTheDragFrameStayInFront) {
  FrameId p1 = M("p1", 0, FRAME_STYLE_POPUP, 0, nullptr, ProcA);
  FrameId tip = M("tip", 0, FRAME_STYLE_POPUP, FRAME_CODE_TOOLTIP, nullptr, ProcC);
  // A popup made while the tool tip shows lands just behind it.
  FrameId p2 = M("p2", 0, FRAME_STYLE_POPUP, 0, nullptr, ProcB);
  EXPECT_EQ(Popups(), (Lines{"p1", "p2", "tip"}));
  g_rec.Take();
  FrameActivate(p1);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_ACTIVATE}), (Lines{"C tip m2 c0 v0", "A p1 m2 c0 v1"}));
  EXPECT_EQ(Popups(), (Lines{"p2", "p1", "tip"}));
  FrameDestroy(tip);
  EXPECT_EQ(Popups(), (Lines{"p2", "p1"}));

  // The drag frame, once named, returns the popup before it to the front.
  FrameId drag = M("drag", 0, FRAME_STYLE_POPUP, FRAME_CODE_DRAG, nullptr, ProcD);
  EXPECT_EQ(Popups(), (Lines{"p2", "p1", "drag"}));
  FrCursorSetDragFrame(FrameLookup(drag));
  g_rec.Take();
  FrameActivate(drag);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_ACTIVATE}), (Lines{"D drag m2 c0 v0", "D drag m2 c0 v1"}));
  EXPECT_EQ(Popups(), (Lines{"p2", "drag", "p1"}));
  // A popup activated now goes in front of the other popups, not of the drag frame's place.
  FrameActivate(p2);
  EXPECT_EQ(Popups(), (Lines{"drag", "p1", "p2"}));
  FrameDestroy(drag);
  EXPECT_FALSE(FrameDestroyDragFrame());  // forgotten with the frame
}
