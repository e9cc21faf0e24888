/*
 * Exercises the intrusive list, whose link sits inside each element at a byte offset the list has
 * to know, and the owner-carrying ring link. Tests put the fixture's numbered nodes into a list,
 * relink or remove them, and compare the walk from the head, cross-checked against the walk from
 * the tail, with a vector of expected values. The death tests expect misuse to end the process
 * with exit code 1.
 */
#include "base/rtl/list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Node {
  uint64_t head[3] = {};  // the link follows a 24-byte head
  TLink<Node> link;
  int value = 0;
};

using NodeList = LIST_DECLARE(Node, link);

std::vector<int> Values(const TList<Node>& list) {
  std::vector<int> values;
  for (Node* n = list.Head(); n; n = list.Next(n)) values.push_back(n->value);
  return values;
}

std::vector<int> ValuesBackwards(const TList<Node>& list) {
  std::vector<int> values;
  for (Node* n = list.Tail(); n; n = list.Prev(n)) values.push_back(n->value);
  return values;
}

// Checks both directions agree and returns the forward order.
std::vector<int> Checked(const TList<Node>& list) {
  // The tail walk is reversed before the comparison, so 4 5 forward must match 5 4 backward. A
  // difference means one link direction was not updated; EXPECT_EQ records it and the forward
  // order is still returned.
  std::vector<int> forward = Values(list);
  std::vector<int> backward = ValuesBackwards(list);
  std::vector<int> reversed(backward.rbegin(), backward.rend());
  EXPECT_EQ(forward, reversed);
  return forward;
}

struct ListTest : testing::Test {
  ListTest() {
    // The value equals the index, so the expected vectors read as node numbers.
    for (int i = 0; i < 6; ++i) nodes[i].value = i;
  }
  // Declared before the nodes and so destroyed after them: the nodes have taken themselves out by
  // the time the list goes.
  NodeList list;
  Node nodes[6];
};

TEST_F(ListTest, OffsetComesFromTheRecord) {
  EXPECT_EQ(list.LinkOffset(), offsetof(Node, link));
  TList<Node> other;
  ListInit24(&other);
  EXPECT_EQ(other.LinkOffset(), 24u);
}

TEST_F(ListTest, OffsetSetAfterConstruction) {
  TList<Node> later;
  EXPECT_TRUE(later.Empty());
  EXPECT_EQ(later.Head(), nullptr);
  // The offset has to be in place before the first insert. An empty list accepts it late, as here.
  later.SetLinkOffset(offsetof(Node, link));
  later.InsertTail(&nodes[0]);
  EXPECT_EQ(later.Head(), &nodes[0]);
  EXPECT_EQ(later.Tail(), &nodes[0]);
}

TEST_F(ListTest, UnlinkedLinkPointsToItself) {
  TLink<Node>& link = nodes[0].link;
  EXPECT_FALSE(link.IsLinked());
  // An unlinked link is its own predecessor and holds a terminator in m_nextNode, which Next turns
  // into null.
  EXPECT_EQ(link.m_prevLink, &link);
  EXPECT_TRUE(TermCheck(link.m_nextNode));
  EXPECT_EQ(link.Next(), nullptr);
  link.Unlink();  // a no-op
  EXPECT_FALSE(link.IsLinked());
}

TEST_F(ListTest, LinkAfterAndBefore) {
  list.Link(&nodes[1], LIST_LINK_AFTER, nullptr);     // head: 1
  list.Link(&nodes[2], LIST_LINK_BEFORE, nullptr);    // tail: 1 2
  list.Link(&nodes[0], LIST_LINK_AFTER, nullptr);     // 0 1 2
  list.Link(&nodes[3], LIST_LINK_AFTER, &nodes[1]);   // 0 1 3 2
  list.Link(&nodes[4], LIST_LINK_BEFORE, &nodes[0]);  // 4 0 1 3 2
  EXPECT_EQ(Checked(list), (std::vector<int>{4, 0, 1, 3, 2}));
  EXPECT_EQ(list.Head(), &nodes[4]);
  EXPECT_EQ(list.Tail(), &nodes[2]);
  EXPECT_EQ(nodes[2].link.Next(), nullptr);
  EXPECT_EQ(nodes[3].link.Next(), &nodes[2]);
  // Relinking within the list moves the node.
  list.Link(&nodes[2], LIST_LINK_AFTER, nullptr);
  EXPECT_EQ(Checked(list), (std::vector<int>{2, 4, 0, 1, 3}));
}

TEST_F(ListTest, LinkingMovesBetweenLists) {
  NodeList other;
  list.InsertTail(&nodes[0]);
  list.InsertTail(&nodes[1]);
  other.InsertTail(&nodes[2]);
  // nodes[1] is still in the first list here. InsertTail takes it out before linking it, so the
  // first list closes up to just 0.
  other.InsertTail(&nodes[1]);
  EXPECT_EQ(Checked(list), (std::vector<int>{0}));
  EXPECT_EQ(Checked(other), (std::vector<int>{2, 1}));
}

TEST_F(ListTest, UnlinkWithoutTheList) {
  for (Node& n : nodes) list.InsertTail(&n);
  // A link knows its neighbours, so no list pointer is needed; removing the first or last element
  // also changes what Head and Tail return.
  nodes[0].link.Unlink();  // head
  nodes[5].link.Unlink();  // tail
  ListLinkRemove(&nodes[3].link);
  EXPECT_EQ(Checked(list), (std::vector<int>{1, 2, 4}));
  list.Unlink(&nodes[2]);
  EXPECT_EQ(Checked(list), (std::vector<int>{1, 4}));
  nodes[1].link.Unlink();
  nodes[4].link.Unlink();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Head(), nullptr);
  EXPECT_EQ(list.Tail(), nullptr);
}

TEST_F(ListTest, DestroyedElementLeavesItsList) {
  list.InsertTail(&nodes[0]);
  {
    // temp sits between 0 and 1 when the block ends. Its destructor joins the two; without that
    // the list would keep pointing at dead stack storage.
    Node temp;
    temp.value = 9;
    list.InsertTail(&temp);
    list.InsertTail(&nodes[1]);
    EXPECT_EQ(Checked(list), (std::vector<int>{0, 9, 1}));
  }
  EXPECT_EQ(Checked(list), (std::vector<int>{0, 1}));
}

TEST_F(ListTest, UnlinkAllLeavesElementsUnlinked) {
  for (Node& n : nodes) list.InsertTail(&n);
  list.UnlinkAll();
  EXPECT_TRUE(list.Empty());
  for (Node& n : nodes) EXPECT_FALSE(n.link.IsLinked());
  // A destroyed list unlinks its elements too.
  {
    NodeList temp;
    temp.InsertTail(&nodes[0]);
  }
  EXPECT_FALSE(nodes[0].link.IsLinked());
}

TEST_F(ListTest, Splice) {
  struct Case {
    // Both bounds are exclusive: after 0 and before 3 moves 1 2 and leaves 0 3 in the source. A
    // null after starts at the source's head, a null before runs to its tail.
    int after, before;  // -1: null bound
    unsigned linkType;
    // Read as Link reads it: after node 4 gives 4 1 2 5, before null appends, after null puts the
    // run at the head.
    int existing;  // index in the destination, -1: null
    std::vector<int> dest, source;
  };
  // Source holds 0 1 2 3, destination 4 5.
  const Case cases[] = {
      {-1, -1, LIST_LINK_BEFORE, -1, {4, 5, 0, 1, 2, 3}, {}},
      {-1, -1, LIST_LINK_AFTER, -1, {0, 1, 2, 3, 4, 5}, {}},
      {0, 3, LIST_LINK_AFTER, 4, {4, 1, 2, 5}, {0, 3}},
      {1, -1, LIST_LINK_BEFORE, 5, {4, 2, 3, 5}, {0, 1}},
      {-1, 2, LIST_LINK_BEFORE, -1, {4, 5, 0, 1}, {2, 3}},
      {1, 2, LIST_LINK_BEFORE, -1, {4, 5}, {0, 1, 2, 3}},   // empty run
      {3, -1, LIST_LINK_BEFORE, -1, {4, 5}, {0, 1, 2, 3}},  // empty run at the end
  };
  for (const Case& c : cases) {
    NodeList dest, source;
    Node n[6];
    for (int i = 0; i < 6; ++i) n[i].value = i;
    for (int i = 0; i < 4; ++i) source.InsertTail(&n[i]);
    dest.InsertTail(&n[4]);
    dest.InsertTail(&n[5]);
    dest.Splice(&source, c.after < 0 ? nullptr : &n[c.after], c.before < 0 ? nullptr : &n[c.before],
                c.linkType, c.existing < 0 ? nullptr : &n[c.existing]);
    EXPECT_EQ(Checked(dest), c.dest) << c.after << ' ' << c.before;
    EXPECT_EQ(Checked(source), c.source) << c.after << ' ' << c.before;
  }
}

TEST_F(ListTest, SpliceIntoEmptyAndFromEmpty) {
  NodeList source;
  list.Splice(&source);
  EXPECT_TRUE(list.Empty());
  source.InsertTail(&nodes[0]);
  list.Splice(&source);
  EXPECT_EQ(Checked(list), (std::vector<int>{0}));
  EXPECT_TRUE(source.Empty());
}

// Each block runs in a child process, so the expected exit does not end the test run. The cases
// are inserting with no offset, linking a node to itself, and changing the offset while an element
// is linked.
TEST(ListDeath, Misuse) {
  EXPECT_EXIT(
      {
        TList<Node> list;  // link offset not set
        Node n;
        list.InsertTail(&n);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        NodeList list;
        Node n;
        list.InsertTail(&n);
        list.Link(&n, LIST_LINK_AFTER, &n);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        NodeList list;
        Node n;
        list.InsertTail(&n);
        list.SetLinkOffset(0);
      },
      testing::ExitedWithCode(1), "");
}

struct RingMember {
  CRingLink link;
};

TEST(Ring, OwnerAndUnlinkAll) {
  RingMember a, b, c;
  // Each call puts the link after its argument, giving a b, then a b c, with c's m_next closing
  // the ring at a.
  b.link.RingLinkAfter(&a.link);
  c.link.RingLinkAfter(&b.link);
  EXPECT_EQ(a.link.m_next, &b.link);
  EXPECT_EQ(c.link.m_next, &a.link);
  // Only the address matters: set through b, it must reach the whole ring.
  int owner;
  RingSetOwner(&b.link, &owner);
  EXPECT_EQ(a.link.m_owner, &owner);
  EXPECT_EQ(c.link.m_owner, &owner);
  RingUnlinkAll(&a.link);
  for (RingMember* m : {&a, &b, &c}) {
    EXPECT_FALSE(m->link.IsLinked());
    EXPECT_EQ(m->link.m_owner, nullptr);
  }
}

}  // namespace
