#include "krz/ui/account/actbanner.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/uiart.h"

namespace {

// The material of the art as the frame's own art quads make it: texture
// operation 7, the image layer value, the frame materials' flags.
constexpr uint32_t BANNER_TEX_OP = 7;
constexpr uint32_t BANNER_LAYER_VALUE = 0x192;
constexpr uint32_t BANNER_MATERIAL_FLAGS = 0x3E0;

// Per page: the recoloured copy and the material over it. The texture stays
// open as long as the material: a file texture whose last handle closes while
// its file still loads never finishes loading for the materials that hold it.
struct Banner {
  HGrTexture texture = nullptr;
  HGrMaterial material = nullptr;
};

Banner* Make(uint32_t parameter) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(ActBannerGetArtFile(parameter), path);
  auto* banner = new Banner;
  // A changeable texture has data of its own: the change below leaves the
  // shared art untouched. A missing file gives the device's placeholder.
  banner->texture =
      GrTextureCreateFromFile(path, FRAME_ART_TEXTURE_FLAGS | GR_TEXTURE_ENABLE_MODIFICATION);
  ASSERTMSG(banner->texture, "texture");
  const ActBannerColor color = ActBannerGetColor(parameter);
  if (color.hue != 0 || color.saturation != 1)
    GrTextureAdjustColor(banner->texture, 0, 1, color.hue, color.saturation, 1);
  const uint32_t texOp = BANNER_TEX_OP, layerValue = BANNER_LAYER_VALUE;
  banner->material = GrMaterialCreate(1, &banner->texture, &texOp, &layerValue, nullptr, nullptr,
                                      BANNER_MATERIAL_FLAGS, 0);
  ASSERTMSG(banner->material, "material");
  return banner;
}

void Free(Banner* banner) {
  if (!banner) return;
  HandleCloseSafe(banner->material);
  HandleCloseSafe(banner->texture);
  delete banner;
}

}  // namespace

ActBannerColor ActBannerGetColor(uint32_t parameter) {
  switch (parameter) {
    case 4:
    case 5:
      return {-3.0f, 1.0f};
    case 8:
      return {-1.6f, 0.46f};
    case 9:
      return {-2.5f, 1.0f};
    default:
      return {0.0f, 1.0f};
  }
}

uint32_t ActBannerGetArtFile(uint32_t parameter) {
  return parameter & 1 ? ACT_BANNER_ART_FILE_ALT : ACT_BANNER_ART_FILE;
}

uintptr_t ActBannerArtProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
      auto* banner = reinterpret_cast<Banner*>(*hdr->param);
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (!(paint->invalid & 1u << ACT_BANNER_LAYER)) break;
      if (!banner) {
        banner = Make(hdr->flags & ~CLASS_FLAG_DISPATCHABLE);
        *hdr->param = reinterpret_cast<uintptr_t>(banner);
      }
      const FrameRect& r = paint->frameRect;
      FrameContentAddMaterial(hdr->frameId,
                              {r.x0, r.y1 - ACT_BANNER_HEIGHT, r.x1 - ACT_BANNER_RIGHT_MARGIN, r.y1},
                              banner->material, {0, 0}, {1, 1}, ACT_BANNER_LAYER, nullptr);
      break;
    }
    case FRAME_MSG_DESTROY:
      Free(reinterpret_cast<Banner*>(*hdr->param));
      *hdr->param = 0;
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t ActBottomBarProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      FrameSetMouseFlags(hdr->frameId, 0, ~0u);
      break;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (paint->invalid & 1u << ACT_BANNER_LAYER)
        UiArtAddBanner(hdr->frameId, {paint->clientWidth, paint->clientHeight}, ACT_BANNER_LAYER);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t ActWizardTitleProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    // The class record keeps the pointer: the coded caption is made once.
    static wchar s_caption[16] = {};
    if (!s_caption[0]) StrCopy(s_caption, TextEncode(ACT_WIZARD_TITLE_DEFAULT_TEXT), 16);
    auto* info = static_cast<FrameClassInfo*>(param);
    *info->styles |= ACT_WIZARD_TITLE_STYLES;
    *info->baseProc = UiCtlTextProc;
    *info->baseParam = reinterpret_cast<uintptr_t>(s_caption);
  }
  return FrameDefProc(hdr, param, reply);
}

void ActWizardFadeOut(FrameId wizard) {
  FrameFadeOpacity(wizard, 1, 0, ACT_WIZARD_FADE_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
}
