#include "krz/ui/controls/uictl_testutil.h"

#include <algorithm>
#include <ostream>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "base/services/url.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/img/imgfile.h"
#include "krz/pref/prapi.h"
#include "testing/testdir.h"

namespace {

void NoSend(unsigned, const uint8_t*) {}
void NoTimerAdd(float, uintptr_t) {}
void NoTimerCancel(uintptr_t) {}

void WriteArt(uint32_t fileId, ImgDims dims, uint32_t argb) {
  std::vector<uint32_t> pixels(size_t(dims.x) * dims.y, argb);
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  ASSERT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes), 1);
  HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  FileWrite(file, bytes.begin(), bytes.Count());
  HandleClose(file);
}

}  // namespace

const std::vector<UiCtlTestArt>& UiCtlTestArts() {
  static const std::vector<UiCtlTestArt> arts = {
      // The dialog frame.
      {134710, {128, 128}}, {134731, {128, 32}}, {134712, {128, 128}}, {158484, {128, 128}},
      {293020, {128, 128}}, {293021, {128, 128}}, {134711, {128, 128}},
      // The close box of the dialog and tip frames.
      {134733, {64, 16}},
      // Buttons, banner text, sliders and scroll bars.
      {134699, {128, 32}}, {134700, {32, 32}}, {195338, {32, 32}}, {134702, {32, 32}},
      {134704, {32, 32}}, {134705, {32, 32}}, {134703, {32, 32}}, {134708, {32, 32}},
      {134709, {32, 32}}, {134707, {32, 32}}, {164469, {512, 32}}, {134729, {32, 16}},
      {205451, {32, 16}}, {134730, {32, 32}}, {205452, {32, 32}}, {134723, {64, 16}},
      {134725, {16, 16}}, {134727, {16, 16}}, {134724, {64, 16}}, {134726, {16, 16}},
      {134728, {16, 16}},
      // Tip frame, panel, drop list, drop popup.
      {143005, {32, 32}}, {284000, {32, 32}}, {144524, {32, 32}}, {156340, {32, 32}},
      {134696, {32, 32}}, {134697, {32, 32}}, {191395, {32, 32}}, {134698, {32, 32}},
      {134715, {128, 32}}, {134713, {128, 32}}, {300838, {128, 32}}, {134714, {32, 32}},
      // Edit box, input-method page buttons, titled panel.
      {134716, {32, 16}}, {134717, {32, 16}}, {8959, {128, 128}}, {157942, {64, 64}},
      {134732, {128, 32}},
      // Hint frames and their close boxes, bullet, expand button, tabs,
      // auto-completion popup, animated selection band.
      {151817, {32, 32}}, {344369, {32, 32}}, {151819, {32, 32}}, {151818, {32, 16}},
      {151820, {32, 16}}, {108147, {32, 16}}, {193142, {32, 32}}, {134720, {32, 32}},
      {134721, {32, 32}}, {134722, {32, 32}}, {142998, {32, 32}}, {164397, {64, 64}},
      // The stat bar's fill sources, border, state overlays and rate arrows.
      {205426, {16, 16}}, {205427, {16, 16}}, {205428, {16, 16}}, {205429, {16, 16}},
      {205430, {16, 16}}, {205431, {16, 16}}, {205432, {16, 16}}, {205433, {16, 16}},
      {205434, {16, 16}}, {205436, {16, 16}}, {205437, {32, 32}}, {205438, {16, 16}},
      {205439, {16, 16}}, {205440, {16, 16}}, {205441, {16, 16}}, {31522, {32, 16}},
      // The team health image, the action bar's sources, frame and flashes,
      // the colour bar's sources and border.
      {205435, {16, 16}}, {205419, {256, 16}}, {205420, {256, 16}}, {205421, {256, 16}},
      {205422, {256, 16}}, {205424, {32, 32}}, {205423, {32, 32}}, {205425, {32, 32}},
      {198581, {16, 16}}, {198582, {16, 16}}, {198583, {16, 16}},
      // The separators: the bordered strip and the two lines.
      {294789, {32, 32}}, {329728, {32, 32}}, {143760, {32, 32}},
  };
  return arts;
}

uint32_t UiCtlArtColor(uint32_t fileId) {
  const auto& arts = UiCtlTestArts();
  for (size_t i = 0; i < arts.size(); ++i)
    if (arts[i].fileId == fileId) return 0xFF000000u | uint32_t(0x100000 + 0x010307 * (i + 1));
  return 0;
}

void UiCtlFixture::SetUp() {
  OpenArchive();
  if (HasFatalFailure()) return;
  CtlViewFixture::SetUp();
}

void UiCtlFixture::TearDown() {
  CtlViewFixture::TearDown();
  CloseArchive();
}

void UiCtlFixture::OpenArchive() {
  unsigned error = 0;
  static int s_count = 0;
  const std::string dir = TestMakeDir("uictl" + std::to_string(++s_count));
  m_archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(m_archive, nullptr);
  FileArchiveSetDefault(m_archive);
  for (const UiCtlTestArt& art : UiCtlTestArts())
    WriteArt(art.fileId, art.dims, UiCtlArtColor(art.fileId));
  // The preferences on their defaults, nothing sent or scheduled.
  PrefServices* services = PrefGetServices();
  services->sendAccount = NoSend;
  services->sendCharacter = NoSend;
  services->timerAdd = NoTimerAdd;
  services->timerCancel = NoTimerCancel;
  PrefInitialize();
  // The preferences are initialized once per process: the account's and the
  // character's (and the window placements) go back to their defaults, so
  // each test starts from the same ones whatever ran before it.
  PrefResetAccount();
}

void UiCtlFixture::CloseArchive() {
  FileArchiveSetDefault(nullptr);
  HandleCloseSafe(m_archive);
  m_archive = nullptr;
}

uint32_t UiCtlFixture::TexelColor(HGrModel model) {
  std::vector<uint32_t> ids = FrModelTextureIds(model);
  if (ids.empty()) return 0;
  // Art loads on the file workers and is taken in by the per-frame step.
  TestWaitUntil([] {
    GrTextureFileFrameStep();
    return GrTextureFilePendingCount() == 0;
  });
  // The read fills the whole texture.
  return FrReadTexture(ids[0], {512, 512}).at(0);
}

uint32_t UiCtlFixture::ArtOf(HGrModel model) {
  const uint32_t color = TexelColor(model);
  for (const UiCtlTestArt& art : UiCtlTestArts())
    if (UiCtlArtColor(art.fileId) == color) return art.fileId;
  return 0;
}

std::vector<uint32_t> UiCtlFixture::LayerArts(FrameId frameId, uint32_t layer) {
  std::vector<uint32_t> out;
  if (LayerCount(frameId, layer) == 0) return out;
  for (HGrModel model : Layer(frameId, layer)) out.push_back(ArtOf(model));
  return out;
}

FrameRect UiCtlFixture::Bounds(HGrModel model) {
  FrameRect r{1e9f, 1e9f, -1e9f, -1e9f};
  for (const FrVertex& v : FrModelVertices(model)) {
    r.x0 = std::min(r.x0, v.x);
    r.y0 = std::min(r.y0, v.y);
    r.x1 = std::max(r.x1, v.x);
    r.y1 = std::max(r.y1, v.y);
  }
  return r;
}

uint32_t UiCtlFixture::SubmodelColor(HGrModel model) {
  return GrModelFromHandle(model)->m_submodel[0].color;
}

void UiCtlFixture::Repaint(FrameId frameId) {
  FrameInvalidate(frameId);
  Step();
}

bool NearColor(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -tolerance || d > tolerance) return false;
  }
  return true;
}

void PrintTo(const FrameRect& r, std::ostream* os) {
  *os << "{" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << "}";
}

void UiCtlApplyWebSettings(const std::u16string& lines) {
  const std::u16string text = u"\xFEFF[Web]\n" + lines;
  HProfile profile = ProfileCreate();
  ProfileParseText(profile, text.c_str(), unsigned(text.size()));
  UrlApplySettings(profile);
  HandleClose(profile);
}
