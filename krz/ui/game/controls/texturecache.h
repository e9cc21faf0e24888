// The skill icon texture cache of the skill controls.
#pragma once

#include <cstdint>

class TextureCache {
 public:
  TextureCache();
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;
  // Keeps at most count textures, releasing the least recently used
  // unreferenced ones.
  void Trim(unsigned count);
  // Loads the icon of a file id ahead of its first use.
  void Preload(uint32_t fileId);
};
