// Runs arbitrary UTF-16 text through the markup engine with the fake
// callbacks in three rects: a control's, a tall measure limit and the empty
// rect of the link-collecting pass. Markup comes from other players (chat,
// mail, notes), so nothing here may crash, assert or hang. The images are
// handles of a dummy object: the engine only duplicates, hands over and
// closes them. There is no archive, so "fileId=" images take their error path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/rtl/handle.h"
#include "engine/controls/ctltextml_engine.h"
#include "engine/controls/ctltextml_fake.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"

namespace {

class DummyImage : public CHandleObject {};

uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

constexpr unsigned kImages = 3;
HGrMaterial s_images[kImages];

void SetUpOnce() {
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
  GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  FrameSetScreenSize(1024, 768);
  FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  // Text styles in a fixed-width font, so "<font=" and "$" names take the
  // frame text's paths.
  const wchar* names[] = {u"/nonexistent/unused.fnt"};
  const FrameFontRange range{1, 2};
  FrameFontRegister(0, 0, 0, 0, {8, 16}, 1, names, &range);
  FrameFontRegister(0, 0, 1, 0, {6, 12}, 1, names, &range);
  const uint32_t white = 0xFFFFFFFF;
  FrameTextStyleSet(0, 0, 0, &white, u"Body");
  FrameTextStyleSet(1, 1, 0, &white, u"Small");
  for (HGrMaterial& image : s_images)
    image = HandleCreate(new DummyImage, "HDummy", 0, nullptr, nullptr);
  CtlTextMl::SetBulletMaterialForTest(s_images[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    SetUpOnce();
    ready = true;
  }
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text += char16_t(data[i] | data[i + 1] << 8);
  CtlTextMlStyle base{};
  base.linkColor = 0xff64beeb;
  base.linkTextFlags = 256;
  base.linkHoverColor = 0xff78d2ff;
  base.textStyle = -1;
  const FrameRect rects[] = {{0, 0, 240, 120}, {0, 0, 240, 4096}, {0, 0, 0, 0}};
  for (const FrameRect& rect : rects) {
    MarkupFake fake;
    fake.caller = rect;
    fake.record = false;
    FrameRect bounds;
    CtlTextMl::Markup(&base, 16, &rect, &bounds, text.c_str(), s_images, kImages, MarkupFake::Image,
                      MarkupFake::Run, &fake);
  }
  return 0;
}
