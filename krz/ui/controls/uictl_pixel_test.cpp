// The product controls drawn for real over the Direct3D 9 back end (the
// stand-in behind an offscreen SDL window), read back and compared with their
// golden per route. The art is patterned test art of the real art sizes,
// written by the test into the default archive under the art's content file
// ids: nine-slice frames with a light edge a few texels wide round a darker
// inside, image strips whose images differ, stretched art with a band. At
// 1024 x 768 one UI unit is one pixel.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctledit.h"
#include "engine/event/event.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frkey.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlshared.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frpixel_testutil.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frcontent.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictlanimselection.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictldropmenu.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlimecand.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictltip.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctlprogress.h"
#include "engine/controls/ctltextbtn.h"
#include "krz/ui/controls/uictlbtnexpand.h"
#include "krz/ui/controls/uictlbullet.h"
#include "krz/ui/controls/uictlgroupheader.h"
#include "krz/ui/controls/uictlhint.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/controls/uictlstat.h"
#include "krz/ui/controls/uictltabs.h"
#include "krz/ui/uiart.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

// The texts of the tests, string ids 0 up, in one string file of language 0,
// registered in each test's own interactive context (the text service's files
// belong to the context).
const std::vector<std::u16string> kStrings = {
    u"Options",  // 0: the dialog's title
    u"O",        // 1: its hot key
    u"Low",      // 2..4: the drop list's items
    u"Medium",
    u"High",
    u"Alpha",    // 5..9: the list's rows
    u"Bravo",
    u"Charlie",
    u"Delta",
    u"Echo",
    u"Attack",   // 10..12: the drop menu's entries
    u"Follow",
    u"Trade",
};
enum : uint32_t { STR_OPTIONS = 0, STR_OPTIONS_KEY = 1 };
enum : uint32_t { STR_LOW = 2, STR_ALPHA = 5 };

// The coded string of a string id.
std::u16string Id(uint32_t id) {
  Words words = ValueWords(id, false);
  words.push_back(0);
  return Coded(words);
}

class UiCtlPixel : public UiCtlPixelFixture {
 protected:
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    UiCtlPixelUseStrings("uictl_pixel_strings", kStrings);
  }
  // Steps the text service until the frame's title and hot key are decoded.
  static bool DecodeTitle(FrameId id) {
    return TextPumpUntil([id] { return *FrameGetTitle(id) && *FrameGetHotkeyText(id); });
  }
  static std::string Golden(const std::string& name, const std::vector<uint8_t>& rgba, float w,
                            float h) {
    return GoldenCheck(KRZ_UI_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), name, rgba,
                       uint32_t(w), uint32_t(h));
  }
};

uintptr_t PlainProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

// A 320 x 200 resizable, closable dialog with a title bar, its title with a
// hot key, and a tint; the area taken includes the decoration round it.
TEST_F(UiCtlPixel, ATintedDialogWithTitleAndHotKey) {
  constexpr float x = 200, y = 200, w = 320, h = 200;
  FrameId dlg = FrameCreate(0, 0, 0, PlainProc, 0, nullptr);
  FrameSetRect(dlg, {x, y}, {w, h});
  FrameAddClass(dlg, UiCtlDlgProc, 0x59);
  FrameSetTitle(dlg, Id(STR_OPTIONS).c_str());
  FrameSetHotkeyText(dlg, Id(STR_OPTIONS_KEY).c_str());
  ASSERT_TRUE(DecodeTitle(dlg));
  UiCtlSetTint(dlg, 0x80305070u);
  const std::vector<uint8_t> rgba = Draw(x - 8, y - 8, w + 16, h + 24);
  EXPECT_EQ(Golden("dialog_tinted", rgba, w + 16, h + 24), "");
  FrameDestroy(dlg);
}

// The scroll view's page: taller than the view, in bands of two colours.
uintptr_t BandedPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_MEASURE: {
      auto* m = static_cast<FrameMsgMeasure*>(param);
      if (m->result) *m->result = {100, 240};
      return 0;
    }
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (!(paint->invalid & 1)) break;
      for (int band = 0; band * 20 < paint->clientHeight; ++band)
        CtlAddColorRect(hdr->frameId, {0, band * 20.0f, paint->clientWidth, band * 20.0f + 20},
                        band & 1 ? 0xFF304858u : 0xFF584830u, 0);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

FrameId Child(FrameId parent, FrameProc proc, uint32_t styles, uintptr_t param, int32_t code,
              float x, float y, float w, float h) {
  FrameId id = FrameCreate(parent, styles, code, proc, param, nullptr);
  FrameSetRect(id, {x, y}, {w, h});
  return id;
}

FrameId Button(FrameId parent, uint32_t styles, const wchar* caption, int32_t code, float x,
               float y, float w, float h) {
  FrameId id = Child(parent, UiCtlBtnProc, styles, 0, code, x, y, w, h);
  CtlBtnSetLiteralText(id, caption);
  return id;
}

// Whether the first count rows of a list have their texts.
bool RowsDecoded(FrameId list, uint32_t count) {
  for (uint32_t row = 0; row < count; ++row) {
    wchar buf[16] = {};
    CtlListItem r{};
    r.fieldMask = CtlListItem::FIELD_TEXT;
    r.index = row;
    r.text = buf;
    r.textCapacity = 16;
    CtlListGetItem(list, &r);
    if (!buf[0]) return false;
  }
  return true;
}

// The dialog of the first screens: a 320 x 200 closable, resizable dialog
// with a title bar (class flags 0x59), its title and hot key and a tint,
// holding a plain, a pushed and a disabled push button, a checked and a
// disabled check box, a slider and a scroll view with its bar.
TEST_F(UiCtlPixel, ADialogOfButtonsCheckBoxesASliderAndAScrollView) {
  constexpr float x = 100, y = 300, w = 320, h = 200;
  FrameId dlg = Child(0, PlainProc, 0, 0, 0, x, y, w, h);
  FrameAddClass(dlg, UiCtlDlgProc, 0x59);
  FrameSetTitle(dlg, Id(STR_OPTIONS).c_str());
  FrameSetHotkeyText(dlg, Id(STR_OPTIONS_KEY).c_str());
  ASSERT_TRUE(DecodeTitle(dlg));
  UiCtlSetTint(dlg, 0x80305070u);
  FrRectLayoutPass();
  // The children in the client area, from its lower left.
  Button(dlg, CTL_BTN_STYLE_PUSHLIKE, u"Plain", 1, 8, 110, 88, 28);
  // Pushed: a pushlike check box, checked.
  FrameId pushed =
      Button(dlg, CTL_BTN_STYLE_PUSHLIKE | CTL_BTN_STYLE_CHECK, u"Pushed", 2, 104, 110, 88, 28);
  CtlBtnSetChecked(pushed, true);
  FrameId off = Button(dlg, CTL_BTN_STYLE_PUSHLIKE, u"Off", 3, 200, 110, 88, 28);
  FrameEnable(off, 0);
  FrameId checked = Button(dlg, CTL_BTN_STYLE_CHECK, u"Checked", 4, 8, 78, 110, 24);
  CtlBtnSetChecked(checked, true);
  FrameId unusable = Button(dlg, CTL_BTN_STYLE_CHECK, u"Disabled", 5, 8, 50, 110, 24);
  FrameEnable(unusable, 0);
  const CtlSliderRange range{0, 10};
  FrameId slider =
      Child(dlg, UiCtlSliderProc, 0, reinterpret_cast<uintptr_t>(&range), 6, 8, 8, 140, 36);
  CtlSliderSetValue(slider, 4);
  const CtlViewFrameParams page{0, BandedPageProc, 0};
  FrameId view = Child(dlg, UiCtlViewProc, CTL_VIEW_STYLE_SCROLL_ON_RIGHT,
                       reinterpret_cast<uintptr_t>(&page), 7, 168, 8, 120, 92);
  FrRectLayoutPass();
  ASSERT_EQ(FrameGetPixelSize(), 1.0f);  // one UI unit is one pixel
  ASSERT_TRUE(FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL));
  // The decoration reaches 3 left, 5 below, 3 right and 12 above the frame.
  const std::vector<uint8_t> rgba = Draw(x - 3, y - 5, w + 6, h + 17);
  EXPECT_EQ(Golden("dialog_controls", rgba, w + 6, h + 17), "");
  FrameDestroy(dlg);
}

// A 200 x 160 closable tip frame holding an open drop list over a list with a
// selected row (below the open list).
TEST_F(UiCtlPixel, ATipFrameWithAnOpenDropListOverAListWithASelectedRow) {
  constexpr float x = 500, y = 300, w = 200, h = 160;
  FrameId tip = Child(0, PlainProc, 0, 0, 0, x, y, w, h);
  FrameAddClass(tip, UiCtlTipProc, UI_CTL_TIP_CLOSABLE);
  FrRectLayoutPass();
  FrameId list = Child(tip, UiCtlListProc, 0, 0, 1, 4, 4, 178, 84);
  std::u16string rows[5];
  for (uint32_t i = 0; i < 5; ++i) {
    rows[i] = Id(STR_ALPHA + i);
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_TEXT;
    item.index = CTL_LIST_INDEX_NULL;
    item.text = const_cast<wchar*>(rows[i].c_str());
    CtlListInsertRow(list, &item);
  }
  CtlListSelect(list, 3);
  std::u16string items;
  for (uint32_t i = 0; i < 3; ++i) items += Id(STR_LOW + i).c_str() + std::u16string(1, u'\0');
  items += u'\0';
  FrameId drop = Child(tip, UiCtlDropListProc, 0, reinterpret_cast<uintptr_t>(items.c_str()), 2,
                       4, 96, 150, 32);
  FrRectLayoutPass();
  CtlDropListOpen(drop);
  FrRectLayoutPass();
  const FrameId popup = FrameGetChild(drop, CTL_LIST);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(TextPumpUntil([&] { return RowsDecoded(list, 5) && RowsDecoded(popup, 3); }));
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  ASSERT_TRUE(CtlDropListIsOpen(drop));
  EXPECT_EQ(Golden("tip_droplist", rgba, w, h), "");
  FrameDestroy(tip);
}

// The edit box and input-method windows: the edit's two backgrounds, the
// indicator's 49 images, the panel look of the candidate window, the page
// buttons' art.
class UiCtlPixelEdit : public UiCtlPixel {
 protected:
  void WriteArt() override {
    UiCtlPixel::WriteArt();
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 2, 0xFF707880u, 0xFF202428u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED,
          UiPixelFrameArt({32, 16}, 2, 0xFFC0C8D0u, 0xFF283038u));
    std::vector<uint32_t> images;
    for (uint32_t i = 0; i < UI_CTL_EDIT_INDICATOR_IMAGES; ++i)
      images.push_back(0xFF000000u | (0x30 + i * 4) << 16 | (0x80 + i) << 8 | (0xE0 - i * 3));
    Write(UI_CTL_EDIT_ART_INDICATOR, UiCtlPixelStripArt({128, 128}, 17, images));
    Write(UI_CTL_PANEL_ART_4, UiPixelFrameArt({32, 32}, 3, 0xFF90A0B0u, 0xE0181C20u));
    Write(UI_CTL_IME_ART_PAGE_HOVER, UiPixelFrameArt({32, 32}, 3, 0xFFB0B0C0u, 0xFF303038u));
    Write(UI_CTL_IME_ART_PAGE_PUSHED, UiPixelFrameArt({32, 32}, 3, 0xFF8080A0u, 0xFF202028u));
  }
  void TearDown() override {
    EventSetImeMode(0, 0);
    UiCtlPixel::TearDown();
  }
};

// A focused edit box with text, the caret after it, a composition run and
// the indicator of a traditional Chinese input method in mode 3 (image 7),
// beside a labelled edit, with the candidate window the edit opened below it.
TEST_F(UiCtlPixelEdit, AFocusedEditWithCompositionIndicatorAndCandidates) {
  constexpr float x = 100, y = 300, w = 360, h = 200;
  FrameId panel = Child(0, PlainProc, 0, 0, 0, x, y, w, h);
  const std::u16string label = Id(STR_OPTIONS);
  UiCtlLabeledEditCreate create{0, label.c_str()};
  FrameId labeled = Child(panel, UiCtlLabeledEditProc, 0, reinterpret_cast<uintptr_t>(&create), 1,
                          10, 160, 300, 26);
  CtlEditSetText(labeled, u"Labelled");
  FrameId edit = Child(panel, UiCtlEditProc, CTL_EDIT_STYLE_ENABLE_IME, 0, 2, 10, 120, 200, 26);
  FrRectLayoutPass();
  CtlEditSetText(edit, u"Hello");
  FrameSetFocus(edit);
  IFrame* frame = FrameLookup(edit);
  EventSetImeMode(0x30001, 2);
  FrameMsgImeMode mode{0x30001, 2};
  frame->msg.Send(FRAME_MSG_IME_MODE, &mode, nullptr);
  // The input method's text store: "Hello " and the run "ni" being composed
  // as the target clause, the caret at its end.
  const wchar text[] = u"Hello ni";
  const uint32_t clause[3] = {6, 8, 1};
  FrameMsgImeComposition comp{{8, 8, 0, 1, 0}, text, 9, clause, 1};
  frame->msg.Send(FRAME_MSG_IME_COMPOSITION, &comp, nullptr);
  const wchar strings[] = u"you\0mud\0nun";
  FrameMsgImeCandidates cand{{0, 3, 1, 0, 0, 3, 3, sizeof(strings)}, strings};
  frame->msg.Send(FRAME_MSG_IME_CANDIDATES_OPENED, &cand, nullptr);
  FrRectLayoutPass();
  ASSERT_TRUE(FrameGetChild(edit, CTL_EDIT_CHILD_IME_CAND));
  ASSERT_TRUE(TextPumpUntil([&] { return FrameCalcSize(FrameGetChild(labeled, 1), {0, 0}).x > 0; }));
  FrameUpdateLayout(labeled);
  FrRectLayoutPass();
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(Golden("edit_ime", rgba, w, h), "");
  FrameSetFocus(0);
  FrameDestroy(panel);
}

// The small controls and the bars with their own art.
class UiCtlSmallPixel : public UiCtlPixel {
 protected:
  void WriteArt() override {
    UiCtlPixel::WriteArt();
    // Expand button: closed, closed hovered, open, open hovered.
    Write(UI_CTL_ART_BTN_EXPAND,
          UiCtlPixelStripArt({32, 32}, 16, {0xFF607080u, 0xFF8090A0u, 0xFFC0A040u, 0xFFE0C060u}));
    Write(UI_CTL_ART_BULLET, UiCtlPixelStripArt({32, 16}, 13, {0xFF40C040u, 0xFF505050u}));
    Write(UI_CTL_ART_TAB_PAGE, UiPixelFrameArt({32, 32}, 3, 0xFFA09070u, 0xFF302820u));
    Write(UI_CTL_ART_TAB_BTN_CHECKED, UiPixelFrameArt({32, 32}, 3, 0xFFC0B080u, 0xFF403828u));
    Write(UI_CTL_ART_TAB_BTN_UNCHECKED, UiPixelFrameArt({32, 32}, 3, 0xFF707070u, 0xFF282828u));
    Write(UI_CTL_ART_HINT_WARNING, UiPixelFrameArt({32, 32}, 3, 0xFFE0A040u, 0xE0302010u));
    Write(UI_CTL_ART_HINT_CLOSE_WARNING, UiCtlPixelStripArt({32, 16}, 16, {0xFFC06020u, 0xFFE08040u}));
    Write(UI_CTL_ART_HINT_CLOSE, UiCtlPixelStripArt({32, 16}, 16, {0xFF808080u, 0xFFA0A0A0u}));
    Write(UI_CTL_ART_HINT, UiPixelFrameArt({32, 32}, 3, 0xFFA0A0A0u, 0xE0202020u));
    Write(UI_CTL_ART_HINT_ALT, UiPixelFrameArt({32, 32}, 3, 0xFF80A0C0u, 0xE0202830u));
    // Stat fill sources: filled left, empty right, an edge between.
    for (uint32_t i = 0; i < 10; ++i) {
      const uint32_t fill = 0xFF000000u | ((40 + 20 * i) << 16) | ((200 - 15 * i) << 8) | 60u;
      Write(UI_CTL_PROGRESS_ART_STAT[i], UiPixelDds({16, 16}, [=](uint32_t x, uint32_t) {
              return x < 5 ? fill : x < 9 ? 0xFFF0F0F0u : 0xFF202020u;
            }));
    }
    // The team health image: a red fill, a white tip, a dark rest.
    Write(UI_CTL_PROGRESS_ART_TEAM, UiPixelDds({16, 16}, [](uint32_t x, uint32_t) {
            return x < 5 ? 0xFFD03030u : x < 9 ? 0xFFF0F0F0u : 0xFF202020u;
          }));
    // The marker source: a see-through strip with a bright tip.
    Write(UI_CTL_PROGRESS_ART_STAT[7], UiPixelDds({16, 16}, [](uint32_t x, uint32_t) {
            return x >= 5 && x < 9 ? 0xFFFFE040u : 0u;
          }));
    Write(UI_CTL_PROGRESS_ART_STAT_BORDER, UiPixelFrameArt({16, 16}, 2, 0xFFB0B0B0u, 0));
    // The titled panel's strip, the value box's plain panel, the small button.
    Write(UI_CTL_TITLED_PANEL_ART_TITLE, UiPixelFrameArt({128, 32}, 3, 0xFFB09060u, 0xFF403020u));
    Write(UI_CTL_PANEL_ART_PLAIN, UiPixelFrameArt({32, 32}, 3, 0xFF8090A0u, 0xE0181C20u));
    Write(UI_CTL_ART_BTN_SMALL_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF604830u));
    Write(UI_CTL_PROGRESS_ART_STATE_A, UiPixelFrameArt({16, 16}, 2, 0xFF4080FFu, 0x204080FFu));
    // Two 10 x 16 arrows side by side, each with a bright left column.
    Write(UI_CTL_PROGRESS_ART_RATE_ARROWS, UiPixelDds({32, 16}, [](uint32_t x, uint32_t) {
            if (x % 10 < 2) return 0xFFF0F0F0u;
            return x < 10 ? 0xFFD04040u : x < 20 ? 0xFF40D040u : 0u;
          }));
  }
};

// Two group headers (closed and open), two bullets (on and off), tabs with
// three pages and a closable warning hint.
TEST_F(UiCtlSmallPixel, GroupHeadersBulletsTabsAndAWarningHint) {
  constexpr float x = 100, y = 200, w = 420, h = 220;
  FrameId back = Child(0, PlainProc, 0, 0, 0, x, y, w, h);
  const std::u16string name = Id(STR_OPTIONS);
  FrameId closed = Child(back, UiCtlGroupHeaderProc, 0, reinterpret_cast<uintptr_t>(name.c_str()),
                         1, 10, 180, 180, 20);
  FrameId open = Child(back, UiCtlGroupHeaderProc, 0, reinterpret_cast<uintptr_t>(name.c_str()),
                       2, 10, 150, 180, 20);
  UiCtlGroupHeaderSetOpen(open, true);
  FrameId on = Child(back, UiCtlBulletProc, 0, 0, 3, 14, 120, 12, 10);
  FrameId off = Child(back, UiCtlBulletProc, 0, 0, 4, 34, 120, 12, 10);
  UiCtlBulletSetOn(off, false);
  FrameId tabs = Child(back, UiCtlTabsProc, 0, 0, 5, 10, 10, 190, 100);
  const wchar* captions[] = {u"One", u"Two", u"Three"};
  for (int32_t code = 0; code < 3; ++code) {
    CtlPageAddRecord rec{};
    rec.pageCode = code;
    rec.pageProc = PlainProc;
    FrameSendMessage(tabs, CTL_PAGE_MSG_ADD_PAGE, &rec, nullptr);
    CtlBtnSetLiteralText(FrameGetChild(tabs, ~code), captions[code]);
  }
  FrameId hint = Child(back, PlainProc, 0, 0, 6, 220, 60, 180, 120);
  FrameAddClass(hint, UiCtlHintProc, UI_CTL_HINT_WARNING | UI_CTL_HINT_CLOSABLE);
  FrRectLayoutPass();
  ASSERT_TRUE(TextPumpUntil([&] {
    return CtlTextBtnGetTextLength(FrameGetChild(closed, UI_CTL_GROUPHEADER_CHILD_NAME)) &&
           CtlTextBtnGetTextLength(FrameGetChild(open, UI_CTL_GROUPHEADER_CHILD_NAME));
  }));
  (void)on;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(Golden("small_controls", rgba, w, h), "");
  FrameDestroy(back);
}

// A stat bar at 60 % with a marker at 80 %, rate arrows, its caption and the
// state overlay; a second stat bar of skin 3; a thin bar at 40 %.
TEST_F(UiCtlSmallPixel, StatBarsAndAThinBar) {
  constexpr float x = 100, y = 200, w = 300, h = 100;
  FrameId back = Child(0, PlainProc, 0, 0, 0, x, y, w, h);
  auto send = [](FrameId f, uint32_t msg, uintptr_t value) {
    FrameSendMessage(f, msg, reinterpret_cast<void*>(value), nullptr);
  };
  FrameId stat = Child(back, UiCtlProgressStatProc, CTL_PROGRESS_STYLE_FRACTION, 0, 1, 10, 60,
                       280, 22);
  CtlProgressSetMax(stat, 100);
  CtlProgressSetPos(stat, 60);
  send(stat, UI_CTL_PROGRESS_STAT_MSG_SKIN, 0);
  send(stat, UI_CTL_PROGRESS_STAT_MSG_MARKER, 80);
  send(stat, UI_CTL_PROGRESS_STAT_MSG_ARROWS, 3);
  send(stat, UI_CTL_PROGRESS_STAT_MSG_STATE_A, 1);
  FrameId second = Child(back, UiCtlProgressStatProc, 0, 0, 2, 10, 30, 280, 16);
  CtlProgressSetMax(second, 10);
  CtlProgressSetPos(second, 3);
  send(second, UI_CTL_PROGRESS_STAT_MSG_SKIN, 3);
  FrameId thin = Child(back, UiCtlProgressThinProc, 0, 0, 3, 10, 10, 280, 3);
  CtlProgressSetMax(thin, 10);
  CtlProgressSetPos(thin, 4);
  send(thin, UI_CTL_PROGRESS_THIN_MSG_COLOR, 0xFF20C0F0u);
  FrRectLayoutPass();
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(Golden("stat_bars", rgba, w, h), "");
  FrameDestroy(back);
}

// A titled panel holding a stat line (name and value box) and a plus button.
TEST_F(UiCtlSmallPixel, ATitledPanelWithAStatLineAndAPlusButton) {
  constexpr float x = 100, y = 200, w = 280, h = 130;
  FrameId back = Child(0, PlainProc, 0, 0, 0, x, y, w, h);
  FrameId panel = Child(back, UiCtlTitledPanelProc, 0, 0, 1, 10, 10, 260, 90);
  const std::u16string title = Id(STR_OPTIONS);
  FrameSetTitle(panel, title.c_str());
  FrameId stat = Child(panel, UiCtlStatProc, 0, 0, 1, 10, 40, 200, 24);
  const std::u16string name = Id(STR_ALPHA), value = Id(STR_LOW);
  FrameSendMessage(stat, UI_CTL_STAT_MSG_SET_NAME, const_cast<wchar*>(name.c_str()), nullptr);
  FrameSendMessage(stat, UI_CTL_STAT_MSG_SET_TEXT, const_cast<wchar*>(value.c_str()), nullptr);
  FrameId plus = Child(panel, UiCtlPlusBtnProc, 0, 0, 2, 216, 42, 20, 20);
  FrRectLayoutPass();
  ASSERT_TRUE(TextPumpUntil([&] { return *FrameGetTitle(panel) != 0; }));
  // The stat line's name and value too, before it is laid out again.
  ASSERT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
  FrameInvalidate(stat);
  FrameUpdateLayout(stat);
  FrRectLayoutPass();
  (void)plus;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(Golden("titled_panel_stat", rgba, w, h), "");
  FrameDestroy(back);
}

// The action, team-coloured stat and colour bars with their own art.
class UiCtlBarPixel : public UiCtlSmallPixel {
 protected:
  void WriteArt() override {
    UiCtlSmallPixel::WriteArt();
    // Action sources: the filled look to column 180, a bright tip to 186,
    // then the empty look; a fill colour per skin.
    const uint32_t actionFills[4] = {0xFFE0A020u, 0xFF30A0E0u, 0xFF60C040u, 0xFFC04080u};
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t fill = actionFills[i];
      Write(UI_CTL_PROGRESS_ART_ACTION[i], UiPixelDds({256, 16}, [=](uint32_t x, uint32_t y) {
              if (x < 180) return y < 3 ? 0xFFF0F0F0u : fill;
              return x < 186 ? 0xFFFFFFFFu : 0xFF181818u;
            }));
    }
    Write(UI_CTL_PROGRESS_ART_ACTION_FRAME, UiPixelFrameArt({32, 32}, 3, 0xFFC0A060u, 0));
    // The colour bar's base in greys (the tint colours it), its marker a
    // bright tip alone, its border a white edge.
    Write(UI_CTL_PROGRESS_ART_COLOR_BASE, UiPixelDds({16, 16}, [](uint32_t x, uint32_t) {
            return x < 6 ? 0xFFFFFFFFu : x < 11 ? 0xFFC0C0C0u : 0xFF303030u;
          }));
    Write(UI_CTL_PROGRESS_ART_COLOR_MARKER, UiPixelDds({16, 16}, [](uint32_t x, uint32_t) {
            return x >= 6 && x < 11 ? 0xFFFFF080u : 0u;
          }));
    Write(UI_CTL_PROGRESS_ART_COLOR_BORDER, UiPixelFrameArt({16, 16}, 2, 0xFFFFFFFFu, 0));
    // The selection band's texture: its upper half (the scrolling one) a
    // see-through band with bright dashes, its lower half a steady blue
    // gradient from the outer edge (v 0.5) to the inner one.
    Write(UI_CTL_ANIM_SELECTION_ART, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            if (y < 32) return (x / 8) % 2 ? 0xFFFFF0A0u : 0u;
            const uint32_t b = 255 - (y - 32) * 4;
            return 0xFF000000u | (b / 4) << 16 | (b / 2) << 8 | b;
          }));
  }
  // Frame time for the bars' fades: ticks of a quarter second or more pass
  // unsmoothed.
  static void Tick(float seconds) {
    const uint32_t ms = uint32_t(seconds * 1000);
    EventInfo info{};
    info.bytes = sizeof(ms);
    FrameOnTick(&info, &ms);
  }
};

// An action bar of skin 1 at 60 % with its caption, a stat bar of the team
// health skin in team colour 2, and a colour bar whose fill and border faded
// to their colours, with two rate arrows.
TEST_F(UiCtlBarPixel, AnActionBarATeamColouredStatBarAndAColourBar) {
  constexpr float x = 100, y = 200, w = 300, h = 130;
  FrameId back = Child(0, PlainProc, 0, 0, 0, x, y, w, h);
  auto send = [](FrameId f, uint32_t msg, uintptr_t value) {
    FrameSendMessage(f, msg, reinterpret_cast<void*>(value), nullptr);
  };
  FrameId action = Child(back, UiCtlProgressActionProc, CTL_PROGRESS_STYLE_PERCENT, 0, 1, 10, 90,
                         280, 28);
  CtlProgressSetMax(action, 100);
  CtlProgressSetPos(action, 60);
  send(action, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 1);
  FrameId team = Child(back, UiCtlProgressStatProc, 0, 0, 2, 10, 55, 280, 20);
  CtlProgressSetMax(team, 100);
  CtlProgressSetPos(team, 45);
  send(team, UI_CTL_PROGRESS_STAT_MSG_SKIN, 5);
  send(team, UI_CTL_PROGRESS_STAT_MSG_COLOR_ID, 2);
  FrameId color = Child(back, UiCtlProgressColorProc, 0, 0, 3, 10, 15, 280, 24);
  CtlProgressSetMax(color, 100);
  CtlProgressSetPos(color, 70);
  send(color, UI_CTL_PROGRESS_COLOR_MSG_FILL, 0xFF40C0F0u);
  send(color, UI_CTL_PROGRESS_COLOR_MSG_BORDER, 0xFFF0A040u);
  send(color, UI_CTL_PROGRESS_COLOR_MSG_ARROWS, 2);
  for (int i = 0; i < 3; ++i) Tick(0.3f);
  FrRectLayoutPass();
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(Golden("action_team_color_bars", rgba, w, h), "");
  FrameDestroy(back);
}

// Two animated selection bands, the wide one and the thin one (style
// 0x1000), in their first state (no scroll yet).
TEST_F(UiCtlBarPixel, AnimatedSelectionBandsWideAndThin) {
  constexpr float x = 100, y = 200, w = 260, h = 100;
  FrameId back = Child(0, PlainProc, 0, 0, 0, x, y, w, h);
  Child(back, UiCtlAnimSelectionProc, 0, 0, 1, 10, 10, 110, 80);
  Child(back, UiCtlAnimSelectionProc, UI_CTL_ANIM_SELECTION_STYLE_THIN, 0, 2, 140, 10, 110, 80);
  FrRectLayoutPass();
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(Golden("anim_selection", rgba, w, h), "");
  FrameDestroy(back);
}

}  // namespace

namespace {

enum : uint32_t { STR_ATTACK = 10 };

// The drop menu's entries: an icon, text and value each, the second one
// disabled, a separator after it.
uintptr_t MenuIconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (paint->invalid & 1) CtlAddColorRect(hdr->frameId, paint->frameRect, 0xFF40A0E0u, 0, nullptr);
      return 0;
    }
    case FRAME_MSG_MEASURE:
      if (auto* m = static_cast<FrameMsgMeasure*>(param); m && m->result) *m->result = {16, 16};
      return 0;
    case UI_CTL_DROPMENU_ICON_MSG_HOT:
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

std::u16string s_menuTexts[3];
UiCtlDropMenuEntry s_menuEntries[3];

// The menu's owner fills the list when it opens, as a window does.
uintptr_t MenuOwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT) {
    const auto* paint = static_cast<const FrameMsgPaint*>(param);
    if (paint->invalid & 1) CtlAddColorRect(hdr->frameId, paint->frameRect, 0xFF283040u, 0, nullptr);
    return 0;
  }
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->code != UI_CTL_DROPMENU_NOTIFY_OPENED) return 0;
    for (uint32_t i = 0; i < 3; ++i) {
      s_menuTexts[i] = Id(STR_ATTACK + i);
      s_menuEntries[i] = {i + 1, {nullptr, i == 2 ? nullptr : MenuIconProc, 0, s_menuTexts[i].c_str()}};
    }
    FrameSendMessage(n->childId, UI_CTL_DROPMENU_MSG_ADD, &s_menuEntries[0], nullptr);
    FrameSendMessage(n->childId, UI_CTL_DROPMENU_MSG_ADD_DISABLED, &s_menuEntries[1], nullptr);
    FrameSendMessage(n->childId, UI_CTL_DROPMENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
    FrameSendMessage(n->childId, UI_CTL_DROPMENU_MSG_ADD, &s_menuEntries[2], nullptr);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// The drop menu's art: the tip-frame skin of its list (the fixture's), the
// entries' hover highlight and the three separator arts. The lines' art is
// a band in its top four rows (the cut) over magenta, so a wrong cut shows.
class UiCtlMenuPixel : public UiCtlPixel {
 protected:
  void WriteArt() override {
    UiCtlPixel::WriteArt();
    Write(UI_ART_FILE_HIGHLIGHT, UiPixelFrameArt({16, 16}, 2, 0xFFFFE080u, 0x40FFE080u));
    Write(UI_CTL_SEPARATOR_ART_BORDER, UiPixelFrameArt({32, 32}, 5, 0xFFB0A070u, 0xFF504030u));
    const auto band = [](uint32_t colour) {
      return UiPixelDds({32, 32}, [colour](uint32_t, uint32_t y) { return y < 4 ? colour : 0xFFFF00FFu; });
    };
    Write(UI_CTL_SEPARATOR_ART, band(0xFFD0D8E0u));
    Write(UI_CTL_SEPARATOR_ART_ALT, band(0xFFE0C080u));
  }
};

}  // namespace

// The drop menu's first open state: the list below its button with an icon
// entry, a disabled entry, a separator and an entry without icon; beside it
// the three separators alone: horizontal, vertical and bordered.
TEST_F(UiCtlMenuPixel, AnOpenDropMenuWithEntriesAndSeparators) {
  constexpr float x = 300, y = 200, w = 300, h = 240;
  const FrameId owner = Child(0, MenuOwnerProc, 0, 0, 40, x, y, w, h);
  static const UiCtlDropMenuCreate create{UiCtlDropMenuButtonProc, 0};
  const FrameId menu = Child(owner, UiCtlDropMenuProc, 0, reinterpret_cast<uintptr_t>(&create), 1, 16,
                             h - 40, 24, 24);
  FrameId button = 0;
  FrameSendMessage(menu, UI_CTL_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
  ASSERT_TRUE(button);
  FrRectLayoutPass();
  FrameMsgMouse press{FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
  FrameLookup(button)->msg.Send(FRAME_MSG_MOUSE_DOWN, &press, nullptr);
  const FrameId list = FrameGetChild(menu, UI_CTL_DROPMENU_CHILD_LIST);
  ASSERT_TRUE(list);
  Child(owner, UiCtlSeparatorProc, 0, 0, 2, 180, 150, 100, 8);
  Child(owner, UiCtlSeparatorProc, UI_CTL_SEPARATOR_VERTICAL, 0, 3, 240, 20, 8, 110);
  Child(owner, UiCtlSeparatorProc, UI_CTL_SEPARATOR_BORDER, 0, 4, 180, 170, 80, 12);
  for (int i = 0; i < 60; ++i) {
    TextUpdate(16);
    std::vector<uint32_t> argb;
    DrawOnce(&argb);
  }
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  ASSERT_TRUE(FrameGetChild(menu, UI_CTL_DROPMENU_CHILD_LIST));
  // The list hangs below the button, as wide as its entries.
  const FrameRect listRect = FrameLookup(list)->rect.frame, buttonRect = FrameLookup(button)->rect.frame;
  EXPECT_EQ(listRect.y1, buttonRect.y0);
  EXPECT_EQ(listRect.x0, buttonRect.x0);
  EXPECT_GT(listRect.x1 - listRect.x0, buttonRect.x1 - buttonRect.x0);
  EXPECT_LT(listRect.x1 - listRect.x0, 200.f);
  EXPECT_EQ(Golden("dropmenu_open", rgba, w, h), "");
  FrameDestroy(owner);
}
