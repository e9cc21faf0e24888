/*
 * Turns content file ids into paths and passes them to the frame content and image list calls with
 * the shared art settings. It also reads the close box's image from the non-client state, and
 * carries a tint from a message into the receiving class's per-frame word. Changes end in an
 * invalidation, and the art is drawn when the frame next paints.
 */
#include "krz/ui/controls/uictlart.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frnonclient.h"

namespace {

// The path lives in this object's own buffer, so the pointer handed on is good only until the
// calling helper returns.
struct ArtPath {
  explicit ArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
  wchar path[FILE_ID_MAX_PATH];
};

constexpr uint32_t CLOSE_BOX_LAYER_MASK = 1u << 2;

}  // namespace

HGrModel UiCtlAddArtBorder(FrameId frameId, const FrameRect& rect, uint32_t fileId,
                           ImgDims artDims, uint32_t layer, HGrModel* outModel, uint32_t texOp) {
  const ArtPath art(fileId);
  return FrameContentAddArtBorderThirds(frameId, rect, art.path, artDims, texOp,
                                        UI_CTL_ART_LAYER_VALUE, layer, outModel);
}

HGrModel UiCtlAddArtStretched(FrameId frameId, const FrameRect& rect, uint32_t fileId,
                              ImgDims artDims, uint32_t layer, HGrModel* outModel) {
  const ArtPath art(fileId);
  return FrameContentAddArt(frameId, rect, art.path, artDims, {0, 0}, artDims, UI_CTL_ART_TEX_OP,
                            UI_CTL_ART_LAYER_VALUE, layer, outModel);
}

HFrameImageList UiCtlImageListFromArt(uint32_t fileId, ImgDims imgDims, ImgDims artDims) {
  const ArtPath art(fileId);
  // Integer division drops partial cells: 128 x 32 art cut into 21 x 21 images gives 6 * 1 = 6.
  // Both sides of imgDims must be nonzero.
  const uint32_t count = (artDims.x / imgDims.x) * (artDims.y / imgDims.y);
  return FrameImageListCreateFromArt(UI_CTL_IMAGE_LIST_FORMAT, UI_CTL_ART_TEX_OP,
                                     UI_CTL_ART_LAYER_VALUE, imgDims, artDims, art.path, count);
}

uint32_t UiCtlCloseBoxImage(FrameId frameId) {
  uint32_t click = 0, track = 0;
  FrameNonclientGetState(frameId, &click, &track);
  // Track is tested before click, so a press held while the pointer has left the box shows image
  // 0.
  if (track != FRAME_ELEMENT_CLOSE) return 0;
  return click == FRAME_ELEMENT_CLOSE ? 2 : 1;
}

HFrameImageList UiCtlCloseBoxImageList() {
  return UiCtlImageListFromArt(UI_CTL_ART_CLOSE_BOX, UI_CTL_CLOSE_BOX_IMAGE, UI_CTL_CLOSE_BOX_ART);
}

void UiCtlSetTint(FrameId frameId, uint32_t argb) {
  // The message carries the address of this call's own argument, so a receiver must copy the
  // colour, as UiCtlStoreTint does.
  FrameSendMessage(frameId, UI_CTL_MSG_SET_TINT, &argb, nullptr);
}

void UiCtlStoreTint(const FrameMsgHeader* hdr, const void* param) {
  ASSERTMSG(param, "param");
  if (!hdr->param) return;
  const uint32_t argb = *static_cast<const uint32_t*>(param);
  // Sending the same colour again costs no redraw.
  if (*hdr->param == argb) return;
  *hdr->param = argb;
  FrameInvalidate(hdr->frameId);
}

void UiCtlOnNonClientState(FrameId frameId, const void* param) {
  const auto* state = static_cast<const FrameMsgNonClientState*>(param);
  if (state && (state->changed & 1u << FRAME_ELEMENT_CLOSE))
    FrameInvalidateLayers(frameId, CLOSE_BOX_LAYER_MASK);
}
