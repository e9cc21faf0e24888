// The two-dimensional bit array: rows added with the first row's width, widths
// grown for every row with zeroed words, the row walk, and a missing row.
#include "engine/services/bitarray2d.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/testdir.h"

namespace {

std::vector<uint32_t> RowWidths(CBitArray2d* array) {
  std::vector<uint32_t> widths;
  for (BitArray2dRow* row = &array->m_first; row; row = row->next) widths.push_back(row->count);
  return widths;
}

TEST(BitArray2d, AddRowsGivesNewRowsTheFirstRowsWidthInZeros) {
  CBitArray2d array;
  array.AddRows(0);
  EXPECT_EQ(RowWidths(&array), (std::vector<uint32_t>{0}));

  array.SetWidth(4);
  ASSERT_EQ(RowWidths(&array), (std::vector<uint32_t>{5}));
  uint32_t* first = array.GetRow(0);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(first[i], 0u);
  first[4] = 0xFFFFFFFFu;

  array.AddRows(2);
  EXPECT_EQ(RowWidths(&array), (std::vector<uint32_t>{5, 5, 5}));
  for (uint32_t r = 1; r <= 2; ++r) {
    const uint32_t* words = array.GetRow(r);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(words[i], 0u) << r << " " << i;
    EXPECT_EQ(array.m_first.next->growth, 64u);
  }
  // Rows already there are kept.
  array.GetRow(2)[0] = 7;
  array.AddRows(1);
  array.AddRows(2);
  EXPECT_EQ(RowWidths(&array), (std::vector<uint32_t>{5, 5, 5}));
  EXPECT_EQ(array.GetRow(2)[0], 7u);
  EXPECT_EQ(array.GetRow(0)[4], 0xFFFFFFFFu);
}

TEST(BitArray2d, SetWidthGrowsEveryRowAndNeverShrinks) {
  CBitArray2d array;
  array.AddRows(2);
  array.SetWidth(1);
  array.GetRow(0)[1] = 0x11;
  array.GetRow(2)[0] = 0x22;
  array.SetWidth(7);
  EXPECT_EQ(RowWidths(&array), (std::vector<uint32_t>{8, 8, 8}));
  array.SetWidth(3);
  EXPECT_EQ(RowWidths(&array), (std::vector<uint32_t>{8, 8, 8}));
  EXPECT_EQ(array.GetRow(0)[1], 0x11u);
  EXPECT_EQ(array.GetRow(2)[0], 0x22u);
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t i = 2; i < 8; ++i) EXPECT_EQ(array.GetRow(r)[i], 0u) << r << " " << i;
  // Growing past an allocation step keeps the words and zeroes the new ones.
  array.SetWidth(200);
  EXPECT_EQ(RowWidths(&array), (std::vector<uint32_t>{201, 201, 201}));
  EXPECT_EQ(array.GetRow(0)[1], 0x11u);
  EXPECT_EQ(array.GetRow(1)[200], 0u);
}

TEST(BitArray2d, NextRowWalksTheChain) {
  CBitArray2d array;
  array.SetWidth(0);
  array.AddRows(2);
  BitArray2dRow* cursor = nullptr;
  EXPECT_EQ(array.NextRow(&cursor), array.GetRow(0));
  EXPECT_EQ(cursor, &array.m_first);
  EXPECT_EQ(array.NextRow(&cursor), array.GetRow(1));
  EXPECT_EQ(array.NextRow(&cursor), array.GetRow(2));
  EXPECT_EQ(array.NextRow(&cursor), nullptr);
  EXPECT_EQ(cursor, nullptr);
  // An empty cursor starts again at the first row.
  EXPECT_EQ(array.NextRow(&cursor), array.GetRow(0));
}

TEST(BitArray2dDeathTest, AMissingRowIsFatal) {
  CBitArray2d array;
  array.AddRows(1);
  EXPECT_ASSERTS(array.GetRow(2), "array");
}

}  // namespace
