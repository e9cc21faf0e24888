#include "krz/ui/controls/uictl_pixel_testutil.h"

#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/uiart.h"
#include "testing/testdir.h"

std::string UiCtlPixelStripArt(ImgDims dims, uint32_t image, const std::vector<uint32_t>& colours) {
  return UiPixelDds(dims, [=](uint32_t x, uint32_t y) {
    const uint32_t index = (y / image) * (dims.x / image) + x / image;
    if (x % image == y % image) return 0xFFF0F0F0u;
    return index < colours.size() ? colours[index] : 0xFFFF00FFu;
  });
}

void UiCtlPixelUseStrings(const std::string& dirName, const std::vector<std::u16string>& texts) {
  std::string records;
  for (const std::u16string& text : texts) records += RecordUtf16(text);
  const std::string dir = TestMakeDir(dirName);
  TestWriteFile(dir + "/0.dat", records);
  TextSetDownloadFunc([](uint32_t) {}, uint32_t(texts.size()));
  const std::u16string path = TestWidePath(dir + "/0.dat");
  const wchar* paths[] = {path.c_str()};
  TextSetLanguageFiles(0, 1, paths);
}

void UiCtlPixelFixture::SetUp() {
  UiPixelFixture::SetUp();
  // The preferences on their defaults (the dialog's close key reads one):
  // initialized once per process, so the account's and the character's (and
  // the window placements) are reset for each test.
  PrefInitialize();
  PrefResetAccount();
}

void UiCtlPixelFixture::WriteArt() {
  // The dialog frame: see-through body insides so the tint shows, a
  // brighter title strip, distinct edges per art.
  Write(UI_CTL_DLG_ART_FRAME, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
  Write(UI_CTL_DLG_ART_TITLE, UiPixelFrameArt({128, 32}, 3, 0xFFC0A060u, 0xFF403020u));
  Write(UI_CTL_DLG_ART_BODY, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
  Write(UI_CTL_DLG_ART_BODY_TINTED, UiPixelFrameArt({128, 128}, 6, 0xFFA0A0A0u, 0x00000000u));
  Write(UI_CTL_DLG_ART_BODY_RESIZE_H, UiPixelFrameArt({128, 128}, 6, 0xFF80A080u, 0xC0202830u));
  Write(UI_CTL_DLG_ART_BODY_RESIZE_V, UiPixelFrameArt({128, 128}, 6, 0xFFA08080u, 0xC0202830u));
  Write(UI_CTL_DLG_ART_BODY_RESIZE, UiPixelFrameArt({128, 128}, 6, 0xFF8080A0u, 0xC0202830u));
  // The close box: normal, hover, pressed and a spare image.
  Write(UI_CTL_ART_CLOSE_BOX,
        UiCtlPixelStripArt(UI_CTL_CLOSE_BOX_ART, 16,
                           {0xFF903030u, 0xFFC04040u, 0xFF601010u, 0xFF303030u}));
  // Buttons: six check marks; the hover light; normal, pressed and disabled
  // backgrounds.
  Write(UI_CTL_ART_BTN_CHECK_IMAGES, UiCtlPixelStripArt({128, 32}, 21,
                                                        {0xFF506070u, 0xFF607080u, 0xFF40A040u,
                                                         0xFF50C050u, 0xFF407040u, 0xFF404850u}));
  Write(UI_CTL_ART_BTN_HOVER, UiPixelFrameArt({32, 32}, 2, 0x80FFFFE0u, 0x30FFFFFFu));
  Write(UI_CTL_ART_BTN_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF604830u));
  Write(UI_CTL_ART_BTN_DEFAULT_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF705818u));
  Write(UI_CTL_ART_BTN_DEFAULT_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF504010u));
  Write(UI_CTL_ART_BTN_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFF806040u, 0xFF402818u));
  Write(UI_CTL_ART_BTN_DISABLED, UiPixelFrameArt({32, 32}, 3, 0xFF707070u, 0xFF404040u));
  // Sliders: the track strip and the thumb.
  Write(UI_CTL_ART_SLIDER_TRACK, UiPixelFrameArt({32, 16}, 3, 0xFF90A0B0u, 0xFF303840u));
  Write(UI_CTL_ART_SLIDER_THUMB, UiPixelFrameArt({32, 32}, 5, 0xFFE0D0A0u, 0xFF907850u));
  // Scroll bars: four arrows in each set, the thumb and the track.
  Write(UI_CTL_ART_SCROLL_ARROWS,
        UiCtlPixelStripArt({64, 16}, 16, {0xFF6080A0u, 0xFF6080A0u, 0xFF90B0D0u, 0xFF90B0D0u}));
  Write(UI_CTL_ART_SCROLL_ARROWS_HORZ,
        UiCtlPixelStripArt({64, 16}, 16, {0xFFA08060u, 0xFFA08060u, 0xFFD0B090u, 0xFFD0B090u}));
  Write(UI_CTL_ART_SCROLL_THUMB, UiPixelFrameArt({16, 16}, 2, 0xFFC0C8D0u, 0xFF708090u));
  Write(UI_CTL_ART_SCROLL_TRACK, UiPixelFrameArt({16, 16}, 2, 0xFF505860u, 0xFF202428u));
  // The tip frame, the open drop list, its popup and the list's selection.
  Write(UI_CTL_TIP_ART_BORDER, UiPixelFrameArt({32, 32}, 3, 0xFFA0A8B0u, 0xE0283038u));
  Write(UI_CTL_ART_DROPLIST_OPEN, UiPixelFrameArt({128, 32}, 3, 0xFFC0B080u, 0xFF383020u));
  Write(UI_CTL_ART_DROPLIST, UiPixelFrameArt({128, 32}, 3, 0xFF9090A0u, 0xFF303038u));
  Write(UI_CTL_ART_DROP_POPUP, UiPixelFrameArt({32, 32}, 3, 0xFFC0B080u, 0xFF18181Cu));
  Write(UI_ART_FILE_SELECTED, UiPixelFrameArt({16, 16}, 2, 0xFFE0C040u, 0));
  // The start menu bar's images (content file 143780, four 128 x 27 images):
  // every game view makes the bar, whose class loads them.
  Write(143780, UiPixelFrameArt({128, 128}, 3, 0xFF8090A0u, 0xFF303840u));
}
