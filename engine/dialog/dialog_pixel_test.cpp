// The markup text control and the message dialog drawn for real over the
// Direct3D 9 back end (the stand-in behind an offscreen SDL window), read back
// and compared with their golden per route: a 240 x 120 markup text with bold,
// a colour, a wrapped link, an indented list item with its bullet and a
// floating image; and a message dialog with an icon and three buttons. At
// 1024 x 768 one UI unit is one pixel. The texts come from a string file of the
// test through the text service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlshared.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frpixel_testutil.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/img/imgfile.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;

uintptr_t WindowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT && (static_cast<FrameMsgPaint*>(param)->invalid & 1))
    CtlAddColorRect(hdr->frameId, static_cast<FrameMsgPaint*>(param)->clientRect, 0xFF202830u, 0);
  return FrameDefProc(hdr, param, reply);
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 8) return false;
  return true;
}

// A DDS file of one colour (or of side-by-side colours).
std::u16string WriteArt(const std::string& dir, const std::string& name, ImgDims dims,
                        const std::vector<uint32_t>& colours) {
  std::vector<uint32_t> pixels(size_t(dims.x) * dims.y);
  const uint32_t band = dims.x / uint32_t(colours.size());
  for (uint32_t y = 0; y < dims.y; ++y)
    for (uint32_t x = 0; x < dims.x; ++x)
      pixels[y * dims.x + x] = colours[std::min<size_t>(x / band, colours.size() - 1)];
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  EXPECT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes), 1);
  const std::string path = dir + "/" + name;
  TestWriteFile(path, std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.Count()));
  return TestWidePath(path);
}

constexpr char16_t kMarkup[] =
    u"<img=0 size=(32,32) halign=right>Plain <b>bold</b> and "
    u"<c=#ff4040>red</c> text with <a=3>a link that wraps over two lines</a>."
    u"<li>first item</li><indent>indented</indent>";
constexpr char16_t kMessage[] = u"Leave the <b>guild</b>? Your rank is lost.";

// The coded string of a string id of the test's file.
std::u16string Id(uint32_t id) {
  Words words = ValueWords(id, false);
  words.push_back(0);
  return Coded(words);
}

// Steps the text service until the control has its decoded text.
bool WaitDecoded(FrameId textMl) {
  return TextPumpUntil([&] {
    TArray<wchar> text;
    CtlTextMlGetDecodedText(textMl, &text);
    return text.Count() > 1;
  });
}

class DialogPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open({kWidth, kHeight, GR_MODE_WINDOWED}));
    m_device = m_gpu.device;
    GrDeviceSetCurrent(m_device);
    // The controls ask the text service to decode: it needs the thread's context.
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
    m_root = FramePixelCreateRoot(kWidth, kHeight);
    ASSERT_NE(m_root, 0u);
    m_dir = TestMakeDir("dialog_pixel");
    TestWriteFile(m_dir + "/0.dat", RecordUtf16(kMarkup) + RecordUtf16(kMessage) +
                                        RecordUtf16(u"") + RecordUtf16(u""));
    TextSetDownloadFunc([](uint32_t) {}, 4);
    const std::u16string path = TestWidePath(m_dir + "/0.dat");
    const wchar* paths[1] = {path.c_str()};
    TextSetLanguageFiles(0, 1, paths);
  }
  void TearDown() override {
    if (m_root) FrameDestroy(m_root);
    FrameReleaseIds();
    CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
    FrameFontFlush();
    if (m_device) GrDeviceSetCurrent(nullptr);
    m_gpu.Close();
    TimeUseOsClock();
    PropContextSet(nullptr);
    if (m_context) PropContextDestroy(m_context);
  }
  FrameId Child(FrameId parent, FrameProc proc, uint32_t styles, uintptr_t param, int32_t code,
                float x, float y, float w, float h) {
    FrameId id = FrameCreate(parent, styles, code, proc, param, nullptr);
    FrameSetRect(id, {x, y}, {w, h});
    return id;
  }
  // Draws frames until the file textures have loaded, then returns the
  // w x h pixels at UI (x, y) and the screen in *argb.
  std::vector<uint8_t> Draw(float x, float y, float w, float h, std::vector<uint32_t>* argb) {
    EXPECT_TRUE(dx9test::WaitForTextureFiles([&] { DrawOnce(argb); }));
    DrawOnce(argb);
    return GoldenCropArgb(argb->data(), kWidth, uint32_t(x), kHeight - uint32_t(y + h), uint32_t(w),
                          uint32_t(h));
  }
  void DrawOnce(std::vector<uint32_t>* argb) {
    FrRectLayoutPass();
    FramePixelDrawOnce(m_device, kWidth, kHeight, 0, argb);
  }
  static uint32_t Pixel(const std::vector<uint32_t>& argb, float ux, float uy) {
    return argb[size_t(kHeight - 1 - uint32_t(uy)) * kWidth + uint32_t(ux)] & 0xFFFFFFu;
  }

  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  FrameId m_root = 0;
  std::string m_dir;
  PropContext* m_context = nullptr;
};

TEST_F(DialogPixel, AMarkupText) {
  constexpr float x = 100, y = 400, w = 240, h = 120;
  FrameId window = Child(0, WindowProc, 0, 0, 0, x, y, w, h);
  const std::u16string bullet = WriteArt(m_dir, "bullet.dds", {16, 16}, {0xFFE0E040u});
  const Vec2 bulletSize{16, 16}, bulletPos{0, 0}, bulletOffset{0, 3};
  CtlTextMlSetBullet(bullet.c_str(), &bulletSize, &bulletPos, &bulletSize, &bulletOffset);
  const std::u16string picture = WriteArt(m_dir, "picture.dds", {32, 32}, {0xFF3070E0u});
  FrameId ml = Child(window, CtlTextMlProc, 0, 0, 1, 0, 0, w, h);
  const wchar* names[1] = {picture.c_str()};
  const std::u16string coded = Id(0);
  CtlTextMlSetCodedTextImages(ml, coded.c_str(), 1, names);
  ASSERT_TRUE(WaitDecoded(ml));
  std::vector<uint32_t> argb;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h, &argb);
  // The floating image at the top right corner, the links as buttons.
  EXPECT_TRUE(Near(Pixel(argb, x + w - 16, y + h - 16), 0x3070E0))
      << std::hex << Pixel(argb, x + w - 16, y + h - 16);
  unsigned links = 0;
  for (FrameId c = FrameGetRelative(ml, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(c, FRAME_REL_NEXT_SIBLING, c))
    links += FrameGetChildCode(c) == 2;
  EXPECT_EQ(links, 2u);
  EXPECT_EQ(GoldenCheck(KRZ_DIALOG_GOLDEN_DIR, d3d9::testing::RouteKey(), "markup_text", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(window);
}

TEST_F(DialogPixel, AMessageDialogWithAnIconAndThreeButtons) {
  const std::u16string icons =
      WriteArt(m_dir, "icons.dds", {64, 16}, {0xFFC03030u, 0xFF30C030u, 0xFF3030C0u, 0xFF000000u});
  HFrameImageList list =
      FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, {16, 16}, {64, 16}, icons.c_str(), 3);
  DlgMsgSetImageList(list);
  HandleClose(list);
  FrameId window = Child(0, WindowProc, 0, 0, 0, 60, 200, 600, 300);
  FrameId dlg = FrameCreate(window, 0x10000 | 0x4000 | 0x1000 | 0x20000, 1, DlgMsgProc, 0, nullptr);
  for (auto [msg, text] :
       {std::pair{DLG_MSG_MSG_SET_BTN6_TEXT, u"Yes"}, std::pair{DLG_MSG_MSG_SET_BTN4_TEXT, u"No"},
        std::pair{DLG_MSG_MSG_SET_BTN2_TEXT, u"Cancel"}}) {
    FrameId btn = FrameGetChild(dlg, msg == DLG_MSG_MSG_SET_BTN6_TEXT   ? 6
                                     : msg == DLG_MSG_MSG_SET_BTN4_TEXT ? 4
                                                                        : 2);
    CtlBtnSetLiteralText(btn, text);
  }
  FrameId page = CtlViewGetPageFrame(FrameGetChild(dlg, 1));
  const std::u16string coded = Id(1);
  DlgMsgSetText(dlg, coded.c_str());
  ASSERT_TRUE(WaitDecoded(page));
  FrRectLayoutPass();
  Vec2 size = FrameCalcSize(dlg, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  EXPECT_GE(size.x, 330);
  EXPECT_GE(size.y, 130);
  FrameSetRect(dlg, {80, 220}, size);
  FrRectLayoutPass();
  // A popup: placed where the frame system puts it; the golden is its rect.
  const FrameRect d = FrameLookup(dlg)->rect.frame;
  EXPECT_FLOAT_EQ(d.x1 - d.x0, size.x);
  std::vector<uint32_t> argb;
  const std::vector<uint8_t> rgba = Draw(d.x0, d.y0, size.x, size.y, &argb);
  // The icon is image 2 (blue) at the top left.
  FrameRect icon = FrameLookup(FrameGetChild(dlg, 0))->rect.frame;
  EXPECT_TRUE(Near(Pixel(argb, (icon.x0 + icon.x1) / 2, (icon.y0 + icon.y1) / 2), 0x3030C0))
      << std::hex << Pixel(argb, (icon.x0 + icon.x1) / 2, (icon.y0 + icon.y1) / 2);
  EXPECT_EQ(GoldenCheck(KRZ_DIALOG_GOLDEN_DIR, d3d9::testing::RouteKey(), "message_dialog", rgba,
                        uint32_t(size.x), uint32_t(size.y)),
            "");
  FrameDestroy(window);
  DlgMsgReleaseImageList();
}

}  // namespace
