// The name creator and the delete and paid rename dialogs drawn for real:
// the creator in territory 1 (a mode list) with English chosen and a name
// with a digit typed (a rejected character, two failed rules), the delete
// dialog for "John Smith", and the paid rename dialog with one rename left.
#include <gtest/gtest.h>

#include <string>

#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text_testutil.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/char/uichdelete.h"
#include "krz/ui/char/uichrename.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uinamecreator.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

// Compares three real dialogs with stored golden images. SetUp installs the strings, the art and
// the account state the dialogs read, then makes a full-size owner frame, and each test creates
// its dialog under that owner and brings it to the wanted state. Check then places the dialog,
// waits until its text has been decoded, lays it out, draws it and compares the pixels. The
// account state must be in place before a dialog is created, and TearDown puts it back because it
// lives outside the fixture.
uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class UiChDialogsPixel : public UiCtlPixelFixture {
 protected:
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    UiPixelInstallStrings(
        m_dir, {{1165, u"Name mode"}, {1168, u"English"}, {1170, u"Korean"},
                {1171, u"Letters left"}, {1172, u"Name is fine"}, {1173, u"Too long"},
                {1176, u"Two words, English letters"}, {1179, u"Not too long"},
                {1180, u"Not too long"}, {1181, u"Not too short"},
                {1182, u"Not too short"}, {1191, u"Two words"}, {1192, u"Two words"},
                {1197, u"Letters only"}, {1198, u"Letters only"}, {469, u"Type the name to delete"},
                {448, u"Delete"}, {24, u"Cancel"}, {444, u"Cancel"}, {445, u"Rename"},
                {87530, u"Rename your character"}, {87531, u"Type the old name"},
                {87532, u"Choose a new name"}, {87734, u"A rename is left"},
                {87735, u"Not the old name"}, {1, u""}});
    // The rule images: passed green, failed red.
    Write(UI_NAME_RULE_ART,
          UiCtlPixelStripArt({64, 64}, 32, {0xff303030, 0xff20c040, 0xff303030, 0xffd02020}));
    // The edit box and drop list art.
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 3, 0xFF607080u, 0xFF202830u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED, UiPixelFrameArt({32, 16}, 3, 0xFF80A0C0u, 0xFF283040u));
    Write(UI_CTL_EDIT_ART_INDICATOR, UiCtlPixelStripArt({128, 128}, 17, {0xFF808080u}));
    Write(UI_CTL_ART_DROPLIST, UiPixelFrameArt({128, 32}, 3, 0xFF8090A0u, 0xFF303840u));
    Write(UI_CTL_ART_DROPLIST_OPEN, UiPixelFrameArt({128, 32}, 3, 0xFF8090A0u, 0xFF303840u));
    Write(UI_CTL_ART_DROPLIST_DISABLED, UiPixelFrameArt({128, 32}, 3, 0xFF707070u, 0xFF404040u));
    Write(UI_CTL_ART_DROP_POPUP, UiPixelFrameArt({32, 32}, 3, 0xFF8090A0u, 0xFF303840u));
    GcApiSetAccountTerritory(1);
    // A pair of 16-bit values, the feature and its amount. The amount is one more than the current
    // rename count, so one rename is left whatever that count is: a count of 2 gives 3.
    const uint16_t features[2] = {UI_CH_RENAME_FEATURE, uint16_t(GcApiGetRenameCount() + 1)};
    GcApiSetFeatures(reinterpret_cast<const uint8_t*>(features), sizeof(features));
    m_owner = FrameCreate(0, 0, 0, OwnerProc, 0, nullptr);
    FrameSetRect(m_owner, {0, 0}, {float(kWidth), float(kHeight)});
  }
  // The owner goes before the base fixture is torn down. Features and territory are global to the
  // client API, so leaving them set would change what later tests see.
  void TearDown() override {
    FrameDestroy(m_owner);
    GcApiSetFeatures(nullptr, 0);
    GcApiSetAccountTerritory(0);
    UiCtlPixelFixture::TearDown();
  }
  static void Type(FrameId edit, const wchar* text) {
    CtlEditSetText(edit, text);
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
  }
  // Draws the frame once the text child has its decoded text.
  void Check(FrameId frame, FrameId text, const char* golden, int w, int h) {
    FrameSetRect(frame, {20, 20}, {float(w), float(h)});
    // A decoded text of one element or none does not count as arrived, so a lone terminator keeps
    // the pump going. If the wait fails, the assertion leaves Check before anything is drawn.
    ASSERT_TRUE(TextPumpUntil([&] {
      TArray<wchar> decoded;
      CtlTextGetDecodedText(text, &decoded);
      return decoded.Count() > 1;
    }));
    // Runs after the wait because the decoded text can change what the children measure; a layout
    // made earlier could place them for empty text.
    FrRectLayoutPass();
    const std::vector<uint8_t> rgba = Draw(20, 20, w, h);
    // GoldenCheck returns an empty string on a match, so a failure prints what it returned.
    EXPECT_EQ(GoldenCheck(KRZ_UI_CHAR_GOLDEN_DIR, d3d9::testing::RouteKey(), golden, rgba, w, h),
              "");
  }
  FrameId m_owner = 0;
};

TEST_F(UiChDialogsPixel, TheNameCreatorWithARejectedCharacter) {
  const FrameId creator =
      FrameCreate(m_owner, 0, 4, UiNameCreatorProc, UI_NAME_CREATOR_CHARACTER, nullptr);
  const FrameId list = FrameGetChild(creator, UI_NAME_CREATOR_CHILD_MODES);
  CtlDropListSelect(list, 1);  // English
  // The creator is told of the selection explicitly, as Type does for the edit box. The mode comes
  // first so that the name arrives with English already selected.
  FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, 1, 0);
  Type(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_EDIT), u"Jo1n");
  Check(creator, FrameGetChild(creator, UI_NAME_CREATOR_CHILD_LABEL), "name_creator", 320, 330);
}

TEST_F(UiChDialogsPixel, TheDeleteDialog) {
  const FrameId dialog =
      FrameCreate(m_owner, 0, 15, UiChDeleteProc, uintptr_t(u"John Smith"), nullptr);
  // Nothing has been typed, so the golden shows the delete button in its disabled state.
  Check(dialog, FrameGetChild(dialog, UI_CH_DELETE_CHILD_TEXT), "delete_dialog", 320, 128);
}

TEST_F(UiChDialogsPixel, ThePaidRenameDialogWithOneRenameLeft) {
  // Replaces the territory 1 that SetUp chose for the name creator, before this dialog is created.
  GcApiSetAccountTerritory(0);
  const FrameId dialog =
      FrameCreate(m_owner, 0, 19, UiChPaidRenameProc, uintptr_t(u"John Smith"), nullptr);
  Check(dialog, FrameGetChild(dialog, UI_CH_PAID_RENAME_CHILD_TEXT_7), "paid_rename_dialog", 450, 512);
}

}  // namespace
