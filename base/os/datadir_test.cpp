#include "base/os/datadir.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/testdir.h"

TEST(DataDir, TheTestFolderInBothForms) {
  EXPECT_EQ(std::string(DataDirGetOs()), TestDataDir());
  std::u16string wide(DataDirGet());
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(wide.find(u'/'), std::u16string::npos) << "the system's paths use '\\'";
  EXPECT_EQ(wide[0], u'\\');
  EXPECT_NE(wide.back(), u'\\');
  // The first set wins.
  DataDirSet(u"\\somewhere\\else");
  EXPECT_EQ(std::string(DataDirGetOs()), TestDataDir());
}
