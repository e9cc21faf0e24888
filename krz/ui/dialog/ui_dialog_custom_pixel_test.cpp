// The Keys and Customize pages, the developer sound and text-style dialogs
// and a host with two windows under their placement handles, drawn for real
// over the Direct3D 9 back end and compared with their goldens per route, on
// the Options window's test texts and the product controls' patterned test
// art. Each waits, bounded, until every text it shows has arrived.
//
// Each golden holds for its test run alone, as the test runner runs every
// test in a process of its own: drawn after other windows in one process,
// some art lands a pixel off (slider thumbs, the caret, panel edges).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/const/constfmt.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictlplace.h"
#include "krz/ui/dialog/dlgcustomize.h"
#include "krz/ui/dialog/dlgdevsound.h"
#include "krz/ui/dialog/dlgdevtext.h"
#include "krz/ui/dialog/dlgkey.h"
#include "krz/ui/dialog/dlgoptions.h"
#include "krz/ui/dialog/dlgoptions_testutil.h"
#include "krz/ui/uilanguage.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr int32_t kCodes[3] = {30, 31, 32};
constexpr uint8_t kForced[3] = {0, 0, 1};
constexpr uint32_t kPrefs[3] = {12, 13, 14};
const char16_t* const kTitles[3] = {u"Chat", u"Compass", u"Skill bar"};

uintptr_t PlainProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

// The game view's stand-in: it answers the Customize page's query with its
// three windows (the third always visible).
uintptr_t HostProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == DLG_CUSTOMIZE_MSG_QUERY && reply) {
    *static_cast<GmViewCustomizeInfo*>(reply) = {hdr->frameId, 3, kCodes, kForced, kPrefs, 135};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// A window that needs what it is offered, in the plain panel.
uintptr_t WindowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    const auto* msg = static_cast<const FrameMsgMeasure*>(param);
    if (msg->result) *msg->result = {msg->width, msg->height};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

bool TextArrived(FrameId text) {
  if (!text) return false;
  TArray<wchar> decoded;
  CtlTextGetDecodedText(text, &decoded);
  return decoded.Count() > 1;
}

// Whether a button drew its caption (its text layer holds a line).
bool Captioned(FrameId button) {
  if (!button) return false;
  const IFrame* frame = FrameLookup(button);
  return frame->content.layerCount > 6 && frame->content.layers[6].Count() > 0;
}

class UiCustomizePixel : public UiCtlPixelFixture {
 protected:
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    DlgOptTestUseStrings();
    DlgOptTestReset();
    for (const uint32_t pref : kPrefs) PrefResetWindow(pref);
    m_screen = FrameCreate(0, 0, 0, PlainProc, 0, nullptr);
    FrameSetRect(m_screen, {0, 0}, {float(kWidth), float(kHeight)});
  }
  void TearDown() override {
    FrameDestroy(m_screen);
    for (const uint32_t pref : kPrefs) PrefResetWindow(pref);
    UiLanguageResetForTest();
    UiCtlPixelFixture::TearDown();
  }
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    Write(UI_CTL_PANEL_ART_PLAIN, UiPixelFrameArt({32, 32}, 2, 0xFF8088A0u, 0xFF202430u));
    // The Keys page's capture box wears the edit box's background.
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 2, 0xFF606060u, 0xFF101010u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED,
          UiPixelFrameArt({32, 16}, 2, 0xFF9090A0u, 0xFF101018u));
    Write(UI_CTL_EDIT_ART_INDICATOR, UiPixelFrameArt({128, 128}, 2, 0xFFA0A0A0u, 0xFF202020u));
  }
  // The host at (x, y) with its windows (rects relative to the host), their
  // titles arrived.
  FrameId Host(float x, float y, float w, float h, const std::vector<FrameRect>& windows) {
    const FrameId host = FrameCreate(m_screen, 0, 6, HostProc, 0, nullptr);
    FrameSetRect(host, {x, y}, {w, h});
    FrameRegisterMessage(host, DLG_CUSTOMIZE_MSG_QUERY);
    for (size_t i = 0; i < windows.size(); ++i) {
      const FrameRect& r = windows[i];
      const FrameId window = FrameCreate(host, 0, kCodes[i], WindowProc, 0, nullptr);
      FrameAddClass(window, UiCtlPanelProc, 0);
      FrameSetTitle(window, TextEncodeParams(8, TEXT_PARAM_LITERAL_1, kTitles[i], 0));
      FrameSetRect(window, {r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0});
    }
    FrRectLayoutPass();
    EXPECT_TRUE(TextPumpUntil([&] {
      for (size_t i = 0; i < windows.size(); ++i)
        if (!*FrameGetTitle(FrameGetChild(host, kCodes[i]))) return false;
      return true;
    }));
    return host;
  }
  // Draws until every listed text and button caption shows, then a few more
  // frames for the re-layout they ask for; returns the golden's verdict.
  std::string Check(float x, float y, float w, float h, const std::string& name,
                    const std::vector<FrameId>& texts, const std::vector<FrameId>& buttons) {
    std::vector<uint32_t> argb;
    const bool ready = TextPumpUntil([&] {
      FrRectLayoutPass();
      DrawOnce(&argb);
      for (const FrameId t : texts)
        if (!TextArrived(t)) return false;
      for (const FrameId b : buttons)
        if (!Captioned(b)) return false;
      return true;
    });
    if (!ready) return "a text never arrived";
    for (int i = 0; i < 5; ++i) {
      FrTimerAdvance(0.016f);
      FrRectLayoutPass();
    }
    const std::vector<uint8_t> rgba = Draw(x, y, w, h);
    return GoldenCheck(KRZ_UI_DIALOG_GOLDEN_DIR, d3d9::testing::RouteKey(), name, rgba,
                       uint32_t(w), uint32_t(h));
  }
  FrameId m_screen = 0;
};

}  // namespace

TEST_F(UiCustomizePixel, TheCustomizePageWithItsWindowList) {
  constexpr float x = 100, y = 100, w = 520, h = 420;
  const FrameId host = Host(0, 0, 1024, 768, {{700, 600, 900, 700}, {700, 450, 900, 550},
                                              {700, 300, 900, 400}});
  // The windows lie right of the page. The compass was hidden by the player.
  PrefSetWindowVisible(kPrefs[1], false);
  const FrameId page = FrameCreate(m_screen, 0, 1, DlgCustomizeProc, 0, nullptr);
  FrameSetRect(page, {x, y}, {w, h});
  const FrameId list = CtlViewGetPageFrame(FrameGetChild(page, DLG_CUSTOMIZE_WINDOWS));
  std::vector<FrameId> texts;
  for (int32_t code = DLG_CUSTOMIZE_TEXT_1; code <= DLG_CUSTOMIZE_HEADER; ++code)
    texts.push_back(FrameGetChild(page, code));
  const std::vector<FrameId> buttons = {
      FrameGetChild(page, DLG_CUSTOMIZE_RESTORE), FrameGetChild(page, DLG_CUSTOMIZE_UNDO),
      FrameGetChild(list, int32_t(kPrefs[0])), FrameGetChild(list, int32_t(kPrefs[1]))};
  EXPECT_EQ(Check(x, y, w, h, "options_customize", texts, buttons), "");
  FrameDestroy(page);
  FrameDestroy(host);
}

TEST_F(UiCustomizePixel, AHostWithTwoWindowsUnderTheirPlacementHandles) {
  constexpr float x = 200, y = 200, w = 300, h = 200;
  const FrameId host = Host(x, y, w, h, {{20, 110, 140, 180}, {170, 20, 280, 120}});
  std::vector<FrameId> handles;
  for (int i = 0; i < 2; ++i) {
    UiCtlPlaceCreate rec{kCodes[i], kPrefs[i]};
    handles.push_back(FrameCreate(host, 0, 135 + i, UiCtlPlaceProc, uintptr_t(&rec), nullptr));
  }
  // Each lies over its window at once (the windows are laid out).
  FrRectLayoutPass();
  for (int i = 0; i < 2; ++i) {
    Vec2 pos, size, parent;
    FrameGetGeometry(handles[i], &pos, &size, &parent, nullptr);
    ASSERT_GT(size.x, 0) << i;
  }
  // The second one has the focus and shows its grips.
  FrameSetFocus(handles[1]);
  EXPECT_EQ(Check(x, y, w, h, "customize_placement", {}, {}), "");
  FrameDestroy(host);
}

TEST_F(UiCustomizePixel, TheDeveloperSoundDialog) {
  // The form's size (404 x 29 rows of 24) inside the tip frame's insets.
  const FrameId dialog = FrameCreate(m_screen, 0, 16, DlgDevSoundProc, 0, nullptr);
  const FrameMsgInsets in = FrameGetInsets(dialog);
  const float x = 300, y = 30, w = 404 + in.left + in.right, h = 24 * 29 + in.bottom + in.top;
  FrameSetRect(dialog, {x, y}, {w, h});
  std::vector<FrameId> texts;
  for (int32_t code = 0; code < DLG_DEV_SOUND_CATEGORY + 3 * int32_t(DLG_DEV_SOUND_CATEGORIES);
       ++code) {
    const bool slider = code < DLG_DEV_SOUND_DEF_MIN ? code % 3 == 1
                                                    : code > DLG_DEV_SOUND_DEF_MAX &&
                                                          (code - DLG_DEV_SOUND_CATEGORY) % 3 == 1;
    if (!slider) texts.push_back(FrameGetChild(dialog, code));
  }
  EXPECT_EQ(Check(x, y, w, h, "dev_sound", texts, {}), "");
  FrameDestroy(dialog);
}

TEST_F(UiCustomizePixel, TheDeveloperTextStyleDialog) {
  constexpr float x = 232, y = 124, w = 560, h = 520;
  const FrameId dialog = FrameCreate(m_screen, 0, 17, DlgDevTextProc, 0, u"DevText");
  FrameSetRect(dialog, {x, y}, {w, h});
  const FrameId list = CtlViewGetPageFrame(FrameGetChild(dialog, 0));
  std::vector<FrameId> texts;
  for (int32_t code = 0; code < int32_t(2 * DLG_DEV_TEXT_STYLES + DLG_DEV_TEXT_TOKENS); ++code)
    texts.push_back(CtlFrameListGetItemFrameId(list, code));
  ASSERT_TRUE(TextPumpUntil([&] { return *FrameGetTitle(dialog) != 0; }));
  EXPECT_EQ(Check(x - 8, y - 8, w + 16, h + 24, "dev_text", texts, {}), "");
  FrameDestroy(dialog);
}

TEST_F(UiCustomizePixel, TheKeysPageWithACapturedKey) {
  constexpr float x = 100, y = 100, w = 520, h = 560;
  // Keys and commands named by the test texts.
  struct KeyNames {
    KeyNames() { DlgOptTestUseKeyNames(true); }
    ~KeyNames() { DlgOptTestUseKeyNames(false); }
  } names;
  // Command 140 bound to keys 60 and 61 only.
  uint32_t table[DLG_KEY_COUNT];
  std::copy(ConstKeyGetDefaults(), ConstKeyGetDefaults() + DLG_KEY_COUNT, table);
  for (uint32_t key = 0; key < DLG_KEY_COUNT; ++key)
    if (table[key] == 140) table[key] = key;
  table[60] = table[61] = 140;
  PrefSetKeys(DLG_KEY_COUNT, table);
  const FrameId page = FrameCreate(m_screen, 0, 0, DlgKeyProc, 0, nullptr);
  FrameSetRect(page, {x, y}, {w, h});
  CtlFrameListSelectItem(CtlViewGetPageFrame(FrameGetChild(page, DLG_KEY_COMMANDS)), 140);
  // Key 62 pressed in the capture box.
  const FrameId box = FrameGetChild(page, DLG_KEY_CAPTURE);
  FrameSetFocus(box);
  FrameMsgKey key{62, 0, 0};
  FrameLookup(box)->msg.Send(FRAME_MSG_KEY_DOWN, &key, nullptr);
  // Every text shown: the box's key name, the labels, the description, the
  // captured key's text, the bound keys' rows and the commands in view.
  const FrameId commands = CtlViewGetPageFrame(FrameGetChild(page, DLG_KEY_COMMANDS));
  ASSERT_TRUE(TextPumpUntil([&] {
    if (CtlEditGetTextLength(box) == 0) return false;
    for (const int32_t code : {DLG_KEY_HEADER, DLG_KEY_COMMANDS_LABEL, DLG_KEY_DESCRIPTION,
                               DLG_KEY_BOUND_LABEL, DLG_KEY_CAPTURE_LABEL, DLG_KEY_CAPTURE_INFO}) {
      TArray<wchar> text;
      CtlTextGetDecodedText(FrameGetChild(page, code), &text);
      if (text.Count() < 2) return false;
    }
    const FrameId bound = FrameGetChild(page, DLG_KEY_BOUND);
    for (uint32_t row = 0; row < CtlListGetRowCount(bound); ++row) {
      wchar buf[16] = {};
      CtlListItem item{};
      item.fieldMask = CtlListItem::FIELD_TEXT;
      item.index = row;
      item.text = buf;
      item.textCapacity = 16;
      CtlListGetItem(bound, &item);
      if (!buf[0]) return false;
    }
    for (uint32_t command = CONST_KEY_FIRST; command < CONST_KEY_TERM; ++command) {
      TArray<wchar> text;
      CtlTextSelectableGetText(CtlFrameListGetItemFrameId(commands, int32_t(command)), &text);
      if (text.Count() < 2) return false;
    }
    return true;
  }));
  for (int i = 0; i < 20; ++i) {
    TextUpdate(10);
    FrTimerAdvance(0.016f);
    FrRectLayoutPass();
  }
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  FrameDestroy(page);
  EXPECT_EQ(GoldenCheck(KRZ_UI_DIALOG_GOLDEN_DIR, d3d9::testing::RouteKey(), "options_keys", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}
