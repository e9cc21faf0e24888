// The map picture (see uimapimage.h).
#include "krz/ui/uimapimage.h"

#include <algorithm>

#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/download/dnapi.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictlpanel.h"

namespace {

// Turns a map id into a picture on an image child, with a caption child unless a style bit drops
// it. The id comes from the create parameter or later from message 70, and both routes end in
// Show, which picks a file id or a plain colour and builds the material. The object stores no map
// id, so the image child alone holds what is displayed.
constexpr uint32_t kFileMapZero = 164483;
constexpr uint32_t kMapWordPicture = 5;
constexpr uint32_t kTextCaption = 691;
// Opaque magenta as ARGB, for a map whose picture word is 0.
constexpr uint32_t kNoPicture = 0xFFFF00FF;

class MapImage final : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    const FrameId id = m_frameId;
    const FrameId image = FrameCreate(id, 0x80, UI_MAP_IMAGE_CHILD_PICTURE, CtlImgProc, 0, nullptr);
    FrameSetLayer(image, 1);
    if (!FrameTestStyles(id, UI_MAP_IMAGE_STYLE_NO_PANEL)) FrameAddClass(image, UiCtlPanelProc, 1);
    if (!FrameTestStyles(id, UI_MAP_IMAGE_STYLE_NO_CAPTION)) {
      const FrameId caption = FrameCreate(id, 0xA4080, UI_MAP_IMAGE_CHILD_CAPTION, CtlTextProc,
                                          uintptr_t(TextEncode(kTextCaption)), nullptr);
      FrameSetTextStyle(caption, 8);
      const uint32_t argb = 0xFFE6E6E6;
      CtlTextSetColor(caption, &argb);
    }
    const uint32_t map = uint32_t(*createParam);
    // Show looks the image child up by its code, so this must follow the creation above.
    if (map != UI_MAP_IMAGE_NONE) Show(map);
    FrameSetMouseFlags(id, 0, ~0u);
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    const float side = std::min(msg->width, msg->height);
    *msg->result = {side, side};
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
    if (hdr->msgId != UI_MAP_IMAGE_MSG_SET_MAP) return false;
    *result = 0;
    // Without an instance behind the frame the message still counts as handled, but nothing is
    // drawn.
    if (hdr->param && *hdr->param)
      UiCtlInstanceGet<MapImage>(hdr)->Show(uint32_t(reinterpret_cast<uintptr_t>(param)));
    return true;
  }

 private:
  void Show(uint32_t map) {
    // Map ids reach here from servers (travel, unlock notices): one beyond the
    // map table shows nothing.
    if (map >= CONST_MISSION_MAPS) {
      if (map != UI_MAP_IMAGE_NONE) LogMsgA(1, "Map picture of map %u, which is no map", map);
      return;
    }
    const FrameId image = FrameGetChild(m_frameId, UI_MAP_IMAGE_CHILD_PICTURE);
    if (!image) return;
    // Map 0 takes a fixed file id and skips the table. Other maps read word 5, at byte 20 of their
    // record.
    const uint32_t file =
        map ? LoadU32(ConstMissionGetClientData(map) + 4 * kMapWordPicture) : kFileMapZero;
    HGrMaterial material;
    if (file) {
      DownloadRequest(1, &file, 0x10);
      wchar path[FILE_ID_MAX_PATH];
      FileIdToPath(file, path);
      HGrTexture texture = GrTextureCreateFromFile(path, 0);
      const uint32_t texOp = 7, layerValue = 402;
      material = GrMaterialCreate(1, &texture, &texOp, &layerValue, nullptr, nullptr, 0x3E0, 0);
      // The texture handle is dropped once the material is built from it, and the material handle
      // likewise after the image child has been given it.
      HandleCloseSafe(texture);
    } else {
      material = GrBuildColorMaterial(&kNoPicture, 0x3E0, 0);
    }
    CtlImgSetImage(image, material, {256, 256}, {1, 1}, {0, 0});
    HandleCloseSafe(material);
  }
};

}  // namespace

uintptr_t UiCtlMapImageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<MapImage>(hdr, param, reply);
}
