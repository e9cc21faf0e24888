// A shore chain's texture size, read once from the texture file.
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage.h"
#include "engine/map/shore/shrint.h"

// Asks the texture file for its dimensions on the first call and caches them in the chain, where a
// width of 0 means not yet known. A failed read caches 128 x 128, so later calls neither retry nor
// log again.
void ShoreChainGetTextureSize(ShoreChain* chain, uint32_t size[2]) {
  ASSERTMSG(!chain->texture.empty(), "m_texture");
  if (!chain->textureSize[0]) {
    ImgDims dims{};
    if (!GrImageLoadFile(chain->texture.c_str(), nullptr, nullptr, nullptr, &dims, nullptr) ||
        dims.x == 0) {
      LogMsgA(2, "Could not get texture dimensions for shore texture.\n");
      dims = {128, 128};
    }
    chain->textureSize[0] = dims.x;
    chain->textureSize[1] = dims.y;
  }
  size[0] = chain->textureSize[0];
  size[1] = chain->textureSize[1];
}
