/*
 * Checks the hash tables: known key hashes, when the slots double and when they stop, element
 * order after a rebuild, lookup with duplicate keys, removal, and string keys without ASCII case.
 * Tables that take a raw hash are used where a test must steer elements into one slot; tables with
 * a key type cover lookup by key. Elements are owned by the tests and leave their table by
 * themselves when destroyed.
 */
#include "base/rtl/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

struct Node : THashKeyVal<unsigned> {
  explicit Node(unsigned key = 0) : THashKeyVal<unsigned>(key) {}
  THashLink<Node> link;
  int payload = 0;
};

using NodeTable = HASHTABLE_DECLARE(Node, THashKeyVal<unsigned>, link);
using RawTable = HASH_DECLARE(Node, link);

TEST(Hash, KeyHashKnownAnswers) {
  EXPECT_EQ(THashKeyVal<unsigned>(0).GetHash(), 0xAB04F187u);
  EXPECT_EQ(THashKeyVal<unsigned>(1).GetHash(), 0xFB94C1E0u);
  EXPECT_EQ(THashKeyVal<unsigned>::Hash(1), 0xFB94C1E0u);
}

TEST(Hash, StartsWithEightSlots) {
  NodeTable table;
  EXPECT_EQ(table.SlotCount(), 8u);
  EXPECT_EQ(table.m_slotMask, 7u);
  EXPECT_EQ(table.m_maxSlots, 1024u);
  EXPECT_TRUE(table.Empty());
}

TEST(Hash, FifthEqualHashDoublesTheSlots) {
  RawTable table;
  Node nodes[6];
  // Equal hashes stay together at any size. The fifth node finds four in its slot and doubles 8 to
  // 16; the sixth finds five and doubles again to 32.
  const unsigned expectedSlots[6] = {8, 8, 8, 8, 16, 32};
  for (int i = 0; i < 6; ++i) {
    table.Add(&nodes[i], 0x12345);
    EXPECT_EQ(table.SlotCount(), expectedSlots[i]) << "after node " << i + 1;
  }
  // All six still found, in insertion order.
  int found = 0;
  for (Node* n = table.FindFirst(0x12345); n; n = table.FindNext(n)) EXPECT_EQ(n, &nodes[found++]);
  EXPECT_EQ(found, 6);
}

TEST(Hash, GrowthStopsAt1024Slots) {
  RawTable table;
  std::vector<Node> nodes(14);
  // Hashes that differ only above bit 10 share a slot at every size up to 1024:
  // from the fifth on, each one doubles the slots, until 1024.
  for (unsigned i = 0; i < 14; ++i) {
    // The low eleven bits are 7 for each i, so the slot is 7 whatever the size.
    table.Add(&nodes[i], 0x7 | (i << 11));
    // For i = 4 this gives 8 << 1 = 16, for i = 10 it gives 8 << 7 = 1024, and larger i are
    // capped. The shift is not evaluated for i < 4, where i - 3 would wrap or be 0.
    EXPECT_EQ(table.SlotCount(), i < 4 ? 8u : std::min(8u << (i - 3), 1024u)) << i;
  }
  EXPECT_EQ(table.Count(), 14u);
}

TEST(Hash, RebuildKeepsFullListOrderInSlots) {
  RawTable table;
  Node nodes[5];
  // Hashes 0, 8, 16, 24 share slot 0 of 8; 32 arrives fifth and forces 16 slots.
  const uint32_t hashes[5] = {24, 0, 16, 8, 32};
  // The rebuild happens before 32 is linked: 24 and 8 move to slot 8 (24 & 15 = 8), 0 and 16 stay
  // in slot 0, then 32 joins the tail of slot 0.
  for (int i = 0; i < 5; ++i) table.Add(&nodes[i], hashes[i]);
  EXPECT_EQ(table.SlotCount(), 16u);
  // Slot 0 of 16 holds hashes 0, 16, 32 in insertion order; slot 8 holds 24, 8.
  std::vector<Node*> slot0, slot8;
  for (void* n = table.SlotHead(0); n; n = table.SlotNext(n))
    slot0.push_back(static_cast<Node*>(n));
  for (void* n = table.SlotHead(8); n; n = table.SlotNext(n))
    slot8.push_back(static_cast<Node*>(n));
  EXPECT_EQ(slot0, (std::vector<Node*>{&nodes[1], &nodes[2], &nodes[4]}));
  EXPECT_EQ(slot8, (std::vector<Node*>{&nodes[0], &nodes[3]}));
}

TEST(Hash, FindRemoveAndDestroy) {
  NodeTable table;
  // Links cannot be copied or moved, and a deque does not relocate its elements when it grows at
  // the end.
  std::deque<Node> nodes;
  for (unsigned i = 0; i < 100; ++i) nodes.emplace_back(i * 7);
  for (Node& n : nodes) table.Add(&n);
  for (unsigned i = 0; i < 100; ++i) EXPECT_EQ(table.Find(i * 7), &nodes[i]);
  EXPECT_EQ(table.Find(3), nullptr);
  table.Remove(&nodes[10]);
  EXPECT_EQ(table.Find(70), nullptr);
  EXPECT_FALSE(nodes[10].link.IsLinked());
  // An element that dies leaves its table.
  {
    Node temp(12345);
    table.Add(&temp);
    EXPECT_EQ(table.Find(12345), &temp);
  }
  EXPECT_EQ(table.Find(12345), nullptr);
  // Duplicate keys: both found.
  Node dup(14);
  // The key 14 equals that of nodes[2] (2 * 7). The newcomer goes to the tail of the slot list, so
  // Find meets nodes[2] first.
  table.Add(&dup);
  EXPECT_EQ(table.Find(14), &nodes[2]);
  EXPECT_EQ(table.FindNext(&nodes[2]), &dup);
  EXPECT_EQ(table.FindNext(&dup), nullptr);
  table.Clear();
  EXPECT_TRUE(table.Empty());
  for (Node& n : nodes) EXPECT_FALSE(n.link.IsLinked());
  table.Add(&nodes[0]);
  EXPECT_EQ(table.Find(0), &nodes[0]);
}

TEST(Hash, OwnerMaySetMoreSlots) {
  NodeTable table;
  Node a(1), b(2);
  table.Add(&a);
  table.SetSlotCount(2048);
  // The limit of 1024 applies only to automatic growth; adding neither shrinks nor grows a table
  // that is already past it.
  table.Add(&b);
  EXPECT_EQ(table.SlotCount(), 2048u);
  EXPECT_EQ(table.Find(1), &a);
  EXPECT_EQ(table.Find(2), &b);
}

TEST(HashDeath, SlotCountMustBeAPowerOfTwo) {
  NodeTable table;
  // 12 & 11 is 8, so the power-of-two check fails.
  EXPECT_EXIT(table.SetSlotCount(12), testing::ExitedWithCode(1), "");
  // 1 & 0 is 0, so 1 passes that check and fails the minimum of 2.
  EXPECT_EXIT(table.SetSlotCount(1), testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

// The link is a member and the text belongs to the base, so on destruction the element leaves its
// table before its text is freed.
struct Named : THashKeyStrICopy {
  explicit Named(const wchar* name) : THashKeyStrICopy(name) {}
  THashLink<Named> link;
};
using NameTable = HASHTABLE_DECLARE(Named, THashKeyStrICopy, link);

struct View : THashKeyStrI {
  explicit View(const wchar* name) : THashKeyStrI(name) {}
  THashLink<View> link;
};
using ViewTable = HASHTABLE_DECLARE(View, THashKeyStrI, link);

TEST(HashStr, FindIgnoresAsciiCase) {
  NameTable table;
  Named a(u"Gwen.dat"), b(u"maps/Arena"), c(u"other");
  table.Add(&a);
  table.Add(&b);
  table.Add(&c);
  EXPECT_EQ(HashFindStrI(&table, u"GWEN.DAT"), &a);
  EXPECT_EQ(HashFindStrI(&table, u"Maps/arena"), &b);
  // A prefix of a stored name must not match.
  EXPECT_EQ(HashFindStrI(&table, u"gwen.da"), nullptr);
  EXPECT_EQ(a.link.m_hash, StrHashI(u"gwen.dat"));

  ViewTable views;
  View v(u"Key");
  views.Add(&v);
  EXPECT_EQ(views.Find(THashKeyStrI(u"kEY")), &v);
  EXPECT_EQ(HashFindStrI(&views, u"KEY"), &v);
}

}  // namespace
