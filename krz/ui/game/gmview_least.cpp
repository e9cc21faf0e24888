// Least forms of the game view and the skill icon cache until the game view's
// issue builds them: a plain frame that shows nothing, and a cache that only
// counts its references. Replace this file with the real ones.
#include "base/rtl/assert.h"
#include "krz/ui/game/gmskillimage.h"
#include "krz/ui/game/gmview.h"

namespace {
uint32_t s_iconCacheReferences;
}  // namespace

uintptr_t GmViewFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

namespace Controls::SkillImage {

void AddRefIconTextureCache() { ++s_iconCacheReferences; }
void ReleaseIconTextureCache() {
  ASSERTMSG(s_iconCacheReferences, "Controls::SkillImage::s_iconTextureCacheReferenceCount");
  if (s_iconCacheReferences) --s_iconCacheReferences;
}
void TrimIconTextureCache() {}
void PreloadIcons(uint32_t, const uint32_t*) {}

}  // namespace Controls::SkillImage
