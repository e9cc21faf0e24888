/*
 * Checks where a box's answer comes from: the first test lets boxes pass a recording hook and fall
 * through to the default, then reads the log; the second lets the hook answer. Both set the
 * process-wide hook and clear it again afterwards.
 */
#include "base/os/osmsgbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"

namespace {

struct Box {
  std::u16string caption, text;
  uint32_t style;
};

int Record(void* context, HWindow, const wchar* text, const wchar* caption, uint32_t style) {
  static_cast<std::vector<Box>*>(context)->push_back({caption, text, style});
  return -1;  // let the box go on
}

TEST(MessageBox, WithoutADesktopTheDefaultAnswersAndTheBoxIsLogged) {
  std::vector<Box> boxes;
  OsMessageBoxSetTestHook(Record, &boxes);
  LogQueue* reader = LogQueueCreate(0);
  struct Case {
    uint32_t style;
    int answer;
  };
  const Case cases[] = {
      {OS_MB_OK | OS_MB_ICON_ERROR, OS_ID_OK},
      {OS_MB_OK_CANCEL, OS_ID_OK},
      {OS_MB_YES_NO | OS_MB_ICON_WARNING, OS_ID_YES},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OsMessageBox(nullptr, u"Text \u00e9", u"Caption", c.style), c.answer);
  const WinBoxButton buttons[] = {{10, "Send"}, {11, "Don't send"}};
  // Enter's id is 11, the second button, and Escape's is 10, so 11 can only be the default that
  // was passed in.
  EXPECT_EQ(OsMessageBoxButtons(nullptr, u"t", u"c", 0, buttons, 2, 11, 10), 11);
  // The hook's context is the local vector, so the hook is removed before a failing ASSERT can
  // leave the test.
  OsMessageBoxSetTestHook(nullptr, nullptr);

  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].caption, u"Caption");
  EXPECT_EQ(boxes[0].text, u"Text \u00e9");
  EXPECT_EQ(boxes[2].style, OS_MB_YES_NO | OS_MB_ICON_WARNING);
  int severity, logged = 0;
  while (const wchar* text = LogQueueNext(reader, &severity)) {
    if (std::u16string(text).find(u"\"Caption\": Text \u00e9") == std::u16string::npos) continue;
    EXPECT_EQ(severity, 1);
    ++logged;
  }
  // The box with the caller's own buttons has other texts and is skipped by the search, so three
  // of the four match.
  EXPECT_EQ(logged, 3);
  LogQueueDestroy(reader);
}

TEST(MessageBox, AHookMayAnswer) {
  OsMessageBoxSetTestHook([](void*, HWindow, const wchar*, const wchar*, uint32_t) { return 2; },
                          nullptr);
  // The hook's 2 is OS_ID_CANCEL; the default here is OK, so the answer must be the hook's.
  EXPECT_EQ(OsMessageBox(nullptr, u"t", u"c", OS_MB_OK_CANCEL), OS_ID_CANCEL);
  OsMessageBoxSetTestHook(nullptr, nullptr);
}

}  // namespace
