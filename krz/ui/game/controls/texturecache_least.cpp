// LEAST FORM, replaced by the skill controls' issue: an empty cache.
#include "krz/ui/game/controls/texturecache.h"

TextureCache::TextureCache() = default;
TextureCache::~TextureCache() = default;
void TextureCache::Trim(unsigned) {}
void TextureCache::Preload(uint32_t) {}
