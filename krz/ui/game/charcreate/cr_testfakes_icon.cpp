// The icon cache's composite textures for creation tests of executables
// without composites: no texture.
#include "krz/composite/composite.h"

HGrTexture CompositeLoadItemUiTexture(uint32_t, uint32_t* waitFile) {
  if (waitFile) *waitFile = 0;
  return nullptr;
}
HGrTexture CompositeLoadUiTextureFlags(uint32_t, uint32_t, uint32_t* waitFile) {
  if (waitFile) *waitFile = 0;
  return nullptr;
}
HGrTexture CompositeLoadUiTextureColored(uint32_t, uint32_t, uint16_t, uint8_t, uint32_t* waitFile) {
  if (waitFile) *waitFile = 0;
  return nullptr;
}
