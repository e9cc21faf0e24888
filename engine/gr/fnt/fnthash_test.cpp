/*
 * Checks the glyph table and the pen against results worked out by hand. The table tests make
 * characters share a home slot, then look at look-ups, walk order and slot counts. The main pen
 * test runs lists of Place and Advance steps and compares the returned value, the pen x and the
 * four edges after each step. The steps of one case share a pen, so each starts from the state the
 * one before it left.
 */
#include "engine/gr/fnt/fnthash.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/testdir.h"

namespace {

FontGlyph GlyphAt(uint32_t offset) {
  FontGlyph g;
  g.m_offset = offset;
  return g;
}

TEST(FontGlyphTable, SharedHomeSlotKeepsNewestHome) {
  CFontGlyphTable table;
  table.SetSlotCount(16);
  EXPECT_EQ(table.Find(0), nullptr);
  EXPECT_EQ(table.Find('A'), nullptr);  // empty table
  uint16_t ch = 0;
  EXPECT_EQ(table.Next(nullptr, &ch), nullptr);

  table.Add(0x21, GlyphAt(100));
  table.Add(0x31, GlyphAt(200));  // same home slot (0x31 & 15 == 1)
  table.Add(0x41, GlyphAt(300));  // and again
  table.Add(0x22, GlyphAt(400));
  // 0x21 and then 0x31 were moved out of slot 1 to indices 16 and 17; 0x22 found slot 2 free.
  EXPECT_EQ(table.EntryCount(), 16u + 2u);
  for (auto [c, offset] : std::vector<std::pair<uint16_t, uint32_t>>{
           {0x21, 100}, {0x31, 200}, {0x41, 300}, {0x22, 400}}) {
    const FontGlyphEntry* e = table.Find(c);
    ASSERT_NE(e, nullptr) << c;
    EXPECT_EQ(e->glyph.m_offset, offset);
  }
  // The newest glyph of the chain sits in the home slot.
  const FontGlyphEntry* first = table.Next(nullptr, &ch);
  EXPECT_EQ(ch, 0x41);
  EXPECT_EQ(first, table.Find(0x41));
  // 0x51 also maps to slot 1, so the search follows the whole chain 0x41, 0x31, 0x21 before giving
  // up.
  EXPECT_EQ(table.Find(0x51), nullptr);
  EXPECT_EQ(table.Find(0), nullptr);

  // The walk visits every character once, skipping empty entries.
  std::vector<uint16_t> seen;
  for (const FontGlyphEntry* e = table.Next(nullptr, &ch); e; e = table.Next(e, &ch))
    seen.push_back(ch);
  // Array order, not chain order: slots 1 and 2, then the overflow entries in the order they were
  // appended.
  EXPECT_EQ(seen, (std::vector<uint16_t>{0x41, 0x22, 0x21, 0x31}));
}

TEST(FontGlyphTable, SlotCountRounding) {
  const struct {
    uint32_t count, mask;
  } cases[] = {{1, 0}, {2, 1}, {3, 3}, {16, 15}, {17, 31}, {100, 127}, {2048, 2047}};
  for (const auto& c : cases) {
    CFontGlyphTable table;
    EXPECT_EQ(table.Mask(), 2047u);
    table.SetSlotCount(c.count);
    EXPECT_EQ(table.Mask(), c.mask) << c.count;
    table.Add(7, GlyphAt(1));
    // The first Add lays out all home slots at once, and a single character needs no overflow
    // entry.
    EXPECT_EQ(table.EntryCount(), c.mask + 1);
  }
  CFontGlyphTable table;
  table.Add(1, GlyphAt(1));
  // A new mask would send look-ups to other slots than the ones already filled, so the call must
  // assert once the table has entries.
  EXPECT_ASSERTS(table.SetSlotCount(8), "m_entries.Empty()");
}

FontProfile Measured(std::initializer_list<uint32_t> left, std::initializer_list<uint32_t> extent) {
  FontProfile p = {};
  std::copy(left.begin(), left.end(), p.left);
  std::copy(extent.begin(), extent.end(), p.extent);
  p.valid = 1;
  return p;
}

// With valid 0, Place uses only the pen and edge[0] unless force is set.
FontProfile Plain(uint32_t width) {
  FontProfile p = {{0, 0, 0, 0}, {width, width, width, width}, 0};
  return p;
}

TEST(FontPen, PlaceAndAdvance) {
  const uint32_t kNone = 0xFFFFFFFF;
  // result is the returned value; x and edge are the pen's state after the step. Place leaves the
  // edges alone, so its steps expect the edges they started with.
  struct Step {
    bool advance;
    FontProfile profile;
    uint32_t gap;
    bool force;
    uint32_t result;
    uint32_t x;
    uint32_t edge[4];
  };
  const struct {
    const char* name;
    uint32_t reset;
    std::vector<Step> steps;
  } cases[] = {
      {"plain profile: gap + max(pen, edge[0])",
       0,
       {{false, Plain(5), 1, false, 1, 1, {0, 0, 0, 0}},
        {true, Plain(5), 1, false, 7, 2, {7, 7, 7, 7}},
        {false, Plain(5), 1, false, 8, 8, {7, 7, 7, 7}}}},
      {"measured glyphs tuck under each other",
       0,
       // An "L": a stem in every band and a foot in band 3.
       {{false, Measured({0, 0, 0, 0}, {1, 1, 1, 4}), 0, false, 0, 0, {0, 0, 0, 0}},
        {true, Measured({0, 0, 0, 0}, {1, 1, 1, 4}), 0, false, 4, 0, {1, 1, 1, 4}},
        // A glyph inked only in bands 0..2: x = 1 + max(0, 1 - 0) = 2; then
        // w = 3, w / 3 = 1, and the foot's edge 4 pushes x to 4 - 1 = 3.
        {false, Measured({0, 0, 0, kNone}, {3, 3, 3, 0}), 1, false, 3, 3, {1, 1, 1, 4}},
        {true, Measured({0, 0, 0, kNone}, {3, 3, 3, 0}), 1, false, 7, 4, {7, 7, 7, 5}}}},
      {"left beyond the edge and the one-third rule",
       10,
       // Candidates: band 0 left 12 > edge 10 -> 10; others 10 - 2 = 8.
       // w = 12 + 3 = 15, w / 3 = 5: every edge 10 >= 5 -> x >= 5.
       {{false, Measured({12, 2, 2, 2}, {3, 3, 3, 3}), 2, false, 12, 12, {10, 10, 10, 10}}}},
      {"force measures a plain profile",
       4,
       {{false, Plain(6), 0, true, 4, 4, {4, 4, 4, 4}},
        {true, Plain(6), 3, false, 13, 7, {13, 13, 13, 13}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFontPen pen;
    pen.Reset(c.reset);
    pen.m_x = c.reset;
    int index = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(index++);
      uint32_t r = s.advance ? pen.Advance(s.profile, s.gap) : pen.Place(s.profile, s.gap, s.force);
      EXPECT_EQ(r, s.result);
      EXPECT_EQ(pen.m_x, s.x);
      for (int b = 0; b < 4; ++b) EXPECT_EQ(pen.m_edge[b], s.edge[b]) << b;
    }
  }
}

TEST(FontPen, Flatten) {
  CFontPen pen;
  pen.Clear();
  pen.m_edge[2] = 9;
  pen.m_x = 4;
  // The return value is the maximum without the gap, while pen and edges restart at 9 + 2.
  EXPECT_EQ(pen.Flatten(2), 9u);
  EXPECT_EQ(pen.m_x, 11u);
  for (uint32_t e : pen.m_edge) EXPECT_EQ(e, 11u);
}

}  // namespace
