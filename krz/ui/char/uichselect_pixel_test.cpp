// The character selection screen's first state drawn for real: three
// characters (one PvP) in five slots, the first selected with its information
// pane, the sort chooser, the status list and the slot count, placed by a
// test form. The cards are the selector's plain card art (the screen's models
// have no composite here, so the portraits show nothing in front of it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/model/mdltex.h"
#include "engine/text/text_testutil.h"
#include "krz/char/charcli.h"
#include "krz/const/constdata.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/char/uichinfo.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

uintptr_t PregameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

void AddCharacter(const std::u16string& name, uint32_t pvp, uint32_t level) {
  UiChSummary s;
  s.pvp = pvp;
  s.level = level;
  s.chapter = pvp ? 0 : 2;
  s.appearance = CharCliAppearanceEncodeSlot(3, 2) | CharCliAppearanceEncodeSlot(6, 1);
  TArray<uint8_t> bytes;
  s.Pack(&bytes);
  GcCharacter* c = GcApiEditCharacter(name.c_str());
  c->status = 0;
  c->summaryBytes = bytes.Count();
  memcpy(c->summary, bytes.Data(), bytes.Count());
}

class UiChSelectPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The selector's card and strip picture, border and glow.
    Write(134761, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            return (x / 8 + y / 8) % 2 ? 0xFF405070u : 0xFF506080u;
          }));
    Write(164397, UiPixelDds({64, 16}, [](uint32_t x, uint32_t) {
            return x < 32 ? 0xFFFFD060u : 0xFF806020u;
          }));
    Write(164307, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0xFF60A0FFu; }));
    // The key buttons' art (Play and the no-character Create).
    Write(UI_CTL_ART_BTN_DEFAULT_UP, UiPixelFrameArt({32, 32}, 3, 0xFFE0C070u, 0xFF806030u));
    Write(UI_CTL_ART_BTN_DEFAULT_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFFC0A050u, 0xFF604020u));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    GcApiLogout();
    UiPixelInstallStrings(
        m_dir, {{8, kSlotTag[7]},
                {10, u""},
                {11, u""},
                {447, u"Create"},
                {448, u"Delete"},
                {449, u"Account"},
                {450, u"Log out"},
                {451, u"Play"},
                {456, u"Role-play"},
                {457, u"PvP"},
                {458, u"Level " + kSlotTag[1]},
                {ConstCharGetProfessionNameId(2), u"Ranger"},
                {ConstChapterGetInfoNameId(2), u"Chapter Two"},
                {33901, u"Slot order"},
                {33903, u"Name"},
                {34767, u"Kind"},
                {36213, u"Sort:"},
                {41843, u"Slots: " + kSlotTag[2] + u" of " + kSlotTag[1]},
                {71968, u"Away"},
                {71969, u"Busy"},
                {71970, u"Offline"},
                {71971, u"Online"}});
    TestWriteFile(m_dir + "/select.ini",
                  "[UiCharSelect]\nDefSize = 1024, 768\n"
                  "Selector = 0, 512, 1024, 256, LT\n"
                  "Info = 40, 40, 300, 200, LT\n"
                  "Sort = 660, 40, 324, 32, LT\n"
                  "SlotCount = 660, 80, 324, 24, LT\n"
                  "StatusOverride = 420, 360, 184, 28, LT\n"
                  "Play = 432, 400, 160, 36, LT\n"
                  "CharCreate = 432, 444, 160, 36, LT\n"
                  "CharDelete = 432, 488, 76, 20, LT\n"
                  "CharRename = 516, 488, 76, 20, LT\n"
                  "PlayNoChar = 432, 400, 160, 36, LT\n"
                  "CharCreateNoChar = 432, 444, 160, 36, LT\n"
                  "EditAcct = 844, 400, 140, 36, LT\n"
                  "Logout = 844, 444, 140, 36, LT\n");
    FrameLoadForms(TestWidePath(m_dir + "/select.ini").c_str());
  }
  void TearDown() override {
    GcApiLogout();
    UiCtlPixelFixture::TearDown();
  }
};

TEST_F(UiChSelectPixel, TheFirstStateWithThreeCharactersInFiveSlots) {
  const uint8_t features[4] = {1, 0, 3, 0};
  GcApiSetFeatures(features, 4);
  AddCharacter(u"Anna", 0, 12);
  AddCharacter(u"Bert", 1, 20);
  AddCharacter(u"Cleo", 0, 3);
  GcApiSetCharacterName(u"Anna");
  PrefSetEnum(UI_CH_SELECT_PREF_SORT, 0);
  PrefSetString(UI_CH_SELECT_PREF_SLOT_ORDER, u"");
  const FrameId pregame = FrameCreate(0, 0, 5, PregameProc, 0, nullptr);
  FrameSetRect(pregame, {0, 0}, {float(kWidth), float(kHeight)});
  const FrameId screen = FrameCreate(pregame, FRAME_STYLE_PARENT_CLIENT, 1, UiChSelectFrameProc, 0,
                                     u"UiCharSelect");
  const FrameId info = FrameGetChild(screen, UI_CH_SELECT_CHILD_INFO);
  ASSERT_NE(info, 0u);
  ASSERT_TRUE(TextPumpUntil([&] {
    for (int32_t code : {UI_CH_INFO_CHILD_NAME, UI_CH_INFO_CHILD_PROFESSIONS, UI_CH_INFO_CHILD_KIND,
                         UI_CH_INFO_CHILD_CHAPTER, UI_CH_INFO_CHILD_LEVEL}) {
      TArray<wchar> text;
      CtlTextGetDecodedText(FrameGetChild(info, code), &text);
      if (text.Count() <= 1) return false;
    }
    return true;
  }));
  // The card border's and glow's textures as the carousel's other goldens
  // prepare them (the border of a card not selected is never drawn).
  for (auto [file, flags] : {std::pair{164397u, 32u}, std::pair{164307u, 0u}}) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(file, path);
    HGrTexture texture = GrTextureCreateFromFile(path, flags);
    GrTextureRefPrepare(GrTextureRefFromHandle(texture));
    HandleClose(texture);
  }
  // The fades of the screen and the pane run their 0.25 s.
  for (int f = 0; f < 20; ++f) {
    FrTimerAdvance(0.05f);
    FrContentUpdate(0.05f);
    FrameMsgLayoutDone done{0.05f};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
    // The textures the first frames ask for load before the next frame.
    dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
  }
  FrRectLayoutPass();
  const std::vector<uint8_t> rgba = Draw(0, 0, float(kWidth), float(kHeight));
  EXPECT_EQ(GoldenCheck(KRZ_UI_CHAR_GOLDEN_DIR, d3d9::testing::RouteKey(), "select_first_state",
                        rgba, kWidth, kHeight),
            "");
  FrameDestroy(pregame);
}

}  // namespace
