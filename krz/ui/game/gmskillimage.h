// The skill image control's texture cache of skill icons: one reference per
// user (the "Game" frame holds one for its life), trimmed when a map
// connection ends and filled ahead of time from a game's skill files.
#pragma once

#include <cstdint>

class TextureCache;

namespace Controls::SkillImage {

// The cache while it has references (made by the first reference, destroyed
// with the last) and the reference count.
extern TextureCache* s_iconTextureCache;
extern uint32_t s_iconTextureCacheReferenceCount;

void AddRefIconTextureCache();
void ReleaseIconTextureCache();
// Frees unreferenced icons down to 100.
void TrimIconTextureCache();
void PreloadIcons(uint32_t count, const uint32_t* fileIds);

}  // namespace Controls::SkillImage
