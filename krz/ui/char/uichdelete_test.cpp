// The delete-character dialog: the name typed again enables delete, what the
// owner hears, and the measure.
#include "krz/ui/char/uichdelete.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictl_testutil.h"

namespace {

// Drives the delete dialog through frame messages and checks what its owner hears. The dialog is
// created under an owner frame; typing is imitated by setting the edit's text and raising its
// changed notification, and a button press by sending a click message. The owner's proc stores the
// codes it hears in the list below, which the tests compare as strings. SetUp empties that list,
// so a test that opens a second dialog has to clear it again first.
std::vector<std::string> s_heard;

// Keeps the owner's notifications as "<code> <name>" (the name only lives
// during the notification).
uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    // 9 is the child code that Dialog creates the dialog with. value1 is read as a name only for
    // code 6; a cancel is stored as "7 " with its trailing space.
    if (n->childCode == 9 && (n->code == 6 || n->code == 7))
      s_heard.push_back(std::to_string(n->code) + " " +
                        (n->code == 6 ? Narrow(reinterpret_cast<const wchar*>(n->value1)) : ""));
  }
  return FrameDefProc(hdr, param, reply);
}

class UiChDeleteTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    s_heard.clear();
  }
  FrameId Dialog(const wchar* name) {
    const FrameId owner = Placed("owner", 0, 0, 1024, 768, 0, 0, OwnerProc);
    std::u16string copy = name;  // the dialog keeps its own copy
    const FrameId dialog = FrameCreate(owner, 0, 9, UiChDeleteProc, uintptr_t(copy.c_str()), nullptr);
    // Overwrites the caller's buffer once the dialog exists: a dialog that had kept the pointer
    // would now compare against ten x's, and "John Smith" would no longer enable delete.
    copy.assign(copy.size(), u'x');
    FrameSetRect(dialog, {100, 100}, {320, 200});
    Update();
    return dialog;
  }
  void Type(FrameId dialog, const std::u16string& text) {
    const FrameId edit = FrameGetChild(dialog, UI_CH_DELETE_CHILD_EDIT);
    CtlEditSetText(edit, text.c_str());
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);  // as typing does
  }
  static bool DeleteEnabled(FrameId dialog) {
    return FrameIsEnabled(FrameGetChild(dialog, UI_CH_DELETE_CHILD_DELETE));
  }
};

TEST_F(UiChDeleteTest, TheNameTypedAgainEnablesDelete) {
  const FrameId dialog = Dialog(u"John Smith");
  EXPECT_FALSE(DeleteEnabled(dialog));
  EXPECT_EQ(FrameGetFocus(), FrameGetChild(dialog, UI_CH_DELETE_CHILD_EDIT));
  struct Case {
    std::u16string typed;
    bool enabled;
  } cases[] = {
      {u"  john   SMITH ", true}, {u"John Smit", false}, {u"John Smith", true},
      {u"JohnSmith", false},      {u"", false},          {u"John Smith X", false},
  };
  // All cases run in order on one dialog, so the button must also switch off again: the first row
  // enables it and "John Smit" must disable it.
  for (const Case& c : cases) {
    Type(dialog, c.typed);
    EXPECT_EQ(DeleteEnabled(dialog), c.enabled) << Narrow(c.typed.c_str());
  }
  EXPECT_TRUE(s_heard.empty());
}

TEST_F(UiChDeleteTest, DeleteNotifiesTheNameAndCancelOnlySeven) {
  FrameId dialog = Dialog(u"John Smith");
  Type(dialog, u"john smith");
  FrameSendMessage(FrameGetChild(dialog, UI_CH_DELETE_CHILD_DELETE), CTL_BTN_MSG_CLICK, nullptr,
                   nullptr);
  EXPECT_EQ(s_heard, (std::vector<std::string>{"6 John Smith"}));
  EXPECT_FALSE(FrameIsValid(dialog));

  s_heard.clear();
  dialog = Dialog(u"John Smith");
  Type(dialog, u"john smith");
  FrameSendMessage(FrameGetChild(dialog, UI_CH_DELETE_CHILD_CANCEL), CTL_BTN_MSG_CLICK, nullptr,
                   nullptr);
  EXPECT_EQ(s_heard, (std::vector<std::string>{"7 "}));
  EXPECT_FALSE(FrameIsValid(dialog));
}

TEST_F(UiChDeleteTest, MeasuresAtLeast240AndTheTextWithin300) {
  const FrameId small = Dialog(u"Al");
  const Vec2 smallSize = FrameCalcSize(small, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  EXPECT_GE(smallSize.x, 240);
  // 39 characters, long enough to push the text against the upper limit.
  const FrameId large = Dialog(u"Abcdefghijklmnopqrs Abcdefghijklmnopqrs");
  const Vec2 largeSize = FrameCalcSize(large, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  EXPECT_LE(largeSize.x, 300);
  EXPECT_GE(largeSize.x, 240);
  const float f = FrameGetFontHeight(large);
  // Measured at the dialog's own limit of 300, so the height includes wrapped lines; the dialog
  // must add more than two font heights to it.
  const Vec2 text = FrameCalcSize(FrameGetChild(large, UI_CH_DELETE_CHILD_TEXT), {300, FRAME_SIZE_UNLIMITED});
  EXPECT_GT(largeSize.y, text.y + 2 * f);
}

}  // namespace
