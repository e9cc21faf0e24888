// The announcement window: its scroll view holds the coded text as markup; a
// long text scrolls inside the view; a missing text is the caller's error.
#include <gtest/gtest.h>

#include <string>

#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "engine/text/textint.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmwindowprocs.h"

namespace {

using GmAnnouncementTest = UiCtlFixture;

std::u16string Literal(const std::u16string& text) {
  return TextEncodeParams(1, TEXT_PARAM_LITERAL_1, text.c_str(), 0);
}

TEST_F(GmAnnouncementTest, ShowsTheCodedTextInAScrollView) {
  // Text 1 shows its literal parameter (in place of the fixture's own files:
  // a language registers its files once).
  TextCacheDestroy(TextGetContext());
  UseStrings({u"", kSlotTag[7]});
  const FrameId parent = Parent("owner", 0, 0, 1024, 768);
  std::u16string lines;
  for (int i = 0; i < 80; ++i) lines += u"An announcement line that is long enough to wrap.\n";
  const std::u16string coded = Literal(lines);
  const FrameId window = FrameCreate(parent, 0, 25, GmAnnouncementFrameProc,
                                     reinterpret_cast<uintptr_t>(coded.c_str()), u"Announcement");
  FrameSetRect(window, {100, 100}, {300, 200});
  const FrameId view = FrameGetChild(window, 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(FrameTestStyles(view, 0x20080u), 0x20080u);
  const FrameId page = CtlViewGetPageFrame(view);
  ASSERT_TRUE(page);
  TArray<wchar> held;
  CtlTextMlGetCodedText(page, &held);
  ASSERT_GT(held.Count(), 0u);
  EXPECT_EQ(std::u16string(held.Data()), coded);
  TextPumpUntilSettled([this] { Step(0); });
  Step(0);
  // The view fills the window and the text runs past it: it scrolls.
  Vec2 viewSize{}, pageSize{};
  FrameGetGeometry(view, nullptr, &viewSize, nullptr, nullptr);
  FrameGetGeometry(page, nullptr, &pageSize, nullptr, nullptr);
  EXPECT_GT(viewSize.y, 100.0f);
  EXPECT_GT(pageSize.y, viewSize.y);
  CtlScrollData bar{};
  CtlViewGetVScrollData(view, &bar);
  EXPECT_GT(bar.max, bar.min);
  CtlViewSetVScrollPos(view, 40);
  Step(0);
  CtlViewGetVScrollData(view, &bar);
  EXPECT_EQ(bar.pos, 40);
  FrameDestroy(window);
}

TEST_F(GmAnnouncementTest, MissingTextIsFatal) {
  const FrameId parent = Parent("owner", 0, 0, 1024, 768);
  EXPECT_EXIT(FrameCreate(parent, 0, 25, GmAnnouncementFrameProc, 0, u"Announcement"),
              testing::ExitedWithCode(1), "");
}

}  // namespace
