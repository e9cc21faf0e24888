// The button, text and image controls drawn for real over the Direct3D 9 back
// end (the stand-in behind an offscreen SDL window), read back and compared
// with their golden per route: a 160 x 64 window holding a pushed and a plain
// button, a checked check box whose mark a test skin draws, a text control and
// a fitted image; and a scrolling view of a frame list of selectable texts,
// scrolled to its middle with one row selected; a multi-column list with a
// header row and a selected row; a multi-line edit scrolled to its middle with
// a selection; and a single-line edit with a composition selection, the caret
// and two clauses; and a 3D model view of the lit test model, lit from one
// side. At 1024 x 768 one UI unit is one pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctlprogress.h"
#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctlmodelview.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlshared.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frpixel_testutil.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtex2d.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdltex.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdltestlib.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr float kWinX = 40, kWinY = 400, kWinW = 160, kWinH = 64;

// The window: a flat dark background.
uintptr_t WindowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT && (static_cast<FrameMsgPaint*>(param)->invalid & 1))
    CtlAddColorRect(hdr->frameId, static_cast<FrameMsgPaint*>(param)->clientRect, 0xFF202830u, 0);
  return FrameDefProc(hdr, param, reply);
}

// A skin over a button: answers pushed, and draws a check mark of 10 x 10.
uintptr_t PushedSkin(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_BTN_MSG_IS_PUSHED) {
    *static_cast<uint32_t*>(reply) = 1;
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}
uintptr_t MarkSkin(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_BTN_MSG_CHECK_SIZE) {
    *static_cast<CtlBtnCheckSize*>(reply) = {10, 10, 3};
    return 0;
  }
  if (hdr->msgId == FRAME_MSG_DRAW_ELEMENT) {
    auto* r = static_cast<FrameDrawElementRecord*>(param);
    if (r->element == 1) {
      uint32_t checked = 0;
      FrameSendMessage(hdr->frameId, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
      CtlAddColorRect(hdr->frameId, r->rect, checked ? 0xFF40E040u : 0xFF606060u, r->layer);
      return 0;
    }
  }
  return FrameDefProc(hdr, param, reply);
}

// Two RGB colours within 8 per channel.
bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 8) return false;
  return true;
}

class ControlsPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open({kWidth, kHeight, GR_MODE_WINDOWED}));
    m_device = m_gpu.device;
    GrDeviceSetCurrent(m_device);
    m_root = FramePixelCreateRoot(kWidth, kHeight);
    ASSERT_NE(m_root, 0u);
  }
  void TearDown() override {
    if (m_root) FrameDestroy(m_root);
    FrameReleaseIds();
    FrameFontFlush();  // the cached fonts hold text pages of the device
    // What the model view's test sets, put back should it stop early, and the
    // model module's caches, before the device closes.
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
    ModelSetClockForTest(0);
    ModelShutdown();
    EXPECT_EQ(ModelGetLiveCount(), 0u);
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    if (m_device) GrDeviceSetCurrent(nullptr);
    m_gpu.Close();
  }
  FrameId Child(FrameId parent, FrameProc proc, uint32_t styles, uintptr_t param, int32_t code,
                float x, float y, float w, float h) {
    FrameId id = FrameCreate(parent, styles, code, proc, param, nullptr);
    FrameSetRect(id, {x, y}, {w, h});
    return id;
  }

  // Draws one frame and returns the w x h pixels at UI (x, y) for the golden,
  // the whole screen's ARGB in *argb.
  // The frames' draw callbacks get `elapsed` seconds.
  std::vector<uint8_t> Draw(float x, float y, float w, float h, std::vector<uint32_t>* argb,
                            float elapsed = 0) {
    FramePixelDrawOnce(m_device, kWidth, kHeight, elapsed, argb);
    // Top row first (UI y grows upward).
    return GoldenCropArgb(argb->data(), kWidth, uint32_t(x), kHeight - uint32_t(y + h), uint32_t(w),
                          uint32_t(h));
  }
  static uint32_t Pixel(const std::vector<uint32_t>& argb, float ux, float uy) {
    return argb[size_t(kHeight - 1 - uint32_t(uy)) * kWidth + uint32_t(ux)] & 0xFFFFFFu;
  }

  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  FrameId m_root = 0;
};

TEST_F(ControlsPixel, AWindowOfButtonsTextAndImage) {
  FrameId window = Child(0, WindowProc, 0, 0, 0, kWinX, kWinY, kWinW, kWinH);
  // Top row: a pushed and a plain button.
  FrameId pushed = Child(window, CtlBtnProc, 0, 0, 1, 4, 36, 72, 24);
  FrameAddClass(pushed, PushedSkin, CLASS_FLAG_DISPATCHABLE);
  CtlBtnSetLiteralText(pushed, u"Go");
  FrameId plain = Child(window, CtlBtnProc, 0, 0, 2, 84, 36, 72, 24);
  CtlBtnSetLiteralText(plain, u"Stop");
  // Bottom row: a checked check box, a text and a 2:1 image fitted into a square.
  FrameId check = Child(window, CtlBtnProc, CTL_BTN_STYLE_CHECK, 0, 3, 4, 6, 60, 24);
  FrameAddClass(check, MarkSkin, CLASS_FLAG_DISPATCHABLE);
  CtlBtnSetLiteralText(check, u"On");
  CtlBtnSetChecked(check, true);
  FrameId text = Child(window, CtlTextProc, CTLTEXT_STYLE_VCENTER, 0, 4, 68, 6, 60, 24);
  CtlTextSetText(text, u"Text");
  const uint32_t orange = 0xFFE08020u;
  HGrMaterial material = GrBuildSolidMaterial(&orange);
  CtlImgImage image{material, {1, 1}, {0, 0}, {40, 20}};
  Child(window, CtlImgProc, CTL_IMG_STYLE_FIT, reinterpret_cast<uintptr_t>(&image), 5, 132, 6,
        24, 24);
  HandleClose(material);
  FrRectLayoutPass();
  ASSERT_EQ(FrameGetPixelSize(), 1.0f);  // one UI unit is one pixel

  std::vector<uint32_t> argb;
  const std::vector<uint8_t> rgba = Draw(kWinX, kWinY, kWinW, kWinH, &argb);
  auto pixel = [&](float ux, float uy) { return Pixel(argb, ux, uy); };
  // The pushed button's background, the plain one's, the mark and the image
  // (fitted: 24 x 12, centred vertically) where they belong.
  EXPECT_TRUE(Near(pixel(kWinX + 6, kWinY + 38), 0x8080FF)) << std::hex << pixel(kWinX + 6, kWinY + 38);
  EXPECT_TRUE(Near(pixel(kWinX + 86, kWinY + 38), 0x404040));
  EXPECT_TRUE(Near(pixel(kWinX + 9, kWinY + 18), 0x40E040));
  EXPECT_TRUE(Near(pixel(kWinX + 144, kWinY + 18), 0xE08020));
  EXPECT_TRUE(Near(pixel(kWinX + 144, kWinY + 9), 0x202830));
  EXPECT_EQ(GoldenCheck(KRZ_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), "controls_window",
                        rgba, uint32_t(kWinW), uint32_t(kWinH)),
            "");
  FrameDestroy(window);
}

TEST_F(ControlsPixel, AViewScrolledToTheMiddleOfAListWithOneRowSelected) {
  constexpr float x = 300, y = 300, w = 120, h = 90;
  FrameId window = Child(0, WindowProc, 0, 0, 0, x - 10, y - 10, w + 20, h + 20);
  CtlViewFrameParams content{0, CtlFrameListSelectionProc, 0};
  FrameId view = Child(window, CtlViewProc, CTL_VIEW_STYLE_SCROLL_ON_RIGHT,
                       reinterpret_cast<uintptr_t>(&content), 1, 10, 10, w, h);
  FrRectLayoutPass();
  const wchar* names[] = {u"Alpha", u"Bravo", u"Charlie", u"Delta", u"Echo", u"Foxtrot",
                          u"Golf", u"Hotel", u"India", u"Juliet", u"Kilo", u"Lima"};
  int32_t code = 1;
  for (const wchar* name : names) {
    FrameId item = CtlFrameListAddItem(view, 0, code++, CtlTextSelectableProc, 0);
    ASSERT_TRUE(item);
    CtlTextSelectableSetText(item, name);
  }
  FrRectLayoutPass();
  CtlScrollData bar{};
  CtlViewGetVScrollData(view, &bar);
  ASSERT_GT(bar.max - bar.min + 1, int32_t(bar.page));  // the list is taller than the view
  const int32_t middle = (bar.max - int32_t(bar.page) + 1) / 2;
  CtlViewSetVScrollPos(view, middle);
  CtlFrameListSelectItem(view, 6);
  FrRectLayoutPass();
  CtlViewGetVScrollData(view, &bar);
  ASSERT_EQ(bar.pos, middle);

  std::vector<uint32_t> argb;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h, &argb);
  // The selected row's background where the row is, inside the view.
  FrameRect row{};
  FrameId list = CtlViewGetPageFrame(view);
  CtlFrameListGetItemRect(list, 6, &row);
  ASSERT_GT(row.y0, y);
  ASSERT_LT(row.y1, y + h);
  EXPECT_TRUE(Near(Pixel(argb, row.x1 - 2, (row.y0 + row.y1) / 2), 0x808080))
      << std::hex << Pixel(argb, row.x1 - 2, (row.y0 + row.y1) / 2);
  // The bar's arrows at both ends.
  EXPECT_TRUE(Near(Pixel(argb, x + w - 6, y + 4), 0x606060));
  EXPECT_TRUE(Near(Pixel(argb, x + w - 6, y + h - 4), 0x606060));
  // Rows above the view are clipped away: the window's background shows
  // just above it.
  EXPECT_TRUE(Near(Pixel(argb, x + 20, y + h + 4), 0x202830));
  EXPECT_EQ(GoldenCheck(KRZ_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), "controls_view", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(window);
}

// A 200 x 100 window holding a three-column list with a header row and a
// selected row, its texts decoded by the text service from a string file.
TEST_F(ControlsPixel, AListWithAHeaderAndASelectedRow) {
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  const std::u16string texts[] = {u"Name",  u"Level", u"Zone",   u"Arden", u"12", u"Moor",
                                  u"Brisk", u"7",     u"Harbor", u"Corin", u"30", u"Keep"};
  std::string records;
  for (const std::u16string& text : texts) records += RecordUtf16(text);
  const std::string dir = TestMakeDir("controls_pixel_list");
  TestWriteFile(dir + "/0.dat", records);
  TextSetDownloadFunc([](uint32_t) {}, 12);
  const std::u16string path = TestWidePath(dir + "/0.dat");
  const wchar* paths[] = {path.c_str()};
  TextSetLanguageFiles(0, 1, paths);
  std::vector<std::u16string> coded;
  for (uint32_t id = 0; id < 12; ++id) {
    Words words = ValueWords(id, false);
    words.push_back(0);
    coded.push_back(Coded(words));
  }
  auto item = [&](uint32_t id) {
    CtlListItem r{};
    r.fieldMask = CtlListItem::FIELD_TEXT;
    r.text = const_cast<wchar*>(coded[id].c_str());
    return r;
  };

  constexpr float x = 500, y = 200, w = 200, h = 100;
  FrameId window = Child(0, WindowProc, 0, 0, 0, x, y, w, h);
  CtlListItem header[3] = {item(0), item(1), item(2)};
  const float widths[] = {0.45f, 0.25f};
  const CtlListCreate create{3, widths, header};
  FrameId list = Child(window, CtlListProc, CTL_LIST_STYLE_HEADER, reinterpret_cast<uintptr_t>(&create),
                       1, 4, 4, w - 8, h - 8);
  for (uint32_t row = 0; row < 3; ++row) {
    CtlListItem cells[3] = {item(3 + 3 * row), item(4 + 3 * row), item(5 + 3 * row)};
    CtlListInsertRow(list, cells);
  }
  CtlListSelect(list, 2);
  auto decoded = [&] {
    for (uint32_t row = 0; row < 4; ++row) {
      wchar buf[16] = {};
      CtlListItem r{};
      r.fieldMask = CtlListItem::FIELD_TEXT;
      r.index = row;
      r.column = 2;
      r.text = buf;
      r.textCapacity = 16;
      CtlListGetItem(list, &r);
      if (!buf[0]) return false;
    }
    return true;
  };
  bool done = TextPumpUntil(decoded);
  // The drawing reads the process clock, not a context's.
  PropContextSet(nullptr);
  ASSERT_TRUE(done);
  FrRectLayoutPass();

  std::vector<uint32_t> argb;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h, &argb);
  // The selected row (the third from the top) carries the highlight at its
  // right end; the window shows below the rows.
  EXPECT_NE(Pixel(argb, x + w - 8, y + h - 4 - 16 * 2.5f), 0x202830u);
  EXPECT_TRUE(Near(Pixel(argb, x + w / 2, y + 10), 0x202830));
  EXPECT_EQ(GoldenCheck(KRZ_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), "controls_list", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(window);
  PropContextDestroy(context);
}

TEST_F(ControlsPixel, AMultiLineEditScrolledToItsMiddleWithASelection) {
  constexpr float x = 500, y = 300, w = 160, h = 80;
  FrameId window = Child(0, WindowProc, 0, 0, 0, x - 10, y - 10, w + 20, h + 20);
  FrameId edit = Child(window, CtlEditProc, CTL_EDIT_STYLE_MULTILINE, 0, 1, 10, 10, w, h);
  FrRectLayoutPass();
  std::u16string text;
  for (int i = 0; i < 12; ++i) {
    if (i) text += u'\n';
    text += u"Line " + std::u16string(1, char16_t(u'A' + i));
  }
  CtlEditSetText(edit, text.c_str());
  FrRectLayoutPass();
  FrContentUpdate(0);  // a drawing: the scroll bar learns the lines
  FrameId bar = FrameGetChild(edit, CTL_EDIT_CHILD_SCROLL);
  ASSERT_TRUE(bar);
  const CtlScrollRange range = CtlScrollGetRange(bar);
  ASSERT_GT(range.max, 0);
  const int32_t middle = range.max / 2;
  FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_SET_POS, uintptr_t(middle), 0);
  // A selection over two displayed lines.
  const uint32_t lineChars = 7;  // "Line X" and its line feed
  CtlEditSetSelection(edit, uint32_t(middle + 1) * lineChars + 2, uint32_t(middle + 2) * lineChars + 3);
  FrRectLayoutPass();
  FrContentUpdate(0);
  ASSERT_EQ(CtlScrollGetPos(bar), middle);

  std::vector<uint32_t> argb;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h, &argb);
  // The edit's background and the bar's arrows at its right edge.
  EXPECT_TRUE(Near(Pixel(argb, x + 3, y + 3), 0x464646)) << std::hex << Pixel(argb, x + 3, y + 3);
  EXPECT_EQ(GoldenCheck(KRZ_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), "controls_edit_multiline",
                        rgba, uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(window);
}

TEST_F(ControlsPixel, AnEditWithASelectionTheCaretAndTwoClauses) {
  constexpr float x = 500, y = 200, w = 200, h = 24;
  FrameId window = Child(0, WindowProc, 0, 0, 0, x - 10, y - 10, w + 20, h + 20);
  FrameId edit = Child(window, CtlEditProc, 0, 0, 1, 10, 10, w, h);
  CtlEditSetText(edit, u"Edit text here");
  FrameSetFocus(edit);
  // A composition whose target clause [0, 4) shows as the selection, with the
  // caret at its start, and a converted clause [5, 9) after it.
  CtlEdit* state = nullptr;
  for (const FrameClassEntry& e : FrameLookup(edit)->msg.m_classes)
    if (e.proc == CtlEditProc) state = reinterpret_cast<CtlEdit*>(e.param);
  ASSERT_TRUE(state);
  state->m_cursor = state->m_selection = 14;
  state->m_composing = true;
  state->m_clauses.Add({0, 4, 1});
  state->m_clauses.Add({5, 9, 2});
  FrameInvalidate(edit);
  FrRectLayoutPass();

  std::vector<uint32_t> argb;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h, &argb);
  // The focused background inside the edit's one-unit border.
  EXPECT_TRUE(Near(Pixel(argb, x + w - 3, y + 2), 0x555555)) << std::hex << Pixel(argb, x + w - 3, y + 2);
  EXPECT_EQ(GoldenCheck(KRZ_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), "controls_edit", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameSetFocus(0);
  FrameDestroy(window);
}

// ---------------------------------------------------------------------------
// The drop-down list, the progress bar and tabbed pages

uintptr_t BlankPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

TEST_F(ControlsPixel, AnOpenDropListOverAHalfFullProgressBarAndTwoTabs) {
  // Strings of their own in language 1 (a process sets a language's files
  // once), the language of this test's own context.
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  const std::u16string texts[] = {u"North", u"South", u"Items", u"Spells"};
  std::string records;
  for (const std::u16string& text : texts) records += RecordUtf16(text);
  const std::string dir = TestMakeDir("controls_pixel_droplist");
  TestWriteFile(dir + "/0.dat", records);
  TextSetDownloadFunc([](uint32_t) {}, 12);
  const std::u16string path = TestWidePath(dir + "/0.dat");
  const wchar* paths[] = {path.c_str()};
  TextSetLanguageFiles(1, 1, paths);
  TextSetLanguage(1);
  std::vector<std::u16string> coded;
  for (uint32_t id = 0; id < 4; ++id) {
    Words words = ValueWords(id, false);
    words.push_back(0);
    coded.push_back(Coded(words));
  }
  // The drop list's create parameter: its two texts, each with its 0, and an empty one.
  std::u16string items = std::u16string(coded[0].c_str()) + u'\0' +
                         std::u16string(coded[1].c_str()) + u'\0' + u'\0';

  constexpr float x = 500, y = 420, w = 200, h = 100;
  FrameId window = Child(0, WindowProc, 0, 0, 0, x, y, w, h);
  FrameId pages = Child(window, CtlPageProc, 0, 0, 1, 4, 2, w - 8, 20);
  CtlPageAddPage(pages, reinterpret_cast<uintptr_t>(coded[2].c_str()), 0, 0, BlankPageProc, 0);
  CtlPageAddPage(pages, reinterpret_cast<uintptr_t>(coded[3].c_str()), 0, 1, BlankPageProc, 0);
  FrameId bar = Child(window, CtlProgressProc, CTL_PROGRESS_STYLE_PERCENT, 0, 2, 4, 24, w - 8, 18);
  CtlProgressSetPos(bar, 50);
  FrameId drop = Child(window, CtlDropListProc, 0, reinterpret_cast<uintptr_t>(items.c_str()), 3,
                       4, 76, 120, 20);
  CtlDropListSelect(drop, 1);
  FrRectLayoutPass();
  CtlDropListOpen(drop);
  FrameId list = FrameGetChild(drop, CTL_LIST);
  ASSERT_TRUE(list);
  auto decoded = [&] {
    for (uint32_t i = 0; i < 2; ++i) {
      wchar buf[16] = {};
      CtlDropListGetItemText(drop, i, buf, 16);
      CtlListItem r{};
      wchar row[16] = {};
      r.fieldMask = CtlListItem::FIELD_TEXT;
      r.index = i;
      r.text = row;
      r.textCapacity = 16;
      CtlListGetItem(list, &r);
      if (!buf[0] || !row[0]) return false;
    }
    return true;
  };
  bool done = TextPumpUntil(decoded);
  // The tabs asked with the items: the same file serves them.
  for (int i = 0; i < 50; ++i) TextUpdate(10);
  PropContextSet(nullptr);
  ASSERT_TRUE(done);
  FrRectLayoutPass();
  FrRectLayoutPass();

  std::vector<uint32_t> argb;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h, &argb);
  // The popup hangs from the drop list's lower edge; the bar's fill covers
  // its left half only.
  Vec2 listPos, listSize;
  FrameGetGeometry(list, &listPos, &listSize, nullptr, nullptr);
  EXPECT_LT(listPos.y, 0);
  EXPECT_TRUE(Near(Pixel(argb, x + w - 8, y + 33), 0x202830));
  EXPECT_FALSE(Near(Pixel(argb, x + 8, y + 33), 0x202830));
  EXPECT_EQ(GoldenCheck(KRZ_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), "controls_droplist",
                        rgba, uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(window);
  PropContextDestroy(context);
}

// The lit test model (two bones, its upper half bent at the middle of its
// sequence) in a 96 x 96 model view, seen from -y, lit along +x: one side of
// the cylinder bright, the other dark.
TEST_F(ControlsPixel, AModelViewOfTheLitTestModelLitFromOneSide) {
  const std::string dir = TestMakeDir("controls_pixel_model");
  const std::u16string path = TestWidePath(MdlTestWriteLitSkinnedModel(dir, "lit"));
  ModelSetClockForTest(1000);
  ModelSetTexturesForcedReady(1);
  constexpr float x = 600, y = 200, size = 96;
  FrameId window = Child(0, WindowProc, 0, 0, 0, x, y, size, size);
  FrameId view = Child(window, Ctl3dModelProc, 0, 0, 1, 0, 0, size, size);
  // The cylinder is 144 tall (z 0 .. -144): the camera looks at its middle.
  Ctl3dModelSetEye(view, {0, -460, -72});
  Ctl3dModelSetTarget(view, {0, 0, -72});
  const uint8_t white[3] = {255, 255, 255}, grey[3] = {64, 64, 64};
  Ctl3dModelSetLight(view, {1, 0, 0}, white, 1, grey, 0.25f);
  Ctl3dModelSetModel(view, path.c_str());
  HandleRec* model = Ctl3dModelGetModelForTest(view);
  ASSERT_TRUE(model);
  MdlTestFinishTextureLoads(model);
  Ctl3dModelPlaySequence(view, 1, 0);
  FrRectLayoutPass();

  // Half the sequence: the bend at its largest.
  std::vector<uint32_t> argb;
  const std::vector<uint8_t> rgba = Draw(x, y, size, size, &argb, 0.5f);
  // Across the lower half of the cylinder (upright there): the brightest and
  // darkest pixels that are not the background differ plainly.
  uint32_t lo = 255 * 3, hi = 0, drawn = 0;
  for (float ux = x + 8; ux < x + size - 8; ++ux) {
    const uint32_t p = Pixel(argb, ux, y + 30);
    if (Near(p, 0x202830)) continue;
    const uint32_t sum = (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
    lo = std::min(lo, sum);
    hi = std::max(hi, sum);
    ++drawn;
  }
  EXPECT_GT(drawn, 10u);
  EXPECT_GT(hi, lo + 200) << hi << " " << lo;
  EXPECT_EQ(GoldenCheck(KRZ_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), "controls_modelview",
                        rgba, uint32_t(size), uint32_t(size)),
            "");
  FrameDestroy(window);
}

}  // namespace
