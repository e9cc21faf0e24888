// Interned names: shared copies by case-insensitive name, counted
// references, the fatal releases, and acquire and release racing on threads.
#include "engine/map/services/msintern.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(MsIntern, NamesAreSharedIgnoringCaseAndFreedWithTheLastReference) {
  MsInternTable table;
  const wchar* a = table.Acquire(u"Tex/Water.dds");
  const wchar* b = table.Acquire(u"tex/water.DDS");
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::u16string(a), u"Tex/Water.dds");
  EXPECT_EQ(table.RefsForTest(u"TEX/WATER.DDS"), 2);
  EXPECT_EQ(table.Acquire(nullptr), nullptr);
  table.Release(nullptr);
  // Drops the count from 2 to 1, so the record stays; the release matches by name, not by pointer.
  table.Release(u"tex/water.dds");
  EXPECT_EQ(table.CountForTest(), 1u);
  table.Release(b);
  EXPECT_EQ(table.CountForTest(), 0u);
  EXPECT_EQ(table.RefsForTest(u"tex/water.dds"), -1);
}

TEST(MsIntern, ReleasingAnUnknownNameIsFatal) {
  MsInternTable table;
  // The release runs in a child process, so its abort does not end the test run.
  EXPECT_DEATH(table.Release(u"never"), "");
}

TEST(MsIntern, TwoThreadsInterningTheSameNamesLeaveTheCountsRight) {
  MsInternTable table;
  // a and A share one record, so four names contend for three records.
  const char16_t* names[] = {u"a", u"B", u"c/d", u"A"};
  // Keeps the c/d record alive throughout, while the others can be freed and created again between
  // rounds.
  const wchar* held = table.Acquire(u"c/D");
  auto work = [&] {
    for (int round = 0; round < 20000; ++round) {
      const wchar* name = names[round % 4];
      const wchar* copy = table.Acquire(name);
      // On failure this returns from the lambda, which must therefore return void.
      ASSERT_NE(copy, nullptr);
      table.Release(copy);
    }
  };
  std::thread first(work), second(work);
  first.join();
  second.join();
  // Each acquire in the loop is paired with a release, leaving the reference in held.
  EXPECT_EQ(table.RefsForTest(u"c/d"), 1);
  EXPECT_EQ(table.CountForTest(), 1u);
  table.Release(held);
  EXPECT_EQ(table.CountForTest(), 0u);
}
