/*
 * Checks that the data folder reads back in its OS form and its wide form, that a later set does
 * not replace it, and that a buffer too small for it gets an empty string and a log line.
 */
#include "base/os/datadir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/rtl/log.h"

#include "testing/testdir.h"

TEST(DataDir, TheTestFolderInBothForms) {
  EXPECT_EQ(std::string(DataDirGetOs()), TestDataDir());
  wchar buf[4096];
  DataDirGet(4096, buf);
  std::u16string wide(buf);
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(wide.find(u'/'), std::u16string::npos) << "the system's paths use '\\'";
  EXPECT_EQ(wide[0], u'\\');
  EXPECT_NE(wide.back(), u'\\');
  // The first set wins.
  DataDirSet(u"\\somewhere\\else");
  EXPECT_EQ(std::string(DataDirGetOs()), TestDataDir());
}

TEST(DataDir, AFolderThatDoesNotFitGivesNothingAndALogLine) {
  LogQueue* reader = LogQueueCreate(0);
  wchar full[4096];
  DataDirGet(4096, full);
  unsigned len = 0;
  while (full[len]) ++len;
  struct Case {
    unsigned chars;
    bool fits;
  };
  // Room for the text and its terminator, one character too few, and room for the terminator
  // alone.
  const Case cases[] = {{len + 1, true}, {len, false}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    wchar out[4096];
    std::fill(out, out + 4096, u'x');
    DataDirGet(c.chars, out);
    EXPECT_EQ(std::u16string(out), c.fits ? std::u16string(full) : std::u16string());
  }
  int severity;
  int lines = 0;
  while (const wchar* text = LogQueueNext(reader, &severity))
    if (std::u16string(text).find(u"DataDirGet") != std::u16string::npos) ++lines;
  // One line for each of the two sizes that do not fit.
  EXPECT_EQ(lines, 2);
  LogQueueDestroy(reader);
}
