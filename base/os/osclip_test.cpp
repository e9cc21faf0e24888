// The clipboard over the software desktop's process-local store.
#include "base/os/osclip.h"

#include <gtest/gtest.h>

#include <string>

#include "base/os/exe/mem.h"
#include "platform/window/window.h"

namespace {

// Reads through a fresh array, since a non-empty one fails an assertion, and checks the
// terminating zero before leaving it off the result.
std::u16string Read(unsigned maxChars) {
  TArray<wchar> text;
  OsClipboardGetText(maxChars, &text);
  EXPECT_GE(text.Count(), 1u);
  EXPECT_EQ(text.Data()[text.Count() - 1], 0);
  return std::u16string(text.Data(), text.Count() - 1);
}

TEST(OsClipboard, ReadsAreBoundedByMaxChars) {
  OsClipboardSetText(u"0123456789");
  struct Case {
    unsigned maxChars;
    std::u16string want;
  } cases[] = {
      {1, u""},
      {5, u"0123"},
      {11, u"0123456789"},
      {1000000, u"0123456789"},
  };
  // The bound counts the terminating zero: 5 leaves room for four characters, 1 for none.
  for (const Case& c : cases) EXPECT_EQ(Read(c.maxChars), c.want) << c.maxChars;
}

TEST(OsClipboard, EmptyTextReadsAsTerminatorAlone) {
  OsClipboardSetText(u"");
  EXPECT_EQ(Read(100), u"");
  EXPECT_EQ(WinGetClipboardText(), nullptr);
}

TEST(OsClipboard, TextOutsideTheBasicPlaneRoundTrips) {
  const std::u16string text = u"a\U0001F600b\n\u4E2D";
  OsClipboardSetText(text.c_str());
  EXPECT_EQ(Read(100), text);
  char* utf8 = WinGetClipboardText();
  ASSERT_NE(utf8, nullptr);
  // The literal is split after \x80 because the b that follows is a hex digit and would join the
  // escape.
  EXPECT_EQ(std::string(utf8), "a\xF0\x9F\x98\x80" "b\n\xE4\xB8\xAD");
  MemFree(utf8);
  // A bound inside the pair drops the whole character.
  EXPECT_EQ(Read(3), u"a");
  // Four leaves three units, just enough for the a and both halves of the pair.
  EXPECT_EQ(Read(4), u"a\U0001F600");
}

TEST(OsClipboard, SoftwareStoreKeepsTheText) {
  EXPECT_TRUE(WinSetClipboardText("plain"));
  char* utf8 = WinGetClipboardText();
  ASSERT_NE(utf8, nullptr);
  EXPECT_STREQ(utf8, "plain");
  MemFree(utf8);
  EXPECT_EQ(Read(10), u"plain");
}

}  // namespace
