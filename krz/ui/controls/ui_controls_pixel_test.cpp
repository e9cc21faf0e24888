// The product controls drawn for real over the Direct3D 9 back end (the
// stand-in behind an offscreen SDL window), read back and compared with their
// golden per route, in their first state:
//   - a 320 x 200 dialog frame with a title bar, close box and resizing
//     (class flags 0x59), its title with the hot key and a tint, holding a
//     plain, a pushed and a disabled push button, a checked and a disabled
//     check box, a slider and a scroll view with its bar;
//   - a 200 x 160 tip frame with its close box holding an open drop list over
//     a list with a selected row.
// Every art file is a patterned image of the art's real size written by the
// test into the default archive under its content file id; the texts come
// from a string file. At 1024 x 768 one UI unit is one pixel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlshared.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frpixel_testutil.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/img/imgfile.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;

// How an art file is cut: one piece (stretched or nine-slice) or images.
struct Art {
  uint32_t fileId;
  ImgDims dims;
  ImgDims image;  // {0, 0}: one piece
  bool seeThrough = false;  // the darker squares half see-through
};

// Every art the two screens draw, at its real size.
const Art kArts[] = {
    // The dialog frame and the close box of dialog and tip.
    {UI_CTL_DLG_ART_FRAME, {128, 128}, {}, true},
    {UI_CTL_DLG_ART_TITLE, {128, 32}, {}},
    {UI_CTL_DLG_ART_BODY, {128, 128}, {}, true},
    {UI_CTL_DLG_ART_BODY_TINTED, {128, 128}, {}, true},
    {UI_CTL_DLG_ART_BODY_RESIZE_H, {128, 128}, {}, true},
    {UI_CTL_DLG_ART_BODY_RESIZE_V, {128, 128}, {}, true},
    {UI_CTL_DLG_ART_BODY_RESIZE, {128, 128}, {}, true},
    {UI_CTL_ART_CLOSE_BOX, {64, 16}, {16, 16}},
    // Buttons, sliders and scroll bars.
    {UI_CTL_ART_BTN_CHECK_IMAGES, {128, 32}, {21, 21}},
    {UI_CTL_ART_BTN_HOVER, {32, 32}, {}},
    {UI_CTL_ART_BTN_DEFAULT_DOWN, {32, 32}, {}},
    {UI_CTL_ART_BTN_DEFAULT_UP, {32, 32}, {}},
    {UI_CTL_ART_BTN_DISABLED, {32, 32}, {}},
    {UI_CTL_ART_BTN_DOWN, {32, 32}, {}},
    {UI_CTL_ART_BTN_UP, {32, 32}, {}},
    {UI_CTL_ART_SLIDER_TRACK, {32, 16}, {}},
    {UI_CTL_ART_SLIDER_THUMB, {32, 32}, {}},
    {UI_CTL_ART_SCROLL_ARROWS, {64, 16}, {16, 16}},
    {UI_CTL_ART_SCROLL_THUMB, {16, 16}, {}},
    {UI_CTL_ART_SCROLL_TRACK, {16, 16}, {}},
    // The horizontal bar's arrows: their image list is made with the vertical one.
    {UI_CTL_ART_SCROLL_ARROWS_HORZ, {64, 16}, {16, 16}},
    // The tip frame, the drop list, its popup and the list's highlight.
    {UI_CTL_TIP_ART_BORDER, {32, 32}, {}},
    {UI_CTL_TIP_ART_BORDER_TINTED, {32, 32}, {}},
    {UI_CTL_ART_DROPLIST_OPEN, {128, 32}, {}},
    {UI_CTL_ART_DROPLIST, {128, 32}, {}},
    {UI_CTL_ART_DROP_POPUP, {32, 32}, {}},
    {UI_ART_FILE_SELECTED, {16, 16}, {}},
};

// A colour of its own for each art (and each image of a list).
uint32_t Shade(uint32_t seed) {
  const uint32_t h = seed * 2654435761u;
  const uint32_t r = 0x40 + (h >> 24) % 0xA0, g = 0x40 + (h >> 16 & 0xFF) % 0xA0,
                 b = 0x40 + (h >> 8 & 0xFF) % 0xA0;
  return 0xFF000000u | r << 16 | g << 8 | b;
}
uint32_t Lighter(uint32_t argb) {
  return 0xFF000000u | (((argb >> 1) & 0x7F7F7Fu) + 0x808080u);
}
uint32_t Darker(uint32_t argb) { return 0xFF000000u | ((argb >> 1) & 0x7F7F7Fu); }

// The pattern: a light edge two texels wide, a checker of 4-texel squares in
// the piece's colour and a darker one inside (half see-through in the dialog's
// body, so the tint under it shows), and for images a diagonal mark: a
// stretch, a nine-slice cut and the image chosen all show.
std::string PatternFile(const Art& art) {
  std::vector<uint32_t> pixels(size_t(art.dims.x) * art.dims.y);
  const ImgDims cell = art.image.x ? art.image : art.dims;
  const uint32_t perRow = art.dims.x / cell.x;
  for (uint32_t y = 0; y < art.dims.y; ++y)
    for (uint32_t x = 0; x < art.dims.x; ++x) {
      const uint32_t cx = x % cell.x, cy = y % cell.y;
      const uint32_t index = (y / cell.y) * perRow + x / cell.x;
      const uint32_t base = Shade(art.fileId + 7919 * index);
      uint32_t c = ((x / 4 + y / 4) & 1) ? base : Darker(base);
      if (art.seeThrough && c != base) c &= 0x80FFFFFFu;
      const uint32_t edge = std::min(std::min(cx, cy), std::min(cell.x - 1 - cx, cell.y - 1 - cy));
      if (edge < 2) c = Lighter(base);
      if (art.image.x && (cx == cy || cx + 1 == cy)) c = 0xFFF0F0F0u;
      pixels[size_t(y) * art.dims.x + x] = c;
    }
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  EXPECT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, art.dims, 1, &bytes), 1);
  return std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.Count());
}

// The texts of the string file, by id.
const std::u16string kTexts[] = {u"Options", u"O",     u"Low",     u"Medium", u"High",
                                 u"Alpha",   u"Bravo", u"Charlie", u"Delta",  u"Echo"};
enum : uint32_t {
  TEXT_TITLE = 0,
  TEXT_HOTKEY = 1,
  TEXT_LOW = 2,
  TEXT_ALPHA = 5,
};

// A plain window procedure under the skins.
uintptr_t PlainProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

// The scroll view's page: taller than the view, in bands of two colours.
uintptr_t PageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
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
        CtlAddColorRect(hdr->frameId,
                        {0, band * 20.0f, paint->clientWidth, band * 20.0f + 20},
                        band & 1 ? 0xFF304858u : 0xFF584830u, 0);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

void NoSend(unsigned, const uint8_t*) {}
void NoTimerAdd(float, uintptr_t) {}
void NoTimerCancel(uintptr_t) {}

class UiControlsPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default archive is read through the default module context.
    unsigned error = 0;
    m_dir = TestMakeDir("ui_controls_pixel");
    m_archive =
        FileArchiveOpen(TestWidePath(m_dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(m_archive, nullptr);
    FileArchiveSetDefault(m_archive);
    for (const Art& art : kArts) Write(art.fileId, PatternFile(art));
    EXPECT_TRUE(FileArchiveFlush(m_archive, &error));
    // The preferences on their defaults (the dialog reads one), nothing sent.
    PrefServices* services = PrefGetServices();
    services->sendAccount = NoSend;
    services->sendCharacter = NoSend;
    services->timerAdd = NoTimerAdd;
    services->timerCancel = NoTimerCancel;
    PrefInitialize();
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open({kWidth, kHeight, GR_MODE_WINDOWED}));
    m_device = m_gpu.device;
    GrDeviceSetCurrent(m_device);
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
    // The string file of the texts.
    std::string records;
    for (const std::u16string& text : kTexts) records += RecordUtf16(text);
    TestWriteFile(m_dir + "/0.dat", records);
    TextSetDownloadFunc([](uint32_t) {}, uint32_t(std::size(kTexts)));
    const std::u16string path = TestWidePath(m_dir + "/0.dat");
    const wchar* paths[] = {path.c_str()};
    TextSetLanguageFiles(0, 1, paths);
    m_root = FramePixelCreateRoot(kWidth, kHeight);
    ASSERT_NE(m_root, 0u);
  }
  void TearDown() override {
    if (m_root) FrameDestroy(m_root);
    FrameReleaseIds();
    FrameReleaseArt();
    FrameFontFlush();
    if (m_device) GrDeviceSetCurrent(nullptr);
    m_gpu.Close();
    TimeUseOsClock();
    PropContextSet(nullptr);
    if (m_context) PropContextDestroy(m_context);
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
  }
  void Write(uint32_t fileId, const std::string& bytes) {
    HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), unsigned(bytes.size()));
    HandleClose(file);
  }
  // The coded string of a text id.
  static std::u16string Coded(uint32_t id) {
    Words words = ValueWords(id, false);
    words.push_back(0);
    return ::Coded(words);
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
  // Draws frames until the texts have arrived and the file textures have
  // loaded, then returns the w x h pixels at UI (x, y).
  std::vector<uint8_t> Draw(float x, float y, float w, float h,
                            const std::function<bool()>& ready) {
    std::vector<uint32_t> argb;
    EXPECT_TRUE(TextPumpUntil([&] {
      DrawOnce(&argb);
      return ready();
    }));
    FramePixelDrawLoaded(m_device, kWidth, kHeight, &argb);
    return GoldenCropArgb(argb.data(), kWidth, uint32_t(x), kHeight - uint32_t(y + h), uint32_t(w),
                          uint32_t(h));
  }
  void DrawOnce(std::vector<uint32_t>* argb) {
    FrRectLayoutPass();
    FramePixelDrawOnce(m_device, kWidth, kHeight, 0, argb);
  }

  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  HArchive m_archive = nullptr;
  FrameId m_root = 0;
  std::string m_dir;
  PropContext* m_context = nullptr;
};

TEST_F(UiControlsPixel, ADialogOfButtonsCheckBoxesASliderAndAScrollView) {
  constexpr float x = 100, y = 300, w = 320, h = 200;
  FrameId dlg = Child(0, PlainProc, 0, 0, 0, x, y, w, h);
  FrameAddClass(dlg, UiCtlDlgProc,
                UI_CTL_DLG_CLOSABLE | UI_CTL_DLG_RESIZE_H | UI_CTL_DLG_RESIZE_V | UI_CTL_DLG_TITLE);
  const std::u16string title = Coded(TEXT_TITLE), hotkey = Coded(TEXT_HOTKEY);
  FrameSetTitle(dlg, title.c_str());
  FrameSetHotkeyText(dlg, hotkey.c_str());
  UiCtlSetTint(dlg, 0x60305070);
  FrRectLayoutPass();
  // The children in the client area, from its lower left.
  Button(dlg, CTL_BTN_STYLE_PUSHLIKE, u"Plain", 1, 8, 110, 88, 28);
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
  const CtlViewFrameParams page{0, PageProc, 0};
  FrameId view = Child(dlg, UiCtlViewProc, CTL_VIEW_STYLE_SCROLL_ON_RIGHT,
                       reinterpret_cast<uintptr_t>(&page), 7, 168, 8, 120, 92);
  FrRectLayoutPass();
  ASSERT_EQ(FrameGetPixelSize(), 1.0f);  // one UI unit is one pixel
  ASSERT_TRUE(FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL));

  // The decoration reaches 3 left and 12 above the frame.
  const std::vector<uint8_t> rgba = Draw(x - 3, y - 5, w + 6, h + 17, [&] {
    return FrameGetTitle(dlg)[0] != 0 && FrameGetHotkeyText(dlg)[0] != 0;
  });
  EXPECT_EQ(GoldenCheck(KRZ_UI_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), "dialog", rgba,
                        uint32_t(w + 6), uint32_t(h + 17)),
            "");
  FrameDestroy(dlg);
}

TEST_F(UiControlsPixel, ATipFrameWithAnOpenDropListOverAListWithASelectedRow) {
  constexpr float x = 500, y = 300, w = 200, h = 160;
  FrameId tip = Child(0, PlainProc, 0, 0, 0, x, y, w, h);
  FrameAddClass(tip, UiCtlTipProc, UI_CTL_TIP_CLOSABLE);
  FrRectLayoutPass();
  // The list below, its fourth row selected (below the open list).
  FrameId list = Child(tip, UiCtlListProc, 0, 0, 1, 4, 4, 178, 84);
  std::u16string rows[5];
  for (uint32_t i = 0; i < 5; ++i) {
    rows[i] = Coded(TEXT_ALPHA + i);
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_TEXT;
    item.index = CTL_LIST_INDEX_NULL;
    item.text = const_cast<wchar*>(rows[i].c_str());
    CtlListInsertRow(list, &item);
  }
  CtlListSelect(list, 3);
  // The drop list above it, opened.
  std::u16string items;
  for (uint32_t i = 0; i < 3; ++i) items += Coded(TEXT_LOW + i).c_str() + std::u16string(1, u'\0');
  items += u'\0';
  FrameId drop =
      Child(tip, UiCtlDropListProc, 0, reinterpret_cast<uintptr_t>(items.c_str()), 2, 4, 96, 150, 32);
  FrRectLayoutPass();
  CtlDropListOpen(drop);
  FrRectLayoutPass();
  FrameId popup = FrameGetChild(drop, CTL_LIST);
  ASSERT_TRUE(popup);
  auto rowsDecoded = [](FrameId l, uint32_t count) {
    for (uint32_t row = 0; row < count; ++row) {
      wchar buf[16] = {};
      CtlListItem r{};
      r.fieldMask = CtlListItem::FIELD_TEXT;
      r.index = row;
      r.text = buf;
      r.textCapacity = 16;
      CtlListGetItem(l, &r);
      if (!buf[0]) return false;
    }
    return true;
  };
  const std::vector<uint8_t> rgba = Draw(x, y, w, h, [&] {
    return rowsDecoded(list, 5) && FrameIsValid(popup) && rowsDecoded(popup, 3);
  });
  ASSERT_TRUE(CtlDropListIsOpen(drop));
  EXPECT_EQ(GoldenCheck(KRZ_UI_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), "tip_droplist", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(tip);
}

}  // namespace
