// The product controls that reach the UI shell drawn for real over the
// Direct3D 9 back end, against their goldens per route: the district chooser
// with its selection dialog, the URL button and the hide-interface button on
// its fading bar, in their first states. The art is the controls fixture's
// patterned test art (the drop lists, the dialog frame and the buttons are
// all these controls load); the texts are a string file of the ids shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/ctldroplist.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/lang/langapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictldistrict.h"
#include "krz/ui/controls/uictlhideui.h"
#include "krz/ui/controls/uictlurl.h"
#include "krz/ui/uidistrict.h"
#include "krz/ui/uigame_testfakes.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

// The mission client's current district number (the district chooser's test
// support sets it the same way).
int32_t g_districtNumber = 0;
int32_t MissionCliGetDistrictNumber() { return g_districtNumber; }

namespace {

constexpr uint32_t kExplorable = 5;

uintptr_t BackgroundProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT) {
    const auto* paint = static_cast<const FrameMsgPaint*>(param);
    if (paint->invalid & 1) CtlAddColorRect(hdr->frameId, paint->frameRect, 0xFF283040u, 0, nullptr);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class UiCtlShellPixel : public UiCtlPixelFixture {
 protected:
  // Besides the fixture's skins: the disabled drop list (the chooser while
  // its dialog is open) and the key button look of the dialog's OK. The OK
  // and Cancel buttons may share a pixel column at their fractional edges,
  // and which of the two is drawn over the other there is the draw cache's
  // choice: the key button's edge is the plain button's colour, so that
  // column is the same either way (the insides differ).
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    Write(UI_CTL_ART_DROPLIST_DISABLED, UiPixelFrameArt({128, 32}, 3, 0xFF707070u, 0xFF383838u));
    Write(UI_CTL_ART_BTN_DEFAULT_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF705818u));
    Write(UI_CTL_ART_BTN_DEFAULT_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF504010u));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    GameFakesReset();
    g_districtNumber = 0;
    UiPixelInstallStrings(TestMakeDir("uictlshell_pixel_strings"),
                          {{24, u"Cancel"},
                           {35, u"OK"},
                           {40153, u"Support"},
                           {50513, u"Hide Interface"},
                           {68155, u"Any District"},
                           {68157, u"District"},
                           {68159, u"District"},
                           {68160, u"America"},
                           {68161, u"America"},
                           {68162, u"Europe"},
                           {68163, u"Asia"},
                           {68164, u"International"},
                           {68165, u"Choose Another"},
                           {LangGetNameId(0), u"English"}});
    // Map 5 an explorable area (location kind 2).
    m_records.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    const uint32_t kind = 2;
    std::memcpy(&m_records[kExplorable * CONST_MISSION_CLIENT_BYTES + 12], &kind, 4);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_records.data());
    DistrictCountsCreate();
  }
  void TearDown() override {
    DistrictCountsDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlPixelFixture::TearDown();
  }
  // Frames drawn until the texts have decoded.
  void Settle() {
    for (int i = 0; i < 60; ++i) {
      TextUpdate(16);
      std::vector<uint32_t> argb;
      DrawOnce(&argb);
    }
  }
  static std::string Golden(const std::string& name, const std::vector<uint8_t>& rgba, float w, float h) {
    return GoldenCheck(KRZ_UI_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), name, rgba, uint32_t(w),
                       uint32_t(h));
  }
  static FrameId Child(FrameId parent, FrameProc proc, uint32_t styles, uintptr_t param, int32_t code, float x,
                       float y, float w, float h) {
    const FrameId id = FrameCreate(parent, styles, code, proc, param, nullptr);
    FrameSetRect(id, {x, y}, {w, h});
    return id;
  }
  std::vector<uint8_t> m_records;
};

}  // namespace

// The district chooser showing the current district (any district of
// America, English), and the selection dialog it opens for another one.
TEST_F(UiCtlShellPixel, TheDistrictChooserAndItsSelectionDialog) {
  constexpr float x = 200, y = 150, w = 560, h = 400;
  const FrameId owner = Child(0, BackgroundProc, 0, 0, 40, x, y, w, h);
  const FrameId chooser = Child(owner, UiCtlDistrictListProc, 0, 0, 3, 16, h - 40, 220, 24);
  const UiDistrictKey current{int32_t(kExplorable), 0, 0, 0};
  FrameSendMessage(chooser, UI_DISTRICT_MSG_SET_CURRENT, const_cast<UiDistrictKey*>(&current), nullptr);
  const FrameId list = FrameGetChild(chooser, UI_DISTRICT_CHILD_LIST);
  ASSERT_TRUE(list);
  ASSERT_TRUE(FrameIsEnabled(list));
  // The player picks "Choose Another": the selection dialog opens. The
  // dialog's widths only grow as its texts decode, so the one drawn is the
  // second, made when every text it shows is known.
  const auto pickOther = [&] {
    int32_t other = -1;
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
      if (CtlDropListGetItemData(list, i) == UI_DISTRICT_VALUE_OTHER) other = int32_t(i);
    ASSERT_GE(other, 0);
    CtlDropListSelect(list, other);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, uintptr_t(other), 0);
  };
  pickOther();
  Settle();
  const FrameId first = FrameGetChild(chooser, UI_DISTRICT_CHILD_SELECTION_DIALOG);
  ASSERT_TRUE(first);
  FrameNotifyParent(FrameGetChild(first, UI_DISTRICT_DLG_CHILD_CANCEL), 6, 0, 0);
  ASSERT_FALSE(FrameGetChild(chooser, UI_DISTRICT_CHILD_SELECTION_DIALOG));
  Settle();
  pickOther();
  const FrameId dialog = FrameGetChild(chooser, UI_DISTRICT_CHILD_SELECTION_DIALOG);
  ASSERT_TRUE(dialog);
  Settle();
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(Golden("district_chooser", rgba, w, h), "");
  FrameDestroy(owner);
}

// The URL button of row 0 and the hide-interface button on its fading bar,
// not checked.
TEST_F(UiCtlShellPixel, TheUrlButtonAndTheHideInterfaceButton) {
  constexpr float x = 300, y = 300, w = 360, h = 120;
  const FrameId owner = Child(0, BackgroundProc, 0, 0, 40, x, y, w, h);
  Child(owner, UiCtlUrlProc, 0, 0, 1, 16, 76, 160, 28);
  const FrameId bar = Child(owner, UiCtlFadeBarProc, 0, 0, 2, 16, 16, 328, 44);
  ASSERT_TRUE(Child(bar, UiCtlHideUiProc, 0, 0, 0, 8, 8, 200, 28));
  Settle();
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(Golden("url_and_hideui", rgba, w, h), "");
  FrameDestroy(owner);
}
