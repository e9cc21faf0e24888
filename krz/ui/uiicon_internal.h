// Test support of the icon caches: the frame image list and texture calls
// that UiIconDraw and UiIconDrawFile make, replaceable by a recording table.
#pragma once

#include "engine/frame/frimglist.h"

struct UiIconDrawCalls {
  void (*setImage)(HFrameImageList list, uint32_t index, HGrTexture source, ImgPoint sourcePos,
                   uint32_t bltValue, uint32_t flags);
  void (*copyImage)(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList,
                    uint32_t srcIndex, uint32_t flags);
  HGrTexture (*getImageBits)(HFrameImageList list, uint32_t index, Vec2* texDims, Vec2* texPos);
  void (*adjustColor)(HGrTexture texture, float offset, float scale, float hue, float scale2,
                      float scale3);
};
// Null: the real calls again.
void UiIconSetDrawCalls(const UiIconDrawCalls* calls);
// The skill overlay list (null outside UiIconInitOverlays .. UiIconShutdown).
HFrameImageList UiIconGetOverlays();
