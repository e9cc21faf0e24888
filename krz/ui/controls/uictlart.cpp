#include "krz/ui/controls/uictlart.h"

#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"

namespace {

// The UI's art settings.
constexpr uint32_t ART_TEX_OP = 7;
constexpr uint32_t ART_LAYER_VALUE = 0;
// The image lists' first material layer: format, texture operation, value.
constexpr uint32_t IMAGE_LIST_FORMAT = GR_FORMAT_ARGB4444;

}  // namespace

HGrModel UiCtlAddArt(FrameId frameId, const FrameRect& rect, uint32_t fileId, ImgDims artDims,
                     uint32_t layer, HGrModel* outModel) {
  const UiCtlArtPath art(fileId);
  return FrameContentAddArt(frameId, rect, art.path, artDims, {0, 0}, artDims, ART_TEX_OP,
                            ART_LAYER_VALUE, layer, outModel);
}

HGrModel UiCtlAddArtThirds(FrameId frameId, const FrameRect& rect, uint32_t fileId,
                           ImgDims artDims, uint32_t layer, HGrModel* outModel) {
  const UiCtlArtPath art(fileId);
  return FrameContentAddArtBorderThirds(frameId, rect, art.path, artDims, ART_TEX_OP,
                                        ART_LAYER_VALUE, layer, outModel);
}

HFrameImageList UiCtlImageListCreate(uint32_t fileId, ImgDims imgDims, ImgDims artDims,
                                     uint32_t count) {
  const UiCtlArtPath art(fileId);
  return FrameImageListCreateFromArt(IMAGE_LIST_FORMAT, ART_TEX_OP, ART_LAYER_VALUE, imgDims,
                                     artDims, art.path, count);
}
