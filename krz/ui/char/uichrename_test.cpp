// The rename dialogs over the recording connection API: when rename may be
// pressed, what is sent, and how results are read.
#include "krz/ui/char/uichrename.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frrect.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uinamecreator.h"

// These tests put one rename dialog at a time under a test owner and play the player and the
// server. Typing goes into the dialog's edits, clicks go to its buttons, and Post() broadcasts a
// result as posted data. What a dialog sends is read from g_chsRequests and what it tells its
// owner from s_heard. SetUp empties both, so each test sees its own entries alone. The paid dialog
// also depends on the renames left, which have to be set before the dialog is created.
extern std::vector<std::string> g_chsRequests;

namespace {

// The notifications heard, in order: "6 <old> <new>" for a finished rename, "7" for a cancelled
// one.
std::vector<std::string> s_heard;

// Records the notifications of child 20 alone, the code Dialog() gives the dialog under test, and
// passes each message on to FrameDefProc.
uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->childCode == 20 && n->code == 6) {
      const auto* record = reinterpret_cast<const UiChRenameRecord*>(n->value1);
      // A name of 20 characters has no terminator, so exactly 20 are taken into a string, and
      // c_str() then cuts a shorter name at its first zero.
      s_heard.push_back("6 " + Narrow(std::u16string(record->oldName, 20).c_str()) + " " +
                        Narrow(std::u16string(record->newName, 20).c_str()));
    } else if (n->childCode == 20 && n->code == 7) {
      s_heard.push_back("7");
    }
  }
  return FrameDefProc(hdr, param, reply);
}

class UiChRenameTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    s_heard.clear();
    g_chsRequests.clear();
    GcApiSetAccountTerritory(0);  // English names alone
  }
  void TearDown() override {
    // Features outlive the fixture's frames, so the ones a test set are cleared for the next test.
    GcApiSetFeatures(nullptr, 0);
    UiCtlFixture::TearDown();
  }
  // Grants enough of the feature that `left` renames remain. The paid renames already counted are
  // added because UiChRenamesLeft() subtracts them: with 1 counted and left = 1 the pair is {89,
  // 2}, and 2 - 1 = 1.
  static void RenamesLeft(uint32_t left) {
    const uint16_t pair[2] = {UI_CH_RENAME_FEATURE, uint16_t(GcApiGetRenameCount() + left)};
    GcApiSetFeatures(reinterpret_cast<const uint8_t*>(pair), sizeof(pair));
  }
  // Creates the owner and, as its child 20, the dialog; the owner is the dialog's parent, so a
  // test can destroy both through it.
  FrameId Dialog(FrameProc proc, const wchar* oldName) {
    const FrameId owner = Placed("owner", 0, 0, 1024, 768, 0, 0, OwnerProc);
    const FrameId dialog = FrameCreate(owner, 0, 20, proc, uintptr_t(oldName), nullptr);
    FrameSetRect(dialog, {100, 100}, {450, 600});
    Update();
    return dialog;
  }
  // The text goes in before the notification, so the dialog already finds the new text when it
  // checks its button.
  static void TypeInto(FrameId edit, const std::u16string& text) {
    CtlEditSetText(edit, text.c_str());
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);  // as typing does
  }
  // The edit is a grandchild, inside the name creator. The creator's code is a parameter because
  // the dialogs differ: 4 is the creator in one and the old name's edit in the other.
  static void NewName(FrameId dialog, int32_t creatorCode, const std::u16string& name) {
    TypeInto(FrameGetChild(FrameGetChild(dialog, creatorCode), UI_NAME_CREATOR_CHILD_EDIT), name);
  }
  static bool RenameEnabled(FrameId dialog) {
    return FrameIsEnabled(FrameGetChild(dialog, UI_CH_RENAME_CHILD_RENAME));
  }
  static void Click(FrameId dialog, int32_t code) {
    FrameSendMessage(FrameGetChild(dialog, code), CTL_BTN_MSG_CLICK, nullptr, nullptr);
  }
  // Broadcasts a rename result as the connection would. `bytes` is only the size claimed in the
  // message, so a test can announce a short record while the buffer stays whole.
  static void Post(uint32_t code, uint32_t result, const std::u16string& newName,
                   const std::u16string& oldName, uint32_t bytes = sizeof(GcResultRename)) {
    GcResultRename record{};
    record.result = result;
    // At most the field's 20 characters are copied; a name that long leaves no terminator, while a
    // shorter one ends in the zeros of the cleared record.
    memcpy(record.newName, newName.data(), std::min<size_t>(20, newName.size()) * 2);
    memcpy(record.oldName, oldName.data(), std::min<size_t>(20, oldName.size()) * 2);
    FrameMsgPostedData msg{{code, 0, bytes}, &record};
    CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &msg, nullptr);
  }
  // A paid rename sent for "Old Name" -> "New Name".
  FrameId SentPaidRename() {
    // Set before the dialog exists; with none left the rename button would stay disabled.
    RenamesLeft(1);
    const FrameId dialog = Dialog(UiChPaidRenameProc, u"Old Name");
    // The lower case is deliberate: the old name is compared without regard to case.
    TypeInto(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_OLD_NAME), u"old name");
    NewName(dialog, UI_CH_PAID_RENAME_CHILD_CREATOR, u"New Name");
    EXPECT_TRUE(RenameEnabled(dialog));
    Click(dialog, UI_CH_RENAME_CHILD_RENAME);
    EXPECT_TRUE(g_chsRequests.empty());  // the confirmation first
    const FrameId confirm = FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_CONFIRM);
    EXPECT_NE(confirm, 0u);
    // Button 6 of the confirmation is the one that lets the request go out.
    FrameSendMessage(FrameGetChild(confirm, DLG_MSG_CHILD_BTN_6), CTL_BTN_MSG_CLICK, nullptr,
                     nullptr);
    return dialog;
  }
};

// The cases run on one dialog, so the button must also go back to disabled after the valid first
// name enabled it.
TEST_F(UiChRenameTest, RenameNeedsAValidDifferentName) {
  struct Case {
    std::u16string name;
    bool enabled;
  } cases[] = {{u"New Name", true}, {u"Old Name", false}, {u"Ab", false}, {u"", false}};
  const FrameId dialog = Dialog(UiChRenameProc, u"Old Name");
  EXPECT_FALSE(RenameEnabled(dialog));
  for (const Case& c : cases) {
    NewName(dialog, UI_CH_RENAME_CHILD_CREATOR, c.name);
    EXPECT_EQ(RenameEnabled(dialog), c.enabled) << Narrow(c.name.c_str());
  }
  // The last case left the name empty, so a valid one is typed again before the click.
  NewName(dialog, UI_CH_RENAME_CHILD_CREATOR, u"New Name");
  Click(dialog, UI_CH_RENAME_CHILD_RENAME);
  EXPECT_EQ(g_chsRequests, (std::vector<std::string>{"rename Old Name New Name"}));
  // While the request runs the dialog is disabled and offers the cancel child; the matching result
  // then notifies the owner and destroys the dialog.
  EXPECT_FALSE(FrameIsEnabled(dialog));
  EXPECT_NE(FrameGetChild(dialog, UI_CH_RENAME_CHILD_NET_CANCEL), 0u);
  Post(37, 0, u"New Name", u"Old Name");
  EXPECT_EQ(s_heard, (std::vector<std::string>{"6 Old Name New Name"}));
  EXPECT_FALSE(FrameIsValid(dialog));
}

// Each row but the first breaks one condition. The first shows that case and extra spaces in the
// typed old name do not matter: "  old   NAME " matches "Old Name".
TEST_F(UiChRenameTest, PaidRenameButtonTable) {
  struct Case {
    std::u16string newName;
    std::u16string typedOld;
    uint32_t left;
    bool enabled;
  } cases[] = {
      {u"New Name", u"  old   NAME ", 1, true},
      {u"Ab", u"Old Name", 1, false},        // not a valid name
      {u"Old Name", u"Old Name", 1, false},  // the same name
      {u"New Name", u"Old Nam", 1, false},   // the old name mistyped
      {u"New Name", u"Old Name", 0, false},  // no rename left
  };
  for (const Case& c : cases) {
    RenamesLeft(c.left);
    const FrameId dialog = Dialog(UiChPaidRenameProc, u"Old Name");
    // Image 1 of the art is the tick and image 3 the cross, chosen by whether a rename is left.
    EXPECT_EQ(CtlImageListGetImageIndex(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_LEFT_IMAGE)),
              c.left ? 1u : 3u);
    TypeInto(FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_OLD_NAME), c.typedOld);
    NewName(dialog, UI_CH_PAID_RENAME_CHILD_CREATOR, c.newName);
    EXPECT_EQ(RenameEnabled(dialog), c.enabled) << Narrow(c.newName.c_str()) << " / "
                                                << Narrow(c.typedOld.c_str()) << " " << c.left;
    // Destroying the owner takes the dialog with it, so the next row starts afresh.
    FrameDestroy(FrameGetParent(dialog));
  }
}

TEST_F(UiChRenameTest, PaidRenameSendsAfterTheConfirmationAndCountsOnce) {
  // Compared as a difference, since the count runs on from earlier tests.
  const uint32_t used = GcApiGetRenameCount();
  const FrameId dialog = SentPaidRename();
  EXPECT_EQ(g_chsRequests, (std::vector<std::string>{"paid rename Old Name New Name"}));
  Post(203, 0, u"New Name", u"Old Name");
  EXPECT_EQ(GcApiGetRenameCount(), used + 1);
  EXPECT_EQ(s_heard, (std::vector<std::string>{"6 Old Name New Name"}));
  EXPECT_FALSE(FrameIsValid(dialog));
  Post(203, 0, u"New Name", u"Old Name");  // once only
  EXPECT_EQ(GcApiGetRenameCount(), used + 1);
}

// Any result but 0 keeps the dialog for another try: the cancel child is gone, the error child is
// there, and the owner hears nothing.
TEST_F(UiChRenameTest, AFailureShowsTheErrorBoxOverAnEnabledDialog) {
  const FrameId dialog = SentPaidRename();
  Post(203, 5, u"New Name", u"Old Name");
  EXPECT_TRUE(FrameIsValid(dialog));
  EXPECT_TRUE(FrameIsEnabled(dialog));
  EXPECT_NE(FrameGetChild(dialog, UI_CH_RENAME_CHILD_ERROR), 0u);
  EXPECT_EQ(FrameGetChild(dialog, UI_CH_RENAME_CHILD_NET_CANCEL), 0u);
  EXPECT_TRUE(s_heard.empty());
}

// Each wrong result has to leave the dialog waiting exactly as before, with the count untouched;
// the matching one at the end shows that it was still listening.
TEST_F(UiChRenameTest, ResultsForOtherNamesOrCutShortAreIgnored) {
  const uint32_t used = GcApiGetRenameCount();
  const FrameId dialog = SentPaidRename();
  Post(203, 0, u"Other Name", u"Old Name");
  Post(203, 0, u"New Name", u"Someone Else");
  // One byte short of the whole record, with the right names: the size alone gets it refused.
  Post(203, 0, u"New Name", u"Old Name", sizeof(GcResultRename) - 1);
  Post(37, 0, u"New Name", u"Old Name");  // the other dialog's result
  // Names filling their fields without a terminator are read within them.
  Post(203, 0, u"NNNNNNNNNNNNNNNNNNNNNNNN", u"OOOOOOOOOOOOOOOOOOOOOOOO");
  EXPECT_TRUE(FrameIsValid(dialog));
  EXPECT_FALSE(FrameIsEnabled(dialog));
  EXPECT_NE(FrameGetChild(dialog, UI_CH_RENAME_CHILD_NET_CANCEL), 0u);
  EXPECT_EQ(GcApiGetRenameCount(), used);
  EXPECT_TRUE(s_heard.empty());
  Post(203, 0, u"New Name", u"Old Name");
  EXPECT_FALSE(FrameIsValid(dialog));
}

TEST_F(UiChRenameTest, CancelNotifiesSevenAndMeasuresAtMost450) {
  RenamesLeft(1);
  FrameId dialog = Dialog(UiChPaidRenameProc, u"Old Name");
  // Measured with unlimited room, so the limit of 450 must come from the dialog itself.
  const Vec2 size = FrameCalcSize(dialog, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  EXPECT_LE(size.x, 450);
  EXPECT_GT(size.y, 0);
  Click(dialog, UI_CH_RENAME_CHILD_CANCEL);
  EXPECT_EQ(s_heard, (std::vector<std::string>{"7"}));
  EXPECT_FALSE(FrameIsValid(dialog));
}

}  // namespace
