// How the product skins draw their art: every piece is a content file named by
// its id, drawn with the UI's art settings (texture operation 7, layer value
// 0), whole and stretched over a rect, as a nine-slice frame whose corners are
// a third of the art, or cut into an image list. Used while a frame rebuilds
// its content (messages 8 and 1), and for the image lists on messages 5.
#pragma once

#include <cstdint>

#include "base/rtl/file.h"
#include "engine/frame/frame.h"
#include "engine/gr/img/imgfmt.h"

struct HandleRec;
using HGrModel = HandleRec*;
using HFrameImageList = HandleRec*;

// The path of a content file id.
struct UiCtlArtPath {
  explicit UiCtlArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
  wchar path[FILE_ID_MAX_PATH];
};

// The whole art stretched over rect.
HGrModel UiCtlAddArt(FrameId frameId, const FrameRect& rect, uint32_t fileId, ImgDims artDims,
                     uint32_t layer, HGrModel* outModel);
// The art as a nine-slice frame over rect, corners a third of the art.
HGrModel UiCtlAddArtThirds(FrameId frameId, const FrameRect& rect, uint32_t fileId,
                           ImgDims artDims, uint32_t layer, HGrModel* outModel);
// An image list of count images of imgDims cut in rows from the art.
HFrameImageList UiCtlImageListCreate(uint32_t fileId, ImgDims imgDims, ImgDims artDims,
                                     uint32_t count);
